#include "camera/families/LxREZCamera.h"

#include <array>
#include <utility>

#include "camera/formats/ByteOrder.h"
#include "foundation/LxLogger.h"
#include "camera/formats/MCUImageCodec.h"
#include "camera/families/VersionGate.h"

namespace {

constexpr uint8_t kIspRegisterWrite = 0x00;
constexpr uint8_t kIspRegisterRead = 0x01;
constexpr uint16_t kIspRegisterSize = 5;
constexpr uint8_t kRegisterAddressLength = 2;
constexpr uint8_t kEepromAddress = 0x54;  // lower 64 KiB of the bootdata EEPROM

constexpr int kExposureModeAutoGain = 2;  // exposure fixed at the frame period
constexpr int kExposureModeAuto = 1;
constexpr int kWhiteBalanceModeAuto = 1;
constexpr int kMinExposure = 1;
constexpr int kMaxExposure = 1000000;  // microseconds
constexpr uint32_t kMicrosecondsPerSecond = 1000000;
constexpr int kMinGain = 1;
constexpr int kMaxGain = 64;
constexpr int kMinWhiteBalanceTemperature = 2300;
constexpr int kMaxWhiteBalanceTemperature = 15000;
constexpr int kMaxFlip = 3;
constexpr uint16_t kFlipMask = 0x0003;
constexpr uint16_t kWholeWord = 0xFFFF;

// The range check of a setter: refuses with the control's range message (none when `name` is
// nullptr). Comparisons written so that NaN is out of range.
template <typename T>
bool InRange(T value, T minimum, T maximum, const char* name, const char* function, int line) {
    if (value >= minimum && value <= maximum) {
        return true;
    }
    if (name != nullptr) {
        LxLogger::m_logger->error("[{}][{}] {} Range: {} ~ {}", function, line, name, minimum,
                                  maximum);
    }
    return false;
}

// The highest mode of a code table, for the range check that comes before any look-up.
int MaxMode(McuCodeTable table) {
    return static_cast<int>(McuCodeTableSize(table)) - 1;
}

// The mode a register's code stands for; false (mode untouched) for a code outside the table.
bool ModeOfWord(McuCodeTable table, uint16_t word, uint16_t mask, int& mode) {
    return McuModeForCode(table, static_cast<uint16_t>(word & mask), mode);
}

uint32_t FramePeriodMicroseconds(uint8_t fps) {
    return fps == 0 ? 0 : kMicrosecondsPerSecond / fps;
}

}  // namespace

LxREZCamera::LxREZCamera(cameraInfo info)
    : LxLentaraUVCCamera(std::move(info)),
      m_ap1302(this),
      m_firmwareUpgrade(this, kEepromAddress) {}

LxREZCamera::~LxREZCamera() = default;

// ---- Register access ----

int LxREZCamera::AP1302_I2C_Read(uint16_t reg, uint16_t& value) {
    std::array<uint8_t, kIspRegisterSize> block{kIspRegisterRead};
    WriteBigEndian16(&block[1], reg);
    if (SetExtensionUnitControl(bridgexu::kIspRegister, block.data(), kIspRegisterSize) < 0 ||
        GetExtensionUnitControl(bridgexu::kIspRegister, block.data(), kIspRegisterSize) < 0) {
        return -1;
    }
    value = ReadBigEndian16(&block[3]);
    return 0;
}

int LxREZCamera::AP1302I2CWrite(uint16_t reg, uint16_t value) {
    std::array<uint8_t, kIspRegisterSize> block{kIspRegisterWrite};
    WriteBigEndian16(&block[1], reg);
    WriteBigEndian16(&block[3], value);
    return SetExtensionUnitControl(bridgexu::kIspRegister, block.data(), kIspRegisterSize) < 0 ? -1
                                                                                               : 0;
}

int LxREZCamera::ReadPair(uint16_t high, uint16_t low, uint32_t& value) {
    uint16_t upper = 0;
    uint16_t lower = 0;
    if (ReadWord(high, upper) != 0 || ReadWord(low, lower) != 0) {
        return -1;
    }
    value = uint32_t{upper} << 16 | lower;
    return 0;
}

