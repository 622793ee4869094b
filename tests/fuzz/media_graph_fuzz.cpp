// Media graphs as a media device answers them: the topology (counts, records, versions that may
// keep changing), then the lookups and the upstream walkers over what was built, with the
// sub-device answers (routes, formats) also from the input.
#include <linux/media.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "foundation/MediaDevice.h"
#include "tests/fuzz/FakeDevice.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

// A topology built once from the input, so that ids refer to each other as a driver's do.
struct Topology {
    // The records MEDIA_IOC_G_TOPOLOGY hands out, in build order; all four kinds take ids from one
    // running counter.
    std::vector<media_v2_entity> entities;
    std::vector<media_v2_interface> interfaces;
    std::vector<media_v2_pad> pads;
    std::vector<media_v2_link> links;
    // The reported topology version: it stays at 1 while the graph settles, and otherwise rises by
    // one after each answer.
    uint64_t version = 1;
    // False only when the sixth input byte is 0xFF.
    bool settles = true;

    explicit Topology(fuzz::Input& input) {
        // The first id is 1 to 4; for example a byte of 6 gives 1 + 6 % 4 = 3.
        uint32_t nextId = 1 + input.Byte() % 4;  // ids may also collide: a driver bug
        // Each count comes from one byte modulo a bound: at most 15 entities, 7 interfaces, 31
        // pads and 47 links. A byte of 20 gives 20 % 16 = 4 entities.
        const size_t entityCount = input.Byte() % 16;
        const size_t interfaceCount = input.Byte() % 8;
        const size_t padCount = input.Byte() % 32;
        const size_t linkCount = input.Byte() % 48;
        settles = input.Byte() != 0xFF;
        static const char* const kNames[] = {
            "zems 2-0048", "csi2rx", "video-node", "router", "zemi-ap1302 3-003c", "ov5640 1-003c"};
        for (size_t i = 0; i < entityCount; ++i) {
            media_v2_entity entity{};
            entity.id = nextId++;
            const uint8_t naming = input.Byte();
            // Below 0xC0 the byte picks one of the six fixed names (0x07 gives 7 % 6 = 1,
            // "csi2rx"), so name and pattern lookups can match. From 0xC0 up, the whole name field
            // is filled from input and need hold no terminating zero.
            if (naming < 0xC0) {
                snprintf(entity.name, sizeof(entity.name), "%s",
                         kNames[naming % (sizeof(kNames) / sizeof(kNames[0]))]);
            } else {
                input.Fill(entity.name, sizeof(entity.name));
            }
            entity.function = input.Word();
            entities.push_back(entity);
        }
        for (size_t i = 0; i < interfaceCount; ++i) {
            media_v2_interface iface{};
            iface.id = nextId++;
            iface.intf_type = input.Flag() ? MEDIA_INTF_T_V4L_SUBDEV : MEDIA_INTF_T_V4L_VIDEO;
            iface.devnode.major = 1;  // /dev/null's numbers, or none
            // A set flag gives minor 3; otherwise the minor is any byte, 3 included.
            iface.devnode.minor = input.Flag() ? 3 : input.Byte();
            interfaces.push_back(iface);
        }
        for (size_t i = 0; i < padCount; ++i) {
            media_v2_pad pad{};
            pad.id = nextId++;
            // With no entities the owner id is a raw byte that names none of them; otherwise it is
            // one of the built entities.
            pad.entity_id =
                entities.empty() ? input.Byte() : entities[input.Byte() % entities.size()].id;
            pad.flags = input.Flag() ? MEDIA_PAD_FL_SINK : MEDIA_PAD_FL_SOURCE;
            pad.index = input.Byte() % 4;
            pads.push_back(pad);
        }
        // Maps a byte onto every id built so far, pads first, then interfaces, then entities. With
        // 2 pads, 1 interface and 3 entities, pick 4 gives 4 % 6 = 4, then 4 - 2 = 2 past the
        // pads, 2 - 1 = 1 past the interface, so entities[1]. With nothing built, the byte itself
        // is the id.
        auto anyId = [&](uint8_t pick) -> uint32_t {
            const size_t all = entities.size() + interfaces.size() + pads.size();
            if (all == 0) {
                return pick;
            }
            size_t at = pick % all;
            if (at < pads.size()) {
                return pads[at].id;
            }
            at -= pads.size();
            if (at < interfaces.size()) {
                return interfaces[at].id;
            }
            return entities[at - interfaces.size()].id;
        };
        // Links may join any two records of any kind, a record to itself included.
        for (size_t i = 0; i < linkCount; ++i) {
            media_v2_link link{};
            link.id = nextId++;
            link.source_id = anyId(input.Byte());
            link.sink_id = anyId(input.Byte());
            static const uint32_t kTypes[] = {MEDIA_LNK_FL_DATA_LINK, MEDIA_LNK_FL_INTERFACE_LINK,
                                              MEDIA_LNK_FL_ANCILLARY_LINK};
            // The link type comes from one byte modulo 3, and the enabled bit from the next byte.
            link.flags = kTypes[input.Byte() % 3] | (input.Flag() ? MEDIA_LNK_FL_ENABLED : 0);
            links.push_back(link);
        }
    }

