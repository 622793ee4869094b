#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <LentaraSDK/LentaraSDK.h>
#include "LogCapture.h"
#include "foundation/LxLogger.h"

namespace fs = std::filesystem;

namespace {

const std::regex kLinePattern(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[([a-z]+)\] (.*))");

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = fs::temp_directory_path() /
                 ("lentara-logger-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        LxSetLogLevel(LX_LOG_LEVEL::LX_LOG_LEVEL_INFO);
    }
    void TearDown() override {
        // Back to the console-only logger the library starts with.
        LxLogger::m_sinks->clear();
        LxLogger::RecreateLogger();
        LxSetLogLevel(LX_LOG_LEVEL::LX_LOG_LEVEL_INFO);
        fs::remove_all(m_root);
    }
    fs::path m_root;
};

TEST_F(LoggerTest, ConsoleLinesFollowThePatternAndFilterBelowInfo) {
    ::testing::internal::CaptureStdout();
    LxLogger::m_logger->info("first {}", 1);
    LxLogger::m_logger->debug("hidden debug");
    LxLogger::m_logger->trace("hidden trace");
    LxLogger::m_logger->warn("second");
    LxLogger::m_logger->flush();
    std::string out = ::testing::internal::GetCapturedStdout();

    std::istringstream lines(out);
    std::string line;
    std::vector<std::pair<std::string, std::string>> seen;
    while (std::getline(lines, line)) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, kLinePattern)) << line;
        seen.emplace_back(match[1], match[2]);
    }
    std::vector<std::pair<std::string, std::string>> expected{{"info", "first 1"},
                                                              {"warning", "second"}};
    EXPECT_EQ(seen, expected);
}

TEST_F(LoggerTest, LogFileGetsThePatternAndKeepsTheLevelSetBefore) {
    LxSetLogLevel(LX_LOG_LEVEL::LX_LOG_LEVEL_TRACE);
    fs::path folder = m_root / "a" / "b";
    ASSERT_EQ(LxSetLogFile(folder.string()), 0);
    LxLogger::m_logger->trace("trace line");
    LxLogger::m_logger->info("info line");

    std::string text = ReadFile(folder / "lrlog.log");
    std::istringstream lines(text);
    std::string line;
    std::vector<std::string> messages;
    while (std::getline(lines, line)) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, kLinePattern)) << line;
        messages.push_back(match[2]);
    }
    EXPECT_EQ(messages, (std::vector<std::string>{"trace line", "info line"}));
    // The missing parents were created and the writability probe left nothing behind.
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(folder)) {
        entries.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(entries, std::vector<std::string>{"lrlog.log"});
}

TEST_F(LoggerTest, ProbeLeavesTheUsersFilesAlone) {
    fs::create_directories(m_root);
    for (const char* name : {"test.tmp", "lrlog.log.keep"}) {
        std::ofstream(m_root / name) << "user data";
    }
    fs::create_symlink(m_root / "test.tmp", m_root / "link.tmp");
    ASSERT_EQ(LxSetLogFile(m_root.string()), 0);
    EXPECT_EQ(ReadFile(m_root / "test.tmp"), "user data");
    EXPECT_EQ(ReadFile(m_root / "lrlog.log.keep"), "user data");
    EXPECT_TRUE(fs::is_symlink(m_root / "link.tmp"));
}

TEST_F(LoggerTest, SecondLogFileReplacesTheFirst) {
    ASSERT_EQ(LxSetLogFile((m_root / "one").string()), 0);
    LxLogger::m_logger->info("to one");
    ASSERT_EQ(LxSetLogFile((m_root / "two").string()), 0);
    LxLogger::m_logger->info("to two");
    EXPECT_EQ(ReadFile(m_root / "one" / "lrlog.log").find("to two"), std::string::npos);
    EXPECT_NE(ReadFile(m_root / "one" / "lrlog.log").find("to one"), std::string::npos);
    EXPECT_NE(ReadFile(m_root / "two" / "lrlog.log").find("to two"), std::string::npos);
}

struct BadFolder {
    const char* label;
    std::string folder;  // empty label-specific folder filled in by the test
    std::string expected;
};

TEST_F(LoggerTest, FoldersThatCannotBeUsedAreRefusedAndLoggingGoesOn) {
    fs::create_directories(m_root);
    std::ofstream(m_root / "plain-file") << "x";
    std::string underFile = (m_root / "plain-file" / "logs").string();
    std::string aFile = (m_root / "plain-file").string();
    std::vector<BadFolder> cases{
        {"under a regular file", underFile, "Failed to create log folder: " + underFile},
        {"a regular file", aFile, "Log folder is not writable: " + aFile},
        {"proc", "/proc", "Log folder is not writable: /proc"},
        {"empty name", "", "Failed to create log folder: "},
    };
    ASSERT_EQ(LxSetLogFile((m_root / "good").string()), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        LogCapture capture;
        EXPECT_EQ(LxSetLogFile(c.folder), -1);
        EXPECT_EQ(capture.Count("[error] Failed to set log file: " + c.expected), 1)
            << capture.Text();
    }
    // The logger in use before the failures is still the one writing.
    LxLogger::m_logger->info("still logging");
    EXPECT_NE(ReadFile(m_root / "good" / "lrlog.log").find("still logging"), std::string::npos);
}

TEST_F(LoggerTest, HelloPrintsAtInfoAndNothingAtWarn) {
    {
        LogCapture capture;
        HelloLentaraSDK();
        EXPECT_EQ(capture.Text(), "[info] Hello LentaraSDK!\n[info] Version: 25.04.0.1\n");
    }
    LxSetLogLevel(LX_LOG_LEVEL::LX_LOG_LEVEL_WARN);
    LogCapture capture;
    HelloLentaraSDK();
    EXPECT_EQ(capture.Text(), "");
}

TEST_F(LoggerTest, OutOfRangeLevelIsStoredWithoutEffect) {
    LxSetLogLevel(LX_LOG_LEVEL::LX_LOG_LEVEL_ERROR);
    LxSetLogLevel(static_cast<LX_LOG_LEVEL>(9));
    EXPECT_EQ(LxLogger::m_level, 9);
    EXPECT_EQ(LxLogger::m_logger->level(), spdlog::level::err);
    LxLogger::m_sinks->clear();
    LxLogger::RecreateLogger();  // a rebuilt logger keeps the default level
    EXPECT_EQ(LxLogger::m_logger->level(), spdlog::level::info);
}

// The public log file rotates at 5 MiB and keeps three rotated files beside the current one.
TEST_F(LoggerTest, LogFileKeepsThreeRotatedFiles) {
    fs::path folder = m_root / "rotating";
    ASSERT_EQ(LxSetLogFile(folder.string()), 0);
    std::fflush(stdout);
    const int console = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ASSERT_GE(console, 0);
    ASSERT_GE(null, 0);
    ::dup2(null, STDOUT_FILENO);  // the console sink's copy goes nowhere
    const std::string body(4000, 'r');
    // Six files' worth: enough for a fourth rotated file, were one kept.
    for (int i = 0; i < 6 * 0x500000 / 4000; ++i) {
        LxLogger::m_logger->info("{}", body);
    }
    LxLogger::m_logger->flush();
    std::fflush(stdout);
    ::dup2(console, STDOUT_FILENO);
    ::close(console);
    ::close(null);
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        files.push_back(entry.path().filename().string());
        EXPECT_LE(entry.file_size(), 0x500000u) << files.back();
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files,
              (std::vector<std::string>{"lrlog.1.log", "lrlog.2.log", "lrlog.3.log", "lrlog.log"}));
}

}  // namespace
