// The layout of a ZEMS firmware image: its preamble, the two parts it points at, and where they
// lie in the MCU flash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "camera/formats/LxBootdataHeader.h"
#include "camera/formats/MCUImageCodec.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZEMSImageLayout layout;
    if (LocateZEMSImageParts(data, size, layout) != ZEMSImageCheck::Valid) {
        return 0;
    }
    // A valid layout must lie inside the image: touch both ends of both parts.
    volatile uint8_t sink = 0;
    if (layout.controlLength > 0) {
        sink = data[layout.controlOffset] ^ data[layout.controlOffset + layout.controlLength - 1];
    }
    if (layout.bootdataLength > 0) {
        sink =
            data[layout.bootdataOffset] ^ data[layout.bootdataOffset + layout.bootdataLength - 1];
    }
    (void)sink;
    BinVersionParts(layout.info);
    // Parts that fit the flash lie inside it, at least one of them with bytes, and side by side,
    // the control part first, when both have bytes.
    if (CheckMcuImageParts(layout.info) == McuImagePartsCheck::Fit) {
        const uint64_t controlEnd =
            uint64_t{layout.info.controlAddr.value()} + layout.info.controlLen.value();
        const uint64_t bootdataEnd =
            uint64_t{layout.info.bootdataAddr.value()} + layout.info.bootdataLen.value();
        const bool bothHaveBytes = layout.controlLength > 0 && layout.bootdataLength > 0;
        if ((bothHaveBytes && controlEnd > layout.info.bootdataAddr.value()) ||
            controlEnd > kMcuFlashSize || bootdataEnd > kMcuFlashSize ||
            (layout.controlLength == 0 && layout.bootdataLength == 0)) {
            std::abort();
        }
    }
    return 0;
}
