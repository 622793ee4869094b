#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <LentaraSDK/LentaraSDK.h>
#include "ForkedChild.h"
#include "LogCapture.h"
#include "foundation/LogSinks.h"
#include "foundation/LxLogger.h"
#include "legacy/LrLog.h"

namespace fs = std::filesystem;

namespace {

const std::regex kLinePattern(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[([a-z]+)\] (.*))");

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The descriptors of a program started with posix_spawn, which runs no fork handler: `ls -l` of
// its /proc/self/fd.
std::string DescriptorsOfASpawnedProgram() {
    char ls[] = "ls";
    char listFlag[] = "-l";
    char folder[] = "/proc/self/fd";
    char* arguments[] = {ls, listFlag, folder, nullptr};
    int status = -1;
    const std::string listing = OutputOfASpawnedProgram("/bin/ls", arguments, environ, status);
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << listing;
    return listing;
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

namespace {

// The lines of the files in `folders` that hold `fragment`, from it on, and how often each was
// seen.
std::map<std::string, int> TokensIn(const std::vector<fs::path>& folders,
                                    const std::string& fragment) {
    std::string text;
    for (const fs::path& folder : folders) {
        text += ReadFile(folder / "lrlog.log");
    }
    return Tokens(text, fragment);
}

// Two threads of the parent that log through the current logger until `logging` turns false.
void StartParentLoggers(std::vector<std::thread>& threads, const std::atomic<bool>& logging) {
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&logging, t] {
            for (int i = 0; logging; ++i) {
                LX_LOG_ERROR("parent-{}-{}.", t, i);
            }
        });
    }
}

// The log file and the level change while other threads log, through the macros and through the
// logger itself: no thread may meet a logger or sink freed under it, and every message reaches
// exactly one of the files.
TEST_F(LoggerTest, TheLogFileAndLevelChangeWhileOtherThreadsLog) {
    const std::vector<fs::path> folders{m_root / "one", m_root / "two", m_root / "three"};
    ASSERT_EQ(LxSetLogFile(folders[0].string()), 0);
    constexpr int kThreads = 4;
    constexpr int kMessages = 1500;
    std::atomic<bool> logging{true};
    {
        QuietStdout quiet;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t] {
                for (int i = 0; i < kMessages; ++i) {
                    if (i % 2 == 0) {
                        LX_LOG_ERROR("swap-{}-{}.", t, i);
                    } else {
                        LxLogger::m_logger->error("swap-{}-{}.", t, i);
                    }
                }
            });
        }
        std::thread setter([&] {
            for (int round = 0; logging; ++round) {
                ASSERT_EQ(LxSetLogFile(folders[static_cast<size_t>(round) % 3].string()), 0);
                LxSetLogLevel(round % 2 == 0 ? LX_LOG_LEVEL::LX_LOG_LEVEL_TRACE
                                             : LX_LOG_LEVEL::LX_LOG_LEVEL_WARN);
            }
        });
        for (std::thread& thread : threads) {
            thread.join();
        }
        logging = false;
        setter.join();
    }
    LxLogger::m_logger->flush();
    const std::map<std::string, int> seen = TokensIn(folders, "swap-");
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kMessages));
    EXPECT_EQ(WrittenMoreThanOnce(seen), "");
}

