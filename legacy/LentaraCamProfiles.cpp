// Profiles: the legacy JSON profile (its own vocabulary, parsed with nlohmann-json) loaded into
// the profile members and applied as image controls or as the capture format, the recovery of
// the default image settings, and the sensor profile stored in the module: its flag, the
// 80-byte record (the current interface's record and codec, LxKMRProfileRecord.h) and its JSON
// export in the legacy vocabulary.
#include <linux/usb/video.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "camera/formats/BridgeExtensionUnit.h"
#include "camera/formats/KMRRecordValues.h"
#include "camera/formats/LxKMRProfileRecord.h"
#include "camera/formats/MCUImageCodec.h"
#include "camera/formats/ProfileLimits.h"
#include "foundation/BoundedFileRead.h"
#include "foundation/LxSleep.h"
#include "legacy/LentaraCam.h"
#include "legacy/LentaraCamControlRoutes.h"
#include "legacy/LrLog.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Passed as the register-address width to every GenI2CRead and GenI2CWrite in this file, for the
// flag register and the record alike.
constexpr uint8_t kRegisterWidth = 2;
// The flag register is read and written as two bytes. Only the first carries the flag;
// GotoSaveKMRProfile writes the second back exactly as it read it.
constexpr uint16_t kFlagRegisterLength = 2;
// The pause between writing the flag and reading it back in GotoSaveKMRProfile.
constexpr auto kFlagSettleTime = 50ms;
// CheckKMRProfile (bootdata route), GetKMRProfile and SetKMRProfile refuse to touch the record
// unless CheckHeaderVer reports this value.
constexpr int kStoredHeaderVersion = 3;
// Bootdata content ending at this offset or beyond puts the record behind the next I2C address,
// and the register keeps only the low 16 bits.
constexpr uint32_t kUpperHalfThreshold = 0xFFFF;
// The largest address a 7-bit I2C address can take; RecordLocation fails when the bumped address
// goes past it.
constexpr int kMaxSevenBitAddress = 0x7F;

// The gain and temperature setters take their register field's width and refuse what lies
// outside their range, which lies inside that width. A profile value beyond the width is pinned
// to its nearest end rather than cut to its low bits (which could give a valid-looking other
// value), so the setter refuses it with its own range message.
template <typename Field>
Field PinnedToField(int value) {
    // Example: PinnedToField<uint8_t>(300) gives 255 and PinnedToField<uint8_t>(-5) gives 0, so
    // the setter sees an end value and refuses it. A plain cast of 300 would give 44, which a
    // setter might accept.
    return static_cast<Field>(std::clamp<int>(value, std::numeric_limits<Field>::min(),
                                              std::numeric_limits<Field>::max()));
}

// ---- The legacy profile JSON ----------------------------------------------------------------

// Every profile member of the camera object, filled from one document before any of them is
// stored, so that a load either replaces them all or none.
struct ProfileMembers {
    // Each field has a camera member of the same name; Store copies them one to one, so a member
    // added here must also be added to Store and ParseProfile.
    std::string profile_name, product_name, generate_date, uid, control_mode;
    int width = 0, height = 0, framerate = 0;
    std::string pixel_format;
    int format = 0;
    bool uvc_exp_auto = false, uvc_wb_auto = false;
    int uvc_exposure = 0, uvc_gain = 0, uvc_temperature = 0, uvc_zoom = 0, uvc_pan = 0,
        uvc_tilt = 0, uvc_brightness = 0, uvc_contrast = 0, uvc_saturation = 0, uvc_sharpness = 0,
        uvc_gamma = 0;
    int isp_exp_mode = 0, isp_exp_time = 0, isp_exp_gain = 0, isp_awb_temp = 0;
    bool isp_awb_mode = false;
    double isp_zoom_target = 0, isp_zoom_ct_x = 0, isp_zoom_ct_y = 0, isp_brightness = 0,
           isp_backlight_compensation = 0, isp_contrast = 0, isp_saturation = 0, isp_sharpness = 0,
           isp_gamma = 0, isp_denoise = 0;
    int isp_flip_mode = 0, isp_effect_mode = 0, isp_jpeg_qual = 0, isp_flick_mode = 0;
};

// Builds the message the readers below throw, e.g. member "Width": type must be number, but is
// string.
std::runtime_error WrongType(const char* key, const char* wanted, const json& value) {
    return std::runtime_error(std::string("member \"") + key + "\": type must be " + wanted +
                              ", but is " + value.type_name());
}

// A missing key makes at() throw a nlohmann exception, which derives from std::exception and is
// caught by the Load members like the type errors.
std::string Text(const json& object, const char* key) {
    const json& value = object.at(key);
    if (!value.is_string()) {
        throw WrongType(key, "string", value);
    }
    return value.get<std::string>();
}

