// What a module answers to every family's reads: a ZEMS module on MIPI (I2C transfers), VUR and
// REZ modules behind the USB bridge (extension-unit queries), through the public functions. The
// first byte chooses the family; every answer after it comes from the input.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <LentaraSDK/LentaraSDK.h>
#include <LentaraSDK/LxBootdataHeaders.h>
#include "InstantSleep.h"
#include "camera/manager/LxCameraManagerFamilies.h"
#include "foundation/CameraInfo.h"
#include "tests/fuzz/FakeDevice.h"
#include "tests/fuzz/FuzzInput.h"
#include "tests/fuzz/NullModule.h"

namespace {

// The choice byte modulo 3 picks the module: 0 gives a ZEMS on MIPI, 1 a ZEMS on USB, 2 a ZEMI on
// USB. For example 5 % 3 = 2 gives a ZEMI on USB. All three carry the name "ZEMS-AR0234".
cameraInfo ModuleRecord(uint8_t choice) {
    const LX_CAMERA_PRODUCT_TYPE product = choice % 3 == 2
                                               ? LX_CAMERA_PRODUCT_TYPE::LXCAM_PRODUCT_TYPE_ZEMI
                                               : LX_CAMERA_PRODUCT_TYPE::LXCAM_PRODUCT_TYPE_ZEMS;
    return fuzz::NullNodeModule(choice % 3 == 0, product, "ZEMS-AR0234");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::QuietLogging();
    fuzz::Input input(data, size);
    const cameraInfo record = ModuleRecord(input.Byte());
    // The sleep and the fake device are declared before the camera, so they outlive it through
    // every call below, LxClose included.
    InstantSleep sleep;
    fuzz::FakeDevice device(input);

    std::shared_ptr<LxCamera> camera = MakeCamera(ChooseCameraFamily(record), record);
    // Without a camera or a successful open, no getter runs.
    if (!camera || LxOpen(camera) < 0) {
        return 0;
    }
    // The output variables are reused across getters, and no result is checked; each call only has
    // to survive what the input answers.
    std::string text;
    LxGetZEMSFirmwareVersion(camera, text);
    LxGetUSBFirmwareVersion(camera, text);
    LxGetSensorUniqueID(camera, text);
    LxGetKMRProfileConfig(camera, text);
    LxGetHeaderVersion(camera);
    // Both header pointers are passed already holding an object.
    std::unique_ptr<LxHeaderV2> v2 = std::make_unique<LxHeaderV2>();
    LxGetBootdataHeaderV2(camera, v2);
    std::unique_ptr<LxHeaderV3> v3 = std::make_unique<LxHeaderV3>();
    LxGetBootdataHeaderV3(camera, v3);
    LX_KMR_PROFILE_FLAG flag{};
    LxGetKMRProfileFlag(camera, flag);
    uint8_t byte = 0;
    LxGetCurrentGain(camera, byte);
    LxGetMaxFPS(camera, byte);
    LxGetFrameCount(camera, byte);
    uint32_t exposure = 0;
    LxGetCurrentExposure(camera, exposure);
    uint16_t word = 0;
    LxGetThroughPut(camera, word);
    LxAP1302I2CRead(camera, 0x0000, word);
    float seconds = 0;
    LxGetTimestamp(camera, seconds);
    // Every ISP property from 0 up to, but not including, ISP_IMAGE_PROP_MAX is read for its value
    // and its range, each read answered from whatever input is left.
    for (int p = 0; p < static_cast<int>(LX_ISP_IMAGE_PROPERTIES::ISP_IMAGE_PROP_MAX); ++p) {
        const auto property = static_cast<LX_ISP_IMAGE_PROPERTIES>(p);
        int value = 0, autoFlag = 0, minimum = 0, maximum = 0, step = 0, defaultValue = 0;
        LxGetISPImageProcessing(camera, property, value, autoFlag);
        LxGetISPImageProcessingRange(camera, property, minimum, maximum, step, defaultValue);
    }
    std::vector<LxFormat> formats;
    LxGetFormatList(camera, formats);
    // Reached only after an open that succeeded.
    LxClose(camera);
    return 0;
}
