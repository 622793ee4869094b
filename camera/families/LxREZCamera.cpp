/*
 * Implements the REZ family on top of the bridge's extension unit. Single AP1302 registers go
 * through the ISP-register selector as five-byte blocks. The exposure limits and the timestamp go
 * through the generic I2C tunnel at m_ispI2cAddr, two bytes or one whole block per read. Each
 * image control checks its value against a range or mode table in `setting` and then reads or
 * writes one register in its own encoding. The exposure mode register is shared state: the gain
 * and exposure getters take their automatic flag from it, and SetMaxFPS and SetExposureMode
 * rewrite the exposure when the mode is automatic gain.
 */
#include "camera/families/LxREZCamera.h"

#include <array>
#include <utility>

#include "camera/formats/ByteOrder.h"
#include "camera/formats/LxBootdataHeader.h"
#include "foundation/LxLogger.h"
#include "camera/formats/MCUImageCodec.h"
#include "camera/families/VersionGate.h"

namespace {

// Byte 0 of a five-byte ISP-register block says whether it is a write (0x00) or a read (0x01).
// Bytes 1–2 hold the register big-endian and bytes 3–4 hold the value.
constexpr uint8_t kIspRegisterWrite = 0x00;
constexpr uint8_t kIspRegisterRead = 0x01;
constexpr uint16_t kIspRegisterSize = 5;
// Tunnel accesses to the AP1302 use 2-byte, big-endian register addresses.
constexpr uint8_t kRegisterAddressLength = 2;

constexpr int kExposureModeAutoGain = 2;  // exposure fixed at the frame period
// Mode 1 is the only mode in which GetExposure reports the exposure as automatic. GetGain counts
// both 1 and 2 as automatic.
constexpr int kExposureModeAuto = 1;
constexpr int kWhiteBalanceModeAuto = 1;
constexpr uint32_t kMicrosecondsPerSecond = 1000000;
// Keeps the two flip bits, which matches the 0–3 range of setting::kFlip.
constexpr uint16_t kFlipMask = 0x0003;
// The anti-flicker register is matched against its mode table whole. The other mode registers are
// matched under kModeCodeMask.
constexpr uint16_t kWholeWord = 0xFFFF;

// The family's settings, each with its range and the message that refuses a value outside it
// ("<name> Range: <min> ~ <max>" after the setter's function and line).
namespace setting {
using W = RangeWording;
constexpr SettingRange<int> kExposureTime{1, 1000000, "Exposure Time", W::Plain};  // microseconds
// The limits of the automatic exposure have the exposure time's range and message.
constexpr SettingRange<int> kExposureMinimum = kExposureTime;
constexpr SettingRange<int> kExposureMaximum = kExposureTime;
// SetGain stores the gain in the register's high byte, so 64 becomes 0x4000.
constexpr SettingRange<int> kGain{1, 64, "Gain", W::Plain};
constexpr SettingRange<int> kWhiteBalanceTemperature{2300, 15000, "White Balance Temperature",
                                                     W::Plain};
constexpr SettingRange<int> kFlip{0, 3, "Flip", W::Plain};
constexpr ModeSetting kExposureMode =
    MakeModeSetting(REZCode::kExposureMode, "Exposure Mode", W::Plain);
constexpr ModeSetting kWhiteBalanceMode =
    MakeModeSetting(REZCode::kWhiteBalanceMode, "White Balance Mode", W::Plain);
constexpr ModeSetting kSpecialEffect =
    MakeModeSetting(REZCode::kSpecialEffect, "Special Effects", W::Plain);
constexpr ModeSetting kFlickMode = MakeModeSetting(REZCode::kAntiFlicker, "Flick Mode", W::Plain);
// The backlight compensation is refused without a message.
constexpr REZWordSetting kBacklightCompensation{REZControl::kBacklightCompensation,
                                                {-15.0, 15.0, nullptr, W::Silent}};
constexpr REZWordSetting kBrightness{REZControl::kBrightness, {-1.0, 1.0, "Brightness", W::Plain}};
constexpr REZWordSetting kContrast{REZControl::kContrast, {-5.0, 5.0, "Contrast", W::Plain}};
constexpr REZWordSetting kSaturation{REZControl::kSaturation, {0.0, 5.0, "Saturation", W::Plain}};
// The bounds are checked on the double before encoding, so 0.4 and 7.9 themselves pass.
constexpr REZWordSetting kGamma{REZControl::kGamma, {0.4, 7.9, "Gamma", W::Plain}};
constexpr REZWordSetting kDenoise{REZControl::kDenoise, {-2.0, 2.0, "Denoise", W::Plain}};
constexpr REZWordSetting kSharpness{REZControl::kSharpness, {-2.0, 2.0, "Sharpness", W::Plain}};
constexpr REZWordSetting kDigitalZoom{REZControl::kDigitalZoom,
                                      {1.0, 8.0, "Digital Zoom", W::Plain}};
constexpr REZWordSetting kPan{REZControl::kPan, {0.0, 1.0, "Pan", W::Plain}};
constexpr REZWordSetting kTilt{REZControl::kTilt, {0.0, 1.0, "Tilt", W::Plain}};
}  // namespace setting

// Integer division: 30 fps gives 1000000 / 30 = 33333 µs. 0 fps gives 0 instead of dividing by
// zero.
uint32_t FramePeriodMicroseconds(uint8_t fps) {
    return fps == 0 ? 0 : kMicrosecondsPerSecond / fps;
}

}  // namespace

