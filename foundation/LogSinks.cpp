#include "foundation/LogSinks.h"

#include <fcntl.h>

#include <cstdio>
#include <utility>

#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>

GuardedSink::GuardedSink(std::unique_ptr<spdlog::sinks::sink> inner, std::mutex& lock)
    : m_inner(std::move(inner)), m_lock(lock) {}

GuardedSink::GuardedSink(std::unique_ptr<spdlog::sinks::sink> inner)
    : m_inner(std::move(inner)), m_ownLock(std::make_unique<std::mutex>()), m_lock(*m_ownLock) {}

void GuardedSink::log(const spdlog::details::log_msg& message) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_inner->log(message);
}

void GuardedSink::flush() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_inner->flush();
}

void GuardedSink::set_pattern(const std::string& pattern) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_inner->set_pattern(pattern);
}

void GuardedSink::set_formatter(std::unique_ptr<spdlog::formatter> formatter) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_inner->set_formatter(std::move(formatter));
}

std::mutex& ConsoleSinkLock() {
    static std::mutex lock;  // constant-initialised: usable from any static initialiser
    return lock;
}

std::shared_ptr<GuardedSink> MakeConsoleSink() {
    return std::make_shared<GuardedSink>(
        std::make_unique<spdlog::sinks::ansicolor_stdout_sink_st>(spdlog::color_mode::automatic),
        ConsoleSinkLock());
}

namespace {

// The logging library opens its files without close-on-exec; the flag is set right after each
// open, before the sink writes a line.
void SetCloseOnExec(const spdlog::filename_t&, std::FILE* file) {
    if (file == nullptr) {
        return;
    }
    const int fd = fileno(file);
    const int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) {
        fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

}  // namespace

std::shared_ptr<GuardedSink> MakeRotatingFileSink(const std::string& file, size_t maxSize,
                                                  size_t maxFiles) {
    spdlog::file_event_handlers handlers;
    handlers.after_open = SetCloseOnExec;
    return std::make_shared<GuardedSink>(std::make_unique<spdlog::sinks::rotating_file_sink_st>(
        file, maxSize, maxFiles, false, handlers));
}
