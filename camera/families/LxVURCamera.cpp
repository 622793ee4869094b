/*
 * Implements the VUR family, whose controls live in the registers of the module's MCU and are
 * reached through Mcu() by register. Plain values are written either as a whole word or as a low
 * byte with a zero high byte. Exposure times go through the two-register encoding of
 * EncodeMcuExposureTime. The fixed-point controls come from ZEMSWord. Direct AP1302 access goes
 * through pass-through tunnel blocks addressed to m_ispI2cAddr. The timestamp, the frame counter
 * and the firmware operations are handed to Mcu() and m_firmwareUpgrade. Automatic gain (exposure
 * mode 2) must pass both a bridge and an MCU version gate before it is written.
 */
#include "camera/families/LxVURCamera.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "camera/formats/ByteOrder.h"
#include "foundation/LxLogger.h"
#include "camera/families/VersionGate.h"

namespace {

namespace R = McuRegister;

// Mode 1 is the only one in which the exposure time counts as automatic; ExposureFlag gives the
// limits the opposite flag.
constexpr int kExposureModeAutomatic = 1;
constexpr int kExposureModeAutoGain = 2;
constexpr int kWhiteBalanceAutomatic = 1;

// The family's settings other than the fixed-point words (ZEMSWord), each with its range and
// the message that refuses a value outside it.
namespace setting {
using W = RangeWording;
// The three exposure times share the bounds 1–1000000 µs and differ only in their message.
constexpr SettingRange<int> kExposureTime{1, 1000000, "Exposure Time", W::Milliseconds};
constexpr SettingRange<int> kExposureMinimum{1, 1000000, "Exposure Minimum Time", W::Milliseconds};
constexpr SettingRange<int> kExposureMaximum{1, 1000000, "Exposure Upper Time", W::Milliseconds};
constexpr SettingRange<int> kGain{1, 64, "Exosure Gain", W::Factor};  // the message's spelling
constexpr SettingRange<int> kWhiteBalanceTemperature{2300, 15000, "White Balance Temperature",
                                                     W::Sentence};
constexpr SettingRange<int> kFlip{0, 3, "Flip", W::Sentence};
// The register takes one byte of quality; a larger value would arrive as another quality.
constexpr SettingRange<int> kJpegQuality{0, 255, "JPEG Quality", W::Sentence};
constexpr ModeSetting kExposureMode =
    MakeModeSetting(McuCode::kExposureMode, "Exposure Mode", W::Plain);
constexpr ModeSetting kWhiteBalanceMode =
    MakeModeSetting(McuCode::kWhiteBalanceMode, "White Balance Mode", W::Sentence);
constexpr ModeSetting kSpecialEffect =
    MakeModeSetting(McuCode::kSpecialEffect, "Special Effects", W::Sentence);
constexpr ModeSetting kFlickMode =
    MakeModeSetting(McuCode::kAntiFlicker, "Flick Mode", W::Sentence);
}  // namespace setting

// A pass-through tunnel block: [MCU address << 1 | read] [4] [F0 00 hh ll] [00 02] [value].
constexpr uint8_t kPassThroughAddressLength = 4;
// Offsets into a pass-through block: the 4 address bytes from byte 2, the big-endian data count at
// bytes 6–7, and the value from byte 8.
constexpr size_t kPassThroughAddressOffset = 2;
constexpr size_t kPassThroughCountOffset = 6;
constexpr size_t kPassThroughValueOffset = 8;
constexpr uint16_t kPassThroughValueLength = 2;
// The read bit ORed into the shifted I2C address of byte 0; writes leave it clear.
constexpr uint8_t kI2cRead = 0x01;

}  // namespace

LxVURCamera::LxVURCamera(cameraInfo info) : LxLentaraUVCCamera(std::move(info)) {}

LxVURCamera::~LxVURCamera() = default;

// The module firmware version comes from m_firmwareUpgrade; SetExposureMode gates automatic gain
// on it.
int LxVURCamera::GetZEMSFirmwareVersion(std::string& version) {
    return m_firmwareUpgrade.GetZEMSFirmwareVersion(version);
}

int LxVURCamera::CleanSensorFW() {
    return m_firmwareUpgrade.CleanSensorFW();
}

int LxVURCamera::UpgradeSensorFW(std::string path, std::function<void(int)> progress) {
    return m_firmwareUpgrade.UpgradeSensorFW(std::move(path), std::move(progress));
}

// Hands one mode byte to the bridge's loader-mode selector in a single SET_CUR.
int LxVURCamera::SetBSLMode(uint8_t mode) {
    return SetExtensionUnitControl(bridgexu::kLoaderMode, &mode, 1);
}

