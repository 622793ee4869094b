// The FX3 access layer's "/etc/cyusb.conf".
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "camera/firmware/fx3/cyusb.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::QuietLogging();
    if (size == 0) {
        return 0;
    }
    FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (file == nullptr) {
        return 0;
    }
    CyusbParseConfig(file, "/etc/cyusb.conf");
    fclose(file);
    // The device list only grows, up to its limit; start every input from an empty one.
    cyusb_vpd_count = 0;
    return 0;
}
