/*
 * Tests the library's two bootdata header file readers on files written into a temporary directory
 * of their own for each test. Each case checks the reader's status, the level and tail of the line
 * it logs, and the record it hands back. The fixture raises the log level to debug so that success
 * messages are captured too, then restores info and deletes the directory. For V3 the reader takes
 * both a plain header and a ZEMS image, and a successful read must encode back to the plain
 * fixture bytes.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <LentaraSDK/LentaraSDK.h>
#include "BootdataBytes.h"
#include "LogCapture.h"
#include "camera/formats/LxBootdataHeader.h"

namespace fs = std::filesystem;

namespace {

using namespace bootdatabytes;

// Whether some captured line has the level and ends with `text`.
bool Logged(const LogCapture& log, const std::string& level, const std::string& text) {
    // A line matches when it starts with "[level] " and ends with `text`; for example "[debug]
    // [LxGetBootdataHeaderV2FromFile][...] Valid LxHeaderV2 found" matches level "debug" and "]
    // Valid LxHeaderV2 found". The length check comes first because a text longer than the line
    // would make the compare position wrap around.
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
        // The process id and test name keep files from parallel runs and from other tests apart.
        m_dir = fs::temp_directory_path() /
                ("lentara-bootdata-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
        // Success messages are logged at debug, so without this the success cases would find
        // nothing to match.
        LxSetLogLevel(LX_LOG_LEVEL::LX_LOG_LEVEL_DEBUG);
    }
    void TearDown() override {
        LxSetLogLevel(LX_LOG_LEVEL::LX_LOG_LEVEL_INFO);
        fs::remove_all(m_dir);
    }
    // The stream closes when Write returns, so the reader sees every byte. The file is named after
    // the case.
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
    // The reader takes byte 0 as the version, so 3 must draw the warning "Invalid header version:
    // 3".
    wrongVersion[0] = 3;
    Bytes shorter = HeaderV2Bytes();
    shorter.resize(143);
    Bytes longer = HeaderV2Bytes();
    // Bytes past the header, here 0xCC up to 4096, are ignored: the "longer" case still succeeds.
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
        // Every case here opens its file, and after that even a failed read hands over a new
        // record. A missing file, tested below, does not.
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

// When the file cannot be opened, V2 keeps the caller's own record, so the pointer is unchanged,
// and V3 leaves an empty pointer empty. Each reader logs the open failure with the path, so the
// line is counted twice.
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
    // This is one byte short of the 125 bytes that EncodeHeaderV3 produces.
    shortFile.resize(124);
    // Starts with 2, so it is taken for a ZEMS image: its "controlLen" (bytes 8-11 of the V3
    // header, inside sensorFuseId) points far past the end.
    Bytes notAnImage = HeaderV3Bytes();
    notAnImage[0] = 2;
    // ZEMSImage's first argument is the version the reader checks: 3 is accepted, 7 is refused
    // with a warning. The empty-control image of 125 bytes must still log the fallback to the ZEMS
    // format.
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
            // This runs for the ZEMS cases as well, so the header found inside an image must equal
            // the plain fixture header.
            std::array<uint8_t, 125> read = EncodeHeaderV3(*header);
            EXPECT_EQ(Bytes(read.begin(), read.end()), HeaderV3Bytes());
        }
    }
}

}  // namespace
