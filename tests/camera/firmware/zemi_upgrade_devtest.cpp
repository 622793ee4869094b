// The bootdata EEPROM upgrade of a REZ camera, through the public functions, against the
// simulated module's paged EEPROM: page layout and addressing, the personalised header, progress,
// and every failure reported as one.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <unistd.h>
#include <fstream>
#include <string>
#include <vector>

#include "BootdataHeader.h"
#include "LogCapture.h"
#include "PagedEeprom.h"
#include "tests/camera/families/rez_module_fixture.h"

namespace {

using namespace std::chrono_literals;

constexpr std::array<uint16_t, 8> kFuseWords = {0x1111, 0x2222, 0x3333, 0x4444,
                                                0x5555, 0x6666, 0x7777, 0x8888};
// The sensor's ID as the header stores it: the word at the highest address first, high byte first.
constexpr std::array<uint8_t, 16> kStoredFuseId = {0x88, 0x88, 0x77, 0x77, 0x66, 0x66, 0x55, 0x55,
                                                   0x44, 0x44, 0x33, 0x33, 0x22, 0x22, 0x11, 0x11};

// Each test program runs its tests as separate processes in parallel: every image gets a name of
// its own so one test cannot overwrite another's file.
std::string UniqueImagePath() {
    return ::testing::TempDir() + "zemi_bootdata-" + std::to_string(getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".bin";
}

class ZemiUpgradeTest : public RezModuleTest {
protected:
    void SetUp() override {
        RezModuleTest::SetUp();
        m_sensor->SetFuseWords(kFuseWords);
        m_eeprom = &sim::PlugPagedEeprom(*m_module);
        m_path = UniqueImagePath();
    }

    void TearDown() override {
        std::remove(m_path.c_str());
        RezModuleTest::TearDown();
    }

    // A bootdata file of `size` bytes: a version-3 header whose checksum says "not computed" (so
    // the ID comes from the sensor), then a counting pattern. Smaller files are the pattern alone.
    std::vector<uint8_t> WriteImage(size_t size, uint8_t version = 3) {
        std::vector<uint8_t> image(size);
        for (size_t i = 0; i < size; ++i) {
            image[i] = static_cast<uint8_t>(i * 7 + 3);
        }
        sim::HeaderV3Fields fields;
        fields.productName = "REZ-Cam 2";
        fields.fixChecksum = 0xFFFF;
        std::vector<uint8_t> header =
            version == 3 ? sim::MakeHeaderV3(fields) : sim::MakeHeaderV2("REZ-Cam 2");
        std::copy_n(header.begin(), std::min(header.size(), size), image.begin());
        std::ofstream(m_path, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()),
                   static_cast<std::streamsize>(image.size()));
        return image;
    }

    int Upgrade(std::vector<int>* progress = nullptr) {
        std::function<void(int)> callback;
        if (progress != nullptr) {
            callback = [progress](int percent) { progress->push_back(percent); };
        }
        return LxUpgradeSensorFW(m_camera, m_path, callback);
    }

    sim::PagedEeprom* m_eeprom = nullptr;
    std::string m_path;
};

TEST_F(ZemiUpgradeTest, WritesTheFileInPagesAndPersonalisesTheHeader) {
    std::vector<uint8_t> image = WriteImage(300);
    std::vector<int> progress;
    LogCapture log;
    ASSERT_EQ(Upgrade(&progress), 0) << log.Text();

    EXPECT_EQ(progress, (std::vector<int>{33, 66, 100}));
    std::vector<sim::EepromWriteCycle> cycles = m_eeprom->WriteCycles();
    ASSERT_GE(cycles.size(), 3u);
    EXPECT_EQ(cycles[0].address, 0x0000u);
    EXPECT_EQ(cycles[0].length, 128u);
    EXPECT_EQ(cycles[1].address, 0x0080u);
    EXPECT_EQ(cycles[1].length, 128u);
    EXPECT_EQ(cycles[2].address, 0x0100u);
    EXPECT_EQ(cycles[2].length, 44u);
    // Then eight ID words and the two checksums, nothing else.
    EXPECT_EQ(cycles.size(), 3u + 8u + 2u);
    // The ID is written before the header settles and is read back.
    ASSERT_FALSE(m_sleep.Sleeps().empty());
    EXPECT_EQ(m_sleep.Sleeps().back(), 1s);

    std::vector<uint8_t> stored = m_eeprom->Bytes(0, image.size());
    std::copy(kStoredFuseId.begin(), kStoredFuseId.end(), image.begin() + 5);
    const uint16_t fix = sim::BootdataChecksum(image.data(), 101);
    image[101] = static_cast<uint8_t>(fix);
    image[102] = static_cast<uint8_t>(fix >> 8);
    const uint16_t total = sim::BootdataChecksum(image.data(), 123);
    image[123] = static_cast<uint8_t>(total);
    image[124] = static_cast<uint8_t>(total >> 8);
    EXPECT_EQ(stored, image);
    EXPECT_EQ(m_eeprom->Bytes(300, 1), std::vector<uint8_t>{0xFF});
    EXPECT_TRUE(log.Contains("DownloadBootdata Completed."));

    // The personalised header now gives the ID itself.
    std::string id;
    ASSERT_EQ(LxGetSensorUniqueID(m_camera, id), 0);
    EXPECT_EQ(id, "88887777666655554444333322221111");
}

TEST_F(ZemiUpgradeTest, ProgressAndPageAddressing) {
    struct Case {
        size_t size;
        std::vector<int> progress;  // only its first and last entries for long files
        size_t pages;
    };
    const Case cases[] = {
        {256, {49, 100}, 2},
        {128, {100}, 1},
        {65664, {0, 100}, 513},  // the 513th page is the first of the upper half
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        m_module->Bootdata().Erase();
        m_eeprom->ClearWriteCycles();
        std::vector<uint8_t> image = WriteImage(c.size);
        std::vector<int> progress;
        ASSERT_EQ(Upgrade(&progress), 0);
        if (c.pages > 2) {
            ASSERT_EQ(progress.size(), c.pages);
            EXPECT_EQ(progress.front(), c.progress.front());
            EXPECT_EQ(progress[progress.size() - 2], 98);
            EXPECT_EQ(progress.back(), 100);
        } else {
            EXPECT_EQ(progress, c.progress);
        }
        std::vector<sim::EepromWriteCycle> cycles = m_eeprom->WriteCycles();
        ASSERT_GE(cycles.size(), c.pages);
        if (c.pages == 513) {
            EXPECT_EQ(cycles[512].address, 0x10000u);  // 0x55, register 0x0000
            EXPECT_EQ(m_eeprom->Bytes(0, c.size), [&] {
                std::vector<uint8_t> expected = m_eeprom->Bytes(0, c.size);
                std::copy(expected.begin(), expected.begin() + 125, image.begin());
                return image;
            }());
        }
    }
}

TEST_F(ZemiUpgradeTest, AVersion2HeaderIsWrittenAsItStands) {
    std::vector<uint8_t> image = WriteImage(300, 2);
    ASSERT_EQ(Upgrade(), 0);  // no callback: none is called
    EXPECT_EQ(m_eeprom->WriteCycles().size(), 3u);
    EXPECT_EQ(m_eeprom->Bytes(0, image.size()), image);
    EXPECT_TRUE(m_sleep.Sleeps().empty());
}

TEST_F(ZemiUpgradeTest, CleanErasesEveryPage) {
    m_module->Bootdata().Fill(0x1FF80, std::vector<uint8_t>(128, 0x12));
    m_module->Bootdata().Fill(0, std::vector<uint8_t>(16, 0x34));
    ASSERT_EQ(LxCleanSensorFW(m_camera), 0);
    std::vector<sim::EepromWriteCycle> cycles = m_eeprom->WriteCycles();
    ASSERT_EQ(cycles.size(), 1024u);
    EXPECT_EQ(cycles[511].address, 0xFF80u);
    EXPECT_EQ(cycles[512].address, 0x10000u);
    EXPECT_EQ(m_eeprom->Bytes(0, 128 * 1024), std::vector<uint8_t>(128 * 1024, 0xFF));

    m_eeprom->ClearWriteCycles();
    m_eeprom->FailWrite(3);
    EXPECT_EQ(LxCleanSensorFW(m_camera), -1);
    EXPECT_EQ(m_eeprom->WriteCycles().size(), 2u);  // stops at the failed page
}

TEST_F(ZemiUpgradeTest, FilesThatCannotBeWrittenAreRefusedBeforeAnyWrite) {
    LogCapture log;
    m_path = ::testing::TempDir() + "no_such_dir/bootdata.bin";
    EXPECT_EQ(Upgrade(), -1);
    EXPECT_TRUE(log.Contains("Failed to open firmware file"));

    m_path = UniqueImagePath();
    WriteImage(128 * 1024 + 1);
    std::vector<int> progress;
    EXPECT_EQ(Upgrade(&progress), -1);
    EXPECT_TRUE(progress.empty());
    EXPECT_TRUE(m_eeprom->WriteCycles().empty());
    EXPECT_TRUE(log.Contains("do not fit the 131072-byte EEPROM"));

    // A file whose size says nothing is read no further than the EEPROM reaches: /dev/zero would
    // otherwise never end.
    m_path = "/dev/zero";
    EXPECT_EQ(Upgrade(&progress), -1);
    EXPECT_TRUE(m_eeprom->WriteCycles().empty());
    EXPECT_TRUE(log.Contains("more bytes than the 131072-byte EEPROM holds"));

    // An empty file after the clean writes nothing, which is no upgrade: the erased EEPROM must
    // not pass for a written one.
    m_path = UniqueImagePath();
    WriteImage(0);
    ASSERT_EQ(LxCleanSensorFW(m_camera), 0);
    const size_t cleaned = m_eeprom->WriteCycles().size();
    log.Clear();
    EXPECT_EQ(Upgrade(&progress), -1);
    EXPECT_TRUE(progress.empty());
    EXPECT_EQ(m_eeprom->WriteCycles().size(), cleaned);
    EXPECT_TRUE(log.Contains("] Failed to write firmware file " + m_path + ": it is empty"))
        << log.Text();
    EXPECT_FALSE(log.Contains("DownloadBootdata Completed."));

    // A file that fills the EEPROM exactly is fine.
    m_path = UniqueImagePath();
    WriteImage(128 * 1024);
    EXPECT_EQ(Upgrade(), 0);
}

TEST_F(ZemiUpgradeTest, EveryFailedStepFailsTheUpgrade) {
    // A 300-byte file: writes 1-3 are pages, 4-11 the ID words, 12 and 13 the checksums; reads
    // 1 the header version, 2 and 3 the header the ID look-up checks first, 4 the header read
    // back, 5 the checksummed bytes.
    struct Case {
        const char* step;
        unsigned failWrite;
        unsigned failRead;
        size_t cyclesDone;
        const char* message;
    };
    const Case cases[] = {
        {"second page", 2, 0, 1, nullptr},
        {"last page", 3, 0, 2, nullptr},
        {"first ID word", 4, 0, 3, nullptr},
        {"fix checksum", 12, 0, 11, nullptr},
        {"total checksum", 13, 0, 12, nullptr},
        {"header version", 0, 1, 3, nullptr},
        {"header read back", 0, 4, 11, "GetBootdataHeaderV3 Fail!"},
        {"checksummed bytes", 0, 5, 11, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        m_module->Bootdata().Erase();
        m_eeprom->ClearWriteCycles();
        WriteImage(300);
        if (c.failWrite != 0) {
            m_eeprom->FailWrite(c.failWrite);
        }
        if (c.failRead != 0) {
            m_eeprom->FailRead(c.failRead);
        }
        LogCapture log;
        std::vector<int> progress;
        EXPECT_EQ(Upgrade(&progress), -1);
        EXPECT_EQ(m_eeprom->WriteCycles().size(), c.cyclesDone);
        EXPECT_FALSE(log.Contains("DownloadBootdata Completed."));
        if (c.message != nullptr) {
            EXPECT_TRUE(log.Contains(c.message)) << log.Text();
        }
        EXPECT_FALSE(log.Contains("[PersonaliseHeader]")) << log.Text();
        if (c.failWrite != 0 && c.failWrite <= 3) {
            EXPECT_EQ(progress.size(), c.failWrite - 1);  // no 100 for an unfinished write
        }
    }
}

TEST_F(ZemiUpgradeTest, NoSensorIdLeavesTheHeaderUntouched) {
    WriteImage(300);
    IspDevice().Faults().StopAnswering();
    LogCapture log;
    EXPECT_EQ(Upgrade(), -1);
    IspDevice().Faults().Clear();
    // Named after the operation, like its other messages.
    EXPECT_TRUE(log.Contains("Get Unique Sensor ID Fail!"));
    EXPECT_FALSE(log.Contains("[PersonaliseHeader]"));
    EXPECT_EQ(m_eeprom->WriteCycles().size(), 3u);  // the pages only
}

}  // namespace