int LxVURCamera::AP1302_I2C_Read(uint16_t reg, uint16_t& value) {
    // The block has the current tunnel size (256 or 512 bytes), zero-filled, so every byte past
    // the value stays 0.
    std::vector<uint8_t> block = NewTunnelBlock();
    // An I2C address of 0x3C becomes 0x3C << 1 | 1 = 0x79.
    block[0] = static_cast<uint8_t>((m_ispI2cAddr << 1) | kI2cRead);
    block[1] = kPassThroughAddressLength;
    const std::array<uint8_t, 4> address = McuAp1302PassThroughAddress(reg);
    std::copy(address.begin(), address.end(), block.begin() + kPassThroughAddressOffset);
    WriteBigEndian16(block.data() + kPassThroughCountOffset, kPassThroughValueLength);
    // The whole block is transferred, so the transfer length follows the block size chosen by the
    // last bridge version read.
    const uint16_t size = static_cast<uint16_t>(block.size());
    if (SetExtensionUnitControl(bridgexu::kI2cTunnel, block.data(), size) < 0 ||
        GetExtensionUnitControl(bridgexu::kI2cTunnel, block.data(), size) < 0) {
        return -1;
    }
    // The value sits where this block put its data. The answered length byte is not trusted
    // to locate it: a bridge that altered it would send the read outside the block.
    value = ReadBigEndian16(block.data() + kPassThroughValueOffset);
    return 0;
}

int LxVURCamera::AP1302I2CWrite(uint16_t reg, uint16_t value) {
    std::vector<uint8_t> block = NewTunnelBlock();
    // The same block as a read, with the read bit clear and the value placed big-endian at bytes
    // 8–9.
    block[0] = static_cast<uint8_t>(m_ispI2cAddr << 1);
    block[1] = kPassThroughAddressLength;
    const std::array<uint8_t, 4> address = McuAp1302PassThroughAddress(reg);
    std::copy(address.begin(), address.end(), block.begin() + kPassThroughAddressOffset);
    WriteBigEndian16(block.data() + kPassThroughCountOffset, kPassThroughValueLength);
    WriteBigEndian16(block.data() + kPassThroughValueOffset, value);
    return SetExtensionUnitControl(bridgexu::kI2cTunnel, block.data(),
                                   static_cast<uint16_t>(block.size()));
}

// ---- Plain registers ----

int LxVURCamera::WriteLowByte(uint16_t reg, uint8_t value) {
    // Two bytes with a zero high byte, so writing 30 stores 00 1E and clears whatever the upper
    // byte held.
    const std::array<uint8_t, 2> bytes = {0x00, value};
    return Mcu().Write(reg, bytes.data(), static_cast<uint8_t>(bytes.size()));
}

int LxVURCamera::GetCurrentGain(uint8_t& gain) {
    uint16_t word = 0;
    if (Mcu().ReadWord(R::kCurrentGain, word) < 0) {
        return -1;
    }
    // The cast keeps only the low byte of the register.
    gain = static_cast<uint8_t>(word);
    return 0;
}

int LxVURCamera::GetCurrentExposure(uint32_t& exposure) {
    return ReadExposureTime(R::kCurrentExposureHigh, R::kCurrentExposureLow, exposure);
}

int LxVURCamera::GetMaxFPS(uint8_t& fps) {
    uint16_t word = 0;
    if (Mcu().ReadWord(R::kMaxFps, word) < 0) {
        return -1;
    }
    // The rate is the low byte here, matching the low byte that SetMaxFPS writes.
    fps = static_cast<uint8_t>(word);
    return 0;
}

int LxVURCamera::SetMaxFPS(uint8_t fps) {
    return WriteLowByte(R::kMaxFps, fps);
}

int LxVURCamera::GetThroughPut(uint16_t& value) {
    // Throughput is a whole register in both directions, with no mask or shift.
    return Mcu().ReadWord(R::kThroughPut, value);
}

int LxVURCamera::SetThroughPut(uint16_t value) {
    return Mcu().WriteWord(R::kThroughPut, value);
}

// ---- Mode codes ----

int LxVURCamera::GetMode(const ModeSetting& setting, uint16_t reg, int& value, int& autoFlag) {
    uint16_t code = 0;
    // The whole word is the mode code; no mask is applied before the table lookup.
    if (Mcu().ReadWord(reg, code) < 0) {
        return -1;
    }
    int mode = 0;
    // On an unknown code `value` and `autoFlag` keep what they had.
    if (!ModeForCode(setting, reg, code, mode)) {
        return -1;
    }
    value = mode;
    autoFlag = 0;
    return 0;
}

