// The one-pass map of a device folder that names a graph's nodes: each lookup answers, and
// reports, as its own scan of the folder does (MediaEntity::getDeviceNodeName, findDeviceFile):
// through links, the first entry in folder order winning, past entries that cannot be examined
// and on a folder that cannot be read. The folder holds links to /dev/null (1:3) and /dev/zero
// (1:5), character devices on every Linux system.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>

#include "foundation/DeviceNodeMap.h"
#include "foundation/PlatformLookup.h"

namespace fs = std::filesystem;

namespace {

// A lookup's answer with what it printed on the standard error stream.
template <typename Lookup>
std::pair<std::string, std::string> Answer(Lookup lookup) {
    ::testing::internal::CaptureStderr();
    std::string found = lookup();
    return {found, ::testing::internal::GetCapturedStderr()};
}

class DeviceNodeMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = fs::temp_directory_path() / ("lentara-devmap-" + std::to_string(::getpid()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // The target text of the first link in folder order that leads to device major:minor as
    // seen from below the folder (where the entities look their link targets up); "" when none
    // does.
    std::string FirstRelativeLinkTo(int major, int minor) const {
        for (const fs::directory_entry& entry : fs::directory_iterator(m_folder)) {
            std::error_code error;
            const fs::path target = fs::read_symlink(entry.path(), error);
            // Joined as text: an absolute target gives a path below the folder too.
            const std::string below = m_folder.string() + "/" + target.string();
            struct stat info {};
            if (!error && ::stat(below.c_str(), &info) == 0 && S_ISCHR(info.st_mode) &&
                static_cast<int>(::major(info.st_rdev)) == major &&
                static_cast<int>(::minor(info.st_rdev)) == minor) {
                return target.string();
            }
        }
        return "";
    }

    fs::path m_folder;
};

TEST_F(DeviceNodeMapTest, AnswersAsAScanPerLookup) {
    // Two relative links to each device, so that the folder's order decides which one names it,
    // an absolute link (followed for device files, passed over by the entities), a link that
    // leads nowhere and a folder.
    const fs::path null = fs::relative("/dev/null", m_folder);
    const fs::path zero = fs::relative("/dev/zero", m_folder);
    fs::create_symlink(null, m_folder / "null-a");
    fs::create_symlink(null.parent_path() / "." / "null", m_folder / "null-b");
    fs::create_symlink(zero, m_folder / "zero-a");
    fs::create_symlink(zero.parent_path() / "." / "zero", m_folder / "zero-b");
    fs::create_symlink("/dev/null", m_folder / "absolute");
    fs::create_symlink(m_folder / "missing", m_folder / "dang\"ling");
    fs::create_directory(m_folder / "folder");

    const DeviceNodeMap map(m_folder.string());
    const struct {
        int major;
        int minor;
        bool present;
    } cases[] = {{1, 3, true}, {1, 5, true}, {1, 4, false}, {0, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + ":" + std::to_string(c.minor));
        const auto answer = Answer([&] { return map.deviceFile(c.major, c.minor); });
        EXPECT_EQ(answer,
                  Answer([&] { return findDeviceFile(m_folder.string(), c.major, c.minor); }));
        const std::string expected = c.present ? FirstRelativeLinkTo(c.major, c.minor) : "";
        EXPECT_EQ(Answer([&] { return map.entityNode(c.major, c.minor); }),
                  std::make_pair(expected, std::string()));
        if (!c.present) {
            // A scan that finds nothing passes every entry, the link that leads nowhere too.
            EXPECT_EQ(answer.second,
                      "Error getting stats for file: \"" + m_folder.string() + "/dang\\\"ling\"\n");
        } else {
            EXPECT_NE(answer.first, "");
            EXPECT_NE(expected, "");
        }
    }
}

TEST_F(DeviceNodeMapTest, AFolderThatCannotBeReadIsReportedOnEveryLookup) {
    const std::string missing = (m_folder / "none").string();
    const DeviceNodeMap map(missing);
    for (int lookup = 0; lookup < 2; ++lookup) {
        EXPECT_EQ(Answer([&] { return map.entityNode(1, 3); }),
                  std::make_pair(std::string(), std::string("Failed to open directory: No such "
                                                            "file or directory\n")));
        EXPECT_EQ(Answer([&] { return map.deviceFile(1, 3); }),
                  Answer([&] { return findDeviceFile(missing, 1, 3); }));
    }
}

}  // namespace
