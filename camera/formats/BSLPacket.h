// Packets of the module MCU's bootstrap loader and their CRC-32, for every sender: the ZEMS
// firmware upgrader and the legacy packet builder and MCU flash.
//
// A packet is 0x80, a u16 little-endian length (command plus data bytes), the command, its data
// and the CRC-32 of command and data, low byte first. It rides on one generic-I2C write whose
// 16-bit register address is the packet's first two bytes (BSLPacketRegister) and whose payload
// is the rest; the acknowledgement byte and then the answer are read back from the same register.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint8_t BSL_HEADER = 0x80;
constexpr size_t BSL_MAX_DATA = 128;       // data bytes of one program packet
constexpr size_t BSL_PASSWORD_SIZE = 32;   // data of the unlock packet
constexpr size_t BSL_PACKET_OVERHEAD = 8;  // header, length, command and CRC
constexpr size_t BSL_PROGRAM_PACKET_CAPACITY = BSL_PACKET_OVERHEAD + 4 + BSL_MAX_DATA;  // 140

enum BSL_COMMAND : uint8_t {
    BSL_CMD_CONNECTION = 0x12,
    BSL_CMD_GET_ID = 0x19,
    BSL_CMD_UNLOCK = 0x21,
    BSL_CMD_PROGRAM_DATA = 0x20,
    BSL_CMD_RANGE_ERASE = 0x23,
    BSL_CMD_MASS_ERASE = 0x15,
    BSL_CMD_STANDALONE_VERIFICATION = 0x26,
    BSL_CMD_START_APP = 0x40,
};

// The byte the loader answers right after each packet.
enum BSL_ACK : uint8_t {
    BSL_ACK_OK = 0x00,
    BSL_ACK_HEADER_INCORRECT = 0x51,
    BSL_ACK_CHECKSUM_INCORRECT = 0x52,
    BSL_ACK_PACKET_SIZE_ZERO = 0x53,
    BSL_ACK_PACKET_SIZE_TOO_BIG = 0x54,
    BSL_ACK_UNKNOWN_ERROR = 0x55,
    BSL_ACK_UNKNOWN_BAUD_RATE = 0x56,
};

// Answers, read after a BSL_ACK_OK. Byte 3 is the response code. A message answer (after unlock,
// program data, range and mass erase) has the message at byte 4, 0x00 for success; a
// verification answer has the loader's CRC-32 of the range at bytes 4-7, little-endian.
constexpr uint8_t BSL_RSP_MESSAGE = 0x3B;
constexpr uint8_t BSL_RSP_VERIFICATION = 0x32;
constexpr size_t BSL_MESSAGE_ANSWER_SIZE = 9;
constexpr size_t BSL_VERIFICATION_ANSWER_SIZE = 12;

// CRC-32 with the JAMCRC parameters: polynomial 0x04C11DB7 bit-reflected (0xEDB88320), initial
// value 0xFFFFFFFF, no final XOR. Zero bytes give 0xFFFFFFFF; "123456789" gives 0x340BC6D9.
uint32_t ComputeCRC32(const uint8_t* data, size_t size);

// The CRC of the first `len` bytes of `data` into out[0..3], low byte first; always returns 0.
int CRC32(unsigned len, const unsigned char* data, unsigned char* out);

// A packet for `command` with `size` data bytes; empty when the length field cannot hold them.
std::vector<uint8_t> BuildBSLPacket(uint8_t command, const uint8_t* data, size_t size);

std::vector<uint8_t> ConnectionPack();  // 8 bytes
std::vector<uint8_t> GetIDPack();       // 8 bytes
std::vector<uint8_t> MassErasePack();   // 80 01 00 15 99 F4 20 40
std::vector<uint8_t> StartAppPack();    // 8 bytes
std::vector<uint8_t> UnlockPack(const std::array<uint8_t, BSL_PASSWORD_SIZE>& password);  // 40
// 80 09 00 26, addr (u32 LE), len (u32 LE), CRC of the 9 bytes from the command on.
std::vector<uint8_t> StandaloneVerificationPack(unsigned addr, unsigned len);
// 80 09 00 23, first (u32 LE), last (u32 LE), CRC.
std::vector<uint8_t> RangeErasePack(uint32_t first, uint32_t last);
// Program data: 80, n + 5 (u16 LE), 20, address (u32 LE), the n bytes, CRC; 1 <= n <= 128
// (empty otherwise).
std::vector<uint8_t> ProgramDataPack(uint32_t address, const uint8_t* data, size_t size);
// The same into a reused buffer; returns the packet's size, or 0 (buffer unchanged) when `size`
// is 0 or above BSL_MAX_DATA.
size_t WriteProgramDataPacket(uint32_t address, const uint8_t* data, size_t size,
                              std::array<uint8_t, BSL_PROGRAM_PACKET_CAPACITY>& packet);

// The 16-bit register address a packet is written to: its first two bytes.
uint16_t BSLPacketRegister(const uint8_t* packet);

// Acceptance of the answer bytes (the answer itself, not the acknowledgement before it).
bool BSLMessageAccepted(const uint8_t* answer, size_t size);
bool BSLVerificationAccepted(const uint8_t* answer, size_t size, uint32_t expectedCRC);