int LxVURCamera::SetMode(const ModeSetting& setting, uint16_t reg, int value, LxLogSite site) {
    uint16_t code = 0;
    if (!CheckRange(setting.Range(), value, site) || !CodeForMode(setting, value, code)) {
        return -1;
    }
    // The table code is written as the whole word, with no tag.
    return Mcu().WriteWord(reg, code);
}

int LxVURCamera::GetExposureMode(int& value, int& autoFlag) {
    return GetMode(setting::kExposureMode, R::kExposureMode, value, autoFlag);
}

int LxVURCamera::SetExposureMode(int value) {
    if (!CheckRange(setting::kExposureMode.Range(), value)) {
        return -1;
    }
    // The bridge gate is checked before the MCU gate; either failure is logged and nothing is
    // written.
    if (value == kExposureModeAutoGain) {
        std::string bridgeVersion;  // stays empty, hence older, when it cannot be read
        GetUSBFirmwareVersion(bridgeVersion);
        if (!PassesVersionGate(bridgeVersion, kBridgeVersionForAutoGain)) {
            LX_LOG_ERROR("UVC version not support AE mode AUTO_GAIN");
            return -1;
        }
        std::string mcuVersion;
        GetZEMSFirmwareVersion(mcuVersion);
        if (!PassesVersionGate(mcuVersion, kMcuVersionForAutoGain)) {
            LX_LOG_ERROR("ZEMS version not support AE mode AUTO_GAIN");
            return -1;
        }
    }
    // SetMode checks the range again before looking up and writing the code.
    return SetMode(setting::kExposureMode, R::kExposureMode, value);
}

int LxVURCamera::GetWhiteBalanceMode(int& value, int& autoFlag) {
    return GetMode(setting::kWhiteBalanceMode, R::kWhiteBalanceMode, value, autoFlag);
}

int LxVURCamera::SetWhiteBalanceMode(int value) {
    return SetMode(setting::kWhiteBalanceMode, R::kWhiteBalanceMode, value);
}

int LxVURCamera::GetSpecialEffects(int& value, int& autoFlag) {
    return GetMode(setting::kSpecialEffect, R::kSpecialEffect, value, autoFlag);
}

int LxVURCamera::SetSpecialEffects(int value) {
    return SetMode(setting::kSpecialEffect, R::kSpecialEffect, value);
}

int LxVURCamera::GetFlickMode(int& value, int& autoFlag) {
    return GetMode(setting::kFlickMode, R::kAntiFlicker, value, autoFlag);
}

int LxVURCamera::SetFlickMode(int value) {
    return SetMode(setting::kFlickMode, R::kAntiFlicker, value);
}

// ---- The exposure family ----

int LxVURCamera::ExposureFlag(bool setInAutomatic, int& autoFlag) {
    int mode = 0;
    int modeFlag = 0;
    if (GetExposureMode(mode, modeFlag) < 0) {
        return -1;
    }
    // With setInAutomatic true the flag is 1 only in mode 1; with false it is 1 in every other
    // mode, so mode 0 or 2 reports a limit as automatic.
    autoFlag = (mode == kExposureModeAutomatic) == setInAutomatic ? 1 : 0;
    return 0;
}

int LxVURCamera::ReadExposureTime(uint16_t upperReg, uint16_t lowerReg, uint32_t& microseconds) {
    std::array<uint8_t, 4> bytes{};
    // The low register is skipped when the upper read fails; `microseconds` is set only after both
    // reads succeed.
    if (Mcu().Read(upperReg, bytes.data(), 2) < 0 ||
        Mcu().Read(lowerReg, bytes.data() + 2, 2) < 0) {
        return -1;
    }
    microseconds = DecodeMcuExposureTime(bytes.data());
    return 0;
}

int LxVURCamera::WriteExposureTime(uint16_t upperReg, uint16_t lowerReg,
                                   const SettingRange<int>& range, int value, LxLogSite site) {
    if (!CheckRange(range, value, site)) {
        return -1;
    }
    // Encoded once so both halves come from the same value.
    const std::array<uint8_t, 4> bytes = EncodeMcuExposureTime(static_cast<uint32_t>(value));
    // Upper half first; a failed write stops there, so the lower half never pairs with an upper
    // half the MCU did not take.
    if (Mcu().Write(upperReg, bytes.data(), 2) < 0) {
        return -1;
    }
    return Mcu().Write(lowerReg, bytes.data() + 2, 2);
}