// The EEPROM upgrader is bound to this camera and the bootdata EEPROM address; m_kmrProfile is
// bound to `this` in the class body.
LxREZCamera::LxREZCamera(cameraInfo info)
    : LxLentaraUVCCamera(std::move(info)), m_firmwareUpgrade(this, kBootdataEepromI2cAddress) {}

LxREZCamera::~LxREZCamera() = default;

// ---- Register access ----

int LxREZCamera::AP1302_I2C_Read(uint16_t reg, uint16_t& value) {
    // Only element 0 is given, so bytes 1–4 start as zero. For register 0x1000 the request is 01
    // 10 00 00 00.
    std::array<uint8_t, kIspRegisterSize> block{kIspRegisterRead};
    WriteBigEndian16(&block[1], reg);
    // The GET_CUR runs only after the request was accepted. On either failure `value` is left as
    // it was.
    if (SetExtensionUnitControl(bridgexu::kIspRegister, block.data(), kIspRegisterSize) < 0 ||
        GetExtensionUnitControl(bridgexu::kIspRegister, block.data(), kIspRegisterSize) < 0) {
        return -1;
    }
    // The answer comes back in the same block, with the value big-endian in bytes 3–4.
    value = ReadBigEndian16(&block[3]);
    return 0;
}

int LxREZCamera::AP1302I2CWrite(uint16_t reg, uint16_t value) {
    // For register 0x1000 and value 0x0020 the block is 00 10 00 00 20, sent with one SET_CUR and
    // no read-back.
    std::array<uint8_t, kIspRegisterSize> block{kIspRegisterWrite};
    WriteBigEndian16(&block[1], reg);
    WriteBigEndian16(&block[3], value);
    return SetExtensionUnitControl(bridgexu::kIspRegister, block.data(), kIspRegisterSize) < 0 ? -1
                                                                                               : 0;
}

// The low register is not read when the high read fails. `value` is written only when both reads
// succeed.
int LxREZCamera::ReadPair(uint16_t high, uint16_t low, uint32_t& value) {
    uint16_t upper = 0;
    uint16_t lower = 0;
    if (ReadWord(high, upper) != 0 || ReadWord(low, lower) != 0) {
        return -1;
    }
    // Upper 0x0001 and lower 0x86A0 combine to 0x000186A0 = 100000.
    value = uint32_t{upper} << 16 | lower;
    return 0;
}

// The high half is written first, so a failed high write leaves the low register untouched. A
// failed low write leaves the new high half already in place. For 100000 the writes are 0x0001 and
// then 0x86A0.
int LxREZCamera::WritePair(uint16_t high, uint16_t low, uint32_t value) {
    if (AP1302I2CWrite(high, static_cast<uint16_t>(value >> 16)) != 0 ||
        AP1302I2CWrite(low, static_cast<uint16_t>(value & 0xFFFF)) != 0) {
        return -1;
    }
    return 0;
}

