// Sub-device helpers and upstream walkers of MediaDevice.
#include <fcntl.h>
#include <linux/media-bus-format.h>
#include <linux/videodev2.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>

#include "foundation/IoctlHelpers.h"
#include "foundation/MediaDevice.h"
#include "foundation/V4L2SubdevRouting.h"

namespace libcamera {

namespace {

// Kernels from 6.3 on carry the stream number in the first word of what older
// headers (Debian 12's among them) still call `reserved`; write it wherever
// these headers put it.
static_assert(offsetof(v4l2_subdev_format, reserved) ==
                  offsetof(v4l2_subdev_format, format) + sizeof(v4l2_mbus_framefmt),
              "the stream word follows the media-bus format");

// Picked when Format has a `stream` member: the decltype fails to substitute otherwise, and the
// literal 0 that callers pass is an int, so this overload beats the long one whenever both are
// viable.
template <typename Format>
auto SetFormatStream(Format& format, uint32_t stream, int)
    -> decltype(format.stream = stream, void()) {
    format.stream = stream;
}

// Used only when the overload above drops out; it writes the word that the static_assert places
// right after the media-bus format.
template <typename Format>
void SetFormatStream(Format& format, uint32_t stream, long) {
    format.reserved[0] = stream;
}

UniqueFD OpenSubdev(const MediaEntity* entity) {
    // Opens the node under /dev named by deviceNode, read-write and close-on-exec. The UniqueFD
    // closes it when it goes out of scope, so each sub-device call below opens and closes the node
    // once. A failed open gives an invalid UniqueFD that callers test with !node, reading errno
    // for the reason.
    std::string path = "/dev/" + entity->deviceNode;
    return UniqueFD(::open(path.c_str(), O_RDWR | O_CLOEXEC));
}

// Maps the four legacy image formats to the code written into a sub-device format. Any other value
// prints a message and yields MEDIA_BUS_FMT_FIXED, so the set call still goes out with that code
// instead of failing here.
uint32_t MediaBusCode(LX_IMAGE_FORMAT format) {
    switch (format) {
        case LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_YUY2:
            return MEDIA_BUS_FMT_YUYV8_2X8;
        case LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_UYVY:
            return MEDIA_BUS_FMT_UYVY8_1X16;
        case LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_NV12:
            // The capture drivers behind these sub-devices take the V4L2 pixel code
            // here.
            return V4L2_PIX_FMT_NV12;
        case LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_MJPG:
            return MEDIA_BUS_FMT_JPEG_1X8;
        default:
            std::cout << "Invalid format\n";
            return MEDIA_BUS_FMT_FIXED;
    }
}

// More routes than any sub-device has; a larger count is a driver's error, not a table to read.
constexpr uint32_t kMaxRoutes = 1024;

// The two forms of the routing call (V4L2SubdevRouting.h).
enum class RoutingForm { First, WithLength };

// A kernel that takes the other form answers a request number it does not know with ENOTTY;
// some answer EINVAL.
bool RefusesTheForm(int error) {
    return error == ENOTTY || error == EINVAL;
}

// The caller's room for routes, in the field each form keeps it in.
void SetRoom(LxSubdevRouting& routing, uint32_t room) {
    // The overloads are chosen by the table type in GetRoutingAs, so the template needs no branch
    // on the form.
    routing.num_routes = room;
}
void SetRoom(LxSubdevRoutingWithLength& routing, uint32_t room) {
    routing.len_routes = room;
}

// Builds a zeroed table asking for the active routing, with `routes` pointing at the caller's
// array. Whichever field holds the room, the count always comes back in num_routes.
template <typename Table>
IoctlResult GetRoutingAs(int fd, unsigned long request, v4l2_subdev_route* routes, uint32_t room,
                         uint32_t& reported) {
    Table routing{};
    routing.which = V4L2_SUBDEV_FORMAT_ACTIVE;
    SetRoom(routing, room);
    routing.routes = reinterpret_cast<uintptr_t>(routes);
    IoctlResult outcome = SubdevIoctl(fd, request, &routing);
    // Only a success or ENOSPC carries a count; any other failure sets `reported` to 0, so no
    // stale count survives. Example: a sizing call with room 0 on a driver with 3 routes fails
    // with ENOSPC and sets reported to 3.
    reported = outcome.ok() || outcome.error == ENOSPC ? routing.num_routes : 0;
    return outcome;
}

// One routing call in `form` with `room` entries at `routes` (none: a sizing call); `reported`
// receives the number of routes the driver has, also when the first form fails with ENOSPC.
IoctlResult GetRouting(int fd, RoutingForm form, v4l2_subdev_route* routes, uint32_t room,
                       uint32_t& reported) {
    if (form == RoutingForm::First) {
        return GetRoutingAs<LxSubdevRouting>(fd, kLxSubdevGetRouting, routes, room, reported);
    }
    return GetRoutingAs<LxSubdevRoutingWithLength>(fd, kLxSubdevGetRoutingWithLength, routes, room,
                                                   reported);
}

// The route array comes from calloc, so it is released with free. RouteArray owns it until
// v4l2_subdev_get_routing releases the raw pointer to its caller; walkRoutedLinks then wraps it in
// a RouteArray again.
struct RouteArrayFree {
    void operator()(v4l2_subdev_route* routes) const { std::free(routes); }
};
using RouteArray = std::unique_ptr<v4l2_subdev_route, RouteArrayFree>;

// The pad a route names, by its position in the entity's pad list; null when
// the driver names a pad the entity does not have.
const MediaPad* RoutePad(const MediaEntity* entity, uint32_t position) {
    // Routes name pads by position, not by pad id, so this indexes the list and checks the bound
    // first.
    return position < entity->pads.size() ? entity->pads[position] : nullptr;
}

bool RouteLeavesThrough(const v4l2_subdev_route& route, const MediaPad* pad, int stream) {
    // A stream of -1 accepts a route on any source stream. Example: stream 2 matches only routes
    // whose source_stream is 2 on this pad's index.
    return route.source_pad == pad->index &&
           (stream == -1 || route.source_stream == static_cast<uint32_t>(stream));
}

// These walkers set formats per link, not per route: nothing to do on a route itself.
std::optional<int> NoRouteStep(const v4l2_subdev_route&) {
    return std::nullopt;
}

bool NameMatches(const std::regex& pattern, const MediaEntity* entity) {
    return std::regex_search(entity->name, pattern);
}

}  // namespace

// ---- sub-device calls
// -------------------------------------------------------------------------

int MediaDevice::v4l2_subdev_get_format(MediaEntity* entity, v4l2_mbus_framefmt* out, unsigned pad,
                                        unsigned stream, v4l2_subdev_format_whence which) {
    if (entity == nullptr || out == nullptr) {
        return -EINVAL;
    }
    // Prints the node on every call, before the open is tried.
    std::cout << "deviceNode: " << entity->deviceNode << "\n";
    UniqueFD node = OpenSubdev(entity);
    if (!node) {
        // errno is copied before the output call, which may itself change errno.
        int error = errno;
        std::cout << "open failed: " << std::strerror(error) << "\n";
        return -error;
    }
    // The request is zero-filled, so the stream word and any field not set below start at zero.
    v4l2_subdev_format request{};
    request.which = which;
    request.pad = pad;
    SetFormatStream(request, stream, 0);
    IoctlResult outcome = SubdevIoctl(node.get(), VIDIOC_SUBDEV_G_FMT, &request);
    if (!outcome.ok()) {
        return -outcome.error;
    }
    *out = request.format;
    return 0;
}

int MediaDevice::v4l2_subdev_set_format(MediaEntity* entity, LxFormat format, unsigned pad,
                                        unsigned stream, v4l2_subdev_format_whence which) {
    // Unlike the getter, a null entity or a failed open gives plain -1 here rather than a negative
    // errno.
    if (entity == nullptr) {
        return -1;
    }
    UniqueFD node = OpenSubdev(entity);
    if (!node) {
        return -1;
    }
    v4l2_subdev_format request{};
    request.which = which;
    request.pad = pad;
    SetFormatStream(request, stream, 0);
    request.format.width = format.width;
    request.format.height = format.height;
    request.format.code = MediaBusCode(format.format);
    request.format.field = V4L2_FIELD_NONE;
    // Only width, height, code and field are filled; the ioctl's outcome comes back in
    // negativeErrno form, and callers treat anything below zero as failure.
    return SubdevIoctl(node.get(), VIDIOC_SUBDEV_S_FMT, &request).negativeErrno();
}

int MediaDevice::v4l2_subdev_get_routing(MediaEntity* entity, v4l2_subdev_route** routes,
                                         unsigned* count) {
    if (entity == nullptr || routes == nullptr || count == nullptr) {
        return -EINVAL;
    }
    UniqueFD node = OpenSubdev(entity);
    if (!node) {
        int error = errno;
        std::cout << "open failed: " << std::strerror(error) << "\n";
        return -error;
    }

    // Sizing call, in the form the running kernel takes: drivers with routes report how many
    // there are (the first form fails with ENOSPC then).
    RoutingForm form = RoutingForm::First;
    uint32_t reported = 0;
    IoctlResult outcome = GetRouting(node.get(), form, nullptr, 0, reported);
    if (!outcome.ok() && RefusesTheForm(outcome.error)) {
        const IoctlResult first = outcome;
        form = RoutingForm::WithLength;
        outcome = GetRouting(node.get(), form, nullptr, 0, reported);
        if (!outcome.ok() && outcome.error == ENOTTY) {
            outcome = first;  // the later form is unknown: the first form's answer tells more
        }
    }
    // ENOSPC from the sizing call is the expected answer when routes exist, not a failure.
    if (!outcome.ok() && outcome.error != ENOSPC) {
        std::cout << "VIDIOC_SUBDEV_G_ROUTING failed: " << std::strerror(outcome.error) << "\n";
        return -outcome.error;
    }
    // No routes is a success with a null array and a zero count, so callers loop zero times and
    // free nothing.
    if (reported == 0) {
        *routes = nullptr;
        *count = 0;
        return 0;
    }
    // The count is the driver's word: nothing is allocated for more than any sub-device has.
    if (reported > kMaxRoutes) {
        std::cout << "Failed to read the routes of /dev/" << entity->deviceNode << ": it reports "
                  << reported << " routes, more than " << kMaxRoutes << "\n";
        return -E2BIG;
    }

    // The room is fixed here because the second call overwrites `reported` with whatever count the
    // driver gives then.
    const uint32_t allocated = reported;
    RouteArray array(
        static_cast<v4l2_subdev_route*>(std::calloc(allocated, sizeof(v4l2_subdev_route))));
    if (!array) {
        std::cout << "calloc failed\n";
        return -ENOMEM;
    }
    // The second call uses whichever form the sizing call settled on.
    outcome = GetRouting(node.get(), form, array.get(), allocated, reported);
    if (!outcome.ok()) {
        std::cout << "VIDIOC_SUBDEV_G_ROUTING failed: " << std::strerror(outcome.error) << "\n";
        // The array is freed by RouteArray on this return, so `*routes` and `*count` stay
        // untouched.
        return -1;
    }
    // A driver may report more routes than it was given room for; only the array is valid.
    *count = std::min<uint32_t>(reported, allocated);
    *routes = array.release();
    return 0;
}

// ---- walkers
// ----------------------------------------------------------------------------------

bool MediaDevice::walkTooDeep(const MediaEntity* entity, unsigned depth) {
    // Depth is counted by the callers: the entity-index walk starts at 0 with its own entity, and
    // the route walks start at 1 with the first upstream entity.
    if (depth <= kMaxWalkDepth) {
        return false;
    }
    std::cout << "Media graph deeper than " << kMaxWalkDepth << " entities, walk stopped at "
              << entity->name << "\n";
    return true;
}

// Fetches the entity's routes, then visits each pad whose id is padId and that has links. For
// every route leaving through that pad on `stream`, it calls onRoute, then onLink for each link at
// the route's sink pad. The first result that is not empty ends the walk and is returned. A
// routing failure returns empty with `routing` below zero, so callers can tell it apart from a
// walk that found nothing.
std::optional<int> MediaDevice::walkRoutedLinks(MediaEntity* entity, unsigned padId, int stream,
                                                int& routing, const RouteVisit& onRoute,
                                                const LinkVisit& onLink) {
    v4l2_subdev_route* rawRoutes = nullptr;
    unsigned count = 0;
    routing = v4l2_subdev_get_routing(entity, &rawRoutes, &count);
    if (routing < 0) {
        return std::nullopt;
    }
    // Takes ownership so the routes are freed on every return; it is null when the count is 0.
    RouteArray owned(rawRoutes);
    const v4l2_subdev_route* routes = owned.get();
    for (const MediaPad* pad : entity->pads) {
        if (pad == nullptr || pad->links.empty() || pad->id != padId) {
            continue;
        }
        for (unsigned i = 0; i < count; ++i) {
            const v4l2_subdev_route& route = routes[i];
            if (!RouteLeavesThrough(route, pad, stream)) {
                continue;
            }
            // onRoute can end the walk before any link of the route is followed.
            if (std::optional<int> result = onRoute(route)) {
                return result;
            }
            const MediaPad* sinkPad = RoutePad(entity, route.sink_pad);
            // A route naming a pad the entity lacks is skipped, not treated as an error.
            if (sinkPad == nullptr) {
                continue;
            }
            for (const MediaLink* upstream : sinkPad->links) {
                if (std::optional<int> result = onLink(route, *upstream)) {
                    return result;
                }
            }
        }
    }
    return std::nullopt;
}

// Lets the route walkers pick their entry point. It returns the link rather than the entity, so
// the caller gets both the upstream entity and the pad id to enter through.
const MediaLink* MediaDevice::firstUpstreamLink(MediaEntity* entity) {
    for (const MediaPad* pad : entity->pads) {
        if (!pad->links.empty()) {
            return pad->links.front();
        }
    }
    return nullptr;
}

int MediaDevice::getSensorEntityIdxByEntity(const std::string& pattern, MediaEntity* entity) {
    visited.clear();
    // A malformed pattern throws regex_error when compiled; it is caught here and gives -1, as the
    // other entry points do.
    try {
        return getSensorEntityIdxByEntityHelper(std::regex(pattern, std::regex::ECMAScript), entity,
                                                0);
    } catch (const std::regex_error& e) {
        std::cout << "Invalid pattern " << pattern << ": " << e.what() << "\n";
        return -1;
    }
}

int MediaDevice::getSensorEntityIdxByEntityHelper(const std::regex& pattern, MediaEntity* entity,
                                                  unsigned depth) {
    // The insert doubles as the repeat test, since `.second` is false for an entity already
    // walked. The depth test comes first, so an entity past the limit is not marked.
    if (entity == nullptr || walkTooDeep(entity, depth) ||
        !visited.insert(static_cast<int>(entity->id)).second) {
        return -1;
    }
    if (entity->pads.empty()) {
        return -1;
    }
    // Upstream first: the deepest match wins. Links that leave this entity lead
    // back to it and end at the visited check.
    for (const MediaPad* pad : entity->pads) {
        for (const MediaLink* padLink : pad->links) {
            int found =
                getSensorEntityIdxByEntityHelper(pattern, padLink->source->entity, depth + 1);
            if (found >= 0) {
                return found;
            }
        }
    }
    // Example: with a chain video node, csi, sensor, and a pattern matching both csi and sensor,
    // the sensor's id comes back. The csi entity tests its own name only after its upstream links
    // found nothing.
    return NameMatches(pattern, entity) ? static_cast<int>(entity->id) : -1;
}

// The start entity is marked visited before the walk, so links leading back to it stop there. The
// walk enters at the first link's source entity and pad, with stream -1 for any stream, at depth
// 1.
int MediaDevice::getSendorEntityIdByRoute(const std::string& pattern, MediaEntity* entity) {
    visited.clear();
    if (entity == nullptr) {
        return -1;
    }
    visited.insert(static_cast<int>(entity->id));
    const MediaLink* first = firstUpstreamLink(entity);
    if (first == nullptr) {
        return -1;
    }
    try {
        return getSendorEntityIdByRouteHelper(std::regex(pattern, std::regex::ECMAScript),
                                              first->source->entity, first->source->id, -1, 1);
    } catch (const std::regex_error& e) {
        std::cout << "Invalid pattern " << pattern << ": " << e.what() << "\n";
        return -1;
    }
}

int MediaDevice::getSendorEntityIdByRouteHelper(const std::regex& pattern, MediaEntity* entity,
                                                unsigned padId, int stream, unsigned depth) {
    if (entity == nullptr || walkTooDeep(entity, depth) ||
        !visited.insert(static_cast<int>(entity->id)).second) {
        return -1;
    }
    // Unlike the entity-index walk, a name is tested before anything upstream, so the nearest
    // match wins.
    if (NameMatches(pattern, entity)) {
        return static_cast<int>(entity->id);
    }
    if (entity->pads.empty()) {
        return -1;
    }
    // The routing result is not looked at here: a routing failure gives -1, just as finding no
    // match does.
    int routing = 0;
    const std::optional<int> ended = walkRoutedLinks(
        entity, padId, stream, routing, NoRouteStep,
        [&](const v4l2_subdev_route& route, const MediaLink& upstream) -> std::optional<int> {
            int found = getSendorEntityIdByRouteHelper(
                pattern, upstream.source->entity, upstream.source->id,
                static_cast<int>(route.sink_stream), depth + 1);
            return found >= 0 ? std::optional<int>(found) : std::nullopt;
        });
    return ended.value_or(-1);
}

int MediaDevice::setFormatbyEntityID(const std::string& pattern, MediaEntity* entity,
                                     LxFormat format) {
    // Enters the graph the same way as getSendorEntityIdByRoute, but sets formats along the routes
    // it passes.
    visited.clear();
    if (entity == nullptr) {
        return -1;
    }
    visited.insert(static_cast<int>(entity->id));
    const MediaLink* first = firstUpstreamLink(entity);
    if (first == nullptr) {
        return -1;
    }
    try {
        return setFormatbyEntityIDHelper(std::regex(pattern, std::regex::ECMAScript),
                                         first->source->entity, first->source->id, -1, format, 1);
    } catch (const std::regex_error& e) {
        std::cout << "Invalid pattern " << pattern << ": " << e.what() << "\n";
        return -1;
    }
}

int MediaDevice::setFormatbyEntityIDHelper(const std::regex& pattern, MediaEntity* entity,
                                           unsigned padId, int stream, LxFormat format,
                                           unsigned depth) {
    if (entity == nullptr || walkTooDeep(entity, depth) ||
        !visited.insert(static_cast<int>(entity->id)).second) {
        return -1;
    }
    auto setFormat = [&](unsigned pad, unsigned padStream) {
        int result =
            v4l2_subdev_set_format(entity, format, pad, padStream, V4L2_SUBDEV_FORMAT_ACTIVE);
        if (result < 0) {
            // `result` is a negative errno here, so its negation names the error.
            std::cout << "Failed to set format: " << std::strerror(-result) << "\n";
        }
        return result;
    };
    if (NameMatches(pattern, entity)) {
        // A matching entity gets the format on pad 0, stream 0, and success is 0 rather than the
        // entity's id.
        return setFormat(0, 0) < 0 ? -1 : 0;
    }
    if (entity->pads.empty()) {
        return -1;
    }
    int routing = 0;
    const std::optional<int> ended = walkRoutedLinks(
        entity, padId, stream, routing, NoRouteStep,
        [&](const v4l2_subdev_route& route, const MediaLink& upstream) -> std::optional<int> {
            // Both ends of the route are set before the walk goes upstream, so entities on a
            // branch that ends without a match keep the formats set on them. A -1 here ends this
            // entity's part of the walk; the caller's lambda turns it into an empty result and
            // tries its next link.
            if (setFormat(route.sink_pad, route.sink_stream) < 0 ||
                setFormat(route.source_pad, route.source_stream) < 0) {
                return -1;
            }
            // Any upstream success becomes 0 and ends the walk at every level above.
            if (setFormatbyEntityIDHelper(pattern, upstream.source->entity, upstream.source->id,
                                          static_cast<int>(route.sink_stream), format,
                                          depth + 1) >= 0) {
                return 0;
            }
            return std::nullopt;
        });
    // Unlike the ID walker, this one reports a routing failure with its error before giving -1.
    if (routing < 0) {
        std::cout << "Failed to get routing: " << std::strerror(-routing) << "\n";
        return -1;
    }
    // A walk that reaches no matching entity has set nothing useful: -1.
    return ended.value_or(-1);
}

}  // namespace libcamera