int LxREZCamera::WritePair(uint16_t high, uint16_t low, uint32_t value) {
    if (AP1302I2CWrite(high, static_cast<uint16_t>(value >> 16)) != 0 ||
        AP1302I2CWrite(low, static_cast<uint16_t>(value & 0xFFFF)) != 0) {
        return -1;
    }
    return 0;
}

int LxREZCamera::ReadTunnelPair(uint16_t high, uint16_t low, uint32_t& value) {
    std::array<uint8_t, 4> bytes{};
    if (GenericI2CRead(m_ispI2cAddr, kRegisterAddressLength, high, 2, &bytes[0]) != 0 ||
        GenericI2CRead(m_ispI2cAddr, kRegisterAddressLength, low, 2, &bytes[2]) != 0) {
        return -1;
    }
    value = ReadBigEndian32(bytes.data());
    return 0;
}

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

int LxREZCamera::GetSensorUniqueID(std::string& id) {
    return m_ap1302.GetSensorUniqueID(id);
}

int LxREZCamera::AP1302SensorRegisterRead(uint16_t sensorId, uint16_t reg, uint16_t& value) {
    return m_ap1302.AP1302SensorRegisterRead(sensorId, reg, value);
}

int LxREZCamera::AP1302SensorRegisterWrite(uint16_t sensorId, uint16_t reg, uint16_t value) {
    return m_ap1302.AP1302SensorRegisterWrite(sensorId, reg, value);
}

// ---- Stored profile ----

bool LxREZCamera::ProfileGatePasses(const char* function, int line) {
    std::string version;
    if (GetUSBFirmwareVersion(version) != 0) {
        LxLogger::m_logger->error("[{}][{}] Get USB firmware version failed.", function, line);
        return false;
    }
    if (!PassesVersionGate(version, kBridgeVersionForKMRProfile)) {
        LxLogger::m_logger->error(
            "[{}][{}] KMR profile only support USB firmware version higher than 24.07.03.00.",
            function, line);
        return false;
    }
    return true;
}

// Past the gate the module's stored-profile reader answers; the base operations stand in for
// it and refuse.
int LxREZCamera::GetKMRProfileConfig(std::string& json) {
    if (!ProfileGatePasses(__func__, __LINE__)) {
        return -1;
    }
    return LxLentaraUVCCamera::GetKMRProfileConfig(json);
}

int LxREZCamera::GetKMRProfileFlag(LX_KMR_PROFILE_FLAG& flag) {
    if (!ProfileGatePasses(__func__, __LINE__)) {
        return -1;
    }
    return LxLentaraUVCCamera::GetKMRProfileFlag(flag);
}

int LxREZCamera::SetKMRProfileFlag(LX_KMR_PROFILE_FLAG flag) {
    if (!ProfileGatePasses(__func__, __LINE__)) {
        return -1;
    }
    return LxLentaraUVCCamera::SetKMRProfileFlag(flag);
}

// ---- Module state ----

