/*
 * Loads a JSON camera profile and applies it to an LxLentaraCamera. LoadProfileConfig checks the
 * text's size and nesting depth, parses it and validates it against the built-in schema, and only
 * then keeps it in m_document. The two Activate methods read that held document and can run in
 * either order; each returns -1 while no document is held. ActivateProfileStreaming picks a format
 * from the camera's list by the profile's size. ActivateProfileImageProcessing hands each member
 * of the UVC or ISP block to the matching camera setter through the name tables. Every read of the
 * document goes through helpers that turn absent or mistyped values into null, 0 or an empty
 * string instead of asserting.
 */
#include "camera/profiles/LxProfileConfig.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "camera/formats/ProfileLimits.h"
#include "camera/cameras/LxLentaraCamera.h"
#include "foundation/LxLogger.h"
#include "camera/profiles/ProfileSchema.h"

namespace {

// One row of a name table: a profile member name and the property it selects.
template <typename Property>
struct NamedProperty {
    const char* name;
    Property property;
};

using ISP = LX_ISP_IMAGE_PROPERTIES;
using UVC = LX_UVC_IMAGE_PROPERTIES;

// The schema requires 21 members in ISPProfiles, and each has a row here, so a valid profile's ISP
// block maps whole; the two mode members are set as properties of their own.
constexpr NamedProperty<ISP> kISPNames[] = {
    {"Brightness", ISP::ISP_IMAGE_BRIGHTNESS},
    {"Contrast", ISP::ISP_IMAGE_CONTRAST},
    {"Saturation", ISP::ISP_IMAGE_SATURATION},
    {"WhiteBalanceMode", ISP::ISP_IMAGE_WHITEBALANCE_MODE},
    {"WhiteBalanceTemperature", ISP::ISP_IMAGE_WHITEBALANCE_TEMPERATURE},
    {"ExposureMode", ISP::ISP_IMAGE_EXPOSURE_MODE},
    {"ExposureTime", ISP::ISP_IMAGE_EXPOSURE_TIME},
    {"ExposureMinTime", ISP::ISP_IMAGE_EXPOSURE_MIN_TIME},
    {"ExposureMaxTime", ISP::ISP_IMAGE_EXPOSURE_MAX_TIME},
    {"ExposureGain", ISP::ISP_IMAGE_EXPOSURE_GAIN},
    {"Gamma", ISP::ISP_IMAGE_GAMMA},
    {"Sharpness", ISP::ISP_IMAGE_SHARPNESS},
    {"BacklightCompensation", ISP::ISP_IMAGE_BACKLIGHT_COMPENSATION},
    {"SpecialEffectMode", ISP::ISP_IMAGE_SPECIAL_EFFECT_MODE},
    {"Denoise", ISP::ISP_IMAGE_DENOISE},
    {"FlipMode", ISP::ISP_IMAGE_FLIP_MODE},
    {"Pan", ISP::ISP_IMAGE_PAN},
    {"Tilt", ISP::ISP_IMAGE_TILT},
    {"Zoom", ISP::ISP_IMAGE_ZOOM},
    {"FlickMode", ISP::ISP_IMAGE_FLICK_MODE},
    {"JpegQual", ISP::ISP_IMAGE_JPEG_QUALITY},
};

// Covers the UVCProfiles names except WhiteBalanceMode and ExposureMode, which ApplyUVCProfiles
// reads as auto flags instead. Hue is not in the schema, but the schema accepts it as an extra
// member.
constexpr NamedProperty<UVC> kUVCNames[] = {
    {"Brightness", UVC::UVC_IMAGE_BRIGHTNESS},
    {"Contrast", UVC::UVC_IMAGE_CONTRAST},
    {"Saturation", UVC::UVC_IMAGE_SATURATION},
    {"WhiteBalanceTemperature", UVC::UVC_IMAGE_WHITEBALANCE},
    {"ExposureTime", UVC::UVC_IMAGE_EXPOSURE},
    {"ExposureGain", UVC::UVC_IMAGE_GAIN},
    {"Gamma", UVC::UVC_IMAGE_GAMMA},
    {"Sharpness", UVC::UVC_IMAGE_SHARPNESS},
    {"BacklightCompensation", UVC::UVC_IMAGE_BACKLIGHT_COMPENSATION},
    {"Pan", UVC::UVC_IMAGE_PAN},
    {"Tilt", UVC::UVC_IMAGE_TILT},
    {"Zoom", UVC::UVC_IMAGE_ZOOM},
    {"Hue", UVC::UVC_IMAGE_HUE},
};

// Linear scan that returns the first row whose name equals `name` exactly. For example,
// "brightness" matches no row and yields notFound, which the callers pass as PROP_MAX.
template <typename Property, size_t N>
Property Lookup(const NamedProperty<Property> (&table)[N], const std::string& name,
                Property notFound) {
    for (const auto& entry : table) {
        if (name == entry.name) {
            return entry.property;
        }
    }
    return notFound;
}

// RapidJSON asserts on a missing member or a wrong type; every access goes through these so an
// unexpected document degrades to "not found" instead.
const rapidjson::Value* Member(const rapidjson::Value& object, const char* name) {
    if (!object.IsObject()) {
        return nullptr;
    }
    auto found = object.FindMember(name);
    return found == object.MemberEnd() ? nullptr : &found->value;
}

// Whether a value is a whole number (the schema's "integer"); members the schema does not list
// may hold anything.
bool IsInteger(const rapidjson::Value& value) {
    // A number written with a fraction or an exponent, such as 5.0 or 1e3, is a double in
    // RapidJSON and fails this test.
    return value.IsInt64() || value.IsUint64();
}

// The schema's "integer" admits any whole JSON number, also those beyond 64-bit int; those
// saturate, so that the setters' range checks refuse them rather than a wrapped value. Anything
// else reads as 0.
int64_t Integer(const rapidjson::Value* value) {
    if (value == nullptr) {
        return 0;
    }
    // Values from INT64_MIN to INT64_MAX come through unchanged. IsUint64 is reached only for
    // 9223372036854775808 up to 2^64-1, since smaller unsigned values already pass IsInt64.
    if (value->IsInt64()) {
        return value->GetInt64();
    }
    if (value->IsUint64()) {
        return std::numeric_limits<int64_t>::max();
    }
    return 0;
}

// Clamps into int for the setters that take int. For example, 3000000000 becomes 2147483647 and
// -3000000000 becomes -2147483648, so an out-of-range value stays out of range instead of wrapping
// to a plausible one.
int SaturatedInt(int64_t value) {
    if (value > std::numeric_limits<int>::max()) {
        return std::numeric_limits<int>::max();
    }
    if (value < std::numeric_limits<int>::min()) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(value);
}

// An absent or non-string member reads as empty. The length is passed so that a string with
// embedded NUL characters is copied whole.
std::string Text(const rapidjson::Value* value) {
    if (value == nullptr || !value->IsString()) {
        return {};
    }
    return std::string(value->GetString(), value->GetStringLength());
}

// Used only for the trace log: every format other than NV12, MJPG and YUY2 is printed as UYVY.
const char* FormatName(LX_IMAGE_FORMAT format) {
    switch (format) {
        case LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_NV12:
            return "NV12";
        case LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_MJPG:
            return "MJPG";
        case LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_YUY2:
            return "YUY2";
        default:
            return "UYVY";
    }
}

// A profile is two levels deep; anything far deeper (or longer than kMaxProfileSize) is refused
// before the parser and the schema validator, which both recurse once per level, see it.
constexpr size_t kMaxProfileDepth = 8;

// The deepest nesting of arrays and objects in `text`, counted without recursion; brackets
// inside strings do not count. Stops counting once `limit` is passed.
size_t NestingDepth(const std::string& text, size_t limit) {
    // For [{"a":"]}"}] the quoted ]} are skipped and the result is 2. With limit 8, the loop ends
    // as soon as a ninth level opens and returns 9, so a very deep text is not scanned to its end.
    size_t depth = 0;
    size_t deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size() && deepest <= limit; ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                // Skips the character after a backslash, so an escaped quote does not end the
                // string.
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            // A closing bracket with nothing open is ignored rather than driving depth below zero;
            // malformed text is left for the parser to refuse.
            --depth;
        }
    }
    return deepest;
}

