// Numbers and bytes written as hexadecimal text (either case): USB vendor and product IDs, the
// sensor's unique ID, the loader password setting, the FX3 boot image records.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <system_error>
#include <type_traits>

// The value of exactly the hexadecimal digits of `digits` (either case; no sign, prefix or
// space). False for an empty text, any other character or a value `T` cannot hold; `value` then
// stays as it was.
template <typename T>
bool ParseHex(std::string_view digits, T& value) {
    static_assert(std::is_unsigned_v<T>, "hexadecimal digits carry no sign");
    const char* end = digits.data() + digits.size();
    T parsed = 0;
    const auto [stop, error] = std::from_chars(digits.data(), end, parsed, 16);
    if (error != std::errc() || stop != end) {
        return false;
    }
    value = parsed;
    return true;
}

// The `count` bytes of exactly 2 x `count` hexadecimal digits, first digit high. False for any
// other text; `bytes` then holds zeros, never part of the text.
inline bool ParseHexBytes(std::string_view text, uint8_t* bytes, size_t count) {
    bool valid = text.size() == 2 * count;
    for (size_t i = 0; valid && i < count; ++i) {
        valid = ParseHex(text.substr(2 * i, 2), bytes[i]);
    }
    if (!valid) {
        std::fill(bytes, bytes + count, uint8_t{0});
    }
    return valid;
}
