/*
 * Pins down the bootdata codecs: 125-byte V3 headers, 144-byte V2 headers and 20-byte BinInfo
 * blocks are decoded from fixed byte images and must encode back to the same bytes. Further tests
 * cover how the product name is cut from its 64-byte field, 16-bit checksums taken as byte sums
 * modulo 65535, the V3 checksum pair in which the total includes the freshly computed fix
 * checksum, and the bounds check that places a ZEMS image's control and bootdata parts after its
 * 20-byte preamble.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include <LentaraSDK/LentaraSDK.h>
#include "BootdataBytes.h"
#include "camera/formats/LxBootdataHeader.h"

namespace {

using namespace bootdatabytes;

TEST(BootdataHeaderCodec, V3FieldsSitAtTheirStoredOffsets) {
    Bytes bytes = HeaderV3Bytes();
    LxHeaderV3 header;
    ASSERT_EQ(DecodeHeaderV3(bytes.data(), bytes.size(), header), 0);
    EXPECT_EQ(header.headerVersion, 3);
    EXPECT_EQ(header.contentOffset, 0x0100);
    EXPECT_EQ(header.sensorType, 0x0356);
    EXPECT_EQ(header.sensorFuseId[0], 0xF0);
    EXPECT_EQ(header.sensorFuseId[15], 0xFF);
    EXPECT_EQ(HeaderProductName(header), "LX-ZEMS-AR0234");
    EXPECT_EQ(header.lensId[0], 0x10);
    EXPECT_EQ(header.lensId[15], 0x1F);
    EXPECT_EQ(header.fixChecksum, 0xBEEF);
    EXPECT_EQ(header.mkFwVersion[0], 24);
    EXPECT_EQ(header.mkFwVersion[1], 7);
    EXPECT_EQ(header.vendorFwVersion, 0x0A0B);
    EXPECT_EQ(header.customNumber, 0x0C0D);
    EXPECT_EQ(header.recordYear, 25);
    EXPECT_EQ(header.recordMonth, 26);
    EXPECT_EQ(header.recordDay, 27);
    EXPECT_EQ(header.recordHour, 28);
    EXPECT_EQ(header.recordMinute, 29);
    EXPECT_EQ(header.recordSecond, 30);
    EXPECT_EQ(header.mipiDatarate, 1500);
    EXPECT_EQ(header.contentLen, 0x00012345u);
    EXPECT_EQ(header.contentChecksum, 0x4321);
    EXPECT_EQ(header.totalChecksum, 0x8765);
    // contentOffset + contentLen is where a REZ module keeps its stored profile: plain sums.
    EXPECT_EQ(header.contentOffset + header.contentLen, 0x00012445u);
}

TEST(BootdataHeaderCodec, RoundTripsAndRefusesShortBlocks) {
    LxHeaderV3 v3;
    v3.headerVersion = 3;
    v3.contentLen = 0xFEDCBA98;
    v3.mipiDatarate = 0xABCD;
    v3.totalChecksum = 0x0102;
    // From offset 115 the V3 tail holds mipiDatarate, contentLen, contentChecksum and
    // totalChecksum, each little-endian; contentChecksum is not set here and is expected as two
    // zero bytes.
    std::array<uint8_t, 125> v3Bytes = EncodeHeaderV3(v3);
    EXPECT_EQ(Bytes(v3Bytes.begin() + 115, v3Bytes.begin() + 125),
              (Bytes{0xCD, 0xAB, 0x98, 0xBA, 0xDC, 0xFE, 0x00, 0x00, 0x02, 0x01}));
    LxHeaderV3 v3Back;
    ASSERT_EQ(DecodeHeaderV3(v3Bytes.data(), v3Bytes.size(), v3Back), 0);
    EXPECT_EQ(EncodeHeaderV3(v3Back), v3Bytes);

    Bytes v2Bytes = HeaderV2Bytes();
    LxHeaderV2 v2;
    ASSERT_EQ(DecodeHeaderV2(v2Bytes.data(), v2Bytes.size(), v2), 0);
    std::array<uint8_t, 144> v2Again = EncodeHeaderV2(v2);
    EXPECT_EQ(Bytes(v2Again.begin(), v2Again.end()), v2Bytes);

    BinInfo info;
    info.binVersion = 0x04030201;
    info.bootdataLen = 0x00018000;
    // binVersion fills bytes 0-3 and bootdataLen bytes 16-19, both little-endian; BinVersionParts
    // returns the version bytes least significant first.
    std::array<uint8_t, 20> infoBytes = EncodeBinInfo(info);
    EXPECT_EQ(Bytes(infoBytes.begin(), infoBytes.begin() + 4), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(Bytes(infoBytes.begin() + 16, infoBytes.end()), (Bytes{0x00, 0x80, 0x01, 0x00}));
    EXPECT_EQ(BinVersionParts(info), (std::array<uint8_t, 4>{1, 2, 3, 4}));

    LxHeaderV2 untouched;
    untouched.productVersion = 42;
    // Each decoder needs its full block size and returns -1 for one byte less or for null data;
    // the failed V2 decode leaves the output's productVersion as it was.
    EXPECT_EQ(DecodeHeaderV2(v2Bytes.data(), 143, untouched), -1);
    EXPECT_EQ(untouched.productVersion, 42);
    EXPECT_EQ(DecodeHeaderV3(v3Bytes.data(), 124, v3Back), -1);
    EXPECT_EQ(DecodeBinInfo(infoBytes.data(), 19, info), -1);
    EXPECT_EQ(DecodeHeaderV2(nullptr, 144, untouched), -1);
}

TEST(BootdataHeaderCodec, ProductNameIsBoundedByItsField) {
    struct Case {
        const char* name;
        std::string field;  // the bytes put into the 64-byte field
        std::string expected;
    };
    // The name runs to the first zero byte or to all 64 bytes, whichever comes first.
    const std::vector<Case> cases = {
        {"no zero byte", std::string(64, 'A'), std::string(64, 'A')},
        {"starts with zero", std::string("\0junk", 5), ""},
        {"stops at the first zero", std::string("CAM\0tail", 8), "CAM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LxHeaderV2 v2;
        LxHeaderV3 v3;
        std::copy(c.field.begin(), c.field.end(), v2.productName.begin());
        std::copy(c.field.begin(), c.field.end(), v3.productName.begin());
        // The bytes after the field must not leak into a name that fills it.
        v2.productVersion = 'X';
        v3.lensId.fill('Y');
        EXPECT_EQ(HeaderProductName(v2), c.expected);
        EXPECT_EQ(HeaderProductName(v3), c.expected);
    }
}

TEST(BootdataHeaderCodec, ChecksumsAreSumsModulo65535) {
    struct Case {
        const char* name;
        Bytes bytes;
        uint16_t expected;
    };
    // 274 bytes of 255 plus one of 130 sum to 70000, which is 65535 + 4465.
    Bytes sum70000(300, 0);
    std::fill(sum70000.begin(), sum70000.begin() + 274, 255);  // 69870
    sum70000[274] = 130;
    // 101 * 255 = 25755 stays below the modulus; 257 * 255 = 65535 reduces to 0, and one more byte
    // of 1 makes 65536, reduced to 1.
    const std::vector<Case> cases = {
        {"empty", {}, 0},
        {"101 bytes of 0xFF", Bytes(101, 0xFF), 25755},
        {"sum 65535", Bytes(257, 255), 0},
        {"sum 65536",
         [] {
             Bytes b(257, 255);
             b.push_back(1);
             return b;
         }(),
         1},
        {"sum 70000", sum70000, 4465},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BootdataChecksum(c.bytes.data(), c.bytes.size()), c.expected);
    }
}

TEST(BootdataHeaderCodec, HeaderV3ChecksumsUseTheNewFixChecksum) {
    Bytes bytes = HeaderV3Bytes();  // holds a stale 0xBEEF at 101-102
    // fix is bytes 0-100 summed modulo 65535; total adds the new fix's low and high bytes in place
    // of the stale ones at 101-102, then bytes 103-122, and is reduced only at the end.
    uint32_t fixed = std::accumulate(bytes.begin(), bytes.begin() + 101, 0u);
    uint16_t fix = static_cast<uint16_t>(fixed % 65535);
    uint32_t total = fixed + (fix & 0xFF) + (fix >> 8) +
                     std::accumulate(bytes.begin() + 103, bytes.begin() + 123, 0u);

    HeaderV3Checksums checksums;
    // The computation needs the 123 bytes before totalChecksum; 122 are refused with -1.
    ASSERT_EQ(ComputeHeaderV3Checksums(bytes.data(), 123, checksums), 0);
    EXPECT_EQ(checksums.fixChecksum, fix);
    EXPECT_EQ(checksums.totalChecksum, total % 65535);

    LxHeaderV3 header;
    ASSERT_EQ(DecodeHeaderV3(bytes.data(), bytes.size(), header), 0);
    // Updating the decoded struct must give the same pair as computing on its raw bytes.
    UpdateHeaderV3Checksums(header);
    EXPECT_EQ(header.fixChecksum, fix);
    EXPECT_EQ(header.totalChecksum, total % 65535);

    EXPECT_EQ(ComputeHeaderV3Checksums(bytes.data(), 122, checksums), -1);
}

TEST(BootdataHeaderCodec, ZEMSImagePartsMustLieInsideTheImage) {
    struct Case {
        const char* name;
        size_t imageSize;
        uint32_t controlLen;
        uint32_t bootdataLen;
        ZEMSImageCheck expected;
    };
    // Control starts right after the 20-byte preamble and bootdata right after control; parts fit
    // when 20 + controlLen + bootdataLen is at most the image size, so trailing bytes are allowed.
    // 0xFFFFFFFF + 2 would wrap to 1 in 32 bits, and 21 would seem to fit in 4096, yet the case
    // must be refused.
    const std::vector<Case> cases = {
        {"exact fit", 20 + 300 + 4096, 300, 4096, ZEMSImageCheck::Valid},
        {"trailing bytes", 20 + 300 + 4096 + 7, 300, 4096, ZEMSImageCheck::Valid},
        {"empty parts", 20, 0, 0, ZEMSImageCheck::Valid},
        {"one byte short", 20 + 300 + 4095, 300, 4096, ZEMSImageCheck::PartOutsideImage},
        {"lengths that wrap in 32 bits", 4096, 0xFFFFFFFF, 2, ZEMSImageCheck::PartOutsideImage},
        {"control alone too long", 100, 0x7FFFFFFF, 0, ZEMSImageCheck::PartOutsideImage},
        {"no preamble", 19, 0, 0, ZEMSImageCheck::NoBinInfo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer has at least 20 bytes so the lengths can be written at offsets 8 and 16 even
        // in the 19-byte case, whose passed size stays 19.
        Bytes image(std::max<size_t>(c.imageSize, 20), 0);
        PutLE(image, 8, c.controlLen, 4);
        PutLE(image, 16, c.bootdataLen, 4);
        ZEMSImageLayout layout;
        EXPECT_EQ(LocateZEMSImageParts(image.data(), c.imageSize, layout), c.expected);
        if (c.expected == ZEMSImageCheck::Valid) {
            EXPECT_EQ(layout.controlOffset, 20u);
            EXPECT_EQ(layout.controlLength, c.controlLen);
            EXPECT_EQ(layout.bootdataOffset, 20u + c.controlLen);
            EXPECT_EQ(layout.bootdataLength, c.bootdataLen);
        }
    }
}

}  // namespace
