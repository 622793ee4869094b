#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include <LentaraSDK/LentaraSDK.h>
#include "LogCapture.h"
#include "camera/formats/LxBootdataHeader.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

void PutLE(Bytes& bytes, size_t offset, uint32_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) {
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

void PutText(Bytes& bytes, size_t offset, const std::string& text) {
    std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

Bytes HeaderV2Bytes() {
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
Bytes HeaderV3Bytes() {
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
Bytes ZEMSImage(uint8_t headerVersion, const Bytes& control, uint32_t bootdataLen) {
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

// Whether some captured line has the level and ends with `text`.
bool Logged(const LogCapture& log, const std::string& level, const std::string& text) {
    std::istringstream lines(log.Text());
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("[" + level + "] ", 0) == 0 && line.size() >= text.size() &&
            line.compare(line.size() - text.size(), text.size(), text) == 0) {
            return true;
        }
    }
    return false;
}

class BootdataFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("lentara-bootdata-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
        LxSetLogLevel(LX_LOG_LEVEL::LX_LOG_LEVEL_DEBUG);
    }
    void TearDown() override {
        LxSetLogLevel(LX_LOG_LEVEL::LX_LOG_LEVEL_INFO);
        fs::remove_all(m_dir);
    }
    std::string Write(const std::string& name, const Bytes& bytes) {
        fs::path path = m_dir / name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }
    fs::path m_dir;
    LogCapture m_log;
};

struct FileCase {
    const char* name;
    Bytes bytes;
    int result;
    const char* level;    // of the message the case must log
    const char* message;  // fragment of that message
};

TEST_F(BootdataFileTest, V2ReaderResultsAndMessages) {
    Bytes wrongVersion = HeaderV2Bytes();
    wrongVersion[0] = 3;
    Bytes shorter = HeaderV2Bytes();
    shorter.resize(143);
    Bytes longer = HeaderV2Bytes();
    longer.resize(4096, 0xCC);
    const std::vector<FileCase> cases = {
        {"valid", HeaderV2Bytes(), 0, "debug", "] Valid LxHeaderV2 found"},
        {"longer", longer, 0, "debug", "] Valid LxHeaderV2 found"},
        {"short", shorter, -1, "error", "] Failed to read header from file"},
        {"empty", Bytes{}, -1, "error", "] Failed to read header from file"},
        {"version3", wrongVersion, -1, "warning", "] Invalid header version: 3"},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.Clear();
        std::unique_ptr<LxHeaderV2> header;
        EXPECT_EQ(LxGetBootdataHeaderV2FromFile(Write(c.name, c.bytes), header), c.result);
        EXPECT_TRUE(Logged(m_log, c.level, c.message)) << m_log.Text();
        EXPECT_TRUE(
            m_log.Contains("[" + std::string(c.level) + "] [LxGetBootdataHeaderV2FromFile]["));
        ASSERT_NE(header, nullptr);  // the file opened, so a new record was handed over
        if (c.result == 0) {
            EXPECT_EQ(header->headerVersion, 2);
            EXPECT_EQ(header->contentOffset, 0x1234);
            EXPECT_EQ(HeaderProductName(*header), "LX-ZEMI-01");
            EXPECT_EQ(header->productVersion, 7);
            EXPECT_EQ(header->reserved.front(), 0x5A);
            EXPECT_EQ(header->reserved.back(), 0xA5);
        }
    }
}

TEST_F(BootdataFileTest, MissingFileLogsThePathAndKeepsTheCallersRecord) {
    std::string path = (m_dir / "absent.bin").string();
    auto v2 = std::make_unique<LxHeaderV2>();
    v2->productVersion = 9;
    LxHeaderV2* before = v2.get();
    EXPECT_EQ(LxGetBootdataHeaderV2FromFile(path, v2), -1);
    EXPECT_EQ(v2.get(), before);
    std::unique_ptr<LxHeaderV3> v3;
    EXPECT_EQ(LxGetBootdataHeaderV3FromFile(path, v3), -1);
    EXPECT_EQ(v3, nullptr);
    EXPECT_EQ(m_log.Count("] Open Bootdata File Fail! binfile path=" + path), 2) << m_log.Text();
}

TEST_F(BootdataFileTest, V3ReaderPlainFilesAndZEMSImages) {
    Bytes shortFile = HeaderV3Bytes();
    shortFile.resize(124);
    // Starts with 2, so it is taken for a ZEMS image: its "controlLen" (bytes 8-11 of the V3
    // header, inside sensorFuseId) points far past the end.
    Bytes notAnImage = HeaderV3Bytes();
    notAnImage[0] = 2;
    const std::vector<FileCase> cases = {
        {"plain", HeaderV3Bytes(), 0, "debug", "] Valid LxHeaderV3 found"},
        {"zems", ZEMSImage(3, Bytes(300, 0x11), 4096), 0, "debug", "] Bin file version: 1.2.3.4"},
        {"zems-empty-control", ZEMSImage(3, Bytes{}, 125), 0, "debug",
         "] Not a valid LxHeaderV3, trying ZEMS format"},
        {"short", shortFile, -1, "error", "] Failed to read header from file"},
        {"not-an-image", notAnImage, -1, "error", "] Failed to read header"},
        {"zems-wrong-version", ZEMSImage(7, Bytes(300, 0x11), 4096), -1, "warning",
         "] Invalid header version: 7"},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.Clear();
        std::unique_ptr<LxHeaderV3> header;
        EXPECT_EQ(LxGetBootdataHeaderV3FromFile(Write(c.name, c.bytes), header), c.result);
        EXPECT_TRUE(Logged(m_log, c.level, c.message)) << m_log.Text();
        EXPECT_TRUE(
            m_log.Contains("[" + std::string(c.level) + "] [LxGetBootdataHeaderV3FromFile]["));
        ASSERT_NE(header, nullptr);
        if (c.result == 0) {
            std::array<uint8_t, 125> read = EncodeHeaderV3(*header);
            EXPECT_EQ(Bytes(read.begin(), read.end()), HeaderV3Bytes());
        }
    }
}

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
    std::array<uint8_t, 20> infoBytes = EncodeBinInfo(info);
    EXPECT_EQ(Bytes(infoBytes.begin(), infoBytes.begin() + 4), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(Bytes(infoBytes.begin() + 16, infoBytes.end()), (Bytes{0x00, 0x80, 0x01, 0x00}));
    EXPECT_EQ(BinVersionParts(info), (std::array<uint8_t, 4>{1, 2, 3, 4}));

    LxHeaderV2 untouched;
    untouched.productVersion = 42;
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
    Bytes sum70000(300, 0);
    std::fill(sum70000.begin(), sum70000.begin() + 274, 255);  // 69870
    sum70000[274] = 130;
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
    uint32_t fixed = std::accumulate(bytes.begin(), bytes.begin() + 101, 0u);
    uint16_t fix = static_cast<uint16_t>(fixed % 65535);
    uint32_t total = fixed + (fix & 0xFF) + (fix >> 8) +
                     std::accumulate(bytes.begin() + 103, bytes.begin() + 123, 0u);

    HeaderV3Checksums checksums;
    ASSERT_EQ(ComputeHeaderV3Checksums(bytes.data(), 123, checksums), 0);
    EXPECT_EQ(checksums.fixChecksum, fix);
    EXPECT_EQ(checksums.totalChecksum, total % 65535);

    LxHeaderV3 header;
    ASSERT_EQ(DecodeHeaderV3(bytes.data(), bytes.size(), header), 0);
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