bool Flag(const json& object, const char* key) {
    const json& value = object.at(key);
    if (!value.is_boolean()) {
        throw WrongType(key, "boolean", value);
    }
    return value.get<bool>();
}

// Any number kind is taken, so an integer written without a decimal point still reads as a double.
double Real(const json& object, const char* key) {
    const json& value = object.at(key);
    if (!value.is_number()) {
        throw WrongType(key, "number", value);
    }
    return value.get<double>();
}

// A number as an int member: a float is truncated toward zero; a value an int cannot hold is
// refused (its conversion would be undefined).
int Integer(const json& object, const char* key) {
    // nlohmann parses a non-negative integer as unsigned, so most plain values take the first
    // branch. Examples: 3000000000 is refused, -7 returns -7, 3.9 returns 3 and -3.9 returns -3. A
    // string or boolean throws the type error.
    const json& value = object.at(key);
    if (value.is_number_unsigned()) {
        const auto number = value.get<uint64_t>();
        if (number <= static_cast<uint64_t>(INT_MAX)) {
            return static_cast<int>(number);
        }
    } else if (value.is_number_integer()) {
        const auto number = value.get<int64_t>();
        if (number >= INT_MIN && number <= INT_MAX) {
            return static_cast<int>(number);
        }
    } else if (value.is_number_float()) {
        const double number = std::trunc(value.get<double>());
        if (number >= static_cast<double>(INT_MIN) && number <= static_cast<double>(INT_MAX)) {
            return static_cast<int>(number);
        }
    } else {
        throw WrongType(key, "number", value);
    }
    // Reached only when one of the number branches found the value out of range.
    throw std::out_of_range(std::string("member \"") + key + "\": " + value.dump() +
                            " does not fit an int");
}

const json& Object(const json& object, const char* key) {
    const json& value = object.at(key);
    if (!value.is_object()) {
        throw WrongType(key, "object", value);
    }
    return value;
}

// An unknown name yields LR_IMAGE_FORMAT_NONE instead of an error, so such a profile still loads;
// pixel_format keeps the text as written.
int FormatOfName(const std::string& name) {
    if (name == "UYVY") {
        return LR_IMAGE_FORMAT_UYVY;
    }
    if (name == "YUY2") {
        return LR_IMAGE_FORMAT_YUY2;
    }
    if (name == "MJPG") {
        return LR_IMAGE_FORMAT_MJPG;
    }
    if (name == "NV12") {
        return LR_IMAGE_FORMAT_NV12;
    }
    return LR_IMAGE_FORMAT_NONE;
}

// Reads the members in the vocabulary's order; throws on the first one missing or of the wrong
// type. "UID" is optional and keeps `current` when absent.
ProfileMembers ParseProfile(const std::string& text, const std::string& currentUid) {
    // Malformed or empty text makes parse throw, which is how a null pointer or an unreadable file
    // ends up as a failed load.
    const json document = json::parse(text);
    if (!document.is_object()) {
        throw std::runtime_error(std::string("a profile is an object, not ") +
                                 document.type_name());
    }
    // Filled member by member; the first throw abandons it before Store, leaving the camera's
    // members untouched.
    ProfileMembers p;
    p.profile_name = Text(document, "ProfileName");
    p.product_name = Text(document, "ProductName");
    p.generate_date = Text(document, "GenerateDate");
    // Passing the current uid means a profile without "UID" (such as ExportKMRProfile's output)
    // keeps the camera's uid after Store.
    p.uid = document.contains("UID") ? Text(document, "UID") : currentUid;
    p.control_mode = Text(document, "ControlMode");

    const json& camera = Object(document, "CameraProfile");
    p.width = Integer(camera, "Width");
    p.height = Integer(camera, "Height");
    p.framerate = Integer(camera, "Framerate");
    p.pixel_format = Text(camera, "PixelFormat");
    // The numeric format is derived from the name here, and MatchStreamingProfile compares it with
    // the listed formats.
    p.format = FormatOfName(p.pixel_format);

    const json& uvc = Object(document, "UVCProfiles");
    p.uvc_exp_auto = Flag(uvc, "Exp_Auto");
    p.uvc_exposure = Integer(uvc, "Exposure");
    p.uvc_gain = Integer(uvc, "Gain");
    p.uvc_wb_auto = Flag(uvc, "WB_Auto");
    p.uvc_temperature = Integer(uvc, "Temperature");
    p.uvc_zoom = Integer(uvc, "Zoom");
    p.uvc_pan = Integer(uvc, "Pan");
    p.uvc_tilt = Integer(uvc, "Tilt");
    p.uvc_brightness = Integer(uvc, "Brightness");
    p.uvc_contrast = Integer(uvc, "Contrast");
    p.uvc_saturation = Integer(uvc, "Saturation");
    p.uvc_sharpness = Integer(uvc, "Sharpness");
    p.uvc_gamma = Integer(uvc, "Gamma");

    const json& isp = Object(document, "ISPProfiles");
    p.isp_exp_mode = Integer(isp, "AE_EXP_MODE");
    p.isp_exp_time = Integer(isp, "AE_EXP_TIME");
    p.isp_exp_gain = Integer(isp, "AE_EXP_GAIN");
    p.isp_awb_mode = Flag(isp, "AWB_MODE");
    p.isp_awb_temp = Integer(isp, "AWB_TEMP");
    p.isp_zoom_target = Real(isp, "ZoomTarget");
    p.isp_zoom_ct_x = Real(isp, "Zoom_CTX");
    p.isp_zoom_ct_y = Real(isp, "Zoom_CTY");
    p.isp_brightness = Real(isp, "Brightness");
    p.isp_backlight_compensation = Real(isp, "Backlight_Compensation");
    p.isp_contrast = Real(isp, "Contrast");
    p.isp_saturation = Real(isp, "Saturation");
    p.isp_sharpness = Real(isp, "Sharpness");
    p.isp_gamma = Real(isp, "Gamma");
    p.isp_denoise = Real(isp, "Denoise");
    p.isp_flip_mode = Integer(isp, "Flip_Mode");
    p.isp_effect_mode = Integer(isp, "Effect_Mode");
    p.isp_jpeg_qual = Integer(isp, "Jpeg_Qual");
    p.isp_flick_mode = Integer(isp, "Flick_Mode");
    return p;
}

