// The legacy interface's members of MediaDevice: two small checks, the nearest-first sensor
// search along links, the walk along sub-device routes that finds the sensor or sets a format on
// every routed pad pair up to it, and the sub-device format setter for the legacy format. The
// walks keep an explicit stack, so the depth of a graph never reaches the caller's stack.
#include <cstdlib>
#include <memory>
#include <regex>
#include <vector>

#include "foundation/LegacyFormat.h"
#include "foundation/MediaDevice.h"
#include "foundation/V4L2SubdevRouting.h"

namespace libcamera {

namespace {

struct RoutesFree {
    void operator()(v4l2_subdev_route* routes) const { std::free(routes); }
};
using OwnedRoutes = std::unique_ptr<v4l2_subdev_route, RoutesFree>;

std::regex EntityPattern(const std::string& pattern) {
    return std::regex(pattern, std::regex::ECMAScript);
}

bool Matches(const std::regex& pattern, const MediaEntity* entity) {
    return std::regex_search(entity->name, pattern);
}

// The entity at the source end of the first link of the first pad of `entity` that has links:
// where a walk from a video node goes first. Null when no pad has a link.
const MediaPad* FirstUpstreamPad(const MediaEntity* entity) {
    for (const MediaPad* pad : entity->pads) {
        if (pad != nullptr && !pad->links.empty()) {
            return pad->links.front()->source;
        }
    }
    return nullptr;
}

// One entity the route walk stands on: its routing table and how far its loops have got (the
// pad it arrived by, the route leaving through it, the link of that route's sink pad).
struct RouteStep {
    MediaEntity* entity = nullptr;
    OwnedRoutes routes;
    unsigned count = 0;
    unsigned padId = 0;
    int stream = -1;
    size_t pad = 0;
    unsigned route = 0;
    size_t link = 0;
    bool routeEntered = false;  // the format of the current route has been set
    int last = -1;              // result of the last step taken upstream from here
};

}  // namespace

bool MediaDevice::hasValidPads(MediaEntity* entity) {
    return entity != nullptr && !entity->pads.empty();
}

int MediaDevice::checkEntityNameMatch(MediaEntity* entity, const std::string& pattern) {
    if (entity == nullptr) {
        return -1;
    }
    return Matches(EntityPattern(pattern), entity) ? static_cast<int>(entity->id) : -1;
}

int MediaDevice::getSensorEntity(const std::string& pattern, MediaEntity* start) {
    visited.clear();
    if (start == nullptr) {
        return -1;
    }
    const MediaPad* upstream = FirstUpstreamPad(start);
    return upstream != nullptr ? processEntity(pattern, upstream->entity) : -1;
}

int MediaDevice::processEntity(const std::string& pattern, MediaEntity* entity) {
    const std::regex regex = EntityPattern(pattern);
    struct Step {
        MediaEntity* entity;
        size_t pad;
        size_t link;
    };
    std::vector<Step> stack;
    // Tests one entity: its id when it matches, -1 for a dead end, -2 when the walk goes on
    // upstream of it.
    auto enter = [&](MediaEntity* next) {
        if (next == nullptr || visited.count(static_cast<int>(next->id)) != 0) {
            return -1;
        }
        if (Matches(regex, next)) {
            return static_cast<int>(next->id);
        }
        if (next->pads.empty()) {
            return -1;
        }
        visited.insert(static_cast<int>(next->id));
        stack.push_back({next, 0, 0});
        return -2;
    };
    int found = enter(entity);
    if (found != -2) {
        return found;
    }
    while (!stack.empty()) {
        Step& step = stack.back();
        if (step.pad >= step.entity->pads.size()) {
            stack.pop_back();
            continue;
        }
        const MediaPad* pad = step.entity->pads[step.pad];
        if (pad == nullptr || step.link >= pad->links.size()) {
            ++step.pad;
            step.link = 0;
            continue;
        }
        // A link that leaves this entity leads back to it and ends at the visited test.
        MediaEntity* next = pad->links[step.link++]->source->entity;
        found = enter(next);
        if (found >= 0) {
            return found;
        }
    }
    return -1;
}

int MediaDevice::getSensorEntityByRoute(const std::string& pattern, MediaEntity* start,
                                        EntityOperation operation, const LrFormat* format) {
    visited.clear();
    if (start == nullptr) {
        return -1;
    }
    visited.insert(static_cast<int>(start->id));
    if (start->pads.empty()) {
        return -1;
    }
    const MediaPad* upstream = FirstUpstreamPad(start);
    if (upstream == nullptr) {
        return -1;
    }
    return processEntityByRoute(pattern, upstream->entity, upstream->id, -1, operation, format);
}

int MediaDevice::processEntityByRoute(const std::string& pattern, MediaEntity* entity,
                                      unsigned padId, int stream, EntityOperation operation,
                                      const LrFormat* format) {
    const std::regex regex = EntityPattern(pattern);
    const bool setting = operation == ENTITY_OP_SET_FORMAT && format != nullptr;
    auto setFormat = [&](MediaEntity* target, unsigned pad, unsigned padStream) {
        return v4l2_subdev_set_format(target, *format, pad, padStream, V4L2_SUBDEV_FORMAT_ACTIVE);
    };
    std::vector<RouteStep> stack;
    // Enters one entity: true with `result` when the step ends there, false when the walk goes
    // on through its routes.
    auto enter = [&](MediaEntity* next, unsigned arrivedBy, int onStream, int& result) {
        result = -1;
        if (next == nullptr || !visited.insert(static_cast<int>(next->id)).second) {
            return true;
        }
        if (Matches(regex, next)) {
            if (operation == ENTITY_OP_FIND_ID) {
                result = static_cast<int>(next->id);
            } else if (format != nullptr) {
                result = setFormat(next, 0, 0);
            }
            return true;
        }
        if (next->pads.empty()) {
            return true;
        }
        v4l2_subdev_route* routes = nullptr;
        unsigned count = 0;
        if (v4l2_subdev_get_routing(next, &routes, &count) < 0) {
            return true;
        }
        RouteStep step;
        step.entity = next;
        step.routes.reset(routes);
        step.count = count;
        step.padId = arrivedBy;
        step.stream = onStream;
        stack.push_back(std::move(step));
        return false;
    };
    // A step that ended hands its result to the one below it: a result of 0 or more ends the
    // whole walk, any other is that step's last result.
    int result = -1;
    if (enter(entity, padId, stream, result)) {
        return result;
    }
    auto finish = [&](int stepResult) {
        stack.pop_back();
        if (stack.empty() || stepResult >= 0) {
            result = stepResult;
            return true;
        }
        stack.back().last = stepResult;
        return false;
    };
    while (!stack.empty()) {
        RouteStep& step = stack.back();
        MediaEntity* current = step.entity;
        if (step.pad >= current->pads.size()) {
            if (finish(step.last)) {
                return result;
            }
            continue;
        }
        const MediaPad* pad = current->pads[step.pad];
        if (pad == nullptr || pad->links.empty() || pad->id != step.padId ||
            step.route >= step.count) {
            ++step.pad;
            step.route = 0;
            step.routeEntered = false;
            continue;
        }
        const v4l2_subdev_route& route = step.routes.get()[step.route];
        const bool leaves =
            route.source_pad == pad->index &&
            (step.stream == -1 || route.source_stream == static_cast<uint32_t>(step.stream));
        // A route may name a sink pad the entity does not have; it leads nowhere.
        const MediaPad* sinkPad =
            route.sink_pad < current->pads.size() ? current->pads[route.sink_pad] : nullptr;
        if (!leaves) {
            ++step.route;
            continue;
        }
        if (!step.routeEntered) {
            step.routeEntered = true;
            step.link = 0;
            if (setting && (setFormat(current, route.sink_pad, route.sink_stream) < 0 ||
                            setFormat(current, route.source_pad, route.source_stream) < 0)) {
                if (finish(-1)) {
                    return result;
                }
                continue;
            }
        }
        if (sinkPad == nullptr || step.link >= sinkPad->links.size()) {
            ++step.route;
            step.routeEntered = false;
            continue;
        }
        const MediaPad* upstream = sinkPad->links[step.link++]->source;
        int stepResult = -1;
        if (enter(upstream->entity, upstream->id, static_cast<int>(route.sink_stream),
                  stepResult)) {
            if (stepResult >= 0) {
                return stepResult;
            }
            stack.back().last = stepResult;
        }
    }
    return result;
}

int MediaDevice::v4l2_subdev_set_format(MediaEntity* entity, LrFormat format, unsigned pad,
                                        unsigned stream, v4l2_subdev_format_whence which) {
    return v4l2_subdev_set_format(entity, LxFormatFromLegacy(format), pad, stream, which);
}

}  // namespace libcamera
