/*
 * Converts MCU register values to and from host numbers: the firmware version text, the
 * pass-through address of an AP1302 register, the fixed-point control words, exposure times and
 * timestamps. It also checks where the parts of a firmware image may lie in flash. The fixed-point
 * path adds the control's bias, splits the result into an integer and a fraction and packs them;
 * decoding takes the bias back off in a way chosen by the word format. The functions keep no
 * state, and the image check uses McuControlPartEndsByBootdataAddress for its ordering test.
 */
#include "camera/formats/MCUImageCodec.h"

#include <cmath>

#include <fmt/format.h>

#include "camera/formats/ByteOrder.h"

namespace {

// Truncates a non-negative double toward zero into uint32_t; NaN and negative values give 0,
// values beyond the type its largest value (a plain conversion would be undefined there).
uint32_t TruncateToUnsigned(double value) {
    // The negated test is also true for NaN, which fails every ordered comparison, so NaN returns
    // 0 as well.
    if (!(value > 0.0)) {
        return 0;
    }
    if (value >= 4294967295.0) {
        return 0xFFFFFFFFu;
    }
    return static_cast<uint32_t>(value);
}

uint32_t FractionBits(const McuFixedPointControl& control) {
    // Only the 4.12 format has 12 fraction bits; both 8.8 formats have 8.
    return control.format == McuWordFormat::Fixed4_12 ? 12 : 8;
}

}  // namespace

std::string DecodeMcuFirmwareVersion(const uint8_t* bytes) {
    return fmt::format("{:02}.{:02}.{:02}.{:02}", bytes[0], bytes[1], bytes[2], bytes[3]);
}

std::array<uint8_t, 4> McuAp1302PassThroughAddress(uint16_t ap1302Register) {
    std::array<uint8_t, 4> address = {0xF0, 0x00, 0x00, 0x00};
    // The AP1302 register goes into the last two bytes big-endian, so 0x1234 gives F0 00 12 34.
    WriteBigEndian16(&address[2], ap1302Register);
    return address;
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
    // Integer parts wrap to the format's width: in 4.12, a y of 17.0 keeps only 17 & 0xF = 1.
    uint32_t integerMask = control.format == McuWordFormat::Fixed4_12 ? 0xF : 0xFF;
    // Example: brightness 0.5 with bias 1 gives y = 1.5, integer 1 and fraction 2048, so the word
    // is 0x1800.
    return static_cast<uint16_t>((((integer & integerMask) << bits) + fraction) & 0xFFFF);
}

double DecodeMcuWord(const McuFixedPointControl& control, uint16_t word) {
    switch (control.format) {
        case McuWordFormat::Fixed4_12: {
            // The bias word is subtracted modulo 0x10000 before the nibble is read as signed.
            // Brightness -0.5 is stored as 0x0800, which shifts to 0xF800; nibble 15 becomes -1,
            // and adding 0x800/4096 gives -0.5.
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
            // Only an upper byte above 0x80 counts as negative, so 0x80 itself stays 128. For
            // backlight with bias 15, 0x0E80 decodes to 14 + 0.5 - 15 = -0.5.
            int integer = high > 0x80 ? high - 256 : high;
            return integer + static_cast<double>(word & 0xFF) / 256.0 - control.bias;
        }
    }
    // This is reached only for a format value outside the three enumerators.
    return 0.0;
}

uint16_t McuBiasWord(const McuFixedPointControl& control) {
    // The bias is shifted into the integer bits: contrast 5 gives 0x5000 and backlight 15 gives
    // 0x0F00.
    return static_cast<uint16_t>((uint32_t{control.bias} << FractionBits(control)) & 0xFFFF);
}

std::array<uint8_t, 4> EncodeMcuExposureTime(uint32_t microseconds) {
    // The first byte sent is always 0, so only the low 24 bits of the time are kept. For example,
    // 1000000 µs (0x0F4240) gives 00 0F 42 40.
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
    // Scaling by 2^-32 turns the fraction word into a fraction of a second: 0x80000000 gives 0.5.
    return static_cast<float>(whole) + static_cast<float>(fraction) * 0x1p-32f;
}

McuImagePartsCheck CheckMcuImageParts(const BinInfo& info) {
    const uint64_t controlEnd = uint64_t{info.controlAddr.value()} + info.controlLen.value();
    const uint64_t bootdataEnd = uint64_t{info.bootdataAddr.value()} + info.bootdataLen.value();
    // An address equal to 0x20000 passes this test. With a non-zero length its end then fails the
    // next test, while an empty part at the flash's end is accepted.
    if (info.controlAddr > kMcuFlashSize) {
        return McuImagePartsCheck::ControlAddressOutside;
    }
    if (controlEnd > kMcuFlashSize) {
        return McuImagePartsCheck::ControlEndOutside;
    }
    if (info.bootdataAddr > kMcuFlashSize) {
        return McuImagePartsCheck::BootdataAddressOutside;
    }
    if (bootdataEnd > kMcuFlashSize) {
        return McuImagePartsCheck::BootdataEndOutside;
    }
    // An empty part sends no packet and takes no flash: it cannot overlap the other one.
    if (info.controlLen != 0 && info.bootdataLen != 0 &&
        !McuControlPartEndsByBootdataAddress(info)) {
        return McuImagePartsCheck::PartsOverlap;
    }
    // This test comes after the bounds tests, so an empty image whose addresses lie outside the
    // flash reports the address failure instead.
    if (info.controlLen == 0 && info.bootdataLen == 0) {
        return McuImagePartsCheck::NoPartBytes;
    }
    return McuImagePartsCheck::Fit;
}

bool McuControlPartEndsByBootdataAddress(const BinInfo& info) {
    // Example: controlAddr 0x1000 with controlLen 0x800 ends at 0x1800, so any bootdataAddr of
    // 0x1800 or higher passes. The sum is taken in 64 bits, as in the end checks above.
    return uint64_t{info.controlAddr.value()} + info.controlLen.value() <= info.bootdataAddr;
}
