// Byte-order helpers for device and file formats: module registers (AP1302 and MCU) carry their
// values big-endian, loader packets, firmware-file preambles and stored records little-endian.
// All arithmetic is done in uint32_t so that no shift ever touches a sign bit.
#pragma once

#include <cstdint>

inline uint16_t ReadBigEndian16(const uint8_t* bytes) {
    return static_cast<uint16_t>((uint32_t{bytes[0]} << 8) | uint32_t{bytes[1]});
}

inline uint32_t ReadBigEndian32(const uint8_t* bytes) {
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
           uint32_t{bytes[3]};
}

inline void WriteBigEndian16(uint8_t* bytes, uint16_t value) {
    bytes[0] = static_cast<uint8_t>(uint32_t{value} >> 8);
    bytes[1] = static_cast<uint8_t>(value);
}

inline void WriteBigEndian32(uint8_t* bytes, uint32_t value) {
    bytes[0] = static_cast<uint8_t>(value >> 24);
    bytes[1] = static_cast<uint8_t>(value >> 16);
    bytes[2] = static_cast<uint8_t>(value >> 8);
    bytes[3] = static_cast<uint8_t>(value);
}

inline uint16_t ReadLittleEndian16(const uint8_t* bytes) {
    return static_cast<uint16_t>(uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8));
}

inline uint32_t ReadLittleEndian32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) |
           (uint32_t{bytes[3]} << 24);
}

inline void WriteLittleEndian16(uint8_t* bytes, uint16_t value) {
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(uint32_t{value} >> 8);
}

inline void WriteLittleEndian32(uint8_t* bytes, uint32_t value) {
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
    bytes[2] = static_cast<uint8_t>(value >> 16);
    bytes[3] = static_cast<uint8_t>(value >> 24);
}
