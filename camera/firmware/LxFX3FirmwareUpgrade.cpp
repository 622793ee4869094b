/*
 * Restarts a bridge camera into its FX3 programming mode through an extension-unit control, and
 * downloads an image to FX3 devices. The download checks the path and target, then fills a policy
 * of callbacks for opening the access layer, each device found, an unknown target, completion and
 * failure. It hands that policy, the mapped target, the path and the progress callback to
 * Fx3DownloadToProgrammingDevices, whose status it returns.
 */
#include "camera/firmware/LxFX3FirmwareUpgrade.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "camera/cameras/LxLentaraUVCCamera.h"
#include "camera/firmware/fx3/FX3DeviceLoop.h"
#include "camera/firmware/fx3/cyusb.h"
#include "foundation/LxLogger.h"
#include "foundation/LxSleep.h"

namespace {

constexpr int kOpenAttempts = 5;

// Any value outside the three programmable targets maps to kUnknown; FW_TARGET_NONE never gets
// here, because the upgrade refuses it first.
Fx3Target ToFx3Target(LX_FX3_FW_TARGET target) {
    switch (target) {
        case LX_FX3_FW_TARGET::FW_TARGET_RAM:
            return Fx3Target::kRam;
        case LX_FX3_FW_TARGET::FW_TARGET_I2C:
            return Fx3Target::kI2c;
        case LX_FX3_FW_TARGET::FW_TARGET_SPI:
            return Fx3Target::kSpi;
        default:
            return Fx3Target::kUnknown;
    }
}

}  // namespace

int LxFX3FirmwareUpgrade::GotoFX3ProgramMode(LxGenericCamera* camera) {
    // Only a LxLentaraUVCCamera carries the extension-unit control; any other camera, or a null
    // one, gives -1 without a transfer.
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
    // The image is opened only to learn that it can be read, then closed at once; only the path
    // goes on to the download.
    FILE* file = fopen(imagePath.c_str(), "rbe");
    if (file == nullptr) {
        LX_LOG_ERROR("Cannot open firmware file '{}': {}", imagePath, strerror(errno));
        return -1;
    }
    fclose(file);
    if (target == LX_FX3_FW_TARGET::FW_TARGET_NONE) {
        LX_LOG_ERROR("Firmware binary or target not specified");
        return -1;
    }

    // The steps log under the upgrade's name, not under their lambdas'.
    const char* const operation = __func__;
    Fx3DeviceLoopPolicy policy;
    policy.open = [operation] {
        int opened = 0;
        // Up to kOpenAttempts calls, one second apart with no wait after the last, so five
        // failures cost four seconds. A positive result is the number of devices found.
        for (int attempt = 1; attempt <= kOpenAttempts; ++attempt) {
            opened = cyusb_open();
            if (opened > 0) {
                break;
            }
            if (opened == kCyusbConfigError) {
                // Trying again reads the same file: the administrator has to mend it first.
                LxLogAt(spdlog::level::err, {operation, __LINE__},
                        "Failed to open the FX3 devices: error in config file");
                // Returned as the access layer gave it, with no further attempts.
                return kCyusbConfigError;
            }
            LxLogAt(spdlog::level::err, {operation, __LINE__}, "No devices found, attempt {} of 5",
                    attempt);
            if (attempt < kOpenAttempts) {
                LxSleepFor(std::chrono::seconds(1));
            }
        }
        if (opened <= 0) {
            // -19 when every attempt found no device.
            return -19;
        }
        LxLogAt(spdlog::level::info, {operation, __LINE__}, "Found {} device(s)", opened);
        return 0;
    };
    policy.noHandle = [operation] {
        LxLogAt(spdlog::level::err, {operation, __LINE__}, "Error: Failed to get device");
    };
    policy.found = [operation](size_t index) {
        LxLogAt(spdlog::level::info, {operation, __LINE__}, "Found device {}", index);
    };
    policy.unknownTarget = [operation] {
        LxLogAt(spdlog::level::err, {operation, __LINE__}, "Error: Invalid target specified");
    };
    // An unknown target ends the download with -22 rather than being passed over.
    policy.unknownTargetStatus = -22;
    policy.stopOnUnknownTarget = true;
    policy.completed = [operation] {
        LxLogAt(spdlog::level::info, {operation, __LINE__}, "FX3 firmware programming completed");
    };
    policy.failed = [operation](int status) {
        LxLogAt(spdlog::level::err, {operation, __LINE__},
                "Error: FX3 firmware programming failed");
        // Statuses 0 to 9 are logged as they are and any other as -1; this changes only the text,
        // since the callback returns nothing.
        if (status >= 0 && status <= 9) {
            LxLogAt(spdlog::level::err, {operation, __LINE__},
                    "Error: Firmware download failed unexpectedly with error code: {}", status);
        } else {
            LxLogAt(spdlog::level::err, {operation, __LINE__},
                    "Error: Firmware download failed unexpectedly with error code: "
                    "-1 (unknown error)");
        }
    };
    // Devices listed but none in programming mode: nothing would be programmed, which is no
    // success (the bridge was not restarted into its programming mode first).
    policy.noneInProgrammingMode = [operation] {
        // -19, the same status as when no device is found at all.
        LxLogAt(spdlog::level::err, {operation, __LINE__}, "{}", kFx3NoneInProgrammingMode);
        return -19;
    };
    return Fx3DownloadToProgrammingDevices(ToFx3Target(target), imagePath.c_str(), progress,
                                           policy);
}
