// The legacy interface's members of MediaDevice: two small checks, the nearest-first sensor
// search along links, the walk along sub-device routes that finds the sensor or sets a format on
// every routed pad pair up to it, and the sub-device format setter for the legacy format. The
// walks recurse like the other walkers and stop at the same depth.
#include <optional>
#include <regex>

#include "foundation/LegacyFormat.h"
#include "foundation/MediaDevice.h"
#include "foundation/V4L2SubdevRouting.h"

namespace libcamera {

namespace {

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
    return processEntityHelper(EntityPattern(pattern), entity, 1);
}

int MediaDevice::processEntityHelper(const std::regex& pattern, MediaEntity* entity,
                                     unsigned depth) {
    // An entity already walked ends the step before the depth is looked at: the link back from
    // the deepest entity walked is no reason to report a stop.
    if (entity == nullptr || visited.count(static_cast<int>(entity->id)) != 0 ||
        walkTooDeep(entity, depth)) {
        return -1;
    }
    // Nearest first: an entity's own name before anything upstream of it.
    if (Matches(pattern, entity)) {
        return static_cast<int>(entity->id);
    }
    if (entity->pads.empty()) {
        return -1;
    }
    visited.insert(static_cast<int>(entity->id));
    for (const MediaPad* pad : entity->pads) {
        if (pad == nullptr) {
            continue;
        }
        // A link that leaves this entity leads back to it and ends at the visited test.
        for (const MediaLink* link : pad->links) {
            int found = processEntityHelper(pattern, link->source->entity, depth + 1);
            if (found >= 0) {
                return found;
            }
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
    return processEntityByRouteHelper(EntityPattern(pattern), entity, padId, stream, operation,
                                      format, 1);
}

int MediaDevice::processEntityByRouteHelper(const std::regex& pattern, MediaEntity* entity,
                                            unsigned padId, int stream, EntityOperation operation,
                                            const LrFormat* format, unsigned depth) {
    if (entity == nullptr || visited.count(static_cast<int>(entity->id)) != 0 ||
        walkTooDeep(entity, depth)) {
        return -1;
    }
    visited.insert(static_cast<int>(entity->id));
    auto setFormat = [&](unsigned pad, unsigned padStream) {
        return v4l2_subdev_set_format(entity, *format, pad, padStream, V4L2_SUBDEV_FORMAT_ACTIVE);
    };
    if (Matches(pattern, entity)) {
        if (operation == ENTITY_OP_FIND_ID) {
            return static_cast<int>(entity->id);
        }
        return format != nullptr ? setFormat(0, 0) : -1;
    }
    if (entity->pads.empty()) {
        return -1;
    }
    const bool setting = operation == ENTITY_OP_SET_FORMAT && format != nullptr;
    // Both ends of a route are set once, before any link of it is followed, and a failure ends
    // this entity's part of the walk with -1. A result of 0 or more ends the whole walk; when
    // none comes, the entity gives the last result a step upstream of it gave (-1 without one).
    int last = -1;
    int routing = 0;
    const std::optional<int> ended = walkRoutedLinks(
        entity, padId, stream, routing,
        [&](const v4l2_subdev_route& route) -> std::optional<int> {
            if (setting && (setFormat(route.sink_pad, route.sink_stream) < 0 ||
                            setFormat(route.source_pad, route.source_stream) < 0)) {
                return -1;
            }
            return std::nullopt;
        },
        [&](const v4l2_subdev_route& route, const MediaLink& link) -> std::optional<int> {
            last = processEntityByRouteHelper(pattern, link.source->entity, link.source->id,
                                              static_cast<int>(route.sink_stream), operation,
                                              format, depth + 1);
            return last >= 0 ? std::optional<int>(last) : std::nullopt;
        });
    return routing < 0 ? -1 : ended.value_or(last);
}

int MediaDevice::v4l2_subdev_set_format(MediaEntity* entity, LrFormat format, unsigned pad,
                                        unsigned stream, v4l2_subdev_format_whence which) {
    return v4l2_subdev_set_format(entity, LxFormatFromLegacy(format), pad, stream, which);
}

}  // namespace libcamera
