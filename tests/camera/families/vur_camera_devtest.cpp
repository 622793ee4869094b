// The VUR family on the emulated board: a ZEMS module behind the USB bridge, found by discovery
// through the configuration's VUR family, made by the manager's family switch and driven through
// the public functions, with the module MCU's register map answering through the bridge's tunnel.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "AP1302Model.h"
#include "BootdataHeader.h"
#include "BoardPresets.h"
#include "EmulatedBoard.h"
#include "LogCapture.h"
#include "camera/families/LxVURCamera.h"
#include "McuModel.h"
#include "ModuleOnBoard.h"
#include "tests/camera/families/vurzems_fixtures.h"

namespace {

using namespace vurzems;
using sim::CameraModule;

// Device node handed to discovery when the camera is opened in SetUp.
constexpr const char* kNode = "/dev/video0";
// Size in bytes of every tunnel transfer on selector 6; Ap1302RegistersPassThroughTheMcu checks
// that both the write and the read request are padded to exactly this length.
constexpr uint16_t kTunnelBlock = 256;  // a bridge in front of a ZEMS module

// One MCU register write as seen by the module: the start register and the bytes that arrived,
// high byte first, so 30 written as a word arrives as {0x00, 0x1E}.
struct Write {
    uint32_t reg;
    std::vector<uint8_t> bytes;
    // Lets EXPECT_EQ compare whole vectors of writes, which requires both the register and every
    // data byte to match.
    bool operator==(const Write& other) const { return reg == other.reg && bytes == other.bytes; }
};

// googletest finds this printer through argument-dependent lookup, so failing comparisons show
// writes as registers with their bytes instead of raw memory.
void PrintTo(const Write& write, std::ostream* os) {
    *os << std::hex << "0x" << write.reg << ":";
    for (uint8_t byte : write.bytes) {
        *os << " " << static_cast<int>(byte);
    }
}

// Builds one emulated board with a single UVC camera whose module is a VUR-kind simulated module
// with an MCU register map, then opens it through discovery; each test starts with empty logs.
class VurCameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The register map must be plugged before the board is built, because the board copies the
        // description and its attached module when it is constructed.
        m_mcu = &sim::PlugMcuRegisterMap(*m_module);
        board::Board description;
        description.usbCameras.push_back(
            board::UvcCamera(0x2560, 0xc128, "VUR-130 Camera", "SN0001", "1", 0));
        // Attaches the module to the camera record just pushed, so the board routes that camera's
        // extension-unit traffic to this module.
        sim::PlugUsbModule(description.usbCameras.back(), m_module);
        m_board = std::make_unique<board::EmulatedBoard>(description);
        ConfigMap config;
        // The configuration lists only the VUR family with one product; discovery has to place the
        // "VUR-130 Camera" card under it for the cast on the next lines to succeed.
        config["VUR"]["products"] = {"VUR-130"};
        cameraInfo record;
        m_camera = OpenDiscoveredCamera(config, {}, kNode, record);
        // dynamic_pointer_cast yields null when the manager made a camera of another family, which
        // the ASSERT turns into a setup failure.
        m_vur = std::dynamic_pointer_cast<LxVURCamera>(m_camera);
        ASSERT_NE(m_vur, nullptr) << "a VUR record becomes an LxVURCamera";
        // Discards the traffic and log lines caused by discovery and opening, so tests count only
        // what their own calls produce.
        ClearLogs();
    }

    void ClearLogs() {
        m_module->ExtensionUnit().ClearLog();
        m_module->McuDevice().ClearAccesses();
        m_log.Clear();
    }

    // The MCU writes that arrived, in order.
    std::vector<Write> McuWrites() const {
        std::vector<Write> writes;
        for (const auto& access : m_module->McuDevice().Accesses()) {
            if (access.write) {
                writes.push_back({access.reg, access.data});
            }
        }
        return writes;
    }

    // Reads one image-processing property through the public getter; -12345 is a marker value, and
    // a failing getter is reported by the EXPECT while the marker is still returned.
    int Get(P property) {
        int value = -12345;
        int autoFlag = -1;
        EXPECT_EQ(LxGetISPImageProcessing(m_camera, property, value, autoFlag), 0);
        return value;
    }

    // Created as a member initialiser so the module already exists when SetUp plugs devices into
    // it.
    std::shared_ptr<CameraModule> m_module = std::make_shared<CameraModule>(sim::ModuleKind::Vur);
    sim::McuRegisterMap* m_mcu = nullptr;
    std::unique_ptr<board::EmulatedBoard> m_board;
    std::shared_ptr<LxCamera> m_camera;
    std::shared_ptr<LxVURCamera> m_vur;
    LogCapture m_log;
};

