/*
 * Runs test bodies in forked children under a 10 s limit and gathers their report lines through a
 * pipe, starts programs (fork and exec, posix_spawn) to capture their standard output, and swaps
 * the standard output for /dev/null or a small unread pipe while a guard lives. RunInChild stores
 * the child's pipe end in a file-scope descriptor, which ReportFromChild and the atexit handler
 * write to, so reports have a target only inside such a child. StalledStdout's reader thread
 * drains the pipe after Release() or 7 s; the destructor restores the output before joining, so
 * the reader sees end of file.
 */
#include "ForkedChild.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

#include <gtest/gtest.h>

namespace {

// The child's end of its report pipe.
int g_childReport = -1;

// Registered with atexit in the child; ExpectEndedNormally looks for its line as proof that exit()
// ran the handlers.
void ReportExitHandlers() {
    ReportFromChild("exit-handlers-ran");
}

}  // namespace

// A single write() rather than stdio, so a report does not go through the standard output the
// child sends to /dev/null; in a process whose descriptor is still -1 the write fails and perror
// says so.
void ReportFromChild(const std::string& line) {
    const std::string text = line + "\n";
    if (write(g_childReport, text.data(), text.size()) < 0) {
        std::perror("report");
    }
}

ChildResult RunInChild(const std::function<int()>& body) {
    ChildResult result;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2 failed";
        return result;
    }
    const pid_t pid = fork();
    // Child branch: the pipe's read end is closed and its write end kept for ReportFromChild.
    if (pid == 0) {
        close(pipeFds[0]);
        g_childReport = pipeFds[1];
        int null = open("/dev/null", O_WRONLY);  // the child's console messages
        dup2(null, STDOUT_FILENO);
        close(null);
        // Registered before the body runs, so std::exit below always reaches it; exit code 2
        // stands when the body throws, and the exception text is reported.
        std::atexit(ReportExitHandlers);
        int code = 2;
        try {
            code = body();
        } catch (const std::exception& error) {
            ReportFromChild(error.what());
        }
        std::exit(code);
    }
    // The parent drops its write end, otherwise the read loop below would never see end of file
    // after the child is gone.
    close(pipeFds[1]);
    if (pid < 0) {
        close(pipeFds[0]);
        ADD_FAILURE() << "fork failed";
        return result;
    }
    // Polls every 5 ms without blocking; a child past the 10 s deadline is killed, then reaped by
    // a blocking waitpid so its status holds the signal.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    pid_t ended = 0;
    while ((ended = waitpid(pid, &result.status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (ended == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &result.status, 0);
    }
    // False for a killed child and for a waitpid error (-1).
    result.ended = ended == pid;
    char buffer[512];
    ssize_t got;
    while ((got = read(pipeFds[0], buffer, sizeof(buffer))) > 0) {
        result.report.append(buffer, static_cast<size_t>(got));
    }
    close(pipeFds[0]);
    return result;
}

// Three separate expectations, each printing what the child reported, so a failure shows which of
// timeout, exit status or missing exit handlers it was.
void ExpectEndedNormally(const ChildResult& child) {
    EXPECT_TRUE(child.ended) << "the child did not end within 10 s; it wrote: " << child.report;
    EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0)
        << "status " << child.status << "; the child wrote: " << child.report;
    EXPECT_NE(child.report.find("exit-handlers-ran"), std::string::npos) << child.report;
}

namespace {

std::string ReadToEndAndClose(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof(buffer))) > 0) {
        text.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return text;
}

}  // namespace

// dup2 puts the pipe on descriptor 1 without the close-on-exec flag, so ls inherits that copy
// while the original pipe descriptors close at exec; _exit(127) covers a failed exec without
// running the forked copy's exit handlers.
std::string DescriptorsOfAStartedProgram() {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2 failed";
        return "";
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        execl("/bin/ls", "ls", "-l", "/proc/self/fd", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The write end closes here so the read ends when ls exits; a failed fork (pid -1) lands in
    // the same expectation below.
    close(pipeFds[1]);
    const std::string listing = ReadToEndAndClose(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << listing;
    // ls listed its own descriptors: its standard input, output and error at least.
    EXPECT_NE(listing.find(" 1 -> "), std::string::npos) << listing;
    return listing;
}

// Saves the real output first, and flushes so text already buffered goes to it rather than to
// /dev/null.
QuietStdout::QuietStdout() : m_saved(dup(STDOUT_FILENO)) {
    std::fflush(stdout);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(null, STDOUT_FILENO);
    close(null);
}

// Flushes before restoring, so what was written while quiet still goes to /dev/null.
QuietStdout::~QuietStdout() {
    std::fflush(stdout);
    dup2(m_saved, STDOUT_FILENO);
    close(m_saved);
}

StalledStdout::StalledStdout() {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2 failed";
        return;
    }
    // A 4096-byte pipe fills after a few kilobytes, so a writer soon blocks.
    fcntl(pipeFds[1], F_SETPIPE_SZ, 4096);
    std::fflush(stdout);
    m_saved = dup(STDOUT_FILENO);
    dup2(pipeFds[1], STDOUT_FILENO);
    // Closing this copy leaves descriptor 1 as the only writing end, so the destructor's dup2
    // gives the reader end of file.
    close(pipeFds[1]);
    m_readEnd = pipeFds[0];
    m_reader = std::thread([this] {
        const auto drainAt = std::chrono::steady_clock::now() + std::chrono::seconds(7);
        while (!m_released && std::chrono::steady_clock::now() < drainAt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        char buffer[4096];
        while (read(m_readEnd, buffer, sizeof(buffer)) > 0) {
        }
    });
}

// Sets the flag first so the reader stops waiting, and joins before closing the read end the
// reader still uses.
StalledStdout::~StalledStdout() {
    m_released = true;
    std::fflush(stdout);
    dup2(m_saved, STDOUT_FILENO);  // the pipe's last writing end: the reader sees its end
    close(m_saved);
    if (m_reader.joinable()) {
        m_reader.join();
    }
    close(m_readEnd);
}

// Polls the unread byte count every 2 ms; "full" means nonzero and unchanged for 20 polls in a row
// (about 40 ms), e.g. 100, 4096, then 4096 twenty times gives true; 2000 polls or an ioctl failure
// give false.
bool StalledStdout::WaitUntilFull() const {
    int held = 0;
    for (int steady = 0, wait = 0; steady < 20; ++wait) {
        if (wait >= 2000) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        int now = 0;
        if (ioctl(m_readEnd, FIONREAD, &now) != 0) {
            return false;
        }
        steady = (now > 0 && now == held) ? steady + 1 : 0;
        held = now;
    }
    return true;
}

// The spawn's file action puts the pipe on standard output; the close-on-exec originals disappear
// in the program.
std::string OutputOfASpawnedProgram(const char* path, char* const arguments[],
                                    char* const environment[], int& status) {
    status = -1;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return "";
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, path, &actions, nullptr, arguments, environment);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    const std::string output = ReadToEndAndClose(pipeFds[0]);
    // posix_spawn returns its error instead of setting errno; only a started program is waited
    // for, so status stays -1 otherwise, and the output is then empty since the write end is
    // already closed.
    if (error == 0 && waitpid(pid, &status, 0) != pid) {
        status = -1;
    }
    return output;
}
