// Media graphs built straight into a MediaDevice, as populate() would build them, for graphs too
// large to answer through the emulated board in reasonable time.
#pragma once

#include <linux/media.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/MediaDevice.h"

namespace mediachain {

// A chain of `length` entities, each fed by the next: entity 0 is the video node's, the last one
// is named "zems 2-0048". Built straight into the device's graph, as populate() would.
inline void BuildChain(libcamera::MediaDevice& device, uint32_t length) {
    uint32_t nextId = 1;
    std::vector<libcamera::MediaPad*> sinks;
    std::vector<libcamera::MediaPad*> sources;
    for (uint32_t i = 0; i < length; ++i) {
        media_v2_entity record{};
        record.id = nextId++;
        snprintf(record.name, sizeof(record.name), "%s",
                 i + 1 == length ? "zems 2-0048" : ("bridge " + std::to_string(i)).c_str());
        auto* entity = new libcamera::MediaEntity(&device, &record, nullptr);
        device.objects.emplace(entity->id, std::unique_ptr<libcamera::MediaObject>(entity));
        device.entities.push_back(entity);
        for (uint32_t flags : {MEDIA_PAD_FL_SINK, MEDIA_PAD_FL_SOURCE}) {
            media_v2_pad padRecord{};
            padRecord.id = nextId++;
            padRecord.flags = flags;
            auto* pad = new libcamera::MediaPad(&padRecord, entity);
            device.objects.emplace(pad->id, std::unique_ptr<libcamera::MediaObject>(pad));
            entity->addPad(pad);
            (flags == MEDIA_PAD_FL_SINK ? sinks : sources).push_back(pad);
        }
    }
    for (uint32_t i = 0; i + 1 < length; ++i) {
        media_v2_link linkRecord{};
        linkRecord.id = nextId++;
        linkRecord.flags = MEDIA_LNK_FL_DATA_LINK | MEDIA_LNK_FL_ENABLED;
        auto* link = new libcamera::MediaLink(&linkRecord, sources[i + 1], sinks[i]);
        device.objects.emplace(link->id, std::unique_ptr<libcamera::MediaObject>(link));
        sources[i + 1]->addLink(link);
        sinks[i]->addLink(link);
    }
}

}  // namespace mediachain