// Writes the pointer as a URI fragment, such as #/CameraProfile/Width, and copies it into a
// std::string, since the buffer ends with this call.
std::string UriFragment(const rapidjson::Pointer& pointer) {
    rapidjson::StringBuffer buffer;
    pointer.StringifyUriFragment(buffer);
    return buffer.GetString();
}

}  // namespace

// `name` is taken by value and matched against kISPNames. ISP_IMAGE_PROP_MAX is the not-found
// marker, so it cannot also appear as a table entry.
LX_ISP_IMAGE_PROPERTIES ProfileNameToISPProperty(std::string name) {
    return Lookup(kISPNames, name, ISP::ISP_IMAGE_PROP_MAX);
}

LX_UVC_IMAGE_PROPERTIES ProfileNameToUVCProperty(std::string name) {
    return Lookup(kUVCNames, name, UVC::UVC_IMAGE_PROP_MAX);
}

ProfileConfig::ProfileConfig(LxLentaraCamera* camera) : m_camera(camera) {}

int ProfileConfig::LoadProfileConfig(std::string json) {
    // Both limits are checked on the raw text, before any parsing.
    if (json.size() > kMaxProfileSize) {
        LX_LOG_ERROR("Failed to load profile: {} bytes, more than the {} a profile may have",
                     json.size(), kMaxProfileSize);
        return -1;
    }
    if (NestingDepth(json, kMaxProfileDepth) > kMaxProfileDepth) {
        LX_LOG_ERROR("Failed to load profile: nested deeper than {} levels", kMaxProfileDepth);
        return -1;
    }
    rapidjson::Document schemaDocument;
    // The built-in schema is parsed and compiled anew on every load.
    if (schemaDocument.Parse<rapidjson::kParseDefaultFlags>(profileSchema).HasParseError()) {
        LxLogger::m_logger->error("Schema parsing failed: {}",
                                  static_cast<int>(schemaDocument.GetParseError()));
        return -1;
    }
    rapidjson::SchemaDocument schema(schemaDocument);
    rapidjson::SchemaValidator validator(schema);

    // A text that does not parse leaves the new document null, which the root's "type" refuses:
    // both kinds of bad input are reported the same way.
    auto document = std::make_unique<rapidjson::Document>();
    // Parsing with the explicit length reads the whole string, including any bytes after an
    // embedded NUL.
    document->Parse<rapidjson::kParseDefaultFlags>(json.c_str(), json.size());
    if (document->HasParseError()) {
        document->SetNull();
    }
    // The new document lives in its own pointer and replaces m_document only after validation
    // passes, so a refused text leaves the earlier profile in use.
    if (!document->Accept(validator)) {
        // The document pointer is stringified once and used by two log lines.
        const std::string documentAt = UriFragment(validator.GetInvalidDocumentPointer());
        LxLogger::m_logger->error("Validation of schema failed, here is why: ");
        LxLogger::m_logger->error("Invalid schema: {}",
                                  UriFragment(validator.GetInvalidSchemaPointer()));
        LxLogger::m_logger->error("Invalid keyword: {}", validator.GetInvalidSchemaKeyword());
        LxLogger::m_logger->error("Invalid document: {}", documentAt);
        LxLogger::m_logger->error("Error at: {}", documentAt);
        return -1;
    }
    m_document = std::move(document);
    return 0;
}

