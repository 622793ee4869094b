// JSON profiles applied to a REZ camera on the emulated board: the ISP block reaches the AP1302
// registers in the order of the profile text, the UVC block the video node's controls with the
// auto flags, a mode that names neither applies nothing, and the capture format comes from the
// node's own list.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <linux/videodev2.h>

#include "LogCapture.h"
#include "camera/formats/REZCodec.h"
#include "tests/camera/profiles/profile_json.h"
#include "tests/camera/families/rez_module_fixture.h"

namespace {

using profiles::EditedProfile;
using profiles::ValidProfile;
using profiles::WithBlock;

using ProfileApplyTest = RezModuleTest;

long IndexOf(const std::vector<uint32_t>& registers, uint32_t reg) {
    auto found = std::find(registers.begin(), registers.end(), reg);
    return found == registers.end() ? -1 : static_cast<long>(found - registers.begin());
}

TEST_F(ProfileApplyTest, ISPBlockReachesTheRegistersInTextOrder) {
    ASSERT_EQ(LxLoadProfileConfig(m_camera, ValidProfile("ISP")), 0);
    LogCapture log;
    ASSERT_EQ(LxActivateProfileImageProcessing(m_camera), 0);
    // Values are the API's int form: tenths for the fixed-point controls.
    EXPECT_EQ(Registers().Get16(REZRegister::kBrightness), 0x0800);  // 0.5 in 4.12
    EXPECT_EQ(Registers().Get16(REZRegister::kContrast), 0x1000);    // 1.0
    EXPECT_EQ(Registers().Get16(REZRegister::kDigitalZoom), 0x0100);
    EXPECT_EQ(Registers().Get16(REZRegister::kFlip) & 0x3, 1);
    EXPECT_EQ(Registers().Get16(REZRegister::kWhiteBalanceTemperature), 5000);
    EXPECT_EQ(log.Count("ISP profile name is not found"), 0);

    // Reordered text, reordered writes: Contrast before Brightness now.
    ClearLogs();
    ASSERT_EQ(LxLoadProfileConfig(m_camera, WithBlock("ISPProfiles", R"({
        "Contrast": 20, "Brightness": -5, "ExposureGain": 2, "ExposureMode": 0,
        "ExposureTime": 10000, "ExposureMinTime": 100, "ExposureMaxTime": 33000,
        "WhiteBalanceMode": 0, "WhiteBalanceTemperature": 5000, "BacklightCompensation": 0,
        "JpegQual": 80, "Denoise": 0, "SpecialEffectMode": 0, "FlipMode": 0, "FlickMode": 1,
        "Gamma": 22, "Saturation": 10, "Sharpness": 0, "Zoom": 10, "Pan": 0, "Tilt": 0})",
                                                      "ISP")),
              0);
    ASSERT_EQ(LxActivateProfileImageProcessing(m_camera), 0);
    const std::vector<uint32_t> written = WrittenRegisters();
    ASSERT_GE(IndexOf(written, REZRegister::kContrast), 0);
    EXPECT_LT(IndexOf(written, REZRegister::kContrast), IndexOf(written, REZRegister::kBrightness));
    EXPECT_EQ(Registers().Get16(REZRegister::kBrightness), 0xF800);  // -0.5
}

TEST_F(ProfileApplyTest, ISPBlockGoesOnPastRefusedAndUnknownMembers) {
    // Brightness 99 is out of range and refused by its setter; Hue is no ISP name; the rest
    // still lands and the walk reports success.
    ASSERT_EQ(LxLoadProfileConfig(m_camera, EditedProfile([](rapidjson::Document& d) {
                                      d["ISPProfiles"]["Brightness"].SetInt(99);
                                      d["ISPProfiles"].AddMember("Hue", 1, d.GetAllocator());
                                      d["ISPProfiles"].AddMember("Note", "text", d.GetAllocator());
                                      d["ISPProfiles"].AddMember("Gain", int64_t{5000000000},
                                                                 d.GetAllocator());
                                  })),
              0);
    Registers().Set16(REZRegister::kBrightness, 0x0123);
    LogCapture log;
    ASSERT_EQ(LxActivateProfileImageProcessing(m_camera), 0);
    EXPECT_EQ(Registers().Get16(REZRegister::kBrightness), 0x0123);
    EXPECT_EQ(Registers().Get16(REZRegister::kContrast), 0x1000);
    EXPECT_TRUE(log.Contains("ISP profile name is not found Hue"));
    EXPECT_TRUE(log.Contains("ISP profile name is not found Note"));
    EXPECT_TRUE(log.Contains("ISP profile name is not found Gain"));
}

