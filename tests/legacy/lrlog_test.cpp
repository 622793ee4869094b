// The legacy logger: levels, log files, the message cut, concurrent callers, and how it lives
// beside other users of spdlog in the same process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/sinks/ostream_sink.h>

#include "LogCapture.h"
#include "LrLogCapture.h"
#include <LentaraSDK/LentaraCamSDK.h>
#include "legacy/LrLog.h"

namespace {

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lrlog-XXXXXX").string();
        char* made = mkdtemp(pattern.data());
        m_path = made != nullptr ? made : "";
    }
    ~TempFolder() {
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    const std::string& Path() const { return m_path; }
    std::string File() const { return m_path + "/LrLog.log"; }

private:
    std::string m_path;
};

std::string ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// What the worker has written to `file` once every message logged so far is out.
std::string Written(const std::string& file) {
    EXPECT_TRUE(LrLogCapture::Drain());
    return ReadAll(file);
}

class LrLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        LrLogCapture::Folder();  // the process's own file sink, for Drain
        LcSetLogLevel(LR_LOG_WARN);
    }
    void TearDown() override { LcSetLogLevel(LR_LOG_WARN); }
};

TEST_F(LrLogTest, StartsAtWarnWithTheFullPatternAndItsName) {
    EXPECT_EQ(lrlog->Level(), LR_LOG_WARN);
    TempFolder folder;
    LcSetLrLogPath(folder.Path().c_str());
    lrlog->warn("[%s][%d] warn-at-load", "Test", 1);
    lrlog->info("[%s][%d] info-at-load", "Test", 2);
    const std::string text = Written(folder.File());
    EXPECT_NE(text.find("[LrLog] [warning] [Test][1] warn-at-load"), std::string::npos) << text;
    EXPECT_EQ(text.find("info-at-load"), std::string::npos);
}

TEST_F(LrLogTest, LevelsZeroToFiveAreKeptAndAnyOtherSwitchesOff) {
    TempFolder folder;
    LcSetLrLogPath(folder.Path().c_str());
    LcSetLogLevel(LR_LOG_INFO);
    EXPECT_EQ(lrlog->Level(), 2);
    lrlog->info("info-passes");
    for (int outside : {9, -1, 6}) {
        LcSetLogLevel(static_cast<LrLogLevel>(outside));
        EXPECT_EQ(lrlog->Level(), LR_LOG_OFF) << outside;
    }
    lrlog->error("error-while-off");
    LcSetLogLevel(LR_LOG_WARN);
    const std::string text = Written(folder.File());
    EXPECT_EQ(CountLinesContaining(text, "info-passes"), 1);
    EXPECT_EQ(CountLinesContaining(text, "error-while-off"), 0);
    // The level change re-registers the same logger under its name.
    EXPECT_NE(spdlog::get(LrLog::kLoggerName), nullptr);
}

TEST_F(LrLogTest, AFolderWithOrWithoutItsSlashIsOneSink) {
    TempFolder folder;
    LcSetLrLogPath(folder.Path().c_str());
    LcSetLrLogPath((folder.Path() + "/").c_str());
    LcSetLrLogPath((folder.Path() + "/.").c_str());  // the same file by another name
    lrlog->error("written-once");
    const std::string text = Written(folder.File());
    EXPECT_EQ(CountLinesContaining(text, "written-once"), 1) << text;
}

TEST_F(LrLogTest, TwoFoldersBothGetEveryLaterMessage) {
    TempFolder first;
    TempFolder second;
    LcSetLrLogPath(first.Path().c_str());
    lrlog->error("before-second");
    LcSetLrLogPath((second.Path() + "/").c_str());
    lrlog->error("after-second");
    const std::string one = Written(first.File());
    const std::string two = ReadAll(second.File());
    EXPECT_EQ(CountLinesContaining(one, "before-second"), 1);
    EXPECT_EQ(CountLinesContaining(one, "after-second"), 1);
    EXPECT_EQ(CountLinesContaining(two, "before-second"), 0);
    EXPECT_EQ(CountLinesContaining(two, "after-second"), 1);
}

TEST_F(LrLogTest, AFolderThatCannotHoldTheFileIsLoggedAndChangesNothing) {
    TempFolder folder;
    LcSetLrLogPath(folder.Path().c_str());
    LrLogCapture capture;
    // No exception leaves the export: each refusal is logged and the sinks stay as they were.
    for (const char* bad : {"/proc/no-such-folder", "", static_cast<const char*>(nullptr)}) {
        LcSetLrLogPath(bad);
    }
    lrlog->error("still-logging");
    EXPECT_EQ(capture.Count("[LcSetLrLogPath]"), 3) << capture.Text();
    EXPECT_TRUE(capture.Contains("the folder is empty"));
    EXPECT_EQ(CountLinesContaining(Written(folder.File()), "still-logging"), 1);
    EXPECT_FALSE(std::filesystem::exists("/LrLog.log"));
}

