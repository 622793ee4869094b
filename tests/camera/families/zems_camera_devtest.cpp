// The ZEMS family on the emulated board: a ZEMS module on an i.MX board's MIPI path, found and
// named by discovery (a temporary camera of the family reads the module's product name), made by
// the manager's family switch and driven through the public functions. The sensor driver's
// controls answer on the sub-device and pass the module's words on to its MCU; the MCU and the
// AP1302 behind it answer on the host's I2C adapter at the module's own address.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AP1302Model.h"
#include "BootdataHeader.h"
#include "BoardPresets.h"
#include "EmulatedBoard.h"
#include "LogCapture.h"
#include "camera/families/LxZEMSCamera.h"
#include "McuModel.h"
#include "ModuleOnBoard.h"
#include "ZemsSensorDriver.h"
#include "tests/camera/families/vurzems_fixtures.h"

namespace {

using namespace vurzems;
using sim::CameraModule;
using sim::ControlTransfer;

// The sub-device name ends in the same 0x1A that kModuleAddress gives the module, so the board,
// the module and the expected I2C traffic all agree on one address.
constexpr const char* kSensor = "zems 2-001a";
constexpr uint16_t kModuleAddress = 0x1A;
constexpr const char* kProductName = "ZEMS-1080 Global Shutter";

// Each test gets a fresh module, board and opened camera. SetUp builds them in dependency order:
// module contents first, then the board description that carries the module, then the emulated
// board, and only then discovery and open.
class ZemsCameraTest : public ::testing::Test {
protected:
    // The MCU register map and the sensor driver are attached before the board is built, so
    // discovery's temporary camera can already read the bootdata header through them.
    void SetUp() override {
        m_mcu = &sim::PlugMcuRegisterMap(*m_module);
        sim::AttachZemsSensorDriver(*m_module);
        sim::HeaderV3Fields header;
        header.productName = kProductName;
        m_module->SetBootdataHeader(sim::MakeHeaderV3(header));

        // The sub-device path is taken from the description before the board object exists. The
        // board then copies the description with the module already plugged in.
        board::Board description = board::ImxBoard({kSensor});
        sim::PlugMipiModule(description, kSensor, m_module);
        m_subdev = board::DevicePath(*description.FindSubdev(kSensor));
        m_board = std::make_unique<board::EmulatedBoard>(description);
        // The empty config and the product-name reader are what the manager's discovery uses.
        // "/dev/video0" is the only capture node the single-sensor board gives.
        m_camera = OpenDiscoveredCamera({}, ReadZEMSModuleProductName, "/dev/video0", m_record);
        // The cast proves the family switch picked the ZEMS family for this record. A VUR or other
        // camera would give nullptr and stop the test here.
        m_zems = std::dynamic_pointer_cast<LxZEMSCamera>(m_camera);
        ASSERT_NE(m_zems, nullptr) << "a ZEMS record on MIPI becomes an LxZEMSCamera";
        // Discovery and open already produced control, bus, MCU and ioctl traffic. Clearing it
        // lets each test assert only on the requests its own calls cause.
        ClearLogs();
    }

    // All five logs are cleared together, because a later assertion such as "no request was sent"
    // checks several of them at once.
    void ClearLogs() {
        Controls().ClearLog();
        m_module->Bus().ClearLog();
        m_module->McuDevice().ClearAccesses();
        m_board->ClearLog(m_subdev);
        m_log.Clear();
    }

    // The sensor driver's control table lives on the module. Setting a value here stands in for
    // the driver, bypassing the library.
    sim::ControlTable& Controls() { return m_module->SensorControls(); }

    // The controls set, in order: id and value.
    std::vector<std::pair<uint32_t, int32_t>> Sets() {
        // Only Set transfers are kept, so a setter that reads back before or after writing still
        // compares equal to a list of writes.
        std::vector<std::pair<uint32_t, int32_t>> sets;
        for (const ControlTransfer& transfer : Controls().Log()) {
            if (transfer.op == ControlTransfer::Op::Set) {
                sets.emplace_back(transfer.id, transfer.value);
            }
        }
        return sets;
    }

