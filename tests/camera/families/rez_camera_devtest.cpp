// The REZ family against the simulated module: the AP1302 register selector, every image
// control's encoding and range, the mode codes, the automatic flags, the version gates, the
// module's timestamp and frame counter, and refusals that reach no device.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <linux/usb/video.h>

#include "LogCapture.h"
#include "tests/camera/families/rez_module_fixture.h"

namespace {

using P = LX_ISP_IMAGE_PROPERTIES;
using IntSetter = int (LxREZCamera::*)(int);
using IntGetter = int (LxREZCamera::*)(int&, int&);
using DoubleSetter = int (LxREZCamera::*)(double);
using DoubleGetter = int (LxREZCamera::*)(double&, int&);

// A quiet NaN, used below to show that fixed-point setters refuse NaN.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using RezCameraTest = RezModuleTest;

// Each selector transfer is five bytes: 0x00 for a write or 0x01 for a read, then the register
// big-endian, then the value big-endian. A read sends the request with a zero value and then
// fetches the value with GET_CUR.
TEST_F(RezCameraTest, RegisterSelectorCarriesRegisterAndValueBigEndian) {
    ASSERT_EQ(LxAP1302I2CWrite(m_camera, 0x1234, 0xABCD), 0);
    EXPECT_EQ(Registers().Get16(0x1234), 0xABCD);
    Registers().Set16(0x4321, 0x0F1E);
    uint16_t value = 0;
    ASSERT_EQ(LxAP1302I2CRead(m_camera, 0x4321, value), 0);
    EXPECT_EQ(value, 0x0F1E);

    auto log = Bridge().Log();
    ASSERT_EQ(log.size(), 3u);
    for (const auto& transfer : log) {
        EXPECT_EQ(transfer.selector, sim::xu::kIspRegister);
    }
    EXPECT_EQ(log[0].query, UVC_SET_CUR);
    EXPECT_EQ(log[0].data, (std::vector<uint8_t>{0x00, 0x12, 0x34, 0xAB, 0xCD}));
    EXPECT_EQ(log[1].query, UVC_SET_CUR);
    EXPECT_EQ(log[1].data, (std::vector<uint8_t>{0x01, 0x43, 0x21, 0x00, 0x00}));
    EXPECT_EQ(log[2].query, UVC_GET_CUR);

    // Either half of a read failing fails it, and the value stays.
    for (unsigned nth : {1u, 2u}) {
        // FailNth(1) fails the request and FailNth(2) fails the fetch. Either way the read returns
        // -1 and the caller's value stays 0x5555.
        Bridge().Faults().FailNth(nth);
        value = 0x5555;
        EXPECT_EQ(LxAP1302I2CRead(m_camera, 0x4321, value), -1);
        EXPECT_EQ(value, 0x5555);
    }
    Bridge().Faults().FailNth(1);
    // A write is a single transfer, so failing the first one fails it.
    EXPECT_EQ(LxAP1302I2CWrite(m_camera, 0x1234, 0x0001), -1);
}

struct FixedCase {
    const char* name;
    DoubleSetter set;
    DoubleGetter get;
    uint16_t reg;
    double value;
    uint16_t word;
    double readBack;
};

TEST_F(RezCameraTest, FixedPointControlsEncodeTheirWordsAndReadThemBack) {
    // Signed fixed point, truncated toward zero. Brightness, contrast, saturation, gamma, denoise
    // and sharpness use 4096 per unit: 0.3 * 4096 = 1228.8 becomes 1228 = 0x04CC, and -0.5 becomes
    // -2048 = 0xF800. Zoom, pan, tilt and backlight use 256 per unit: -0.3 * 256 = -76.8 becomes
    // -76 = 0xFFB4.
    const FixedCase cases[] = {
        {"brightness -0.5", &LxREZCamera::SetBrightness, &LxREZCamera::GetBrightness, 0x7000, -0.5,
         0xF800, -0.5},
        {"brightness -1", &LxREZCamera::SetBrightness, &LxREZCamera::GetBrightness, 0x7000, -1.0,
         0xF000, -1.0},
        {"brightness 1", &LxREZCamera::SetBrightness, &LxREZCamera::GetBrightness, 0x7000, 1.0,
         0x1000, 1.0},
        {"brightness 0.3", &LxREZCamera::SetBrightness, &LxREZCamera::GetBrightness, 0x7000, 0.3,
         0x04CC, 1228.0 / 4096},
        {"contrast -5", &LxREZCamera::SetContrast, &LxREZCamera::GetContrast, 0x7002, -5.0, 0xB000,
         -5.0},
        {"contrast 5", &LxREZCamera::SetContrast, &LxREZCamera::GetContrast, 0x7002, 5.0, 0x5000,
         5.0},
        {"saturation 0", &LxREZCamera::SetSaturation, &LxREZCamera::GetSaturation, 0x7006, 0.0,
         0x0000, 0.0},
        {"saturation 5", &LxREZCamera::SetSaturation, &LxREZCamera::GetSaturation, 0x7006, 5.0,
         0x5000, 5.0},
        {"gamma 7.9", &LxREZCamera::SetGamma, &LxREZCamera::GetGamma, 0x700A, 7.9, 0x7E66,
         32358.0 / 4096},
        {"gamma 0.4", &LxREZCamera::SetGamma, &LxREZCamera::GetGamma, 0x700A, 0.4, 0x0666,
         1638.0 / 4096},
        {"denoise -2", &LxREZCamera::SetDenoise, &LxREZCamera::GetDenoise, 0x700C, -2.0, 0xE000,
         -2.0},
        {"denoise 2", &LxREZCamera::SetDenoise, &LxREZCamera::GetDenoise, 0x700C, 2.0, 0x2000, 2.0},
        {"sharpness -0.25", &LxREZCamera::SetSharpness, &LxREZCamera::GetSharpness, 0x7010, -0.25,
         0xFC00, -0.25},
        {"sharpness 2", &LxREZCamera::SetSharpness, &LxREZCamera::GetSharpness, 0x7010, 2.0, 0x2000,
         2.0},
        {"zoom 1", &LxREZCamera::SetDigitalZoom, &LxREZCamera::GetDigitalZoom, 0x1010, 1.0, 0x0100,
         1.0},
        {"zoom 1.5", &LxREZCamera::SetDigitalZoom, &LxREZCamera::GetDigitalZoom, 0x1010, 1.5,
         0x0180, 1.5},
        {"zoom 8", &LxREZCamera::SetDigitalZoom, &LxREZCamera::GetDigitalZoom, 0x1010, 8.0, 0x0800,
         8.0},
        {"pan 0", &LxREZCamera::SetPan, &LxREZCamera::GetPan, 0x118C, 0.0, 0x0000, 0.0},
        {"pan 1", &LxREZCamera::SetPan, &LxREZCamera::GetPan, 0x118C, 1.0, 0x0100, 1.0},
        {"tilt 0.3", &LxREZCamera::SetTilt, &LxREZCamera::GetTilt, 0x118E, 0.3, 0x004C, 76.0 / 256},
        {"tilt 1", &LxREZCamera::SetTilt, &LxREZCamera::GetTilt, 0x118E, 1.0, 0x0100, 1.0},
        {"backlight -15", &LxREZCamera::SetBacklightCompensation,
         &LxREZCamera::GetBacklightCompensation, 0x501A, -15.0, 0xF100, -15.0},
        {"backlight 15", &LxREZCamera::SetBacklightCompensation,
         &LxREZCamera::GetBacklightCompensation, 0x501A, 15.0, 0x0F00, 15.0},
        {"backlight -1.5", &LxREZCamera::SetBacklightCompensation,
         &LxREZCamera::GetBacklightCompensation, 0x501A, -1.5, 0xFE80, -1.5},
        {"backlight -0.3", &LxREZCamera::SetBacklightCompensation,
         &LxREZCamera::GetBacklightCompensation, 0x501A, -0.3, 0xFFB4, -76.0 / 256},
    };
    for (const FixedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The setter is called through a member pointer on the shared REZ camera, so each case
        // names its own setter and getter pair.
        ASSERT_EQ(((*m_rez).*c.set)(c.value), 0);
        EXPECT_EQ(Registers().Get16(c.reg), c.word);
        double value = 99.0;
        int autoFlag = 7;
        ASSERT_EQ(((*m_rez).*c.get)(value, autoFlag), 0);
        EXPECT_DOUBLE_EQ(value, c.readBack);
        // None of these controls has an automatic mode, so each getter reports 0 and overwrites
        // the 7.
        EXPECT_EQ(autoFlag, 0);
    }
}

struct FixedRefusal {
    DoubleSetter set;
    double value;
    const char* function;
    const char* message;  // nullptr: refused without a message
};

TEST_F(RezCameraTest, FixedPointValuesOutOfRangeAreRefusedBeforeAnyTransfer) {
    // The ranges include both ends, as in the passing cases. NaN is refused like any other value
    // outside the range.
    const FixedRefusal cases[] = {
        {&LxREZCamera::SetBrightness, 1.0001, "SetBrightness", "Brightness Range: -1 ~ 1"},
        {&LxREZCamera::SetBrightness, -1.0001, "SetBrightness", "Brightness Range: -1 ~ 1"},
        {&LxREZCamera::SetBrightness, kNaN, "SetBrightness", "Brightness Range: -1 ~ 1"},
        {&LxREZCamera::SetContrast, 5.01, "SetContrast", "Contrast Range: -5 ~ 5"},
        {&LxREZCamera::SetContrast, -5.01, "SetContrast", "Contrast Range: -5 ~ 5"},
        {&LxREZCamera::SetSaturation, -0.01, "SetSaturation", "Saturation Range: 0 ~ 5"},
        {&LxREZCamera::SetSaturation, 5.01, "SetSaturation", "Saturation Range: 0 ~ 5"},
        {&LxREZCamera::SetGamma, 0.39, "SetGamma", "Gamma Range: 0.4 ~ 7.9"},
        {&LxREZCamera::SetGamma, 7.91, "SetGamma", "Gamma Range: 0.4 ~ 7.9"},
        {&LxREZCamera::SetDenoise, 2.01, "SetDenoise", "Denoise Range: -2 ~ 2"},
        {&LxREZCamera::SetDenoise, -2.01, "SetDenoise", "Denoise Range: -2 ~ 2"},
        {&LxREZCamera::SetSharpness, -2.01, "SetSharpness", "Sharpness Range: -2 ~ 2"},
        {&LxREZCamera::SetSharpness, 2.01, "SetSharpness", "Sharpness Range: -2 ~ 2"},
        {&LxREZCamera::SetDigitalZoom, 8.05, "SetDigitalZoom", "Digital Zoom Range: 1 ~ 8"},
        {&LxREZCamera::SetDigitalZoom, 0.99, "SetDigitalZoom", "Digital Zoom Range: 1 ~ 8"},
        {&LxREZCamera::SetPan, 1.01, "SetPan", "Pan Range: 0 ~ 1"},
        {&LxREZCamera::SetPan, -0.01, "SetPan", "Pan Range: 0 ~ 1"},
        {&LxREZCamera::SetTilt, 1.01, "SetTilt", "Tilt Range: 0 ~ 1"},
        {&LxREZCamera::SetTilt, -0.01, "SetTilt", "Tilt Range: 0 ~ 1"},
        {&LxREZCamera::SetBacklightCompensation, 15.5, "SetBacklightCompensation", nullptr},
        {&LxREZCamera::SetBacklightCompensation, -15.1, "SetBacklightCompensation", nullptr},
        {&LxREZCamera::SetBacklightCompensation, kNaN, "SetBacklightCompensation", nullptr},
    };
    for (const FixedRefusal& c : cases) {
        SCOPED_TRACE(std::string(c.function) + " " + std::to_string(c.value));
        LogCapture log;
        EXPECT_EQ(((*m_rez).*c.set)(c.value), -1);
        // The range check runs before any transfer, so a refused value leaves the bridge log
        // empty.
        EXPECT_TRUE(Bridge().Log().empty());
        if (c.message == nullptr) {
            EXPECT_EQ(log.Text(), "");
        } else {
            EXPECT_EQ(log.Count(std::string("[error] [") + c.function + "]["), 1) << log.Text();
            EXPECT_TRUE(log.Contains(std::string("] ") + c.message)) << log.Text();
        }
    }
}

struct IntCase {
    const char* name;
    IntSetter set;
    IntGetter get;
    uint16_t reg;
    int value;
    uint16_t word;
    int readBack;
};

TEST_F(RezCameraTest, IntControlsWriteTheirCodesAndReadThemBack) {
    // Gain n is written as n << 8: 64 becomes 0x4000. Temperature is written as plain kelvin: 2300
    // = 0x08FC. JPEG quality keeps 0x44 in the high byte and the quality in the low byte, so 300
    // is stored as 0x2C = 44.
    const IntCase cases[] = {
        {"exposure mode 0", &LxREZCamera::SetExposureMode, &LxREZCamera::GetExposureMode, 0x5002, 0,
         0x0290, 0},
        {"exposure mode 1", &LxREZCamera::SetExposureMode, &LxREZCamera::GetExposureMode, 0x5002, 1,
         0x029C, 1},
        {"gain 1", &LxREZCamera::SetGain, &LxREZCamera::GetGain, 0x5006, 1, 0x0100, 1},
        {"gain 64", &LxREZCamera::SetGain, &LxREZCamera::GetGain, 0x5006, 64, 0x4000, 64},
        {"white balance 0", &LxREZCamera::SetWhiteBalanceMode, &LxREZCamera::GetWhiteBalanceMode,
         0x5100, 0, 0x1157, 0},
        {"white balance 1", &LxREZCamera::SetWhiteBalanceMode, &LxREZCamera::GetWhiteBalanceMode,
         0x5100, 1, 0x115F, 1},
        {"temperature 2300", &LxREZCamera::SetWhiteBalanceTemperature,
         &LxREZCamera::GetWhiteBalanceTemperature, 0x510A, 2300, 0x08FC, 2300},
        {"temperature 15000", &LxREZCamera::SetWhiteBalanceTemperature,
         &LxREZCamera::GetWhiteBalanceTemperature, 0x510A, 15000, 0x3A98, 15000},
        {"effect 0", &LxREZCamera::SetSpecialEffects, &LxREZCamera::GetSpecialEffects, 0x1016, 0,
         0x0000, 0},
        {"effect 2", &LxREZCamera::SetSpecialEffects, &LxREZCamera::GetSpecialEffects, 0x1016, 2,
         0x0006, 2},
        {"effect 4", &LxREZCamera::SetSpecialEffects, &LxREZCamera::GetSpecialEffects, 0x1016, 4,
         0x000F, 4},
        {"flip 0", &LxREZCamera::SetFlip, &LxREZCamera::GetFlip, 0x100C, 0, 0x0000, 0},
        {"flip 3", &LxREZCamera::SetFlip, &LxREZCamera::GetFlip, 0x100C, 3, 0x0003, 3},
        {"flicker off", &LxREZCamera::SetFlickMode, &LxREZCamera::GetFlickMode, 0x5440, 0, 0x0000,
         0},
        {"flicker 50 Hz", &LxREZCamera::SetFlickMode, &LxREZCamera::GetFlickMode, 0x5440, 1, 0x3201,
         1},
        {"flicker 60 Hz", &LxREZCamera::SetFlickMode, &LxREZCamera::GetFlickMode, 0x5440, 2, 0x3C01,
         2},
        {"flicker auto", &LxREZCamera::SetFlickMode, &LxREZCamera::GetFlickMode, 0x5440, 3, 0x000E,
         3},
        {"jpeg 233", &LxREZCamera::SetJPEGQuality, &LxREZCamera::GetJPEGQuality, 0x1018, 233,
         0x44E9, 233},
        {"jpeg 300 keeps its low byte", &LxREZCamera::SetJPEGQuality, &LxREZCamera::GetJPEGQuality,
         0x1018, 300, 0x442C, 44},
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(((*m_rez).*c.set)(c.value), 0);
        EXPECT_EQ(Registers().Get16(c.reg), c.word);
        int value = -99;
        int autoFlag = 0;
        ASSERT_EQ(((*m_rez).*c.get)(value, autoFlag), 0);
        EXPECT_EQ(value, c.readBack);
    }
}

TEST_F(RezCameraTest, ExposureTimesAndLimitsAreRegisterPairs) {
    struct Case {
        IntSetter set;
        IntGetter get;
        uint16_t high;
    };
    // The limits sit beyond the selector's reach and travel through the I2C tunnel.
    const Case cases[] = {
        {&LxREZCamera::SetExposure, &LxREZCamera::GetExposure, 0x500C},
        {&LxREZCamera::SetExposureMinumum, &LxREZCamera::GetExposureMinumum, 0x2024},
        {&LxREZCamera::SetExposureMaximum, &LxREZCamera::GetExposureMaximum, 0x2028},
    };
    for (const Case& c : cases) {
        for (int value : {1, 33333, 1000000}) {
            SCOPED_TRACE(std::to_string(c.high) + ": " + std::to_string(value));
            ASSERT_EQ(((*m_rez).*c.set)(value), 0);
            // Each value is 32 bits across the pair at high and high + 2, so 1000000 fits whole.
            EXPECT_EQ(Registers().Get32(c.high), static_cast<uint32_t>(value));
            int readBack = 0;
            int autoFlag = 0;
            ASSERT_EQ(((*m_rez).*c.get)(readBack, autoFlag), 0);
            EXPECT_EQ(readBack, value);
        }
        // A failed write of either half is the setter's failure.
        for (unsigned nth : {1u, 2u}) {
            // FailNth(1) fails the write of one half and FailNth(2) the other; either makes the
            // setter return -1.
            Bridge().Faults().FailNth(nth);
            EXPECT_EQ(((*m_rez).*c.set)(500), -1) << c.high << " write " << nth;
        }
    }
}

TEST_F(RezCameraTest, IntValuesOutOfRangeAreRefusedBeforeAnyTransfer) {
    struct Case {
        IntSetter set;
        const char* function;
        int below;
        int above;
        const char* message;
    };
    const Case cases[] = {
        {&LxREZCamera::SetExposureMode, "SetExposureMode", -1, 3, "Exposure Mode Range: 0 ~ 2"},
        {&LxREZCamera::SetExposure, "SetExposure", 0, 1000001, "Exposure Time Range: 1 ~ 1000000"},
        {&LxREZCamera::SetExposureMinumum, "SetExposureMinumum", 0, 1000001,
         "Exposure Time Range: 1 ~ 1000000"},
        {&LxREZCamera::SetExposureMaximum, "SetExposureMaximum", 0, 1000001,
         "Exposure Time Range: 1 ~ 1000000"},
        {&LxREZCamera::SetGain, "SetGain", 0, 65, "Gain Range: 1 ~ 64"},
        {&LxREZCamera::SetWhiteBalanceMode, "SetWhiteBalanceMode", -1, 2,
         "White Balance Mode Range: 0 ~ 1"},
        {&LxREZCamera::SetWhiteBalanceTemperature, "SetWhiteBalanceTemperature", 2299, 15001,
         "White Balance Temperature Range: 2300 ~ 15000"},
        {&LxREZCamera::SetSpecialEffects, "SetSpecialEffects", -1, 5,
         "Special Effects Range: 0 ~ 4"},
        {&LxREZCamera::SetFlip, "SetFlip", -1, 4, "Flip Range: 0 ~ 3"},
        {&LxREZCamera::SetFlickMode, "SetFlickMode", -1, 4, "Flick Mode Range: 0 ~ 3"},
    };
    for (const Case& c : cases) {
        // INT_MIN is checked too, so a refusal cannot come from an overflow in the check.
        for (int value : {c.below, c.above, std::numeric_limits<int>::min()}) {
            SCOPED_TRACE(std::string(c.function) + "(" + std::to_string(value) + ")");
            LogCapture log;
            EXPECT_EQ(((*m_rez).*c.set)(value), -1);
            EXPECT_TRUE(Bridge().Log().empty());
            // Each refusal logs exactly one line under the setter's own name, with the range as
            // the table words it.
            EXPECT_EQ(log.Count(std::string("[error] [") + c.function + "]["), 1) << log.Text();
            EXPECT_TRUE(log.Contains(std::string("] ") + c.message)) << log.Text();
        }
    }
}

TEST_F(RezCameraTest, ModeGettersGoByTheCodeAndFailOnUnknownCodes) {
    struct Case {
        const char* name;
        IntGetter get;
        uint16_t reg;
        uint16_t word;
        int mode;             // -1: a code outside the table, the getter fails
        const char* unknown;  // the code the failure names
    };
    // The exposure and white-balance modes come from the register's low four bits: 0xFFF9 has code
    // 9, which is mode 2, and 0x0295 has code 5, which is unknown. Effects also use low bits, so
    // 0x1237 gives code 7, mode 3. Flicker compares the whole word, so 0x320E matches nothing.
    const Case cases[] = {
        {"exposure manual", &LxREZCamera::GetExposureMode, 0x5002, 0x0290, 0, nullptr},
        {"exposure automatic", &LxREZCamera::GetExposureMode, 0x5002, 0x029C, 1, nullptr},
        {"exposure code in low bits", &LxREZCamera::GetExposureMode, 0x5002, 0xFFF9, 2, nullptr},
        {"exposure unknown", &LxREZCamera::GetExposureMode, 0x5002, 0x0295, -1,
         "register 0x5002: unknown code 0x0005"},
        {"white balance manual", &LxREZCamera::GetWhiteBalanceMode, 0x5100, 0x1157, 0, nullptr},
        {"white balance in low bits", &LxREZCamera::GetWhiteBalanceMode, 0x5100, 0x000F, 1,
         nullptr},
        {"white balance unknown", &LxREZCamera::GetWhiteBalanceMode, 0x5100, 0x1150, -1,
         "register 0x5100: unknown code 0x0000"},
        {"effect 0", &LxREZCamera::GetSpecialEffects, 0x1016, 0x0000, 0, nullptr},
        {"effect 1", &LxREZCamera::GetSpecialEffects, 0x1016, 0x0003, 1, nullptr},
        {"effect 2", &LxREZCamera::GetSpecialEffects, 0x1016, 0x0006, 2, nullptr},
        {"effect in low bits", &LxREZCamera::GetSpecialEffects, 0x1016, 0x1237, 3, nullptr},
        {"effect 4", &LxREZCamera::GetSpecialEffects, 0x1016, 0x000F, 4, nullptr},
        {"effect unknown", &LxREZCamera::GetSpecialEffects, 0x1016, 0x0001, -1,
         "register 0x1016: unknown code 0x0001"},
        {"flicker off", &LxREZCamera::GetFlickMode, 0x5440, 0x0000, 0, nullptr},
        {"flicker 50 Hz", &LxREZCamera::GetFlickMode, 0x5440, 0x3201, 1, nullptr},
        {"flicker 60 Hz", &LxREZCamera::GetFlickMode, 0x5440, 0x3C01, 2, nullptr},
        {"flicker automatic", &LxREZCamera::GetFlickMode, 0x5440, 0x000E, 3, nullptr},
        {"flicker needs the whole word", &LxREZCamera::GetFlickMode, 0x5440, 0x320E, -1,
         "register 0x5440: unknown code 0x320E"},
        {"flip low bits", &LxREZCamera::GetFlip, 0x100C, 0xFFFE, 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Registers().Set16(c.reg, c.word);
        int value = 42;
        int autoFlag = 5;
        LogCapture log;
        if (c.mode >= 0) {
            ASSERT_EQ(((*m_rez).*c.get)(value, autoFlag), 0);
            EXPECT_EQ(value, c.mode);
            EXPECT_EQ(autoFlag, 0);
            EXPECT_EQ(log.Text(), "");
        } else {
            // A code the module does not define is not passed off as the caller's old mode.
            EXPECT_EQ(((*m_rez).*c.get)(value, autoFlag), -1);
            // On failure the getter leaves both outputs as they were and logs the code under the
            // site name GetMode.
            EXPECT_EQ(value, 42);
            EXPECT_EQ(autoFlag, 5);
            EXPECT_EQ(log.Count("[error] [GetMode]["), 1) << log.Text();
            EXPECT_TRUE(log.Contains(std::string("] Failed to read the mode of ") + c.unknown))
                << log.Text();
        }
    }

    // The public function fails the same way.
    Registers().Set16(0x5440, 0x0001);
    int value = 77;
    int autoFlag = 0;
    EXPECT_EQ(LxGetISPImageProcessing(m_camera, P::ISP_IMAGE_FLICK_MODE, value, autoFlag), -1);
    EXPECT_EQ(value, 77);
}

TEST_F(RezCameraTest, AutomaticFlagsFollowTheExposureAndWhiteBalanceModes) {
    struct Case {
        uint16_t exposureMode;
        int exposure;  // automatic flags of GetExposure, the limits, GetGain
        int limits;
        int gain;
    };
    // The limits' flag is the opposite of the exposure flag. Code 9 (0x0299) is automatic gain:
    // the exposure and its limits report as manual while gain reports as automatic.
    const Case cases[] = {
        {0x0290, 0, 1, 0},  // manual
        {0x029C, 1, 0, 1},  // automatic
        {0x0299, 0, 1, 1},  // automatic gain
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exposureMode);
        Registers().Set16(0x5002, c.exposureMode);
        int value = 0;
        int flag = -1;
        ASSERT_EQ(m_rez->GetExposure(value, flag), 0);
        EXPECT_EQ(flag, c.exposure);
        ASSERT_EQ(m_rez->GetExposureMinumum(value, flag), 0);
        EXPECT_EQ(flag, c.limits);
        ASSERT_EQ(m_rez->GetExposureMaximum(value, flag), 0);
        EXPECT_EQ(flag, c.limits);
        ASSERT_EQ(m_rez->GetGain(value, flag), 0);
        EXPECT_EQ(flag, c.gain);
    }

    // An exposure mode the module does not define leaves the flag undetermined: the getters
    // that report it fail, their outputs untouched.
    Registers().Set16(0x5002, 0x0295);
    const std::pair<const char*, IntGetter> followers[] = {
        {"exposure", &LxREZCamera::GetExposure},
        {"exposure minimum", &LxREZCamera::GetExposureMinumum},
        {"exposure maximum", &LxREZCamera::GetExposureMaximum},
        {"gain", &LxREZCamera::GetGain},
    };
    for (const auto& [name, get] : followers) {
        LogCapture log;
        int value = -3;
        int flag = -3;
        EXPECT_EQ(((*m_rez).*get)(value, flag), -1) << name;
        EXPECT_EQ(value, -3) << name;
        EXPECT_EQ(flag, -3) << name;
        EXPECT_TRUE(log.Contains("unknown code 0x0005")) << log.Text();
    }

    Registers().Set16(0x510A, 6500);
    // Only 0x115F (code 0xF, automatic) sets the flag. 0x1157 and 0x1153 both report 0, and the
    // temperature comes back whatever the mode.
    for (auto [mode, flag] : {std::pair<uint16_t, int>{0x115F, 1}, {0x1157, 0}, {0x1153, 0}}) {
        Registers().Set16(0x5100, mode);
        int temperature = 0;
        int autoFlag = -1;
        ASSERT_EQ(m_rez->GetWhiteBalanceTemperature(temperature, autoFlag), 0);
        EXPECT_EQ(temperature, 6500);
        EXPECT_EQ(autoFlag, flag) << mode;
    }
    // An unreadable white-balance mode counts as manual; the temperature still comes back.
    Registers().Set16(0x5100, 0x115F);
    // The temperature read takes transfers 1 and 2, so FailNth(3) fails only the mode read that
    // follows it.
    Bridge().Faults().FailNth(3);  // the mode read, after the temperature's two transfers
    int temperature = 0;
    int autoFlag = -1;
    ASSERT_EQ(m_rez->GetWhiteBalanceTemperature(temperature, autoFlag), 0);
    EXPECT_EQ(temperature, 6500);
    EXPECT_EQ(autoFlag, 0);

    // An unreadable exposure mode fails the getters that report it, outputs untouched.
    Bridge().Faults().FailNth(3);
    int gain = -5;
    int gainFlag = -5;
    EXPECT_EQ(m_rez->GetGain(gain, gainFlag), -1);
    EXPECT_EQ(gain, -5);
    EXPECT_EQ(gainFlag, -5);
}

TEST_F(RezCameraTest, GettersOfAModuleThatDoesNotAnswerLeaveTheirOutputs) {
    // With no transfer answered, every getter below returns -1, and all outputs keep the sevens
    // they were given.
    Bridge().Faults().StopAnswering();
    int intValue = -7;
    double doubleValue = -7.0;
    int flag = -7;
    uint8_t byte = 7;
    uint16_t word = 7;
    uint32_t exposure = 7;
    float seconds = 7.0f;
    const std::vector<std::pair<const char*, std::function<int()>>> getters = {
        {"exposure mode", [&] { return m_rez->GetExposureMode(intValue, flag); }},
        {"exposure", [&] { return m_rez->GetExposure(intValue, flag); }},
        {"exposure minimum", [&] { return m_rez->GetExposureMinumum(intValue, flag); }},
        {"gain", [&] { return m_rez->GetGain(intValue, flag); }},
        {"temperature", [&] { return m_rez->GetWhiteBalanceTemperature(intValue, flag); }},
        {"flicker", [&] { return m_rez->GetFlickMode(intValue, flag); }},
        {"brightness", [&] { return m_rez->GetBrightness(doubleValue, flag); }},
        {"backlight", [&] { return m_rez->GetBacklightCompensation(doubleValue, flag); }},
        {"current gain", [&] { return LxGetCurrentGain(m_camera, byte); }},
        {"current exposure", [&] { return LxGetCurrentExposure(m_camera, exposure); }},
        {"max fps", [&] { return LxGetMaxFPS(m_camera, byte); }},
        {"throughput", [&] { return LxGetThroughPut(m_camera, word); }},
        {"frame count", [&] { return LxGetFrameCount(m_camera, byte); }},
        {"timestamp", [&] { return LxGetTimestamp(m_camera, seconds); }},
    };
    for (const auto& [name, get] : getters) {
        EXPECT_EQ(get(), -1) << name;
    }
    EXPECT_EQ(intValue, -7);
    EXPECT_EQ(doubleValue, -7.0);
    EXPECT_EQ(flag, -7);
    EXPECT_EQ(byte, 7);
    EXPECT_EQ(word, 7);
    EXPECT_EQ(exposure, 7u);
    EXPECT_EQ(seconds, 7.0f);
}

TEST_F(RezCameraTest, ModuleStateRegisters) {
    Registers().Set16(0x00F4, 0x1234);
    Registers().Set32(0x00E8, 100000);
    Registers().Set16(0x2020, 0x1E07);
    Registers().Set16(0x6132, 0xFFFF);
    uint8_t gain = 0;
    uint32_t exposure = 0;
    uint8_t fps = 0;
    uint16_t throughPut = 0;
    ASSERT_EQ(LxGetCurrentGain(m_camera, gain), 0);
    // Current gain is the low byte of 0x00F4, so 0x1234 gives 0x34.
    EXPECT_EQ(gain, 0x34);
    ASSERT_EQ(LxGetCurrentExposure(m_camera, exposure), 0);
    EXPECT_EQ(exposure, 100000u);
    ASSERT_EQ(LxGetMaxFPS(m_camera, fps), 0);
    // Max fps is the high byte of 0x2020, so 0x1E07 gives 0x1E = 30.
    EXPECT_EQ(fps, 30);
    ASSERT_EQ(LxGetThroughPut(m_camera, throughPut), 0);
    // Throughput is ten bits taken from bit 6 up: 0xFFFF >> 6 = 0x3FF.
    EXPECT_EQ(throughPut, 0x3FF);

    ASSERT_EQ(LxSetThroughPut(m_camera, 0xFC01), 0);  // ten bits, shifted into place
    // 0xFC01 & 0x3FF = 0x001, shifted left by 6 gives 0x0040.
    EXPECT_EQ(Registers().Get16(0x6132), 0x0040);
}

TEST_F(RezCameraTest, MaxFpsMovesTheFixedExposureOnlyInAutomaticGainMode) {
    Registers().Set32(0x500C, 0x00012345);
    Registers().Set16(0x5002, 0x029C);  // automatic
    ASSERT_EQ(LxSetMaxFPS(m_camera, 60), 0);
    // A rate of 60 is stored as 60 << 8 = 0x3C00. In automatic mode the exposure pair is left
    // alone.
    EXPECT_EQ(Registers().Get16(0x2020), 0x3C00);
    EXPECT_EQ(Registers().Get32(0x500C), 0x00012345u);

    Registers().Set16(0x5002, 0x0299);  // automatic gain: the exposure is the frame period
    IspDevice().ClearAccesses();
    ASSERT_EQ(LxSetMaxFPS(m_camera, 60), 0);
    // In automatic gain mode the exposure becomes 1000000 / 60 = 16666, and it is written before
    // the rate register.
    EXPECT_EQ(Registers().Get32(0x500C), 16666u);
    EXPECT_EQ(WrittenRegisters(), (std::vector<uint32_t>{0x500C, 0x500E, 0x2020}));
    ASSERT_EQ(LxSetMaxFPS(m_camera, 0), 0);
    // A rate of 0 sets the exposure to 0 and divides by nothing.
    EXPECT_EQ(Registers().Get32(0x500C), 0u);

    // An unreadable mode writes nothing.
    IspDevice().ClearAccesses();
    // The first transfer is the mode read. When it fails, nothing is written and the call returns
    // -1.
    Bridge().Faults().FailNth(1);
    EXPECT_EQ(LxSetMaxFPS(m_camera, 25), -1);
    EXPECT_TRUE(WrittenRegisters().empty());
}

TEST_F(RezCameraTest, AutomaticGainModeNeedsBridgeFirmware240703dot01) {
    struct Case {
        std::array<uint8_t, 4> version;  // a first byte 0 is an unreadable version
        uint16_t rateWord;
        int result;
        uint32_t exposure;
    };
    const Case cases[] = {
        {{24, 7, 3, 0}, 0x1E00, -1, 0},     // older
        {{23, 12, 9, 9}, 0x1E00, -1, 0},    // older
        {{0, 7, 3, 1}, 0x1E00, -1, 0},      // unreadable counts as older
        {{24, 7, 3, 1}, 0x1E00, 0, 33333},  // equal
        {{25, 1, 0, 0}, 0x3C00, 0, 16666},  // newer
        {{24, 7, 3, 1}, 0x0000, 0, 0},      // no frame rate: no exposure
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version[0]) + "." + std::to_string(c.version[1]) + "." +
                     std::to_string(c.version[2]) + "." + std::to_string(c.version[3]));
        Registers().Set16(0x5002, 0x029C);
        // 0xDEAD marks the exposure, so a refused switch visibly leaves it unchanged.
        Registers().Set32(0x500C, 0xDEAD);
        Registers().Set16(0x2020, c.rateWord);
        SetBridgeVersion(c.version);
        IspDevice().ClearAccesses();
        LogCapture log;
        EXPECT_EQ(LxSetISPImageProcessing(m_camera, P::ISP_IMAGE_EXPOSURE_MODE, 2), c.result);
        if (c.result == 0) {
            EXPECT_EQ(Registers().Get32(0x500C), c.exposure);
            EXPECT_EQ(Registers().Get16(0x5002), 0x0299);
            // The exposure is in place before the mode switches.
            EXPECT_EQ(WrittenRegisters(), (std::vector<uint32_t>{0x500C, 0x500E, 0x5002}));
        } else {
            EXPECT_TRUE(WrittenRegisters().empty());
            // Refused versions leave the mode at automatic and write nothing.
            EXPECT_EQ(Registers().Get16(0x5002), 0x029C);
            EXPECT_TRUE(log.Contains("] UVC version not support AE mode AUTO_GAIN")) << log.Text();
        }
    }
}

