/*
 * Checks the MCU fixed-point codec. A control's value is encoded into a 16-bit word as its bias
 * word plus the value scaled to the format's step (4.12 or 8.8), with the remainder truncated, and
 * it is decoded back with a signed integer part. Further tests pin the bias words, the mode code
 * tables, the big-endian exposure time, timestamp and pass-through address layouts, and how
 * CheckMcuImageParts classifies the placement of the control and bootdata parts in flash. Each
 * table-driven loop streams the row's name on failure so that the failing row can be identified.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "camera/families/ZEMSModuleMcu.h"
#include "camera/formats/MCUImageCodec.h"

namespace {

// The MCU families' fixed-point settings: each control's word with the range it is set in.
const ZEMSWordControl* const kAllSettings[] = {
    &ZEMSWord::kBrightness,
    &ZEMSWord::kContrast,
    &ZEMSWord::kSaturation,
    &ZEMSWord::kGamma,
    &ZEMSWord::kDenoise,
    &ZEMSWord::kSharpness,
    &ZEMSWord::kBacklightCompensation,
    &ZEMSWord::kDigitalZoom,
    &ZEMSWord::kPan,
    &ZEMSWord::kTilt,
};

// One row serves both directions: the encode test expects value to become word, and the decode
// test expects word to read back as value.
struct WordCase {
    const char* name;
    const McuFixedPointControl& control;
    double value;
    uint16_t word;
};

TEST(MCUImageCodec, EncodesValuesWithTheirBias) {
    // Worked case: brightness is 4.12 with bias 0x1000, so 0.5 gives 0x1000 + 0.5 × 4096 = 0x1800.
    // Backlight is 8.8 with bias 0x0F00, so -1.5 gives 0x0F00 − 1.5 × 256 = 0x0D80.
    const std::vector<WordCase> cases = {
        {"brightness 0.5", McuControl::kBrightness, 0.5, 0x1800},
        {"brightness 1", McuControl::kBrightness, 1.0, 0x2000},
        {"brightness -1", McuControl::kBrightness, -1.0, 0x0000},
        {"brightness -0.5", McuControl::kBrightness, -0.5, 0x0800},
        {"contrast 5", McuControl::kContrast, 5.0, 0xA000},
        {"contrast 3", McuControl::kContrast, 3.0, 0x8000},
        {"contrast -5", McuControl::kContrast, -5.0, 0x0000},
        {"saturation 0.3", McuControl::kSaturation, 0.3, 0x04CC},  // 1228.8 truncated
        {"gamma 7.9", McuControl::kGamma, 7.9, 0x7E66},            // 32358.4 truncated
        {"gamma 0.4", McuControl::kGamma, 0.4, 0x0666},            // 1638.4 truncated
        {"denoise 2", McuControl::kDenoise, 2.0, 0x4000},
        {"sharpness -2", McuControl::kSharpness, -2.0, 0x0000},
        {"backlight -15", McuControl::kBacklightCompensation, -15.0, 0x0000},
        {"backlight 15", McuControl::kBacklightCompensation, 15.0, 0x1E00},
        {"backlight -1.5", McuControl::kBacklightCompensation, -1.5, 0x0D80},
        {"zoom 1.5", McuControl::kDigitalZoom, 1.5, 0x0180},
        {"zoom 8", McuControl::kDigitalZoom, 8.0, 0x0800},
        {"pan 1", McuControl::kPan, 1.0, 0x0100},
        {"tilt 0.5", McuControl::kTilt, 0.5, 0x0080},
    };
    for (const WordCase& c : cases) {
        EXPECT_EQ(EncodeMcuWord(c.control, c.value), c.word) << c.name;
    }
}

TEST(MCUImageCodec, DecodesWordsWithSignedIntegerParts) {
    // These rows pin where the integer part turns negative: a gamma upper nibble of 8 reads -8.
    // For backlight, a whole byte of 0x80 reads 128 − 15 = 113, while 0x81 reads 129 − 256 − 15 =
    // −142.
    const std::vector<WordCase> cases = {
        {"contrast 0xA000", McuControl::kContrast, 5.0, 0xA000},
        {"contrast 0x0000", McuControl::kContrast, -5.0, 0x0000},  // nibble 0xB reads -5
        {"brightness 0x0000", McuControl::kBrightness, -1.0, 0x0000},
        {"brightness 0x0800", McuControl::kBrightness, -0.5, 0x0800},  // -1 + 0.5
        {"brightness 0x1800", McuControl::kBrightness, 0.5, 0x1800},
        {"gamma 0x7E66", McuControl::kGamma, 7.89990234375, 0x7E66},
        {"gamma 0x8000", McuControl::kGamma, -8.0, 0x8000},  // upper nibble is signed
        {"backlight 0x0D80", McuControl::kBacklightCompensation, -1.5, 0x0D80},
        {"backlight 0x1E00", McuControl::kBacklightCompensation, 15.0, 0x1E00},
        {"backlight 0x8000", McuControl::kBacklightCompensation, 113.0, 0x8000},   // 0x80 stays
        {"backlight 0x8100", McuControl::kBacklightCompensation, -142.0, 0x8100},  // above: -256
        {"zoom 0x0180", McuControl::kDigitalZoom, 1.5, 0x0180},
        {"zoom 0xFF80", McuControl::kDigitalZoom, 255.5, 0xFF80},  // 8.8 unsigned
        {"pan 0x0040", McuControl::kPan, 0.25, 0x0040},
    };
    for (const WordCase& c : cases) {
        // DOUBLE_EQ allows a few ULPs, but every expected value here is exact, e.g. 0x7E66 / 4096
        // = 7.89990234375.
        EXPECT_DOUBLE_EQ(DecodeMcuWord(c.control, c.word), c.value) << c.name;
    }
}

TEST(MCUImageCodec, EveryTenthOfEveryRangeRoundTrips) {
    // Each setting pairs the control's word with its accepted range, and the loop encodes every
    // tenth inside that range.
    for (const ZEMSWordControl* setting : kAllSettings) {
        const McuFixedPointControl* control = &setting->word;
        // One encoding step is the smallest amount truncation can lose, so it bounds how far a
        // decoded value may fall below its input.
        double resolution = control->format == McuWordFormat::Fixed4_12 ? 1.0 / 4096 : 1.0 / 256;
        // lround rather than a cast, so that a bound such as 0.3 × 10 = 2.9999… still yields the
        // tenth 3 instead of 2.
        int first = static_cast<int>(std::lround(setting->range.minimum * 10));
        int last = static_cast<int>(std::lround(setting->range.maximum * 10));
        for (int tenths = first; tenths <= last; ++tenths) {
            double value = tenths / 10.0;
            // ASSERT stops the whole test if a rounded end tenth falls outside the range, because
            // encoding it would then test values callers never pass.
            ASSERT_TRUE(CheckRange(setting->range, value)) << value;
            double back = DecodeMcuWord(*control, EncodeMcuWord(*control, value));
            // Encoding truncates: the word reads back at most one step low, never high.
            EXPECT_LE(back, value + 1e-12) << control->reg << " " << value;
            // Strictly greater than one step below: a value landing a full step low would mean the
            // bias or scale is off, not just truncation.
            EXPECT_GT(back, value - resolution) << control->reg << " " << value;
        }
    }
}

TEST(MCUImageCodec, OutOfDomainValuesGiveDefinedWords) {
    // Callers check the range first; the codec still must not convert undefined values.
    EXPECT_EQ(EncodeMcuWord(McuControl::kBrightness, std::nan("")), 0x0000);
    EXPECT_EQ(EncodeMcuWord(McuControl::kBrightness, -7.0), 0x0000);
    // Values far above the range saturate to the top word, as infinity does for the 8.8 zoom
    // below.
    EXPECT_EQ(EncodeMcuWord(McuControl::kBrightness, 1e30), 0xFFFF);
    EXPECT_EQ(EncodeMcuWord(McuControl::kDigitalZoom, std::numeric_limits<double>::infinity()),
              0xFFFF);
    // 11 plus the contrast bias 5 makes 16, which a 4-bit integer part cannot hold. Unlike 1e30
    // above, this gives 0x0000 rather than 0xFFFF.
    EXPECT_EQ(EncodeMcuWord(McuControl::kContrast, 11.0), 0x0000);  // 16: the nibble wraps
}

// A bias word is the encoding of zero: 0x1000 is 1.0 in 4.12, and 0x0F00 is 15 in 8.8. Controls
// whose ranges start at 0, such as gamma and tilt, have bias 0.
TEST(MCUImageCodec, BiasWords) {
    EXPECT_EQ(McuBiasWord(McuControl::kBrightness), 0x1000);
    EXPECT_EQ(McuBiasWord(McuControl::kContrast), 0x5000);
    EXPECT_EQ(McuBiasWord(McuControl::kSharpness), 0x2000);
    EXPECT_EQ(McuBiasWord(McuControl::kDenoise), 0x2000);
    EXPECT_EQ(McuBiasWord(McuControl::kBacklightCompensation), 0x0F00);
    EXPECT_EQ(McuBiasWord(McuControl::kGamma), 0x0000);
    EXPECT_EQ(McuBiasWord(McuControl::kTilt), 0x0000);
}

TEST(MCUImageCodec, CodeTables) {
    // In mode order; the look-ups over them are the families' (SettingTable_test).
    EXPECT_EQ(McuCode::kExposureMode, (std::array<uint16_t, 3>{0x0000, 0x000C, 0x0009}));
    EXPECT_EQ(McuCode::kWhiteBalanceMode, (std::array<uint16_t, 2>{0x0007, 0x000F}));
    EXPECT_EQ(McuCode::kSpecialEffect,
              (std::array<uint16_t, 5>{0x0000, 0x0003, 0x0006, 0x0007, 0x000F}));
    EXPECT_EQ(McuCode::kAntiFlicker, (std::array<uint16_t, 4>{0x0000, 0x3201, 0x3C01, 0x000E}));
}

TEST(MCUImageCodec, ExposureTimesTimestampsAndPassThrough) {
    // The time is a 32-bit big-endian count: 1000000 = 0x000F4240 and 33333 = 0x00008235.
    EXPECT_EQ(EncodeMcuExposureTime(1000000), (std::array<uint8_t, 4>{0x00, 0x0F, 0x42, 0x40}));
    EXPECT_EQ(EncodeMcuExposureTime(33333), (std::array<uint8_t, 4>{0x00, 0x00, 0x82, 0x35}));
    const uint8_t exposure[4] = {0x00, 0x0F, 0x42, 0x40};
    EXPECT_EQ(DecodeMcuExposureTime(exposure), 1000000u);

    struct Stamp {
        std::array<uint8_t, 8> bytes;
        float seconds;
    };
    // The first four bytes are signed whole seconds, big-endian. A fraction follows, whose first
    // byte 0x80 is 0.5 and 0x40 is 0.25, so FF FF FF FF 80 reads −1 + 0.5 = −0.5.
    const std::vector<Stamp> stamps = {
        {{0x00, 0x00, 0x00, 0x02, 0x80, 0x00, 0x00, 0x00}, 2.5f},
        {{0x00, 0x00, 0x00, 0x05, 0x80, 0x00, 0x00, 0x00}, 5.5f},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00}, -0.5f},  // signed whole part
        {{0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, -2147483648.0f},
        {{0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00}, 0.25f},
    };
    for (const Stamp& s : stamps) {
        // −2147483648 is a power of two, so float holds it exactly and FLOAT_EQ can match it.
        EXPECT_FLOAT_EQ(DecodeMcuTimestamp(s.bytes.data()), s.seconds);
    }

    // The pass-through address is the prefix 0xF000 followed by the 16-bit register address, high
    // byte first.
    EXPECT_EQ(McuAp1302PassThroughAddress(0x1234),
              (std::array<uint8_t, 4>{0xF0, 0x00, 0x12, 0x34}));
}

// The parts at the edges of the flash and of each other: an end exactly at the flash's end or
// at the other part's start fits, one byte more does not; a length near 4 GiB does not wrap. An
// empty part takes no flash, wherever it names; an image with both parts empty has nothing to
// program.
TEST(MCUImageCodec, ImagePartsMustFitTheFlashSideBySide) {
    struct Case {
        const char* name;
        uint32_t controlAddr, controlLen, bootdataAddr, bootdataLen;
        McuImagePartsCheck expected;
    };
    using Check = McuImagePartsCheck;
    // These rows put the flash's end at 0x20000: 0x1FF00 + 0x101 = 0x20001 is one byte past, and
    // 0x100 + 0xFFFFFFFF wraps to 0xFF in 32 bits yet must still count as past the end. Address
    // checks come before the empty-image check, so both-empty with bootdata at 0x20001 gives
    // BootdataAddressOutside. Control is checked before bootdata.
    const Case cases[] = {
        {"side by side", 0x0, 0x8000, 0x8000, 0x18000, Check::Fit},
        {"gap between", 0x0, 300, 0x8000, 200, Check::Fit},
        {"empty bootdata at the flash's end", 0x0, 300, 0x20000, 0, Check::Fit},
        {"control part ending at the flash's end", 0x1F000, 0x1000, 0x20000, 0, Check::Fit},
        {"empty bootdata at 0, before the control part", 0x1000, 300, 0x0, 0, Check::Fit},
        {"empty bootdata inside the control part", 0x0, 300, 0x100, 0, Check::Fit},
        {"empty control after the bootdata part", 0x1F000, 0, 0x8000, 200, Check::Fit},
        {"both parts empty", 0x0, 0, 0x8000, 0, Check::NoPartBytes},
        {"both parts empty at one address", 0x1F000, 0, 0x1F000, 0, Check::NoPartBytes},
        {"both parts empty, an address past the flash", 0x0, 0, 0x20001, 0,
         Check::BootdataAddressOutside},
        {"control address past the flash", 0x20001, 0, 0x20001, 0, Check::ControlAddressOutside},
        {"control one byte past", 0x1FF00, 0x101, 0x1FFFF, 0, Check::ControlEndOutside},
        {"control length wraps", 0x100, 0xFFFFFFFF, 0x8000, 0, Check::ControlEndOutside},
        {"bootdata address past the flash", 0x0, 300, 0x20001, 0, Check::BootdataAddressOutside},
        {"bootdata one byte past", 0x0, 300, 0x1FF00, 0x101, Check::BootdataEndOutside},
        {"bootdata length wraps", 0x0, 300, 0x8000, 0xFFFFFF00, Check::BootdataEndOutside},
        {"bootdata inside the control part", 0x0, 300, 0x100, 200, Check::PartsOverlap},
        {"overlap by one byte", 0x0, 0x8001, 0x8000, 200, Check::PartsOverlap},
        {"bootdata before the control part", 0x10000, 300, 0x8000, 200, Check::PartsOverlap},
    };
    for (const Case& c : cases) {
        // Value-initialised, so any BinInfo field the cases leave unset is zero rather than
        // indeterminate.
        BinInfo info{};
        info.controlAddr = c.controlAddr;
        info.controlLen = c.controlLen;
        info.bootdataAddr = c.bootdataAddr;
        info.bootdataLen = c.bootdataLen;
        EXPECT_EQ(CheckMcuImageParts(info), c.expected) << c.name;
    }
}

}  // namespace