TEST_F(VurCameraTest, FixedPointControlsWriteTheirWordsAndReadThemBack) {
    // Each word case pairs a value in tenths with the 16-bit word the MCU should receive; the word
    // is checked as one two-byte write, high byte first, and must read back as the same tenths.
    for (const WordCase& c : WordCases()) {
        SCOPED_TRACE(Describe(c.property, c.tenths));
        ClearLogs();
        ASSERT_EQ(LxSetISPImageProcessing(m_camera, c.property, c.tenths), 0);
        const uint8_t high = static_cast<uint8_t>(c.word >> 8);
        const uint8_t low = static_cast<uint8_t>(c.word);
        EXPECT_EQ(McuWrites(), (std::vector<Write>{{c.mcuRegister, {high, low}}}));
        EXPECT_EQ(Get(c.property), c.tenths);
    }
    // The reverse direction: the word is planted in the register directly, without the setter, so
    // the getter's decoding is tested on its own.
    for (const DecodeCase& c : DecodeCases()) {
        SCOPED_TRACE(Describe(c.property, c.word));
        m_mcu->Set16(c.mcuRegister, c.word);
        EXPECT_EQ(Get(c.property), c.tenths);
    }
}

TEST_F(VurCameraTest, ModesTravelAsTheMcuCodesBothWays) {
    struct Case {
        P property;
        int mode;
        uint16_t code;
        uint16_t reg;
    };
    // Each mode number maps to a fixed MCU code in its own register; the same mode must produce
    // that code when written and decode back to the mode when read.
    const Case cases[] = {
        {P::ISP_IMAGE_EXPOSURE_MODE, 0, 0x0000, 0x3116},
        {P::ISP_IMAGE_EXPOSURE_MODE, 1, 0x000C, 0x3116},
        {P::ISP_IMAGE_EXPOSURE_MODE, 2, 0x0009, 0x3116},
        {P::ISP_IMAGE_WHITEBALANCE_MODE, 0, 0x0007, 0x3136},
        {P::ISP_IMAGE_WHITEBALANCE_MODE, 1, 0x000F, 0x3136},
        {P::ISP_IMAGE_SPECIAL_EFFECT_MODE, 0, 0x0000, 0x3164},
        {P::ISP_IMAGE_SPECIAL_EFFECT_MODE, 1, 0x0003, 0x3164},
        {P::ISP_IMAGE_SPECIAL_EFFECT_MODE, 2, 0x0006, 0x3164},
        {P::ISP_IMAGE_SPECIAL_EFFECT_MODE, 3, 0x0007, 0x3164},
        {P::ISP_IMAGE_SPECIAL_EFFECT_MODE, 4, 0x000F, 0x3164},
        {P::ISP_IMAGE_FLICK_MODE, 0, 0x0000, 0x317C},
        {P::ISP_IMAGE_FLICK_MODE, 1, 0x3201, 0x317C},
        {P::ISP_IMAGE_FLICK_MODE, 2, 0x3C01, 0x317C},
        {P::ISP_IMAGE_FLICK_MODE, 3, 0x000E, 0x317C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Describe(c.property, c.mode));
        // 0x5555 is in none of the code tables, so finding the expected code afterwards proves the
        // setter wrote it rather than the register already holding it.
        m_mcu->Set16(c.reg, 0x5555);
        ASSERT_EQ(LxSetISPImageProcessing(m_camera, c.property, c.mode), 0);
        EXPECT_EQ(m_mcu->Get16(c.reg), c.code);
        EXPECT_EQ(Get(c.property), c.mode);
    }

    // A code the MCU does not define is not passed off as the caller's old mode.
    const P modes[] = {P::ISP_IMAGE_EXPOSURE_MODE, P::ISP_IMAGE_WHITEBALANCE_MODE,
                       P::ISP_IMAGE_SPECIAL_EFFECT_MODE, P::ISP_IMAGE_FLICK_MODE};
    // 0x0001 appears in none of the four code tables above, so each getter meets a code it cannot
    // map.
    const uint16_t registers[] = {0x3116, 0x3136, 0x3164, 0x317C};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(Describe(modes[i], 0x0001));
        m_mcu->Set16(registers[i], 0x0001);
        int value = 77;
        int autoFlag = 0;
        // The getter fails and leaves the caller's value at 77 rather than reporting a guessed
        // mode.
        EXPECT_EQ(LxGetISPImageProcessing(m_camera, modes[i], value, autoFlag), -1);
        EXPECT_EQ(value, 77);
    }
    EXPECT_TRUE(m_log.Contains("unknown code 0x0001"));
}