TEST_F(LrLogTest, AMessageIsCutAt4099Characters) {
    TempFolder folder;
    LcSetLrLogPath(folder.Path().c_str());
    const std::string longText(5000, 'x');
    lrlog->error("%s", longText.c_str());
    const std::string text = Written(folder.File());
    const size_t first = text.find('x');
    ASSERT_NE(first, std::string::npos);
    const size_t end = text.find_first_not_of('x', first);
    EXPECT_EQ(end - first, 4099u);
}

TEST_F(LrLogTest, MessagesOfConcurrentCallersStayIntact) {
    TempFolder folder;
    LcSetLrLogPath(folder.Path().c_str());
    constexpr int kThreads = 4;
    constexpr int kMessages = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            const std::string body(1000, static_cast<char>('a' + t));
            for (int i = 0; i < kMessages; ++i) {
                lrlog->error("concurrent-%d-%d %s end", t, i, body.c_str());
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::istringstream lines(Written(folder.File()));
    std::string line;
    int intact = 0;
    while (std::getline(lines, line)) {
        size_t at = line.find("concurrent-");
        if (at == std::string::npos) {
            continue;
        }
        const char fill = static_cast<char>('a' + (line[at + 11] - '0'));
        const size_t body = line.find(' ', at) + 1;
        EXPECT_EQ(line.substr(body), std::string(1000, fill) + " end");
        ++intact;
    }
    EXPECT_EQ(intact, kThreads * kMessages);
}

TEST_F(LrLogTest, AnotherLrLogComesAndGoesWithoutTouchingOtherLoggers) {
    std::ostringstream hostText;
    auto host = std::make_shared<spdlog::logger>(
        "host-application", std::make_shared<spdlog::sinks::ostream_sink_mt>(hostText));
    spdlog::register_logger(host);

    // While the name is taken, a second object refuses to be built.
    EXPECT_THROW(LrLog(), spdlog::spdlog_ex);
    spdlog::drop(LrLog::kLoggerName);
    {
        LrLog second;  // built and ended as at load and unload
        second.error("from the second object");
    }
    EXPECT_EQ(spdlog::get("host-application"), host);
    EXPECT_EQ(spdlog::get(LrLog::kLoggerName), nullptr);
    host->error("host still logs");
    EXPECT_NE(hostText.str().find("host still logs"), std::string::npos);

    // The live logger kept its own worker: it still writes.
    LcSetLogLevel(LR_LOG_WARN);  // registers it again
    TempFolder folder;
    LcSetLrLogPath(folder.Path().c_str());
    lrlog->error("live-after-second");
    EXPECT_EQ(CountLinesContaining(Written(folder.File()), "live-after-second"), 1);
    spdlog::drop("host-application");
}

// The console prints with the full default pattern: date and time with milliseconds, the
// logger's name, the level, the text (no colours when the output is no terminal).
TEST_F(LrLogTest, TheConsoleLineHasTheFullPattern) {
    ::testing::internal::CaptureStdout();
    lrlog->error("[%s][%d] console-pattern", "Test", 7);
    EXPECT_TRUE(LrLogCapture::Drain());
    std::fflush(stdout);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::regex line(
        R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[LrLog\] \[error\] \[Test\]\[7\] console-pattern)");
    std::istringstream lines(out);
    int matching = 0;
    for (std::string text; std::getline(lines, text);) {
        matching += std::regex_match(text, line) ? 1 : 0;
    }
    EXPECT_EQ(matching, 1) << out;
}

// A log file is rotated at 10 MiB and three rotated files are kept beside the current one.
TEST_F(LrLogTest, ThreeRotatedFilesAreKept) {
    TempFolder folder;
    {
        // An object of its own, so that the process's capture file does not rotate; its console
        // output goes nowhere.
        spdlog::drop(LrLog::kLoggerName);
        std::fflush(stdout);
        const int console = ::dup(STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ASSERT_GE(console, 0);
        ASSERT_GE(null, 0);
        ::dup2(null, STDOUT_FILENO);
        {
            LrLog rotating;
            rotating.SetLrLogPath(folder.Path().c_str());
            const std::string body(4000, 'r');
            // Six files' worth: enough for a fourth rotated file, were one kept.
            for (int i = 0; i < 6 * 0xA00000 / 4000; ++i) {
                rotating.error("%s", body.c_str());
            }
        }  // the worker writes out the queue
        std::fflush(stdout);
        ::dup2(console, STDOUT_FILENO);
        ::close(console);
        ::close(null);
        LcSetLogLevel(LR_LOG_WARN);  // registers the library's logger again
    }
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
        files.push_back(entry.path().filename().string());
        EXPECT_LE(entry.file_size(), 0xA00000u) << files.back();
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files,
              (std::vector<std::string>{"LrLog.1.log", "LrLog.2.log", "LrLog.3.log", "LrLog.log"}));
}

}  // namespace
