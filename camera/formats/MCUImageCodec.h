// The module MCU's register map and the encodings of its image words, for every user of the map:
// the VUR (USB) and ZEMS (MIPI) camera families, the firmware upgrader, the stored-profile code
// and the legacy interface. The ZEMS sensor driver takes the same 16-bit words as the values of
// its V4L2 controls. Also where the parts of an MCU firmware image may lie in the MCU's flash,
// checked alike by every interface that writes one.
//
// Register addresses are two bytes wide; multi-byte values travel big-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "camera/formats/LxBootdataHeader.h"

constexpr uint8_t kMcuRegisterAddressLength = 2;
// The module MCU's I2C address behind the USB bridge (register map and bootdata header alike);
// on MIPI the module answers at its own.
constexpr uint8_t kVURMcuI2cAddress = 0x48;

namespace McuRegister {
constexpr uint16_t kFirmwareVersion = 0x3000;          // 4 bytes
constexpr uint16_t kThroughPut = 0x3108;               // u16
constexpr uint16_t kMaxFps = 0x310A;                   // second byte = frames per second
constexpr uint16_t kExposureMinimumHigh = 0x310C;      // upper half of a u32, microseconds
constexpr uint16_t kExposureMinimumLow = 0x310E;       // lower half
constexpr uint16_t kExposureMaximumHigh = 0x3110;      //
constexpr uint16_t kExposureMaximumLow = 0x3112;       //
constexpr uint16_t kExposureMode = 0x3116;             // McuCode::kExposureMode
constexpr uint16_t kExposureHigh = 0x3118;             // manual exposure time
constexpr uint16_t kExposureLow = 0x311A;              //
constexpr uint16_t kGain = 0x3124;                     // second byte = gain factor 1..64
constexpr uint16_t kCurrentExposureHigh = 0x312A;      // read only
constexpr uint16_t kCurrentExposureLow = 0x312C;       // read only
constexpr uint16_t kCurrentGain = 0x312E;              // second byte; read only
constexpr uint16_t kBacklightCompensation = 0x3130;    // McuControl::kBacklightCompensation
constexpr uint16_t kWhiteBalanceMode = 0x3136;         // McuCode::kWhiteBalanceMode
constexpr uint16_t kWhiteBalanceTemperature = 0x3138;  // u16, kelvin
constexpr uint16_t kBrightness = 0x313E;               //
constexpr uint16_t kContrast = 0x3144;                 //
constexpr uint16_t kSaturation = 0x314A;               //
constexpr uint16_t kGamma = 0x3150;                    //
constexpr uint16_t kDenoise = 0x3156;                  //
constexpr uint16_t kSharpness = 0x315C;                //
constexpr uint16_t kFlip = 0x3162;                     // u16: bit 0 horizontal, bit 1 vertical
constexpr uint16_t kSpecialEffect = 0x3164;            // McuCode::kSpecialEffect
constexpr uint16_t kDigitalZoomType = 0x3166;          // raw u16
constexpr uint16_t kDigitalZoom = 0x3168;              //
constexpr uint16_t kPan = 0x316E;                      // zoom-window centre X
constexpr uint16_t kTilt = 0x3170;                     // zoom-window centre Y
constexpr uint16_t kStreamingState = 0x3176;           // first byte 0 = standby
constexpr uint16_t kKMRProfileFlag = 0x3178;           // first byte = LX_KMR_PROFILE_FLAG
constexpr uint16_t kAntiFlicker = 0x317C;              // McuCode::kAntiFlicker
constexpr uint16_t kJpegQuality = 0x3180;              // first byte 0, second byte quality
constexpr uint16_t kResetRequests = 0x3184;            // first byte: kMcuReset* bits
constexpr uint16_t kTimestamp = 0x3186;                // 8 bytes, DecodeMcuTimestamp
constexpr uint16_t kFrameCounter = 0x318E;             // first byte
constexpr uint16_t kBootdataHeader = 0x4000;           // LxHeaderV2 or LxHeaderV3
constexpr uint16_t kSensorProfile = 0x4100;            // 80-byte stored sensor profile
}  // namespace McuRegister

constexpr size_t kMcuFirmwareVersionLength = 4;
constexpr size_t kMcuTimestampLength = 8;
constexpr size_t kMcuSensorProfileLength = 80;
constexpr uint8_t kMcuStandby = 0x00;             // first byte of kStreamingState
constexpr uint8_t kMcuResetTimestampBit = 0x01;   // first byte of kResetRequests
constexpr uint8_t kMcuResetFrameCountBit = 0x02;  //

// The four bytes of kFirmwareVersion as the version text: each byte an unsigned decimal number of
// at least two digits, joined by dots (18 07 03 01 is "24.07.03.01").
std::string DecodeMcuFirmwareVersion(const uint8_t* bytes);

// An AP1302 register reached through the MCU: the 4-byte register address F0 00 hh ll.
std::array<uint8_t, 4> McuAp1302PassThroughAddress(uint16_t ap1302Register);

// How a double control is held in its 16-bit word. Every format stores value + bias, so that
// the control's whole range is non-negative.
enum class McuWordFormat {
    Fixed4_12,    // upper 4 bits integer, lower 12 bits fraction in 1/4096; read back with the
                  // upper nibble as a signed 4-bit number after the bias is taken off
    Unsigned8_8,  // upper 8 bits integer, lower 8 bits fraction in 1/256
    Biased8_8,    // 8.8 of value + bias; read back with an upper byte above 0x80 as byte - 256
};