TEST_F(VurCameraTest, OutOfRangeValuesAreRefusedBeforeAnyTransfer) {
    using Call = std::function<int(LxVURCamera&)>;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* function;
        Call call;
        const char* message;  // after the function and line
    };
    // Each case calls a setter with a value just outside its range, or NaN for brightness, which
    // fails every comparison and so is refused as well.
    const std::vector<Case> cases = {
        {"SetExposureMode", [](LxVURCamera& c) { return c.SetExposureMode(3); },
         " Exposure Mode Range: 0 ~ 2"},
        {"SetExposureMode", [](LxVURCamera& c) { return c.SetExposureMode(-1); },
         " Exposure Mode Range: 0 ~ 2"},
        {"SetExposure", [](LxVURCamera& c) { return c.SetExposure(0); },
         "Exposure Time range: 1 ~ 1000000 ms."},
        {"SetExposure", [](LxVURCamera& c) { return c.SetExposure(1000001); },
         "Exposure Time range: 1 ~ 1000000 ms."},
        {"SetExposureMinumum", [](LxVURCamera& c) { return c.SetExposureMinumum(0); },
         "Exposure Minimum Time range: 1 ~ 1000000 ms."},
        {"SetExposureMaximum", [](LxVURCamera& c) { return c.SetExposureMaximum(-5); },
         "Exposure Upper Time range: 1 ~ 1000000 ms."},
        {"SetGain", [](LxVURCamera& c) { return c.SetGain(0); }, " Exosure Gain Range: 1 ~ 64x."},
        {"SetGain", [](LxVURCamera& c) { return c.SetGain(65); }, " Exosure Gain Range: 1 ~ 64x."},
        {"SetWhiteBalanceMode", [](LxVURCamera& c) { return c.SetWhiteBalanceMode(2); },
         " White Balance Mode Range: 0 ~ 1."},
        {"SetWhiteBalanceTemperature",
         [](LxVURCamera& c) { return c.SetWhiteBalanceTemperature(2299); },
         " White Balance Temperature Range: 2300 ~ 15000."},
        {"SetWhiteBalanceTemperature",
         [](LxVURCamera& c) { return c.SetWhiteBalanceTemperature(15001); },
         " White Balance Temperature Range: 2300 ~ 15000."},
        {"SetSpecialEffects", [](LxVURCamera& c) { return c.SetSpecialEffects(5); },
         " Special Effects Range: 0 ~ 4."},
        {"SetFlip", [](LxVURCamera& c) { return c.SetFlip(4); }, " Flip Range: 0 ~ 3."},
        {"SetFlip", [](LxVURCamera& c) { return c.SetFlip(-1); }, " Flip Range: 0 ~ 3."},
        {"SetFlickMode", [](LxVURCamera& c) { return c.SetFlickMode(4); },
         " Flick Mode Range: 0 ~ 3."},
        {"SetJPEGQuality", [](LxVURCamera& c) { return c.SetJPEGQuality(256); },
         " JPEG Quality Range: 0 ~ 255."},
        {"SetBrightness", [](LxVURCamera& c) { return c.SetBrightness(1.01); },
         " Brightness Range: -1 ~ 1."},
        {"SetBrightness", [nan](LxVURCamera& c) { return c.SetBrightness(nan); },
         " Brightness Range: -1 ~ 1."},
        {"SetContrast", [](LxVURCamera& c) { return c.SetContrast(-5.1); },
         " Contrast Range: -5 ~ 5."},
        {"SetSaturation", [](LxVURCamera& c) { return c.SetSaturation(-0.1); },
         " Saturation Range: 0 ~ 5."},
        {"SetGamma", [](LxVURCamera& c) { return c.SetGamma(0.39); }, " Gamma Range: 0.4 ~ 7.9."},
        {"SetGamma", [](LxVURCamera& c) { return c.SetGamma(8.0); }, " Gamma Range: 0.4 ~ 7.9."},
        {"SetSharpness", [](LxVURCamera& c) { return c.SetSharpness(2.1); },
         " Sharpness Range: -2 ~ 2."},
        {"SetDenoise", [](LxVURCamera& c) { return c.SetDenoise(-2.5); },
         " Denoise Range: -2 ~ 2."},
        {"SetBacklightCompensation",
         [](LxVURCamera& c) { return c.SetBacklightCompensation(15.5); },
         " Backlight Compensation Range: -15 ~ 15."},
        {"SetDigitalZoom", [](LxVURCamera& c) { return c.SetDigitalZoom(8.05); },
         " Digital Zoom Range: 1 ~ 8."},
        {"SetDigitalZoom", [](LxVURCamera& c) { return c.SetDigitalZoom(0.9); },
         " Digital Zoom Range: 1 ~ 8."},
        {"SetPan", [](LxVURCamera& c) { return c.SetPan(1.1); }, " Pan Range: 0 ~ 1."},
        {"SetTilt", [](LxVURCamera& c) { return c.SetTilt(-0.1); }, " Tilt Range: 0 ~ 1."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function + std::string(c.message));
        ClearLogs();
        // Every refusal returns -1 and must happen before any extension-unit transfer, which is
        // why the bridge log has to stay empty.
        EXPECT_EQ(c.call(*m_vur), -1);
        EXPECT_TRUE(m_module->ExtensionUnit().Log().empty());
        // Exactly one log line carries the function's tag, so the refusal is reported once and not
        // repeated by a caller further up.
        EXPECT_EQ(m_log.Count("[" + std::string(c.function) + "]["), 1) << m_log.Text();
        EXPECT_TRUE(m_log.Contains(std::string("[error] [") + c.function)) << m_log.Text();
        EXPECT_TRUE(m_log.Contains(c.message)) << m_log.Text();
    }
}