int LxREZCamera::GetCurrentGain(uint8_t& gain) {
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

int LxREZCamera::GetMaxFPS(uint8_t& fps) {
    uint16_t word = 0;
    if (ReadWord(REZRegister::kMaxFps, word) != 0) {
        return -1;
    }
    fps = static_cast<uint8_t>(word >> 8);
    return 0;
}

int LxREZCamera::WriteFrameExposure(uint8_t fps) {
    return WritePair(REZRegister::kExposureHigh, REZRegister::kExposureLow,
                     FramePeriodMicroseconds(fps));
}

int LxREZCamera::SetMaxFPS(uint8_t fps) {
    uint16_t word = 0;
    if (ReadWord(REZRegister::kExposureMode, word) != 0) {
        return -1;
    }
    int mode = -1;
    if (ModeOfWord(McuCodeTable::ExposureMode, word, kModeCodeMask, mode) &&
        mode == kExposureModeAutoGain && WriteFrameExposure(fps) != 0) {
        return -1;
    }
    return AP1302I2CWrite(REZRegister::kMaxFps, static_cast<uint16_t>(fps << 8));
}

int LxREZCamera::GetThroughPut(uint16_t& value) {
    uint16_t word = 0;
    if (ReadWord(REZRegister::kThroughPut, word) != 0) {
        return -1;
    }
    value = static_cast<uint16_t>(word >> kThroughPutShift);
    return 0;
}

int LxREZCamera::SetThroughPut(uint16_t value) {
    return AP1302I2CWrite(REZRegister::kThroughPut,
                          static_cast<uint16_t>((value & kThroughPutMask) << kThroughPutShift));
}

// ---- Image controls ----

int LxREZCamera::CurrentExposureMode(int& mode) {
    int value = -1;
    int autoFlag = 0;
    if (GetExposureMode(value, autoFlag) != 0) {
        return -1;
    }
    mode = value;
    return 0;
}

// The fixed-point controls: one register each, read and written in its word format.
#define LX_REZ_FIXED_POINT_CONTROL(Name, Control)                             \
    int LxREZCamera::Get##Name(double& value, int& autoFlag) {                \
        return GetFixedPoint(REZControl::Control, value, autoFlag);           \
    }                                                                         \
    int LxREZCamera::Set##Name(double value) {                                \
        return SetFixedPoint(REZControl::Control, value, __func__, __LINE__); \
    }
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

int LxREZCamera::GetModeControl(McuCodeTable table, uint16_t reg, uint16_t mask, int& value,
                                int& autoFlag) {
    uint16_t word = 0;
    if (ReadWord(reg, word) != 0) {
        return -1;
    }
    ModeOfWord(table, word, mask, value);
    autoFlag = 0;
    return 0;
}

int LxREZCamera::SetModeControl(McuCodeTable table, uint16_t reg, uint16_t tag, int value,
                                const char* name, const char* function, int line) {
    // The range check comes first, so a negative mode never reaches the table.
    if (!InRange(value, 0, MaxMode(table), name, function, line)) {
        return -1;
    }
    uint16_t code = 0;
    if (!McuCodeForMode(table, value, code)) {
        return -1;
    }
    return AP1302I2CWrite(reg, static_cast<uint16_t>(code | tag));
}

int LxREZCamera::GetExposureMode(int& value, int& autoFlag) {
    return GetModeControl(McuCodeTable::ExposureMode, REZRegister::kExposureMode, kModeCodeMask,
                          value, autoFlag);
}

int LxREZCamera::SetExposureMode(int value) {
    if (!InRange(value, 0, MaxMode(McuCodeTable::ExposureMode), "Exposure Mode", __func__,
                 __LINE__)) {
        return -1;
    }
    LxLogger::m_logger->debug("[{}][{}] Set Auto Exposure Mode: {}", __func__, __LINE__, value);
    uint16_t code = 0;
    McuCodeForMode(McuCodeTable::ExposureMode, value, code);
    if (value == kExposureModeAutoGain) {
        std::string version;  // stays empty when unreadable, which the gate takes as too old
        GetUSBFirmwareVersion(version);
        if (!PassesVersionGate(version, kBridgeVersionForAutoGain)) {
            LxLogger::m_logger->error("[{}][{}] UVC version not support AE mode AUTO_GAIN",
                                      __func__, __LINE__);
            return -1;
        }
        // The exposure is fixed at the frame period before the mode changes.
        uint8_t fps = 0;
        if (GetMaxFPS(fps) != 0 || WriteFrameExposure(fps) != 0) {
            return -1;
        }
    }
    return AP1302I2CWrite(REZRegister::kExposureMode,
                          static_cast<uint16_t>(code | kExposureModeTag));
}

