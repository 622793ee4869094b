/*
 * Checks the BSL packet builders against packets assembled by hand here: a 0x80 byte, a
 * little-endian 16-bit length counting the command and its data, the command, the data, then a
 * little-endian CRC over command and data. The CRC is compared with fixed values and with a
 * bitwise reference, so a fault in the library's table cannot also hide in the expectation.
 * Further cases cover the register address read from a packet, size limits on program payloads,
 * reuse of one fixed program buffer, and which loader answers are accepted.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "camera/formats/BSLPacket.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Bit by bit, straight from the parameters (reflected 0x04C11DB7, init all ones, no final XOR),
// so that the library's table-driven CRC is checked against something it does not share.
uint32_t ReferenceCRC(const uint8_t* data, size_t size) {
    // Shifting right and XORing 0xEDB88320 when the incoming data bit differs from the low CRC bit
    // is the reflected form of the polynomial; with no final XOR, empty input returns the start
    // value 0xFFFFFFFF, as the first known-value case expects.
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < size; ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            uint32_t in = (data[i] >> bit) & 1;
            uint32_t out = crc & 1;
            crc >>= 1;
            if (in != out) {
                crc ^= 0xEDB88320;
            }
        }
    }
    return crc;
}

Bytes LE(uint32_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

// A packet built the long way: header, length, command, data, CRC of command and data.
Bytes Expected(uint8_t command, const Bytes& data) {
    // The length counts data plus the command byte, so five program bytes behind a 4-byte address
    // give 10, stored 0x0A, 0x00; the whole packet is always data plus 8 bytes.
    Bytes packet = {0x80, static_cast<uint8_t>(data.size() + 1),
                    static_cast<uint8_t>((data.size() + 1) >> 8), command};
    packet.insert(packet.end(), data.begin(), data.end());
    // Index 3 is the command, so the header byte and length bytes stay outside the CRC.
    Bytes crc = LE(ReferenceCRC(&packet[3], data.size() + 1));
    packet.insert(packet.end(), crc.begin(), crc.end());
    return packet;
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(BSLPacket, CRC32KnownValuesAndReference) {
    struct Case {
        std::string text;
        Bytes out;
    };
    const std::vector<Case> cases = {
        {"", {0xFF, 0xFF, 0xFF, 0xFF}},
        {std::string(1, '\x15'), {0x99, 0xF4, 0x20, 0x40}},
        {"123456789", {0xD9, 0xC6, 0x0B, 0x34}},
    };
    for (const Case& c : cases) {
        Bytes out(4, 0);
        EXPECT_EQ(CRC32(static_cast<unsigned>(c.text.size()),
                        reinterpret_cast<const unsigned char*>(c.text.data()), out.data()),
                  0);
        EXPECT_EQ(out, c.out) << c.text;
    }
    Bytes data(1000);
    std::iota(data.begin(), data.end(), 7);
    for (size_t size : {1u, 2u, 63u, 128u, 133u, 1000u}) {
        EXPECT_EQ(ComputeCRC32(data.data(), size), ReferenceCRC(data.data(), size)) << size;
    }
}

TEST(BSLPacket, PacketsOfEveryCommand) {
    std::array<uint8_t, 32> password{};
    std::iota(password.begin(), password.end(), 0xA0);
    Bytes five = {1, 2, 3, 4, 5};
    Bytes full(128);
    std::iota(full.begin(), full.end(), 0);
    struct Case {
        const char* name;
        Bytes packet;
        Bytes expected;
        uint16_t reg;  // the register address the packet is written to
    };
    // Mass erase is spelled out byte by byte, and its CRC bytes equal the known value for the
    // single byte 0x15 above. In every case reg is 0x8000 plus the packet's length field, e.g. 1 +
    // 4 + 128 = 133 gives 0x8085.
    const std::vector<Case> cases = {
        {"mass erase", MassErasePack(), {0x80, 0x01, 0x00, 0x15, 0x99, 0xF4, 0x20, 0x40}, 0x8001},
        {"connection", ConnectionPack(), Expected(0x12, {}), 0x8001},
        {"get ID", GetIDPack(), Expected(0x19, {}), 0x8001},
        {"start app", StartAppPack(), Expected(0x40, {}), 0x8001},
        {"unlock", UnlockPack(password), Expected(0x21, Bytes(password.begin(), password.end())),
         0x8021},
        {"verification", StandaloneVerificationPack(0x00001000, 0x00000800),
         Expected(0x26, {0x00, 0x10, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00}), 0x8009},
        {"range erase", RangeErasePack(0x00008000, 0x0001FFFF),
         Expected(0x23, Concat(LE(0x8000), LE(0x1FFFF))), 0x8009},
        {"program 5 bytes", ProgramDataPack(0x20000, five.data(), five.size()),
         Expected(0x20, Concat({0x00, 0x00, 0x02, 0x00}, five)), 0x800A},
        {"program 128 bytes", ProgramDataPack(0x8000, full.data(), full.size()),
         Expected(0x20, Concat(LE(0x8000), full)), 0x8085},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.packet, c.expected);
        // BSLPacketRegister takes only a pointer, so the size is asserted first to keep it reading
        // inside the packet.
        ASSERT_GE(c.packet.size(), 8u);
        EXPECT_EQ(BSLPacketRegister(c.packet.data()), c.reg);
    }
    // Data plus 8 each time: a 32-byte password gives 40, 4 + 128 gives 140, two 4-byte words give
    // 16.
    EXPECT_EQ(UnlockPack(password).size(), 40u);
    EXPECT_EQ(ProgramDataPack(0x8000, full.data(), full.size()).size(), 140u);
    EXPECT_EQ(StandaloneVerificationPack(0, 0).size(), 16u);
}

TEST(BSLPacket, ProgramPacketsRefuseSizesTheLoaderCannotTake) {
    Bytes big(129, 0x55);
    EXPECT_TRUE(ProgramDataPack(0, big.data(), 129).empty());
    EXPECT_TRUE(ProgramDataPack(0, big.data(), 0).empty());
    // 0xFFFF data bytes plus the command would need a length of 0x10000, which the 16-bit field
    // cannot hold, so nothing is built.
    EXPECT_TRUE(BuildBSLPacket(BSL_CMD_PROGRAM_DATA, Bytes(0xFFFF).data(), 0xFFFF).empty());
    EXPECT_EQ(BuildBSLPacket(BSL_CMD_PROGRAM_DATA, Bytes(0xFFFE).data(), 0xFFFE).size(),
              0xFFFEu + 8);  // length field 0xFFFF, the most it holds
}

TEST(BSLPacket, ReusedProgramBufferHoldsEachPacketWhole) {
    std::array<uint8_t, BSL_PROGRAM_PACKET_CAPACITY> buffer{};
    Bytes first(128, 0xAA);
    ASSERT_EQ(WriteProgramDataPacket(0x1000, first.data(), first.size(), buffer), 140u);
    Bytes last = {0x42};
    ASSERT_EQ(WriteProgramDataPacket(0x1080, last.data(), last.size(), buffer), 13u);
    // Only the first 13 bytes are compared; past them the buffer still holds bytes of the earlier
    // 140-byte packet, so the returned size alone marks where this packet ends.
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 13),
              Expected(0x20, {0x80, 0x10, 0x00, 0x00, 0x42}));
    EXPECT_EQ(BSLPacketRegister(buffer.data()), 0x8006);
    EXPECT_EQ(WriteProgramDataPacket(0x1080, last.data(), 0, buffer), 0u);
}

TEST(BSLPacket, AnswerAcceptance) {
    struct Case {
        const char* name;
        Bytes answer;
        bool accepted;
    };
    // Acceptance needs response 0x3B at index 3 and status 0 at index 4; a 4-byte answer has no
    // status byte and is refused.
    const std::vector<Case> messages = {
        {"success", {0x08, 0x02, 0x00, 0x3B, 0x00, 1, 2, 3, 4}, true},
        {"failure message", {0x08, 0x02, 0x00, 0x3B, 0x05, 1, 2, 3, 4}, false},
        {"other response", {0x08, 0x02, 0x00, 0x31, 0x00, 1, 2, 3, 4}, false},
        {"too short", {0x08, 0x02, 0x00, 0x3B}, false},
    };
    for (const Case& c : messages) {
        EXPECT_EQ(BSLMessageAccepted(c.answer.data(), c.answer.size()), c.accepted) << c.name;
    }

    uint32_t crc = 0x12345678;
    // Verification answers need response 0x32 at index 3 followed by the expected CRC, least
    // significant byte first; one differing byte, or a 7-byte answer one short of the CRC, is
    // refused.
    const std::vector<Case> verifications = {
        {"matching CRC", {0x08, 0x05, 0x00, 0x32, 0x78, 0x56, 0x34, 0x12, 9, 9, 9, 9}, true},
        {"other CRC", {0x08, 0x05, 0x00, 0x32, 0x78, 0x56, 0x34, 0x13, 9, 9, 9, 9}, false},
        {"other response", {0x08, 0x05, 0x00, 0x3B, 0x78, 0x56, 0x34, 0x12, 9, 9, 9, 9}, false},
        {"too short", {0x08, 0x05, 0x00, 0x32, 0x78, 0x56, 0x34}, false},
    };
    for (const Case& c : verifications) {
        EXPECT_EQ(BSLVerificationAccepted(c.answer.data(), c.answer.size(), crc), c.accepted)
            << c.name;
    }
}

}  // namespace