TEST_F(VurCameraTest, ExposureTimesAreSplitUpperHalfFirst) {
    struct Case {
        P property;
        uint16_t upper;
        uint16_t lower;
    };
    // Each 32-bit time lives in two 16-bit registers, the upper half at the lower address and the
    // lower half two bytes above it.
    const Case cases[] = {
        {P::ISP_IMAGE_EXPOSURE_TIME, 0x3118, 0x311A},
        {P::ISP_IMAGE_EXPOSURE_MIN_TIME, 0x310C, 0x310E},
        {P::ISP_IMAGE_EXPOSURE_MAX_TIME, 0x3110, 0x3112},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Describe(c.property, 1000000));
        ClearLogs();
        ASSERT_EQ(LxSetISPImageProcessing(m_camera, c.property, 1000000), 0);
        // 1000000 is 0x000F4240, so the upper word 0x000F goes out first and the lower word 0x4240
        // second.
        EXPECT_EQ(McuWrites(),
                  (std::vector<Write>{{c.upper, {0x00, 0x0F}}, {c.lower, {0x42, 0x40}}}));
        EXPECT_EQ(Get(c.property), 1000000);  // the MCU applied the pair
        ASSERT_EQ(LxSetISPImageProcessing(m_camera, c.property, 1), 0);
        // The minimum value, 1, also round-trips, leaving each time at 0x00000001 for the failure
        // checks below.
        EXPECT_EQ(Get(c.property), 1);
    }

    // A failed half fails the setter; after a failed upper half the lower one is not sent.
    ClearLogs();
    // The first MCU access fails, which is the upper half; the setter returns -1, and since failed
    // accesses are not recorded, no write shows at all.
    m_module->McuDevice().Faults().FailNth(1, EIO);
    EXPECT_EQ(m_vur->SetExposure(33333), -1);
    EXPECT_TRUE(McuWrites().empty());
    // Now the upper half 0x0000 of 33333 (0x00008235) arrives and the lower half fails; the getter
    // still reads 1 because the model keeps the previous value until it has a whole pair.
    m_module->McuDevice().Faults().FailNth(2, EIO);
    EXPECT_EQ(m_vur->SetExposure(33333), -1);
    EXPECT_EQ(McuWrites(), (std::vector<Write>{{0x3118, {0x00, 0x00}}}));
    EXPECT_EQ(Get(P::ISP_IMAGE_EXPOSURE_TIME), 1);  // the MCU never got a whole pair
}

TEST_F(VurCameraTest, AutomaticFlagsFollowTheExposureAndWhiteBalanceModes) {
    // Set32 fills both halves of a pair at once, giving the current, minimum and maximum exposure
    // times 500, 100 and 900.
    m_mcu->Set32(0x3118, 500);
    m_mcu->Set32(0x310C, 100);
    m_mcu->Set32(0x3110, 900);
    m_mcu->Set16(0x3124, 0x0008);
    struct Case {
        uint16_t modeCode;
        int exposureFlag, limitsFlag, gainFlag;
    };
    // Mode codes 0x0000, 0x000C and 0x0009 are modes 0, 1 and 2; the exposure flag is set only for
    // 0x000C, the limit flags for 0x0000 and 0x0009, and the gain flag for 0x000C and 0x0009.
    const Case cases[] = {{0x0000, 0, 1, 0}, {0x000C, 1, 0, 1}, {0x0009, 0, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modeCode);
        m_mcu->Set16(0x3116, c.modeCode);
        int value = 0;
        int flag = -1;
        ASSERT_EQ(m_vur->GetExposure(value, flag), 0);
        EXPECT_EQ(value, 500);
        EXPECT_EQ(flag, c.exposureFlag);
        ASSERT_EQ(m_vur->GetExposureMinumum(value, flag), 0);
        EXPECT_EQ(value, 100);
        EXPECT_EQ(flag, c.limitsFlag);
        ASSERT_EQ(m_vur->GetExposureMaximum(value, flag), 0);
        EXPECT_EQ(value, 900);
        EXPECT_EQ(flag, c.limitsFlag);
        ASSERT_EQ(m_vur->GetGain(value, flag), 0);
        EXPECT_EQ(value, 8);
        EXPECT_EQ(flag, c.gainFlag);
    }

    // An exposure mode the MCU does not define leaves the flag undetermined: the getters fail,
    // their values as read.
    m_mcu->Set16(0x3116, 0x0003);
    int value = 0;
    int flag = -1;
    // The getter still stores the value it read (500) but returns -1; GetGain behaves the same
    // with 8.
    EXPECT_EQ(m_vur->GetExposure(value, flag), -1);
    EXPECT_EQ(value, 500);
    EXPECT_EQ(m_vur->GetGain(value, flag), -1);
    EXPECT_EQ(value, 8);

    // The temperature is automatic in automatic white balance only; an unreadable or unknown
    // white-balance mode reports it as manual.
    m_mcu->Set16(0x3138, 6500);
    // Only code 0x000F gives flag 1; the manual code 0x0007 and the undefined 0x1234 both give 0,
    // and the getter succeeds in every case.
    const std::pair<uint16_t, int> balances[] = {{0x000F, 1}, {0x0007, 0}, {0x1234, 0}};
    for (const auto& [code, expected] : balances) {
        m_mcu->Set16(0x3136, code);
        flag = -1;
        ASSERT_EQ(m_vur->GetWhiteBalanceTemperature(value, flag), 0);
        EXPECT_EQ(value, 6500);
        EXPECT_EQ(flag, expected);
    }
}