int LxREZCamera::GetExposure(int& value, int& autoFlag) {
    uint32_t exposure = 0;
    int mode = -1;
    if (ReadPair(REZRegister::kExposureHigh, REZRegister::kExposureLow, exposure) != 0 ||
        CurrentExposureMode(mode) != 0) {
        return -1;
    }
    value = static_cast<int>(exposure);
    autoFlag = mode == kExposureModeAuto ? 1 : 0;
    return 0;
}

int LxREZCamera::SetExposure(int value) {
    if (!InRange(value, kMinExposure, kMaxExposure, "Exposure Time", __func__, __LINE__)) {
        return -1;
    }
    return WritePair(REZRegister::kExposureHigh, REZRegister::kExposureLow,
                     static_cast<uint32_t>(value));
}

int LxREZCamera::GetExposureLimit(uint16_t high, uint16_t low, int& value, int& autoFlag) {
    uint32_t exposure = 0;
    int mode = -1;
    if (ReadTunnelPair(high, low, exposure) != 0 || CurrentExposureMode(mode) != 0) {
        return -1;
    }
    value = static_cast<int>(exposure);
    // The limits bound the automatic exposure modes, so they count as automatic in those.
    autoFlag = mode == 0 || mode == kExposureModeAutoGain ? 1 : 0;
    return 0;
}

int LxREZCamera::SetExposureLimit(uint16_t high, uint16_t low, int value, const char* function,
                                  int line) {
    if (!InRange(value, kMinExposure, kMaxExposure, "Exposure Time", function, line)) {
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
                            value, __func__, __LINE__);
}

int LxREZCamera::GetExposureMaximum(int& value, int& autoFlag) {
    return GetExposureLimit(REZRegister::kExposureMaximumHigh, REZRegister::kExposureMaximumLow,
                            value, autoFlag);
}

int LxREZCamera::SetExposureMaximum(int value) {
    return SetExposureLimit(REZRegister::kExposureMaximumHigh, REZRegister::kExposureMaximumLow,
                            value, __func__, __LINE__);
}

int LxREZCamera::GetGain(int& value, int& autoFlag) {
    uint16_t word = 0;
    int mode = -1;
    if (ReadWord(REZRegister::kGain, word) != 0 || CurrentExposureMode(mode) != 0) {
        return -1;
    }
    value = word >> 8;
    autoFlag = mode == kExposureModeAuto || mode == kExposureModeAutoGain ? 1 : 0;
    return 0;
}

int LxREZCamera::SetGain(int value) {
    if (!InRange(value, kMinGain, kMaxGain, "Gain", __func__, __LINE__)) {
        return -1;
    }
    return AP1302I2CWrite(REZRegister::kGain, static_cast<uint16_t>(value << 8));
}

int LxREZCamera::GetFixedPoint(const REZFixedPointControl& control, double& value, int& autoFlag) {
    uint16_t word = 0;
    if (ReadWord(control.reg, word) != 0) {
        return -1;
    }
    value = DecodeREZWord(control.format, word);
    autoFlag = 0;
    return 0;
}

int LxREZCamera::SetFixedPoint(const REZFixedPointControl& control, double value,
                               const char* function, int line) {
    if (!InRange(value, control.minValue, control.maxValue, control.name, function, line)) {
        return -1;
    }
    return AP1302I2CWrite(control.reg, EncodeREZWord(control.format, value));
}

int LxREZCamera::GetWhiteBalanceMode(int& value, int& autoFlag) {
    return GetModeControl(McuCodeTable::WhiteBalanceMode, REZRegister::kWhiteBalanceMode,
                          kModeCodeMask, value, autoFlag);
}

int LxREZCamera::SetWhiteBalanceMode(int value) {
    return SetModeControl(McuCodeTable::WhiteBalanceMode, REZRegister::kWhiteBalanceMode,
                          kWhiteBalanceModeTag, value, "White Balance Mode", __func__, __LINE__);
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
    value = word;
    autoFlag = mode == kWhiteBalanceModeAuto ? 1 : 0;
    return 0;
}

