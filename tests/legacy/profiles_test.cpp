// Loading a legacy profile into the camera object's members (no device needed): all members or
// none, typed and range-checked conversions, the optional UID, the derived format, and the
// streaming match over a format list.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "LrLogCapture.h"
#include <LentaraSDK/LentaraCamSDK.h>
#include "camera/formats/ProfileLimits.h"
#include "legacy/LentaraCam.h"
#include "legacy_profile_json.h"

namespace {

using nlohmann::json;

// Every profile member, for comparing two states of the object.
auto Members(const LentaraCam& c) {
    // std::make_tuple copies each member, so the result is a snapshot that later loads cannot
    // alter, and tuple == compares the two snapshots member by member.
    return std::make_tuple(
        c.profile_name, c.product_name, c.generate_date, c.uid, c.control_mode, c.width, c.height,
        c.framerate, c.pixel_format, c.format, c.uvc_exp_auto, c.uvc_exposure, c.uvc_gain,
        c.uvc_wb_auto, c.uvc_temperature, c.uvc_zoom, c.uvc_pan, c.uvc_tilt, c.uvc_brightness,
        c.uvc_contrast, c.uvc_saturation, c.uvc_sharpness, c.uvc_gamma, c.isp_exp_mode,
        c.isp_exp_time, c.isp_exp_gain, c.isp_awb_mode, c.isp_awb_temp, c.isp_zoom_target,
        c.isp_zoom_ct_x, c.isp_zoom_ct_y, c.isp_brightness, c.isp_backlight_compensation,
        c.isp_contrast, c.isp_saturation, c.isp_sharpness, c.isp_gamma, c.isp_denoise,
        c.isp_flip_mode, c.isp_effect_mode, c.isp_jpeg_qual, c.isp_flick_mode);
}

TEST(LegacyProfileLoad, EveryMemberLandsInItsField) {
    LentaraCam camera;
    // The fixture document is serialized to JSON text, because the load takes a C string; 0 means
    // the load succeeded.
    ASSERT_EQ(LcLoadProfileSetting(&camera, legacyprofile::Document().dump().c_str()), 0);
    EXPECT_EQ(camera.profile_name, "Office");
    EXPECT_EQ(camera.product_name, "VUR-130");
    EXPECT_EQ(camera.generate_date, "2025-04-01");
    EXPECT_EQ(camera.uid, "0011");
    EXPECT_EQ(camera.control_mode, "ISP");
    // Comparing the four values as one tuple prints all of them when any one differs; int{} gives
    // the enum constant the same type as the format member.
    EXPECT_EQ(std::make_tuple(camera.width, camera.height, camera.framerate, camera.format),
              std::make_tuple(1920, 1080, 30, int{LR_IMAGE_FORMAT_MJPG}));
    EXPECT_EQ(camera.uvc_exposure, 200);
    EXPECT_EQ(camera.uvc_gamma, 100);
    EXPECT_FALSE(camera.uvc_wb_auto);
    EXPECT_EQ(camera.isp_awb_temp, 6500);
    EXPECT_EQ(camera.isp_zoom_ct_y, 0.25);
    EXPECT_EQ(camera.isp_gamma, 2.2);
    EXPECT_EQ(camera.isp_backlight_compensation, -1.5);
    EXPECT_EQ(camera.isp_flick_mode, FLICK_MODE_60HZ);

    // Without a UID the one loaded before stays; an unknown format name is format 0; a float
    // read as an int is truncated.
    json document = legacyprofile::Document();
    // UID is a top-level key, unlike the size and format keys, which sit under CameraProfile.
    document.erase("UID");
    document["CameraProfile"]["PixelFormat"] = "RGB3";
    // 1280.9 is read as an int and truncated toward zero, which gives the 1280 checked below.
    document["CameraProfile"]["Width"] = 1280.9;
    // The same camera is loaded a second time, so any member the document leaves out still holds
    // its value from the first load.
    ASSERT_EQ(legacy_api::LcLoadProfileSetting(&camera, document.dump().c_str()), 0);
    EXPECT_EQ(camera.uid, "0011");
    EXPECT_EQ(camera.pixel_format, "RGB3");
    EXPECT_EQ(camera.format, LR_IMAGE_FORMAT_NONE);
    EXPECT_EQ(camera.width, 1280);
}

// A load that fails changes nothing: a later apply never mixes two profiles.
TEST(LegacyProfileLoad, AFailedLoadLeavesEveryMemberAsItWas) {
    LentaraCam camera;
    ASSERT_EQ(LcLoadProfileSetting(&camera, legacyprofile::Document().dump().c_str()), 0);
    // The members after the good load are the reference that every failed load below is checked
    // against.
    const auto before = Members(camera);

    // These two cases fail before any profile key is read: the first is cut off mid-object, and
    // the second is valid JSON but an array.
    std::vector<std::pair<std::string, std::string>> cases = {
        {"not JSON", "{\"ProfileName\": "},
        {"not an object", "[1, 2]"},
    };
    // Each document changes ProfileName, Width and Exposure from the loaded profile, so a load
    // that wrote even part of it before failing would break the snapshot comparison.
    auto changed = [&](const char* name, auto change) {
        json document = legacyprofile::Document();
        document["ProfileName"] = "Other";
        document["CameraProfile"]["Width"] = 640;
        document["UVCProfiles"]["Exposure"] = 1;
        change(document);
        cases.emplace_back(name, document.dump());
    };
    changed("no WB_Auto", [](json& d) { d["UVCProfiles"].erase("WB_Auto"); });
    changed("gain as text", [](json& d) { d["UVCProfiles"]["Gain"] = "10"; });
    changed("a flag as a number", [](json& d) { d["UVCProfiles"]["Exp_Auto"] = 1; });
    changed("a number as a flag", [](json& d) { d["ISPProfiles"]["Gamma"] = true; });
    // 3000000000 is above INT_MAX (2147483647), so an integer in range for unsigned but not for
    // int must be refused.
    changed("an int beyond int", [](json& d) { d["ISPProfiles"]["AE_EXP_TIME"] = 3000000000u; });
    // -1e12 is a float far below INT_MIN, so truncating it to an int must fail rather than wrap.
    changed("a float beyond int", [](json& d) { d["ISPProfiles"]["Flip_Mode"] = -1e12; });
    changed("no ISP block", [](json& d) { d.erase("ISPProfiles"); });
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        // The capture is declared inside the loop, so each case's log is checked on its own.
        LrLogCapture log;
        EXPECT_EQ(LcLoadProfileSetting(&camera, text.c_str()), -1);
        EXPECT_TRUE(log.Contains("[error] [LoadProfileSetting][")) << log.Text();
        EXPECT_TRUE(log.Contains("] LoadProfileSetting Fail!. ")) << log.Text();
        EXPECT_TRUE(Members(camera) == before);
    }
    LrLogCapture log;
    // A null text also fails with -1; the capture keeps its log out of the test output.
    EXPECT_EQ(LcLoadProfileSetting(&camera, nullptr), -1);
    EXPECT_TRUE(Members(camera) == before);
}

