// The legacy logger: levels, log files, the message cut, concurrent callers, how it lives
// beside other users of spdlog in the same process, and processes forked from one that uses it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/sinks/ostream_sink.h>

#include "ForkedChild.h"
#include "LogCapture.h"
#include "LrLogCapture.h"
#include <LentaraSDK/LentaraCamSDK.h>
#include <LentaraSDK/LentaraSDK.h>
#include "foundation/LxLogger.h"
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

// Waits until `file` holds `count` lines that contain `fragment`: the worker writes in its own
// time.
bool WaitForLines(const std::string& file, const std::string& fragment, int count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (CountLinesContaining(ReadAll(file), fragment) < count) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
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

// A helper that reports for its caller: the compiler fills in the caller's place.
void ReportForCaller(LxLogSite site = {}) {
    LR_ERROR_AT(site, "site-helper");
}

TEST_F(LrLogTest, APrefixNamesTheFunctionOrOperationAndTheLineOfItsPlace) {
    LrLogCapture capture;
    const int macroLine = __LINE__ + 1;
    LR_ERROR("site-macro");
    const int callLine = __LINE__ + 1;
    ReportForCaller();
    const char* const operation = "LcOperationOfItsOwn";
    const int namedLine = __LINE__ + 1;
    LR_ERROR_AT(operation, "site-named");
    ReportForCaller(operation);
    const int namedCallLine = __LINE__ - 1;
    const std::string function = "[" + std::string(__func__) + "][";
    EXPECT_TRUE(capture.Contains(function + std::to_string(macroLine) + "] site-macro"))
        << capture.Text();
    EXPECT_TRUE(capture.Contains(function + std::to_string(callLine) + "] site-helper"))
        << capture.Text();
    EXPECT_TRUE(
        capture.Contains("[LcOperationOfItsOwn][" + std::to_string(namedLine) + "] site-named"))
        << capture.Text();
    EXPECT_TRUE(capture.Contains("[LcOperationOfItsOwn][" + std::to_string(namedCallLine) +
                                 "] site-helper"))
        << capture.Text();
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

// A child of fork() has no worker thread: the logger there must be its own, with the parent's
// level and sinks, and the child must be able to end (the inherited pool's end would wait for a
// worker that does not exist).
TEST_F(LrLogTest, AForkedChildLogsWithTheParentsSettingsAndEnds) {
    TempFolder folder;
    TempFolder childFolder;
    LcSetLrLogPath(folder.Path().c_str());
    LcSetLogLevel(LR_LOG_INFO);
    // More messages than the queue holds with their flush requests: had the child's messages gone
    // to the parent's queue, nobody would take them out and the child would block once it is full.
    constexpr int kMessages = 5000;
    const ChildResult child = RunInChild([&] {
        if (lrlog->Level() != LR_LOG_INFO) {
            ReportFromChild("level " + std::to_string(lrlog->Level()));
            return 3;
        }
        for (int i = 0; i < kMessages; ++i) {
            lrlog->info("child-message-%d", i);
        }
        if (!WaitForLines(folder.File(), "child-message-", kMessages)) {
            ReportFromChild("the child's messages did not reach the inherited file");
            return 4;
        }
        // Both interfaces go on working in the child.
        LcSetLrLogPath(childFolder.Path().c_str());
        lrlog->warn("child-second-file");
        LX_LOG_WARN("the current logger in a child");
        if (!WaitForLines(childFolder.File(), "child-second-file", 1)) {
            ReportFromChild("the child's own log path got nothing");
            return 5;
        }
        return spdlog::get(LrLog::kLoggerName) != nullptr ? 0 : 6;
    });
    ExpectEndedNormally(child);

    // The parent goes on logging through its own worker.
    lrlog->error("parent-after-fork");
    const std::string text = Written(folder.File());
    EXPECT_EQ(CountLinesContaining(text, "child-message-"), kMessages);
    EXPECT_EQ(CountLinesContaining(text, "parent-after-fork"), 1);
}

// Forks while other threads log: the child must inherit no lock the worker held and no output
// the parent had not yet written out (the child would write it a second time).
TEST_F(LrLogTest, ChildrenForkedWhileOtherThreadsLogEndAndNoLineIsWrittenTwice) {
#ifdef TEST_ALLOCATOR_FORK_UNSAFE
    GTEST_SKIP() << "the sanitizer's allocator is not safe across fork() while other threads "
                    "allocate";
#endif
    TempFolder folder;
    LcSetLrLogPath(folder.Path().c_str());
    constexpr int kChildren = 8;
    constexpr int kChildMessages = 100;
    std::atomic<bool> stop{false};
    std::atomic<int> logged{0};
    std::vector<ChildResult> children;
    {
        QuietStdout quiet;
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t) {
            threads.emplace_back([&, t] {
                // Bursts that keep the worker busy without filling the queue for long.
                for (int i = 0; !stop && i < 60000; ++i) {
                    lrlog->error("busy-%d-%d.", t, i);
                    ++logged;
                    if (i % 50 == 49) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    }
                }
            });
        }
        for (int c = 0; c < kChildren; ++c) {
            TempFolder own;  // the child's own file, small enough to wait on
            children.push_back(RunInChild([&, c] {
                LcSetLrLogPath(own.Path().c_str());
                for (int i = 0; i < kChildMessages; ++i) {
                    lrlog->error("forked-%d-%d.", c, i);
                }
                return WaitForLines(own.File(), "forked-", kChildMessages) ? 0 : 4;
            }));
        }
        stop = true;
        for (std::thread& thread : threads) {
            thread.join();
        }
        ASSERT_TRUE(LrLogCapture::Drain());
    }
    for (const ChildResult& child : children) {
        ExpectEndedNormally(child);
    }
    const std::string text = ReadAll(folder.File());
    const std::map<std::string, int> busy = Tokens(text, "busy-");
    EXPECT_EQ(busy.size(), static_cast<size_t>(logged.load()));
    EXPECT_EQ(WrittenMoreThanOnce(busy), "");
    const std::map<std::string, int> forked = Tokens(text, "forked-");
    EXPECT_EQ(forked.size(), static_cast<size_t>(kChildren * kChildMessages));
    EXPECT_EQ(WrittenMoreThanOnce(forked), "");
}

