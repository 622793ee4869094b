// What the module MCU's bootstrap loader answers during a clean and an upgrade: acknowledgement
// bytes, message answers and verification answers with their CRC, on a ZEMS module on MIPI (I2C
// transfers) and on a VUR module behind the USB bridge (the bridge's I2C tunnel). The first byte
// chooses the module; every answer after it comes from the input. The image is a fixed, valid
// one: its layout has a target of its own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <LentaraSDK/LentaraSDK.h>
#include "InstantSleep.h"
#include "camera/formats/ByteOrder.h"
#include "camera/manager/LxCameraManagerFamilies.h"
#include "foundation/CameraInfo.h"
#include "tests/fuzz/FakeDevice.h"
#include "tests/fuzz/FuzzInput.h"
#include "tests/fuzz/NullModule.h"

namespace {

// The 20-byte preamble (version, then address and length of each part), a control part and a
// bootdata part, both longer than one program packet.
std::vector<uint8_t> Image() {
    constexpr uint32_t kControlLength = 300;
    constexpr uint32_t kBootdataLength = 200;
    std::vector<uint8_t> image(20 + kControlLength + kBootdataLength, 0x5A);
    WriteLittleEndian32(&image[0], 0x04030201);
    WriteLittleEndian32(&image[4], 0x00000000);
    WriteLittleEndian32(&image[8], kControlLength);
    WriteLittleEndian32(&image[12], 0x00008000);
    WriteLittleEndian32(&image[16], kBootdataLength);
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::QuietLogging();
    // A password of the fuzzer's own; the loader's answer to it is fuzzed like every other.
    setenv("LENTARASDK_BSL_PASSWORD", std::string(64, 'a').c_str(), 1);
    static const std::vector<uint8_t> image = Image();
    static const fuzz::TempFile file(image.data(), image.size(), ".bin");

    fuzz::Input input(data, size);
    const bool mipi = (input.Byte() & 1) != 0;
    const cameraInfo record = fuzz::NullNodeModule(
        mipi, LX_CAMERA_PRODUCT_TYPE::LXCAM_PRODUCT_TYPE_ZEMS, mipi ? "ZEMS-AR0234" : "VUR Camera");
    InstantSleep sleep;
    fuzz::FakeDevice device(input);

    std::shared_ptr<LxCamera> camera = MakeCamera(ChooseCameraFamily(record), record);
    if (!camera || LxOpen(camera) < 0) {
        return 0;
    }
    int last = -1;
    bool rising = true;
    if (LxCleanSensorFW(camera) == 0) {
        LxUpgradeSensorFW(camera, file.Path(), [&](int percent) {
            rising = rising && percent >= last && percent <= 100;
            last = percent;
        });
    }
    // Whatever the loader answers, the progress never goes back and never passes 100.
    if (!rising) {
        abort();
    }
    LxClose(camera);
    return 0;
}
