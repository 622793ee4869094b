// JSON camera profiles without a device: the schema's verdicts and their messages, the name
// tables, a failed load keeping the held profile, and the capture-format choice over a camera
// whose format list is given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogCapture.h"
#include "camera/cameras/LxLentaraCamera.h"
#include "camera/profiles/LxProfileConfig.h"
#include "tests/camera/profiles/profile_json.h"

namespace {

using profiles::EditedProfile;
using profiles::ValidProfile;

// A module camera whose format list is fixed and whose SetFormat only records.
class FormatListCamera : public LxLentaraCamera {
public:
    FormatListCamera() : LxLentaraCamera(cameraInfo{}) {}
    // Copies the fixed list out and then returns listResult, so a test can make the list call fail
    // while formats still hold entries; the "list fails" case relies on this to show that a failed
    // list call leads to no SetFormat call.
    int GetFormatList(std::vector<LxFormat>& list) override {
        list = formats;
        return listResult;
    }
    // Records the requested format before returning setResult, so even a refused set leaves a
    // trace; the "SetFormat fails" case uses that trace to check which entry was tried.
    int SetFormat(LxFormat format) override {
        set.push_back(format);
        return setResult;
    }
    // Handed back by GetFormatList as is; order matters, because the choice tests expect the first
    // matching entry to win.
    std::vector<LxFormat> formats;
    int listResult = 0;
    int setResult = 0;
    // Every SetFormat argument, in call order; its size counts how many times a format was
    // applied.
    std::vector<LxFormat> set;
};

// The frame rate is fixed at 30, the same as the valid profile's Framerate, so the format cases
// differ only in size and pixel format.
LxFormat Format(uint16_t width, uint16_t height, LX_IMAGE_FORMAT format) {
    LxFormat f{};
    f.width = width;
    f.height = height;
    f.framerate = 30;
    f.format = format;
    return f;
}

constexpr auto kYUY2 = LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_YUY2;
constexpr auto kMJPG = LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_MJPG;

// A result of 0 means the text is accepted; keyword and document are then empty and unused,
// because they only build the expected refusal messages.
struct ValidationCase {
    const char* name;
    std::string text;
    int result;
    const char* keyword;   // of a refusal
    const char* document;  // where the refused value is
};

TEST(ProfileValidation, SchemaAcceptsOrNamesTheFailingRule) {
    using D = rapidjson::Document;
    // Text that is empty, unparsable, or not an object at its root is reported as a "type" failure
    // at "#". Every other refusal names the rule and the JSON pointer of the member involved.
    const ValidationCase cases[] = {
        {"complete profile", ValidProfile(), 0, "", ""},
        {"without SerialNumber and UID", EditedProfile([](D& d) {
             d.RemoveMember("SerialNumber");
             d.RemoveMember("UID");
         }),
         0, "", ""},
        {"extra members anywhere", EditedProfile([](D& d) {
             d.AddMember("Comment", "bench", d.GetAllocator());
             d["UVCProfiles"].AddMember("Hue", 3, d.GetAllocator());
             d["CameraProfile"].AddMember("Note", true, d.GetAllocator());
         }),
         0, "", ""},
        {"empty text", "", -1, "type", "#"},
        {"not JSON", "{\"ProfileName\": ", -1, "type", "#"},
        {"trailing comma", "{\"a\": 1,}", -1, "type", "#"},
        {"array root", "[]", -1, "type", "#"},
        {"without GenerateDate", EditedProfile([](D& d) { d.RemoveMember("GenerateDate"); }), -1,
         "required", "#"},
        {"ISPProfiles without Tilt",
         EditedProfile([](D& d) { d["ISPProfiles"].RemoveMember("Tilt"); }), -1, "required",
         "#/ISPProfiles"},
        {"UVCProfiles without Pan",
         EditedProfile([](D& d) { d["UVCProfiles"].RemoveMember("Pan"); }), -1, "required",
         "#/UVCProfiles"},
        {"CameraProfile without Framerate",
         EditedProfile([](D& d) { d["CameraProfile"].RemoveMember("Framerate"); }), -1, "required",
         "#/CameraProfile"},
        {"Width as a string",
         EditedProfile([](D& d) { d["CameraProfile"]["Width"].SetString("1920"); }), -1, "type",
         "#/CameraProfile/Width"},
        {"Throughput as a fraction",
         EditedProfile([](D& d) { d["CameraProfile"]["Throughput"].SetDouble(1.5); }), -1, "type",
         "#/CameraProfile/Throughput"},
        {"ISP Brightness as a fraction",
         EditedProfile([](D& d) { d["ISPProfiles"]["Brightness"].SetDouble(0.5); }), -1, "type",
         "#/ISPProfiles/Brightness"},
        {"ControlMode as a number", EditedProfile([](D& d) { d["ControlMode"].SetInt(1); }), -1,
         "type", "#/ControlMode"},
        {"UID as a number", EditedProfile([](D& d) { d["UID"].SetInt(42); }), -1, "type", "#/UID"},
        {"UVCProfiles as an array", EditedProfile([](D& d) { d["UVCProfiles"].SetArray(); }), -1,
         "type", "#/UVCProfiles"},
    };
    // Each case gets a fresh camera and config, so no profile held from an earlier case can make a
    // later one look accepted.
    for (const ValidationCase& c : cases) {
        SCOPED_TRACE(c.name);
        LxLentaraCamera camera{cameraInfo{}};
        ProfileConfig config(&camera);
        LogCapture log;
        EXPECT_EQ(config.LoadProfileConfig(c.text), c.result);
        if (c.result == 0) {
            EXPECT_FALSE(log.Contains("Validation of schema failed"));
            continue;
        }
        const std::string text = log.Text();
        // The pointer messages end with a newline, so "#" cannot match the front of
        // "#/CameraProfile"; each refusal must therefore name exactly the expected location.
        const std::vector<std::string> expected = {
            "Validation of schema failed, here is why: ", "Invalid schema: #",
            std::string("Invalid keyword: ") + c.keyword,
            std::string("Invalid document: ") + c.document + "\n",
            std::string("Error at: ") + c.document + "\n"};
        // at moves forward to each message found, which enforces the order. After a miss it stays
        // where it is, so one absent message does not hide the checks that follow it.
        size_t at = 0;
        for (const std::string& message : expected) {
            size_t found = text.find(message, at);
            EXPECT_NE(found, std::string::npos) << "missing in order: " << message << "\n" << text;
            at = found == std::string::npos ? at : found;
        }
        // Nothing was held, so nothing can be applied.
        EXPECT_EQ(config.ActivateProfileImageProcessing(), -1);
    }
}

// {"a":{"a":...1...}} with `levels` objects.
std::string NestedObjects(int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) {
        text += "{\"a\":";
    }
    // Closes as many braces as it opened; for example, levels 2 gives {"a":{"a":1}}, which is two
    // objects deep.
    return text + "1" + std::string(static_cast<size_t>(levels), '}');
}

