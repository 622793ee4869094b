/*
 * Implements the camera's controls on the MIPI path. Most image settings go to the V4L2 driver
 * through GetControl and SetControl, which both fail with -1 when m_control is absent. AP1302
 * registers (live gain, live exposure, throughput) are reached through the generic I2C tunnel at
 * the camera's own I2C address, and their values travel big-endian. Fixed-point image settings are
 * converted between the caller's double and the module's 16-bit word. Firmware work is delegated
 * to m_firmwareUpgrade, and the timestamp and frame counter to Mcu(). Getters derive autoFlag from
 * the current exposure or white-balance mode.
 */
#include "camera/families/LxZEMSCamera.h"

#include <array>
#include <utility>

#include "camera/families/SettingTable.h"
#include "camera/formats/ByteOrder.h"
#include "foundation/LxLogger.h"

namespace {

// AP1302 registers the family reads and writes itself.
constexpr uint16_t kIspCurrentGain = 0x00F4;
// The live exposure spans two 16-bit registers. GetCurrentExposure reads the high one first and
// joins them as high << 16 | low.
constexpr uint16_t kIspCurrentExposureHigh = 0x00E8;
constexpr uint16_t kIspCurrentExposureLow = 0x00EA;
// The throughput occupies bits 6..15. Masking with 0x3FF keeps ten bits before the shift. On a
// read, the register's low six bits are dropped, and on a write they are sent as zero.
constexpr uint16_t kIspThroughPut = 0x6132;
// The throughput setting sits in the register's upper ten bits.
constexpr uint32_t kThroughPutShift = 6;
constexpr uint32_t kThroughPutMask = 0x3FF;

// The register is sent through the tunnel as a four-byte address.
constexpr uint8_t kPassThroughAddressLength = 4;

// This mode number counts as automatic in ExposureFlag and in the white-balance flag. GetGain
// instead treats every nonzero exposure mode as automatic.
constexpr int kExposureModeAutomatic = 1;
constexpr int kWhiteBalanceAutomatic = 1;

// The flip value is a bitmask. Bit 0 is horizontal and bit 1 is vertical, so the only accepted
// values are 0..3.
constexpr int kFlipHorizontal = 0x1;
constexpr int kFlipVertical = 0x2;

// The family's integer settings that are checked before any request, refused without a message
// (the driver checks the others itself); the fixed-point words are ZEMSWord's.
namespace setting {
// A CheckRange failure on these returns -1 without a log line. The driver is never asked.
constexpr SettingRange<int> kGain{1, 64, nullptr, RangeWording::Silent};
constexpr SettingRange<int> kWhiteBalanceTemperature{2300, 15000, nullptr, RangeWording::Silent};
constexpr SettingRange<int> kFlip{0, kFlipHorizontal | kFlipVertical, nullptr,
                                  RangeWording::Silent};
}  // namespace setting

}  // namespace

// The upgrader reads the address from m_cameraInfo, not from info, because info has already been
// moved into the base, which is constructed before the members.
LxZEMSCamera::LxZEMSCamera(cameraInfo info)
    : LxLentaraMIPICamera(std::move(info)),
      m_firmwareUpgrade(this, m_cameraInfo.i2cAddress),
      m_kmrProfile(this) {}

LxZEMSCamera::~LxZEMSCamera() = default;

// On failure, value is left untouched. A missing control interface gives -1, and a driver error
// gives the driver's own negative code.
int LxZEMSCamera::GetControl(uint32_t id, int32_t& value) {
    if (!m_control) {
        return -1;
    }
    v4l2_control control{};
    control.id = id;
    int result = m_control->GetV4L2Control(&control);
    if (result < 0) {
        return result;
    }
    value = control.value;
    return 0;
}

// Any negative driver result is collapsed to -1.
int LxZEMSCamera::SetControl(uint32_t id, int32_t value) {
    if (!m_control) {
        return -1;
    }
    v4l2_control control{};
    control.id = id;
    control.value = value;
    return m_control->SetV4L2Control(&control) < 0 ? -1 : 0;
}

