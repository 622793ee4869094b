// The legacy image controls on the simulated module, on each route: the ISP's registers behind
// the USB bridge (REZ), the module MCU's registers behind the bridge (VUR), the sensor
// sub-device's controls and the MCU on MIPI (ZEMS), and the AP1302 on MIPI (ZEMI). Each setter
// is checked by what reached the module, each getter by reading it back.
#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "LegacyCameraFixture.h"
#include "McuModel.h"

namespace {

using namespace std::chrono_literals;

// Where a setter's word lands: a 16-bit register of the module's register device, or a control
// of the sensor sub-device.
struct Lands {
    // When true, `where` is a sensor sub-device control ID read through SensorControls(). When
    // false, `where` is a 16-bit register address on the module's register device.
    bool control;
    // Either a register address or a V4L2 control ID, depending on `control`. uint32_t is wide
    // enough for control IDs such as 0x982902.
    uint32_t where;
    // Signed 32 bits, so one field holds both a 16-bit register word and a control value such as
    // 1000000, and compares directly with Get16 or Value().
    int32_t value;
};
// The word is widened to int32_t unsigned, so 0xF800 stays 63488 and matches what Get16 returns.
Lands Reg(uint16_t reg, uint16_t word) {
    return {false, reg, word};
}
Lands Ctl(uint32_t id, int32_t value) {
    return {true, id, value};
}

// One setter call, the value its getter must return afterwards, and the landings expected on each
// route. Expected() picks which of the three lists applies to the module under test.
struct ControlCase {
    const char* name;
    std::function<int(LentaraCam_t*)> set;
    std::function<double(LentaraCam_t*)> get;  // the value the getter reads back
    // Compared exactly with EXPECT_DOUBLE_EQ. For gamma 2.2 it is the truncated word's value,
    // (2*4096+819)/4096, because the word cannot hold 2.2 itself.
    double readBack;
    std::vector<Lands> isp;   // USB REZ
    std::vector<Lands> zems;  // USB VUR
    std::vector<Lands> mipi;  // MIPI ZEMS
};

// Adapts any getter of the form int(LentaraCam_t*, T&), with T being double, uint8_t, uint32_t or
// a mode enum, into one returning double. A non-zero return is recorded as a test failure, but the
// value is still returned.
template <typename T>
std::function<double(LentaraCam_t*)> Getter(int (*get)(LentaraCam_t*, T&)) {
    return [get](LentaraCam_t* camera) {
        // Value-initialised, so a getter that writes nothing reads back as 0 and fails the
        // readBack comparison instead of returning garbage.
        T value{};
        EXPECT_EQ(get(camera, value), 0);
        return static_cast<double>(value);
    };
}

std::vector<ControlCase> Cases() {
    return {
        {"brightness 0.5",
         [](auto c) { return LcSetBrightness(c, 0.5); },
         Getter(&LcGetBrightness),
         0.5,
         {Reg(0x7000, 0x0800)},
         {Reg(0x313E, 0x1800)},
         {Ctl(V4L2_CID_BRIGHTNESS, 0x1800)}},
        {"brightness -0.5",
         [](auto c) { return LcSetBrightness(c, -0.5); },
         Getter(&LcGetBrightness),
         -0.5,
         {Reg(0x7000, 0xF800)},
         {Reg(0x313E, 0x0800)},
         {Ctl(V4L2_CID_BRIGHTNESS, 0x0800)}},
        {"brightness 1.04",
         [](auto c) { return LcSetBrightness(c, 1.04); },
         Getter(&LcGetBrightness),
         1.0,
         {Reg(0x7000, 0x1000)},
         {Reg(0x313E, 0x2000)},
         {Ctl(V4L2_CID_BRIGHTNESS, 0x2000)}},
        {"contrast -5",
         [](auto c) { return LcSetContrast(c, -5.0); },
         Getter(&LcGetContrast),
         -5.0,
         {Reg(0x7002, 0xB000)},
         {Reg(0x3144, 0x0000)},
         {Ctl(V4L2_CID_CONTRAST, 0)}},
        {"saturation 1",
         [](auto c) { return LcSetSaturation(c, 1.0); },
         Getter(&LcGetSaturation),
         1.0,
         {Reg(0x7006, 0x1000)},
         {Reg(0x314A, 0x1000)},
         {Ctl(V4L2_CID_SATURATION, 0x1000)}},
        {"gamma 2.2",
         [](auto c) { return LcSetGamma(c, 2.2); },
         Getter(&LcGetGamma),
         (2 * 4096 + 819) / 4096.0,
         {Reg(0x700A, 0x2333)},
         {Reg(0x3150, 0x2333)},
         {Ctl(V4L2_CID_GAMMA, 0x2333)}},
        {"sharpening 0.5",
         [](auto c) { return LcSetSharpening(c, 0.5); },
         Getter(&LcGetSharpening),
         0.5,
         {Reg(0x7010, 0x0800)},
         {Reg(0x315C, 0x2800)},
         {Ctl(V4L2_CID_SHARPNESS, 0x2800)}},
        {"denoise -1",
         [](auto c) { return LcSetDenoise(c, -1.0); },
         Getter(&LcGetDenoise),
         -1.0,
         {Reg(0x700C, 0xF000)},
         {Reg(0x3156, 0x1000)},
         {Ctl(0x982902, 0x1000)}},
        {"backlight -1.5",
         [](auto c) { return LcSetBacklightCompensation(c, -1.5); },
         Getter(&LcGetBacklightCompensation),
         -1.5,
         {Reg(0x501A, 0xFE80)},
         {Reg(0x3130, 0x0D80)},
         {Ctl(V4L2_CID_BACKLIGHT_COMPENSATION, 0x0D80)}},
        {"zoom 1.5",
         [](auto c) { return LcSetDigitalZoomTarget(c, 1.5); },
         Getter(&LcGetDigitalZoomTarget),
         1.5,
         {Reg(0x1010, 0x0180)},
         {Reg(0x3168, 0x0180)},
         {Ctl(V4L2_CID_ZOOM_ABSOLUTE, 0x0180)}},
        {"centre x 0.5",
         [](auto c) { return LcSetDigitalZoom_CT_X(c, 0.5); },
         Getter(&LcGetDigitalZoom_CT_X),
         0.5,
         {Reg(0x118C, 0x0080)},
         {Reg(0x316E, 0x0080)},
         {Ctl(V4L2_CID_PAN_ABSOLUTE, 0x0080)}},
        {"centre y 1",
         [](auto c) { return LcSetDigitalZoom_CT_Y(c, 1.0); },
         Getter(&LcGetDigitalZoom_CT_Y),
         1.0,
         {Reg(0x118E, 0x0100)},
         {Reg(0x3170, 0x0100)},
         {Ctl(V4L2_CID_TILT_ABSOLUTE, 0x0100)}},
        {"gain 2",
         [](auto c) { return LcSetExposureGain(c, 2); },
         Getter(&LcGetExposureGain),
         2,
         {Reg(0x5006, 0x0200)},
         {Reg(0x3124, 0x0002)},
         {Ctl(V4L2_CID_GAIN, 2)}},
        {"exposure 1 s",
         [](auto c) { return LcSetExposureTime(c, 1000000); },
         Getter(&LcGetExposureTime),
         1000000,
         {Reg(0x500C, 0x000F), Reg(0x500E, 0x4240)},
         {Reg(0x3118, 0x000F), Reg(0x311A, 0x4240)},
         {Ctl(V4L2_CID_EXPOSURE, 1000000)}},
        {"exposure minimum",
         [](auto c) { return LcSetExposureMinimum(c, 100); },
         Getter(&LcGetExposureMinimum),
         100,
         {Reg(0x2024, 0), Reg(0x2026, 100)},
         {Reg(0x310C, 0), Reg(0x310E, 100)},
         {Ctl(0x982903, 100)}},
        {"exposure maximum",
         [](auto c) { return LcSetExposureMaximum(c, 70000); },
         Getter(&LcGetExposureMaximum),
         70000,
         {Reg(0x2028, 1), Reg(0x202A, 70000 - 65536)},
         {Reg(0x3110, 1), Reg(0x3112, 70000 - 65536)},
         {Ctl(0x982904, 70000)}},
        {"temperature",
         [](auto c) { return LcSetTemperature(c, 6500); },
         Getter(&LcGetTemperature),
         6500,
         {Reg(0x510A, 6500)},
         {Reg(0x3138, 6500)},
         {Ctl(V4L2_CID_WHITE_BALANCE_TEMPERATURE, 6500)}},
        {"temperature 15000",
         [](auto c) { return LcSetTemperature(c, 15000); },
         Getter(&LcGetTemperature),
         15000,
         {Reg(0x510A, 15000)},
         {Reg(0x3138, 15000)},
         {Ctl(V4L2_CID_WHITE_BALANCE_TEMPERATURE, 15000)}},
        {"auto exposure",
         [](auto c) { return LcSetAutoExposureMode(c, AE_MODE_AUTO); },
         Getter(&LcGetAutoExposureMode),
         AE_MODE_AUTO,
         {Reg(0x5002, 0x209C)},
         {Reg(0x3116, 0x000C)},
         {Ctl(V4L2_CID_EXPOSURE_AUTO, 1)}},
        {"manual white balance",
         [](auto c) { return LcSetAutoWhiteBalanceMode(c, AWB_MODE_MANUAL); },
         Getter(&LcGetAutoWhiteBalanceMode),
         AWB_MODE_MANUAL,
         {Reg(0x5100, 0x1157)},
         {Reg(0x3136, 0x0007)},
         {Ctl(V4L2_CID_AUTO_WHITE_BALANCE, 0)}},
        {"vertical flip",
         [](auto c) { return LcSetFlipMode(c, FLIP_MODE_VFLIP); },
         Getter(&LcGetFlipMode),
         FLIP_MODE_VFLIP,
         {Reg(0x100C, 2)},
         {Reg(0x3162, 2)},
         {Ctl(V4L2_CID_HFLIP, 0), Ctl(V4L2_CID_VFLIP, 1)}},
        {"effect 6",
         [](auto c) { return LcSetEffectMode(c, static_cast<EFFECT_MODE>(6)); },
         Getter(&LcGetEffectMode),
         6,
         {Reg(0x1016, 6)},
         {Reg(0x3164, 6)},
         {Ctl(V4L2_CID_COLORFX, 2)}},
        {"flicker 60 Hz",
         [](auto c) { return LcSetFlickMode(c, FLICK_MODE_60HZ); },
         Getter(&LcGetFlickMode),
         FLICK_MODE_60HZ,
         {Reg(0x5440, 0x3C01)},
         {Reg(0x317C, 0x3C01)},
         {Ctl(V4L2_CID_POWER_LINE_FREQUENCY, 2)}},
        {"frame-rate cap 30",
         [](auto c) { return LcSetMaxFPS(c, 30); },
         Getter(&LcGetMaxFPS),
         30,
         {Reg(0x2020, 0x1E00)},
         {Reg(0x310A, 0x001E)},
         {Ctl(0x982901, 30)}},
        // The register-only controls reach the MCU over i2c-dev on MIPI.
        {"JPEG quality",
         [](auto c) { return LcSetJpegQual(c, 90); },
         Getter(&LcGetJpegQual),
         90,
         {Reg(0x1018, 0x445A)},
         {Reg(0x3180, 90)},
         {Reg(0x3180, 90)}},
        {"throughput",
         [](auto c) { return LcSetThroughPut(c, 0x123); },
         Getter(&LcGetThroughPut),
         0x123,
         {Reg(0x6132, 0x123 << 6)},
         {Reg(0x3108, 0x123)},
         {Reg(0x3108, 0x123)}},
        {"zoom type",
         [](auto c) { return LcSetDigitalZoomType(c, static_cast<DZ_MODE_STATUS>(0x8000)); },
         Getter(&LcGetDigitalZoomType),
         0x8000,
         {Reg(0x1012, 0x8000)},
         {Reg(0x3166, 0x8000)},
         {Reg(0x3166, 0x8000)}},
    };
}

// Parameterised by route: each test runs once per LegacyModule value listed in
// INSTANTIATE_TEST_SUITE_P, with the camera opened on that route by SetUp.
class LegacyControlsTest : public LegacyCameraTest,
                           public ::testing::WithParamInterface<LegacyModule> {
protected:
    void SetUp() override {
        OpenCamera(GetParam());
        // Only MCU-bearing modules get the refusing map. On the ISP route the register file takes
        // whatever is written.
        if (m_module->HasMcu()) {
            // The MCU's map as a module has it: it refuses words outside its codes and ranges.
            sim::PlugMcuRegisterMap(*m_module);
        }
    }

    // Reads back what a landing points at. Controls come from the sensor sub-device. Registers
    // come from the AP1302 file on the USB REZ route and from the MCU's file on every other route,
    // which is why the MIPI register-only cases list MCU addresses such as 0x3180.
    int32_t Landed(const Lands& lands) {
        if (lands.control) {
            return m_module->SensorControls().Value(lands.where);
        }
        sim::RegisterFile& registers =
            m_kind == LegacyModule::UsbRez ? m_module->Ap1302() : m_module->McuRegisters();
        return registers.Get16(lands.where);
    }

    // UsbRez uses the ISP list and UsbZems the VUR list. Every other kind falls to the MIPI ZEMS
    // list, so a new route added to the suite also needs a branch here.
    const std::vector<Lands>& Expected(const ControlCase& c) {
        switch (m_kind) {
            case LegacyModule::UsbRez:
                return c.isp;
            case LegacyModule::UsbZems:
                return c.zems;
            default:
                return c.mipi;
        }
    }

    // Whether anything reached the module since the logs were cleared.
    bool ModuleTouched() {
        // Behind the USB bridge every transfer shows in the bridge log. On MIPI a write can go
        // either through a sub-device control or through the register device, so both logs are
        // checked. The answer only means something after ClearLogs().
        if (m_module->IsUsb()) {
            return !Bridge().Log().empty();
        }
        return !m_module->SensorControls().Log().empty() || !RegisterDevice().Accesses().empty();
    }
};

// Cases run in sequence on one opened camera, so each case's getter can see earlier writes only
// where it reads a location that a previous case also set.
TEST_P(LegacyControlsTest, EverySetterWritesItsRouteAndItsGetterReadsItBack) {
    for (const ControlCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        // Captured per case, so a failing setter prints only its own log lines.
        LrLogCapture log;
        // ASSERT ends the whole test at the first refused setter, so the landings of a case that
        // did not write are never checked.
        ASSERT_EQ(c.set(m_camera), 0) << log.Text();
        // Landings are checked in list order. For the split exposure values the high word comes
        // first, for example 0x500C before 0x500E.
        for (const Lands& lands : Expected(c)) {
            EXPECT_EQ(Landed(lands), lands.value) << std::hex << lands.where;
        }
        EXPECT_DOUBLE_EQ(c.get(m_camera), c.readBack);
    }
}

// Values outside their range and modes outside their enum are refused with the control's
// message before any transfer, on every route.
TEST_P(LegacyControlsTest, RefusalsComeBeforeAnyTransfer) {
    // A setter call that must fail with -1, and the text its log must contain.
    struct Refusal {
        std::function<int(LentaraCam_t*)> set;
        const char* message;
    };
    // Each message is matched as a substring of the captured log. Brightness 1.06 fails because it
    // is rounded to 1.1 before the range check, whereas 1.04 passes in the setter cases. Gain 0
    // and 65, temperature 2299 and 15001, and exposure limits 0 and 1000001 each sit one step past
    // an end of their range. The enum casts give codes that are not in the mode tables.
    const Refusal refusals[] = {
        {[](auto c) { return LcSetBrightness(c, 1.06); },
         "] Brightness range: -1.000000 ~ 1.000000."},
        {[](auto c) { return LcSetContrast(c, -5.2); },
         "] Contrast range: -5.000000 ~ 5.000000, value: -5.200000"},
        {[](auto c) { return LcSetSaturation(c, 5.1); },
         "] Saturation range: 0.000000 ~ 5.000000x."},
        {[](auto c) { return LcSetGamma(c, 0.3); }, "] Gamma range: 0.400000 ~ 7.900000."},
        {[](auto c) { return LcSetSharpening(c, 2.1); },
         "] Sharpening range: -2.000000 ~ 2.000000."},
        {[](auto c) { return LcSetDenoise(c, -2.1); }, "] Denoise range: -2.000000 ~ 2.000000."},
        {[](auto c) { return LcSetBacklightCompensation(c, 15.1); },
         "] Backlight Compensation range: -15.0 ~ 15.0."},
        {[](auto c) { return LcSetDigitalZoomTarget(c, 8.05); },
         "] Digital Zoom Range: 1.0 ~ 8.0x."},
        {[](auto c) { return LcSetDigitalZoom_CT_X(c, 1.01); },
         "] Digital Zoom CT X range: 0.0 ~ 1.0."},
        {[](auto c) { return LcSetDigitalZoom_CT_Y(c, -0.01); },
         "] Digital Zoom CT Y range: 0.0 ~ 1.0."},
        {[](auto c) { return LcSetExposureGain(c, 0); }, "] Exosure Gain Range: 1 ~ 64x."},
        {[](auto c) { return LcSetExposureGain(c, 65); }, "] Exosure Gain Range: 1 ~ 64x."},
        {[](auto c) { return LcSetTemperature(c, 2299); }, "] Temperature Range: 2300 ~ 15000 K."},
        {[](auto c) { return LcSetTemperature(c, 15001); }, "] Temperature Range: 2300 ~ 15000 K."},
        {[](auto c) { return LcSetExposureMinimum(c, 0); },
         "] Exposure Minimum Time range: 1 ~ 1000000 ms."},
        {[](auto c) { return LcSetExposureMaximum(c, 1000001); },
         "] Exposure Maximum Time range: 1 ~ 1000000 ms."},
        {[](auto c) { return LcSetAutoExposureMode(c, static_cast<AE_MODE_STATUS>(1)); },
         "] Invalid Auto Exposure Mode"},
        {[](auto c) { return LcSetAutoWhiteBalanceMode(c, static_cast<AWB_MODE_STATUS>(1)); },
         "] Invalid Auto White Balance Mode"},
        {[](auto c) { return LcSetFlipMode(c, static_cast<FLIP_MODE>(4)); }, "] Invalid flip mode"},
        {[](auto c) { return LcSetFlipMode(c, static_cast<FLIP_MODE>(-1)); },
         "] Invalid flip mode"},
        {[](auto c) { return LcSetEffectMode(c, static_cast<EFFECT_MODE>(2)); },
         "] Invalid Special Effect Mode"},
        {[](auto c) { return LcSetFlickMode(c, static_cast<FLICK_MODE>(1)); },
         "] Invalid Flick Mode"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.message);
        // Clearing before each call makes ModuleTouched() report only what this refusal caused.
        ClearLogs();
        LrLogCapture log;
        EXPECT_EQ(refusal.set(m_camera), -1);
        EXPECT_TRUE(log.Contains(refusal.message)) << log.Text();
        // A refused value must not reach the bridge, the sub-device or the register device at all.
        EXPECT_FALSE(ModuleTouched());
    }
    // The exposure time is range-checked on the register routes only; the sensor driver keeps
    // its own range.
    ClearLogs();
    LrLogCapture log;
    // Behind the bridge, exposure 0 is refused with the range message before any transfer.
    if (m_module->IsUsb()) {
        EXPECT_EQ(LcSetExposureTime(m_camera, 0), -1);
        EXPECT_TRUE(log.Contains("] Exposure Time range: 1 ~ 1000000 ms.")) << log.Text();
        EXPECT_FALSE(ModuleTouched());
    } else {
        // On MIPI the value goes to the sensor driver unchecked, and the driver's control then
        // holds its minimum, 1.
        EXPECT_EQ(LcSetExposureTime(m_camera, 0), 0);
        EXPECT_EQ(m_module->SensorControls().Value(V4L2_CID_EXPOSURE), 1) << "clamped";
    }
}

// Only three routes are listed. The ZEMI MIPI module is covered by the separate fixture tests
// below.
INSTANTIATE_TEST_SUITE_P(Routes, LegacyControlsTest,
                         ::testing::Values(LegacyModule::UsbRez, LegacyModule::UsbZems,
                                           LegacyModule::Mipi),
                         [](const auto& info) {
                             switch (info.param) {
                                 case LegacyModule::UsbRez:
                                     return "UsbIsp";
                                 case LegacyModule::UsbZems:
                                     return "UsbZems";
                                 default:
                                     return "MipiZems";
                             }
                         });

using LegacyControlCasesTest = LegacyCameraTest;

// Automatic gain holds one frame period of the current rate: setting it, or a new rate while it
// is on, writes the exposure first.
TEST_F(LegacyControlCasesTest, AutoGainOnTheIspWritesTheFramePeriodFirst) {
    // The frame-rate word 0x1E00 holds 30 fps in its high byte. Turning on automatic gain must
    // then leave one frame period, 1000000 / 30 = 33333 µs, in the exposure pair (0x500C high = 0,
    // 0x500E low = 33333) and the mode word 0x2099 at 0x5002.
    OpenCamera(LegacyModule::UsbRez);
    sim::RegisterFile& isp = m_module->Ap1302();
    isp.Set16(0x2020, 0x1E00);
    ASSERT_EQ(LcSetAutoExposureMode(m_camera, AE_MODE_AUTO_GAIN), 0);
    EXPECT_EQ(isp.Get16(0x500C), 0);
    EXPECT_EQ(isp.Get16(0x500E), 33333);
    EXPECT_EQ(isp.Get16(0x5002), 0x2099);

    // The low exposure word is zeroed so that the next write is observable. A new cap of 25 fps
    // must then rewrite it as 1000000 / 25 = 40000 µs and store the cap as 0x1900.
    isp.Set16(0x500E, 0);
    ASSERT_EQ(LcSetMaxFPS(m_camera, 25), 0);
    EXPECT_EQ(isp.Get16(0x500E), 40000);
    EXPECT_EQ(isp.Get16(0x2020), 0x1900);

    // On the MCU the frame-rate cap is one word: 00 fps.
    OpenCamera(LegacyModule::UsbZems);
    m_module->McuRegisters().Set16(0x3116, 0x0009);
    ASSERT_EQ(LcSetMaxFPS(m_camera, 30), 0);
    // The cap is checked byte by byte, 0x00 then 0x1E, and the exposure pair at 0x3118/0x311A
    // stays zero, so the MCU route writes no frame period here.
    EXPECT_EQ(m_module->McuRegisters().Bytes(0x310A, 2), (std::vector<uint8_t>{0x00, 0x1E}));
    EXPECT_EQ(m_module->McuRegisters().Get16(0x3118), 0);
    EXPECT_EQ(m_module->McuRegisters().Get16(0x311A), 0);
}

TEST_F(LegacyControlCasesTest, GettersDecodeTheWordsTheyFind) {
    OpenCamera(LegacyModule::UsbZems);
    sim::RegisterFile& mcu = m_module->McuRegisters();
    double value = 99;
    // 0x5000 is contrast's bias word, so it decodes to 0.0 rather than to 0x5000 / 4096.
    mcu.Set16(0x3144, 0x5000);
    ASSERT_EQ(LcGetContrast(m_camera, value), 0);
    EXPECT_EQ(value, 0.0);
    // A zoom word below 1x or from 9x on is no zoom factor.
    for (uint16_t word : {0x0000, 0x00FF, 0x0900}) {
        mcu.Set16(0x3168, word);
        value = 99;
        // Each rejected zoom word returns -1 and leaves the output at its sentinel 99.
        EXPECT_EQ(LcGetDigitalZoomTarget(m_camera, value), -1) << word;
        EXPECT_EQ(value, 99);
    }
    // A centre word from 0x0200 on reads as its high byte less 256.
    mcu.Set16(0x316E, 0xFF80);
    ASSERT_EQ(LcGetDigitalZoom_CT_X(m_camera, value), 0);
    // 0xFF80 has high byte 0xFF = 255, and 255 - 256 = -1.0.
    EXPECT_EQ(value, -1.0);
    // The current exposure is the pair 0x312A (high) and 0x312C (low): 0x0001 and 0x0002 combine
    // into 0x10002. The current gain comes from 0x312E = 0x0307, of which only the low byte 7 is
    // returned.
    mcu.Set16(0x312A, 0x0001);
    mcu.Set16(0x312C, 0x0002);
    mcu.Set16(0x312E, 0x0307);
    uint32_t exposure = 0;
    uint8_t gain = 0;
    ASSERT_EQ(LcGetCurrentExposureTime(m_camera, exposure), 0);
    EXPECT_EQ(exposure, 0x10002u);
    ASSERT_EQ(LcGetCurrentExposureGain(m_camera, gain), 0);
    EXPECT_EQ(gain, 7);
}

TEST_F(LegacyControlCasesTest, FailedTransfersAreReportedWithTheControlsMessages) {
    OpenCamera(LegacyModule::Mipi);
    // With the sub-device no longer answering, every control transfer on this MIPI route fails.
    m_module->SensorControls().Faults().StopAnswering();
    double value = 0;
    FLIP_MODE flip = FLIP_MODE_BOTH;
    // Each case pins the log level, the operation name and the message text exactly as the failing
    // call emits them. Some failures log at debug and others at error.
    const struct {
        std::function<int()> call;
        const char* level;
        const char* operation;
        const char* message;
    } cases[] = {
        {[&] { return LcSetBrightness(m_camera, 0.5); }, "debug", "SetBrightness",
         "V4L2_Write Brightness Failed"},
        {[&] { return LcGetGamma(m_camera, value); }, "debug", "GetGamma",
         "V4L2_Read Gamma Fialed"},
        {[&] { return LcSetContrast(m_camera, 1.0); }, "error", "SetContrast",
         "V4L2_Write Contrast Failed"},
        {[&] { return LcSetSharpening(m_camera, 1.0); }, "debug", "SetSharpening",
         "V4L2_Write Sharpening Failed"},
        {[&] { return LcSetDigitalZoomTarget(m_camera, 1.5); }, "error", "SetDigitalZoomTarget",
         "V4L2_Write Zoom Target Failed"},
        {[&] { return LcGetFlipMode(m_camera, flip); }, "debug", "GetFlipMode",
         "V4L2_Read HFlip or VFlip Failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        LrLogCapture log;
        EXPECT_EQ(c.call(), -1);
        EXPECT_TRUE(log.HasLine(c.level, c.operation, c.message)) << log.Text();
    }
    // The failed flip read leaves its output as it was.
    EXPECT_EQ(flip, FLIP_MODE_BOTH);

    // A register that cannot be read gives -1 and leaves the output alone.
    OpenCamera(LegacyModule::UsbRez);
    // Now the bridge stops answering on the ISP route, so a register read fails there too.
    Bridge().Faults().StopAnswering();
    value = 42;
    EXPECT_EQ(LcGetDenoise(m_camera, value), -1);
    EXPECT_EQ(value, 42);
}

// On MIPI a flip mode is split across two boolean controls on write and recombined from both on
// read.
TEST_F(LegacyControlCasesTest, FlipOnMipiIsTwoControls) {
    OpenCamera(LegacyModule::Mipi);
    ASSERT_EQ(LcSetFlipMode(m_camera, FLIP_MODE_HFLIP), 0);
    EXPECT_EQ(m_module->SensorControls().Value(V4L2_CID_HFLIP), 1);
    EXPECT_EQ(m_module->SensorControls().Value(V4L2_CID_VFLIP), 0);
    FLIP_MODE flip = FLIP_MODE_NORMAL;
    ASSERT_EQ(LcGetFlipMode(m_camera, flip), 0);
    EXPECT_EQ(flip, FLIP_MODE_HFLIP);
}

// A ZEMI module on MIPI: the sensor driver's controls carry the words without the MCU's bias;
// the controls without a sub-device control go to the AP1302 over i2c-dev; what only a ZEMS
// module has is refused.
TEST_F(LegacyControlCasesTest, ZemiOnMipiUsesTheSensorControlsAndTheIspRegisters) {
    // A ZEMI module has no MCU bias: brightness 0.5 lands as 0x0800, where a ZEMS module writes
    // 0x1800. Denoise -1 lands as the ISP's two's-complement word 0xF000 at 0x700C.
    OpenCamera(LegacyModule::MipiZemi);
    sim::RegisterFile& isp = m_module->Ap1302();
    sim::ControlTable& controls = m_module->SensorControls();
    ASSERT_EQ(LcSetBrightness(m_camera, 0.5), 0);
    EXPECT_EQ(controls.Value(V4L2_CID_BRIGHTNESS), 0x0800);
    ASSERT_EQ(LcSetDenoise(m_camera, -1.0), 0);
    EXPECT_EQ(isp.Get16(0x700C), 0xF000);
    // The JPEG word is the tag 0x4400 with the quality 90 = 0x5A in its low byte, giving 0x445A.
    ASSERT_EQ(LcSetJpegQual(m_camera, 90), 0);
    EXPECT_EQ(isp.Get16(0x1018), 0x445A);
    ASSERT_EQ(LcSetThroughPut(m_camera, 0x123), 0);
    EXPECT_EQ(isp.Get16(0x6132), 0x123 << 6);
    // With automatic gain set directly in the ISP's mode word, the cap of 30 also writes the frame
    // period 33333 into the low exposure word, as on the USB ISP route.
    isp.Set16(0x5002, 0x2099);  // automatic gain
    ASSERT_EQ(LcSetMaxFPS(m_camera, 30), 0);
    EXPECT_EQ(isp.Get16(0x2020), 0x1E00);
    EXPECT_EQ(isp.Get16(0x500E), 33333);
    uint8_t fps = 0;
    ASSERT_EQ(LcGetMaxFPS(m_camera, fps), 0);
    EXPECT_EQ(fps, 30);
    // The current gain is the low byte of 0x00F4: 0x0105 gives 5.
    isp.Set16(0x00F4, 0x0105);
    uint8_t gain = 0;
    ASSERT_EQ(LcGetCurrentExposureGain(m_camera, gain), 0);
    EXPECT_EQ(gain, 5);

    // The exposure limits and BSL mode are refused on ZEMI with their own messages.
    LrLogCapture log;
    uint32_t time = 0;
    EXPECT_EQ(LcGetExposureMinimum(m_camera, time), -1);
    EXPECT_EQ(LcSetExposureMaximum(m_camera, 0), -1);
    EXPECT_TRUE(log.Contains("] Does not support exposure minimum time.")) << log.Text();
    EXPECT_TRUE(log.Contains("] Does not support set exposure maximum time.")) << log.Text();
    EXPECT_EQ(LcSetBslMode(m_camera, BSL_MODE_ON), -1);
    EXPECT_TRUE(log.Contains("] Not support BSL Mode ")) << log.Text();
}

TEST_F(LegacyControlCasesTest, BslModeOnEachRoute) {
    // Behind the bridge: one SET_CUR of selector 12, no wait.
    OpenCamera(LegacyModule::UsbZems);
    // Behind the bridge, BSL on is a single transfer: selector 0x0C, data {1}. The module enters
    // loader mode and nothing sleeps.
    ASSERT_EQ(LcSetBslMode(m_camera, BSL_MODE_ON), 0);
    ASSERT_EQ(Bridge().Log().size(), 1u);
    EXPECT_EQ(Bridge().Log()[0].selector, 0x0C);
    EXPECT_EQ(Bridge().Log()[0].data, (std::vector<uint8_t>{1}));
    EXPECT_TRUE(m_module->LoaderMode());
    EXPECT_TRUE(m_sleep.Sleeps().empty());
    BSL_MODE mode = BSL_MODE_OFF;
    LrLogCapture log;
    // The bridge route has no BSL getter. It returns -1 and logs at trace level.
    EXPECT_EQ(LcGetBslMode(m_camera, mode), -1);
    EXPECT_TRUE(log.Contains("[trace] [GetBslMode][")) << log.Text();
    EXPECT_TRUE(log.Contains("] No need to get BSL Mode"));

    // On MIPI the driver without the first control takes the alternative one; the MCU then
    // restarts for a second.
    OpenCamera(LegacyModule::Mipi);
    // The same capture is reused across reopenings, so it is cleared here to keep the earlier
    // messages out of the MIPI checks.
    log.Clear();
    ASSERT_EQ(LcSetBslMode(m_camera, BSL_MODE_ON), 0);
    EXPECT_TRUE(m_module->LoaderMode());
    EXPECT_TRUE(log.Contains("] V4L2_Write BSL Mode Failed, trying alternative ID")) << log.Text();
    // On MIPI, after the write a single one-second sleep is recorded, and the later getter reports
    // BSL on.
    EXPECT_EQ(m_sleep.Sleeps(), (std::vector<std::chrono::nanoseconds>{1s}));
    ASSERT_EQ(LcGetBslMode(m_camera, mode), 0);
    EXPECT_EQ(mode, BSL_MODE_ON);
    EXPECT_EQ(LcSetBslMode(m_camera, static_cast<BSL_MODE>(2)), -1);
    EXPECT_TRUE(log.Contains("] Invalid BSL Mode"));
    // This entry point turns BSL off, and the module then leaves loader mode.
    EXPECT_EQ(legacy_api_internal::LcSetBslMode(m_camera, BSL_MODE_OFF), 0);
    EXPECT_FALSE(m_module->LoaderMode());

    OpenCamera(LegacyModule::UsbRez);
    // The ISP route has no BSL mode: the call is refused without any bridge transfer.
    EXPECT_EQ(LcSetBslMode(m_camera, BSL_MODE_ON), -1);
    EXPECT_TRUE(Bridge().Log().empty());
}

// The ISP's current exposure is the word pair 0x00E8 (high) and 0x00EA (low), behind the bridge
// and over i2c-dev on MIPI; a ZEMI module's gain control takes the ISP's word, the gain in its
// high byte, as the ISP's register does.
TEST_F(LegacyControlCasesTest, ZemiCurrentExposureIsARegisterPairAndItsGainTheIspWord) {
    // The same register pair is read on both routes: 0x0001 high and 0x0002 low give 0x10002.
    for (LegacyModule kind : {LegacyModule::UsbRez, LegacyModule::MipiZemi}) {
        SCOPED_TRACE(static_cast<int>(kind));
        OpenCamera(kind);
        m_module->Ap1302().Set16(0x00E8, 0x0001);
        m_module->Ap1302().Set16(0x00EA, 0x0002);
        uint32_t exposure = 0;
        ASSERT_EQ(LcGetCurrentExposureTime(m_camera, exposure), 0);
        EXPECT_EQ(exposure, 0x10002u);
    }
    // After the loop the camera is the ZEMI MIPI one. Gain 2 is written to the control with the
    // gain in its high byte, 0x0200, and 0x0700 reads back as 7.
    ASSERT_EQ(LcSetExposureGain(m_camera, 2), 0);
    EXPECT_EQ(m_module->SensorControls().Value(V4L2_CID_GAIN), 0x0200);
    m_module->SensorControls().SetValue(V4L2_CID_GAIN, 0x0700);
    uint8_t gain = 0;
    ASSERT_EQ(LcGetExposureGain(m_camera, gain), 0);
    EXPECT_EQ(gain, 7);
}

}  // namespace