TEST_F(RezCameraTest, StoredProfileOperationsNeedBridgeFirmware240703dot00) {
    const std::vector<std::pair<const char*, std::function<int()>>> operations = {
        {"GetKMRProfileConfig",
         [&] {
             std::string json;
             return m_rez->GetKMRProfileConfig(json);
         }},
        {"GetKMRProfileFlag",
         [&] {
             LX_KMR_PROFILE_FLAG flag{};
             return m_rez->GetKMRProfileFlag(flag);
         }},
        {"SetKMRProfileFlag",
         [&] { return m_rez->SetKMRProfileFlag(LX_KMR_PROFILE_FLAG::ENABLED); }},
    };
    const char* const tooOld =
        "] KMR profile only support USB firmware version higher than 24.07.03.00.";
    struct Case {
        std::array<uint8_t, 4> version;
        bool refused;
    };
    for (const Case& c : {Case{{24, 7, 2, 99}, true}, Case{{24, 7, 3, 0}, false},
                          Case{{24, 7, 3, 1}, false}, Case{{24, 8, 0, 0}, false}}) {
        SetBridgeVersion(c.version);
        for (const auto& [name, operation] : operations) {
            SCOPED_TRACE(std::string(name) + " on " + std::to_string(c.version[2]) + "." +
                         std::to_string(c.version[3]));
            LogCapture log;
            operation();
            EXPECT_EQ(log.Count(tooOld), c.refused ? 1 : 0) << log.Text();
            if (c.refused) {  // past the gate the module's stored profile answers for itself
                // A refusal also logs one line under the operation's own name.
                EXPECT_EQ(log.Count(std::string("[error] [") + name + "]["), 1);
            }
        }
    }
    // With the version unreadable, each operation fails with its own message instead of the
    // too-old one.
    SetBridgeVersion({0, 7, 3, 1});  // a first byte 0: the version cannot be read
    for (const auto& [name, operation] : operations) {
        LogCapture log;
        EXPECT_EQ(operation(), -1) << name;
        EXPECT_TRUE(log.Contains("] Get USB firmware version failed.")) << log.Text();
    }
}