TEST_F(VurCameraTest, AutoGainExposureModeIsGatedOnBothFirmwareVersions) {
    struct Case {
        std::array<uint8_t, 4> bridge;
        std::array<uint8_t, 4> mcu;
        bool mcuUnreadable;
        int result;
        const char* message;
    };
    const Case cases[] = {
        {{24, 7, 3, 0}, {24, 7, 3, 1}, false, -1, "] UVC version not support AE mode AUTO_GAIN"},
        {{24, 7, 3, 1}, {24, 7, 1, 0}, false, -1, "] ZEMS version not support AE mode AUTO_GAIN"},
        {{24, 7, 3, 1}, {24, 7, 3, 1}, true, -1, "] ZEMS version not support AE mode AUTO_GAIN"},
        {{24, 7, 3, 1}, {24, 7, 1, 1}, false, 0, nullptr},  // both gates passed exactly
        {{25, 1, 1, 1}, {24, 8, 0, 0}, false, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        m_module->ExtensionUnit().SetFirmwareVersion(c.bridge);
        m_mcu->SetFirmwareVersion(c.mcu);
        // Each attempt starts from mode code 0x000C, so a refused attempt can be recognised by the
        // register still holding it.
        m_mcu->Set16(0x3116, 0x000C);
        ClearLogs();
        if (c.mcuUnreadable) {
            // Failing the first MCU access makes the MCU version unreadable, and the setter treats
            // that the same as a version that is too old.
            m_module->McuDevice().Faults().FailNth(1, EIO);
        }
        EXPECT_EQ(LxSetISPImageProcessing(m_camera, P::ISP_IMAGE_EXPOSURE_MODE, 2), c.result);
        if (c.message != nullptr) {
            EXPECT_TRUE(m_log.Contains(std::string("[SetExposureMode][")));
            EXPECT_TRUE(m_log.Contains(c.message)) << m_log.Text();
            // A refused attempt writes nothing, so the register keeps 0x000C; an accepted one
            // leaves the mode-2 code 0x0009.
            EXPECT_EQ(m_mcu->Get16(0x3116), 0x000C);
            EXPECT_TRUE(McuWrites().empty());
        } else {
            EXPECT_EQ(m_mcu->Get16(0x3116), 0x0009);
        }
    }

    // An old bridge is refused before any MCU register is touched; other modes are not gated.
    m_module->ExtensionUnit().SetFirmwareVersion({24, 7, 3, 0});
    ClearLogs();
    EXPECT_EQ(m_vur->SetExposureMode(2), -1);
    // With an old bridge not even the MCU version is read, so the bridge check has to come first;
    // mode 1 is still written afterwards.
    EXPECT_TRUE(m_module->McuDevice().Accesses().empty());
    EXPECT_EQ(m_vur->SetExposureMode(1), 0);
    EXPECT_EQ(m_mcu->Get16(0x3116), 0x000C);
}

TEST_F(VurCameraTest, OneByteSettingsFlipAndTheOpenFlipDefault) {
    ASSERT_EQ(LxSetMaxFPS(m_camera, 30), 0);
    ASSERT_EQ(LxSetThroughPut(m_camera, 0xABCD), 0);
    ASSERT_EQ(LxSetISPImageProcessing(m_camera, P::ISP_IMAGE_JPEG_QUALITY, 233), 0);
    ASSERT_EQ(LxSetISPImageProcessing(m_camera, P::ISP_IMAGE_EXPOSURE_GAIN, 64), 0);
    // Each byte-sized setting still goes out as a 16-bit word with a zero high byte: 30 is 0x1E,
    // 233 is 0xE9 and gain 64 is 0x40, while throughput fills both bytes.
    EXPECT_EQ(McuWrites(), (std::vector<Write>{{0x310A, {0x00, 0x1E}},
                                               {0x3108, {0xAB, 0xCD}},
                                               {0x3180, {0x00, 0xE9}},
                                               {0x3124, {0x00, 0x40}}}));
    uint8_t fps = 0;
    uint16_t throughPut = 0;
    ASSERT_EQ(LxGetMaxFPS(m_camera, fps), 0);
    ASSERT_EQ(LxGetThroughPut(m_camera, throughPut), 0);
    EXPECT_EQ(fps, 30);
    EXPECT_EQ(throughPut, 0xABCD);
    EXPECT_EQ(Get(P::ISP_IMAGE_JPEG_QUALITY), 233);

    // Each flip value 0 to 3 goes to register 0x3162 unchanged in the low byte and reads back
    // unchanged.
    for (int flip = 0; flip <= 3; ++flip) {
        SCOPED_TRACE(flip);
        ClearLogs();
        ASSERT_EQ(LxSetISPImageProcessing(m_camera, P::ISP_IMAGE_FLIP_MODE, flip), 0);
        EXPECT_EQ(McuWrites(), (std::vector<Write>{{0x3162, {0x00, static_cast<uint8_t>(flip)}}}));
        EXPECT_EQ(Get(P::ISP_IMAGE_FLIP_MODE), flip);
    }

    // The flip mode the module holds when the camera is opened is the flip default.
    m_mcu->Set16(0x3162, 0x0002);
    ASSERT_EQ(LxClose(m_camera), 0);
    // Reopening reads the flip register again, so the range query's default becomes the 2 planted
    // just before.
    ASSERT_EQ(LxOpen(m_camera), 0);
    int min = 0, max = 0, step = 0, def = -1;
    ASSERT_EQ(LxGetISPImageProcessingRange(m_camera, P::ISP_IMAGE_FLIP_MODE, min, max, step, def),
              0);
    EXPECT_EQ(def, 2);
}

TEST_F(VurCameraTest, CurrentExposureAndGainFollowTheManualOnes) {
    ASSERT_EQ(LxSetISPImageProcessing(m_camera, P::ISP_IMAGE_EXPOSURE_MODE, 0), 0);
    ASSERT_EQ(LxSetISPImageProcessing(m_camera, P::ISP_IMAGE_EXPOSURE_TIME, 70000), 0);
    ASSERT_EQ(LxSetISPImageProcessing(m_camera, P::ISP_IMAGE_EXPOSURE_GAIN, 12), 0);
    uint32_t exposure = 0;
    uint8_t gain = 0;
    ASSERT_EQ(LxGetCurrentExposure(m_camera, exposure), 0);
    ASSERT_EQ(LxGetCurrentGain(m_camera, gain), 0);
    // Manual exposure 70000 and gain 12 show up as the current values, which the camera reads from
    // their own registers.
    EXPECT_EQ(exposure, 70000u);
    EXPECT_EQ(gain, 12);
    // The current values are read-only in the map: each half separately, upper first.
    EXPECT_EQ(m_module->McuDevice().Accesses(0x312A).back().data,
              (std::vector<uint8_t>{0x00, 0x01}));
    EXPECT_EQ(m_module->McuDevice().Accesses(0x312C).back().data,
              (std::vector<uint8_t>{0x11, 0x70}));
}

TEST_F(VurCameraTest, TimestampFrameCounterAndTheirResets) {
    // The timestamp is a signed whole part plus a 32-bit fraction; 0x80000000 is one half, so 2
    // gives 2.5 and -1 gives -0.5.
    const std::pair<int32_t, float> stamps[] = {{2, 2.5f}, {-1, -0.5f}};
    for (const auto& [whole, seconds] : stamps) {
        m_mcu->SetTimestamp(whole, 0x80000000u);
        float read = 0;
        ASSERT_EQ(LxGetTimestamp(m_camera, read), 0);
        EXPECT_FLOAT_EQ(read, seconds);
    }
    m_mcu->SetFrameCount(7);
    uint8_t count = 0;
    ASSERT_EQ(LxGetFrameCount(m_camera, count), 0);
    EXPECT_EQ(count, 7);

    struct Reset {
        const char* function;
        int (*call)(std::shared_ptr<LxCamera>);
        uint8_t bit;
        const char* standby;
    };
    // Each reset sets its own bit in the high byte of register 0x3184 and is refused while the
    // module is in standby.
    const Reset resets[] = {
        {"ResetTimestamp", LxResetTimestamp, 0x01,
         "] Fail to reset the Timestamp. Camera is in standby mode."},
        {"ResetFrameCount", LxResetFrameCount, 0x02,
         "] Fail to reset the Frame Count. Camera is in standby mode."},
    };
    for (const Reset& r : resets) {
        SCOPED_TRACE(r.function);
        m_mcu->SetStandby(false);
        // The low byte 0x0004 planted here must come back in the reset write, so the reset keeps
        // the register's other byte and sets only its own bit above it.
        m_mcu->Set16(0x3184, 0x0004);
        ClearLogs();
        ASSERT_EQ(r.call(m_camera), 0);
        EXPECT_EQ(McuWrites(), (std::vector<Write>{{0x3184, {static_cast<uint8_t>(r.bit), 0x04}}}));

        m_mcu->SetStandby(true);
        ClearLogs();
        EXPECT_EQ(r.call(m_camera), -1);
        // In standby the reset returns -1 before writing anything and logs the standby message
        // under the function's tag.
        EXPECT_TRUE(McuWrites().empty());
        EXPECT_TRUE(m_log.Contains(std::string("[") + r.function + "]["));
        EXPECT_TRUE(m_log.Contains(r.standby)) << m_log.Text();
    }
    // Only the reset outside standby reached the module, so each counter was reset exactly once;
    // the frame count set to 7 above now reads 0.
    EXPECT_EQ(m_mcu->TimestampResets(), 1u);
    EXPECT_EQ(m_mcu->FrameCountResets(), 1u);
    ASSERT_EQ(LxGetFrameCount(m_camera, count), 0);
    EXPECT_EQ(count, 0);
}

TEST_F(VurCameraTest, Ap1302RegistersPassThroughTheMcu) {
    ASSERT_EQ(LxAP1302I2CWrite(m_camera, 0x6132, 0x1234), 0);
    EXPECT_EQ(m_module->Ap1302().Get16(0x6132), 0x1234);
    m_module->Ap1302().Set16(0x00F4, 0xBEEF);
    uint16_t value = 0;
    ASSERT_EQ(LxAP1302I2CRead(m_camera, 0x00F4, value), 0);
    EXPECT_EQ(value, 0xBEEF);

    const auto log = m_module->ExtensionUnit().Log();
    // The write is one transfer; the read is a request followed by a separate answer transfer,
    // giving three entries in all.
    ASSERT_EQ(log.size(), 3u);  // the write; the read's request and answer
    const std::vector<uint8_t> write = {0x90, 0x04, 0xF0, 0x00, 0x61, 0x32, 0x00, 0x02, 0x12, 0x34};
    const std::vector<uint8_t> read = {0x91, 0x04, 0xF0, 0x00, 0x00, 0xF4, 0x00, 0x02, 0x00, 0x00};
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(log[i].selector, 6);
        ASSERT_EQ(log[i].data.size(), kTunnelBlock);
        // The register 0x6132 and value 0x1234 of the write appear as big-endian bytes in the
        // request; the read request carries 0x00F4 with zeros where a value would go.
        EXPECT_EQ(std::vector<uint8_t>(log[i].data.begin(), log[i].data.begin() + 10),
                  i == 0 ? write : read);
    }

    // A bridge answering with another length byte does not move where the value is taken from.
    m_module->ExtensionUnit().SetSelectorHandler(6,
                                                 [](uint8_t query, uint8_t* data, uint16_t size) {
                                                     if (query == UVC_GET_CUR) {
                                                         std::fill_n(data, size, 0x00);
                                                         data[1] = 0xFE;
                                                         data[8] = 0xCA;
                                                         data[9] = 0xFE;
                                                     }
                                                     return 0;
                                                 });
    ASSERT_EQ(LxAP1302I2CRead(m_camera, 0x00F4, value), 0);
    // The value still comes from bytes 8 and 9, high byte first, whatever byte 1 holds.
    EXPECT_EQ(value, 0xCAFE);
}