    // A null pointer only reports the count. Otherwise at most `count` records are written, and
    // count is then set to the full number, so a caller whose buffer was short sees a larger count
    // come back.
    template <typename Record>
    static void CopyOut(const std::vector<Record>& records, uint32_t& count, uint64_t pointer) {
        if (pointer != 0) {
            // The pointer travels as a 64-bit integer in the topology struct and is turned back
            // into an address here.
            auto* out = reinterpret_cast<Record*>(static_cast<uintptr_t>(pointer));
            for (size_t i = 0; i < records.size() && i < count; ++i) {
                out[i] = records[i];
            }
        }
        count = static_cast<uint32_t>(records.size());
    }

    void Answer(media_v2_topology& topology) {
        // Unsettled graphs report 1, 2, 3 and so on over successive calls, so a reader that
        // compares the version of its counting call with that of its filling call sees a change
        // every time.
        topology.topology_version = settles ? version : version++;
        CopyOut(entities, topology.num_entities, topology.ptr_entities);
        CopyOut(interfaces, topology.num_interfaces, topology.ptr_interfaces);
        CopyOut(pads, topology.num_pads, topology.ptr_pads);
        CopyOut(links, topology.num_links, topology.ptr_links);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::QuietLogging();
    fuzz::Input input(data, size);
    // The topology reads its bytes first, so the fake device answers from the bytes after them.
    Topology topology(input);
    // Only topology requests are answered from the built graph; every other request falls to the
    // generic answer from the remaining input.
    fuzz::FakeDevice device(input, [&](unsigned long request, void* arg, int& result) {
        if (request != MEDIA_IOC_G_TOPOLOGY) {
            return false;
        }
        topology.Answer(*static_cast<media_v2_topology*>(arg));
        result = 0;
        return true;
    });

    libcamera::MediaDevice media("/dev/null");
    // If populate fails, none of the lookups or walkers run.
    if (media.populate() != 0) {
        return 0;
    }
    std::set<std::string> nodes;
    for (libcamera::MediaEntity* entity : media.entities) {
        // Device nodes are collected as /dev paths, so the video-node lookup gets the set that the
        // built graph names.
        if (!entity->deviceNode.empty()) {
            nodes.insert("/dev/" + entity->deviceNode);
        }
        media.getEntityByName(entity->name);
    }
    media.getEntityByVideoNodes(nodes);
    LxFormat format{};
    format.width = 1280;
    format.height = 720;
    format.format = LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_UYVY;
    // For each entity the upstream walkers run. The index that getSensorEntityIdxByEntity returns
    // is passed straight to getEntityById, whatever it turns out to be.
    for (libcamera::MediaEntity* entity : media.entities) {
        media.getEntityById(media.getSensorEntityIdxByEntity("zems", entity));
        media.getSendorEntityIdByRoute("(zemi|zems|ov5640)", entity);
        // Sets 1280x720 UYVY; the sub-device answers on this path also come from input.
        media.setFormatbyEntityID("zems", entity, format);
    }
    return 0;
}
