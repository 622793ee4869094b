// The layout of a ZEMS firmware image: its preamble and the two parts it points at.
#include <cstddef>
#include <cstdint>

#include "camera/formats/LxBootdataHeader.h"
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
    return 0;
}