TEST_F(VurCameraTest, LoaderModeAndFirmwareVersion) {
    // Each loader-mode change is a single SET_CUR on selector 0x0C carrying one byte, 1 to enter
    // and 0 to leave, with no read in between, so two calls log two entries.
    ASSERT_EQ(m_vur->SetBSLMode(1), 0);
    EXPECT_TRUE(m_module->LoaderMode());
    ASSERT_EQ(m_vur->SetBSLMode(0), 0);
    EXPECT_FALSE(m_module->LoaderMode());
    const auto log = m_module->ExtensionUnit().Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].selector, 0x0C);
    EXPECT_EQ(log[0].query, UVC_SET_CUR);
    EXPECT_EQ(log[0].data, std::vector<uint8_t>{1});
    // A failing extension-unit transfer makes the setter return -1.
    m_module->ExtensionUnit().Faults().FailNth(1, EPIPE);
    EXPECT_EQ(m_vur->SetBSLMode(1), -1);

    std::string version;
    ASSERT_EQ(LxGetZEMSFirmwareVersion(m_camera, version), 0);
    EXPECT_EQ(version, "24.07.03.01");
    m_mcu->SetFirmwareVersion({9, 12, 0, 100});
    ASSERT_EQ(LxGetZEMSFirmwareVersion(m_camera, version), 0);
    // Each field is printed as at least two decimal digits, so 9 becomes "09" and 100 stays "100".
    EXPECT_EQ(version, "09.12.00.100");
    m_module->McuDevice().Faults().FailNth(1, EIO);
    EXPECT_EQ(LxGetZEMSFirmwareVersion(m_camera, version), -1);
    // A failed read leaves the caller's string as it was.
    EXPECT_EQ(version, "09.12.00.100");
}

