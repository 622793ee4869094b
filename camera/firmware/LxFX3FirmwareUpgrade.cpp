#include "camera/firmware/LxFX3FirmwareUpgrade.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "camera/firmware/fx3/FX3BootDownload.h"
#include "camera/cameras/LxLentaraUVCCamera.h"
#include "foundation/LxLogger.h"
#include "foundation/LxSleep.h"
#include "camera/firmware/fx3/AccessLayerSession.h"
#include "camera/firmware/fx3/cyusb.h"

namespace {

constexpr int kOpenAttempts = 5;
constexpr uint8_t kVendorOut = 0x40;
constexpr uint8_t kFirmwareDone = 0xB1;
constexpr unsigned int kDoneTimeoutMs = 1000;

bool InProgrammingMode(int productId) {
    return productId == 0x00F3 || productId == 0x4720 || productId == 0x0053;
}

}  // namespace

int LxFX3FirmwareUpgrade::GotoFX3ProgramMode(LxGenericCamera* camera) {
    auto* bridge = dynamic_cast<LxLentaraUVCCamera*>(camera);
    if (bridge == nullptr) {
        return -1;
    }
    uint8_t command = 0x01;
    return bridge->SetExtensionUnitControl(bridgexu::kProgramMode, &command, 1) < 0 ? -1 : 0;
}

int LxFX3FirmwareUpgradeLinux::StartFX3FWUpgrade(LX_FX3_FW_TARGET target, std::string imagePath,
                                                 std::function<void(int)> progress) {
    if (imagePath.empty()) {
        LX_LOG_ERROR("Firmware binary or target not specified");
        return -1;
    }
    FILE* file = fopen(imagePath.c_str(), "rb");
    if (file == nullptr) {
        LX_LOG_ERROR("Cannot open firmware file '{}': {}", imagePath, strerror(errno));
        return -1;
    }
    fclose(file);
    if (target == LX_FX3_FW_TARGET::FW_TARGET_NONE) {
        LX_LOG_ERROR("Firmware binary or target not specified");
        return -1;
    }

    AccessLayerSession session;
    int opened = 0;
    for (int attempt = 1; attempt <= kOpenAttempts; ++attempt) {
        opened = cyusb_open();
        if (opened > 0) {
            break;
        }
        if (opened == kCyusbConfigError) {
            // Trying again reads the same file: the administrator has to mend it first.
            LX_LOG_ERROR("Failed to open the FX3 devices: error in config file");
            return kCyusbConfigError;
        }
        LX_LOG_ERROR("No devices found, attempt {} of 5", attempt);
        if (attempt < kOpenAttempts) {
            LxSleepFor(std::chrono::seconds(1));
        }
    }
    if (opened <= 0) {
        return -19;
    }

    LX_LOG_INFO("Found {} device(s)", opened);
    // Each device is taken from the table by where it sits, as the table holds it now: a download
    // through the flash programmer reopens the layer, and an open by IDs would replace entry 0
    // with whichever device of that product comes first.
    const std::vector<CyusbLocation> devices = CyusbTableLocations();
    int result = 0;
    for (size_t j = 0; j < devices.size(); ++j) {
        libusb_device_handle* handle = CyusbHandleAt(devices[j]);
        if (handle == nullptr) {
            LX_LOG_ERROR("Error: Failed to get device");
            continue;
        }
        LX_LOG_INFO("Found device {}", j);
        if (!InProgrammingMode(cyusb_getproduct(handle))) {
            continue;
        }
        int status = 0;
        switch (target) {
            case LX_FX3_FW_TARGET::FW_TARGET_RAM:
                status = fx3_usbboot_download(handle, imagePath.c_str(), progress);
                break;
            case LX_FX3_FW_TARGET::FW_TARGET_I2C:
                // Loading the flash programmer replaces the handle; the done request below
                // must go to the device as it is now.
                status = Fx3I2cBootDownload(&handle, imagePath.c_str(), progress);
                break;
            case LX_FX3_FW_TARGET::FW_TARGET_SPI:
                status = Fx3SpiBootDownload(&handle, imagePath.c_str(), progress);
                break;
            default:
                LX_LOG_ERROR("Error: Invalid target specified");
                return -22;
        }
        // One failed device fails the upgrade, whatever the devices after it report.
        if (result == 0) {
            result = status;
        }
        if (status == 0) {
            LX_LOG_INFO("FX3 firmware programming completed");
            LxSleepFor(std::chrono::milliseconds(100));
            unsigned char done = 0;
            cyusb_control_transfer(handle, kVendorOut, kFirmwareDone, 0, 0, &done, 1,
                                   kDoneTimeoutMs);
        } else {
            LX_LOG_ERROR("Error: FX3 firmware programming failed");
            if (status >= 0 && status <= 9) {
                LX_LOG_ERROR("Error: Firmware download failed unexpectedly with error code: {}",
                             status);
            } else {
                LX_LOG_ERROR(
                    "Error: Firmware download failed unexpectedly with error code: "
                    "-1 (unknown error)");
            }
        }
    }
    return result;
}
