// Built with floating-point contraction off (see CMakeLists.txt): the Pan and Tilt values are
// the single-precision rounding of one explicit fused multiply-add, which a compiler that fused
// other products of this file on its own would change.
#include "camera/profiles/KMRProfileRecordJSON.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "camera/profiles/LxProfileConfigJSON.h"

namespace {

constexpr uint8_t kFormatMJPG = 0x01;
constexpr uint8_t kFormatYUV422 = 0x50;
constexpr uint8_t kWhiteBalanceAutomatic = 15;
constexpr uint8_t kExposureAutomatic = 12;
constexpr uint8_t kExposureAutoGain = 9;

// The MCU's bias in the words of a ZEMS record (the control's bias in its fixed-point form).
constexpr uint16_t kBrightnessBias = 0x1000;
constexpr uint16_t kContrastBias = 0x5000;
constexpr uint16_t kDenoiseSharpnessBias = 0x2000;
constexpr uint16_t kBacklightBias = 0x0F00;

// x modulo 0x10000 read as a signed 16-bit number.
int Signed16(int x) {
    const int word = static_cast<int>(static_cast<uint32_t>(x) & 0xFFFF);
    return word >= 0x8000 ? word - 0x10000 : word;
}

int High(uint16_t field) {
    return field >> 8;
}

// Ten times a signed fixed-point word (the ISP block's tenths), truncated toward zero.
int Tenths(int word, int unit) {
    return 10 * Signed16(word) / unit;
}

int ExposureModeOf(uint8_t code) {
    switch (code) {
        case kExposureAutomatic:
            return 1;
        case kExposureAutoGain:
            return 2;
        default:
            return 0;
    }
}

int SpecialEffectOf(uint8_t stored) {
    switch (stored & 0x0F) {
        case 3:
            return 1;
        case 6:
            return 2;
        case 7:
            return 3;
        case 15:
            return 4;
        default:
            return 0;
    }
}

int FlickModeOf(uint16_t code) {
    switch (code) {
        case 0x3201:
            return 1;
        case 0x3C01:
            return 2;
        case 0x000E:
            return 3;
        default:
            return 0;
    }
}

const char* PixelFormatOf(uint8_t code, bool yuvIsYUY2) {
    if (code == kFormatMJPG) {
        return "MJPG";
    }
    if (code == kFormatYUV422) {
        return yuvIsYUY2 ? "YUY2" : "UYVY";
    }
    return "NONE";
}

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

void Int(Writer& writer, const char* key, int value) {
    writer.Key(key);
    writer.Int(value);
}

void Unsigned(Writer& writer, const char* key, uint32_t value) {
    writer.Key(key);
    writer.Uint(value);
}

void Text(Writer& writer, const char* key, const char* value) {
    writer.Key(key);
    writer.String(value);
}

void WriteCameraProfile(Writer& writer, const LxSensorProfile& r, bool yuvIsYUY2) {
    writer.Key("CameraProfile");
    writer.StartObject();
    Int(writer, "Width", r.width);
    Int(writer, "Height", r.height);
    Int(writer, "Framerate", r.maxFps);
    Text(writer, "PixelFormat", PixelFormatOf(r.preFormat, yuvIsYUY2));
    Int(writer, "Throughput", r.throughput);
    writer.EndObject();
}

void WriteUVCProfiles(Writer& writer, const LxSensorProfile& r) {
    const int backlight = r.backlightCompensation >> 4;
    const int brightness = High(r.brightness);
    const int contrast = r.contrast >> 12;
    const int gamma = r.gamma;
    const int sharpness = High(r.sharpness);
    const int zoom = r.zoom;
    writer.Key("UVCProfiles");
    writer.StartObject();
    Unsigned(writer, "ExposureTime", r.exposureTime);
    Int(writer, "ExposureGain", r.exposureGain);
    Int(writer, "ExposureMode", r.exposureMode == kExposureAutomatic ? 1 : 0);
    Int(writer, "WhiteBalanceMode", r.whiteBalanceMode == kWhiteBalanceAutomatic ? 1 : 0);
    Int(writer, "WhiteBalanceTemperature", r.whiteBalanceTemperature);
    Int(writer, "BacklightCompensation", backlight <= 240 ? backlight + 240 : backlight - 3856);
    Int(writer, "Brightness", brightness <= 16 ? brightness + 16 : brightness - 240);
    Int(writer, "Contrast", contrast <= 5 ? contrast + 5 : contrast - 11);
    Int(writer, "Saturation", High(r.saturation));
    Int(writer, "Gamma", ((gamma >> 12) * 1000 + (((gamma & 0xFFF) * 1000) >> 12) - 399) / 100);
    Int(writer, "Sharpness", sharpness <= 32 ? sharpness + 32 : sharpness - 224);
    Int(writer, "Zoom", (zoom >> 8) * 100 + (((zoom & 0xFF) * 100) >> 8));
    Unsigned(writer, "Pan", KMRPanTiltArcSeconds(r.pan));
    Unsigned(writer, "Tilt", KMRPanTiltArcSeconds(r.tilt));
    writer.EndObject();
}

// The ISP block's members after the three exposure times, in each family's order.
constexpr const char* kZemsISPOrder[] = {"ExposureGain",
                                         "ExposureMode",
                                         "WhiteBalanceMode",
                                         "WhiteBalanceTemperature",
                                         "Saturation",
                                         "Gamma",
                                         "FlipMode",
                                         "SpecialEffectMode",
                                         "Zoom",
                                         "Pan",
                                         "Tilt",
                                         "FlickMode",
                                         "JpegQual",
                                         "BacklightCompensation",
                                         "Brightness",
                                         "Contrast",
                                         "Denoise",
                                         "Sharpness"};
constexpr const char* kZemiISPOrder[] = {"ExposureGain",
                                         "ExposureMode",
                                         "WhiteBalanceMode",
                                         "WhiteBalanceTemperature",
                                         "BacklightCompensation",
                                         "Brightness",
                                         "Contrast",
                                         "Saturation",
                                         "Gamma",
                                         "Denoise",
                                         "Sharpness",
                                         "FlipMode",
                                         "SpecialEffectMode",
                                         "Zoom",
                                         "Pan",
                                         "Tilt",
                                         "FlickMode",
                                         "JpegQual"};

struct NamedValue {
    const char* name;
    int value;
};

std::vector<NamedValue> ISPValuesOf(const LxSensorProfile& r, KMRRecordFamily family) {
    const bool zems = family == KMRRecordFamily::ZEMS;
    auto unbiased = [zems](uint16_t field, uint16_t bias) {
        return zems ? int{field} - bias : int{field};
    };
    return {
        {"ExposureGain", r.exposureGain},
        {"ExposureMode", ExposureModeOf(r.exposureMode)},
        {"WhiteBalanceMode", r.whiteBalanceMode == kWhiteBalanceAutomatic ? 1 : 0},
        {"WhiteBalanceTemperature", r.whiteBalanceTemperature},
        {"BacklightCompensation", Tenths(unbiased(r.backlightCompensation, kBacklightBias), 256)},
        {"Brightness", Tenths(unbiased(r.brightness, kBrightnessBias), 4096)},
        {"Contrast", Tenths(unbiased(r.contrast, kContrastBias), 4096)},
        {"Saturation", Tenths(r.saturation, 4096)},
        {"Gamma", Tenths(r.gamma, 4096)},
        {"Denoise", Tenths(unbiased(r.denoise, kDenoiseSharpnessBias), 4096)},
        {"Sharpness", Tenths(unbiased(r.sharpness, kDenoiseSharpnessBias), 4096)},
        {"FlipMode", r.flipMode & 3},
        {"SpecialEffectMode", SpecialEffectOf(r.specialEffectMode)},
        {"Zoom", Tenths(r.zoom, 256)},
        {"Pan", Tenths(r.pan, 256)},
        {"Tilt", Tenths(r.tilt, 256)},
        {"FlickMode", FlickModeOf(r.flickMode)},
        {"JpegQual", r.jpegQuality},
    };
}

void WriteISPProfiles(Writer& writer, const LxSensorProfile& r, KMRRecordFamily family) {
    const std::vector<NamedValue> values = ISPValuesOf(r, family);
    writer.Key("ISPProfiles");
    writer.StartObject();
    Unsigned(writer, "ExposureTime", r.exposureTime);
    Unsigned(writer, "ExposureMinTime", r.exposureMinTime);
    Unsigned(writer, "ExposureMaxTime", r.exposureMaxTime);
    auto writeInOrder = [&](const auto& order) {
        for (const char* name : order) {
            for (const NamedValue& value : values) {
                if (std::strcmp(value.name, name) == 0) {
                    Int(writer, name, value.value);
                }
            }
        }
    };
    if (family == KMRRecordFamily::ZEMS) {
        writeInOrder(kZemsISPOrder);
    } else {
        writeInOrder(kZemiISPOrder);
    }
    writer.EndObject();
}

}  // namespace