TEST_F(VurCameraTest, SensorAccessGoesThroughTheAp1302BehindTheMcu) {
    sim::PlugAP1302(*m_module);
    sim::ImageSensorModel& sensor = sim::PlugImageSensor(*m_module, 0x0A5A, 0x3800);
    // Sensor registers at the given address are reached through the AP1302, which is itself
    // reached through the MCU, so both directions end in the plugged sensor model.
    ASSERT_EQ(LxAP1302SensorRegisterWrite(m_camera, 0x20, 0x3100, 0xBEEF), 0);
    EXPECT_EQ(sensor.Get16(0x3100), 0xBEEF);
    sensor.Set16(0x3102, 0x0F0E);
    uint16_t value = 0;
    ASSERT_EQ(LxAP1302SensorRegisterRead(m_camera, 0x20, 0x3102, value), 0);
    EXPECT_EQ(value, 0x0F0E);
    // Sensor access goes through MCU register 0xF00060AC; the unique-ID path below must avoid it.
    EXPECT_FALSE(m_module->McuDevice().Accesses(0xF00060AC).empty());

    // A version-3 header with its fixed checksum set holds the sensor's unique ID.
    sim::HeaderV3Fields header;
    // The sixteen fuse bytes are expected back as 32 upper-case hex digits in the same order.
    header.sensorFuseId = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                           0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
    m_module->SetBootdataHeader(sim::MakeHeaderV3(header));
    ClearLogs();
    std::string id;
    ASSERT_EQ(LxGetSensorUniqueID(m_camera, id), 0);
    EXPECT_EQ(id, "0123456789ABCDEF1032547698BADCFE");
    // With a valid header present, the ID comes from the header and no sensor access is made.
    EXPECT_TRUE(m_module->McuDevice().Accesses(0xF00060AC).empty());
}

