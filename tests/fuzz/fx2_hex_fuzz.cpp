// Intel HEX files for the FX2 download of the access layer. The first byte chooses a transfer
// that fails; the rest is the file.
#include <libusb-1.0/libusb.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FX3BootLoaderModel.h"
#include "InstantSleep.h"
#include "camera/firmware/fx3/cyusb.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::QuietLogging();
    fuzz::Input input(data, size);
    const uint8_t failing = input.Byte();
    const std::vector<uint8_t> text = input.Rest();
    fuzz::TempFile file(text, ".hex");

    InstantSleep sleep;
    sim::FX3BootLoaderModel fx3;
    if (failing != 0) {
        fx3.FailRequest(0xA0, LIBUSB_ERROR_TIMEOUT, failing);
    }
    std::string path = file.Path();
    cyusb_download_fx2(nullptr, path.data(), 0xA0);
    return 0;
}