    // The value sentinel -12345 and the flag sentinel -1 make a getter that succeeds without
    // writing its outputs visible as a mismatch rather than a lucky zero.
    int Get(P property, int* autoFlag = nullptr) {
        int value = -12345;
        int flag = -1;
        EXPECT_EQ(LxGetISPImageProcessing(m_camera, property, value, flag), 0);
        if (autoFlag != nullptr) {
            *autoFlag = flag;
        }
        return value;
    }

    // Created in the member initializer, so it exists before SetUp, which plugs the MCU, driver
    // and header into it.
    std::shared_ptr<CameraModule> m_module =
        std::make_shared<CameraModule>(sim::ModuleKind::ZemsMipi, kModuleAddress);
    // Non-owning. It points into the map that PlugMcuRegisterMap installed on m_module, which
    // outlives it.
    sim::McuRegisterMap* m_mcu = nullptr;
    std::string m_subdev;
    std::unique_ptr<board::EmulatedBoard> m_board;
    cameraInfo m_record;
    std::shared_ptr<LxCamera> m_camera;
    std::shared_ptr<LxZEMSCamera> m_zems;
    LogCapture m_log;
};

// The name comes from the header written in SetUp, not from the driver. The public getter returns
// that same discovered name.
TEST_F(ZemsCameraTest, DiscoveryNamesTheModuleByItsHeaderProductName) {
    EXPECT_EQ(m_record.deviceName, kProductName);
    EXPECT_EQ(m_record.i2cAddress, kModuleAddress);
    std::string name;
    ASSERT_EQ(LxGetDeviceName(m_camera, name), 0);
    EXPECT_EQ(name, kProductName);
}

// For each case the setter must send exactly one control, carrying the module word as the value.
// For example, saturation 3 tenths goes out as 0x04CC, and the MCU register ends up with that same
// word.
TEST_F(ZemsCameraTest, FixedPointControlsCarryTheModuleWordsAsControlValues) {
    for (const WordCase& c : WordCases()) {
        SCOPED_TRACE(Describe(c.property, c.tenths));
        ClearLogs();
        ASSERT_EQ(LxSetISPImageProcessing(m_camera, c.property, c.tenths), 0);
        EXPECT_EQ(Sets(), (std::vector<std::pair<uint32_t, int32_t>>{{c.control, c.word}}));
        EXPECT_EQ(m_mcu->Get16(c.mcuRegister), c.word);  // the same word the VUR family writes
        EXPECT_EQ(Get(c.property), c.tenths);
    }
    // The decode cases skip the setter and place a raw word in the control, checking words the
    // library never writes itself. For example, gamma 0x9000 must read back as -70.
    for (const DecodeCase& c : DecodeCases()) {
        SCOPED_TRACE(Describe(c.property, c.word));
        Controls().SetValue(c.control, c.word);
        EXPECT_EQ(Get(c.property), c.tenths);
    }
}

// Each case is out of range for its setter. The test checks that nothing reaches the sub-device
// (no VIDIOC_S_CTRL and an empty control log). The ranged setters log an error; the gain,
// white-balance and flip setters fail without any log line.
TEST_F(ZemsCameraTest, RefusedValuesSendNoRequest) {
    using Call = std::function<int(LxZEMSCamera&)>;
    struct Case {
        const char* function;
        Call call;
        const char* message;  // after the function and line; nullptr: refused silently
    };
    const std::vector<Case> cases = {
        {"SetBrightness", [](LxZEMSCamera& c) { return c.SetBrightness(1.5); },
         "] Brightness Range: -1 ~ 1."},
        {"SetContrast", [](LxZEMSCamera& c) { return c.SetContrast(5.5); },
         "] Contrast Range: -5 ~ 5."},
        {"SetSaturation", [](LxZEMSCamera& c) { return c.SetSaturation(5.1); },
         "] Saturation Range: 0 ~ 5."},
        {"SetGamma", [](LxZEMSCamera& c) { return c.SetGamma(0.3); }, "] Gamma Range: 0.4 ~ 7.9."},
        {"SetSharpness", [](LxZEMSCamera& c) { return c.SetSharpness(-2.01); },
         "] Sharpness Range: -2 ~ 2."},
        {"SetDenoise", [](LxZEMSCamera& c) { return c.SetDenoise(3); }, "] Denoise Range: -2 ~ 2."},
        {"SetBacklightCompensation",
         [](LxZEMSCamera& c) { return c.SetBacklightCompensation(-16); },
         "] Backlight Compensation Range: -15 ~ 15."},
        {"SetDigitalZoom", [](LxZEMSCamera& c) { return c.SetDigitalZoom(8.5); },
         "] Digital Zoom Range: 1 ~ 8."},
        {"SetPan", [](LxZEMSCamera& c) { return c.SetPan(-0.5); }, "] Pan Range: 0 ~ 1."},
        {"SetTilt", [](LxZEMSCamera& c) { return c.SetTilt(1.5); }, "] Tilt Range: 0 ~ 1."},
        {"SetGain", [](LxZEMSCamera& c) { return c.SetGain(0); }, nullptr},
        {"SetGain", [](LxZEMSCamera& c) { return c.SetGain(65); }, nullptr},
        {"SetWhiteBalanceTemperature",
         [](LxZEMSCamera& c) { return c.SetWhiteBalanceTemperature(2299); }, nullptr},
        {"SetWhiteBalanceTemperature",
         [](LxZEMSCamera& c) { return c.SetWhiteBalanceTemperature(15001); }, nullptr},
        {"SetFlip", [](LxZEMSCamera& c) { return c.SetFlip(4); }, nullptr},
        {"SetFlip", [](LxZEMSCamera& c) { return c.SetFlip(-1); }, nullptr},
    };
    for (const Case& c : cases) {
        // The trace joins the function name with its expected message, or " (silent)", so a
        // failing case names itself.
        SCOPED_TRACE(c.function + std::string(c.message != nullptr ? c.message : " (silent)"));
        ClearLogs();
        EXPECT_EQ(c.call(*m_zems), -1);
        EXPECT_EQ(m_board->CallCount(m_subdev, VIDIOC_S_CTRL), 0u);
        EXPECT_TRUE(Controls().Log().empty());
        if (c.message != nullptr) {
            // The error line starts with the level and the function in brackets. The range text
            // follows a later "]", after the function and line.
            EXPECT_TRUE(m_log.Contains(std::string("[error] [") + c.function + "]["))
                << m_log.Text();
            EXPECT_TRUE(m_log.Contains(c.message)) << m_log.Text();
        } else {
            EXPECT_EQ(m_log.Text(), "");
        }
    }
}

// Each integer property must reach its control as one unchanged write and read back the same.
TEST_F(ZemsCameraTest, IntegerControlsPassUnchangedToTheirIds) {
    struct Case {
        P property;
        int value;
        uint32_t control;
    };
    // The automatic-gain mode needs no firmware gate on this family.
    m_mcu->SetFirmwareVersion({24, 1, 1, 1});
    // Exposure time 1000000 and maximum 66666 are passed through exactly as given, with no
    // scaling.
    const Case cases[] = {
        {P::ISP_IMAGE_EXPOSURE_MODE, 0, V4L2_CID_EXPOSURE_AUTO},
        {P::ISP_IMAGE_EXPOSURE_MODE, 2, V4L2_CID_EXPOSURE_AUTO},
        {P::ISP_IMAGE_EXPOSURE_TIME, 1000000, V4L2_CID_EXPOSURE},
        {P::ISP_IMAGE_EXPOSURE_MIN_TIME, 250, 0x00982903},
        {P::ISP_IMAGE_EXPOSURE_MAX_TIME, 66666, 0x00982904},
        {P::ISP_IMAGE_EXPOSURE_GAIN, 64, V4L2_CID_GAIN},
        {P::ISP_IMAGE_WHITEBALANCE_MODE, 0, V4L2_CID_AUTO_WHITE_BALANCE},
        {P::ISP_IMAGE_WHITEBALANCE_TEMPERATURE, 2300, V4L2_CID_WHITE_BALANCE_TEMPERATURE},
        {P::ISP_IMAGE_SPECIAL_EFFECT_MODE, 4, V4L2_CID_COLORFX},
        {P::ISP_IMAGE_FLICK_MODE, 3, V4L2_CID_POWER_LINE_FREQUENCY},
    };
    // Each case starts from cleared logs, so Sets() holds only that case's write.
    for (const Case& c : cases) {
        SCOPED_TRACE(Describe(c.property, c.value));
        ClearLogs();
        ASSERT_EQ(LxSetISPImageProcessing(m_camera, c.property, c.value), 0);
        EXPECT_EQ(Sets(), (std::vector<std::pair<uint32_t, int32_t>>{{c.control, c.value}}));
        EXPECT_EQ(Get(c.property), c.value);
    }
    EXPECT_EQ(m_mcu->Get16(0x3116), 0x0009);  // the driver sent the mode on as its code

    // The maximum frame rate has its own driver control. Setting 30 stores 30 there unchanged.
    ASSERT_EQ(LxSetMaxFPS(m_camera, 30), 0);
    EXPECT_EQ(Controls().Value(0x00982901), 30);
    Controls().SetValue(0x00982901, 0x1FF);  // a driver value wider than the cap's byte
    uint8_t fps = 0;
    ASSERT_EQ(LxGetMaxFPS(m_camera, fps), 0);
    EXPECT_EQ(fps, 0xFF);

    // The driver's own refusal comes back as a failure.
    EXPECT_EQ(LxSetISPImageProcessing(m_camera, P::ISP_IMAGE_EXPOSURE_MODE, 3), -1);
}

// Flip is a two-bit value: bit 0 goes to HFLIP and bit 1 to VFLIP, in that order. For example,
// flip 2 sends HFLIP 0 and then VFLIP 1, and the MCU register 0x3162 holds the combined 2.
TEST_F(ZemsCameraTest, FlipIsSplitOverTheTwoFlipControlsHorizontalFirst) {
    for (int flip = 0; flip <= 3; ++flip) {
        SCOPED_TRACE(flip);
        ClearLogs();
        ASSERT_EQ(LxSetISPImageProcessing(m_camera, P::ISP_IMAGE_FLIP_MODE, flip), 0);
        EXPECT_EQ(Sets(), (std::vector<std::pair<uint32_t, int32_t>>{{V4L2_CID_HFLIP, flip & 1},
                                                                     {V4L2_CID_VFLIP, flip >> 1}}));
        EXPECT_EQ(m_mcu->Get16(0x3162), flip);
        EXPECT_EQ(Get(P::ISP_IMAGE_FLIP_MODE), flip);
    }

    ClearLogs();
    // Failing the first transfer makes the horizontal write fail. SetFlip stops there, so only one
    // transfer is logged.
    Controls().Faults().FailNth(1, EIO);
    EXPECT_EQ(m_zems->SetFlip(2), -1);
    EXPECT_EQ(Controls().Log().size(), 1u);  // the vertical flip was not written
    // Failing the second transfer hits the vertical write after the horizontal one succeeded. The
    // call still returns -1.
    Controls().Faults().FailNth(2, EIO);
    EXPECT_EQ(m_zems->SetFlip(2), -1);
    // For GetFlip, the second read failing leaves the caller's value untouched at its preset 9.
    Controls().Faults().FailNth(2, EIO);
    int value = 9;
    int autoFlag = 9;
    EXPECT_EQ(m_zems->GetFlip(value, autoFlag), -1);
    EXPECT_EQ(value, 9);
}

// The automatic flags come from the exposure-mode control, not from the property read. Per the
// table, mode 1 gives the exposure and gain flags 1 and the limits flag 0; modes 0 and 2 give the
// limits flag 1.
TEST_F(ZemsCameraTest, AutomaticFlagsComeFromTheExposureAndWhiteBalanceControls) {
    struct Case {
        int mode;
        int exposureFlag, limitsFlag, gainFlag;
    };
    const Case cases[] = {{0, 0, 1, 0}, {1, 1, 0, 1}, {2, 0, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Controls().SetValue(V4L2_CID_EXPOSURE_AUTO, c.mode);
        int flag = -1;
        Get(P::ISP_IMAGE_EXPOSURE_TIME, &flag);
        EXPECT_EQ(flag, c.exposureFlag);
        Get(P::ISP_IMAGE_EXPOSURE_MIN_TIME, &flag);
        EXPECT_EQ(flag, c.limitsFlag);
        Get(P::ISP_IMAGE_EXPOSURE_MAX_TIME, &flag);
        EXPECT_EQ(flag, c.limitsFlag);
        Get(P::ISP_IMAGE_EXPOSURE_GAIN, &flag);
        EXPECT_EQ(flag, c.gainFlag);
    }

    // A failed mode read fails the getter; a failed minimum read is logged with its code.
    Controls().Faults().FailNth(2, EIO);
    // The second control read is the mode read, so the exposure value read succeeds and the mode
    // read then fails the whole getter.
    int value = 0;
    int flag = 0;
    EXPECT_EQ(m_zems->GetExposure(value, flag), -1);
    m_log.Clear();
    // Here the first read, the minimum itself, fails. The error line reports GetV4L2Control's -1
    // return.
    Controls().Faults().FailNth(1, EIO);
    EXPECT_EQ(m_zems->GetExposureMinumum(value, flag), -1);
    EXPECT_TRUE(m_log.Contains("[error] [GetExposureMinumum]"));
    EXPECT_TRUE(m_log.Contains("] GetV4L2Control failed with code: -1")) << m_log.Text();

    // The temperature is returned from its own control. The automatic flag comes from the
    // white-balance mode control.
    Controls().SetValue(V4L2_CID_WHITE_BALANCE_TEMPERATURE, 6500);
    Controls().SetValue(V4L2_CID_AUTO_WHITE_BALANCE, 1);
    EXPECT_EQ(Get(P::ISP_IMAGE_WHITEBALANCE_TEMPERATURE, &flag), 6500);
    EXPECT_EQ(flag, 1);
    // A failed mode read does not fail this getter. The temperature still returns 6500 with the
    // flag 0, unlike the exposure getter above.
    Controls().Faults().FailNth(2, EIO);  // the white-balance mode read
    EXPECT_EQ(Get(P::ISP_IMAGE_WHITEBALANCE_TEMPERATURE, &flag), 6500);
    EXPECT_EQ(flag, 0);
}

// These values reach the AP1302 model directly. The getters must read them at the module address
// and derive each result.
TEST_F(ZemsCameraTest, Ap1302RegistersAtTheModuleAddress) {
    m_module->Ap1302().Set16(0x00F4, 0x1234);
    m_module->Ap1302().Set16(0x00E8, 0x8001);  // a high word with its top bit set
    m_module->Ap1302().Set16(0x00EA, 0x0002);
    m_module->Ap1302().Set16(0x6132, 0xFFC0);
    // Traced results: gain keeps the low byte of 0x1234 (0x34); exposure joins high 0x8001 and low
    // 0x0002 into 0x80010002 with no sign extension; throughput is 0xFFC0 shifted right by 6,
    // giving 0x3FF.
    uint8_t gain = 0;
    uint32_t exposure = 0;
    uint16_t throughPut = 0;
    ASSERT_EQ(LxGetCurrentGain(m_camera, gain), 0);
    ASSERT_EQ(LxGetCurrentExposure(m_camera, exposure), 0);
    ASSERT_EQ(LxGetThroughPut(m_camera, throughPut), 0);
    EXPECT_EQ(gain, 0x34);
    EXPECT_EQ(exposure, 0x80010002u);
    EXPECT_EQ(throughPut, 0x3FF);

    // Each pair is a throughput value and the register word expected after the setter, a left
    // shift by 6 in 16 bits. 0x400 shifts to 0x10000 and keeps only 0x0000, and 5 becomes 0x0140.
    const std::pair<uint16_t, uint16_t> writes[] = {{0x3FF, 0xFFC0}, {0x400, 0x0000}, {5, 0x0140}};
    for (const auto& [value, reg] : writes) {
        ASSERT_EQ(LxSetThroughPut(m_camera, value), 0);
        EXPECT_EQ(m_module->Ap1302().Get16(0x6132), reg);
    }

    // The last bus transfer is the final write of 5. Its bytes carry register 0x6132 and word
    // 0x0140 after the two leading bytes, sent to 0x1A.
    const auto log = m_module->Bus().Log();
    ASSERT_FALSE(log.empty());
    const sim::I2cMessage& last = log.back().messages.front();
    EXPECT_EQ(last.address, kModuleAddress);
    EXPECT_EQ(last.data, (std::vector<uint8_t>{0xF0, 0x00, 0x61, 0x32, 0x01, 0x40}));

    // The low word's read fails, every one of the control channel's ten attempts.
    for (unsigned attempt = 3; attempt < 13; ++attempt) {
        // MCU accesses 3 through 12 are failed, which is ten consecutive attempts, so retrying
        // cannot recover. The output must keep its preset 7.
        m_module->McuDevice().Faults().FailNth(attempt, EIO);
    }
    exposure = 7;
    EXPECT_EQ(LxGetCurrentExposure(m_camera, exposure), -1);
    EXPECT_EQ(exposure, 7u);
}

TEST_F(ZemsCameraTest, SensorAccessAndTheStoredProfileGateGoThroughTheMcu) {
    // A sensor behind the AP1302 is added so the sensor-register read has something to answer.
    sim::PlugAP1302(*m_module);
    sim::ImageSensorModel& sensor = sim::PlugImageSensor(*m_module, 0x0A5A, 0x3800);
    sensor.Set16(0x3102, 0x0F0E);
    uint16_t value = 0;
    ASSERT_EQ(LxAP1302SensorRegisterRead(m_camera, 0x20, 0x3102, value), 0);
    EXPECT_EQ(value, 0x0F0E);
    // The read must pass through the MCU, seen as at least one access at 0xF00060AC.
    EXPECT_FALSE(m_module->McuDevice().Accesses(0xF00060AC).empty());

    m_mcu->SetFirmwareVersion({24, 7, 0, 9});
    LX_KMR_PROFILE_FLAG flag{};
    EXPECT_EQ(LxGetKMRProfileFlag(m_camera, flag), -1);
    EXPECT_TRUE(m_log.Contains("[error] [GetKMRProfileFlag]")) << m_log.Text();
    EXPECT_TRUE(m_log.Contains(
        "] KMR profile only support ZEMS firmware version higher than 24.07.01.00."));
}

TEST_F(ZemsCameraTest, McuRegistersAtTheModuleAddress) {
    std::string version;
    ASSERT_EQ(LxGetZEMSFirmwareVersion(m_camera, version), 0);
    EXPECT_EQ(version, "24.07.03.01");
    // Seconds 5 with a fraction word of 0x80000000, half of 2^32, reads as 5.5.
    m_mcu->SetTimestamp(5, 0x80000000u);
    float seconds = 0;
    ASSERT_EQ(LxGetTimestamp(m_camera, seconds), 0);
    EXPECT_FLOAT_EQ(seconds, 5.5f);
    m_mcu->SetFrameCount(200);
    uint8_t count = 0;
    ASSERT_EQ(LxGetFrameCount(m_camera, count), 0);
    EXPECT_EQ(count, 200);

    // With 0x3184 preset to 0x0080, each reset reads the register and writes it back. Both writes
    // keep the 0x80 low byte, and each sets its own upper value: 0x02 for the frame count, then
    // 0x01 for the timestamp.
    m_mcu->Set16(0x3184, 0x0080);
    ASSERT_EQ(LxResetFrameCount(m_camera), 0);
    ASSERT_EQ(LxResetTimestamp(m_camera), 0);
    auto requests = m_module->McuDevice().Accesses(0x3184);
    ASSERT_EQ(requests.size(), 4u);  // read, write, read, write
    EXPECT_EQ(requests[1].data, (std::vector<uint8_t>{0x02, 0x80}));
    EXPECT_EQ(requests[3].data, (std::vector<uint8_t>{0x01, 0x80}));
    EXPECT_EQ(m_mcu->FrameCountResets(), 1u);
    EXPECT_EQ(m_mcu->TimestampResets(), 1u);
    for (const auto& transfer : m_module->Bus().Log()) {
        EXPECT_EQ(transfer.messages.front().address, kModuleAddress);
    }

    // In standby both resets fail with logged errors. The frame-count reset counter stays at 1, so
    // the refused reset never reached the MCU.
    m_mcu->SetStandby(true);
    EXPECT_EQ(LxResetTimestamp(m_camera), -1);
    EXPECT_EQ(LxResetFrameCount(m_camera), -1);
    EXPECT_TRUE(m_log.Contains("[error] [ResetTimestamp]"));
    EXPECT_TRUE(m_log.Contains("] Fail to reset the Timestamp. Camera is in standby mode."));
    EXPECT_TRUE(m_log.Contains("] Fail to reset the Frame Count. Camera is in standby mode."));
    EXPECT_EQ(m_mcu->FrameCountResets(), 1u);
}

TEST_F(ZemsCameraTest, LoaderModeAndWhatTheFamilyLacks) {
    // Entering loader mode is one write of 1 to control 0x00982900.
    ASSERT_EQ(m_zems->SetBSLMode(1), 0);
    EXPECT_TRUE(m_module->LoaderMode());
    EXPECT_EQ(Sets(), (std::vector<std::pair<uint32_t, int32_t>>{{0x00982900, 1}}));
    // While the MCU runs its loader, the driver cannot pass controls on.
    EXPECT_EQ(LxSetISPImageProcessing(m_camera, P::ISP_IMAGE_BRIGHTNESS, 0), -1);
    ASSERT_EQ(m_zems->SetBSLMode(0), 0);
    EXPECT_FALSE(m_module->LoaderMode());

    // This family has no JPEG quality and no USB firmware version. Those calls fail and leave the
    // outputs untouched.
    int value = 5;
    int autoFlag = 5;
    EXPECT_EQ(LxGetISPImageProcessing(m_camera, P::ISP_IMAGE_JPEG_QUALITY, value, autoFlag), -1);
    EXPECT_EQ(LxSetISPImageProcessing(m_camera, P::ISP_IMAGE_JPEG_QUALITY, 90), -1);
    std::string version = "unchanged";
    EXPECT_EQ(LxGetUSBFirmwareVersion(m_camera, version), -1);
    EXPECT_EQ(version, "unchanged");

    // The default walk skips the JPEG quality and lands every other default.
    ASSERT_EQ(LxSetISPImageProcessingDefault(m_camera), 0) << m_log.Text();
    // 0x2333 is the 4.12 word for a gamma of 2.2 with the fraction truncated, by the same rule
    // that turns 7.9 into 0x7E66.
    EXPECT_EQ(Controls().Value(V4L2_CID_GAMMA), 0x2333);
    EXPECT_EQ(Controls().Value(V4L2_CID_EXPOSURE_AUTO), 1);
    EXPECT_EQ(m_mcu->Get16(0x3116), 0x000C);
}

// Traffic from the close itself is cleared first. After that, every call must fail, leave its
// outputs as given and send neither controls nor bus messages.
TEST_F(ZemsCameraTest, AClosedCameraSendsNothing) {
    ASSERT_EQ(LxClose(m_camera), 0);
    ClearLogs();
    int value = 3;
    int autoFlag = 3;
    EXPECT_EQ(LxSetISPImageProcessing(m_camera, P::ISP_IMAGE_CONTRAST, 10), -1);
    EXPECT_EQ(LxGetISPImageProcessing(m_camera, P::ISP_IMAGE_FLIP_MODE, value, autoFlag), -1);
    float seconds = 1.0f;
    EXPECT_EQ(LxGetTimestamp(m_camera, seconds), -1);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(seconds, 1.0f);
    EXPECT_TRUE(Controls().Log().empty());
    EXPECT_TRUE(m_module->Bus().Log().empty());
}

}  // namespace