// This is for controls that have no automatic counterpart, so the flag is always reported as 0.
int LxZEMSCamera::GetPlain(uint32_t id, int& value, int& autoFlag) {
    int32_t control = 0;
    if (GetControl(id, control) < 0) {
        return -1;
    }
    value = control;
    autoFlag = 0;
    return 0;
}

// ---- Module operations ----

int LxZEMSCamera::GetZEMSFirmwareVersion(std::string& version) {
    return m_firmwareUpgrade.GetZEMSFirmwareVersion(version);
}

int LxZEMSCamera::CleanSensorFW() {
    return m_firmwareUpgrade.CleanSensorFW();
}

int LxZEMSCamera::UpgradeSensorFW(std::string path, std::function<void(int)> progress) {
    return m_firmwareUpgrade.UpgradeSensorFW(std::move(path), std::move(progress));
}

// The mode is handed straight to the driver's loader-mode control without a range check.
int LxZEMSCamera::SetBSLMode(uint8_t mode) {
    return SetControl(zemscontrol::kLoaderMode, mode);
}

// Reads two bytes. For example, bytes 0x12 0x34 give 0x1234.
int LxZEMSCamera::AP1302_I2C_Read(uint16_t reg, uint16_t& value) {
    std::array<uint8_t, 2> bytes{};
    if (GenericI2CRead(m_cameraInfo.i2cAddress, kPassThroughAddressLength, reg,
                       static_cast<uint16_t>(bytes.size()), bytes.data()) < 0) {
        return -1;
    }
    value = ReadBigEndian16(bytes.data());
    return 0;
}

int LxZEMSCamera::AP1302I2CWrite(uint16_t reg, uint16_t value) {
    std::array<uint8_t, 2> bytes{};
    // The most significant byte goes first. For example, 0x1234 is sent as 0x12 0x34, matching the
    // read.
    WriteBigEndian16(bytes.data(), value);
    return GenericI2CWrite(m_cameraInfo.i2cAddress, kPassThroughAddressLength, reg,
                           static_cast<uint8_t>(bytes.size()), bytes.data()) < 0
               ? -1
               : 0;
}

int LxZEMSCamera::GetCurrentGain(uint8_t& gain) {
    uint16_t value = 0;
    if (AP1302_I2C_Read(kIspCurrentGain, value) < 0) {
        return -1;
    }
    // Only the register's low byte is kept. For example, 0x0120 reports a gain of 0x20.
    gain = static_cast<uint8_t>(value);
    return 0;
}

int LxZEMSCamera::GetCurrentExposure(uint32_t& exposure) {
    uint16_t high = 0;
    uint16_t low = 0;
    if (AP1302_I2C_Read(kIspCurrentExposureHigh, high) < 0 ||
        AP1302_I2C_Read(kIspCurrentExposureLow, low) < 0) {
        return -1;
    }
    // high is widened to 32 bits before the shift, so that 0xFFFF << 16 cannot overflow an int.
    // For example, high 0x0001 and low 0x86A0 give 100000.
    exposure = (uint32_t{high} << 16) | low;
    return 0;
}

int LxZEMSCamera::GetThroughPut(uint16_t& value) {
    uint16_t reg = 0;
    if (AP1302_I2C_Read(kIspThroughPut, reg) < 0) {
        return -1;
    }
    // For example, a register value of 0x0140 gives 0x140 >> 6 = 5.
    value = static_cast<uint16_t>(uint32_t{reg} >> kThroughPutShift);
    return 0;
}

int LxZEMSCamera::SetThroughPut(uint16_t value) {
    // For example, 5 is written as 5 << 6 = 0x0140. Values above 1023 lose their upper bits, so
    // 1024 is written as 0.
    return AP1302I2CWrite(kIspThroughPut,
                          static_cast<uint16_t>((value & kThroughPutMask) << kThroughPutShift));
}

// ---- Driver controls ----

int LxZEMSCamera::GetMaxFPS(uint8_t& fps) {
    int32_t value = 0;
    if (GetControl(zemscontrol::kMaxFps, value) < 0) {
        return -1;
    }
    // The driver's value is truncated to its low byte.
    fps = static_cast<uint8_t>(value);
    return 0;
}