TEST(LegacyProfileLoad, FromAFile) {
    // Putting the process id in the name keeps parallel test runs from sharing one file.
    const std::string path = "/tmp/legacy_profile_" + std::to_string(::getpid()) + ".json";
    json document = legacyprofile::Document();
    document["ControlMode"] = "UVC";
    // The temporary stream is flushed and closed at the end of this statement, before the load
    // opens the file; dump(2) writes indented JSON.
    std::ofstream(path) << document.dump(2);
    LentaraCam camera;
    EXPECT_EQ(LcLoadProfileSettingFromPath(&camera, path.c_str()), 0);
    EXPECT_EQ(camera.control_mode, "UVC");
    // After removal the same path no longer exists, so the second load below must fail.
    std::remove(path.c_str());

    LrLogCapture log;
    EXPECT_EQ(LcLoadProfileSettingFromPath(&camera, path.c_str()), -1);
    EXPECT_TRUE(log.Contains("] LoadProfileSettingFromPath Fail!. ")) << log.Text();
    EXPECT_EQ(camera.control_mode, "UVC");
}

TEST(LegacyProfileLoad, AFileLongerThanAnyProfileIsRefusedUnread) {
    // The longest profile loads; one byte more, or a device that never ends, is refused with the
    // load failure and changes nothing.
    const std::string path = "/tmp/legacy_profile_long_" + std::to_string(::getpid()) + ".json";
    json document = legacyprofile::Document();
    document["ControlMode"] = "UVC";
    std::string text = document.dump();
    // Trailing spaces are valid JSON, so the text is padded to exactly kMaxProfileSize bytes and
    // still parses.
    text.resize(kMaxProfileSize, ' ');
    std::ofstream(path) << text;
    LentaraCam camera;
    ASSERT_EQ(LcLoadProfileSettingFromPath(&camera, path.c_str()), 0);
    EXPECT_EQ(camera.control_mode, "UVC");

    // ControlMode becomes ISP here, so a refused file that had been read and applied would show up
    // as a changed control_mode.
    document["ControlMode"] = "ISP";
    text = document.dump();
    text.resize(kMaxProfileSize + 1, ' ');
    std::ofstream(path) << text;
    // /dev/zero never reaches end of file, so passing this case means the read stops at the size
    // limit; the expected message hardcodes 1048576 bytes.
    for (const std::string& refused : {path, std::string("/dev/zero")}) {
        SCOPED_TRACE(refused);
        LrLogCapture log;
        EXPECT_EQ(LcLoadProfileSettingFromPath(&camera, refused.c_str()), -1);
        EXPECT_TRUE(log.Contains("] LoadProfileSettingFromPath Fail!. Failed to read profile " +
                                 refused + ": larger than the 1048576 bytes"))
            << log.Text();
        EXPECT_EQ(camera.control_mode, "UVC");
    }
    std::remove(path.c_str());
}