TEST_F(ProfileApplyTest, UVCBlockSetsTheNodeControlsWithAutoFlags) {
    ASSERT_EQ(LxLoadProfileConfig(
                  m_camera, EditedProfile(
                                [](rapidjson::Document& d) {
                                    d["UVCProfiles"]["WhiteBalanceMode"].SetInt(1);
                                    d["UVCProfiles"].AddMember("ExposureMinTime", 5,
                                                               d.GetAllocator());
                                    d["UVCProfiles"].AddMember("Hue", "red", d.GetAllocator());
                                    d["UVCProfiles"]["Saturation"].SetInt64(4294967297);
                                },
                                "ISP and UVC")),
              0);
    LogCapture log;
    ASSERT_EQ(LxActivateProfileImageProcessing(m_camera), 0);
    EXPECT_EQ(m_board->ControlValue("/dev/video0", V4L2_CID_BRIGHTNESS), 12);
    EXPECT_EQ(m_board->ControlValue("/dev/video0", V4L2_CID_CONTRAST), 20);
    EXPECT_EQ(m_board->ControlValue("/dev/video0", V4L2_CID_GAIN), 8);
    EXPECT_EQ(m_board->ControlValue("/dev/video0", V4L2_CID_AUTO_WHITE_BALANCE), 1);
    EXPECT_EQ(m_board->ControlValue("/dev/video0", V4L2_CID_WHITE_BALANCE_TEMPERATURE), 4600);
    EXPECT_EQ(m_board->ControlValue("/dev/video0", V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_MANUAL);
    EXPECT_EQ(m_board->ControlValue("/dev/video0", V4L2_CID_EXPOSURE_ABSOLUTE), 300);
    EXPECT_TRUE(log.Contains("UVC profile name is not found ExposureMinTime"));
    // A member the schema does not type is not sent when it holds no integer.
    EXPECT_TRUE(log.Contains("Failed to apply UVC profile Hue: value is not an integer"));
    // A value no control can hold is refused, not written wrapped (as 1).
    EXPECT_EQ(m_board->ControlValue("/dev/video0", V4L2_CID_SATURATION), 64);  // the default
    EXPECT_TRUE(log.Contains("Value: 4294967297 is out of range"));
    // The UVC block never touches the ISP.
    EXPECT_TRUE(WrittenRegisters().empty());
}

TEST_F(ProfileApplyTest, ModeNamingNeitherBlockAppliesNothing) {
    for (const char* mode : {"uvc", "isp", "Manual", ""}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(LxLoadProfileConfig(m_camera, ValidProfile(mode)), 0);
        ClearLogs();
        const size_t controlWrites = m_board->CallCount("/dev/video0", VIDIOC_S_CTRL);
        EXPECT_EQ(LxActivateProfileImageProcessing(m_camera), 0);
        EXPECT_TRUE(Bridge().Log().empty());
        EXPECT_EQ(m_board->CallCount("/dev/video0", VIDIOC_S_CTRL), controlWrites);
    }
}

TEST_F(ProfileApplyTest, StreamingTakesTheNodesMJPGOfTheProfileSize) {
    // The node lists MJPG at 1920x1080 and 1280x720, YUYV at 640x480 and 1280x720 only.
    ASSERT_EQ(LxLoadProfileConfig(m_camera, ValidProfile()), 0);
    EXPECT_EQ(LxActivateProfileStreaming(m_camera), 0);

    ASSERT_EQ(LxLoadProfileConfig(m_camera, EditedProfile([](rapidjson::Document& d) {
                                      d["CameraProfile"]["Width"].SetInt(640);
                                      d["CameraProfile"]["Height"].SetInt(480);
                                  })),
              0);
    LogCapture log;
    EXPECT_EQ(LxActivateProfileStreaming(m_camera), -1);
    EXPECT_TRUE(log.Contains("Format is not found"));
}

TEST(ProfileFunctions, RefuseCamerasWithoutAProfileHolder) {
    auto generic = std::make_shared<LxGenericCamera>(cameraInfo{});
    LogCapture log;
    EXPECT_EQ(LxLoadProfileConfig(generic, ValidProfile()), -1);
    EXPECT_EQ(LxActivateProfileStreaming(generic), -1);
    EXPECT_EQ(LxActivateProfileImageProcessing(generic), -1);
    EXPECT_EQ(log.Count("Cannot Support this Function"), 3);
    EXPECT_EQ(LxLoadProfileConfig(nullptr, ValidProfile()), -1);
}

}  // namespace
