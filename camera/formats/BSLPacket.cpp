/*
 * Builds the module loader's packets and checks its answers. Every builder ends in WritePacket,
 * which lays out the header, the length, the command, the data and a table-driven CRC-32 over the
 * command and data. Fixed packets carry no data, two-word packets carry two little-endian u32s,
 * and program packets put a little-endian address in front of at most BSL_MAX_DATA bytes.
 */
#include "camera/formats/BSLPacket.h"

#include <cstring>

#include "camera/formats/ByteOrder.h"

namespace {

// The length field stores the data size plus one for the command, so a data size of 0xFFFF or more
// would not fit in 16 bits.
constexpr size_t kLengthFieldMax = 0xFFFF;

// Runs at compile time: each entry is its index shifted right eight times, XORed with 0xEDB88320
// whenever the bit shifted out was 1.
constexpr std::array<uint32_t, 256> MakeCRCTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        }
        table[n] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kCRCTable = MakeCRCTable();

// Writes header, length, command, data and CRC at `out`, which has room for size + 8 bytes.
size_t WritePacket(uint8_t command, const uint8_t* data, size_t size, uint8_t* out) {
    out[0] = BSL_HEADER;
    WriteLittleEndian16(&out[1], static_cast<uint16_t>(size + 1));
    out[3] = command;
    if (size > 0) {
        std::memcpy(&out[4], data, size);
    }
    // The CRC starts at the command byte out[3] and spans size + 1 bytes, so the header and length
    // are not covered. With no data it lands at out[4], giving 8 bytes in all.
    WriteLittleEndian32(&out[4 + size], ComputeCRC32(&out[3], size + 1));
    return size + BSL_PACKET_OVERHEAD;
}

std::vector<uint8_t> TwoWordPack(uint8_t command, uint32_t first, uint32_t second) {
    uint8_t data[8];
    WriteLittleEndian32(&data[0], first);
    WriteLittleEndian32(&data[4], second);
    return BuildBSLPacket(command, data, sizeof(data));
}

}  // namespace

uint32_t ComputeCRC32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc = kCRCTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    }
    return crc;
}

int CRC32(unsigned len, const unsigned char* data, unsigned char* out) {
    WriteLittleEndian32(out, ComputeCRC32(data, len));
    return 0;
}

std::vector<uint8_t> BuildBSLPacket(uint8_t command, const uint8_t* data, size_t size) {
    // A data size of 0xFFFE gives length 0xFFFF; a data size of 0xFFFF would wrap the length to 0,
    // so it is refused.
    if (size >= kLengthFieldMax) {
        return {};
    }
    std::vector<uint8_t> packet(size + BSL_PACKET_OVERHEAD);
    WritePacket(command, data, size, packet.data());
    return packet;
}

std::vector<uint8_t> ConnectionPack() {
    return BuildBSLPacket(BSL_CMD_CONNECTION, nullptr, 0);
}

std::vector<uint8_t> GetIDPack() {
    return BuildBSLPacket(BSL_CMD_GET_ID, nullptr, 0);
}

std::vector<uint8_t> MassErasePack() {
    return BuildBSLPacket(BSL_CMD_MASS_ERASE, nullptr, 0);
}

std::vector<uint8_t> StartAppPack() {
    return BuildBSLPacket(BSL_CMD_START_APP, nullptr, 0);
}

std::vector<uint8_t> UnlockPack(const std::array<uint8_t, BSL_PASSWORD_SIZE>& password) {
    return BuildBSLPacket(BSL_CMD_UNLOCK, password.data(), password.size());
}

std::vector<uint8_t> StandaloneVerificationPack(unsigned addr, unsigned len) {
    return TwoWordPack(BSL_CMD_STANDALONE_VERIFICATION, addr, len);
}

std::vector<uint8_t> RangeErasePack(uint32_t first, uint32_t last) {
    return TwoWordPack(BSL_CMD_RANGE_ERASE, first, last);
}

std::vector<uint8_t> ProgramDataPack(uint32_t address, const uint8_t* data, size_t size) {
    std::array<uint8_t, BSL_PROGRAM_PACKET_CAPACITY> buffer{};
    // A refused input leaves length 0, and the result is then an empty vector.
    size_t length = WriteProgramDataPacket(address, data, size, buffer);
    return std::vector<uint8_t>(buffer.begin(), buffer.begin() + length);
}

size_t WriteProgramDataPacket(uint32_t address, const uint8_t* data, size_t size,
                              std::array<uint8_t, BSL_PROGRAM_PACKET_CAPACITY>& packet) {
    if (data == nullptr || size == 0 || size > BSL_MAX_DATA) {
        return 0;
    }
    // The address and data are gathered in one buffer so the CRC runs over one contiguous span.
    // For example, 128 data bytes give a length field of 133 and a 140-byte packet.
    uint8_t core[4 + BSL_MAX_DATA];
    WriteLittleEndian32(core, address);
    std::memcpy(&core[4], data, size);
    return WritePacket(BSL_CMD_PROGRAM_DATA, core, size + 4, packet.data());
}

uint16_t BSLPacketRegister(const uint8_t* packet) {
    // Read big-endian, so the header byte is the high part: a packet starting 80 01 is written to
    // register 0x8001.
    return ReadBigEndian16(packet);
}

bool BSLMessageAccepted(const uint8_t* answer, size_t size) {
    // At least five bytes are needed to reach the message at index 4.
    return answer != nullptr && size >= 5 && answer[3] == BSL_RSP_MESSAGE && answer[4] == 0x00;
}

bool BSLVerificationAccepted(const uint8_t* answer, size_t size, uint32_t expectedCRC) {
    return answer != nullptr && size >= 8 && answer[3] == BSL_RSP_VERIFICATION &&
           ReadLittleEndian32(&answer[4]) == expectedCRC;
}