TEST_F(VurCameraTest, StoredProfileOperationsAreGatedOnTheMcuFirmware) {
    const std::vector<std::pair<const char*, std::function<int(std::shared_ptr<LxCamera>)>>>
        operations = {
            {"GetKMRProfileConfig",
             [](std::shared_ptr<LxCamera> c) {
                 std::string json;
                 return LxGetKMRProfileConfig(c, json);
             }},
            {"GetKMRProfileFlag",
             [](std::shared_ptr<LxCamera> c) {
                 LX_KMR_PROFILE_FLAG flag{};
                 return LxGetKMRProfileFlag(c, flag);
             }},
            {"SetKMRProfileFlag",
             [](std::shared_ptr<LxCamera> c) {
                 return LxSetKMRProfileFlag(c, LX_KMR_PROFILE_FLAG::ENABLED);
             }},
        };
    const char* old = "] KMR profile only support ZEMS firmware version higher than 24.07.01.00.";
    const char* unreadable = "] Get ZEMS firmware version failed.";
    for (const auto& [function, call] : operations) {
        SCOPED_TRACE(function);
        m_mcu->SetFirmwareVersion({24, 7, 0, 9});
        ClearLogs();
        EXPECT_EQ(call(m_camera), -1);
        EXPECT_TRUE(m_log.Contains(std::string("[error] [") + function + "][")) << m_log.Text();
        EXPECT_TRUE(m_log.Contains(old)) << m_log.Text();

        // With the version read failing, each operation reports that the version could not be read
        // instead of calling it old.
        m_module->McuDevice().Faults().FailNth(1, EIO);
        m_log.Clear();
        EXPECT_EQ(call(m_camera), -1);
        EXPECT_TRUE(m_log.Contains(unreadable)) << m_log.Text();

        // The gate's own version passes on to the profile reader.
        m_mcu->SetFirmwareVersion({24, 7, 1, 0});
        m_log.Clear();
        // The result is not checked here: only the absence of both gate messages shows that the
        // operation got past the gate.
        call(m_camera);
        EXPECT_FALSE(m_log.Contains(old));
        EXPECT_FALSE(m_log.Contains(unreadable));
    }
}

TEST_F(VurCameraTest, AModuleThatStopsAnsweringFailsEveryControlAndLeavesOutputs) {
    // From here on every MCU access fails with ENXIO, while the extension unit still answers.
    m_module->McuDevice().Faults().StopAnswering(ENXIO);
    for (int p = 0; p < static_cast<int>(P::ISP_IMAGE_PROP_MAX); ++p) {
        const P property = static_cast<P>(p);
        SCOPED_TRACE(Describe(property, 0));
        int min = 0, max = 0, step = 0, def = 0;
        // The range query still succeeds, so it needs no MCU access at this point.
        ASSERT_EQ(LxGetISPImageProcessingRange(m_camera, property, min, max, step, def), 0);
        EXPECT_EQ(LxSetISPImageProcessing(m_camera, property, def), -1);
        int value = 4242;
        int autoFlag = 4242;
        EXPECT_EQ(LxGetISPImageProcessing(m_camera, property, value, autoFlag), -1);
        // Each failing getter returns -1 and leaves the auto flag at the caller's 4242.
        EXPECT_EQ(autoFlag, 4242);
    }
    uint8_t byte = 99;
    uint16_t word = 99;
    uint32_t exposure = 99;
    float seconds = 9.0f;
    EXPECT_EQ(LxGetCurrentGain(m_camera, byte), -1);
    EXPECT_EQ(LxGetMaxFPS(m_camera, byte), -1);
    EXPECT_EQ(LxGetFrameCount(m_camera, byte), -1);
    EXPECT_EQ(LxGetThroughPut(m_camera, word), -1);
    EXPECT_EQ(LxAP1302I2CRead(m_camera, 0x0000, word), -1);
    EXPECT_EQ(LxGetCurrentExposure(m_camera, exposure), -1);
    EXPECT_EQ(LxGetTimestamp(m_camera, seconds), -1);
    // None of the failing getters touches its output, so each keeps the value set before the call.
    EXPECT_EQ(byte, 99);
    EXPECT_EQ(word, 99);
    EXPECT_EQ(exposure, 99u);
    EXPECT_EQ(seconds, 9.0f);
    EXPECT_EQ(LxSetMaxFPS(m_camera, 30), -1);
    EXPECT_EQ(LxSetThroughPut(m_camera, 1), -1);
    EXPECT_EQ(LxAP1302I2CWrite(m_camera, 0x0000, 1), -1);
    EXPECT_EQ(LxResetTimestamp(m_camera), -1);
    EXPECT_EQ(LxResetFrameCount(m_camera), -1);
}

TEST_F(VurCameraTest, TheDefaultWalkLandsEveryDefaultInTheMap) {
    // Setting every default in one call must succeed on a module that answers; the map then holds
    // the default of each control.
    ASSERT_EQ(LxSetISPImageProcessingDefault(m_camera), 0) << m_log.Text();
    EXPECT_EQ(m_mcu->Get16(0x3116), 0x000C);  // automatic exposure, written last
    // Both words read as 4096 per unit: 0x2333 is 9011, about 2.2 × 4096, and 0x1000 is exactly
    // 4096.
    EXPECT_EQ(m_mcu->Get16(0x3150), 0x2333);  // gamma 2.2
    EXPECT_EQ(m_mcu->Get16(0x3130), 0x1000);  // backlight compensation 1
    EXPECT_EQ(m_mcu->Get16(0x3180), 233);     // JPEG quality on a USB module
    // The default exposure time is 33333, stored across the 0x3118 pair.
    EXPECT_EQ(m_mcu->Get32(0x3118), 33333u);
}

}  // namespace
