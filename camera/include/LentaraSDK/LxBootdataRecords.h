// Bootdata header records of the kit's camera modules, shared by the current and the legacy
// interface (LxBootdataHeaders.h, LentaraCamSDK.h). Only the records: no library function, so
// the legacy include root holds a link to this one definition and a program may reach the file
// under both paths: the include guard, beside the pragma, keeps it to one definition whatever
// the compiler takes for the same file.
//
// Every module keeps one of these headers at the start of its bootdata memory, and the same
// header opens the bootdata files written to a module. The records are the stored bytes
// themselves: packed, little-endian, 144 bytes (version 2) and 125 bytes (version 3). Their
// multi-byte numbers are held as byte arrays that convert explicitly on every read and write,
// so a record has no padding, alignment 1 and the same meaning on any host; numbers read and
// assign like plain unsigned integers (`header->contentLen + 1`, `header->contentOffset = 0`).
// The records compile from C++11 on; with their default member values they are aggregates from
// C++14 on only, so brace-initialising one with values needs C++14 (at C++11: `LxHeaderV3
// header{};`, all zero, then member by member).
#pragma once
#ifndef LENTARA_SDK_LX_BOOTDATA_RECORDS_H
#define LENTARA_SDK_LX_BOOTDATA_RECORDS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// An unsigned little-endian number of a stored record, kept as its bytes.
template <typename T>
class LxLittleEndian {
    static_assert(std::is_unsigned<T>::value && sizeof(T) <= 4, "16- or 32-bit unsigned only");

public:
    // Plain (not constexpr) members keep the header readable by C++11 compilers too, for
    // applications built through pkg-config on an older standard.
    LxLittleEndian() = default;
    LxLittleEndian(T value) { *this = value; }

    LxLittleEndian& operator=(T value) {
        for (size_t i = 0; i < sizeof(T); ++i) {
            m_bytes[i] = static_cast<uint8_t>(uint32_t{value} >> (8 * i));
        }
        return *this;
    }
    operator T() const { return value(); }
    T value() const {
        uint32_t value = 0;
        for (size_t i = 0; i < sizeof(T); ++i) {
            value |= uint32_t{m_bytes[i]} << (8 * i);
        }
        return static_cast<T>(value);
    }

private:
    uint8_t m_bytes[sizeof(T)] = {};
};

using LxUint16LE = LxLittleEndian<uint16_t>;
using LxUint32LE = LxLittleEndian<uint32_t>;

// Bootdata header version 2 (144 bytes). A new record is all zero.
struct LxHeaderV2 {
    uint8_t headerVersion = 0;              // 2
    LxUint16LE contentOffset;               // start of the bootdata content
    std::array<char, 64> productName = {};  // text up to the first zero byte; may fill all 64
    uint8_t productVersion = 0;
    std::array<uint8_t, 76> reserved = {};  // carried, not interpreted
};

// Bootdata header version 3 (125 bytes). A new record is all zero.
struct LxHeaderV3 {
    uint8_t headerVersion = 0;                  // 3
    LxUint16LE contentOffset;                   // start of the bootdata content
    LxUint16LE sensorType;                      //
    std::array<uint8_t, 16> sensorFuseId = {};  // sensor unique ID; all bits set when not written
    std::array<char, 64> productName = {};      // text up to the first zero byte; may fill all 64
    std::array<uint8_t, 16> lensId = {};        //
    LxUint16LE fixChecksum;                     // of bytes 0-100; 0xFFFF when not computed
    std::array<uint8_t, 2> mkFwVersion = {};    // two bytes of firmware version
    LxUint16LE vendorFwVersion;                 //
    LxUint16LE customNumber;                    //
    uint8_t recordYear = 0;                     //
    uint8_t recordMonth = 0;                    //
    uint8_t recordDay = 0;                      //
    uint8_t recordHour = 0;                     //
    uint8_t recordMinute = 0;                   //
    uint8_t recordSecond = 0;                   //
    LxUint16LE mipiDatarate;                    //
    LxUint32LE contentLen;                      // length of the bootdata content
    LxUint16LE contentChecksum;                 // carried as stored
    LxUint16LE totalChecksum;                   // of bytes 0-122
};

static_assert(sizeof(LxUint16LE) == 2 && alignof(LxUint16LE) == 1, "stored as its bytes");
static_assert(sizeof(LxUint32LE) == 4 && alignof(LxUint32LE) == 1, "stored as its bytes");
static_assert(sizeof(LxHeaderV2) == 144, "LxHeaderV2 is the 144 stored bytes");
static_assert(sizeof(LxHeaderV3) == 125, "LxHeaderV3 is the 125 stored bytes");
static_assert(std::is_trivially_copyable<LxHeaderV2>::value &&
                  std::is_trivially_copyable<LxHeaderV3>::value,
              "header records copy as bytes");

#endif  // LENTARA_SDK_LX_BOOTDATA_RECORDS_H