// A child forked while other threads log and change the log file can log at once and end: no
// lock of the logger, its slot or its sinks is inherited held.
TEST_F(LoggerTest, ChildrenForkedWhileOtherThreadsLogAndSwapFilesLogAndEnd) {
#ifdef TEST_ALLOCATOR_FORK_UNSAFE
    GTEST_SKIP() << "the sanitizer's allocator is not safe across fork() while other threads "
                    "allocate";
#endif
    const fs::path parentFolder = m_root / "parent";
    ASSERT_EQ(LxSetLogFile(parentFolder.string()), 0);
    std::atomic<bool> logging{true};
    std::vector<ChildResult> children;
    {
        QuietStdout quiet;
        std::vector<std::thread> threads;
        StartParentLoggers(threads, logging);
        threads.emplace_back([&] {
            while (logging) {
                LxSetLogFile(parentFolder.string());
            }
        });
        for (int c = 0; c < 20; ++c) {
            const fs::path own = m_root / ("child-" + std::to_string(c));
            children.push_back(RunInChild([own] {
                LX_LOG_ERROR("child line");
                if (LxSetLogFile(own.string()) != 0) {
                    return 3;
                }
                LX_LOG_ERROR("child-own-file");
                LxLogger::m_logger->flush();
                return ReadFile(own / "lrlog.log").find("child-own-file") != std::string::npos ? 0
                                                                                               : 4;
            }));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        logging = false;
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
    for (const ChildResult& child : children) {
        ExpectEndedNormally(child);
    }
}

// Programs the host starts inherit no log file: the file is close-on-exec when it is opened and
// again after each rotation.
TEST_F(LoggerTest, AProgramStartedByTheHostInheritsNoLogFile) {
    fs::create_directories(m_root);
    auto sink = MakeRotatingFileSink((m_root / "rotated.log").string(), 200, 2);
    auto logger = std::make_shared<spdlog::logger>("rotation-probe", sink);
    for (int i = 0; i < 20; ++i) {  // several rotations
        logger->error("a line long enough to fill the small file {}", i);
    }
    ASSERT_TRUE(fs::exists(m_root / "rotated.1.log"));
    ASSERT_EQ(LxSetLogFile((m_root / "current").string()), 0);
    LX_LOG_ERROR("opened");

    const std::string listing = DescriptorsOfAStartedProgram();
    EXPECT_EQ(listing.find(m_root.string()), std::string::npos) << listing;
}

// A refused LxSetLogFile leaves the logger in use writing its file; children forked while other
// threads write to that file log through it and end (the fork handler holds every live sink, not
// only those of the next logger's list).
TEST_F(LoggerTest, ChildrenForkedAfterARefusedLogFileLogAndEnd) {
#ifdef TEST_ALLOCATOR_FORK_UNSAFE
    GTEST_SKIP() << "the sanitizer's allocator is not safe across fork() while other threads "
                    "allocate";
#endif
    const fs::path folder = m_root / "in-use";
    ASSERT_EQ(LxSetLogFile(folder.string()), 0);
    {
        LogCapture capture;
        ASSERT_EQ(LxSetLogFile(""), -1);
    }
    std::atomic<bool> logging{true};
    std::vector<ChildResult> children;
    {
        QuietStdout quiet;
        std::vector<std::thread> threads;
        StartParentLoggers(threads, logging);
        for (int c = 0; c < 60; ++c) {
            children.push_back(RunInChild([] {
                LX_LOG_ERROR("child line");
                return 0;
            }));
        }
        logging = false;
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
    int hung = 0;
    for (const ChildResult& child : children) {
        hung += child.ended ? 0 : 1;
        ExpectEndedNormally(child);
    }
    EXPECT_EQ(hung, 0);
    // The file may have rotated meanwhile (a slow build): every file of the folder counts.
    std::string written;
    for (const auto& entry : fs::directory_iterator(folder)) {
        written += ReadFile(entry.path());
    }
    EXPECT_GT(CountLinesContaining(written, "child line"), 0);
}

// A line the file holds back at the fork (a debug line: the logger writes through at info and
// above) must reach the file once, not once from each process.
TEST_F(LoggerTest, ALineLoggedBeforeAForkIsWrittenOnce) {
    LxSetLogLevel(LX_LOG_LEVEL::LX_LOG_LEVEL_DEBUG);
    const fs::path folder = m_root / "once";
    ASSERT_EQ(LxSetLogFile(folder.string()), 0);
    LX_LOG_DEBUG("logged-before-the-fork");
    const ChildResult child = RunInChild([] { return 0; });
    ExpectEndedNormally(child);
    LxLogger::m_logger->flush();
    EXPECT_EQ(CountLinesContaining(ReadFile(folder / "lrlog.log"), "logged-before-the-fork"), 1);
}

// A standard output nobody reads: one thread is stuck writing to the console, one is inside
// LxSetLogFile (which sets the console's pattern), and the legacy worker is stuck on the console
// too. fork() must come back within its limit, not when the output drains, and the child must
// log through both interfaces, change its log file and end, though the locks were not had.
TEST_F(LoggerTest, AForkWhileTheConsoleIsStalledIsBoundedAndTheChildLogs) {
#ifdef TEST_ALLOCATOR_FORK_UNSAFE
    GTEST_SKIP() << "the sanitizer's allocator is not safe across fork() while other threads "
                    "allocate";
#endif
    StalledStdout stalled;
    LcSetLogLevel(LR_LOG_WARN);
    const std::string text(300, 's');
    std::atomic<bool> logging{true};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        while (logging) {
            LX_LOG_ERROR("{}", text);
        }
    });
    threads.emplace_back([&] {
        for (int i = 0; logging && i < 200; ++i) {
            lrlog->error("legacy-%s", text.c_str());
        }
    });
    threads.emplace_back([&] {
        while (logging) {
            LxSetLogFile((m_root / "stalled").string());
        }
    });
    EXPECT_TRUE(stalled.WaitUntilFull());
    const fs::path own = m_root / "child";
    const auto before = std::chrono::steady_clock::now();
    const ChildResult child = RunInChild([before, own] {
        const auto forked = std::chrono::steady_clock::now() - before;
        ReportFromChild(
            "fork-ms " +
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(forked).count()));
        LX_LOG_ERROR("child-console");
        lrlog->error("child-legacy-console");
        if (LxSetLogFile(own.string()) != 0) {
            return 3;
        }
        LX_LOG_ERROR("child-own-file");
        return ReadFile(own / "lrlog.log").find("child-own-file") != std::string::npos ? 0 : 4;
    });
    stalled.Release();
    logging = false;
    for (std::thread& thread : threads) {
        thread.join();
    }
    ExpectEndedNormally(child);
    const size_t at = child.report.find("fork-ms ");
    ASSERT_NE(at, std::string::npos) << child.report;
    EXPECT_LT(std::stoi(child.report.substr(at + 8)), 3000) << "fork() waited for the output";
}

