// A media graph description in the kernel's topology records.
#include <cstring>
#include <stdexcept>

#include "BoardState.h"

namespace board {
namespace {

// The kernel's object ids: the object type in the top byte, a per-device counter below it.
constexpr uint32_t kEntityType = 0, kPadType = 1, kLinkType = 2, kInterfaceType = 3;

// Hands out object ids from one counter shared by every type, so ids are unique across entities,
// pads, links and interfaces; the first entity gets 0x00000001 and its first pad 0x01000002.
class IdCounter {
public:
    // The counter is incremented before use, so no id has a zero counter part until the 24-bit
    // mask wraps it.
    uint32_t Next(uint32_t type) { return (type << 24) | (++counter_ & 0xffffff); }

private:
    uint32_t counter_ = 0;
};

// Zeroes the whole array first and copies at most N-1 characters, so the name always ends in a
// nul; longer names are cut.
template <std::size_t N>
void CopyName(char (&target)[N], const std::string& text) {
    std::memset(target, 0, N);
    std::strncpy(target, text.c_str(), N - 1);
}

}  // namespace

// Ids come out in a fixed order: each entity followed by its pads in description order, then the
// links, then each interface with its interface link. Throws std::invalid_argument on a repeated
// entity name or a link naming an entity or pad that is not there.
MediaTopology BuildTopology(const MediaDevice& device) {
    MediaTopology topology;
    // A description without versions answers version 1.
    topology.versions =
        device.topologyVersions.empty() ? std::vector<uint64_t>{1} : device.topologyVersions;
    IdCounter ids;
    // Pad ids by (entity name, pad index).
    std::map<std::pair<std::string, uint32_t>, uint32_t> padIds;
    std::map<std::string, const MediaEntity*> byName;

    for (const MediaEntity& described : device.entities) {
        // Names must be unique because every later lookup (pads, links, interfaces) goes by name
        // alone.
        if (!byName.emplace(described.name, &described).second) {
            throw std::invalid_argument("media" + std::to_string(device.number) +
                                        ": two entities named \"" + described.name + "\"");
        }
        media_v2_entity entity{};
        entity.id = ids.Next(kEntityType);
        CopyName(entity.name, described.name);
        entity.function = described.function;
        entity.flags = described.flags;
        topology.entities.push_back(entity);
        topology.entityIds[described.name] = entity.id;
        // A pad's index is its position in the description's pad list, so pad 0 is the first
        // listed.
        for (uint32_t index = 0; index < described.pads.size(); ++index) {
            media_v2_pad pad{};
            pad.id = ids.Next(kPadType);
            pad.entity_id = entity.id;
            pad.flags = described.pads[index].flags;
            pad.index = index;
            topology.pads.push_back(pad);
            padIds[{described.name, index}] = pad.id;
        }
    }

    // Both lookups use find rather than operator[], so a wrong name throws instead of adding an id
    // of 0.
    const auto padId = [&](const std::string& entity, uint32_t pad) {
        auto found = padIds.find({entity, pad});
        if (found == padIds.end()) {
            throw std::invalid_argument("media" + std::to_string(device.number) +
                                        ": link names pad " + std::to_string(pad) + " of \"" +
                                        entity + "\", which the graph does not have");
        }
        return found->second;
    };
    const auto entityId = [&](const std::string& entity) {
        auto found = topology.entityIds.find(entity);
        if (found == topology.entityIds.end()) {
            throw std::invalid_argument("media" + std::to_string(device.number) +
                                        ": link names entity \"" + entity +
                                        "\", which the graph does not have");
        }
        return found->second;
    };

    for (const MediaLink& described : device.links) {
        media_v2_link link{};
        link.id = ids.Next(kLinkType);
        link.flags = described.flags;
        // Ancillary links join entities, not pads, so their ends are entity ids and they get no
        // entry in dataLinks.
        if ((described.flags & MEDIA_LNK_FL_LINK_TYPE) == MEDIA_LNK_FL_ANCILLARY_LINK) {
            link.source_id = entityId(described.source);
            link.sink_id = entityId(described.sink);
        } else {
            link.source_id = padId(described.source, described.sourcePad);
            link.sink_id = padId(described.sink, described.sinkPad);
            // The key is (source entity id, source pad index, sink entity id, sink pad index) and
            // the value is the position this link takes in links, read before the push_back below.
            topology.dataLinks[{entityId(described.source), described.sourcePad,
                                entityId(described.sink), described.sinkPad}] =
                topology.links.size();
            // With this skip, a data link uses two ids: if its own id has counter 7, the next
            // object gets 9.
            ids.Next(kLinkType);  // the kernel's back link takes an id too
        }
        topology.links.push_back(link);
    }

    for (const MediaEntity& described : device.entities) {
        // An entity with no interface type gets neither an interface nor an interface link.
        if (described.interfaceType == 0) {
            continue;
        }
        media_v2_interface interface {};
        interface.id = ids.Next(kInterfaceType);
        interface.intf_type = described.interfaceType;
        // Video and sub-device interfaces get device numbers only when the entity has a node
        // number; any other case leaves major and minor at 0.
        if (described.interfaceType == MEDIA_INTF_T_V4L_VIDEO && described.node >= 0) {
            interface.devnode.major = kVideoMajor;
            interface.devnode.minor = static_cast<uint32_t>(described.node);
        } else if (described.interfaceType == MEDIA_INTF_T_V4L_SUBDEV && described.node >= 0) {
            interface.devnode.major = kVideoMajor;
            interface.devnode.minor = kSubdevMinorBase + static_cast<uint32_t>(described.node);
        }
        topology.interfaces.push_back(interface);

        media_v2_link link{};
        link.id = ids.Next(kLinkType);
        link.source_id = interface.id;
        // The name is always present here, having been added in the first loop, so operator[]
        // inserts nothing.
        link.sink_id = topology.entityIds[described.name];
        link.flags = MEDIA_LNK_FL_INTERFACE_LINK | MEDIA_LNK_FL_ENABLED | MEDIA_LNK_FL_IMMUTABLE;
        topology.links.push_back(link);
    }
    return topology;
}

}  // namespace board
