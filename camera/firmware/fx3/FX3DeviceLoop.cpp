#include "camera/firmware/fx3/FX3DeviceLoop.h"

#include <chrono>
#include <vector>

#include <LentaraSDK/LxFX3AccessLayer.h>

#include "camera/firmware/fx3/AccessLayerSession.h"
#include "camera/firmware/fx3/FX3BootDownload.h"
#include "camera/firmware/fx3/FX3Constants.h"
#include "camera/firmware/fx3/cyusb.h"
#include "foundation/LxSleep.h"

namespace {

constexpr auto kDonePause = std::chrono::milliseconds(100);

}  // namespace

int Fx3DownloadTo(Fx3Target target, libusb_device_handle** handle, const char* path,
                  const std::function<void(int)>& progress, int unknownTarget) {
    switch (target) {
        case Fx3Target::kRam:
            return fx3_usbboot_download(*handle, path, progress);
        case Fx3Target::kI2c:
            return Fx3I2cBootDownload(handle, path, progress);
        case Fx3Target::kSpi:
            return Fx3SpiBootDownload(handle, path, progress);
        case Fx3Target::kUnknown:
            break;
    }
    return unknownTarget;
}

int Fx3DownloadToProgrammingDevices(Fx3Target target, const char* path,
                                    const std::function<void(int)>& progress,
                                    const Fx3DeviceLoopPolicy& policy) {
    AccessLayerSession session;
    const int opened = policy.open();
    if (opened != 0) {
        return opened;
    }
    // Taken before the first download: one through the flash programmer reopens the layer, and
    // an open by IDs would replace entry 0 with whichever device of that product comes first.
    const std::vector<CyusbLocation> devices = CyusbTableLocations();
    int handled = 0;
    int result = 0;
    for (size_t i = 0; i < devices.size(); ++i) {
        libusb_device_handle* handle = CyusbHandleAt(devices[i]);
        if (handle == nullptr) {
            policy.noHandle();
            continue;
        }
        policy.found(i);
        if (!Fx3InProgrammingMode(cyusb_getproduct(handle))) {
            continue;
        }
        ++handled;
        if (target == Fx3Target::kUnknown) {
            policy.unknownTarget();
            if (policy.stopOnUnknownTarget) {
                return policy.unknownTargetStatus;
            }
        }
        // The done request goes to the device as it is after the download.
        const int status =
            Fx3DownloadTo(target, &handle, path, progress, policy.unknownTargetStatus);
        if (status != 0) {
            policy.failed(status);
            // One failed device fails the download, whatever the devices after it report.
            if (result == 0) {
                result = status;
            }
            continue;
        }
        policy.completed();
        LxSleepFor(kDonePause);
        unsigned char done = 0;
        cyusb_control_transfer(handle, kFx3VendorOut, kFx3FirmwareDone, 0, 0, &done, 1,
                               kFx3DoneTimeoutMs);
    }
    if (handled == 0 && policy.noneInProgrammingMode) {
        return policy.noneInProgrammingMode();
    }
    return result;
}