int LxZEMSCamera::SetMaxFPS(uint8_t fps) {
    return SetControl(zemscontrol::kMaxFps, fps);
}

int LxZEMSCamera::GetExposureMode(int& value, int& autoFlag) {
    return GetPlain(V4L2_CID_EXPOSURE_AUTO, value, autoFlag);
}

int LxZEMSCamera::SetExposureMode(int value) {
    return SetControl(V4L2_CID_EXPOSURE_AUTO, value);
}

// autoFlag is 1 when "the exposure mode is automatic" equals setInAutomatic. The exposure time is
// therefore flagged in mode 1, and its limits are flagged in any other mode. If the mode cannot be
// read, autoFlag is left untouched and -1 is returned.
int LxZEMSCamera::ExposureFlag(bool setInAutomatic, int& autoFlag) {
    int mode = 0;
    int modeFlag = 0;
    if (GetExposureMode(mode, modeFlag) < 0) {
        return -1;
    }
    autoFlag = (mode == kExposureModeAutomatic) == setInAutomatic ? 1 : 0;
    return 0;
}

int LxZEMSCamera::GetExposure(int& value, int& autoFlag) {
    int32_t exposure = 0;
    if (GetControl(V4L2_CID_EXPOSURE, exposure) < 0) {
        return -1;
    }
    value = exposure;
    // value has already been written when the flag lookup fails, so on -1 it may still hold the
    // read exposure.
    return ExposureFlag(true, autoFlag);
}

int LxZEMSCamera::SetExposure(int value) {
    return SetControl(V4L2_CID_EXPOSURE, value);
}

int LxZEMSCamera::GetExposureMinumum(int& value, int& autoFlag) {
    int32_t minimum = 0;
    int result = GetControl(zemscontrol::kExposureMinimum, minimum);
    if (result < 0) {
        // Only the minimum getter logs the driver's code. The maximum getter fails silently.
        LX_LOG_ERROR("GetV4L2Control failed with code: {}", result);
        return -1;
    }
    value = minimum;
    return ExposureFlag(false, autoFlag);
}

int LxZEMSCamera::SetExposureMinumum(int value) {
    return SetControl(zemscontrol::kExposureMinimum, value);
}

int LxZEMSCamera::GetExposureMaximum(int& value, int& autoFlag) {
    int32_t maximum = 0;
    if (GetControl(zemscontrol::kExposureMaximum, maximum) < 0) {
        return -1;
    }
    value = maximum;
    return ExposureFlag(false, autoFlag);
}

int LxZEMSCamera::SetExposureMaximum(int value) {
    return SetControl(zemscontrol::kExposureMaximum, value);
}

int LxZEMSCamera::GetGain(int& value, int& autoFlag) {
    int32_t gain = 0;
    if (GetControl(V4L2_CID_GAIN, gain) < 0) {
        return -1;
    }
    value = gain;
    int mode = 0;
    int modeFlag = 0;
    if (GetExposureMode(mode, modeFlag) < 0) {
        return -1;
    }
    // Unlike ExposureFlag, any nonzero mode marks gain as automatic. For example, mode 2 gives 1,
    // and only mode 0 gives 0.
    autoFlag = mode != 0 ? 1 : 0;
    return 0;
}

int LxZEMSCamera::SetGain(int value) {
    if (!CheckRange(setting::kGain, value)) {
        return -1;
    }
    return SetControl(V4L2_CID_GAIN, value);
}

int LxZEMSCamera::GetWhiteBalanceMode(int& value, int& autoFlag) {
    return GetPlain(V4L2_CID_AUTO_WHITE_BALANCE, value, autoFlag);
}

int LxZEMSCamera::SetWhiteBalanceMode(int value) {
    return SetControl(V4L2_CID_AUTO_WHITE_BALANCE, value);
}

