#include "foundation/LogSinks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>
#include <vector>

#include <spdlog/details/os.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include "foundation/ForkHandler.h"
#include "foundation/LxLogger.h"

namespace {

// Every live GuardedSink. Its lock is never held across a wait, but by the fork handler from the
// prepare step to the resume, so no sink comes or goes while the process forks.
struct SinkRegistry {
    std::mutex lock;
    std::vector<GuardedSink*> sinks;
    // From HoldEverySinkForFork to the release: each distinct sink lock, and whether it was had.
    std::vector<std::pair<std::mutex*, bool>> locks;
};

ImmortalStatic<SinkRegistry> s_registry;

bool Had(const SinkRegistry& registry, const std::mutex* lock) {
    for (const auto& [held, had] : registry.locks) {
        if (held == lock) {
            return had;
        }
    }
    return false;
}

}  // namespace

GuardedSink::GuardedSink(std::unique_ptr<spdlog::sinks::sink> inner, std::mutex& lock,
                         FreshSink fresh)
    : m_inner(std::move(inner)), m_lock(lock), m_fresh(std::move(fresh)) {
    SinkRegistry& registry = *s_registry;
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.sinks.push_back(this);
}

GuardedSink::GuardedSink(std::unique_ptr<spdlog::sinks::sink> inner, FreshSink fresh)
    : m_inner(std::move(inner)),
      m_ownLock(std::make_unique<std::mutex>()),
      m_lock(*m_ownLock),
      m_fresh(std::move(fresh)) {
    SinkRegistry& registry = *s_registry;
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.sinks.push_back(this);
}

GuardedSink::~GuardedSink() {
    if (m_stale) {
        try {
            forkhandler::KeepForGood(std::shared_ptr<spdlog::sinks::sink>(std::move(m_inner)));
        } catch (const std::exception&) {
            static_cast<void>(m_inner.release());  // see Inner()
        }
    }
    SinkRegistry& registry = *s_registry;
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.sinks.erase(std::remove(registry.sinks.begin(), registry.sinks.end(), this),
                         registry.sinks.end());
}

spdlog::sinks::sink& GuardedSink::Inner() {
    if (m_stale) {
        std::unique_ptr<spdlog::sinks::sink> fresh = m_fresh(*m_inner);
        if (m_formatter) {
            fresh->set_formatter(m_formatter->clone());
        }
        // The stale one is kept for good: what it holds may be in the middle of a change.
        forkhandler::KeepForGood(std::shared_ptr<spdlog::sinks::sink>(std::move(m_inner)));
        m_inner = std::move(fresh);
        m_stale = false;
    }
    return *m_inner;
}

void GuardedSink::log(const spdlog::details::log_msg& message) {
    // A writer may wait here as long as its output takes (a pipe nobody reads): that does not
    // hold up a fork.
    ForkRestPoint resting(ForkRestPoint::Waits::ForOutput);
    std::lock_guard<std::mutex> guard(m_lock);
    Inner().log(message);
}

void GuardedSink::flush() {
    ForkRestPoint resting(ForkRestPoint::Waits::ForOutput);
    std::lock_guard<std::mutex> guard(m_lock);
    Inner().flush();
}

void GuardedSink::set_pattern(const std::string& pattern) {
    set_formatter(std::make_unique<spdlog::pattern_formatter>(pattern));
}

void GuardedSink::set_formatter(std::unique_ptr<spdlog::formatter> formatter) {
    std::unique_ptr<spdlog::formatter> copy = formatter->clone();
    ForkRestPoint resting(ForkRestPoint::Waits::ForOutput);
    std::lock_guard<std::mutex> guard(m_lock);
    Inner().set_formatter(std::move(formatter));
    m_formatter = std::move(copy);
}

void HoldEverySinkForFork(std::chrono::steady_clock::time_point deadline) noexcept {
    SinkRegistry& registry = *s_registry;
    registry.lock.lock();
    try {
        registry.locks.clear();
        for (GuardedSink* sink : registry.sinks) {
            std::mutex* lock = &sink->Lock();
            const bool known = std::any_of(registry.locks.begin(), registry.locks.end(),
                                           [lock](const auto& held) { return held.first == lock; });
            if (!known) {
                registry.locks.emplace_back(lock, false);
            }
        }
    } catch (const std::exception&) {
        // No room for the list: the sinks are left out and the child replaces each of them.
    }
    // No writer ever holds two sink locks at once, so taking them in any order cannot deadlock.
    for (auto& [lock, had] : registry.locks) {
        had = forkhandler::LockBefore(*lock, deadline);
    }
    for (GuardedSink* sink : registry.sinks) {
        if (!Had(registry, &sink->Lock()) || sink->m_stale) {
            continue;
        }
        // A line a file sink buffered would be written by the child and by the parent. The
        // console writes out every line at once; its flush would also write the host's own
        // buffered standard output, which may wait for ever.
        if (dynamic_cast<RotatingLogFile*>(sink->m_inner.get()) != nullptr) {
            try {
                sink->m_inner->flush();
            } catch (const std::exception&) {
                // A failed write is the logging library's to report; the fork goes on.
            }
        }
    }
}

