#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string_view>

#include "foundation/HexText.h"

namespace {

// Exactly the digits given: a sign, a prefix, a space, a stray character or a value too large
// is no number, and the caller's value is left alone.
TEST(HexTextTest, ParsesExactlyTheDigitsGiven) {
    struct Case {
        std::string_view text;
        bool parses;
        uint16_t value;
    };
    const Case cases[] = {
        {"0", true, 0x0000},    {"7f", true, 0x007F},  {"aBcD", true, 0xABCD},
        {"FFFF", true, 0xFFFF}, {"", false, 0x5A5A},   {"10000", false, 0x5A5A},
        {"+1", false, 0x5A5A},  {"-1", false, 0x5A5A}, {"0x1", false, 0x5A5A},
        {" 1", false, 0x5A5A},  {"1 ", false, 0x5A5A}, {"12zz", false, 0x5A5A},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint16_t value = 0x5A5A;
        EXPECT_EQ(ParseHex(c.text, value), c.parses);
        EXPECT_EQ(value, c.value);
    }
}

TEST(HexTextTest, BytesNeedTwoDigitsEachAndAreZeroOtherwise) {
    std::array<uint8_t, 3> bytes{};
    EXPECT_TRUE(ParseHexBytes("00a5Ff", bytes.data(), bytes.size()));
    EXPECT_EQ(bytes, (std::array<uint8_t, 3>{0x00, 0xA5, 0xFF}));
    for (std::string_view text : {"00a5F", "00a5Ff0", "00a5-f", "+0a5ff"}) {
        SCOPED_TRACE(text);
        bytes = {1, 2, 3};
        EXPECT_FALSE(ParseHexBytes(text, bytes.data(), bytes.size()));
        EXPECT_EQ(bytes, (std::array<uint8_t, 3>{}));
    }
}

}  // namespace
