// The output sinks of both loggers. Each writes through one of the logging library's
// single-threaded sinks under a lock of ours, so that the library's fork handler (LogFork.h) can
// hold every lock a sink takes while the process forks: a child then never inherits a sink
// locked by a thread it does not have. The library's console sinks share one lock, as the
// logging library's own console sinks do, so lines of both loggers never interleave.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include <spdlog/sinks/sink.h>

class GuardedSink final : public spdlog::sinks::sink {
public:
    // Writes under `lock`, which outlives the sink.
    GuardedSink(std::unique_ptr<spdlog::sinks::sink> inner, std::mutex& lock);
    // Writes under a lock of its own.
    explicit GuardedSink(std::unique_ptr<spdlog::sinks::sink> inner);

    void log(const spdlog::details::log_msg& message) override;
    void flush() override;
    void set_pattern(const std::string& pattern) override;
    void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override;

    // What serialises this sink's writes (shared by every console sink).
    std::mutex& Lock() const { return m_lock; }

private:
    std::unique_ptr<spdlog::sinks::sink> m_inner;
    std::unique_ptr<std::mutex> m_ownLock;
    std::mutex& m_lock;
};

// The lock of every console sink the library makes.
std::mutex& ConsoleSinkLock();

// A colour sink on the standard output, colours only when it is a terminal.
std::shared_ptr<GuardedSink> MakeConsoleSink();

// A rotating file sink on `file` that does not rotate at creation. Every file it opens (the first
// and each one after a rotation) is close-on-exec, so programs the host starts inherit no log
// file. Throws the logging library's exception when the file cannot be opened or the limits are
// refused.
std::shared_ptr<GuardedSink> MakeRotatingFileSink(const std::string& file, size_t maxSize,
                                                  size_t maxFiles);