TEST(ProfileValidation, DeepOrHugeTextIsRefusedBeforeParsing) {
    // Nine objects is one more than the 8 levels the message allows. 2 << 20 is 2097152 characters
    // of 'x', twice the 1048576 the size message names.
    const struct {
        const char* name;
        std::string text;
        const char* message;
    } cases[] = {
        // Deep enough to overflow a recursive parser or validator.
        {"150000 arrays", std::string(150000, '['), "nested deeper than 8 levels"},
        {"nine objects", NestedObjects(9), "nested deeper than 8 levels"},
        {"two megabytes", "{\"Comment\": \"" + std::string(2 << 20, 'x') + "\"}",
         "more than the 1048576 a profile may have"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LxLentaraCamera camera{cameraInfo{}};
        ProfileConfig config(&camera);
        LogCapture log;
        EXPECT_EQ(config.LoadProfileConfig(c.text), -1);
        EXPECT_TRUE(log.Contains(c.message)) << log.Text();
        // These refusals come before the schema check, so no schema failure text may appear.
        EXPECT_FALSE(log.Contains("Validation of schema failed"));
    }
    // Brackets inside strings are text, not nesting.
    LxLentaraCamera camera{cameraInfo{}};
    ProfileConfig config(&camera);
    // The writer escapes both the backslash and the quote in this value, so a depth count has to
    // follow those escapes to find where the string ends. Otherwise the brackets after it would be
    // counted as ten-plus levels of nesting.
    EXPECT_EQ(config.LoadProfileConfig(EditedProfile([](rapidjson::Document& d) {
        d["ProductName"].SetString("[[[[[[[[[[{{{{{{{{{{\\\"", d.GetAllocator());
    })),
              0);
}

TEST(ProfileValidation, FailedLoadKeepsTheHeldProfile) {
    FormatListCamera camera;
    camera.formats = {Format(1920, 1080, kMJPG), Format(1280, 720, kMJPG)};
    ProfileConfig config(&camera);
    // This held profile asks for 1920x1080.
    ASSERT_EQ(config.LoadProfileConfig(ValidProfile()), 0);
    // Both an unparsable text and a schema-refused text return -1 without replacing what is held.
    EXPECT_EQ(config.LoadProfileConfig("not json"), -1);
    EXPECT_EQ(config.LoadProfileConfig(EditedProfile(
                  [](rapidjson::Document& d) { d["CameraProfile"]["Width"].SetString("x"); })),
              -1);
    // Streaming still uses the first load's 1920 width, which shows that neither failed load
    // replaced the held profile.
    ASSERT_EQ(config.ActivateProfileStreaming(), 0);
    ASSERT_EQ(camera.set.size(), 1u);
    EXPECT_EQ(camera.set[0].width, 1920);

    // A later valid load replaces it.
    ASSERT_EQ(config.LoadProfileConfig(EditedProfile([](rapidjson::Document& d) {
        d["CameraProfile"]["Width"].SetInt(1280);
        d["CameraProfile"]["Height"].SetInt(720);
    })),
              0);
    // The second SetFormat call carries the new 1280 width, so a valid load does replace the held
    // profile.
    ASSERT_EQ(config.ActivateProfileStreaming(), 0);
    ASSERT_EQ(camera.set.size(), 2u);
    EXPECT_EQ(camera.set[1].width, 1280);
}

TEST(ProfileValidation, NothingHeldRefusesBothSteps) {
    FormatListCamera camera;
    ProfileConfig config(&camera);
    LogCapture log;
    EXPECT_EQ(config.ActivateProfileStreaming(), -1);
    EXPECT_EQ(config.ActivateProfileImageProcessing(), -1);
    // Each step logs its own refusal, which makes exactly two messages.
    EXPECT_EQ(log.Count("Document holder is not initialized"), 2);
}

// chosen is the index of the entry that SetFormat should receive. A result of -1 together with
// chosen 0 means that entry was tried and refused.
struct FormatCase {
    const char* name;
    std::vector<LxFormat> formats;
    int listResult;
    int setResult;
    int result;
    int chosen;  // index into formats, -1 for none
    const char* message;
};

TEST(ProfileStreaming, ChoosesTheFirstMJPGOfTheProfileSize) {
    // The profile names YUY2, yet only MJPG entries are taken. "MJPG of another size" includes
    // 1080x1920, a swapped size, so width and height are matched as an ordered pair.
    const FormatCase cases[] = {
        {"MJPG beside YUY2 of the size",
         {Format(1920, 1080, kYUY2), Format(1920, 1080, kMJPG)},
         0,
         0,
         0,
         1,
         ""},
        {"first of two MJPG",
         {Format(1920, 1080, kMJPG), Format(1920, 1080, kMJPG)},
         0,
         0,
         0,
         0,
         ""},
        {"SetFormat fails",
         {Format(1920, 1080, kMJPG)},
         0,
         -1,
         -1,
         0,
         "Failed to set the profile's format 1920x1080 MJPG"},
        {"YUY2 only", {Format(1920, 1080, kYUY2)}, 0, 0, -1, -1, "Format is not found"},
        {"MJPG of another size",
         {Format(1280, 720, kMJPG), Format(1080, 1920, kMJPG)},
         0,
         0,
         -1,
         -1,
         "Format is not found"},
        {"empty list", {}, 0, 0, -1, -1, "Format is not found"},
        {"list fails", {Format(1920, 1080, kMJPG)}, -1, 0, -1, -1, "Get format list failed"},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        FormatListCamera camera;
        camera.formats = c.formats;
        camera.listResult = c.listResult;
        camera.setResult = c.setResult;
        ProfileConfig config(&camera);
        ASSERT_EQ(config.LoadProfileConfig(ValidProfile()), 0);  // asks for 1920x1080 "YUY2"
        LogCapture log;
        EXPECT_EQ(config.ActivateProfileStreaming(), c.result);
        // When no entry matches, or the list call fails, SetFormat is never reached.
        if (c.chosen < 0) {
            EXPECT_TRUE(camera.set.empty());
            EXPECT_TRUE(log.Contains(c.message));
            continue;
        }
        // Otherwise exactly one set was made, and it was MJPG of the chosen entry's size, even
        // when the camera refused it.
        ASSERT_EQ(camera.set.size(), 1u);
        EXPECT_EQ(camera.set[0].format, kMJPG);
        EXPECT_EQ(camera.set[0].width, c.formats[c.chosen].width);
        if (c.result < 0) {
            EXPECT_TRUE(log.Contains(c.message));
        }
    }
}

TEST(ProfileNames, MapWholeCaseSensitiveNames) {
    using I = LX_ISP_IMAGE_PROPERTIES;
    using U = LX_UVC_IMAGE_PROPERTIES;
    // PROP_MAX is each table's result for "not found". A name can exist in one table only: Hue is
    // UVC only, while JpegQual and ExposureMinTime are ISP only. Lowercase, a trailing space and
    // the empty name miss in both tables.
    const struct {
        const char* name;
        I isp;
        U uvc;
    } cases[] = {
        {"Brightness", I::ISP_IMAGE_BRIGHTNESS, U::UVC_IMAGE_BRIGHTNESS},
        {"Saturation", I::ISP_IMAGE_SATURATION, U::UVC_IMAGE_SATURATION},
        {"WhiteBalanceMode", I::ISP_IMAGE_WHITEBALANCE_MODE, U::UVC_IMAGE_PROP_MAX},
        {"WhiteBalanceTemperature", I::ISP_IMAGE_WHITEBALANCE_TEMPERATURE,
         U::UVC_IMAGE_WHITEBALANCE},
        {"ExposureTime", I::ISP_IMAGE_EXPOSURE_TIME, U::UVC_IMAGE_EXPOSURE},
        {"ExposureMinTime", I::ISP_IMAGE_EXPOSURE_MIN_TIME, U::UVC_IMAGE_PROP_MAX},
        {"ExposureGain", I::ISP_IMAGE_EXPOSURE_GAIN, U::UVC_IMAGE_GAIN},
        {"Gamma", I::ISP_IMAGE_GAMMA, U::UVC_IMAGE_GAMMA},
        {"BacklightCompensation", I::ISP_IMAGE_BACKLIGHT_COMPENSATION,
         U::UVC_IMAGE_BACKLIGHT_COMPENSATION},
        {"Zoom", I::ISP_IMAGE_ZOOM, U::UVC_IMAGE_ZOOM},
        {"JpegQual", I::ISP_IMAGE_JPEG_QUALITY, U::UVC_IMAGE_PROP_MAX},
        {"Hue", I::ISP_IMAGE_PROP_MAX, U::UVC_IMAGE_HUE},
        {"brightness", I::ISP_IMAGE_PROP_MAX, U::UVC_IMAGE_PROP_MAX},
        {"Brightness ", I::ISP_IMAGE_PROP_MAX, U::UVC_IMAGE_PROP_MAX},
        {"", I::ISP_IMAGE_PROP_MAX, U::UVC_IMAGE_PROP_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each name is looked up in both tables independently, so a hit in one table says nothing
        // about the other.
        EXPECT_EQ(ProfileNameToISPProperty(c.name), c.isp);
        EXPECT_EQ(ProfileNameToUVCProperty(c.name), c.uvc);
    }
}

}  // namespace