// Runs only after ParseProfile returned, so every member comes from the same document.
void Store(const ProfileMembers& p, LentaraCam& c) {
    c.profile_name = p.profile_name;
    c.product_name = p.product_name;
    c.generate_date = p.generate_date;
    c.uid = p.uid;
    c.control_mode = p.control_mode;
    c.width = p.width;
    c.height = p.height;
    c.framerate = p.framerate;
    c.pixel_format = p.pixel_format;
    c.format = p.format;
    c.uvc_exp_auto = p.uvc_exp_auto;
    c.uvc_exposure = p.uvc_exposure;
    c.uvc_gain = p.uvc_gain;
    c.uvc_wb_auto = p.uvc_wb_auto;
    c.uvc_temperature = p.uvc_temperature;
    c.uvc_zoom = p.uvc_zoom;
    c.uvc_pan = p.uvc_pan;
    c.uvc_tilt = p.uvc_tilt;
    c.uvc_brightness = p.uvc_brightness;
    c.uvc_contrast = p.uvc_contrast;
    c.uvc_saturation = p.uvc_saturation;
    c.uvc_sharpness = p.uvc_sharpness;
    c.uvc_gamma = p.uvc_gamma;
    c.isp_exp_mode = p.isp_exp_mode;
    c.isp_exp_time = p.isp_exp_time;
    c.isp_exp_gain = p.isp_exp_gain;
    c.isp_awb_mode = p.isp_awb_mode;
    c.isp_awb_temp = p.isp_awb_temp;
    c.isp_zoom_target = p.isp_zoom_target;
    c.isp_zoom_ct_x = p.isp_zoom_ct_x;
    c.isp_zoom_ct_y = p.isp_zoom_ct_y;
    c.isp_brightness = p.isp_brightness;
    c.isp_backlight_compensation = p.isp_backlight_compensation;
    c.isp_contrast = p.isp_contrast;
    c.isp_saturation = p.isp_saturation;
    c.isp_sharpness = p.isp_sharpness;
    c.isp_gamma = p.isp_gamma;
    c.isp_denoise = p.isp_denoise;
    c.isp_flip_mode = p.isp_flip_mode;
    c.isp_effect_mode = p.isp_effect_mode;
    c.isp_jpeg_qual = p.isp_jpeg_qual;
    c.isp_flick_mode = p.isp_flick_mode;
}

// ---- The stored record ------------------------------------------------------------------------

const char* PixelFormatName(uint8_t code, bool uyvy) {
    // A 4:2:2 record is reported as UYVY or YUY2 according to the bus-code flag. Any code other
    // than 4:2:2 or MJPG becomes "NONE", which FormatOfName maps back to LR_IMAGE_FORMAT_NONE.
    if (code == kKMRFormatYUV422) {
        return uyvy ? "UYVY" : "YUY2";
    }
    return code == kKMRFormatMJPG ? "MJPG" : "NONE";
}