int LxVURCamera::GetExposure(int& value, int& autoFlag) {
    uint32_t microseconds = 0;
    if (ReadExposureTime(R::kExposureHigh, R::kExposureLow, microseconds) < 0) {
        return -1;
    }
    // `value` is already written when the mode read in ExposureFlag then fails and -1 is returned.
    value = static_cast<int>(microseconds);
    return ExposureFlag(true, autoFlag);
}

int LxVURCamera::SetExposure(int value) {
    return WriteExposureTime(R::kExposureHigh, R::kExposureLow, setting::kExposureTime, value);
}

int LxVURCamera::GetExposureMinumum(int& value, int& autoFlag) {
    uint32_t microseconds = 0;
    if (ReadExposureTime(R::kExposureMinimumHigh, R::kExposureMinimumLow, microseconds) < 0) {
        return -1;
    }
    value = static_cast<int>(microseconds);
    return ExposureFlag(false, autoFlag);
}

int LxVURCamera::SetExposureMinumum(int value) {
    return WriteExposureTime(R::kExposureMinimumHigh, R::kExposureMinimumLow,
                             setting::kExposureMinimum, value);
}

int LxVURCamera::GetExposureMaximum(int& value, int& autoFlag) {
    uint32_t microseconds = 0;
    if (ReadExposureTime(R::kExposureMaximumHigh, R::kExposureMaximumLow, microseconds) < 0) {
        return -1;
    }
    value = static_cast<int>(microseconds);
    return ExposureFlag(false, autoFlag);
}

int LxVURCamera::SetExposureMaximum(int value) {
    return WriteExposureTime(R::kExposureMaximumHigh, R::kExposureMaximumLow,
                             setting::kExposureMaximum, value);
}

int LxVURCamera::GetGain(int& value, int& autoFlag) {
    uint16_t word = 0;
    if (Mcu().ReadWord(R::kGain, word) < 0) {
        return -1;
    }
    // The gain is the low byte of the register, as SetGain writes it.
    value = word & 0xFF;
    int mode = 0;
    int modeFlag = 0;
    if (GetExposureMode(mode, modeFlag) < 0) {
        return -1;
    }
    // Any mode other than 0 reports the gain as automatic, so both 1 and 2 count.
    autoFlag = mode != 0 ? 1 : 0;
    return 0;
}

int LxVURCamera::SetGain(int value) {
    if (!CheckRange(setting::kGain, value)) {
        return -1;
    }
    // The range keeps the gain within one byte, so the cast keeps it intact: 64 is written as 00
    // 40.
    return WriteLowByte(R::kGain, static_cast<uint8_t>(value));
}

int LxVURCamera::GetWhiteBalanceTemperature(int& value, int& autoFlag) {
    uint16_t kelvin = 0;
    if (Mcu().ReadWord(R::kWhiteBalanceTemperature, kelvin) < 0) {
        return -1;
    }
    value = kelvin;
    // A white-balance mode that cannot be read leaves the temperature as read and reports it
    // as manual.
    int mode = 0;
    int modeFlag = 0;
    // A failed mode read leaves `mode` at 0, so the flag is 0.
    autoFlag = GetWhiteBalanceMode(mode, modeFlag) == 0 && mode == kWhiteBalanceAutomatic ? 1 : 0;
    return 0;
}

int LxVURCamera::SetWhiteBalanceTemperature(int value) {
    if (!CheckRange(setting::kWhiteBalanceTemperature, value)) {
        return -1;
    }
    // The range's upper bound of 15000 fits the 16-bit register unchanged.
    return Mcu().WriteWord(R::kWhiteBalanceTemperature, static_cast<uint16_t>(value));
}

// ---- Fixed-point image words ----

int LxVURCamera::GetWord(const ZEMSWordControl& control, double& value, int& autoFlag) {
    uint16_t word = 0;
    // Each control carries its register and word format; one routine serves every fixed-point
    // control in ZEMSWord.
    if (Mcu().ReadWord(control.word.reg, word) < 0) {
        return -1;
    }
    value = DecodeMcuWord(control.word, word);
    autoFlag = 0;
    return 0;
}

int LxVURCamera::SetWord(const ZEMSWordControl& control, double value, LxLogSite site) {
    // The range is checked on the double before EncodeMcuWord turns it into the register word.
    if (!CheckRange(control.range, value, site)) {
        return -1;
    }
    return Mcu().WriteWord(control.word.reg, EncodeMcuWord(control.word, value));
}

