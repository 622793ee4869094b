/*
 * Supplies the defaults of the module-family camera class: every family operation, from firmware
 * versions and register access to headers, timing and image controls, answers -1 here. A family
 * overrides the ones its hardware has. On top of these the class builds shared paths. Sensor
 * access goes to the AP1302 accessor, and the stored-profile calls sit behind a profile lookup and
 * a gate. Header records are read as raw bytes and decoded. The ISP property interface looks a
 * property up in its range table, converts the value and dispatches to the matching getter or
 * setter.
 */
#include "camera/cameras/LxLentaraCamera.h"

#include <array>
#include <utility>

#include "camera/formats/LxBootdataHeader.h"
#include "camera/profiles/KMRProfile.h"
#include "foundation/LxLogger.h"

namespace {

using P = LX_ISP_IMAGE_PROPERTIES;

constexpr int kUSB = static_cast<int>(LX_CAMERA_INTERFACE_TYPE::INTERFACE_USB);

int PropertyNumber(LX_ISP_IMAGE_PROPERTIES property) {
    return static_cast<int>(property);
}

// The overloads pick the V2 or V3 decoder from the record type, so ReadRecord stays one template
// for both.
int DecodeHeader(const uint8_t* bytes, size_t size, LxHeaderV2& header) {
    return DecodeHeaderV2(bytes, size, header);
}

int DecodeHeader(const uint8_t* bytes, size_t size, LxHeaderV3& header) {
    return DecodeHeaderV3(bytes, size, header);
}

template <typename Record, typename Reader>
int ReadRecord(std::unique_ptr<Record>& header, const Reader& readBytes) {
    // The buffer has the record's in-memory size and starts zeroed; that size, cast to 16 bits, is
    // what the reader is asked for.
    std::array<uint8_t, sizeof(Record)> bytes{};
    // A null header fails before any read, and a reader result below 0 fails without decoding;
    // otherwise the decoder's result is returned as is.
    if (!header || readBytes(bytes.data(), static_cast<uint16_t>(bytes.size())) < 0) {
        return -1;
    }
    return DecodeHeader(bytes.data(), bytes.size(), *header);
}

}  // namespace

LxLentaraCamera::LxLentaraCamera(cameraInfo info) : LxGenericCamera(std::move(info)) {}

LxLentaraCamera::~LxLentaraCamera() = default;

// Only stored here; nothing in this file reads either address.
void LxLentaraCamera::SetI2CAddresses(uint8_t ispI2cAddr, uint8_t headerI2cAddr) {
    m_ispI2cAddr = ispI2cAddr;
    m_headerI2cAddr = headerI2cAddr;
}

// Returns -1 without reading, so both ReadHeaderRecord overloads fail in this class.
int LxLentaraCamera::ReadHeaderBytes(uint8_t*, uint16_t) {
    return -1;
}

int LxLentaraCamera::ReadHeaderRecord(std::unique_ptr<LxHeaderV2>& header) {
    // The lambda binds this camera's ReadHeaderBytes as the template's reader.
    return ReadRecord(
        header, [this](uint8_t* bytes, uint16_t size) { return ReadHeaderBytes(bytes, size); });
}

int LxLentaraCamera::ReadHeaderRecord(std::unique_ptr<LxHeaderV3>& header) {
    return ReadRecord(
        header, [this](uint8_t* bytes, uint16_t size) { return ReadHeaderBytes(bytes, size); });
}

// ---- The families' operations: nothing here, so a family that lacks one answers -1 ----

