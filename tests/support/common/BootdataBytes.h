// Stored bootdata records built byte by byte, for the tests of the codec and of the file
// readers: distinct values at every field offset, so a field read at the wrong place shows.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bootdatabytes {

using Bytes = std::vector<uint8_t>;

inline void PutLE(Bytes& bytes, size_t offset, uint32_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) {
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

inline void PutText(Bytes& bytes, size_t offset, const std::string& text) {
    std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

inline Bytes HeaderV2Bytes() {
    Bytes bytes(144, 0);
    bytes[0] = 2;
    PutLE(bytes, 1, 0x1234, 2);
    PutText(bytes, 3, "LX-ZEMI-01");
    bytes[67] = 7;
    bytes[68] = 0x5A;   // first reserved byte
    bytes[143] = 0xA5;  // last reserved byte
    return bytes;
}

// Distinct values at every field offset, so a field read at the wrong place shows.
inline Bytes HeaderV3Bytes() {
    Bytes bytes(125, 0);
    bytes[0] = 3;
    PutLE(bytes, 1, 0x0100, 2);
    PutLE(bytes, 3, 0x0356, 2);
    for (size_t i = 0; i < 16; ++i) {
        bytes[5 + i] = static_cast<uint8_t>(0xF0 + i);
        bytes[85 + i] = static_cast<uint8_t>(0x10 + i);
    }
    PutText(bytes, 21, "LX-ZEMS-AR0234");
    PutLE(bytes, 101, 0xBEEF, 2);
    bytes[103] = 24;
    bytes[104] = 7;
    PutLE(bytes, 105, 0x0A0B, 2);
    PutLE(bytes, 107, 0x0C0D, 2);
    for (size_t i = 0; i < 6; ++i) {
        bytes[109 + i] = static_cast<uint8_t>(25 + i);
    }
    PutLE(bytes, 115, 1500, 2);
    PutLE(bytes, 117, 0x00012345, 4);
    PutLE(bytes, 121, 0x4321, 2);
    PutLE(bytes, 123, 0x8765, 2);
    return bytes;
}

// BinInfo (version 1.2.3.4), the control part, then a bootdata part of `bootdataLen` bytes
// (at least 125) that opens with a V3 header of the given version.
inline Bytes ZEMSImage(uint8_t headerVersion, const Bytes& control, uint32_t bootdataLen) {
    Bytes image(20 + control.size() + bootdataLen, 0xEE);
    PutLE(image, 0, 0x04030201, 4);
    PutLE(image, 4, 0x00000000, 4);
    PutLE(image, 8, static_cast<uint32_t>(control.size()), 4);
    PutLE(image, 12, 0x00008000, 4);
    PutLE(image, 16, bootdataLen, 4);
    std::copy(control.begin(), control.end(), image.begin() + 20);
    Bytes header = HeaderV3Bytes();
    header[0] = headerVersion;
    std::copy(header.begin(), header.end(),
              image.begin() + 20 + static_cast<std::ptrdiff_t>(control.size()));
    return image;
}

}  // namespace bootdatabytes
