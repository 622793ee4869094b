// The property-indexed image interface of the kit's modules: how an API int reaches a family's
// control (scaling, ranges, defaults) and the order and outcome of the default walk.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <LentaraSDK/LentaraSDK.h>
#include "LogCapture.h"
#include "camera/cameras/LxLentaraCamera.h"
#include "camera/cameras/LxLentaraUVCCamera.h"

namespace {

using P = LX_ISP_IMAGE_PROPERTIES;
using Interface = LX_CAMERA_INTERFACE_TYPE;

// The record is used only to construct cameras. Nothing in these tests opens the path, so every
// result comes from the overrides or the base class.
cameraInfo Record(Interface interface) {
    cameraInfo info;
    info.interfaceType = static_cast<int>(interface);
    info.deviceName = "Test Module";
    info.devicePath = "/nonexistent/video0";  // nothing to open: no device is touched
    return info;
}

// A module family whose controls record every call. Setters named in `failing` fail; getters
// answer `intValue` or `doubleValue` with `getterResult`.
template <typename Base>
class Recording : public Base {
public:
    // Forwards a record with the given interface to the family's constructor, so one template
    // serves both the MIPI and the USB families.
    explicit Recording(Interface interface) : Base(Record(interface)) {}

    // Every control call in order: setters as "Name(value)" formatted by fmt, getters as
    // "GetName".
    std::vector<std::string> calls;
    // Holds control names without the "Set" prefix; a setter whose name is listed returns -1, but
    // its call is still recorded.
    std::set<std::string> failing;
    int intValue = 0;
    double doubleValue = 0.0;
    // Returned by every getter. The value and autoFlag are written even when this is nonzero.
    int getterResult = 0;

// Defines one overriding setter and getter pair per control. Each getter reports autoFlag 1 and
// the value Pick chooses for the control's type.
#define RECORD_CONTROL(Name, Type)                         \
    int Set##Name(Type value) override {                   \
        calls.push_back(fmt::format(#Name "({})", value)); \
        return failing.count(#Name) != 0 ? -1 : 0;         \
    }                                                      \
    int Get##Name(Type& value, int& autoFlag) override {   \
        calls.push_back("Get" #Name);                      \
        value = Pick<Type>();                              \
        autoFlag = 1;                                      \
        return getterResult;                               \
    }
    RECORD_CONTROL(ExposureMode, int)
    RECORD_CONTROL(Exposure, int)
    RECORD_CONTROL(ExposureMinumum, int)
    RECORD_CONTROL(ExposureMaximum, int)
    RECORD_CONTROL(Gain, int)
    RECORD_CONTROL(BacklightCompensation, double)
    RECORD_CONTROL(WhiteBalanceMode, int)
    RECORD_CONTROL(WhiteBalanceTemperature, int)
    RECORD_CONTROL(Brightness, double)
    RECORD_CONTROL(Gamma, double)
    RECORD_CONTROL(Saturation, double)
    RECORD_CONTROL(Contrast, double)
    RECORD_CONTROL(Sharpness, double)
    RECORD_CONTROL(Denoise, double)
    RECORD_CONTROL(DigitalZoom, double)
    RECORD_CONTROL(Pan, double)
    RECORD_CONTROL(Tilt, double)
    RECORD_CONTROL(SpecialEffects, int)
    RECORD_CONTROL(Flip, int)
    RECORD_CONTROL(JPEGQuality, int)
    RECORD_CONTROL(FlickMode, int)
#undef RECORD_CONTROL

private:
    // Double controls answer doubleValue and all others intValue, so one module can feed both
    // kinds.
    template <typename T>
    T Pick() const {
        if constexpr (std::is_same<T, double>::value) {
            return doubleValue;
        } else {
            return intValue;
        }
    }
};

using RecordingModule = Recording<LxLentaraCamera>;

std::shared_ptr<RecordingModule> Module(Interface interface = Interface::INTERFACE_MIPI_CSI2) {
    return std::make_shared<RecordingModule>(interface);
}

TEST(IspPropertiesTest, ApiIntsReachTheControlsInTheirOwnUnits) {
    struct Case {
        P property;
        int value;
        const char* call;
    };
    const Case cases[] = {
        {P::ISP_IMAGE_BRIGHTNESS, 5, "Brightness(0.5)"},
        {P::ISP_IMAGE_BRIGHTNESS, -10, "Brightness(-1)"},
        {P::ISP_IMAGE_GAMMA, 22, "Gamma(2.2)"},
        {P::ISP_IMAGE_ZOOM, 80, "DigitalZoom(8)"},
        {P::ISP_IMAGE_EXPOSURE_TIME, 33333, "Exposure(33333)"},
        {P::ISP_IMAGE_WHITEBALANCE_TEMPERATURE, 4600, "WhiteBalanceTemperature(4600)"},
        // Nothing is clamped to the table's ranges.
        {P::ISP_IMAGE_CONTRAST, 900, "Contrast(90)"},
        {P::ISP_IMAGE_EXPOSURE_MIN_TIME, 0, "ExposureMinumum(0)"},
    };
    for (const Case& c : cases) {
        // A fresh module per case, so calls holds exactly the one call that case made.
        auto module = Module();
        EXPECT_EQ(LxSetISPImageProcessing(module, c.property, c.value), 0);
        EXPECT_EQ(module->calls, std::vector<std::string>({c.call}));
    }
}

TEST(IspPropertiesTest, ControlValuesComeBackRoundedToHundredthsThenTruncated) {
    struct Case {
        double real;
        int expected;
    };
    for (const Case& c :
         {Case{0.29, 2}, Case{-0.15, -1}, Case{2.2, 22}, Case{0.999, 10}, Case{-0.999, -10}}) {
        auto module = Module();
        module->doubleValue = c.real;
        // Seeded with 99 so a getter that failed to write would show.
        int value = 99, autoFlag = 0;
        EXPECT_EQ(LxGetISPImageProcessing(module, P::ISP_IMAGE_BRIGHTNESS, value, autoFlag), 0);
        EXPECT_EQ(value, c.expected) << c.real;
        EXPECT_EQ(autoFlag, 1);
    }
    // Int properties come back unscaled.
    auto module = Module();
    module->intValue = 33333;
    int value = 0, autoFlag = 0;
    EXPECT_EQ(LxGetISPImageProcessing(module, P::ISP_IMAGE_EXPOSURE_TIME, value, autoFlag), 0);
    EXPECT_EQ(value, 33333);
}

// The base family has no control overrides. A missing double control still writes 0 to the output,
// while a missing int control leaves both outputs untouched.
TEST(IspPropertiesTest, MissingControlsAnswerMinusOne) {
    // A family without any control: a double property reports 0, an int one is left alone.
    auto module = std::make_shared<LxLentaraCamera>(Record(Interface::INTERFACE_MIPI_CSI2));
    int value = 7, autoFlag = 3;
    EXPECT_EQ(LxGetISPImageProcessing(module, P::ISP_IMAGE_GAMMA, value, autoFlag), -1);
    EXPECT_EQ(value, 0);
    value = 7;
    EXPECT_EQ(LxGetISPImageProcessing(module, P::ISP_IMAGE_FLIP_MODE, value, autoFlag), -1);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(autoFlag, 3);
    EXPECT_EQ(LxSetISPImageProcessing(module, P::ISP_IMAGE_GAMMA, 22), -1);
}

// Double rows are in tenths of the control's unit: gamma's default 22 is the 2.2 the default walk
// writes, and brightness -10 to 10 is -1 to 1.
TEST(IspPropertiesTest, RangesAreTheTableInApiUnits) {
    struct Case {
        P property;
        std::vector<int> range;  // min, max, step, default
    };
    const Case cases[] = {
        {P::ISP_IMAGE_GAMMA, {4, 79, 1, 22}},
        {P::ISP_IMAGE_BRIGHTNESS, {-10, 10, 1, 0}},
        {P::ISP_IMAGE_BACKLIGHT_COMPENSATION, {-150, 150, 1, 10}},
        {P::ISP_IMAGE_JPEG_QUALITY, {0, 255, 1, 233}},
        {P::ISP_IMAGE_EXPOSURE_TIME, {1, 1000000, 1, 33333}},
        {P::ISP_IMAGE_FLIP_MODE, {0, 3, 1, 0}},
    };
    // One module serves every case, so the empty calls list at the end proves no getter was
    // consulted.
    auto module = Module();
    for (const Case& c : cases) {
        std::vector<int> range(4);
        EXPECT_EQ(LxGetISPImageProcessingRange(module, c.property, range[0], range[1], range[2],
                                               range[3]),
                  0);
        EXPECT_EQ(range, c.range) << static_cast<int>(c.property);
    }
    EXPECT_TRUE(module->calls.empty());  // the table alone answers
}

// 21 and -1 have no table row. Each of the three lookups fails, logs once under its own name and
// leaves every output at its seed.
TEST(IspPropertiesTest, PropertyWithoutRowFailsInEveryLookup) {
    auto module = Module();
    for (int number : {21, -1}) {
        const auto property = static_cast<P>(number);
        LogCapture log;
        int a = 11, b = 12, c = 13, d = 14;
        EXPECT_EQ(LxSetISPImageProcessing(module, property, 1), -1);
        EXPECT_EQ(LxGetISPImageProcessing(module, property, a, b), -1);
        EXPECT_EQ(LxGetISPImageProcessingRange(module, property, a, b, c, d), -1);
        EXPECT_EQ(std::vector<int>({a, b, c, d}), std::vector<int>({11, 12, 13, 14}));
        const std::string id = "failed: PropID: " + std::to_string(number);
        EXPECT_EQ(log.Count("SetISPImageProcessing " + id), 1);
        EXPECT_EQ(log.Count("GetISPImageProcessing " + id), 1);
        EXPECT_EQ(log.Count("GetISPImageProcessingRange " + id), 1);
    }
    EXPECT_TRUE(module->calls.empty());
}

// The table from its last row to its first, with each row's default.
const std::vector<std::string> kUsbWalk = {
    "Flip(0)",
    "SpecialEffects(0)",
    "Gamma(2.2)",
    "Tilt(0.5)",
    "Pan(0.5)",
    "DigitalZoom(1)",
    "JPEGQuality(233)",
    "FlickMode(0)",
    "Denoise(0)",
    "Sharpness(0)",
    "Saturation(1)",
    "Contrast(0)",
    "Brightness(0)",
    "BacklightCompensation(1)",
    "WhiteBalanceTemperature(5000)",
    "WhiteBalanceMode(1)",
    "Gain(1)",
    "ExposureMaximum(66666)",
    "ExposureMinumum(16666)",
    "Exposure(33333)",
    "ExposureMode(1)",
};

// The USB walk visits the table from its last row to its first, writing each row's default, so
// ExposureMode is written after all the exposure limits.
TEST(IspDefaultWalkTest, WritesEveryDefaultWithTheExposureModeLast) {
    auto usb = Module(Interface::INTERFACE_USB);
    EXPECT_EQ(LxSetISPImageProcessingDefault(usb), 0);
    EXPECT_EQ(usb->calls, kUsbWalk);

    // MIPI modules have no JPEG stage: the same walk without it.
    auto mipi = Module(Interface::INTERFACE_MIPI_CSI2);
    std::vector<std::string> mipiWalk = kUsbWalk;
    // Index 6 of the USB walk is "JPEGQuality(233)", the one entry MIPI modules skip.
    mipiWalk.erase(mipiWalk.begin() + 6);
    EXPECT_EQ(LxSetISPImageProcessingDefault(mipi), 0);
    EXPECT_EQ(mipi->calls, mipiWalk);
}

// Failing setters are still called, and the walk goes on to the end before returning -1. Errors
// are logged in walk order with their property ids: Flip 15, Gamma 10, ExposureMaximum 8.
TEST(IspDefaultWalkTest, FailedSettersAreLoggedAndReportedWithoutStoppingTheWalk) {
    auto module = Module(Interface::INTERFACE_USB);
    module->failing = {"Flip", "Gamma", "ExposureMaximum"};
    LogCapture log;
    EXPECT_EQ(LxSetISPImageProcessingDefault(module), -1);
    EXPECT_EQ(module->calls, kUsbWalk);
    EXPECT_EQ(log.Text(),
              "[error] SetISPImageProcessingDefault failed: PropID: 15\n"
              "[error] SetISPImageProcessingDefault failed: PropID: 10\n"
              "[error] SetISPImageProcessingDefault failed: PropID: 8\n");

    // A family without controls fails every property it is asked for.
    auto bare = std::make_shared<LxLentaraCamera>(Record(Interface::INTERFACE_MIPI_CSI2));
    log.Clear();
    // The MIPI walk has 20 entries, the 21 of the USB walk without JPEG, so the bare family logs
    // 20 failures.
    EXPECT_EQ(LxSetISPImageProcessingDefault(bare), -1);
    EXPECT_EQ(log.Count("SetISPImageProcessingDefault failed: PropID: "), 20);
}

TEST(IspDefaultWalkTest, FlipDefaultIsTheModeTheUsbModuleHeldWhenOpened) {
    // Opening reads the bridge version (absent here, so it fails) and then the module's flip.
    auto module = std::make_shared<Recording<LxLentaraUVCCamera>>(Interface::INTERFACE_USB);
    module->intValue = 2;
    ASSERT_EQ(LxOpen(module), 0);
    int min = 0, max = 0, step = 0, def = 0;
    ASSERT_EQ(LxGetISPImageProcessingRange(module, P::ISP_IMAGE_FLIP_MODE, min, max, step, def), 0);
    EXPECT_EQ(std::vector<int>({min, max, step, def}), std::vector<int>({0, 3, 1, 2}));
    // Clears the reads Open made, so calls holds only the walk.
    module->calls.clear();
    EXPECT_EQ(LxSetISPImageProcessingDefault(module), 0);
    EXPECT_EQ(module->calls.front(), "Flip(2)");

    // A flip read that fails keeps the earlier default.
    module->getterResult = -1;
    module->intValue = 3;
    ASSERT_EQ(LxOpen(module), 0);
    ASSERT_EQ(LxGetISPImageProcessingRange(module, P::ISP_IMAGE_FLIP_MODE, min, max, step, def), 0);
    EXPECT_EQ(def, 2);
}

// A module family that implements only the AP1302's 16-bit registers: its reads answer from
// `registers`, its writes are recorded.
class RegisterOnlyModule : public LxLentaraCamera {
public:
    // Only the two register accessors are overridden; every image control falls back to the base
    // class.
    RegisterOnlyModule() : LxLentaraCamera(Record(Interface::INTERFACE_MIPI_CSI2)) {}

    std::map<uint16_t, uint16_t> registers;
    std::vector<std::pair<uint16_t, uint16_t>> writes;

    // operator[] answers 0 for any register not seeded, and inserts it into the map.
    int AP1302_I2C_Read(uint16_t reg, uint16_t& value) override {
        value = registers[reg];
        return 0;
    }
    int AP1302I2CWrite(uint16_t reg, uint16_t value) override {
        writes.emplace_back(reg, value);
        return 0;
    }
};

TEST(IspSensorAccessTest, TheBaseCarriesTheAP1302AccessorOverTheFamilysRegisters) {
    auto module = std::make_shared<RegisterOnlyModule>();
    module->registers[0x60AC] = 0x0000;  // the transfer block is idle
    module->registers[0x60A4] = 0x1234;  // where a word read from the sensor lands
    ASSERT_EQ(LxAP1302SensorRegisterWrite(module, 0x20, 0x3100, 0xBEEF), 0);
    // Pins the order and the values of all seven register writes of one sensor write: the sensor
    // register 0x3100 and the data 0xBEEF appear among them.
    const std::vector<std::pair<uint16_t, uint16_t>> transfer = {
        {0x60A8, 0},      {0x60AA, 2},      {0x60A0, 0},     {0x60A2, 0xBEEF},
        {0x60A4, 0xF320}, {0x60A6, 0x3100}, {0x60AC, 0x0301}};
    EXPECT_EQ(module->writes, transfer);
    uint16_t value = 0;
    // The word comes back from the register seeded with 0x1234.
    ASSERT_EQ(LxAP1302SensorRegisterRead(module, 0x20, 0x3102, value), 0);
    EXPECT_EQ(value, 0x1234);

    // Without the registers there is no transfer block: the sensor operations fail.
    auto bare = std::make_shared<LxLentaraCamera>(Record(Interface::INTERFACE_MIPI_CSI2));
    // The bare family's failed check is logged under the record's device name, followed by the
    // operation.
    LogCapture log;
    EXPECT_EQ(LxAP1302SensorRegisterWrite(bare, 0x20, 0x3100, 0xBEEF), -1);
    value = 7;
    EXPECT_EQ(LxAP1302SensorRegisterRead(bare, 0x20, 0x3102, value), -1);
    // The failed read leaves the output at its seed.
    EXPECT_EQ(value, 7);
    EXPECT_TRUE(log.Contains("Test Module: AP1302SensorRegisterWrite I2C BUS 1 Check Fail!"))
        << log.Text();
}

}  // namespace