// Each register gives two bytes into its own half of `bytes`. The high register fills bytes 0–1,
// so the big-endian read puts it in the upper 16 bits.
int LxREZCamera::ReadTunnelPair(uint16_t high, uint16_t low, uint32_t& value) {
    std::array<uint8_t, 4> bytes{};
    if (GenericI2CRead(m_ispI2cAddr, kRegisterAddressLength, high, 2, &bytes[0]) != 0 ||
        GenericI2CRead(m_ispI2cAddr, kRegisterAddressLength, low, 2, &bytes[2]) != 0) {
        return -1;
    }
    value = ReadBigEndian32(bytes.data());
    return 0;
}

// The value is split big-endian, and bytes 0–1 go to the high register before bytes 2–3 go to the
// low one. A failed first write skips the second.
int LxREZCamera::WriteTunnelPair(uint16_t high, uint16_t low, uint32_t value) {
    std::array<uint8_t, 4> bytes{};
    WriteBigEndian32(bytes.data(), value);
    if (GenericI2CWrite(m_ispI2cAddr, kRegisterAddressLength, high, 2, &bytes[0]) != 0 ||
        GenericI2CWrite(m_ispI2cAddr, kRegisterAddressLength, low, 2, &bytes[2]) != 0) {
        return -1;
    }
    return 0;
}

// ---- Sensor access ----

int LxREZCamera::CleanSensorFW() {
    return m_firmwareUpgrade.CleanSensorFW();
}

int LxREZCamera::UpgradeSensorFW(std::string path, std::function<void(int)> progress) {
    return m_firmwareUpgrade.UpgradeSensorFW(std::move(path), std::move(progress));
}

// ---- Stored profile ----

bool LxREZCamera::StoredProfileGatePasses(LxLogSite site) {
    // An unreadable bridge version counts as a failure and is logged at the caller's site, as is a
    // version below kBridgeVersionForKMRProfile.
    std::string version;
    if (GetUSBFirmwareVersion(version) != 0) {
        LxLogAt(spdlog::level::err, site, "Get USB firmware version failed.");
        return false;
    }
    if (!PassesVersionGate(version, kBridgeVersionForKMRProfile)) {
        LxLogAt(spdlog::level::err, site,
                "KMR profile only support USB firmware version higher than 24.07.03.00.");
        return false;
    }
    return true;
}

// ---- Module state ----

int LxREZCamera::GetCurrentGain(uint8_t& gain) {
    // The current gain sits in the register's low byte, while the gain setting (GetGain) uses the
    // high byte.
    uint16_t word = 0;
    if (ReadWord(REZRegister::kCurrentGain, word) != 0) {
        return -1;
    }
    gain = static_cast<uint8_t>(word & 0xFF);
    return 0;
}

int LxREZCamera::GetCurrentExposure(uint32_t& exposure) {
    return ReadPair(REZRegister::kCurrentExposureHigh, REZRegister::kCurrentExposureLow, exposure);
}

// The rate sits in the high byte, so 0x1E00 reads as 30.
int LxREZCamera::GetMaxFPS(uint8_t& fps) {
    uint16_t word = 0;
    if (ReadWord(REZRegister::kMaxFps, word) != 0) {
        return -1;
    }
    fps = static_cast<uint8_t>(word >> 8);
    return 0;
}

// Writes the frame period as the exposure through the same high-then-low pair as SetExposure. A
// rate of 0 writes 0.
int LxREZCamera::WriteFrameExposure(uint8_t fps) {
    return WritePair(REZRegister::kExposureHigh, REZRegister::kExposureLow,
                     FramePeriodMicroseconds(fps));
}