TEST(LegacyProfileLoad, TheStreamingProfileMatchesSizeRateAndFormat) {
    LentaraCam camera;
    camera.width = 1280;
    camera.height = 720;
    camera.framerate = 60;
    camera.format = LR_IMAGE_FORMAT_UYVY;
    auto entry = [](uint16_t w, uint16_t h, uint16_t fps, uint32_t format) {
        LrFormat f;
        f.width = w;
        f.height = h;
        f.framerate = fps;
        f.format = format;
        return f;
    };
    const std::vector<LrFormat> list = {
        entry(1920, 1080, 60, LR_IMAGE_FORMAT_UYVY), entry(1280, 720, 30, LR_IMAGE_FORMAT_UYVY),
        entry(1280, 720, 60, LR_IMAGE_FORMAT_MJPG),  entry(1280, 720, 60, LR_IMAGE_FORMAT_UYVY),
        entry(1280, 720, 60, LR_IMAGE_FORMAT_UYVY),  entry(1280, 720, 60, LR_IMAGE_FORMAT_NONE),
    };
    // Index 3 is the first entry that matches size, rate and format; index 4 is an identical
    // duplicate, and the first match is the one returned.
    EXPECT_EQ(camera.MatchStreamingProfile(list), 3);
    camera.format = LR_IMAGE_FORMAT_NONE;  // a profile's unknown format name
    // NONE is matched like any other format rather than as a wildcard; otherwise index 2 or 3
    // would come first.
    EXPECT_EQ(camera.MatchStreamingProfile(list), 5);
    camera.framerate = 15;
    // No entry has 15 fps, so there is no match and the result is -1.
    EXPECT_EQ(camera.MatchStreamingProfile(list), -1);
}

TEST(LegacyProfileLoad, NoStoredProfileFlagWithoutDiscovery) {
    LentaraCam camera;
    LrLogCapture log;
    // Setting the stored profile flag needs a discovered device; a camera that was only
    // constructed gets -1 and the logged reason.
    EXPECT_EQ(LcGotoSaveKMRProfile(&camera, 1), -1);
    EXPECT_TRUE(log.Contains("] Failed to set the stored profile flag: no device discovered"))
        << log.Text();
}

}  // namespace
