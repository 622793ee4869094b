// Runs a piece of a test in a child of fork(), with a time limit: a child that hangs (on a lock
// it inherited held, say) is killed and reported, so the hang fails the test instead of stopping
// the run.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

// The sanitizer runtime's allocator of this toolchain keeps no fork handlers of its own: a child
// forked while another thread of the parent allocates may wait in its first allocation for good.
#if defined(__SANITIZE_ADDRESS__)
#define TEST_ALLOCATOR_FORK_UNSAFE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEST_ALLOCATOR_FORK_UNSAFE 1
#endif
#endif

struct ChildResult {
    bool ended = false;  // the child ended by itself within its time
    int status = 0;
    std::string report;  // what the child wrote with ReportFromChild
};

// Runs `body` in a forked child, which then leaves through exit() with the body's result: its
// atexit handlers and static destructors run, the loggers' among them. The child's standard output
// goes to /dev/null. A child that has not ended within 10 s is killed.
ChildResult RunInChild(const std::function<int()>& body);

// In the child: a line for the parent's ChildResult::report.
void ReportFromChild(const std::string& line);

// The child ended by itself, with status 0, and ran its exit handlers.
void ExpectEndedNormally(const ChildResult& child);

// The descriptors a program started by this process (fork and exec) holds: `ls -l` of its
// /proc/self/fd, one line per descriptor with what it refers to.
std::string DescriptorsOfAStartedProgram();

// Starts `path` with posix_spawn (which runs no fork handler), its standard output on a pipe, and
// gives what it wrote; `status` is its wait status, or -1 when it could not be started.
std::string OutputOfASpawnedProgram(const char* path, char* const arguments[],
                                    char* const environment[], int& status);

// Sends the standard output (where the console sinks write) to /dev/null while it lives, so the
// thousands of messages of a test do not flood the test's own output.
class QuietStdout {
public:
    QuietStdout();
    ~QuietStdout();
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int m_saved;
};

// Makes the standard output a pipe that nobody reads while the object lives, so that every
// writer to the console waits: WaitUntilFull() returns once the pipe is full and stays so. The
// pipe drains after Release() or after 7 s, whichever comes first (so that a fork that waits for
// the output ends in any case), and the standard output comes back at the end.
class StalledStdout {
public:
    StalledStdout();
    ~StalledStdout();
    StalledStdout(const StalledStdout&) = delete;
    StalledStdout& operator=(const StalledStdout&) = delete;

    // False when the pipe did not fill within 4 s.
    bool WaitUntilFull() const;
    void Release() { m_released = true; }

private:
    int m_saved = -1;
    int m_readEnd = -1;
    std::atomic<bool> m_released{false};
    std::thread m_reader;
};
