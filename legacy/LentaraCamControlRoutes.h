// What the legacy image controls share: the registers of the two register routes and the codes
// of the modes. The registers and codes are the current families' (REZCodec.h for the AP1302,
// MCUImageCodec.h for the module MCU); where the legacy interface writes a different word, the
// constant says so.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "camera/formats/MCUImageCodec.h"
#include "camera/formats/REZCodec.h"

namespace lccontrol {

// The word written to the ISP's exposure-mode register around the mode's code. Deliberately not
// the current REZ family's kExposureModeTag (0x0290): the legacy interface has always sent
// 0x2090, and what the ISP's firmware makes of the other bits is not for the library to change.
// The MCU's mode registers take the bare code (MCUImageCodec.h) and refuse any tagged word.
constexpr uint16_t kLegacyExposureModeTag = 0x2090;
// The ISP's white-balance and JPEG-quality words carry the AP1302's own tags.
constexpr uint16_t kWhiteBalanceModeTag = ::kWhiteBalanceModeTag;
constexpr uint16_t kJpegQualityTag = ::kJpegQualityTag;

// Whether `code` is one of a table's codes, and its position there (the sensor driver's menu
// index of the mode on MIPI).
template <size_t N>
bool IndexOfCode(const std::array<uint16_t, N>& codes, long code, int& index) {
    const auto* found = std::find(codes.begin(), codes.end(), code);
    if (code < 0 || found == codes.end()) {
        return false;
    }
    index = static_cast<int>(found - codes.begin());
    return true;
}

template <size_t N>
bool CodeAtIndex(const std::array<uint16_t, N>& codes, long index, uint16_t& code) {
    if (index < 0 || static_cast<size_t>(index) >= N) {
        return false;
    }
    code = codes[static_cast<size_t>(index)];
    return true;
}

}  // namespace lccontrol