int LxLentaraCamera::GetUSBFirmwareVersion(std::string&) {
    return -1;
}
int LxLentaraCamera::GetZEMSFirmwareVersion(std::string&) {
    return -1;
}
int LxLentaraCamera::GenericI2CRead(uint8_t, uint8_t, uint16_t, uint16_t, uint8_t*) {
    return -1;
}
int LxLentaraCamera::GenericI2CWrite(uint8_t, uint8_t, uint16_t, uint8_t, uint8_t*) {
    return -1;
}
int LxLentaraCamera::GetHeaderVersion(uint8_t&) {
    return -1;
}
int LxLentaraCamera::GetBootdataHeaderV2(std::unique_ptr<LxHeaderV2>&) {
    return -1;
}
int LxLentaraCamera::GetBootdataHeaderV3(std::unique_ptr<LxHeaderV3>&) {
    return -1;
}
int LxLentaraCamera::CleanSensorFW() {
    return -1;
}
int LxLentaraCamera::UpgradeSensorFW(std::string, std::function<void(int)>) {
    return -1;
}
int LxLentaraCamera::SetBSLMode(uint8_t) {
    return -1;
}
int LxLentaraCamera::AP1302_I2C_Read(uint16_t, uint16_t&) {
    return -1;
}
int LxLentaraCamera::AP1302I2CWrite(uint16_t, uint16_t) {
    return -1;
}

// ---- Sensor access: the AP1302 accessor, over the family's AP1302 register operations ----

int LxLentaraCamera::GetSensorUniqueID(std::string& id) {
    // The accessor drives the bus through this camera's own header and AP1302 operations. With
    // this class's versions answering -1, the header path fails first, then 50 chip-id reads fail
    // 10 ms apart, so the call returns -1 after about 490 ms of sleeping.
    return m_ap1302.GetSensorUniqueID(id);
}
int LxLentaraCamera::AP1302SensorRegisterRead(uint16_t sensorId, uint16_t reg, uint16_t& value) {
    return m_ap1302.AP1302SensorRegisterRead(sensorId, reg, value);
}
int LxLentaraCamera::AP1302SensorRegisterWrite(uint16_t sensorId, uint16_t reg, uint16_t value) {
    return m_ap1302.AP1302SensorRegisterWrite(sensorId, reg, value);
}

// ---- The stored profile: the family's profile behind its version gate ----

KMRProfile* LxLentaraCamera::StoredProfile() {
    // No profile by default, so the three profile calls below answer -1.
    return nullptr;
}
bool LxLentaraCamera::StoredProfileGatePasses(LxLogSite) {
    // Passes by default; it is consulted only once a profile exists.
    return true;
}
int LxLentaraCamera::GetKMRProfileConfig(std::string& json) {
    KMRProfile* profile = StoredProfile();
    // The profile is looked up first and the gate is checked only when one exists, so a camera
    // without a profile never runs its gate.
    if (profile == nullptr || !StoredProfileGatePasses()) {
        return -1;
    }
    return profile->GetKMRProfileConfig(json);
}
int LxLentaraCamera::GetKMRProfileFlag(LX_KMR_PROFILE_FLAG& flag) {
    KMRProfile* profile = StoredProfile();
    if (profile == nullptr || !StoredProfileGatePasses()) {
        return -1;
    }
    return profile->GetKMRProfileFlag(flag);
}
int LxLentaraCamera::SetKMRProfileFlag(LX_KMR_PROFILE_FLAG flag) {
    KMRProfile* profile = StoredProfile();
    if (profile == nullptr || !StoredProfileGatePasses()) {
        return -1;
    }
    return profile->SetKMRProfileFlag(flag);
}

// ---- The families' other operations: nothing here either ----

int LxLentaraCamera::GetCurrentGain(uint8_t&) {
    return -1;
}
int LxLentaraCamera::GetCurrentExposure(uint32_t&) {
    return -1;
}
int LxLentaraCamera::GetMaxFPS(uint8_t&) {
    return -1;
}
int LxLentaraCamera::SetMaxFPS(uint8_t) {
    return -1;
}
int LxLentaraCamera::GetThroughPut(uint16_t&) {
    return -1;
}
int LxLentaraCamera::SetThroughPut(uint16_t) {
    return -1;
}

