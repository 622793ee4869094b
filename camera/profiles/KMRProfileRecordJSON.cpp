/*
 * Converts a decoded sensor profile record into the JSON camera profile, and also decodes records
 * with their checksums and checks stored flag bytes. ExportKMRProfileJSON writes fixed header
 * fields and then three objects: CameraProfile from the format fields, UVCProfiles from
 * KMRUVCValuesOf, and ISPProfiles from the ISP fields. The ISP values are first built into one
 * name/value table, so both record families share the conversions and differ only in the order the
 * keys are written. Fixed-point words become tenths, and stored mode codes become small numbers,
 * with 0 for any code not listed.
 */
#include "camera/profiles/KMRProfileRecordJSON.h"

#include <cstring>
#include <vector>

#include "camera/profiles/LxProfileConfigJSON.h"

namespace {

constexpr uint8_t kFormatMJPG = kKMRFormatMJPG;
constexpr uint8_t kFormatYUV422 = kKMRFormatYUV422;
constexpr uint8_t kWhiteBalanceAutomatic = kKMRWhiteBalanceAutomatic;
constexpr uint8_t kExposureAutomatic = kKMRExposureAutomatic;
constexpr uint8_t kExposureAutoGain = kKMRExposureAutoGain;

// Ten times a signed fixed-point number (the ISP block's tenths), truncated toward zero.
int Tenths(int signedWord, int unit) {
    // Multiplying before dividing keeps one decimal. With a unit of 256, a word of 384 gives
    // 3840/256 = 15, and -200 gives -2000/256 = -7, because integer division truncates.
    return 10 * signedWord / unit;
}

// The two automatic codes map to 1 and 2; any other code gives 0.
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
    // Only the low four bits count, so 0x13 maps like 0x03, to 1.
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

// Any code other than the three listed gives 0.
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

// yuvIsYUY2 picks which name the YUV 4:2:2 code is given; a code that is neither format gives
// "NONE".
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

// Each helper writes the key before its value, as rapidjson's Writer requires inside an object.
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
    // Framerate is the record's maximum frame rate.
    Int(writer, "Framerate", r.maxFps);
    Text(writer, "PixelFormat", PixelFormatOf(r.preFormat, yuvIsYUY2));
    Int(writer, "Throughput", r.throughput);
    writer.EndObject();
}

void WriteUVCProfiles(Writer& writer, const LxSensorProfile& r) {
    const KMRUVCValues v = KMRUVCValuesOf(r);
    writer.Key("UVCProfiles");
    writer.StartObject();
    Unsigned(writer, "ExposureTime", v.exposureTime);
    Int(writer, "ExposureGain", v.exposureGain);
    // The two automatic switches are written as 1 or 0.
    Int(writer, "ExposureMode", v.exposureAuto ? 1 : 0);
    Int(writer, "WhiteBalanceMode", v.whiteBalanceAuto ? 1 : 0);
    Int(writer, "WhiteBalanceTemperature", v.whiteBalanceTemperature);
    Int(writer, "BacklightCompensation", v.backlightCompensation);
    Int(writer, "Brightness", v.brightness);
    Int(writer, "Contrast", v.contrast);
    Int(writer, "Saturation", v.saturation);
    Int(writer, "Gamma", v.gamma);
    Int(writer, "Sharpness", v.sharpness);
    Int(writer, "Zoom", v.zoom);
    Unsigned(writer, "Pan", v.pan);
    Unsigned(writer, "Tilt", v.tilt);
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
// Both order lists and ISPValuesOf hold the same 18 names, each once, so every value is written
// exactly once for either family. A name left out of a list would silently drop that value from
// that family's JSON.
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

// Pairs each key with its converted value so that the write order can be chosen separately.
struct NamedValue {
    const char* name;
    int value;
};

std::vector<NamedValue> ISPValuesOf(const LxSensorProfile& r, KMRRecordFamily family) {
    // The signed words are read through KMRSignedWordsOf, which is told whether the record is of
    // the ZEMS family.
    const KMRSignedWords w = KMRSignedWordsOf(r, family == KMRRecordFamily::ZEMS);
    return {
        {"ExposureGain", r.exposureGain},
        {"ExposureMode", ExposureModeOf(r.exposureMode)},
        {"WhiteBalanceMode", r.whiteBalanceMode == kWhiteBalanceAutomatic ? 1 : 0},
        {"WhiteBalanceTemperature", r.whiteBalanceTemperature},
        {"BacklightCompensation", Tenths(w.backlightCompensation, kKMRUnit8_8)},
        {"Brightness", Tenths(w.brightness, kKMRUnit4_12)},
        {"Contrast", Tenths(w.contrast, kKMRUnit4_12)},
        {"Saturation", Tenths(w.saturation, kKMRUnit4_12)},
        {"Gamma", Tenths(w.gamma, kKMRUnit4_12)},
        {"Denoise", Tenths(w.denoise, kKMRUnit4_12)},
        {"Sharpness", Tenths(w.sharpness, kKMRUnit4_12)},
        {"FlipMode", r.flipMode & 3},
        {"SpecialEffectMode", SpecialEffectOf(r.specialEffectMode)},
        {"Zoom", Tenths(w.zoom, kKMRUnit8_8)},
        {"Pan", Tenths(w.pan, kKMRUnit8_8)},
        {"Tilt", Tenths(w.tilt, kKMRUnit8_8)},
        {"FlickMode", FlickModeOf(r.flickMode)},
        {"JpegQual", r.jpegQuality},
    };
}

void WriteISPProfiles(Writer& writer, const LxSensorProfile& r, KMRRecordFamily family) {
    const std::vector<NamedValue> values = ISPValuesOf(r, family);
    writer.Key("ISPProfiles");
    writer.StartObject();
    // The three exposure times come first, unconverted, for both families.
    Unsigned(writer, "ExposureTime", r.exposureTime);
    Unsigned(writer, "ExposureMinTime", r.exposureMinTime);
    Unsigned(writer, "ExposureMaxTime", r.exposureMaxTime);
    // For each name in the order, searches the table linearly; a name that is not in the table
    // writes nothing.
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
        // A record that fails to decode returns the check as default-constructed and skips the
        // checksum.
        return check;
    }
    check.decoded = true;
    // The checksum is computed over the re-encoded record, so that the caller can compare it with
    // the stored one and decide what a mismatch means.
    check.computed = SensorProfileChecksum(EncodeSensorProfile(record));
    check.stored = record.checksum;
    return check;
}

bool KMRFlagFromByte(uint8_t byte, LX_KMR_PROFILE_FLAG& flag) {
    // Only bytes 0 to 2 are flags; any other byte returns false and leaves `flag` unchanged.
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

std::string ExportKMRProfileJSON(const LxSensorProfile& record, KMRRecordFamily family,
                                 bool yuvIsYUY2) {
    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    writer.StartObject();
    Text(writer, "ProfileName", "KMRProfile");
    // ProductName and GenerateDate are written empty, and ProfileVersion is written as text, not
    // as a number.
    Text(writer, "ProductName", "");
    Text(writer, "GenerateDate", "");
    Text(writer, "ControlMode", "ISP");
    Text(writer, "ProfileVersion", "2");
    WriteCameraProfile(writer, record, yuvIsYUY2);
    WriteUVCProfiles(writer, record);
    WriteISPProfiles(writer, record, family);
    writer.EndObject();
    // The string is built with the buffer's size rather than relying on its terminator.
    return std::string(buffer.GetString(), buffer.GetSize());
}
