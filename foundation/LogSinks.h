// The output sinks of both loggers. Each writes through one of the logging library's
// single-threaded sinks (or our own log file) under a lock of ours, and every one registers
// itself while it lives, so that the library's fork handler (ForkHandler.h) can hold every live
// sink's lock and write out what it buffered while the process forks. The library's console
// sinks share one lock, as the logging library's own console sinks do, so lines of both loggers
// never interleave.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <spdlog/sinks/sink.h>

#include "foundation/UniqueFD.h"

class GuardedSink final : public spdlog::sinks::sink {
public:
    // Makes a sink over the same output as `stale`, whose state a thread the process no longer
    // has may have left half changed (a child of fork()).
    using FreshSink =
        std::function<std::unique_ptr<spdlog::sinks::sink>(spdlog::sinks::sink& stale)>;

    // Writes under `lock`, which outlives the sink.
    GuardedSink(std::unique_ptr<spdlog::sinks::sink> inner, std::mutex& lock, FreshSink fresh);
    // Writes under a lock of its own.
    GuardedSink(std::unique_ptr<spdlog::sinks::sink> inner, FreshSink fresh);
    ~GuardedSink() override;

    void log(const spdlog::details::log_msg& message) override;
    void flush() override;
    void set_pattern(const std::string& pattern) override;
    void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override;

    // What serialises this sink's writes (shared by every console sink).
    std::mutex& Lock() const { return m_lock; }

private:
    friend void HoldEverySinkForFork(std::chrono::steady_clock::time_point deadline) noexcept;
    friend void ReleaseEverySinkAfterFork(bool child) noexcept;

    // With the lock held: a sink left stale by a fork gets its fresh successor first.
    spdlog::sinks::sink& Inner();

    std::unique_ptr<spdlog::sinks::sink> m_inner;
    std::unique_ptr<std::mutex> m_ownLock;
    std::mutex& m_lock;
    FreshSink m_fresh;
    std::unique_ptr<spdlog::formatter> m_formatter;  // a copy of the inner sink's, for a successor
    bool m_stale = false;
};

// Fork handler step 3. Takes every live sink's lock (within `deadline`) and writes out what each
// of them buffered; the sink registry stays locked, so no sink comes or goes until the release.
void HoldEverySinkForFork(std::chrono::steady_clock::time_point deadline) noexcept;
// Releases what HoldEverySinkForFork took. In a child, a lock that was not had is replaced by a
// fresh one and each sink behind it by a fresh sink at its next use.
void ReleaseEverySinkAfterFork(bool child) noexcept;

// The lock of every console sink the library makes.
std::mutex& ConsoleSinkLock();

// A colour sink on the standard output, colours only when it is a terminal.
std::shared_ptr<GuardedSink> MakeConsoleSink();

// A log file that rotates like the logging library's rotating file sink ("name.log", then
// "name.1.log" to "name.<maxFiles>.log"), writes each line with one write() as it comes, so
// nothing is buffered in the process, and opens every file (the first and each one after a
// rotation) close-on-exec, so programs the host starts inherit none.
class RotatingLogFile final : public spdlog::sinks::sink {
public:
    // Throws the logging library's exception when the file cannot be opened or the limits are
    // refused; does not rotate at creation.
    RotatingLogFile(std::string file, size_t maxSize, size_t maxFiles);

    void log(const spdlog::details::log_msg& message) override;
    void flush() override {}
    void set_pattern(const std::string& pattern) override;
    void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override;

    // A sink that goes on writing where this one stopped, over the same descriptor; this one must
    // then never be used or destroyed (a child of fork() keeps it for good).
    std::unique_ptr<RotatingLogFile> TakeOver();

private:
    RotatingLogFile(const RotatingLogFile& stale, int fd);
    void Open(bool truncate);
    void Rotate();

    std::string m_file;
    size_t m_maxSize;
    size_t m_maxFiles;
    size_t m_size = 0;
    UniqueFD m_fd;
    std::unique_ptr<spdlog::formatter> m_formatter;
};

// A rotating file sink on `file` under a lock of its own (see RotatingLogFile).
std::shared_ptr<GuardedSink> MakeRotatingFileSink(const std::string& file, size_t maxSize,
                                                  size_t maxFiles);