// The image controls' defaults: a getter and a setter per control, both -1.
#define LX_LENTARA_DEFAULT_CONTROL(Name, Type)    \
    int LxLentaraCamera::Get##Name(Type&, int&) { \
        return -1;                                \
    }                                             \
    int LxLentaraCamera::Set##Name(Type) {        \
        return -1;                                \
    }
// Each line defines Get<Name>(Type&, int&) and Set<Name>(Type), both answering -1. Type is the
// unit the ISP dispatch below passes: int for modes, exposure and gain, double for the scaled
// controls.
LX_LENTARA_DEFAULT_CONTROL(ExposureMode, int)
LX_LENTARA_DEFAULT_CONTROL(Exposure, int)
LX_LENTARA_DEFAULT_CONTROL(ExposureMinumum, int)
LX_LENTARA_DEFAULT_CONTROL(ExposureMaximum, int)
LX_LENTARA_DEFAULT_CONTROL(Gain, int)
LX_LENTARA_DEFAULT_CONTROL(BacklightCompensation, double)
LX_LENTARA_DEFAULT_CONTROL(WhiteBalanceMode, int)
LX_LENTARA_DEFAULT_CONTROL(WhiteBalanceTemperature, int)
LX_LENTARA_DEFAULT_CONTROL(Brightness, double)
LX_LENTARA_DEFAULT_CONTROL(Gamma, double)
LX_LENTARA_DEFAULT_CONTROL(Saturation, double)
LX_LENTARA_DEFAULT_CONTROL(Contrast, double)
LX_LENTARA_DEFAULT_CONTROL(Sharpness, double)
LX_LENTARA_DEFAULT_CONTROL(Denoise, double)
LX_LENTARA_DEFAULT_CONTROL(DigitalZoom, double)
LX_LENTARA_DEFAULT_CONTROL(Pan, double)
LX_LENTARA_DEFAULT_CONTROL(Tilt, double)
LX_LENTARA_DEFAULT_CONTROL(SpecialEffects, int)
LX_LENTARA_DEFAULT_CONTROL(Flip, int)
LX_LENTARA_DEFAULT_CONTROL(JPEGQuality, int)
LX_LENTARA_DEFAULT_CONTROL(FlickMode, int)
#undef LX_LENTARA_DEFAULT_CONTROL

int LxLentaraCamera::GetTimestamp(float&) {
    return -1;
}
int LxLentaraCamera::ResetTimestamp() {
    return -1;
}
int LxLentaraCamera::GetFrameCount(uint8_t&) {
    return -1;
}
int LxLentaraCamera::ResetFrameCount() {
    return -1;
}

// ---- The property-indexed image interface ----

int LxLentaraCamera::SetISPImageProcessing(LX_ISP_IMAGE_PROPERTIES property, int value) {
    // The range row both validates the property and carries the scale used to convert its value; a
    // property with no row is refused and logged.
    const ISPPropertyRange* range = FindISPPropertyRange(property);
    if (range == nullptr) {
        LX_LOG_ERROR("SetISPImageProcessing failed: PropID: {}", PropertyNumber(property));
        return -1;
    }
    return SetISPImageProcessingPrivate(property, *range, value);
}

int LxLentaraCamera::GetISPImageProcessing(LX_ISP_IMAGE_PROPERTIES property, int& value,
                                           int& autoFlag) {
    const ISPPropertyRange* range = FindISPPropertyRange(property);
    if (range == nullptr) {
        LX_LOG_ERROR("GetISPImageProcessing failed: PropID: {}", PropertyNumber(property));
        return -1;
    }
    // The result is logged with whatever `value` holds, also after a failure.
    int result = GetISPImageProcessingPrivate(property, *range, value, autoFlag);
    LX_LOG_TRACE("GetISPImageProcessing: ret: {}, PropID: {}, Value: {}", result,
                 PropertyNumber(property), value);
    return result;
}