// The raw byte image of the struct. It is what the checksum is computed over and what
// SetKMRProfile writes over I2C.
std::array<uint8_t, kSensorProfileSize> BytesOf(const LrSensorProfile& profile) {
    std::array<uint8_t, kSensorProfileSize> bytes{};
    std::memcpy(bytes.data(), &profile, bytes.size());
    return bytes;
}

}  // namespace

// ---- Load ---------------------------------------------------------------------------------

int LentaraCam::LoadProfileSetting(const char* text) {
    try {
        // A null pointer parses as empty text and fails. The member uid is passed in so an absent
        // "UID" keeps it.
        Store(ParseProfile(text != nullptr ? text : "", uid), *this);
        return 0;
    } catch (const std::exception& error) {
        LR_ERROR("LoadProfileSetting Fail!. %s", error.what());
    }
    return -1;
}

int LentaraCam::LoadProfileSettingFromPath(const char* path) {
    try {
        // A file that cannot be opened (or read) reads as empty input, which does not parse; one
        // longer than any profile is refused before it is read whole.
        std::vector<uint8_t> bytes;
        if (ReadBoundedFile(path, kMaxProfileSize, bytes) == BoundedRead::TooLarge) {
            LR_ERROR(
                "LoadProfileSettingFromPath Fail!. Failed to read profile %s: larger than "
                "the %zu bytes a profile may have",
                path, kMaxProfileSize);
            return -1;
        }
        // Any read result other than TooLarge reaches here; unread bytes simply fail to parse.
        Store(ParseProfile(std::string(bytes.begin(), bytes.end()), uid), *this);
        return 0;
    } catch (const std::exception& error) {
        LR_ERROR("LoadProfileSettingFromPath Fail!. %s", error.what());
    }
    return -1;
}

// ---- Apply --------------------------------------------------------------------------------

int LentaraCam::SetProfileControlConfig() {
    try {
        int failed = 0;
        // Counts failures without stopping, so every setter of the mode is tried even after one
        // refuses, and the call fails if any did.
        auto step = [&failed](int result) {
            if (result != 0) {
                ++failed;
            }
        };
        int steps = 0;
        // The mode must be exactly "ISP" or "UVC"; any other spelling, including case changes,
        // applies nothing and returns -1.
        if (control_mode == "ISP") {
            step(SetAutoExposureMode(static_cast<AE_MODE_STATUS>(isp_exp_mode)));
            // The sensor driver of a MIPI node clamps an exposure time it does not take instead
            // of refusing it, so every route gets the range here.
            if (lccontrol::ExposureTimeFits(isp_exp_time)) {
                step(SetExposureTime(static_cast<uint32_t>(isp_exp_time)));
            } else {
                // An exposure time outside the range counts as one failed setting without calling
                // the setter.
                step(-1);
            }
            step(SetExposureGain(PinnedToField<uint8_t>(isp_exp_gain)));
            step(SetBacklightCompensation(isp_backlight_compensation));
            step(SetAutoWhiteBalanceMode(isp_awb_mode ? AWB_MODE_AUTO : AWB_MODE_MANUAL));
            step(SetTemperature(PinnedToField<uint16_t>(isp_awb_temp)));
            step(SetBrightness(isp_brightness));
            step(SetGamma(isp_gamma));
            step(SetSaturation(isp_saturation));
            step(SetContrast(isp_contrast));
            step(SetSharpening(isp_sharpness));
            step(SetDenoise(isp_denoise));
            step(SetFlipMode(static_cast<FLIP_MODE>(isp_flip_mode)));
            step(SetEffectMode(static_cast<EFFECT_MODE>(isp_effect_mode)));
            step(SetDigitalZoomTarget(isp_zoom_target));
            step(SetDigitalZoom_CT_X(isp_zoom_ct_x));
            step(SetDigitalZoom_CT_Y(isp_zoom_ct_y));
            // Every quality byte is the setter's to write: one beyond a byte is refused here.
            if (isp_jpeg_qual < 0 || isp_jpeg_qual > UINT8_MAX) {
                LR_ERROR("Failed to set Jpeg_Qual: %d is outside 0 ~ %d", isp_jpeg_qual, UINT8_MAX);
                step(-1);
            } else {
                step(SetJpegQual(static_cast<uint8_t>(isp_jpeg_qual)));
            }
            step(SetFlickMode(static_cast<FLICK_MODE>(isp_flick_mode)));
            // The number of step calls in the ISP branch, used only in the failure message; keep
            // it in step with the calls above (11 for UVC below).
            steps = 19;
        } else if (control_mode == "UVC") {
            // Properties without an automatic mode get autoFlag 0, so SetPropertyValue writes
            // their value directly.
            step(SetPropertyValue(CAPTURE_BRIGHTNESS, uvc_brightness, 0));
            step(SetPropertyValue(CAPTURE_CONTRAST, uvc_contrast, 0));
            // With uvc_exp_auto true the flag is 1: SetPropertyValue switches exposure to
            // automatic and skips the value. With it false the manual value is written.
            step(SetPropertyValue(CAPTURE_EXPOSURE, uvc_exposure, uvc_exp_auto));
            step(SetPropertyValue(CAPTURE_GAIN, uvc_gain, 0));
            step(SetPropertyValue(CAPTURE_GAMMA, uvc_gamma, 0));
            step(SetPropertyValue(CAPTURE_PAN, uvc_pan, 0));
            step(SetPropertyValue(CAPTURE_TILT, uvc_tilt, 0));
            // The white-balance temperature goes through the same path, with uvc_wb_auto choosing
            // automatic or manual.
            step(SetPropertyValue(CAPTURE_WHITEBALANCE, uvc_temperature, uvc_wb_auto));
            step(SetPropertyValue(CAPTURE_SATURATION, uvc_saturation, 0));
            step(SetPropertyValue(CAPTURE_SHARPNESS, uvc_sharpness, 0));
            step(SetPropertyValue(CAPTURE_ZOOM, uvc_zoom, 0));
            steps = 11;
        } else {
            LR_ERROR("SetProfileControlConfig Fail! Control Mode Fail. Mode:%s",
                     control_mode.c_str());
            return -1;
        }
        // Example: two refusals in the ISP branch log "2 of 19 settings failed" and return -1,
        // although the other 17 settings stay applied.
        if (failed > 0) {
            LR_ERROR("Failed to apply the profile: %d of %d settings failed", failed, steps);
            return -1;
        }
        return 0;
    } catch (const std::exception& error) {
        LR_ERROR("SetProfileControlConfig Fail!. %s", error.what());
    }
    return -1;
}

