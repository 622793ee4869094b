// The public camera functions as an application calls them: every function's call family, what
// it refuses and logs, and the few functions with steps of their own.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <LentaraSDK/LentaraSDK.h>
#include "LogCapture.h"
#include "camera/cameras/LxLentaraMIPICamera.h"
#include "camera/cameras/LxLentaraUVCCamera.h"

namespace {

using Camera = std::shared_ptr<LxCamera>;
using P = LX_ISP_IMAGE_PROPERTIES;

// Sorts each function by the cameras it accepts. An empty camera given to a RecordGetter answers
// its emptyResult without logging, while every other family logs a refusal. Only UVC, ISP and
// Bridge rows go to RefusalTest, because Direct and RecordGetter functions take any non-empty
// camera.
enum class Family { Direct, RecordGetter, UVC, ISP, Bridge };

// Builds the record behind every test camera. The deviceName set here is the "Test Camera" that
// starts each refusal line RefusalTest expects.
cameraInfo Record(LX_CAMERA_INTERFACE_TYPE interface) {
    cameraInfo info;
    info.interfaceType = static_cast<int>(interface);
    info.deviceName = "Test Camera";
    // No such nodes: opening and the USB lookups find nothing and touch no device.
    info.devicePath = "/nonexistent/video0";
    info.i2cDevicePath = "/nonexistent/i2c-2";
    info.subdevPath = "/nonexistent/v4l-subdev0";
    return info;
}

// kUsb and kMipi are built once, during static initialisation, and shared by every test. The
// cameras that copy them never write their paths back.
const cameraInfo kUsb = Record(LX_CAMERA_INTERFACE_TYPE::INTERFACE_USB);
const cameraInfo kMipi = Record(LX_CAMERA_INTERFACE_TYPE::INTERFACE_MIPI_CSI2);

// One row of the parameter tables. A row written as {name, family, call, -1, 0} keeps emptyResult
// at -1 and sets acceptedResult to 0. LxGetImage and LxGetImageFd use -3 for both. If
// acceptedResult were an empty optional, ModuleCameraReachesItsFamilyTarget would only check that
// the call was not refused and would skip the result.
struct Function {
    const char* name;
    Family family;
    std::function<int(Camera)> call;
    int emptyResult = -1;
    // What the function answers on an unopened module camera of its family: the base answers.
    std::optional<int> acceptedResult = -1;
    const char* refusedAs = nullptr;  // the function named in its refusal, when another
};

// Lets gtest print a parameter by its function name instead of dumping the struct's bytes in
// failure messages.
void PrintTo(const Function& f, std::ostream* os) {
    *os << f.name;
}

// Gives each test instance its function name as a suffix, so every row needs a distinct name made
// only of identifier characters; the Lx names meet that.
std::string NameOf(const ::testing::TestParamInfo<Function>& info) {
    return info.param.name;
}

// The out-parameters are statics so the capture-less lambdas can reach them and they stay alive
// after this function returns. This function is called twice, once per instantiation, and both
// returned tables point at the same statics, so nothing may read their values.
std::vector<Function> AllFunctions() {
    // Out-parameters shared by the rows; only the results and logs are looked at.
    static std::string text;
    static std::vector<LxFormat> formats;
    static uint8_t bytes[16];
    static int size, fd, i, j, k, l;
    static long a, b, c, d;
    static LX_USB_DEVICE_SPEED speed;
    static LX_CAMERA_INTERFACE_TYPE interface;
    static LX_CAMERA_PRODUCT_TYPE product;
    static std::unique_ptr<LxHeaderV2> v2 = std::make_unique<LxHeaderV2>();
    static std::unique_ptr<LxHeaderV3> v3 = std::make_unique<LxHeaderV3>();
    static uint16_t u16;
    static uint8_t u8;
    static uint32_t u32;
    static float seconds;
    static LX_KMR_PROFILE_FLAG flag;
    // brightness and uvcGain are locals, so only the [=] lambdas that use them capture them, by
    // value. The statics above need no capture.
    const auto brightness = P::ISP_IMAGE_BRIGHTNESS;
    const auto uvcGain = LX_UVC_IMAGE_PROPERTIES::UVC_IMAGE_GAIN;
    using F = Family;
    return {
        {"LxIsLentaraCamera", F::RecordGetter, [](Camera cam) { return LxIsLentaraCamera(cam); }},
        {"LxGetDevicePath", F::RecordGetter, [](Camera cam) { return LxGetDevicePath(cam, text); },
         -1, 0},
        {"LxGetDeviceName", F::RecordGetter, [](Camera cam) { return LxGetDeviceName(cam, text); },
         -1, 0},
        {"LxGetDeviceInterfaceType", F::RecordGetter,
         [](Camera cam) { return LxGetDeviceInterfaceType(cam, interface); }, -1, 0},
        {"LxGetDeviceProductType", F::RecordGetter,
         [](Camera cam) { return LxGetDeviceProductType(cam, product); }, -1, 0},
        {"LxOpen", F::Direct, [](Camera cam) { return LxOpen(cam); }, -1, 0},
        {"LxClose", F::Direct, [](Camera cam) { return LxClose(cam); }, -1, 0},
        {"LxGetFormatList", F::Direct, [](Camera cam) { return LxGetFormatList(cam, formats); }},
        {"LxSetFormat", F::Direct, [](Camera cam) { return LxSetFormat(cam, LxFormat{}); }},
        {"LxStartStreaming", F::Direct, [](Camera cam) { return LxStartStreaming(cam); }},
        {"LxStopStreaming", F::Direct, [](Camera cam) { return LxStopStreaming(cam); }},
        {"LxGetImage", F::Direct, [](Camera cam) { return LxGetImage(cam, bytes, &size, 1); }, -3,
         -3},
        {"LxGetImageFd", F::Direct, [](Camera cam) { return LxGetImageFd(cam, &fd, 1); }, -3, -3},
        {"LxReleaseImageFd", F::Direct, [](Camera cam) { return LxReleaseImageFd(cam, 5); }},
        {"LxGetUVCImageProcessing", F::UVC,
         [=](Camera cam) { return LxGetUVCImageProcessing(cam, uvcGain, a, i); }},
        {"LxSetUVCImageProcessing", F::UVC,
         [=](Camera cam) { return LxSetUVCImageProcessing(cam, uvcGain, 1, 0); }},
        {"LxGetUVCImageProcessingRange", F::UVC,
         [=](Camera cam) { return LxGetUVCImageProcessingRange(cam, uvcGain, a, b, c, d); }},
        {"LxGetUSBDeviceSpeed", F::UVC, [](Camera cam) { return LxGetUSBDeviceSpeed(cam, speed); }},
        {"LxGetHardwareID", F::UVC, [](Camera cam) { return LxGetHardwareID(cam, text); }},
        {"LxGetZEMSFirmwareVersion", F::ISP,
         [](Camera cam) { return LxGetZEMSFirmwareVersion(cam, text); }},
        {"LxGenericI2CRead", F::ISP,
         [](Camera cam) { return LxGenericI2CRead(cam, 0x54, 2, 0, 4, bytes); }},
        {"LxGenericI2CWrite", F::ISP,
         [](Camera cam) { return LxGenericI2CWrite(cam, 0x54, 2, 0, 4, bytes); }},
        {"LxGetHeaderVersion", F::ISP, [](Camera cam) { return LxGetHeaderVersion(cam); }},
        {"LxGetBootdataHeaderV2", F::ISP,
         [](Camera cam) { return LxGetBootdataHeaderV2(cam, v2); }},
        {"LxGetBootdataHeaderV3", F::ISP,
         [](Camera cam) { return LxGetBootdataHeaderV3(cam, v3); }},
        {"LxCleanSensorFW", F::ISP, [](Camera cam) { return LxCleanSensorFW(cam); }},
        {"LxUpgradeSensorFW", F::ISP,
         [](Camera cam) { return LxUpgradeSensorFW(cam, "/nonexistent/fw.bin", nullptr); }},
        {"LxAP1302I2CRead", F::ISP, [](Camera cam) { return LxAP1302I2CRead(cam, 0, u16); }},
        {"LxAP1302I2CWrite", F::ISP, [](Camera cam) { return LxAP1302I2CWrite(cam, 0, 0); }},
        {"LxGetSensorUniqueID", F::ISP, [](Camera cam) { return LxGetSensorUniqueID(cam, text); }},
        {"LxAP1302SensorRegisterRead", F::ISP,
         [](Camera cam) { return LxAP1302SensorRegisterRead(cam, 0x20, 0x3000, u16); }},
        {"LxAP1302SensorRegisterWrite", F::ISP,
         [](Camera cam) { return LxAP1302SensorRegisterWrite(cam, 0x20, 0x3000, 1); }},
        {"LxGetKMRProfileConfig", F::ISP,
         [](Camera cam) { return LxGetKMRProfileConfig(cam, text); }},
        {"LxGetKMRProfileFlag", F::ISP, [](Camera cam) { return LxGetKMRProfileFlag(cam, flag); }},
        {"LxSetKMRProfileFlag", F::ISP,
         [](Camera cam) { return LxSetKMRProfileFlag(cam, LX_KMR_PROFILE_FLAG::ENABLED); }},
        {"LxGetCurrentGain", F::ISP, [](Camera cam) { return LxGetCurrentGain(cam, u8); }},
        {"LxGetCurrentExposure", F::ISP, [](Camera cam) { return LxGetCurrentExposure(cam, u32); }},
        {"LxGetMaxFPS", F::ISP, [](Camera cam) { return LxGetMaxFPS(cam, u8); }},
        {"LxSetMaxFPS", F::ISP, [](Camera cam) { return LxSetMaxFPS(cam, 30); }},
        {"LxGetThroughPut", F::ISP, [](Camera cam) { return LxGetThroughPut(cam, u16); }},
        {"LxSetThroughPut", F::ISP, [](Camera cam) { return LxSetThroughPut(cam, 100); }},
        {"LxGetTimestamp", F::ISP, [](Camera cam) { return LxGetTimestamp(cam, seconds); }},
        {"LxResetTimestamp", F::ISP, [](Camera cam) { return LxResetTimestamp(cam); }},
        {"LxGetFrameCount", F::ISP, [](Camera cam) { return LxGetFrameCount(cam, u8); }},
        {"LxResetFrameCount", F::ISP, [](Camera cam) { return LxResetFrameCount(cam); }},
        {"LxSetISPImageProcessing", F::ISP,
         [=](Camera cam) { return LxSetISPImageProcessing(cam, brightness, 5); }},
        {"LxGetISPImageProcessing", F::ISP,
         [=](Camera cam) { return LxGetISPImageProcessing(cam, brightness, i, j); }},
        {"LxGetISPImageProcessingRange", F::ISP,
         [=](Camera cam) { return LxGetISPImageProcessingRange(cam, brightness, i, j, k, l); }, -1,
         0},
        {"LxSetISPImageProcessingDefault", F::ISP,
         [](Camera cam) { return LxSetISPImageProcessingDefault(cam); }},
        {"LxLoadProfileConfig", F::ISP, [](Camera cam) { return LxLoadProfileConfig(cam, "{}"); }},
        {"LxActivateProfileStreaming", F::ISP,
         [](Camera cam) { return LxActivateProfileStreaming(cam); }},
        {"LxActivateProfileImageProcessing", F::ISP,
         [](Camera cam) { return LxActivateProfileImageProcessing(cam); }},
        {"LxResetKMRProfileConfig", F::Direct,
         [](Camera cam) { return LxResetKMRProfileConfig(cam); }},
        {"LxGetUSBFirmwareVersion", F::Bridge,
         [](Camera cam) { return LxGetUSBFirmwareVersion(cam, text); }},
        {"LxResetUVC", F::Bridge, [](Camera cam) { return LxResetUVC(cam); }},
        {"LxGotoFX3ProgramMode", F::Bridge, [](Camera cam) { return LxGotoFX3ProgramMode(cam); }},
    };
}

// True when either refusal message was logged. The module-camera tests use it to check that no
// family turned the camera away, whatever result the call gave.
bool Refused(const LogCapture& log) {
    return log.Contains("Invalid Camera Pointer") || log.Contains("Cannot Support this Function");
}

class InterfaceTest : public ::testing::TestWithParam<Function> {};

TEST_P(InterfaceTest, EmptyCameraIsRefusedByItsFamily) {
    const Function& f = GetParam();
    LogCapture log;
    // log.Text() is compared whole, so any extra line logged by the call fails this test as well
    // as a wrong text. A RecordGetter must log nothing at all.
    EXPECT_EQ(f.call(nullptr), f.emptyResult);
    if (f.family == Family::RecordGetter) {
        EXPECT_EQ(log.Text(), "");
    } else {
        EXPECT_EQ(log.Text(), std::string("[error] ") + f.name + ": Invalid Camera Pointer\n");
    }
}

// The functions that refuse some cameras, with the camera each does not take: a MIPI camera
// for the UVC functions (the class cast succeeds there), a plain camera for the ISP ones, a MIPI
// module for the bridge ones.
std::vector<Function> FunctionsThatRefuseCameras() {
    std::vector<Function> refusing;
    // f is a copy, so the changes below do not reach the rows AllFunctions hands to InterfaceTest.
    for (Function f : AllFunctions()) {
        // AllFunctions lists LxResetKMRProfileConfig as Direct. Here it becomes ISP, so it is
        // called on a plain USB camera and its refusal must carry the name of
        // LxSetISPImageProcessingDefault.
        if (std::string(f.name) == "LxResetKMRProfileConfig") {
            // Refused by the public function it calls first, so the flag is never written.
            f.family = Family::ISP;
            f.refusedAs = "LxSetISPImageProcessingDefault";
        }
        // Direct and RecordGetter rows are left out because no camera makes them refuse.
        if (f.family != Family::Direct && f.family != Family::RecordGetter) {
            refusing.push_back(f);
        }
    }
    return refusing;
}

class RefusalTest : public ::testing::TestWithParam<Function> {};

TEST_P(RefusalTest, WrongCameraIsRefusedWithItsName) {
    const Function& f = GetParam();
    Camera wrong;
    // UVC functions get a generic camera on a MIPI record, and ISP functions get a generic camera
    // on a USB record. The default branch serves Bridge rows, the only other family that reaches
    // here, and gives them a MIPI module.
    switch (f.family) {
        case Family::UVC:
            wrong = std::make_shared<LxGenericCamera>(kMipi);
            break;
        case Family::ISP:
            wrong = std::make_shared<LxGenericCamera>(kUsb);
            break;
        default:
            wrong = std::make_shared<LxLentaraMIPICamera>(kMipi);
            break;
    }
    LogCapture log;
    EXPECT_EQ(f.call(wrong), -1);
    // The refusal line names the camera by its record's deviceName and then the refused function,
    // which is refusedAs when the row sets one. The whole log must be exactly that one line.
    EXPECT_EQ(log.Text(), std::string("[error] Test Camera: Cannot Support this Function: ") +
                              (f.refusedAs != nullptr ? f.refusedAs : f.name) + "\n");
}

TEST_P(InterfaceTest, ModuleCameraReachesItsFamilyTarget) {
    const Function& f = GetParam();
    // An unopened module behind the USB bridge belongs to every family; its targets give the
    // base answers.
    Camera camera = std::make_shared<LxLentaraUVCCamera>(kUsb);
    LogCapture log;
    // The result is kept even when acceptedResult is empty, so the call still runs and its log can
    // be checked.
    int result = f.call(camera);
    EXPECT_FALSE(Refused(log)) << log.Text();
    if (f.acceptedResult) {
        EXPECT_EQ(result, *f.acceptedResult);
    }
}

// Both suites carry the prefix EveryFunction but belong to different fixture classes, so their
// full names differ. ValuesIn copies each table when the suites are registered.
INSTANTIATE_TEST_SUITE_P(EveryFunction, InterfaceTest, ::testing::ValuesIn(AllFunctions()), NameOf);
INSTANTIATE_TEST_SUITE_P(EveryFunction, RefusalTest,
                         ::testing::ValuesIn(FunctionsThatRefuseCameras()), NameOf);

TEST(InterfaceTest, MipiModuleTakesTheIspFunctions) {
    Camera camera = std::make_shared<LxLentaraMIPICamera>(kMipi);
    LogCapture log;
    int min = 0, max = 0, step = 0, def = 0;
    EXPECT_EQ(LxGetISPImageProcessingRange(camera, P::ISP_IMAGE_GAMMA, min, max, step, def), 0);
    // The range for gamma comes back from an unopened module, so these four numbers need no
    // device.
    EXPECT_EQ(std::vector<int>({min, max, step, def}), std::vector<int>({4, 79, 1, 22}));
    EXPECT_EQ(LxGetHeaderVersion(camera), -1);  // not open: no control channel
    EXPECT_FALSE(Refused(log)) << log.Text();
}

// A module family that records what reaches it.
class RecordingModule : public LxLentaraMIPICamera {
public:
    // A MIPI module built on kMipi. It overrides one hook from each path the tests below reach.
    // Among the setters only SetBrightness is overridden, and with just that one the reset walk at
    // LxResetKMRProfileConfig fails.
    RecordingModule() : LxLentaraMIPICamera(kMipi) {}
    // Keeps only the length each write reached the module with and reports success. Any refused
    // write is therefore one that never arrives here.
    int GenericI2CWrite(uint8_t, uint8_t, uint16_t, uint8_t length, uint8_t*) override {
        writes.push_back(length);
        return 0;
    }
    int GetHeaderVersion(uint8_t& version) override {
        version = headerVersion;
        return headerResult;
    }
    int SetKMRProfileFlag(LX_KMR_PROFILE_FLAG flag) override {
        flags.push_back(flag);
        return 0;
    }
    int SetBrightness(double) override { return brightnessResult; }