int ProfileConfig::ActivateProfileStreaming() {
    if (!m_document) {
        LxLogger::m_logger->error("Document holder is not initialized");
        return -1;
    }
    std::vector<LxFormat> formats;
    if (m_camera->GetFormatList(formats) < 0) {
        LxLogger::m_logger->error("Get format list failed");
        return -1;
    }
    const rapidjson::Value* cameraProfile = Member(*m_document, "CameraProfile");
    if (cameraProfile == nullptr) {
        LxLogger::m_logger->error("Camera profile is not found");
        return -1;
    }
    // Validation makes Width and Height required integers. A value beyond int64 reads as INT64_MAX
    // and matches no format.
    const int64_t width = Integer(Member(*cameraProfile, "Width"));
    const int64_t height = Integer(Member(*cameraProfile, "Height"));
    LxLogger::m_logger->trace("kmr profile width: {}, height: {}, format: {}", width, height,
                              Text(Member(*cameraProfile, "PixelFormat")));
    // The first list entry that matches wins. For Width 1920 and Height 1080, the camera gets the
    // first 1920x1080 MJPG entry; if the list holds only 1920x1080 YUY2, the method logs and
    // returns -1.
    for (const LxFormat& format : formats) {
        LxLogger::m_logger->trace("format width: {}, height: {}, format: {}", format.width,
                                  format.height, FormatName(format.format));
        // Only the MJPG stream of the size is chosen, whatever PixelFormat says: the modules
        // store and apply their profiles on the compressed stream.
        if (format.width == width && format.height == height &&
            format.format == LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_MJPG) {
            if (m_camera->SetFormat(format) < 0) {
                LX_LOG_ERROR("Failed to set the profile's format {}x{} MJPG", width, height);
                return -1;
            }
            return 0;
        }
    }
    LxLogger::m_logger->error("Format is not found");
    return -1;
}