int LxREZCamera::SetMaxFPS(uint8_t fps) {
    uint16_t word = 0;
    if (ReadWord(REZRegister::kExposureMode, word) != 0) {
        return -1;
    }
    // Whatever else the register holds, only the automatic gain mode fixes the exposure.
    uint16_t autoGainCode = 0;
    // Looks up the code of mode 2 in the exposure mode table, so the comparison follows the table
    // rather than a fixed number.
    CodeForMode(setting::kExposureMode, kExposureModeAutoGain, autoGainCode);
    // The exposure is rewritten before the rate. If that write fails, the rate is not written
    // either.
    if ((word & kModeCodeMask) == autoGainCode && WriteFrameExposure(fps) != 0) {
        return -1;
    }
    // The rate goes into the high byte, mirroring GetMaxFPS: 30 is written as 0x1E00.
    return AP1302I2CWrite(REZRegister::kMaxFps, static_cast<uint16_t>(fps << 8));
}

int LxREZCamera::GetThroughPut(uint16_t& value) {
    uint16_t word = 0;
    if (ReadWord(REZRegister::kThroughPut, word) != 0) {
        return -1;
    }
    // The setting sits above kThroughPutShift in the register; shifting right undoes the placement
    // made by SetThroughPut.
    value = static_cast<uint16_t>(word >> kThroughPutShift);
    return 0;
}

int LxREZCamera::SetThroughPut(uint16_t value) {
    // Bits of `value` outside kThroughPutMask are dropped before the shift, so they never reach
    // the neighbouring bits of the register.
    return AP1302I2CWrite(REZRegister::kThroughPut,
                          static_cast<uint16_t>((value & kThroughPutMask) << kThroughPutShift));
}

// ---- Image controls ----

int LxREZCamera::CurrentExposureMode(int& mode) {
    // Drops the getter's flag. `mode` is written only on success, so callers that start it at -1
    // never see an uncertain mode as a real one.
    int value = -1;
    int autoFlag = 0;
    if (GetExposureMode(value, autoFlag) != 0) {
        return -1;
    }
    mode = value;
    return 0;
}

// The fixed-point controls: one register each, read and written in its word format.
#define LX_REZ_FIXED_POINT_CONTROL(Name, Setting)                \
    int LxREZCamera::Get##Name(double& value, int& autoFlag) {   \
        return GetFixedPoint(setting::Setting, value, autoFlag); \
    }                                                            \
    int LxREZCamera::Set##Name(double value) {                   \
        return SetFixedPoint(setting::Setting, value);           \
    }
// Each expansion defines one getter and setter pair forwarding to GetFixedPoint and SetFixedPoint,
// with the setter's default log site.
LX_REZ_FIXED_POINT_CONTROL(BacklightCompensation, kBacklightCompensation)
LX_REZ_FIXED_POINT_CONTROL(Brightness, kBrightness)
LX_REZ_FIXED_POINT_CONTROL(Gamma, kGamma)
LX_REZ_FIXED_POINT_CONTROL(Saturation, kSaturation)
LX_REZ_FIXED_POINT_CONTROL(Contrast, kContrast)
LX_REZ_FIXED_POINT_CONTROL(Sharpness, kSharpness)
LX_REZ_FIXED_POINT_CONTROL(Denoise, kDenoise)
LX_REZ_FIXED_POINT_CONTROL(DigitalZoom, kDigitalZoom)
LX_REZ_FIXED_POINT_CONTROL(Pan, kPan)
LX_REZ_FIXED_POINT_CONTROL(Tilt, kTilt)
#undef LX_REZ_FIXED_POINT_CONTROL

int LxREZCamera::GetMode(const ModeSetting& setting, uint16_t reg, uint16_t mask, int& value,
                         int& autoFlag) {
    // On a failed read or an unknown code `value` and `autoFlag` keep what they had. A mode
    // register never reports itself as automatic.
    uint16_t word = 0;
    if (ReadWord(reg, word) != 0) {
        return -1;
    }
    int mode = 0;
    if (!ModeForCode(setting, reg, static_cast<uint16_t>(word & mask), mode)) {
        return -1;
    }
    value = mode;
    autoFlag = 0;
    return 0;
}

