// The codes a module's mode register holds, one per mode: `codes[m]` stands for mode m (the
// sensor driver's menu index on MIPI). Both interfaces turn modes into codes and back through
// these two look-ups.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// A borrowed table of mode codes.
struct ModeCodeTable {
    const uint16_t* codes;
    size_t count;

    constexpr ModeCodeTable(const uint16_t* codes, size_t count) : codes(codes), count(count) {}
    template <size_t N>
    constexpr ModeCodeTable(const std::array<uint16_t, N>& table)  // NOLINT: a view of it
        : codes(table.data()), count(N) {}
};

// The code of `mode`; false (code untouched) for a mode outside the table, negative included.
inline bool CodeOfMode(ModeCodeTable table, long mode, uint16_t& code) {
    if (mode < 0 || static_cast<size_t>(mode) >= table.count) {
        return false;
    }
    code = table.codes[static_cast<size_t>(mode)];
    return true;
}

// The mode whose code is `code` (the first, should a code stand twice); false (mode untouched)
// for a code the table does not hold, negative included.
inline bool ModeOfCode(ModeCodeTable table, long code, int& mode) {
    for (size_t i = 0; i < table.count; ++i) {
        if (table.codes[i] == code) {
            mode = static_cast<int>(i);
            return true;
        }
    }
    return false;
}
