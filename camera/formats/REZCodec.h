// The AP1302 registers of the REZ modules' image controls and the encodings of their 16-bit
// words. Registers are 16 bits wide and travel big-endian.
//
// The mode codes (exposure, white balance, special effect, flicker) are the AP1302's own; the
// module MCU of the other families takes the same codes, so both use the tables of
// MCUImageCodec.h (McuCodeTable).
#pragma once

#include <cstdint>

namespace REZRegister {
constexpr uint16_t kChipId = 0x0000;
constexpr uint16_t kFrameCount = 0x0002;           // high byte
constexpr uint16_t kCurrentExposureHigh = 0x00E8;  // read only, upper half of a u32
constexpr uint16_t kCurrentExposureLow = 0x00EA;   //
constexpr uint16_t kCurrentGain = 0x00F4;          // low byte; read only
constexpr uint16_t kFlip = 0x100C;                 // low two bits
constexpr uint16_t kDigitalZoom = 0x1010;          // unsigned 8.8
constexpr uint16_t kSpecialEffect = 0x1016;        // McuCodeTable::SpecialEffect
constexpr uint16_t kJpegQuality = 0x1018;          // low byte, with kJpegQualityTag
constexpr uint16_t kPan = 0x118C;                  // unsigned 8.8
constexpr uint16_t kTilt = 0x118E;                 // unsigned 8.8
constexpr uint16_t kMaxFps = 0x2020;               // high byte = frames per second
constexpr uint16_t kExposureMinimumHigh = 0x2024;  // generic I2C only, upper half of a u32
constexpr uint16_t kExposureMinimumLow = 0x2026;   //
constexpr uint16_t kExposureMaximumHigh = 0x2028;  //
constexpr uint16_t kExposureMaximumLow = 0x202A;   //
constexpr uint16_t kExposureMode = 0x5002;         // McuCodeTable::ExposureMode | kExposureModeTag
constexpr uint16_t kGain = 0x5006;                 // high byte = gain factor 1..64
constexpr uint16_t kExposureHigh = 0x500C;         // manual exposure time in microseconds
constexpr uint16_t kExposureLow = 0x500E;          //
constexpr uint16_t kBacklightCompensation = 0x501A;    // signed 8.8
constexpr uint16_t kWhiteBalanceMode = 0x5100;         // McuCodeTable::WhiteBalanceMode | tag
constexpr uint16_t kWhiteBalanceTemperature = 0x510A;  // kelvin
constexpr uint16_t kAntiFlicker = 0x5440;              // McuCodeTable::AntiFlicker, whole word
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

struct REZFixedPointControl {
    uint16_t reg;
    REZWordFormat format;
    double minValue;  // inclusive range of the setter
    double maxValue;
    const char* name;  // as the range message names it ("Digital Zoom Range: 1 ~ 8"); nullptr:
                       // a value out of range is refused without a message
};

namespace REZControl {
constexpr REZFixedPointControl kBacklightCompensation{
    REZRegister::kBacklightCompensation, REZWordFormat::Signed8_8, -15.0, 15.0, nullptr};
constexpr REZFixedPointControl kBrightness{REZRegister::kBrightness, REZWordFormat::Signed4_12,
                                           -1.0, 1.0, "Brightness"};
constexpr REZFixedPointControl kContrast{REZRegister::kContrast, REZWordFormat::Signed4_12, -5.0,
                                         5.0, "Contrast"};
constexpr REZFixedPointControl kSaturation{REZRegister::kSaturation, REZWordFormat::Unsigned4_12,
                                           0.0, 5.0, "Saturation"};
constexpr REZFixedPointControl kGamma{REZRegister::kGamma, REZWordFormat::Unsigned4_12, 0.4, 7.9,
                                      "Gamma"};
constexpr REZFixedPointControl kDenoise{REZRegister::kDenoise, REZWordFormat::Signed4_12, -2.0, 2.0,
                                        "Denoise"};
constexpr REZFixedPointControl kSharpness{REZRegister::kSharpness, REZWordFormat::Signed4_12, -2.0,
                                          2.0, "Sharpness"};
constexpr REZFixedPointControl kDigitalZoom{REZRegister::kDigitalZoom, REZWordFormat::Unsigned8_8,
                                            1.0, 8.0, "Digital Zoom"};
constexpr REZFixedPointControl kPan{REZRegister::kPan, REZWordFormat::Unsigned8_8, 0.0, 1.0, "Pan"};
constexpr REZFixedPointControl kTilt{REZRegister::kTilt, REZWordFormat::Unsigned8_8, 0.0, 1.0,
                                     "Tilt"};
}  // namespace REZControl

// Whether `value` lies in the control's inclusive range (NaN does not).
bool REZValueInRange(const REZFixedPointControl& control, double value);
// The word of a value in the control's range (callers check the range first).
uint16_t EncodeREZWord(REZWordFormat format, double value);
double DecodeREZWord(REZWordFormat format, uint16_t word);