KMRRecordCheck DecodeKMRRecord(const uint8_t* bytes, size_t size, LxSensorProfile& record) {
    KMRRecordCheck check;
    if (DecodeSensorProfile(bytes, size, record) != 0) {
        return check;
    }
    check.decoded = true;
    check.computed = SensorProfileChecksum(EncodeSensorProfile(record));
    check.stored = record.checksum;
    return check;
}

bool KMRFlagFromByte(uint8_t byte, LX_KMR_PROFILE_FLAG& flag) {
    switch (byte) {
        case 0:
            flag = LX_KMR_PROFILE_FLAG::DISABLED;
            return true;
        case 1:
            flag = LX_KMR_PROFILE_FLAG::ENABLED;
            return true;
        case 2:
            flag = LX_KMR_PROFILE_FLAG::ENABLED_AND_SAVE;
            return true;
        default:
            return false;
    }
}

uint32_t KMRPanTiltArcSeconds(uint16_t word) {
    // The product first, then one fused multiply-add, then the scaling, all in single precision.
    const float degrees = std::fmaf(static_cast<float>(word) * 360.0f, 1.0f / 256.0f, -180.0f);
    const float arcSeconds = degrees * 3600.0f;
    const double rounded = static_cast<double>(arcSeconds) + 0.5;
    // Compared before the conversion: a negative double has no unsigned value.
    if (rounded < 0.0) {
        return 0;
    }
    return static_cast<uint32_t>(rounded);
}

std::string ExportKMRProfileJSON(const LxSensorProfile& record, KMRRecordFamily family,
                                 bool yuvIsYUY2) {
    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    writer.StartObject();
    Text(writer, "ProfileName", "KMRProfile");
    Text(writer, "ProductName", "");
    Text(writer, "GenerateDate", "");
    Text(writer, "ControlMode", "ISP");
    Text(writer, "ProfileVersion", "2");
    WriteCameraProfile(writer, record, yuvIsYUY2);
    WriteUVCProfiles(writer, record);
    WriteISPProfiles(writer, record, family);
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}