int LxREZCamera::SetWhiteBalanceTemperature(int value) {
    if (!InRange(value, kMinWhiteBalanceTemperature, kMaxWhiteBalanceTemperature,
                 "White Balance Temperature", __func__, __LINE__)) {
        return -1;
    }
    return AP1302I2CWrite(REZRegister::kWhiteBalanceTemperature, static_cast<uint16_t>(value));
}

int LxREZCamera::GetSpecialEffects(int& value, int& autoFlag) {
    return GetModeControl(McuCodeTable::SpecialEffect, REZRegister::kSpecialEffect, kModeCodeMask,
                          value, autoFlag);
}

int LxREZCamera::SetSpecialEffects(int value) {
    return SetModeControl(McuCodeTable::SpecialEffect, REZRegister::kSpecialEffect, 0, value,
                          "Special Effects", __func__, __LINE__);
}

int LxREZCamera::GetFlip(int& value, int& autoFlag) {
    uint16_t word = 0;
    if (ReadWord(REZRegister::kFlip, word) != 0) {
        return -1;
    }
    value = word & kFlipMask;
    autoFlag = 0;
    return 0;
}

int LxREZCamera::SetFlip(int value) {
    if (!InRange(value, 0, kMaxFlip, "Flip", __func__, __LINE__)) {
        return -1;
    }
    return AP1302I2CWrite(REZRegister::kFlip, static_cast<uint16_t>(value));
}

int LxREZCamera::GetJPEGQuality(int& value, int& autoFlag) {
    uint16_t word = 0;
    if (ReadWord(REZRegister::kJpegQuality, word) != 0) {
        return -1;
    }
    value = word & 0xFF;
    autoFlag = 0;
    return 0;
}

int LxREZCamera::SetJPEGQuality(int value) {
    return AP1302I2CWrite(REZRegister::kJpegQuality,
                          static_cast<uint16_t>((value & 0xFF) | kJpegQualityTag));
}

int LxREZCamera::GetFlickMode(int& value, int& autoFlag) {
    return GetModeControl(McuCodeTable::AntiFlicker, REZRegister::kAntiFlicker, kWholeWord, value,
                          autoFlag);
}

int LxREZCamera::SetFlickMode(int value) {
    return SetModeControl(McuCodeTable::AntiFlicker, REZRegister::kAntiFlicker, 0, value,
                          "Flick Mode", __func__, __LINE__);
}

// ---- Timestamp and frame counter ----

int LxREZCamera::GetTimestamp(float& seconds) {
    std::array<uint8_t, kTimestampLength> bytes{};
    if (GenericI2CRead(m_ispI2cAddr, kRegisterAddressLength, REZRegister::kTimestamp,
                       kTimestampLength, bytes.data()) != 0) {
        return -1;
    }
    // The same 8-byte layout as the module MCU's timestamp.
    seconds = DecodeMcuTimestamp(bytes.data());
    return 0;
}

int LxREZCamera::RequestReset(uint16_t bit, const char* what, const char* function, int line) {
    uint16_t power = 0;
    if (ReadWord(REZRegister::kPowerState, power) != 0) {
        return -1;
    }
    if ((power & kStandbyBit) != 0) {
        LxLogger::m_logger->error("[{}][{}] Fail to reset the {}. Camera is in standby mode.",
                                  function, line, what);
        return -1;
    }
    uint16_t requests = 0;
    if (ReadWord(REZRegister::kResetRequests, requests) != 0) {
        return -1;
    }
    return AP1302I2CWrite(REZRegister::kResetRequests, static_cast<uint16_t>(requests | bit));
}

int LxREZCamera::ResetTimestamp() {
    return RequestReset(kResetTimestampBit, "Timestamp", __func__, __LINE__);
}

int LxREZCamera::GetFrameCount(uint8_t& count) {
    uint16_t word = 0;
    if (ReadWord(REZRegister::kFrameCount, word) != 0) {
        return -1;
    }
    count = static_cast<uint8_t>(word >> 8);
    return 0;
}

int LxREZCamera::ResetFrameCount() {
    return RequestReset(kResetFrameCountBit, "Frame Count", __func__, __LINE__);
}