void ReleaseEverySinkAfterFork(bool child) noexcept {
    SinkRegistry& registry = *s_registry;
    if (child) {
        for (GuardedSink* sink : registry.sinks) {
            if (!Had(registry, &sink->Lock())) {
                sink->m_stale = true;
            }
        }
    }
    for (auto& [lock, had] : registry.locks) {
        if (had) {
            lock->unlock();
        } else if (child) {
            forkhandler::RenewLockInChild(*lock);
        }
    }
    registry.locks.clear();
    registry.lock.unlock();
}

std::mutex& ConsoleSinkLock() {
    static std::mutex lock;  // constant-initialised: usable from any static initialiser
    return lock;
}

std::shared_ptr<GuardedSink> MakeConsoleSink() {
    return std::make_shared<GuardedSink>(
        std::make_unique<spdlog::sinks::ansicolor_stdout_sink_st>(spdlog::color_mode::automatic),
        ConsoleSinkLock(), [](spdlog::sinks::sink&) {
            return std::make_unique<spdlog::sinks::ansicolor_stdout_sink_st>(
                spdlog::color_mode::automatic);
        });
}

RotatingLogFile::RotatingLogFile(std::string file, size_t maxSize, size_t maxFiles)
    : m_file(std::move(file)),
      m_maxSize(maxSize),
      m_maxFiles(maxFiles),
      m_formatter(std::make_unique<spdlog::pattern_formatter>()) {
    // The logging library's own limits and texts.
    if (maxSize == 0) {
        spdlog::throw_spdlog_ex("rotating sink constructor: max_size arg cannot be zero");
    }
    if (maxFiles > 200000) {
        spdlog::throw_spdlog_ex("rotating sink constructor: max_files arg cannot exceed 200000");
    }
    Open(false);
}

RotatingLogFile::RotatingLogFile(const RotatingLogFile& stale, int fd)
    : m_file(stale.m_file),
      m_maxSize(stale.m_maxSize),
      m_maxFiles(stale.m_maxFiles),
      m_size(stale.m_size),
      m_fd(fd),
      m_formatter(std::make_unique<spdlog::pattern_formatter>()) {}

std::unique_ptr<RotatingLogFile> RotatingLogFile::TakeOver() {
    return std::unique_ptr<RotatingLogFile>(new RotatingLogFile(*this, m_fd.release()));
}

void RotatingLogFile::set_pattern(const std::string& pattern) {
    m_formatter = std::make_unique<spdlog::pattern_formatter>(pattern);
}

void RotatingLogFile::set_formatter(std::unique_ptr<spdlog::formatter> formatter) {
    m_formatter = std::move(formatter);
}

void RotatingLogFile::Open(bool truncate) {
    constexpr int kOpenTries = 5;
    const int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (truncate ? O_TRUNC : 0);
    int error = 0;
    for (int attempt = 0; attempt < kOpenTries; ++attempt) {
        spdlog::details::os::create_dir(spdlog::details::os::dir_name(m_file));
        UniqueFD fd(::open(m_file.c_str(), flags, 0666));
        if (fd) {
            struct stat status {};
            m_size = fstat(fd.get(), &status) == 0 ? static_cast<size_t>(status.st_size) : 0;
            m_fd = std::move(fd);
            return;
        }
        error = errno;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    spdlog::throw_spdlog_ex("Failed opening file " + m_file + " for writing", error);
}

// name.log -> name.1.log -> ... -> name.<maxFiles>.log, the last one dropped.
void RotatingLogFile::Rotate() {
    m_fd.reset();
    for (size_t i = m_maxFiles; i > 0; --i) {
        const std::string source =
            spdlog::sinks::rotating_file_sink_st::calc_filename(m_file, i - 1);
        if (!spdlog::details::os::path_exists(source)) {
            continue;
        }
        const std::string target = spdlog::sinks::rotating_file_sink_st::calc_filename(m_file, i);
        auto rename = [&] {
            spdlog::details::os::remove(target);
            return spdlog::details::os::rename(source, target) == 0;
        };
        if (!rename()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!rename()) {
                const int error = errno;
                Open(true);  // the file must not grow past its limit either way
                spdlog::throw_spdlog_ex(
                    "rotating_file_sink: failed renaming " + source + " to " + target, error);
            }
        }
    }
    Open(true);
}

void RotatingLogFile::log(const spdlog::details::log_msg& message) {
    spdlog::memory_buf_t formatted;
    m_formatter->format(message, formatted);
    if (!m_fd) {
        Open(false);  // a rotation that failed to reopen, or a successor in a child
    }
    if (m_size + formatted.size() > m_maxSize && m_size > 0) {
        Rotate();
    }
    const char* data = formatted.data();
    size_t left = formatted.size();
    while (left > 0) {
        const ssize_t written = ::write(m_fd.get(), data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            spdlog::throw_spdlog_ex("Failed writing to file " + m_file, errno);
        }
        data += written;
        left -= static_cast<size_t>(written);
        m_size += static_cast<size_t>(written);
    }
}

std::shared_ptr<GuardedSink> MakeRotatingFileSink(const std::string& file, size_t maxSize,
                                                  size_t maxFiles) {
    return std::make_shared<GuardedSink>(
        std::make_unique<RotatingLogFile>(file, maxSize, maxFiles),
        [](spdlog::sinks::sink& stale) -> std::unique_ptr<spdlog::sinks::sink> {
            return static_cast<RotatingLogFile&>(stale).TakeOver();
        });
}