TEST_F(RezCameraTest, TimestampIsSecondsAndAFraction) {
    struct Case {
        std::vector<uint8_t> bytes;
        float seconds;
    };
    // Eight bytes at 0x6128: a signed big-endian 32-bit count of seconds, then a 32-bit fraction
    // of 2^32. 0xFFFFFFFF is -1, and -1 + 0.25 gives -0.75.
    const Case cases[] = {
        {{0x00, 0x00, 0x00, 0x05, 0x80, 0x00, 0x00, 0x00}, 5.5f},
        {{0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00}, 0.25f},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x40, 0x00, 0x00, 0x00}, -0.75f},  // signed seconds
        {{0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 65536.0f},
    };
    for (const Case& c : cases) {
        Registers().SetBytes(0x6128, c.bytes);
        float seconds = 0;
        ASSERT_EQ(LxGetTimestamp(m_camera, seconds), 0);
        EXPECT_FLOAT_EQ(seconds, c.seconds);
    }
    Registers().Set16(0x0002, 0x2A01);
    uint8_t count = 0;
    ASSERT_EQ(LxGetFrameCount(m_camera, count), 0);
    // The frame count is the high byte of 0x0002: 0x2A01 gives 42.
    EXPECT_EQ(count, 42);
}

TEST_F(RezCameraTest, ResetsClearTheirCounterAndRefuseInStandby) {
    auto preset = [&] {
        Registers().SetBytes(0x6128, {0, 0, 0, 9, 0x80, 0, 0, 0});
        Registers().Set16(0x0002, 0x0700);
        // Reset requests are written to the high byte of 0x6126. The low byte 0x11 is written back
        // unchanged, as the checks below show.
        Registers().Set16(0x6126, 0x0011);  // other request bits stay as they are
        IspDevice().ClearAccesses();
    };
    auto timestamp = [&] {
        float seconds = -1;
        EXPECT_EQ(LxGetTimestamp(m_camera, seconds), 0);
        return seconds;
    };
    auto frames = [&] {
        uint8_t count = 0;
        EXPECT_EQ(LxGetFrameCount(m_camera, count), 0);
        return count;
    };

    preset();
    ASSERT_EQ(LxResetTimestamp(m_camera), 0);
    // The timestamp reset writes 0x01 in the high byte and clears only the timestamp; the frame
    // count stays 7.
    EXPECT_EQ(IspDevice().Accesses(0x6126).back().data, (std::vector<uint8_t>{0x01, 0x11}));
    EXPECT_EQ(timestamp(), 0.0f);
    EXPECT_EQ(frames(), 7);

    preset();
    ASSERT_EQ(LxResetFrameCount(m_camera), 0);
    // The frame count reset writes 0x02 in the high byte and leaves the timestamp at 9.5.
    EXPECT_EQ(IspDevice().Accesses(0x6126).back().data, (std::vector<uint8_t>{0x02, 0x11}));
    EXPECT_EQ(frames(), 0);
    EXPECT_EQ(timestamp(), 9.5f);

    // In standby both resets fail before writing 0x6126, and they log which counter could not be
    // reset.
    m_isp->SetStandby(true);
    const std::pair<std::function<int()>, const char*> resets[] = {
        {[&] { return LxResetTimestamp(m_camera); }, "Timestamp"},
        {[&] { return LxResetFrameCount(m_camera); }, "Frame Count"},
    };
    for (const auto& [reset, what] : resets) {
        preset();
        LogCapture log;
        EXPECT_EQ(reset(), -1);
        EXPECT_TRUE(IspDevice().Accesses(0x6126).empty()) << what;
        EXPECT_TRUE(log.Contains(std::string("] Fail to reset the ") + what +
                                 ". Camera is in standby mode."))
            << log.Text();
    }
    // The refused resets did not touch the frame count.
    EXPECT_EQ(frames(), 7);
}