// The worker is held inside a console write (the standard output is a pipe that nobody reads yet)
// when fork() is called: the fork must wait until the worker is out of its sinks, or the child
// inherits the console's lock held by a thread it does not have, and its first console message
// (or its end, which flushes the sinks) blocks for good.
TEST_F(LrLogTest, AForkWaitsUntilTheWorkerIsOutOfItsSinks) {
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    fcntl(pipeFds[1], F_SETPIPE_SZ, 4096);
    std::fflush(stdout);
    const int savedStdout = dup(STDOUT_FILENO);
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[1]);
    const std::string text(200, 'w');
    for (int i = 0; i < 100; ++i) {  // far more than the pipe holds
        lrlog->error("%s", text.c_str());
    }
    // The worker is in its write once the pipe holds something and stops taking more.
    int held = 0;
    for (int steady = 0, wait = 0; steady < 5 && wait < 1000; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        int now = 0;
        ASSERT_EQ(ioctl(pipeFds[0], FIONREAD, &now), 0);
        steady = (now > 0 && now == held) ? steady + 1 : 0;
        held = now;
    }
    // Nobody reads until the fork has begun; then the worker can go on.
    std::thread reader([readEnd = pipeFds[0]] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        char buffer[4096];
        while (read(readEnd, buffer, sizeof(buffer)) > 0) {
        }
    });
    const ChildResult child = RunInChild([] {
        lrlog->error("child-after-a-stuck-worker");
        LX_LOG_WARN("the current logger's console in the child");
        return 0;
    });
    std::fflush(stdout);
    dup2(savedStdout, STDOUT_FILENO);  // closes the pipe's last writing end: the reader ends
    close(savedStdout);
    reader.join();
    close(pipeFds[0]);
    ExpectEndedNormally(child);
    EXPECT_TRUE(LrLogCapture::Drain());
}