// The first entry whose width, height, framerate and format all equal the loaded profile wins. Its
// index is returned, or -1 when none matches.
int LentaraCam::MatchStreamingProfile(const std::vector<LrFormat>& formats) const {
    for (size_t i = 0; i < formats.size(); ++i) {
        const LrFormat& entry = formats[i];
        if (entry.width == width && entry.height == height && entry.framerate == framerate &&
            static_cast<int64_t>(entry.format) == format) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int LentaraCam::SetProfileStreamingConfig() {
    std::vector<LrFormat> formats;
    // A negative result from the listing is passed on unchanged; SetCaptureFormat is then never
    // called.
    const int listed = GetCaptureFormatList(formats);
    if (listed < 0) {
        return listed;
    }
    // An empty list is a failure without a log line.
    if (formats.empty()) {
        return -1;
    }
    const int match = MatchStreamingProfile(formats);
    if (match < 0) {
        LR_ERROR(
            "SetProfileStreamingConfig Fail! Cannot Match the Streaming Profile Setting. W:%d H:%d "
            "FPS:%d Format:%s",
            width, height, framerate, pixel_format.c_str());
        return -1;
    }
    LR_TRACE("Match the Streaming Profile Setting. [%d]W:%d H:%d FPS:%d Format:%s", match, width,
             height, framerate, pixel_format.c_str());
    // The matched entry from the listing is passed, not a format rebuilt from the members.
    if (SetCaptureFormat(formats[static_cast<size_t>(match)]) != 0) {
        LR_ERROR("Failed to set the profile's capture format: W:%d H:%d FPS:%d Format:%s", width,
                 height, framerate, pixel_format.c_str());
        return -1;
    }
    return 0;
}

// The chain uses ||, so the setters run in the written order and the first non-zero result skips
// all later ones, JPEG quality included. SetFlipMode takes the member flip_mode rather than a
// fixed value.
int LentaraCam::RecoverDefaultSetting() {
    // The defaults, in the order the module takes them; the first refusal ends the walk.
    if (SetExposureTime(33333) != 0 || SetExposureGain(1) != 0 ||
        SetBacklightCompensation(1.0) != 0 || SetAutoExposureMode(AE_MODE_AUTO) != 0 ||
        SetTemperature(5000) != 0 || SetAutoWhiteBalanceMode(AWB_MODE_AUTO) != 0 ||
        SetGamma(2.2) != 0 || SetSaturation(1.0) != 0 || SetBrightness(0.0) != 0 ||
        SetContrast(0.0) != 0 || SetSharpening(0.0) != 0 || SetDenoise(0.0) != 0 ||
        SetDigitalZoomTarget(1.0) != 0 || SetDigitalZoom_CT_X(0.5) != 0 ||
        SetDigitalZoom_CT_Y(0.5) != 0 ||
        SetDigitalZoomType(static_cast<DZ_MODE_STATUS>(0x8000)) != 0 ||
        SetEffectMode(EFFECT_MODE_NORMAL) != 0 || SetFlipMode(flip_mode) != 0 ||
        SetFlickMode(FLICK_MODE_OFF) != 0) {
        return -1;
    }
    constexpr uint8_t kFastJpegQuality = 233;  // MIPI and SuperSpeed USB carry the larger frames
    constexpr uint8_t kSlowJpegQuality = 100;
    // A MIPI node gets the larger quality without a speed query and returns 0 after setting it.
    if (mipi_cam_flag == 1) {
        SetJpegQual(kFastJpegQuality);
        return 0;
    }
    // If GetDeviceSpeed fails, super stays false and the quality is 100; only a reported
    // SuperSpeed link gets 233.
    _USB_DEVICE_SPEED speed = USB_SPEED_HIGH;
    const bool super = GetDeviceSpeed(speed) == 0 && speed == USB_SPEED_SUPER;
    return SetJpegQual(super ? kFastJpegQuality : kSlowJpegQuality) == 0 ? 0 : -1;
}

// ---- The stored sensor profile ----------------------------------------------------------------

namespace {

// A MIPI node or a ZEMS module keeps the record and its flag in the module's map (the flag
// register 0x3178, the record at 0x4100); other modules keep the record in their bootdata EEPROM
// and take the flag through the bridge.
bool RecordInMcuMap(const LentaraCam& camera) {
    // Decides the route for the flag and the record: the module's I2C map on MIPI or ZEMS,
    // otherwise the bootdata EEPROM and the bridge extension unit.
    return camera.mipi_cam_flag == 1 || camera.zems_flag;
}

// The I2C address and register of the stored record: register 0x4100 of the module's memory on
// a MIPI node or a ZEMS module; otherwise right behind the bootdata content the version-3
// header describes, in the upper 64 KiB (address + 1) from L = 0xFFFF on.
bool RecordLocation(LentaraCam& camera, uint8_t& address, uint16_t& reg) {
    // Without a module address there is no location; every caller then fails.
    if (!camera.ModuleAddress(address)) {
        return false;
    }
    if (RecordInMcuMap(camera)) {
        reg = McuRegister::kSensorProfile;
        return true;
    }
    LrHeaderV3 header;
    camera.ReadBootdataHeaderV3(header);  // a failed read leaves the header zero: L is 0
    // Summed in 64 bits so two large 32-bit fields cannot wrap. Example: offset 0xFF00 plus length
    // 0x0200 gives 0x10100; that is at least 0xFFFF, so the address is bumped by one and the
    // register becomes 0x0100.
    const uint64_t end = uint64_t{header.contentOffset} + uint64_t{header.contentLen};
    if (end >= kUpperHalfThreshold) {
        address = static_cast<uint8_t>(address + 1);
    }
    reg = static_cast<uint16_t>(end & 0xFFFF);
    // A bumped address above 0x7F cannot be used on the bus, so the location fails.
    return address <= kMaxSevenBitAddress;
}

}  // namespace

// On the MCU route it reads both flag bytes, replaces only the first and writes both back, then
// waits and reads again. The readback is only logged and not compared. On other modules one byte
// goes to the bridge extension unit's profile-flag control.
int LentaraCam::GotoSaveKMRProfile(uint8_t flag) {
    try {
        if (device_list.empty()) {
            LR_ERROR("Failed to set the stored profile flag: no device discovered");
            return -1;
        }
        if (RecordInMcuMap(*this)) {
            uint8_t address = 0;
            std::array<uint8_t, kFlagRegisterLength> bytes{};
            if (!ModuleAddress(address) ||
                GenI2CRead(address, kRegisterWidth, McuRegister::kKMRProfileFlag,
                           kFlagRegisterLength, bytes.data()) != 0) {
                LR_ERROR("Check Profile Fail!");
                return -1;
            }
            bytes[0] = flag;
            if (GenI2CWrite(address, kRegisterWidth, McuRegister::kKMRProfileFlag,
                            kFlagRegisterLength, bytes.data()) != 0) {
                LR_ERROR("Set Profile Fail!");
                return -1;
            }
            LxSleepFor(kFlagSettleTime);
            if (GenI2CRead(address, kRegisterWidth, McuRegister::kKMRProfileFlag,
                           kFlagRegisterLength, bytes.data()) != 0) {
                LR_ERROR("Readback Profile Fail!");
                return -1;
            }
            LR_DEBUG("readback 0x3178:0x%02x%02x", bytes[0], bytes[1]);
            return 0;
        }
        uint8_t byte = flag;
        const IoctlResult result =
            LcExtensionUnitQuery(fd.get(), bridgexu::kProfileFlag, UVC_SET_CUR, 1, &byte);
        if (!result.ok()) {
            LR_ERROR("Write extension fail: %s", std::strerror(result.error));
            return -1;
        }
        return 0;
    } catch (const std::exception& error) {
        LR_ERROR("%s", error.what());
    }
    return -1;
}

// Returns the flag byte (0 to 255) or -1. On the MCU route it is the first byte of register
// 0x3178. Otherwise the header must be version 3, and the flag is the first byte found at the
// record's location.
int LentaraCam::CheckKMRProfile() {
    try {
        if (RecordInMcuMap(*this)) {
            uint8_t address = 0;
            std::array<uint8_t, kFlagRegisterLength> bytes{};
            if (!ModuleAddress(address) ||
                GenI2CRead(address, kRegisterWidth, McuRegister::kKMRProfileFlag,
                           kFlagRegisterLength, bytes.data()) != 0) {
                LR_ERROR("Failed to check configuration file!");
                return -1;
            }
            return bytes[0];
        }
        if (CheckHeaderVer() != kStoredHeaderVersion) {
            return -1;
        }
        uint8_t address = 0;
        uint16_t reg = 0;
        uint8_t flag = 0;
        if (!RecordLocation(*this, address, reg) ||
            GenI2CRead(address, kRegisterWidth, reg, 1, &flag) != 0) {
            LR_ERROR("Failed to check configuration file!");
            return -1;
        }
        return flag;
    } catch (const std::exception& error) {
        LR_ERROR("%s", error.what());
    }
    return -1;
}

// Requires header version 3 on every route, the MCU map included. A checksum mismatch is only
// warned about: the bytes are still copied out and 0 is returned.
int LentaraCam::GetKMRProfile(LrSensorProfile* profile) {
    try {
        if (profile == nullptr) {
            return -1;
        }
        if (CheckHeaderVer() != kStoredHeaderVersion) {
            LR_WARN("ISP profile only support header v3 or higher.");
            return -1;
        }
        uint8_t address = 0;
        uint16_t reg = 0;
        std::array<uint8_t, kSensorProfileSize> bytes{};
        if (!RecordLocation(*this, address, reg) ||
            GenI2CRead(address, kRegisterWidth, reg, kSensorProfileSize, bytes.data()) != 0) {
            LR_ERROR("Get profile check Failed");
            return -1;
        }
        // Computed over the bytes as read, then compared with the checksum field the codec decodes
        // from them.
        const uint16_t computed = SensorProfileChecksum(bytes);
        LxSensorProfile record;
        DecodeSensorProfile(bytes.data(), bytes.size(), record);
        if (computed != record.checksum) {
            LR_WARN("profile checksum mismatch, [0x%04X] <-> [0x%04X]", computed, record.checksum);
        }
        // The caller receives the raw bytes, not the decoded record.
        std::memcpy(profile, bytes.data(), bytes.size());
        LR_TRACE("width, height: %d,%d", record.width, record.height);
        LR_TRACE("sensor_mode: %d", record.sensorMode);
        LR_TRACE("max fps: %d", record.maxFps);
        LR_TRACE("pre_format: %d", record.preFormat);
        return 0;
    } catch (const std::exception& error) {
        LR_ERROR("%s", error.what());
    }
    return -1;
}

// Unlike GetKMRProfile, a checksum mismatch here refuses the record before any I2C write, so
// nothing on the module changes.
int LentaraCam::SetKMRProfile(LrSensorProfile profile) {
    try {
        if (CheckHeaderVer() != kStoredHeaderVersion) {
            LR_WARN("ISP profile only support header v3 or higher.");
            return -1;
        }
        std::array<uint8_t, kSensorProfileSize> bytes = BytesOf(profile);
        const uint16_t computed = SensorProfileChecksum(bytes);
        const uint16_t stored = profile.checksum;
        if (computed != stored) {
            LR_ERROR("profile checksum mismatch, [0x%04X] <-> [0x%04X]", stored, computed);
            return -1;
        }
        uint8_t address = 0;
        uint16_t reg = 0;
        if (!RecordLocation(*this, address, reg) ||
            GenI2CWrite(address, kRegisterWidth, reg, kSensorProfileSize, bytes.data()) != 0) {
            LR_ERROR("GenI2CWrite Fail");
            return -1;
        }
        return 0;
    } catch (const std::exception& error) {
        LR_ERROR("%s", error.what());
    }
    return -1;
}

// Turns anything ExportKMRProfile throws while building or dumping the JSON into -1.
int LentaraCam::GetKMRProfileConfig(std::string& text) {
    try {
        return ExportKMRProfile(text);
    } catch (const std::exception& error) {
        LR_ERROR("%s", error.what());
    }
    return -1;
}

// Produces a document that ParseProfile can load. It carries no "UID", so loading it keeps the
// camera's current uid, and its "ControlMode" is "ISP", so SetProfileControlConfig applies the ISP
// branch.
int LentaraCam::ExportKMRProfile(std::string& text) {
    LrSensorProfile stored;
    if (GetKMRProfile(&stored) != 0) {
        // The all-zero record would describe settings the module does not hold.
        LR_ERROR("Failed to export the stored profile: the record cannot be read");
        return -1;
    }
    // Round-trips the struct through its byte image so the codec decodes exactly the bytes that
    // were read.
    const std::array<uint8_t, kSensorProfileSize> bytes = BytesOf(stored);
    LxSensorProfile r;
    DecodeSensorProfile(bytes.data(), bytes.size(), r);
    const KMRUVCValues uvc = KMRUVCValuesOf(r);
    // The ZEMS MCU keeps its words plus its bias; a ZEMI module keeps them plain on MIPI too, as
    // its image controls write them, so the export loads and applies back to the same settings.
    const KMRSignedWords words = KMRSignedWordsOf(r, zems_flag);
    // Converts a fixed-point word to a real by dividing by its unit; e.g. a word of 512 with a
    // unit of 256 gives 2.0.
    auto real = [](int signedWord, int unit) { return static_cast<double>(signedWord) / unit; };

    // nlohmann's default object keeps keys sorted, so the dump lists members alphabetically, not
    // in the order assigned here.
    json document = json::object();
    document["ProfileName"] = "KMRProfile";
    document["ProductName"] = "";
    document["GenerateDate"] = "";
    document["ControlMode"] = "ISP";
    // Framerate is the record's maximum fps, so on load MatchStreamingProfile looks for that rate.
    document["CameraProfile"] = {{"Width", r.width},
                                 {"Height", r.height},
                                 {"Framerate", r.maxFps},
                                 {"PixelFormat", PixelFormatName(r.preFormat, uyvy_bus_code)}};
    // Backlight_Compensation here has no UVC member in ParseProfile and is ignored on load.
    document["UVCProfiles"] = {{"Exposure", uvc.exposureTime},
                               {"Gain", uvc.exposureGain},
                               {"Temperature", uvc.whiteBalanceTemperature},
                               {"Exp_Auto", uvc.exposureAuto},
                               {"WB_Auto", uvc.whiteBalanceAuto},
                               {"Backlight_Compensation", uvc.backlightCompensation},
                               {"Brightness", uvc.brightness},
                               {"Contrast", uvc.contrast},
                               {"Saturation", uvc.saturation},
                               {"Gamma", uvc.gamma},
                               {"Sharpness", uvc.sharpness},
                               {"Zoom", uvc.zoom},
                               {"Pan", uvc.pan},
                               {"Tilt", uvc.tilt}};
    // Flip_Mode keeps only the low 2 bits and Effect_Mode the low 4. AWB_MODE is written as a
    // boolean because ParseProfile reads it with Flag.
    document["ISPProfiles"] = {
        {"AE_EXP_TIME", r.exposureTime},
        {"AE_EXP_GAIN", r.exposureGain},
        {"AWB_TEMP", r.whiteBalanceTemperature},
        {"Jpeg_Qual", r.jpegQuality},
        {"AE_EXP_MODE", r.exposureMode},
        {"AWB_MODE", r.whiteBalanceMode == kKMRWhiteBalanceAutomatic},
        {"Flip_Mode", r.flipMode & 3},
        {"Effect_Mode", r.specialEffectMode & 0xF},
        {"Flick_Mode", r.flickMode},
        {"Saturation", real(words.saturation, kKMRUnit4_12)},
        {"Gamma", real(words.gamma, kKMRUnit4_12)},
        {"ZoomTarget", real(words.zoom, kKMRUnit8_8)},
        {"Zoom_CTX", real(words.pan, kKMRUnit8_8)},
        {"Zoom_CTY", real(words.tilt, kKMRUnit8_8)},
        {"Backlight_Compensation", real(words.backlightCompensation, kKMRUnit8_8)},
        {"Brightness", real(words.brightness, kKMRUnit4_12)},
        {"Contrast", real(words.contrast, kKMRUnit4_12)},
        {"Denoise", real(words.denoise, kKMRUnit4_12)},
        {"Sharpness", real(words.sharpness, kKMRUnit4_12)}};
    // An indent of 0 still puts each member on its own line, with no leading spaces.
    text = document.dump(0);
    return 0;
}
