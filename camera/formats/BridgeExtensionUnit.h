// The USB bridge's extension unit 3: its selectors and the layout of the generic I2C tunnel
// block through which the module's own bus (EEPROM, ISP, MCU) is reached. Pure layout, no I/O.
#pragma once

#include <cstddef>
#include <cstdint>

#include "camera/formats/ByteOrder.h"

namespace bridgexu {

// The selectors of the bridge's extension unit 3.
constexpr uint8_t kUnit = 3;
constexpr uint8_t kFirmwareVersion = 1;  // GET_CUR, 4 bytes, most significant part first
constexpr uint8_t kProgramMode = 2;      // SET_CUR, 1 byte 0x01: restart into FX3 programming
constexpr uint8_t kReset = 3;            // SET_CUR, 1 byte 0x01: reset the bridge
constexpr uint8_t kSensorId = 4;         // GET_CUR, 16 bytes
constexpr uint8_t kIspRegister = 5;      // SET_CUR then GET_CUR, 5 bytes
constexpr uint8_t kI2cTunnel = 6;        // the generic I2C tunnel, 256 or 512 bytes
constexpr uint8_t kProfileFlag = 7;      // SET_CUR, 1 byte
constexpr uint8_t kFrameInfo = 8;        // GET_CUR, 8 bytes
constexpr uint8_t kLoaderMode = 0x0C;    // SET_CUR, 1 byte: 1 enter, 0 leave the MCU's loader

constexpr uint16_t kSmallTunnelSize = 256;
constexpr uint16_t kLargeTunnelSize = 512;
// A tunnel block: [I2C address << 1 | read] [L] [L register-address bytes] [count, big-endian]
// [data]. Bytes 0, 1 and the count are the four bytes around the address.
constexpr size_t kTunnelOverhead = 4;
constexpr uint8_t kTunnelRead = 0x01;  // the low bit of byte 0

// Bridge firmware from 24.x, or from x.12 within a year, takes the 256-byte tunnel block; so
// does any bridge in front of a ZEMS module. `version` is the 4 bytes of kFirmwareVersion.
constexpr uint8_t kLastLargeBlockYear = 23;
constexpr uint8_t kLastLargeBlockMonth = 11;
inline bool TakesSmallTunnelBlock(const uint8_t* version, bool zemsModule) {
    return zemsModule || version[0] > kLastLargeBlockYear || version[1] > kLastLargeBlockMonth;
}

inline uint16_t TunnelBlockSize(bool small) {
    return small ? kSmallTunnelSize : kLargeTunnelSize;
}

// Whether a register address of `regAddrLen` bytes (1 or 2) and `length` data bytes fit a
// block of the small (256) or large (512) size.
inline bool FitsTunnelBlock(uint8_t regAddrLen, uint16_t length, bool small) {
    if (regAddrLen != 1 && regAddrLen != 2) {
        return false;
    }
    return size_t{regAddrLen} + length <= TunnelBlockSize(small) - kTunnelOverhead;
}

// Writes the register address at offset 2 of a tunnel block: the low byte for 1 byte,
// big-endian for 2. False for any other length (nothing written).
inline bool WriteTunnelRegisterAddress(uint8_t* block, uint8_t regAddrLen, uint16_t regAddr) {
    if (regAddrLen == 1) {
        block[2] = static_cast<uint8_t>(regAddr);
        return true;
    }
    if (regAddrLen == 2) {
        WriteBigEndian16(block + 2, regAddr);
        return true;
    }
    return false;
}

// Offset of the data in a tunnel block whose register address has `regAddrLen` bytes.
inline size_t TunnelDataOffset(uint8_t regAddrLen) {
    return kTunnelOverhead + regAddrLen;
}

// Fills the bytes in front of the data of a tunnel block (address, read bit, register address
// and count); the block must hold at least TunnelDataOffset(regAddrLen) bytes and regAddrLen
// be 1 or 2.
inline void EncodeTunnelHeader(uint8_t* block, uint8_t i2cAddr, bool read, uint8_t regAddrLen,
                               uint16_t regAddr, uint16_t count) {
    block[0] = static_cast<uint8_t>((i2cAddr << 1) + (read ? kTunnelRead : 0));
    block[1] = regAddrLen;
    WriteTunnelRegisterAddress(block, regAddrLen, regAddr);
    WriteBigEndian16(block + 2 + regAddrLen, count);
}

}  // namespace bridgexu