int LxZEMSCamera::GetWhiteBalanceTemperature(int& value, int& autoFlag) {
    int32_t kelvin = 0;
    if (GetControl(V4L2_CID_WHITE_BALANCE_TEMPERATURE, kelvin) < 0) {
        return -1;
    }
    value = kelvin;
    // A white-balance mode that cannot be read leaves the temperature as read and reports it
    // as manual.
    int mode = 0;
    int modeFlag = 0;
    // The mode's own flag is ignored. Only the returned mode number decides.
    autoFlag = GetWhiteBalanceMode(mode, modeFlag) == 0 && mode == kWhiteBalanceAutomatic ? 1 : 0;
    return 0;
}

int LxZEMSCamera::SetWhiteBalanceTemperature(int value) {
    if (!CheckRange(setting::kWhiteBalanceTemperature, value)) {
        return -1;
    }
    return SetControl(V4L2_CID_WHITE_BALANCE_TEMPERATURE, value);
}

int LxZEMSCamera::GetSpecialEffects(int& value, int& autoFlag) {
    return GetPlain(V4L2_CID_COLORFX, value, autoFlag);
}

int LxZEMSCamera::SetSpecialEffects(int value) {
    return SetControl(V4L2_CID_COLORFX, value);
}

int LxZEMSCamera::GetFlickMode(int& value, int& autoFlag) {
    return GetPlain(V4L2_CID_POWER_LINE_FREQUENCY, value, autoFlag);
}

int LxZEMSCamera::SetFlickMode(int value) {
    return SetControl(V4L2_CID_POWER_LINE_FREQUENCY, value);
}

int LxZEMSCamera::GetFlip(int& value, int& autoFlag) {
    int32_t horizontal = 0;
    int32_t vertical = 0;
    if (GetControl(V4L2_CID_HFLIP, horizontal) < 0 || GetControl(V4L2_CID_VFLIP, vertical) < 0) {
        return -1;
    }
    // Rebuilds the bitmask from the two driver booleans. For example, horizontal 1 and vertical 0
    // give 1, and both set give 3.
    value = (vertical != 0 ? kFlipVertical : 0) | (horizontal != 0 ? kFlipHorizontal : 0);
    autoFlag = 0;
    return 0;
}

// Horizontal is written first. If it fails, vertical is never sent. If vertical fails, the
// horizontal change has already taken effect.
int LxZEMSCamera::SetFlip(int value) {
    if (!CheckRange(setting::kFlip, value)) {
        return -1;
    }
    if (SetControl(V4L2_CID_HFLIP, (value & kFlipHorizontal) != 0 ? 1 : 0) < 0) {
        return -1;
    }
    return SetControl(V4L2_CID_VFLIP, (value & kFlipVertical) != 0 ? 1 : 0);
}

// ---- Fixed-point image words: the control value is the module's 16-bit word ----

int LxZEMSCamera::GetWord(const ZEMSWordControl& control, uint32_t id, double& value,
                          int& autoFlag) {
    int32_t word = 0;
    if (GetControl(id, word) < 0) {
        return -1;
    }
    // The int32 control is narrowed through uint32 to its low 16 bits. For example, a driver value
    // of -1 becomes the word 0xFFFF before decoding.
    value = DecodeMcuWord(control.word, static_cast<uint16_t>(static_cast<uint32_t>(word)));
    autoFlag = 0;
    return 0;
}

int LxZEMSCamera::SetWord(const ZEMSWordControl& control, uint32_t id, double value,
                          LxLogSite site) {
    // The range check runs on the caller's double before encoding. It is logged for site, which by
    // default is the calling setter.
    if (!CheckRange(control.range, value, site)) {
        return -1;
    }
    return SetControl(id, EncodeMcuWord(control.word, value));
}