// Programs started with posix_spawn (which runs no fork handler) while other threads log to files
// that rotate all the time and change the log file inherit no log file: each is close-on-exec from
// its open, not from a moment after it.
TEST_F(LoggerTest, ProgramsSpawnedWhileThreadsRotateAndChangeLogFilesInheritNone) {
    fs::create_directories(m_root);
    auto sink = MakeRotatingFileSink((m_root / "rotated.log").string(), 300, 2);
    auto logger = std::make_shared<spdlog::logger>("spawn-probe", sink);
    std::atomic<bool> logging{true};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int i = 0; logging; ++i) {
            logger->error("a line that fills the small file soon {}", i);
        }
    });
    threads.emplace_back([&] {
        for (int i = 0; logging; ++i) {
            LxSetLogFile((m_root / ("current-" + std::to_string(i % 2))).string());
        }
    });
    int leaked = 0;
    std::string first;
    {
        QuietStdout quiet;
        for (int spawn = 0; spawn < 400; ++spawn) {
            const std::string listing = DescriptorsOfASpawnedProgram();
            if (listing.find(m_root.string()) != std::string::npos) {
                if (leaked++ == 0) {
                    first = listing;
                }
            }
        }
        logging = false;
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
    EXPECT_EQ(leaked, 0) << first;
}
// A log file whose lock another thread holds past the fork handler's limit (a writer stuck on a
// file that does not answer): fork() does not wait for it, and the child writes on through a
// fresh lock and a fresh sink over the same file, after what the parent had written.
TEST_F(LoggerTest, AChildWritesOnToAFileWhoseLockWasNotHadAtTheFork) {
    fs::create_directories(m_root);
    const fs::path file = m_root / "held.log";
    auto sink = MakeRotatingFileSink(file.string(), 1 << 20, 2);
    auto logger = std::make_shared<spdlog::logger>("held-probe", sink);
    logger->set_pattern("%v");
    logger->error("parent-before");
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    std::thread holder([&] {
        std::lock_guard<std::mutex> lock(sink->Lock());
        holding = true;
        while (!release) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    while (!holding) {
        std::this_thread::yield();
    }
    const auto before = std::chrono::steady_clock::now();
    const ChildResult child = RunInChild([&] {
        ReportFromChild("fork-ms " +
                        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - before)
                                           .count()));
        logger->error("child-after");
        return 0;
    });
    release = true;
    holder.join();
    logger->error("parent-after");
    ExpectEndedNormally(child);
    const size_t at = child.report.find("fork-ms ");
    ASSERT_NE(at, std::string::npos) << child.report;
    EXPECT_LT(std::stoi(child.report.substr(at + 8)), 3000);
    EXPECT_EQ(ReadFile(file), "parent-before\nchild-after\nparent-after\n");
}

}  // namespace