int LxLentaraCamera::GetISPImageProcessingRange(LX_ISP_IMAGE_PROPERTIES property, int& min,
                                                int& max, int& step, int& def) {
    const ISPPropertyRange* range = FindISPPropertyRange(property);
    if (range == nullptr) {
        LX_LOG_ERROR("GetISPImageProcessingRange failed: PropID: {}", PropertyNumber(property));
        return -1;
    }
    // The row's range converted to integers, the same units the setter's `value` uses.
    ISPIntRange values = ISPPropertyIntRange(*range);
    min = values.min;
    max = values.max;
    step = values.step;
    // Flip's default is the camera's m_defaultFlip instead of the table's, matching what
    // SetISPImageProcessingDefault writes.
    def = property == P::ISP_IMAGE_FLIP_MODE ? m_defaultFlip : values.def;
    return 0;
}

int LxLentaraCamera::SetISPImageProcessingDefault() {
    LX_LOG_TRACE("SetISPImageProcessingDefault");
    const bool usb = m_cameraInfo.interfaceType == kUSB;
    int result = 0;
    // From the last row to the first: the exposure mode, written last, must not be overridden by
    // the exposure times and gain written before it.
    for (auto row = ispPropertyRanges.rbegin(); row != ispPropertyRanges.rend(); ++row) {
        int value = 0;
        if (row->property == P::ISP_IMAGE_JPEG_QUALITY && !usb) {
            continue;  // only the USB bridge compresses frames
        }
        if (row->property == P::ISP_IMAGE_FLIP_MODE) {
            value = m_defaultFlip;
        } else {
            // Every other row gets the table default in integer units, the same value
            // GetISPImageProcessingRange reports as `def`.
            value = ISPPropertyIntRange(row->range).def;
        }
        // Each row goes through the public setter, so its range is looked up again. A failure is
        // logged and remembered, but the remaining rows are still written, and the call returns -1
        // if any row failed.
        if (SetISPImageProcessing(row->property, value) < 0) {
            LxLogger::m_logger->error("SetISPImageProcessingDefault failed: PropID: {}",
                                      PropertyNumber(row->property));
            result = -1;
        }
    }
    return result;
}

int LxLentaraCamera::SetISPImageProcessingPrivate(LX_ISP_IMAGE_PROPERTIES property,
                                                  ISPPropertyRange range, int value) {
    // Computed for every property but passed only to the double setters; the integer setters get
    // `value` unconverted.
    const double real = ISPIntToDouble(value, range);
    switch (property) {
        case P::ISP_IMAGE_BRIGHTNESS:
            return SetBrightness(real);
        case P::ISP_IMAGE_CONTRAST:
            return SetContrast(real);
        case P::ISP_IMAGE_SATURATION:
            return SetSaturation(real);
        case P::ISP_IMAGE_WHITEBALANCE_MODE:
            return SetWhiteBalanceMode(value);
        case P::ISP_IMAGE_WHITEBALANCE_TEMPERATURE:
            return SetWhiteBalanceTemperature(value);
        case P::ISP_IMAGE_EXPOSURE_MODE:
            return SetExposureMode(value);
        case P::ISP_IMAGE_EXPOSURE_TIME:
            return SetExposure(value);
        case P::ISP_IMAGE_EXPOSURE_MIN_TIME:
            return SetExposureMinumum(value);
        case P::ISP_IMAGE_EXPOSURE_MAX_TIME:
            return SetExposureMaximum(value);
        case P::ISP_IMAGE_EXPOSURE_GAIN:
            return SetGain(value);
        case P::ISP_IMAGE_GAMMA:
            return SetGamma(real);
        case P::ISP_IMAGE_SHARPNESS:
            return SetSharpness(real);
        case P::ISP_IMAGE_BACKLIGHT_COMPENSATION:
            return SetBacklightCompensation(real);
        case P::ISP_IMAGE_SPECIAL_EFFECT_MODE:
            return SetSpecialEffects(value);
        case P::ISP_IMAGE_DENOISE:
            return SetDenoise(real);
        case P::ISP_IMAGE_FLIP_MODE:
            return SetFlip(value);
        case P::ISP_IMAGE_PAN:
            return SetPan(real);
        case P::ISP_IMAGE_TILT:
            return SetTilt(real);
        case P::ISP_IMAGE_ZOOM:
            return SetDigitalZoom(real);
        case P::ISP_IMAGE_FLICK_MODE:
            return SetFlickMode(value);
        case P::ISP_IMAGE_JPEG_QUALITY:
            return SetJPEGQuality(value);
        case P::ISP_IMAGE_PROP_MAX:
            break;
    }
    // ISP_IMAGE_PROP_MAX and any number outside the enum reach here and fail.
    return -1;
}

