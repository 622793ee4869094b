// The IPU6 sensor map file: which Sensor entry serves a kit module on an I2C bus.
#include <cstddef>
#include <cstdint>

#include <LentaraSDK/LentaraSDK.h>
#include "foundation/CameraInfo.h"
#include "foundation/MIPICameraStreamer.h"
#include "foundation/PlatformType.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::QuietLogging();
    fuzz::TempFile file(data, size, ".xml");
    MIPICameraStreamer::SetIPUSensorMapPathForTesting(file.Path());
    cameraInfo info;
    info.platformType = PLATFORM_IPU6;
    info.devicePath = "/dev/video0";
    MIPICameraStreamer streamer(info);
    if (streamer.CreateIPUCameraMapFromXML() == 0) {
        streamer.GetDeviceNameFromIPUCameraMap("ZEMS-AR0234", 4);
        streamer.GetDeviceNameFromIPUCameraMap("zems-ar0830", 3);
    }
    return 0;
}