int ProfileConfig::ActivateProfileImageProcessing() {
    if (!m_document) {
        LxLogger::m_logger->error("Document holder is not initialized");
        return -1;
    }
    const rapidjson::Value* controlMode = Member(*m_document, "ControlMode");
    const rapidjson::Value* uvcProfiles = Member(*m_document, "UVCProfiles");
    const rapidjson::Value* ispProfiles = Member(*m_document, "ISPProfiles");
    if (controlMode == nullptr || uvcProfiles == nullptr || ispProfiles == nullptr) {
        LxLogger::m_logger->error("Control mode, UVC profiles or ISP profiles is not found");
        return -1;
    }
    const std::string mode = Text(controlMode);
    LxLogger::m_logger->trace("contorlMode: {}", mode);
    // These are substring tests, with UVC checked first. "UVC" and "UVC_ISP" both pick the UVC
    // block, "ISP" alone picks the ISP block, and any other text such as "Manual" applies nothing
    // and returns 0.
    if (mode.find("UVC") != std::string::npos) {
        return ApplyUVCProfiles(*uvcProfiles);
    }
    if (mode.find("ISP") != std::string::npos) {
        return ApplyISPProfiles(*ispProfiles);
    }
    return 0;
}

int ProfileConfig::ApplyUVCProfiles(const rapidjson::Value& block) {
    // A non-object block applies nothing and counts as success.
    if (!block.IsObject()) {
        return 0;
    }
    // Members are applied in the order they appear in the profile text, each by its own setter
    // call, so a skipped member does not stop the rest.
    for (const auto& member : block.GetObject()) {
        const std::string name(member.name.GetString(), member.name.GetStringLength());
        // The two modes are the auto flags of their controls, not settings of their own.
        if (name == "WhiteBalanceMode" || name == "ExposureMode") {
            continue;
        }
        const LX_UVC_IMAGE_PROPERTIES property = ProfileNameToUVCProperty(name);
        if (property == UVC::UVC_IMAGE_PROP_MAX) {
            LxLogger::m_logger->error("UVC profile name is not found {}", name);
            continue;
        }
        if (!IsInteger(member.value)) {
            LxLogger::m_logger->error("Failed to apply UVC profile {}: value is not an integer",
                                      name);
            continue;
        }
        // The auto flag comes from the sibling mode member, wherever it appears in the block, and
        // a missing mode reads as 0. For example, WhiteBalanceMode 1 with WhiteBalanceTemperature
        // 4600 sends 4600 with flag 1. All other properties get flag 0.
        int autoFlag = 0;
        if (property == UVC::UVC_IMAGE_WHITEBALANCE) {
            autoFlag = SaturatedInt(Integer(Member(block, "WhiteBalanceMode")));
        } else if (property == UVC::UVC_IMAGE_EXPOSURE) {
            autoFlag = SaturatedInt(Integer(Member(block, "ExposureMode")));
        }
        const int64_t value = Integer(&member.value);
        // The qualified call reaches LxGenericCamera's SetUVCImageProcessing directly, without
        // virtual dispatch to any override in LxLentaraCamera.
        m_camera->LxGenericCamera::SetUVCImageProcessing(property, static_cast<long>(value),
                                                         autoFlag);
        LxLogger::m_logger->trace("uvc_profile name: {}, value: {}", name, value);
    }
    return 0;
}

int ProfileConfig::ApplyISPProfiles(const rapidjson::Value& block) {
    if (!block.IsObject()) {
        return 0;
    }
    // Unlike in the UVC block, the mode members here map to ISP properties of their own and are
    // set as ordinary values.
    for (const auto& member : block.GetObject()) {
        const std::string name(member.name.GetString(), member.name.GetStringLength());
        const LX_ISP_IMAGE_PROPERTIES property = ProfileNameToISPProperty(name);
        if (property == ISP::ISP_IMAGE_PROP_MAX) {
            LxLogger::m_logger->error("ISP profile name is not found {}", name);
            continue;
        }
        if (!IsInteger(member.value)) {
            LxLogger::m_logger->error("Failed to apply ISP profile {}: value is not an integer",
                                      name);
            continue;
        }
        // Whole numbers beyond int become INT_MAX or INT_MIN here; for example, 4294967296 becomes
        // 2147483647, which SetISPImageProcessing's range check can then refuse.
        const int value = SaturatedInt(Integer(&member.value));
        m_camera->SetISPImageProcessing(property, value);
        LxLogger::m_logger->trace("isp_profile name: {}, value: {}", name, value);
    }
    return 0;
}