    std::vector<int> writes;
    uint8_t headerVersion = 0;
    int headerResult = 0;
    std::vector<LX_KMR_PROFILE_FLAG> flags;
    int brightnessResult = 0;
};

TEST(InterfaceTest, I2CWriteLongerThanOneTransferIsRefusedNotCut) {
    auto module = std::make_shared<RecordingModule>();
    std::vector<uint8_t> data(300);
    LogCapture log;
    EXPECT_EQ(LxGenericI2CWrite(module, 0x48, 2, 0x4000, 255, data.data()), 0);
    // 256 bytes would reach the 8-bit count as an empty write reported as done.
    EXPECT_EQ(LxGenericI2CWrite(module, 0x48, 2, 0x4000, 256, data.data()), -1);
    // Like 256, 300 is refused before it reaches the module, so writes holds only the 255. Only
    // the 256 call logs the "256 bytes" message, so its count is exactly 1.
    EXPECT_EQ(LxGenericI2CWrite(module, 0x48, 2, 0x4000, 300, data.data()), -1);
    EXPECT_EQ(module->writes, std::vector<int>({255}));
    EXPECT_EQ(log.Count("Failed to write I2C data: 256 bytes, at most 255 fit one write"), 1);
}

// When the module's call returns 0, the answer is the byte it wrote. Otherwise the answer is -1,
// whatever the byte holds.
TEST(InterfaceTest, HeaderVersionIsTheByteOrMinusOne) {
    auto module = std::make_shared<RecordingModule>();
    struct Case {
        uint8_t version;
        int result;
        int expected;
    };
    // Case {255, 0, 255} shows the byte is widened without sign, so 255 never reads as -1. Case
    // {3, -1, -1} shows a failing call wins over a valid byte.
    for (const Case& c : {Case{0, 0, 0}, Case{3, 0, 3}, Case{255, 0, 255}, Case{3, -1, -1}}) {
        module->headerVersion = c.version;
        module->headerResult = c.result;
        // int{c.version} makes the failure message print the byte as a number instead of a
        // character.
        EXPECT_EQ(LxGetHeaderVersion(module), c.expected) << int{c.version} << " " << c.result;
    }
}

TEST(InterfaceTest, ResetKMRProfileSavesTheFlagOnlyAfterEveryDefaultWasWritten) {
    // The recording family has no setters but brightness: the walk fails and the flag stays.
    auto module = std::make_shared<RecordingModule>();
    EXPECT_EQ(LxResetKMRProfileConfig(module), -1);
    // An empty flags list proves LxResetKMRProfileConfig stops at the failed default and never
    // writes the flag.
    EXPECT_TRUE(module->flags.empty());

    class CompleteModule : public RecordingModule {
    public:
// Each ACCEPT defines an override of Set<Name> that takes the given type and reports success.
// Together with the inherited SetBrightness, which returns brightnessResult (0), every default the
// reset writes then succeeds.
#define ACCEPT(Name, Type)         \
    int Set##Name(Type) override { \
        return 0;                  \
    }
        ACCEPT(ExposureMode, int)
        ACCEPT(Exposure, int)
        ACCEPT(ExposureMinumum, int)
        ACCEPT(ExposureMaximum, int)
        ACCEPT(Gain, int)
        ACCEPT(BacklightCompensation, double)
        ACCEPT(WhiteBalanceMode, int)
        ACCEPT(WhiteBalanceTemperature, int)
        ACCEPT(Gamma, double)
        ACCEPT(Saturation, double)
        ACCEPT(Contrast, double)
        ACCEPT(Sharpness, double)
        ACCEPT(Denoise, double)
        ACCEPT(DigitalZoom, double)
        ACCEPT(Pan, double)
        ACCEPT(Tilt, double)
        ACCEPT(SpecialEffects, int)
        ACCEPT(Flip, int)
        ACCEPT(FlickMode, int)
#undef ACCEPT
    };
    auto complete = std::make_shared<CompleteModule>();
    EXPECT_EQ(LxResetKMRProfileConfig(complete), 0);
    // Exactly one flag write reaches the module, and it is ENABLED_AND_SAVE, which comes after all
    // the defaults were written.
    EXPECT_EQ(complete->flags,
              std::vector<LX_KMR_PROFILE_FLAG>({LX_KMR_PROFILE_FLAG::ENABLED_AND_SAVE}));
}

}  // namespace