int LxREZCamera::SetMode(const ModeSetting& setting, uint16_t reg, uint16_t tag, int value,
                         LxLogSite site) {
    // The range check comes first, so a negative mode never reaches the table.
    uint16_t code = 0;
    if (!CheckRange(setting.Range(), value, site) || !CodeForMode(setting, value, code)) {
        return -1;
    }
    // The tag is ORed above the mode code. Special effects and anti-flicker pass 0, so only the
    // code is written.
    return AP1302I2CWrite(reg, static_cast<uint16_t>(code | tag));
}

int LxREZCamera::GetExposureMode(int& value, int& autoFlag) {
    return GetMode(setting::kExposureMode, REZRegister::kExposureMode, kModeCodeMask, value,
                   autoFlag);
}

int LxREZCamera::SetExposureMode(int value) {
    // The range check and its log come before any device access, including the version read below.
    if (!CheckRange(setting::kExposureMode.Range(), value)) {
        return -1;
    }
    LX_LOG_DEBUG("Set Auto Exposure Mode: {}", value);
    uint16_t code = 0;
    CodeForMode(setting::kExposureMode, value, code);
    // Automatic gain needs the bridge gate, then the current frame rate, then a frame-period
    // exposure. Only after all three succeed is the mode itself written, so the exposure is
    // already fixed when mode 2 takes effect.
    if (value == kExposureModeAutoGain) {
        std::string version;  // stays empty when unreadable, which the gate takes as too old
        GetUSBFirmwareVersion(version);
        if (!PassesVersionGate(version, kBridgeVersionForAutoGain)) {
            LX_LOG_ERROR("UVC version not support AE mode AUTO_GAIN");
            return -1;
        }
        // The exposure is fixed at the frame period before the mode changes.
        uint8_t fps = 0;
        if (GetMaxFPS(fps) != 0 || WriteFrameExposure(fps) != 0) {
            return -1;
        }
    }
    // The written word is the table code with kExposureModeTag ORed in, the same layout GetMode
    // reads back under kModeCodeMask.
    return AP1302I2CWrite(REZRegister::kExposureMode,
                          static_cast<uint16_t>(code | kExposureModeTag));
}

int LxREZCamera::GetExposure(int& value, int& autoFlag) {
    uint32_t exposure = 0;
    int mode = -1;
    // Both the exposure pair and the mode must read. Otherwise neither output is written.
    if (ReadPair(REZRegister::kExposureHigh, REZRegister::kExposureLow, exposure) != 0 ||
        CurrentExposureMode(mode) != 0) {
        return -1;
    }
    value = static_cast<int>(exposure);
    // Only mode 1 reports the exposure as automatic; mode 2, where the exposure follows the frame
    // period, reports 0.
    autoFlag = mode == kExposureModeAuto ? 1 : 0;
    return 0;
}

int LxREZCamera::SetExposure(int value) {
    // Refuses anything outside 1–1000000 µs before splitting the value into its two registers.
    if (!CheckRange(setting::kExposureTime, value)) {
        return -1;
    }
    return WritePair(REZRegister::kExposureHigh, REZRegister::kExposureLow,
                     static_cast<uint32_t>(value));
}

int LxREZCamera::GetExposureLimit(uint16_t high, uint16_t low, int& value, int& autoFlag) {
    uint32_t exposure = 0;
    int mode = -1;
    // The limits are read through the tunnel, unlike the exposure time itself, which uses the
    // ISP-register selector.
    if (ReadTunnelPair(high, low, exposure) != 0 || CurrentExposureMode(mode) != 0) {
        return -1;
    }
    value = static_cast<int>(exposure);
    // The limits bound the automatic exposure modes, so they count as automatic in those.
    autoFlag = mode == 0 || mode == kExposureModeAutoGain ? 1 : 0;
    return 0;
}

int LxREZCamera::SetExposureLimit(uint16_t high, uint16_t low, const SettingRange<int>& range,
                                  int value, LxLogSite site) {
    // The range and the log site come from the caller. The minimum and maximum share the exposure
    // time's bounds.
    if (!CheckRange(range, value, site)) {
        return -1;
    }
    return WriteTunnelPair(high, low, static_cast<uint32_t>(value));
}

