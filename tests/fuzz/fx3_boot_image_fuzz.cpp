// FX3 boot images through the control-transfer seam: the RAM download, the access layer's own RAM
// load, and the I2C EEPROM and SPI flash downloads through a flash programmer that is already
// running. The first byte chooses the download and a transfer that fails; the rest is the image.
#include <libusb-1.0/libusb.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FX3BootLoaderModel.h"
#include "InstantSleep.h"
#include "camera/firmware/fx3/FX3BootDownload.h"
#include "camera/firmware/fx3/cyusb.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::QuietLogging();
    fuzz::Input input(data, size);
    const uint8_t choice = input.Byte();
    const std::vector<uint8_t> image = input.Rest();
    fuzz::TempFile file(image, ".img");

    InstantSleep sleep;
    sim::FX3BootLoaderModel fx3;
    if ((choice & 0x30) != 0) {
        static const uint8_t kRequests[] = {0xA0, 0xBA, 0xBB, 0xC2, 0xC4};
        fx3.FailRequest(kRequests[(choice >> 4) % sizeof(kRequests)], LIBUSB_ERROR_PIPE,
                        (choice >> 6) + 1);
    }
    switch (choice & 0x03) {
        case 0:
            fx3_usbboot_download(nullptr, file.Path().c_str(), [](int) {});
            break;
        case 1:
            cyusb_download_fx3(nullptr, file.Path().c_str());
            break;
        case 2:
            fx3.SetMode(sim::FX3BootLoaderModel::Mode::FlashProgrammer);
            fx3_i2cboot_download(nullptr, file.Path().c_str(), [](int) {});
            break;
        default:
            fx3.SetMode(sim::FX3BootLoaderModel::Mode::FlashProgrammer);
            fx3_spiboot_download(nullptr, file.Path().c_str(), [](int) {});
            break;
    }
    return 0;
}
