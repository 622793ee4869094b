#include "camera/formats/MCUImageCodec.h"

#include <cmath>

#include <fmt/format.h>

#include "camera/formats/ByteOrder.h"

namespace {

constexpr std::array<uint16_t, 3> kExposureModeCodes = {0x0000, 0x000C, 0x0009};
constexpr std::array<uint16_t, 2> kWhiteBalanceModeCodes = {0x0007, 0x000F};
constexpr std::array<uint16_t, 5> kSpecialEffectCodes = {0x0000, 0x0003, 0x0006, 0x0007, 0x000F};
constexpr std::array<uint16_t, 4> kAntiFlickerCodes = {0x0000, 0x3201, 0x3C01, 0x000E};

struct CodeList {
    const uint16_t* codes;
    size_t size;
};

CodeList Codes(McuCodeTable table) {
    switch (table) {
        case McuCodeTable::ExposureMode:
            return {kExposureModeCodes.data(), kExposureModeCodes.size()};
        case McuCodeTable::WhiteBalanceMode:
            return {kWhiteBalanceModeCodes.data(), kWhiteBalanceModeCodes.size()};
        case McuCodeTable::SpecialEffect:
            return {kSpecialEffectCodes.data(), kSpecialEffectCodes.size()};
        case McuCodeTable::AntiFlicker:
            return {kAntiFlickerCodes.data(), kAntiFlickerCodes.size()};
    }
    return {nullptr, 0};
}

// Truncates a non-negative double toward zero into uint32_t; NaN and negative values give 0,
// values beyond the type its largest value (a plain conversion would be undefined there).
uint32_t TruncateToUnsigned(double value) {
    if (!(value > 0.0)) {
        return 0;
    }
    if (value >= 4294967295.0) {
        return 0xFFFFFFFFu;
    }
    return static_cast<uint32_t>(value);
}

uint32_t FractionBits(const McuFixedPointControl& control) {
    return control.format == McuWordFormat::Fixed4_12 ? 12 : 8;
}

}  // namespace

std::string DecodeMcuFirmwareVersion(const uint8_t* bytes) {
    return fmt::format("{:02}.{:02}.{:02}.{:02}", bytes[0], bytes[1], bytes[2], bytes[3]);
}

std::array<uint8_t, 4> McuAp1302PassThroughAddress(uint16_t ap1302Register) {
    std::array<uint8_t, 4> address = {0xF0, 0x00, 0x00, 0x00};
    WriteBigEndian16(&address[2], ap1302Register);
    return address;
}

bool McuValueInRange(const McuFixedPointControl& control, double value) {
    return value >= control.minValue && value <= control.maxValue;
}

uint16_t EncodeMcuWord(const McuFixedPointControl& control, double value) {
    double y = value + control.bias;
    if (!(y > 0.0)) {
        y = 0.0;
    }
    uint32_t integer = TruncateToUnsigned(y);
    uint32_t bits = FractionBits(control);
    uint32_t unit = uint32_t{1} << bits;
    // Below 2^32 the fraction is exact and under 1, so it never carries into the integer part;
    // the clamp only matters for values far outside any range.
    uint32_t fraction = TruncateToUnsigned((y - static_cast<double>(integer)) * unit);
    if (fraction > unit - 1) {
        fraction = unit - 1;
    }
    uint32_t integerMask = control.format == McuWordFormat::Fixed4_12 ? 0xF : 0xFF;
    return static_cast<uint16_t>((((integer & integerMask) << bits) + fraction) & 0xFFFF);
}

double DecodeMcuWord(const McuFixedPointControl& control, uint16_t word) {
    switch (control.format) {
        case McuWordFormat::Fixed4_12: {
            uint32_t shifted = (uint32_t{word} + 0x10000 - McuBiasWord(control)) & 0xFFFF;
            int nibble = static_cast<int>(shifted >> 12);
            int integer = nibble >= 8 ? nibble - 16 : nibble;
            return integer + static_cast<double>(shifted & 0xFFF) / 4096.0;
        }
        case McuWordFormat::Unsigned8_8:
            return static_cast<double>(word >> 8) + static_cast<double>(word & 0xFF) / 256.0 -
                   control.bias;
        case McuWordFormat::Biased8_8: {
            int high = static_cast<int>(word >> 8);
            int integer = high > 0x80 ? high - 256 : high;
            return integer + static_cast<double>(word & 0xFF) / 256.0 - control.bias;
        }
    }
    return 0.0;
}

uint16_t McuBiasWord(const McuFixedPointControl& control) {
    return static_cast<uint16_t>((uint32_t{control.bias} << FractionBits(control)) & 0xFFFF);
}

bool McuCodeForMode(McuCodeTable table, int mode, uint16_t& code) {
    CodeList list = Codes(table);
    // Compared unsigned, so a negative mode is outside the table too.
    if (static_cast<unsigned>(mode) >= list.size) {
        return false;
    }
    code = list.codes[mode];
    return true;
}

bool McuModeForCode(McuCodeTable table, uint16_t code, int& mode) {
    CodeList list = Codes(table);
    for (size_t i = 0; i < list.size; ++i) {
        if (list.codes[i] == code) {
            mode = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

size_t McuCodeTableSize(McuCodeTable table) {
    return Codes(table).size;
}

std::array<uint8_t, 4> EncodeMcuExposureTime(uint32_t microseconds) {
    return {0x00, static_cast<uint8_t>(microseconds >> 16), static_cast<uint8_t>(microseconds >> 8),
            static_cast<uint8_t>(microseconds)};
}

uint32_t DecodeMcuExposureTime(const uint8_t* bytes) {
    return ReadBigEndian32(bytes);
}

float DecodeMcuTimestamp(const uint8_t* bytes) {
    uint32_t rawWhole = ReadBigEndian32(bytes);
    // Two's complement read without an implementation-defined narrowing conversion.
    int64_t whole = rawWhole >= 0x80000000u ? int64_t{rawWhole} - 0x100000000LL : int64_t{rawWhole};
    uint32_t fraction = ReadBigEndian32(bytes + 4);
    return static_cast<float>(whole) + static_cast<float>(fraction) * 0x1p-32f;
}