int LxLentaraCamera::GetISPImageProcessingPrivate(LX_ISP_IMAGE_PROPERTIES property,
                                                  ISPPropertyRange range, int& value,
                                                  int& autoFlag) {
    // Double getters fill a local that starts at 0.0, so a getter that fails without writing
    // reports 0 rather than stale memory.
    double real = 0.0;
    int result = -1;
    switch (property) {
        case P::ISP_IMAGE_WHITEBALANCE_MODE:
            // Integer getters write `value` themselves and return directly, skipping the
            // conversion below.
            return GetWhiteBalanceMode(value, autoFlag);
        case P::ISP_IMAGE_WHITEBALANCE_TEMPERATURE:
            return GetWhiteBalanceTemperature(value, autoFlag);
        case P::ISP_IMAGE_EXPOSURE_MODE:
            return GetExposureMode(value, autoFlag);
        case P::ISP_IMAGE_EXPOSURE_TIME:
            return GetExposure(value, autoFlag);
        case P::ISP_IMAGE_EXPOSURE_MIN_TIME:
            return GetExposureMinumum(value, autoFlag);
        case P::ISP_IMAGE_EXPOSURE_MAX_TIME:
            return GetExposureMaximum(value, autoFlag);
        case P::ISP_IMAGE_EXPOSURE_GAIN:
            return GetGain(value, autoFlag);
        case P::ISP_IMAGE_SPECIAL_EFFECT_MODE:
            return GetSpecialEffects(value, autoFlag);
        case P::ISP_IMAGE_FLIP_MODE:
            return GetFlip(value, autoFlag);
        case P::ISP_IMAGE_FLICK_MODE:
            return GetFlickMode(value, autoFlag);
        case P::ISP_IMAGE_JPEG_QUALITY:
            return GetJPEGQuality(value, autoFlag);
        case P::ISP_IMAGE_BRIGHTNESS:
            // Double getters fill `real`, which is converted to the integer scale after the
            // switch.
            result = GetBrightness(real, autoFlag);
            break;
        case P::ISP_IMAGE_CONTRAST:
            result = GetContrast(real, autoFlag);
            break;
        case P::ISP_IMAGE_SATURATION:
            result = GetSaturation(real, autoFlag);
            break;
        case P::ISP_IMAGE_GAMMA:
            result = GetGamma(real, autoFlag);
            break;
        case P::ISP_IMAGE_SHARPNESS:
            result = GetSharpness(real, autoFlag);
            break;
        case P::ISP_IMAGE_BACKLIGHT_COMPENSATION:
            result = GetBacklightCompensation(real, autoFlag);
            break;
        case P::ISP_IMAGE_DENOISE:
            result = GetDenoise(real, autoFlag);
            break;
        case P::ISP_IMAGE_PAN:
            result = GetPan(real, autoFlag);
            break;
        case P::ISP_IMAGE_TILT:
            result = GetTilt(real, autoFlag);
            break;
        case P::ISP_IMAGE_ZOOM:
            result = GetDigitalZoom(real, autoFlag);
            break;
        case P::ISP_IMAGE_PROP_MAX:
            // Returns before the conversion, leaving `value` as the caller passed it.
            return -1;
    }
    // Reached by the double cases and by numbers outside the enum, where result is still -1.
    // `value` receives the conversion of `real` whether or not the getter succeeded.
    value = ISPDoubleToInt(real, range);
    return result;
}
