// Downloads one boot image into every FX3 device waiting in its programming mode: what the
// current upgrade and the legacy download both do. Each caller keeps its own open (retries,
// fallbacks), messages and codes and hands them in as a policy; the loop keeps the order of the
// steps, the first failure and the access layer's lifetime.
#pragma once

#include <libusb-1.0/libusb.h>

#include <cstddef>
#include <functional>

enum class Fx3Target { kRam, kI2c, kSpi, kUnknown };

// One image into RAM, the I2C boot EEPROM or the SPI boot flash of the device of *handle; *handle
// ends as the handle to the device as it is afterwards (loading the flash programmer reopens the
// layer). 0 or the download's status; `unknownTarget` for kUnknown.
int Fx3DownloadTo(Fx3Target target, libusb_device_handle** handle, const char* path,
                  const std::function<void(int)>& progress, int unknownTarget);

struct Fx3DeviceLoopPolicy {
    // Opens the access layer: 0 to go on to the devices, otherwise what the loop returns.
    std::function<int()> open;
    // A table entry whose handle is gone.
    std::function<void()> noHandle;
    // The device at table position `index`, before its product is looked at.
    std::function<void(size_t index)> found;
    // A target that names no download: logged, then `unknownTargetStatus` is the device's status;
    // with `stopOnUnknownTarget` the loop returns it at once.
    std::function<void()> unknownTarget;
    int unknownTargetStatus = -1;
    bool stopOnUnknownTarget = false;
    // A device's download ended with 0 (before the done request) or with `status`.
    std::function<void()> completed;
    std::function<void(int status)> failed;
    // When set and no device was in programming mode: logged, and its value is returned.
    std::function<int()> noneInProgrammingMode;
};

// What a download logs when the devices it opened held none in programming mode: the caller did
// not restart a bridge into it first, and nothing was programmed.
constexpr const char* kFx3NoneInProgrammingMode =
    "Failed to program the FX3 firmware: no device in programming mode found";

// Opens the layer through the policy, takes the devices from the table by where they sit (a
// download through the flash programmer reopens the layer and moves the entries), downloads into
// each one in programming mode and sends it the done request after a success. 0, or the status
// of the first device that failed, whatever the devices after it report. The layer is closed on
// every return.
int Fx3DownloadToProgrammingDevices(Fx3Target target, const char* path,
                                    const std::function<void(int)>& progress,
                                    const Fx3DeviceLoopPolicy& policy);