TEST_F(RezCameraTest, PublicImageFunctionsReachTheRegisters) {
    ASSERT_EQ(LxSetISPImageProcessing(m_camera, P::ISP_IMAGE_BRIGHTNESS, -5), 0);
    // The public value -5 writes 0xF800, the same word SetBrightness(-0.5) writes, and reads back
    // as -5.
    EXPECT_EQ(Registers().Get16(0x7000), 0xF800);
    int value = 0;
    int autoFlag = -1;
    ASSERT_EQ(LxGetISPImageProcessing(m_camera, P::ISP_IMAGE_BRIGHTNESS, value, autoFlag), 0);
    EXPECT_EQ(value, -5);
    EXPECT_EQ(autoFlag, 0);

    // Every property has its control on this family: the default walk fails none of them.
    LogCapture log;
    // The default walk sets each property. No failure is logged, and 0x5002 is the last register
    // written.
    ASSERT_EQ(LxSetISPImageProcessingDefault(m_camera), 0);
    EXPECT_FALSE(log.Contains("SetISPImageProcessingDefault failed")) << log.Text();
    EXPECT_EQ(Registers().Get16(0x5002), 0x029C);  // automatic exposure, written last
    EXPECT_EQ(WrittenRegisters().back(), 0x5002u);
    // Gamma 2.2 * 4096 = 9011.2, truncated to 9011 = 0x2333.
    EXPECT_EQ(Registers().Get16(0x700A), 0x2333);  // gamma 2.2
    EXPECT_EQ(Registers().Get16(0x1018), 0x44E9);  // JPEG quality 233
    EXPECT_EQ(Registers().Get16(0x501A), 0x0100);  // backlight 1.0
    EXPECT_EQ(Registers().Get32(0x2028), 66666u);  // exposure maximum
}

}  // namespace
