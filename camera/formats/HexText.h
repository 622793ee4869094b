// Bytes written as hexadecimal text (two digits a byte, either case): the sensor's unique ID, the
// loader password setting.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The value of one hexadecimal digit, or -1.
inline int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The `count` bytes of exactly 2 x `count` hexadecimal digits, first digit high. False for any
// other text; `bytes` then holds zeros, never part of the text.
inline bool ParseHexBytes(std::string_view text, uint8_t* bytes, size_t count) {
    bool valid = text.size() == 2 * count;
    for (size_t i = 0; valid && i < count; ++i) {
        const int high = HexDigitValue(text[2 * i]);
        const int low = HexDigitValue(text[2 * i + 1]);
        valid = high >= 0 && low >= 0;
        bytes[i] = valid ? static_cast<uint8_t>(high << 4 | low) : 0;
    }
    if (!valid) {
        std::fill(bytes, bytes + count, uint8_t{0});
    }
    return valid;
}