int LxREZCamera::GetExposureMinumum(int& value, int& autoFlag) {
    return GetExposureLimit(REZRegister::kExposureMinimumHigh, REZRegister::kExposureMinimumLow,
                            value, autoFlag);
}

int LxREZCamera::SetExposureMinumum(int value) {
    return SetExposureLimit(REZRegister::kExposureMinimumHigh, REZRegister::kExposureMinimumLow,
                            setting::kExposureMinimum, value);
}

int LxREZCamera::GetExposureMaximum(int& value, int& autoFlag) {
    return GetExposureLimit(REZRegister::kExposureMaximumHigh, REZRegister::kExposureMaximumLow,
                            value, autoFlag);
}

int LxREZCamera::SetExposureMaximum(int value) {
    return SetExposureLimit(REZRegister::kExposureMaximumHigh, REZRegister::kExposureMaximumLow,
                            setting::kExposureMaximum, value);
}

int LxREZCamera::GetGain(int& value, int& autoFlag) {
    uint16_t word = 0;
    int mode = -1;
    // The gain's automatic flag follows the exposure mode, so an unreadable mode fails the whole
    // getter.
    if (ReadWord(REZRegister::kGain, word) != 0 || CurrentExposureMode(mode) != 0) {
        return -1;
    }
    // The gain is the high byte: 0x1000 reads as 16.
    value = word >> 8;
    autoFlag = mode == kExposureModeAuto || mode == kExposureModeAutoGain ? 1 : 0;
    return 0;
}

int LxREZCamera::SetGain(int value) {
    if (!CheckRange(setting::kGain, value)) {
        return -1;
    }
    return AP1302I2CWrite(REZRegister::kGain, static_cast<uint16_t>(value << 8));
}

int LxREZCamera::GetFixedPoint(const REZWordSetting& setting, double& value, int& autoFlag) {
    uint16_t word = 0;
    // Each fixed-point setting carries its register and word format, so this one routine decodes
    // every control in the table.
    if (ReadWord(setting.word.reg, word) != 0) {
        return -1;
    }
    value = DecodeREZWord(setting.word.format, word);
    autoFlag = 0;
    return 0;
}

int LxREZCamera::SetFixedPoint(const REZWordSetting& setting, double value, LxLogSite site) {
    // The range check uses the double itself, before EncodeREZWord turns it into the register
    // word.
    if (!CheckRange(setting.range, value, site)) {
        return -1;
    }
    return AP1302I2CWrite(setting.word.reg, EncodeREZWord(setting.word.format, value));
}

int LxREZCamera::GetWhiteBalanceMode(int& value, int& autoFlag) {
    return GetMode(setting::kWhiteBalanceMode, REZRegister::kWhiteBalanceMode, kModeCodeMask, value,
                   autoFlag);
}

int LxREZCamera::SetWhiteBalanceMode(int value) {
    return SetMode(setting::kWhiteBalanceMode, REZRegister::kWhiteBalanceMode, kWhiteBalanceModeTag,
                   value);
}

int LxREZCamera::GetWhiteBalanceTemperature(int& value, int& autoFlag) {
    uint16_t word = 0;
    if (ReadWord(REZRegister::kWhiteBalanceTemperature, word) != 0) {
        return -1;
    }
    // An unreadable mode reports manual white balance; the temperature itself was read.
    int mode = -1;
    int modeFlag = 0;
    GetWhiteBalanceMode(mode, modeFlag);
    // The whole 16-bit word is the temperature in kelvin, so 6500 reads back as 6500.
    value = word;
    autoFlag = mode == kWhiteBalanceModeAuto ? 1 : 0;
    return 0;
}

int LxREZCamera::SetWhiteBalanceTemperature(int value) {
    if (!CheckRange(setting::kWhiteBalanceTemperature, value)) {
        return -1;
    }
    // The range tops out at 15000, so the cast to 16 bits keeps the value intact.
    return AP1302I2CWrite(REZRegister::kWhiteBalanceTemperature, static_cast<uint16_t>(value));
}