// The register and encoding of a double control. The bias makes the control's whole range (the
// families' setting tables, ZEMSModuleMcu.h) non-negative.
struct McuFixedPointControl {
    uint16_t reg;          // register of the MCU map
    McuWordFormat format;  //
    uint8_t bias;          // added before encoding, taken off after decoding
};

namespace McuControl {
constexpr McuFixedPointControl kBrightness{McuRegister::kBrightness, McuWordFormat::Fixed4_12, 1};
constexpr McuFixedPointControl kContrast{McuRegister::kContrast, McuWordFormat::Fixed4_12, 5};
constexpr McuFixedPointControl kSaturation{McuRegister::kSaturation, McuWordFormat::Fixed4_12, 0};
constexpr McuFixedPointControl kGamma{McuRegister::kGamma, McuWordFormat::Fixed4_12, 0};
constexpr McuFixedPointControl kDenoise{McuRegister::kDenoise, McuWordFormat::Fixed4_12, 2};
constexpr McuFixedPointControl kSharpness{McuRegister::kSharpness, McuWordFormat::Fixed4_12, 2};
constexpr McuFixedPointControl kBacklightCompensation{McuRegister::kBacklightCompensation,
                                                      McuWordFormat::Biased8_8, 15};
constexpr McuFixedPointControl kDigitalZoom{McuRegister::kDigitalZoom, McuWordFormat::Unsigned8_8,
                                            0};
constexpr McuFixedPointControl kPan{McuRegister::kPan, McuWordFormat::Unsigned8_8, 0};
constexpr McuFixedPointControl kTilt{McuRegister::kTilt, McuWordFormat::Unsigned8_8, 0};
}  // namespace McuControl

// The word of a value: y = value + bias, i = y truncated toward zero, f = y - i;
// 4.12: ((i & 0xF) << 12) + trunc(f * 4096); 8.8: ((i & 0xFF) << 8) + trunc(f * 256).
// Callers check the range first; outside it the word is still defined (y below 0 or NaN counts
// as 0, integer parts wrap as in the formula).
uint16_t EncodeMcuWord(const McuFixedPointControl& control, double value);

// The value of a word, the inverse of EncodeMcuWord within the control's range.
double DecodeMcuWord(const McuFixedPointControl& control, uint16_t word);

// The bias as it stands in the word (brightness 0x1000, contrast 0x5000, backlight 0x0F00).
uint16_t McuBiasWord(const McuFixedPointControl& control);

// The MCU's mode codes, sent as they are: the code of mode m at index m.
namespace McuCode {
// Manual, automatic, automatic gain.
inline constexpr std::array<uint16_t, 3> kExposureMode = {0x0000, 0x000C, 0x0009};
// Manual, automatic.
inline constexpr std::array<uint16_t, 2> kWhiteBalanceMode = {0x0007, 0x000F};
// Effects 0..4.
inline constexpr std::array<uint16_t, 5> kSpecialEffect = {0x0000, 0x0003, 0x0006, 0x0007, 0x000F};
// Off, 50 Hz, 60 Hz, automatic.
inline constexpr std::array<uint16_t, 4> kAntiFlicker = {0x0000, 0x3201, 0x3C01, 0x000E};
}  // namespace McuCode

// An exposure time as the four bytes sent to its register pair: 00, (v >> 16) & 0xFF,
// (v >> 8) & 0xFF, v & 0xFF; the first two go to the upper register, the last two to the lower.
std::array<uint8_t, 4> EncodeMcuExposureTime(uint32_t microseconds);
// The four bytes read from the upper and the lower register, as a big-endian u32.
uint32_t DecodeMcuExposureTime(const uint8_t* bytes);

// The 8 timestamp bytes: a big-endian signed 32-bit whole part and a big-endian unsigned 32-bit
// fraction in units of 2^-32, summed in single precision (00 00 00 02 80 00 00 00 is 2.5 s).
float DecodeMcuTimestamp(const uint8_t* bytes);

// Where the parts of an MCU image (BinInfo) may lie in the MCU flash: each inside it and, when
// both parts have bytes, the control part before the bootdata part, ending where the bootdata
// part starts or earlier, so that neither part is programmed over the other and an erase of one
// part's range never reaches the other. An empty part takes no flash, so its address is held only
// to the flash's bounds. An image with no bytes in either part programs nothing and is refused:
// after the clean it would leave the loader over an erased flash. The first test that fails, in
// the order below (sums in 64 bits, so a length near 4 GiB cannot wrap an end back into the
// flash).
enum class McuImagePartsCheck {
    Fit,
    ControlAddressOutside,   // controlAddr beyond the flash
    ControlEndOutside,       // controlAddr + controlLen beyond the flash
    BootdataAddressOutside,  // bootdataAddr beyond the flash
    BootdataEndOutside,      // bootdataAddr + bootdataLen beyond the flash
    PartsOverlap,            // both parts have bytes, controlAddr + controlLen beyond bootdataAddr
    NoPartBytes,             // controlLen and bootdataLen both 0
};
McuImagePartsCheck CheckMcuImageParts(const BinInfo& info);

// Whether the control part ends at bootdataAddr or before it, whatever either length: what a
// range erase from controlAddr up to bootdataAddr needs, an empty bootdata part included.
bool McuControlPartEndsByBootdataAddress(const BinInfo& info);