// Children forked while other threads log through both interfaces (failing calls of the current
// one log at error level) log through both and end: the fork handler holds both loggers' locks
// and the console's, which both share, so no child inherits one held by a thread it lacks.
TEST_F(LrLogTest, ChildrenForkedWhileBothInterfacesLogLogThroughBothAndEnd) {
#ifdef TEST_ALLOCATOR_FORK_UNSAFE
    GTEST_SKIP() << "the sanitizer's allocator is not safe across fork() while other threads "
                    "allocate";
#endif
    TempFolder folder;
    LcSetLrLogPath(folder.Path().c_str());
    std::atomic<bool> logging{true};
    std::vector<ChildResult> children;
    {
        QuietStdout quiet;
        std::vector<std::thread> threads;
        threads.emplace_back([&] {
            while (logging) {
                LxOpen(nullptr);  // "LxOpen: Invalid Camera Pointer"
            }
        });
        threads.emplace_back([&] {
            for (int i = 0; logging; ++i) {
                LX_LOG_ERROR("current-{}.", i);
            }
        });
        threads.emplace_back([&] {
            for (int i = 0; logging; ++i) {
                lrlog->error("legacy-%d.", i);
                if (i % 50 == 49) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            }
        });
        for (int c = 0; c < 20; ++c) {
            TempFolder own;
            children.push_back(RunInChild([&own] {
                LX_LOG_ERROR("child-current");
                LxOpen(nullptr);
                LcSetLrLogPath(own.Path().c_str());
                lrlog->error("child-legacy");
                return WaitForLines(own.File(), "child-legacy", 1) ? 0 : 4;
            }));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        logging = false;
        for (std::thread& thread : threads) {
            thread.join();
        }
        ASSERT_TRUE(LrLogCapture::Drain());
    }
    for (const ChildResult& child : children) {
        ExpectEndedNormally(child);
    }
}

// Programs the host starts inherit no log file of either interface.
TEST_F(LrLogTest, AProgramStartedByTheHostInheritsNeitherLogFile) {
    TempFolder legacy;
    TempFolder current;
    LcSetLrLogPath(legacy.Path().c_str());
    ASSERT_EQ(LxSetLogFile(current.Path()), 0);
    lrlog->error("opened");
    LX_LOG_ERROR("opened");
    ASSERT_TRUE(WaitForLines(legacy.File(), "opened", 1));

    const std::string listing = DescriptorsOfAStartedProgram();
    EXPECT_EQ(listing.find("LrLog.log"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("lrlog.log"), std::string::npos) << listing;
    // Back to the console-only current logger the other tests expect.
    LxLogger::m_sinks->clear();
    LxLogger::RecreateLogger();
}

// The log path may change while other threads log: no message is lost or written twice.
TEST_F(LrLogTest, TheLogPathChangesWhileOtherThreadsLog) {
    TempFolder first;
    LcSetLrLogPath(first.Path().c_str());
    constexpr int kThreads = 4;
    constexpr int kMessages = 2000;
    std::vector<std::unique_ptr<TempFolder>> later;
    for (int i = 0; i < 12; ++i) {
        later.push_back(std::make_unique<TempFolder>());
    }
    {
        QuietStdout quiet;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t] {
                for (int i = 0; i < kMessages; ++i) {
                    lrlog->error("path-change-%d-%d.", t, i);
                }
            });
        }
        threads.emplace_back([&later] {
            for (int round = 0; round < 2; ++round) {  // the second round finds every file known
                for (const auto& folder : later) {
                    LcSetLrLogPath(folder->Path().c_str());
                }
            }
        });
        for (std::thread& thread : threads) {
            thread.join();
        }
        ASSERT_TRUE(LrLogCapture::Drain());
    }
    const std::map<std::string, int> lines = Tokens(ReadAll(first.File()), "path-change-");
    EXPECT_EQ(lines.size(), static_cast<size_t>(kThreads * kMessages));
    EXPECT_EQ(WrittenMoreThanOnce(lines), "");
    lrlog->error("after-the-changes");
    EXPECT_TRUE(LrLogCapture::Drain());
    for (const auto& folder : later) {
        EXPECT_EQ(CountLinesContaining(ReadAll(folder->File()), "after-the-changes"), 1);
    }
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

// What the library keeps when the logger cannot be made at load: messages go nowhere, the level
// is still kept, and a log path is refused rather than half set up.
TEST_F(LrLogTest, ASilentLoggerDropsMessagesAndRefusesALogPath) {
    LrLog silent{LrLog::Silent{}};
    silent.error("dropped %d", 1);
    silent.SetLevel(9);
    EXPECT_EQ(silent.Level(), 6);
    silent.SetLevel(2);
    EXPECT_EQ(silent.Level(), 2);
    TempFolder folder;
    EXPECT_THROW(silent.SetLrLogPath(folder.Path().c_str()), std::runtime_error);
    EXPECT_FALSE(std::filesystem::exists(folder.File()));
}

}  // namespace
