// The AP1302 registers of the REZ modules' image controls and the encodings of their 16-bit
// words. Registers are 16 bits wide and travel big-endian.
//
// The mode codes (exposure, white balance, special effect, flicker) are the AP1302's own
// (REZCode); the family's setting tables pair them with their ranges.
#pragma once

#include <array>
#include <cstdint>

namespace REZRegister {
constexpr uint16_t kChipId = 0x0000;
constexpr uint16_t kFrameCount = 0x0002;               // high byte
constexpr uint16_t kCurrentExposureHigh = 0x00E8;      // read only, upper half of a u32
constexpr uint16_t kCurrentExposureLow = 0x00EA;       //
constexpr uint16_t kCurrentGain = 0x00F4;              // low byte; read only
constexpr uint16_t kFlip = 0x100C;                     // low two bits
constexpr uint16_t kDigitalZoom = 0x1010;              // unsigned 8.8
constexpr uint16_t kSpecialEffect = 0x1016;            // REZCode::kSpecialEffect
constexpr uint16_t kJpegQuality = 0x1018;              // low byte, with kJpegQualityTag
constexpr uint16_t kPan = 0x118C;                      // unsigned 8.8
constexpr uint16_t kTilt = 0x118E;                     // unsigned 8.8
constexpr uint16_t kMaxFps = 0x2020;                   // high byte = frames per second
constexpr uint16_t kExposureMinimumHigh = 0x2024;      // generic I2C only, upper half of a u32
constexpr uint16_t kExposureMinimumLow = 0x2026;       //
constexpr uint16_t kExposureMaximumHigh = 0x2028;      //
constexpr uint16_t kExposureMaximumLow = 0x202A;       //
constexpr uint16_t kExposureMode = 0x5002;             // REZCode::kExposureMode | kExposureModeTag
constexpr uint16_t kGain = 0x5006;                     // high byte = gain factor 1..64
constexpr uint16_t kExposureHigh = 0x500C;             // manual exposure time in microseconds
constexpr uint16_t kExposureLow = 0x500E;              //
constexpr uint16_t kBacklightCompensation = 0x501A;    // signed 8.8
constexpr uint16_t kWhiteBalanceMode = 0x5100;         // REZCode::kWhiteBalanceMode | tag
constexpr uint16_t kWhiteBalanceTemperature = 0x510A;  // kelvin
constexpr uint16_t kAntiFlicker = 0x5440;              // REZCode::kAntiFlicker, whole word
constexpr uint16_t kPowerState = 0x601A;               // kStandbyBit
constexpr uint16_t kResetRequests = 0x6126;            // kReset*Bit
constexpr uint16_t kTimestamp = 0x6128;                // 8 bytes, generic I2C only
constexpr uint16_t kThroughPut = 0x6132;               // 10-bit value << 6
constexpr uint16_t kBrightness = 0x7000;               // signed 4.12
constexpr uint16_t kContrast = 0x7002;                 // signed 4.12
constexpr uint16_t kSaturation = 0x7006;               // unsigned 4.12
constexpr uint16_t kGamma = 0x700A;                    // unsigned 4.12
constexpr uint16_t kDenoise = 0x700C;                  // signed 4.12
constexpr uint16_t kSharpness = 0x7010;                // signed 4.12
}  // namespace REZRegister

constexpr uint16_t kExposureModeTag = 0x0290;
constexpr uint16_t kWhiteBalanceModeTag = 0x1150;
constexpr uint16_t kJpegQualityTag = 0x4400;
constexpr uint16_t kModeCodeMask = 0x000F;  // the code in the exposure, white-balance and
                                            // special-effect words
constexpr uint16_t kStandbyBit = 0x0200;    // of kPowerState: the sensor is in standby
constexpr uint16_t kResetTimestampBit = 0x0100;
constexpr uint16_t kResetFrameCountBit = 0x0200;
constexpr int kThroughPutShift = 6;
constexpr uint16_t kThroughPutMask = 0x03FF;
constexpr uint16_t kTimestampLength = 8;

// How a double control is held in its word. Every format encodes r = trunc(x * 2^f) as a
// 16-bit two's-complement word (f = 12 or 8 fraction bits); they differ in how a word reads back.
enum class REZWordFormat {
    Signed4_12,    // x = r / 4096, r read as signed 16-bit
    Unsigned4_12,  // x = (r >> 12) + (r & 0x0FFF) / 4096
    Signed8_8,     // x = (r & 0xFF) / 256 + (r >> 8), the upper byte less 256 when r > 0x0FFF
    Unsigned8_8,   // x = (r >> 8) + (r & 0xFF) / 256
};

// The register and word format of a double control.
struct REZFixedPointControl {
    uint16_t reg;
    REZWordFormat format;
};

namespace REZControl {
constexpr REZFixedPointControl kBacklightCompensation{REZRegister::kBacklightCompensation,
                                                      REZWordFormat::Signed8_8};
constexpr REZFixedPointControl kBrightness{REZRegister::kBrightness, REZWordFormat::Signed4_12};
constexpr REZFixedPointControl kContrast{REZRegister::kContrast, REZWordFormat::Signed4_12};
constexpr REZFixedPointControl kSaturation{REZRegister::kSaturation, REZWordFormat::Unsigned4_12};
constexpr REZFixedPointControl kGamma{REZRegister::kGamma, REZWordFormat::Unsigned4_12};
constexpr REZFixedPointControl kDenoise{REZRegister::kDenoise, REZWordFormat::Signed4_12};
constexpr REZFixedPointControl kSharpness{REZRegister::kSharpness, REZWordFormat::Signed4_12};
constexpr REZFixedPointControl kDigitalZoom{REZRegister::kDigitalZoom, REZWordFormat::Unsigned8_8};
constexpr REZFixedPointControl kPan{REZRegister::kPan, REZWordFormat::Unsigned8_8};
constexpr REZFixedPointControl kTilt{REZRegister::kTilt, REZWordFormat::Unsigned8_8};
}  // namespace REZControl

// The AP1302's mode codes: the code of mode m at index m, under kModeCodeMask in the exposure,
// white-balance and special-effect words, the whole word for the flicker mode.
namespace REZCode {
// Manual, automatic, automatic gain.
inline constexpr std::array<uint16_t, 3> kExposureMode = {0x0000, 0x000C, 0x0009};
// Manual, automatic.
inline constexpr std::array<uint16_t, 2> kWhiteBalanceMode = {0x0007, 0x000F};
// Effects 0..4.
inline constexpr std::array<uint16_t, 5> kSpecialEffect = {0x0000, 0x0003, 0x0006, 0x0007, 0x000F};
// Off, 50 Hz, 60 Hz, automatic.
inline constexpr std::array<uint16_t, 4> kAntiFlicker = {0x0000, 0x3201, 0x3C01, 0x000E};
}  // namespace REZCode

// The word of a value in the control's range (callers check the range first).
uint16_t EncodeREZWord(REZWordFormat format, double value);
double DecodeREZWord(REZWordFormat format, uint16_t word);
