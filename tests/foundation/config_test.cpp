/*
 * Tests LxReadConfig: split, the candidate path list built from LENTARASDK_CONFIG_PATH and three
 * fixed paths, CheckConfigFile's choice of the first candidate that exists, and ReadConfigFile's
 * parsing of sections and comma-separated values into a ConfigMap. The fixture moves the process
 * into a fresh folder for each test, because the relative candidates are resolved against the
 * working folder. It also clears the variable there and puts both back afterwards. Since the
 * working folder and the environment belong to the whole process, these tests change shared state
 * while they run.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "LogCapture.h"
#include "foundation/LxReadConfig.h"

namespace fs = std::filesystem;

namespace {

using Values = std::vector<std::string>;

// Runs each test in a fresh working folder (the relative candidates are looked up there) and
// puts the caller's LENTARASDK_CONFIG_PATH and working folder back afterwards.
class ConfigTest : public ::testing::Test {
protected:
    // The old folder and variable are saved before anything changes. The folder name carries the
    // process id and the test name, and any leftover from an interrupted run is removed first.
    void SetUp() override {
        m_oldCwd = fs::current_path();
        if (const char* value = std::getenv("LENTARASDK_CONFIG_PATH")) {
            m_oldEnv = value;
        }
        m_root = fs::temp_directory_path() /
                 ("lentara-config-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        fs::current_path(m_root);
        unsetenv("LENTARASDK_CONFIG_PATH");
    }
    // The variable is set again only if it existed before, and the working folder is left before
    // its tree is deleted.
    void TearDown() override {
        if (m_oldEnv) {
            setenv("LENTARASDK_CONFIG_PATH", m_oldEnv->c_str(), 1);
        } else {
            unsetenv("LENTARASDK_CONFIG_PATH");
        }
        fs::current_path(m_oldCwd);
        fs::remove_all(m_root);
    }
    // A bare file name has an empty parent, and create_directories would fail on an empty path, so
    // "." is used instead.
    static void Write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path().empty() ? "." : path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // EXPECT rather than ASSERT lets the map still be returned and compared when the read reports
    // an error.
    ConfigMap Read(const std::string& text) {
        Write(m_root / "read.conf", text);
        std::string path = (m_root / "read.conf").string();
        ConfigMap map;
        EXPECT_EQ(LxReadConfig::ReadConfigFile(path, map), 0);
        return map;
    }

    fs::path m_root;
    fs::path m_oldCwd;
    // nullopt means the variable was unset, which is not the same as set to an empty string;
    // TearDown restores whichever held.
    std::optional<std::string> m_oldEnv;
};

// Pieces are not trimmed. A trailing delimiter adds no empty piece, but a leading or doubled one
// does ("a,,b" gives three pieces), and the empty string gives none.
TEST(ConfigSplit, PiecesBetweenDelimiters) {
    struct Case {
        std::string text;
        Values pieces;
    } cases[] = {
        {"a,b", {"a", "b"}}, {"a,,b", {"a", "", "b"}}, {"a,", {"a"}}, {",a", {"", "a"}}, {"", {}},
        {"abc", {"abc"}},    {"a, b", {"a", " b"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LxReadConfig::split(c.text, ','), c.pieces) << '"' << c.text << '"';
    }
}

// The variable's value becomes a folder and is joined with "/LxConfig.conf" unchanged and placed
// first. So "/opt/cams/" gives a double slash, and a variable set to the empty string still adds
// "/LxConfig.conf".
TEST_F(ConfigTest, CandidatesFollowTheEnvironmentVariable) {
    const Values fixed = {"config/LxConfig.conf", "LxConfig.conf",
                          "/usr/share/lentarasdk/LxConfig.conf"};
    EXPECT_EQ(LxReadConfig::CandidatePaths(), fixed);

    setenv("LENTARASDK_CONFIG_PATH", "/opt/cams/", 1);  // no check for the trailing slash
    Values withFolder = fixed;
    withFolder.insert(withFolder.begin(), "/opt/cams//LxConfig.conf");
    EXPECT_EQ(LxReadConfig::CandidatePaths(), withFolder);

    setenv("LENTARASDK_CONFIG_PATH", "", 1);
    EXPECT_EQ(LxReadConfig::CandidatePaths().front(), "/LxConfig.conf");
}

// A relative folder in the variable resolves against the test folder. A folder without the file
// falls through to the next candidate, and a directory named LxConfig.conf passes the existence
// check.
TEST_F(ConfigTest, FirstExistingCandidateWins) {
    struct Case {
        const char* name;
        std::optional<std::string> envFolder;  // relative to the test folder
        Values filesPresent;
        Values directoriesPresent;
        std::string expected;
    } cases[] = {
        {"environment first",
         "env",
         {"env/LxConfig.conf", "config/LxConfig.conf", "LxConfig.conf"},
         {},
         "env/LxConfig.conf"},
        {"environment folder without file", "env", {"LxConfig.conf"}, {"env"}, "LxConfig.conf"},
        {"config folder before working folder",
         std::nullopt,
         {"config/LxConfig.conf", "LxConfig.conf"},
         {},
         "config/LxConfig.conf"},
        {"only the working folder", std::nullopt, {"LxConfig.conf"}, {}, "LxConfig.conf"},
        {"a folder of that name counts",
         std::nullopt,
         {},
         {"config/LxConfig.conf"},
         "config/LxConfig.conf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one working folder, so the previous case's files go first.
        fs::remove_all("env");
        fs::remove_all("config");
        fs::remove("LxConfig.conf");
        for (const auto& file : c.filesPresent) {
            Write(file, "[VUR]\n");
        }
        for (const auto& dir : c.directoriesPresent) {
            fs::create_directories(dir);
        }
        if (c.envFolder) {
            setenv("LENTARASDK_CONFIG_PATH", c.envFolder->c_str(), 1);
        } else {
            unsetenv("LENTARASDK_CONFIG_PATH");
        }
        EXPECT_EQ(LxReadConfig::CheckConfigFile(LxReadConfig::CandidatePaths()), c.expected);
    }
}

TEST_F(ConfigTest, NoCandidateLogsTheWholeList) {
    LogCapture log;
    // With no match the result is empty and a single error line lists every candidate,
    // comma-separated.
    EXPECT_EQ(LxReadConfig::CheckConfigFile({"a/LxConfig.conf", "LxConfig.conf"}), "");
    EXPECT_EQ(log.Count("[error] Config file not found at: a/LxConfig.conf, LxConfig.conf"), 1);
}

TEST_F(ConfigTest, ExistenceTestFailureIsLoggedAndTheSearchGoesOn) {
    // 300 characters is longer than a file name may be on common Linux file systems, so the
    // existence check reports an error instead of false. That error is logged, the next candidate
    // is still tried, and reading the same path returns -1 with the map untouched.
    const std::string tooLong(300, 'x');  // ENAMETOOLONG, not "not found"
    Write("LxConfig.conf", "[VUR]\n");
    LogCapture log;
    EXPECT_EQ(LxReadConfig::CheckConfigFile({tooLong + "/LxConfig.conf", "LxConfig.conf"}),
              "LxConfig.conf");
    EXPECT_EQ(log.Count("Failed to check config file " + tooLong), 1);
    ConfigMap map;
    std::string path = tooLong;
    EXPECT_EQ(LxReadConfig::ReadConfigFile(path, map), -1);
    EXPECT_TRUE(map.empty());
}

TEST_F(ConfigTest, LineGrammar) {
    // Entries before any header go to the "" section, as does everything after "[]". Only lines
    // with " = " become entries, split at the first one, so "a = b" stays whole and
    // "plain=skipped" is dropped. An empty value adds no key, "//" lines are comments while "#"
    // lines are not, and a repeated [VUR] appends to its earlier products. The space after " = "
    // is consumed, which is why "Cam A" has no leading space while " Cam B" keeps one.
    ConfigMap map = Read(
        "early = e1\n"
        "[VUR]\n"
        "products = Cam A, Cam B,,Cam C,\n"
        "// comment = not an entry\n"
        "\n"
        "plain=skipped\n"
        "no separator here\n"
        "empty = \n"
        "url = a = b\n"
        "#hash = h\n"
        "[REZ]\n"
        "products = R1\n"
        "[VUR]\n"
        "products = Cam D\n"
        "[]\n"
        "blank = b1\n"
        "[CRLF]\r\n"
        "crlf = x,y\r\n");

    ConfigMap expected = {
        // "[CRLF]\r" is no header, so its entry lands in the section before it ("[]"), and the
        // carriage return stays on the last value.
        {"", {{"early", {"e1"}}, {"blank", {"b1"}}, {"crlf", {"x", "y\r"}}}},
        {"VUR",
         {{"products", {"Cam A", " Cam B", "", "Cam C", "Cam D"}},
          {"url", {"a = b"}},
          {"#hash", {"h"}}}},
        {"REZ", {{"products", {"R1"}}}},
    };
    EXPECT_EQ(map, expected);
}

// The example installed with the package names no product as it stands; with its products lines
// taken out of their comments, both families get the values written there.
TEST_F(ConfigTest, InstalledExampleIsInertUntilItsProductsAreFilledIn) {
    // The example file is found relative to the folder named by LENTARA_TEST_DATA.
    std::ifstream file(std::string(std::getenv("LENTARA_TEST_DATA")) +
                       "/../../examples/LxConfig.conf");
    ASSERT_TRUE(file.is_open());
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());

    // As shipped, sections may appear, but none may hold an entry.
    ConfigMap asShipped = Read(text);
    for (const auto& section : asShipped) {
        EXPECT_TRUE(section.second.empty()) << "section [" << section.first << "] has entries";
    }

    const std::string commented = "// products = ";
    std::string filledIn;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // rfind at position 0 is a prefix test, and substr(3) removes "// " so that only "products
        // = ..." remains.
        filledIn += (line.rfind(commented, 0) == 0 ? line.substr(3) : line) + "\n";
    }
    ConfigMap map = Read(filledIn);
    EXPECT_EQ(map["VUR"]["products"], (Values{"<card name>", "<another card name>"}));
    EXPECT_EQ(map["REZ"]["products"], (Values{"<card name>"}));
}

TEST_F(ConfigTest, ReadingAddsToTheMapItIsGiven) {
    Write(m_root / "a.conf", "[VUR]\nproducts = A\n");
    ConfigMap map = {{"VUR", {{"products", {"old"}}}}};
    std::string path = (m_root / "a.conf").string();
    ASSERT_EQ(LxReadConfig::ReadConfigFile(path, map), 0);
    // Reading appends to the map it is given: the value already there stays first.
    EXPECT_EQ(map["VUR"]["products"], (Values{"old", "A"}));
}

TEST_F(ConfigTest, MissingOrUnreadableFile) {
    LogCapture log;
    ConfigMap map;
    std::string missing = (m_root / "missing.conf").string();
    // A missing file returns -1 and logs exactly one error.
    EXPECT_EQ(LxReadConfig::ReadConfigFile(missing, map), -1);
    EXPECT_EQ(log.Count("[error] Failed to get Config file"), 1);

    // A folder of that name exists, but opening it gives no lines.
    fs::create_directories(m_root / "folder.conf");
    std::string folder = (m_root / "folder.conf").string();
    // Only the unchanged map is checked here, not the return value.
    LxReadConfig::ReadConfigFile(folder, map);
    EXPECT_TRUE(map.empty());
}

}  // namespace