// Each pair forwards its ZEMSWord entry to GetWord and SetWord, with the setter's default log
// site.
int LxVURCamera::GetBacklightCompensation(double& value, int& autoFlag) {
    return GetWord(ZEMSWord::kBacklightCompensation, value, autoFlag);
}
int LxVURCamera::SetBacklightCompensation(double value) {
    return SetWord(ZEMSWord::kBacklightCompensation, value);
}
int LxVURCamera::GetBrightness(double& value, int& autoFlag) {
    return GetWord(ZEMSWord::kBrightness, value, autoFlag);
}
int LxVURCamera::SetBrightness(double value) {
    return SetWord(ZEMSWord::kBrightness, value);
}
int LxVURCamera::GetGamma(double& value, int& autoFlag) {
    return GetWord(ZEMSWord::kGamma, value, autoFlag);
}
int LxVURCamera::SetGamma(double value) {
    return SetWord(ZEMSWord::kGamma, value);
}
int LxVURCamera::GetSaturation(double& value, int& autoFlag) {
    return GetWord(ZEMSWord::kSaturation, value, autoFlag);
}
int LxVURCamera::SetSaturation(double value) {
    return SetWord(ZEMSWord::kSaturation, value);
}
int LxVURCamera::GetContrast(double& value, int& autoFlag) {
    return GetWord(ZEMSWord::kContrast, value, autoFlag);
}
int LxVURCamera::SetContrast(double value) {
    return SetWord(ZEMSWord::kContrast, value);
}
int LxVURCamera::GetSharpness(double& value, int& autoFlag) {
    return GetWord(ZEMSWord::kSharpness, value, autoFlag);
}
int LxVURCamera::SetSharpness(double value) {
    return SetWord(ZEMSWord::kSharpness, value);
}
int LxVURCamera::GetDenoise(double& value, int& autoFlag) {
    return GetWord(ZEMSWord::kDenoise, value, autoFlag);
}
int LxVURCamera::SetDenoise(double value) {
    return SetWord(ZEMSWord::kDenoise, value);
}
int LxVURCamera::GetDigitalZoom(double& value, int& autoFlag) {
    return GetWord(ZEMSWord::kDigitalZoom, value, autoFlag);
}
int LxVURCamera::SetDigitalZoom(double value) {
    return SetWord(ZEMSWord::kDigitalZoom, value);
}
int LxVURCamera::GetPan(double& value, int& autoFlag) {
    return GetWord(ZEMSWord::kPan, value, autoFlag);
}
int LxVURCamera::SetPan(double value) {
    return SetWord(ZEMSWord::kPan, value);
}
int LxVURCamera::GetTilt(double& value, int& autoFlag) {
    return GetWord(ZEMSWord::kTilt, value, autoFlag);
}
int LxVURCamera::SetTilt(double value) {
    return SetWord(ZEMSWord::kTilt, value);
}

// ---- Flip and JPEG quality ----

int LxVURCamera::GetFlip(int& value, int& autoFlag) {
    uint16_t word = 0;
    if (Mcu().ReadWord(R::kFlip, word) < 0) {
        return -1;
    }
    // The whole word is reported, with no mask; SetFlip writes a low byte with a zero high byte.
    value = word;
    autoFlag = 0;
    return 0;
}

int LxVURCamera::SetFlip(int value) {
    if (!CheckRange(setting::kFlip, value)) {
        return -1;
    }
    return WriteLowByte(R::kFlip, static_cast<uint8_t>(value));
}

int LxVURCamera::GetJPEGQuality(int& value, int& autoFlag) {
    uint16_t word = 0;
    if (Mcu().ReadWord(R::kJpegQuality, word) < 0) {
        return -1;
    }
    // The whole word is reported; SetJPEGQuality keeps the high byte at zero.
    value = word;
    autoFlag = 0;
    return 0;
}

int LxVURCamera::SetJPEGQuality(int value) {
    if (!CheckRange(setting::kJpegQuality, value)) {
        return -1;
    }
    // The 0–255 range means the low byte holds the value unchanged.
    return WriteLowByte(R::kJpegQuality, static_cast<uint8_t>(value));
}

// ---- Timestamp and frame counter ----

int LxVURCamera::GetTimestamp(float& seconds) {
    // The timestamp, the frame counter and their resets are handled entirely by Mcu(), with its
    // return values passed on unchanged.
    return Mcu().ReadTimestamp(seconds);
}

int LxVURCamera::ResetTimestamp() {
    return Mcu().ResetTimestamp();
}

int LxVURCamera::GetFrameCount(uint8_t& count) {
    return Mcu().ReadFrameCount(count);
}

int LxVURCamera::ResetFrameCount() {
    return Mcu().ResetFrameCount();
}