// Each image word below pairs its ZEMSWord description with a driver control id. Getters report
// the flag as 0, and setters range-check before encoding.
int LxZEMSCamera::GetBacklightCompensation(double& value, int& autoFlag) {
    return GetWord(ZEMSWord::kBacklightCompensation, V4L2_CID_BACKLIGHT_COMPENSATION, value,
                   autoFlag);
}
int LxZEMSCamera::SetBacklightCompensation(double value) {
    return SetWord(ZEMSWord::kBacklightCompensation, V4L2_CID_BACKLIGHT_COMPENSATION, value);
}
int LxZEMSCamera::GetBrightness(double& value, int& autoFlag) {
    return GetWord(ZEMSWord::kBrightness, V4L2_CID_BRIGHTNESS, value, autoFlag);
}
int LxZEMSCamera::SetBrightness(double value) {
    return SetWord(ZEMSWord::kBrightness, V4L2_CID_BRIGHTNESS, value);
}
int LxZEMSCamera::GetGamma(double& value, int& autoFlag) {
    return GetWord(ZEMSWord::kGamma, V4L2_CID_GAMMA, value, autoFlag);
}
int LxZEMSCamera::SetGamma(double value) {
    return SetWord(ZEMSWord::kGamma, V4L2_CID_GAMMA, value);
}
int LxZEMSCamera::GetSaturation(double& value, int& autoFlag) {
    return GetWord(ZEMSWord::kSaturation, V4L2_CID_SATURATION, value, autoFlag);
}
int LxZEMSCamera::SetSaturation(double value) {
    return SetWord(ZEMSWord::kSaturation, V4L2_CID_SATURATION, value);
}
int LxZEMSCamera::GetContrast(double& value, int& autoFlag) {
    return GetWord(ZEMSWord::kContrast, V4L2_CID_CONTRAST, value, autoFlag);
}
int LxZEMSCamera::SetContrast(double value) {
    return SetWord(ZEMSWord::kContrast, V4L2_CID_CONTRAST, value);
}
int LxZEMSCamera::GetSharpness(double& value, int& autoFlag) {
    return GetWord(ZEMSWord::kSharpness, V4L2_CID_SHARPNESS, value, autoFlag);
}
int LxZEMSCamera::SetSharpness(double value) {
    return SetWord(ZEMSWord::kSharpness, V4L2_CID_SHARPNESS, value);
}
// Denoise has no standard V4L2 id and uses the family's own driver control.
int LxZEMSCamera::GetDenoise(double& value, int& autoFlag) {
    return GetWord(ZEMSWord::kDenoise, zemscontrol::kDenoise, value, autoFlag);
}
int LxZEMSCamera::SetDenoise(double value) {
    return SetWord(ZEMSWord::kDenoise, zemscontrol::kDenoise, value);
}
int LxZEMSCamera::GetDigitalZoom(double& value, int& autoFlag) {
    return GetWord(ZEMSWord::kDigitalZoom, V4L2_CID_ZOOM_ABSOLUTE, value, autoFlag);
}
int LxZEMSCamera::SetDigitalZoom(double value) {
    return SetWord(ZEMSWord::kDigitalZoom, V4L2_CID_ZOOM_ABSOLUTE, value);
}
int LxZEMSCamera::GetPan(double& value, int& autoFlag) {
    return GetWord(ZEMSWord::kPan, V4L2_CID_PAN_ABSOLUTE, value, autoFlag);
}
int LxZEMSCamera::SetPan(double value) {
    return SetWord(ZEMSWord::kPan, V4L2_CID_PAN_ABSOLUTE, value);
}
int LxZEMSCamera::GetTilt(double& value, int& autoFlag) {
    return GetWord(ZEMSWord::kTilt, V4L2_CID_TILT_ABSOLUTE, value, autoFlag);
}
int LxZEMSCamera::SetTilt(double value) {
    return SetWord(ZEMSWord::kTilt, V4L2_CID_TILT_ABSOLUTE, value);
}

// ---- Timestamp and frame counter, from the MCU ----

int LxZEMSCamera::GetTimestamp(float& seconds) {
    // These four pass Mcu()'s return code through unchanged. Their failures are therefore its own
    // codes rather than the -1 of the driver paths.
    return Mcu().ReadTimestamp(seconds);
}

int LxZEMSCamera::ResetTimestamp() {
    return Mcu().ResetTimestamp();
}

int LxZEMSCamera::GetFrameCount(uint8_t& count) {
    return Mcu().ReadFrameCount(count);
}

int LxZEMSCamera::ResetFrameCount() {
    return Mcu().ResetFrameCount();
}