int LxREZCamera::GetSpecialEffects(int& value, int& autoFlag) {
    return GetMode(setting::kSpecialEffect, REZRegister::kSpecialEffect, kModeCodeMask, value,
                   autoFlag);
}

int LxREZCamera::SetSpecialEffects(int value) {
    return SetMode(setting::kSpecialEffect, REZRegister::kSpecialEffect, 0, value);
}

int LxREZCamera::GetFlip(int& value, int& autoFlag) {
    uint16_t word = 0;
    if (ReadWord(REZRegister::kFlip, word) != 0) {
        return -1;
    }
    // Only the two flip bits are reported; SetFlip writes the whole word, so other bits of the
    // register are cleared by any set.
    value = word & kFlipMask;
    autoFlag = 0;
    return 0;
}

int LxREZCamera::SetFlip(int value) {
    if (!CheckRange(setting::kFlip, value)) {
        return -1;
    }
    return AP1302I2CWrite(REZRegister::kFlip, static_cast<uint16_t>(value));
}

int LxREZCamera::GetJPEGQuality(int& value, int& autoFlag) {
    uint16_t word = 0;
    if (ReadWord(REZRegister::kJpegQuality, word) != 0) {
        return -1;
    }
    // The quality is the low byte; the bits above it are not reported.
    value = word & 0xFF;
    autoFlag = 0;
    return 0;
}

int LxREZCamera::SetJPEGQuality(int value) {
    // There is no range check; the value is cut to its low byte, so 300 is written as 300 & 0xFF =
    // 44, with kJpegQualityTag ORed above it.
    return AP1302I2CWrite(REZRegister::kJpegQuality,
                          static_cast<uint16_t>((value & 0xFF) | kJpegQualityTag));
}

int LxREZCamera::GetFlickMode(int& value, int& autoFlag) {
    return GetMode(setting::kFlickMode, REZRegister::kAntiFlicker, kWholeWord, value, autoFlag);
}

int LxREZCamera::SetFlickMode(int value) {
    return SetMode(setting::kFlickMode, REZRegister::kAntiFlicker, 0, value);
}

// ---- Timestamp and frame counter ----

int LxREZCamera::GetTimestamp(float& seconds) {
    // One tunnel read of kTimestampLength bytes at a 2-byte register address; it must fit a single
    // tunnel block, and on failure `seconds` keeps its value.
    std::array<uint8_t, kTimestampLength> bytes{};
    if (GenericI2CRead(m_ispI2cAddr, kRegisterAddressLength, REZRegister::kTimestamp,
                       kTimestampLength, bytes.data()) != 0) {
        return -1;
    }
    // The same 8-byte layout as the module MCU's timestamp.
    seconds = DecodeMcuTimestamp(bytes.data());
    return 0;
}

int LxREZCamera::RequestReset(uint16_t bit, const char* what, LxLogSite site) {
    uint16_t power = 0;
    // The standby bit is checked before anything is written, so a sensor in standby gets no
    // request at all.
    if (ReadWord(REZRegister::kPowerState, power) != 0) {
        return -1;
    }
    if ((power & kStandbyBit) != 0) {
        LxLogAt(spdlog::level::err, site, "Fail to reset the {}. Camera is in standby mode.", what);
        return -1;
    }
    uint16_t requests = 0;
    // Read-modify-write keeps any request bits already pending in the register and only adds
    // `bit`.
    if (ReadWord(REZRegister::kResetRequests, requests) != 0) {
        return -1;
    }
    return AP1302I2CWrite(REZRegister::kResetRequests, static_cast<uint16_t>(requests | bit));
}

int LxREZCamera::ResetTimestamp() {
    return RequestReset(kResetTimestampBit, "Timestamp");
}

int LxREZCamera::GetFrameCount(uint8_t& count) {
    uint16_t word = 0;
    if (ReadWord(REZRegister::kFrameCount, word) != 0) {
        return -1;
    }
    // The count is the high byte, so it is reported in 0–255.
    count = static_cast<uint8_t>(word >> 8);
    return 0;
}

int LxREZCamera::ResetFrameCount() {
    return RequestReset(kResetFrameCountBit, "Frame Count");
}
