// The legacy packet builder: the same bytes as the library's packet code, every program packet
// of an image at once, the password's length bound, and the acknowledgement texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "LrLogCapture.h"
#include "camera/formats/BSLPacket.h"
#include "legacy/BSL_Pack.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Byte i holds i*7+3 cut to eight bits: 3, 10, 17, and at i=37 the value 262 wraps to 6. Seven is
// odd, so no two bytes among any 256 in a row are equal, and a packet cut at the wrong offset
// compares unequal.
Bytes Sequence(size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    return bytes;
}

// Each legacy packet must equal, byte for byte, what the library's free function builds from the
// same arguments. The CRC and the mass-erase packet are pinned as literal bytes.
TEST(BslPackTest, PacketsAreTheLibrarysPackets) {
    const BSL_Pack pack;
    EXPECT_EQ(pack.crc32({}), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(pack.crc32({'1', '2', '3', '4', '5', '6', '7', '8', '9'}),
              (Bytes{0xD9, 0xC6, 0x0B, 0x34}));
    EXPECT_EQ(pack.mass_erase_pack(), (Bytes{0x80, 0x01, 0x00, 0x15, 0x99, 0xF4, 0x20, 0x40}));
    EXPECT_EQ(pack.connection_pack(), ConnectionPack());
    EXPECT_EQ(pack.get_ID_pack(), GetIDPack());
    EXPECT_EQ(pack.start_app_pack(), StartAppPack());
    EXPECT_EQ(pack.standalone_verification_pack(0x1000, 0x800),
              StandaloneVerificationPack(0x1000, 0x800));
    EXPECT_EQ(pack.range_erase_pack(0x8000, 0x1FFFF), RangeErasePack(0x8000, 0x1FFFF));
    // Every packet in these tests starts with this 0x80 header byte, and 128 is the chunk size
    // that firmware_pack splits an image on.
    EXPECT_EQ(pack.header, 0x80);
    EXPECT_EQ(pack.max_data, 128);
}

TEST(BslPackTest, FirmwarePackSplitsTheImageInto128BytePackets) {
    const BSL_Pack pack;
    // An empty image yields no packets at all, not one empty packet.
    EXPECT_TRUE(pack.firmware_pack(0x8000, {}).empty());
    const Bytes image = Sequence(300);
    const std::vector<Bytes> packets = pack.firmware_pack(0x8000, image);
    // 300 bytes split at 128 give offsets 0, 128 and 256, with sizes 128, 128 and 44. Each
    // packet's address is the start plus its offset: 0x8000, 0x8080 and 0x8100.
    ASSERT_EQ(packets.size(), 3u);
    const struct {
        uint32_t address;
        size_t offset;
        size_t size;
        uint8_t length;
    } expected[] = {{0x8000, 0, 128, 0x85}, {0x8080, 128, 128, 0x85}, {0x8100, 256, 44, 0x31}};
    for (size_t i = 0; i < packets.size(); ++i) {
        const Bytes data(image.begin() + static_cast<long>(expected[i].offset),
                         image.begin() + static_cast<long>(expected[i].offset + expected[i].size));
        EXPECT_EQ(packets[i], ProgramDataPack(expected[i].address, data.data(), data.size()));
        // The length byte is five more than the data it carries: 128+5 is 0x85 and 44+5 is 0x31.
        // Byte 2, the length's high byte, stays 0 for every chunk.
        EXPECT_EQ(packets[i][1], expected[i].length);
        EXPECT_EQ(packets[i][2], 0x00);
    }
}

TEST(BslPackTest, PasswordPackHoldsAtMost254Bytes) {
    const BSL_Pack pack;
    const Bytes password = Sequence(32);
    const Bytes packet = pack.password_pack(password);
    ASSERT_EQ(packet.size(), 40u);
    EXPECT_EQ(Bytes(packet.begin(), packet.begin() + 4), (Bytes{0x80, 0x21, 0x00, 0x21}));
    // The CRC covers the byte 0x21 followed by the password, without the header or length. With 32
    // bytes the core is 33 bytes, so the length is 0x21 and the packet holds 1+2+33+4 = 40 bytes.
    Bytes core(password.size() + 1, 0x21);
    std::copy(password.begin(), password.end(), core.begin() + 1);
    EXPECT_EQ(Bytes(packet.end() - 4, packet.end()), pack.crc32(core));

    // With 254 bytes the core is 255 bytes, so the length byte is 0xFF and the packet holds
    // 1+2+255+4 = 262 bytes.
    EXPECT_EQ(pack.password_pack(Sequence(254)).size(), 262u);
    EXPECT_EQ(pack.password_pack(Sequence(254))[1], 0xFF);
    // One more byte and the length byte would wrap to 0: refused.
    EXPECT_TRUE(pack.password_pack(Sequence(255)).empty());
}

TEST(BslPackTest, CheckPackPrintsTheAcknowledgementsText) {
    // The legacy logger's console lines reach the standard output from its own thread: those
    // earlier tests left queued go out before the output is captured.
    ASSERT_TRUE(LrLogCapture::Drain());
    const BSL_Pack pack;
    const struct {
        uint8_t ack;
        const char* text;
    } cases[] = {
        {0x00, ""},
        {0x51, "[ERROR] Header incorrect!\n"},
        {0x52, "[ERROR] Checksum incorrect!\n"},
        {0x53, "[ERROR] Packet size zero!\n"},
        {0x54, "[ERROR] Packet size too big!\n"},
        {0x55, "[ERROR] Unknown error!\n"},
        {0x56, "[ERROR] Unknown baud rate!\n"},
        {0x99, "[ERROR] Unknow else error!\n"},
    };
    // Ack 0x00 must print nothing. 0x99 stands for any code not in the list, which falls to the
    // last message.
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        pack.check_pack(c.ack);
        // The ack is streamed as an int, so a failure names the code as a number rather than as a
        // raw character.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.text) << int{c.ack};
    }
}

}  // namespace
