#include "legacy/LrLog.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>

#include <spdlog/sinks/sink.h>

#include "foundation/LogSinks.h"
#include "foundation/LxLogger.h"

namespace {

constexpr const char* kPattern = "%+";
constexpr const char* kFileName = "LrLog.log";
constexpr size_t kMaxFileSize = 0xA00000;
constexpr size_t kMaxFiles = 3;
constexpr size_t kWorkerThreads = 1;
constexpr int kLevelOff = 6;
bool SameFile(const std::string& a, const std::string& b) {
    if (a == b) {
        return true;
    }
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) && !error;
}

// The one legacy logger, in storage of its own: built at load and never destroyed, so that a
// thread still logging while another runs exit() keeps a working logger.
union LrLogStorage {
    constexpr LrLogStorage() : unused() {}
    ~LrLogStorage() {}  // leaves the logger alone
    char unused;
    LrLog logger;
};
LrLogStorage s_lrLogStorage;

// Made at load; a failure (a logger "LrLog" registered by someone else already, no thread to
// spare) must not end the host process, so the legacy interface then runs without messages.
LrLog* BuildLrLog() {
    try {
        return new (&s_lrLogStorage.logger) LrLog();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "LrLog: %s\n", error.what());
    }
    return new (&s_lrLogStorage.logger) LrLog(LrLog::Silent{});
}

}  // namespace

// AddressSanitizer registers a shared library's exported data by name, so an application's
// namesake would be registered in its place and reported as a clash: the sanitizer build keeps
// no redzones around the exported pointer.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LX_LRLOG_UNGUARDED __attribute__((no_sanitize("address")))
#endif
#endif
#ifndef LX_LRLOG_UNGUARDED
#define LX_LRLOG_UNGUARDED
#endif

// The exported `lrlog`: the logger's address from the moment the library is mapped (a constant,
// so a program that copies the variable at start-up copies the right value), never written and
// never destroyed. Its bytes are those of the std::unique_ptr the public header declares. The
// library itself reads neither name: an application with data of its own called lrlog takes
// over the exported name, but never what the library logs through.
static_assert(sizeof(std::unique_ptr<LrLog>) == sizeof(LrLog*),
              "the exported lrlog is one pointer");
extern "C" {
LX_LRLOG_UNGUARDED __attribute__((visibility("hidden"))) LrLog* lentaraExportedLrLog =
    &s_lrLogStorage.logger;
}
extern LX_API std::unique_ptr<LrLog> lrlog __attribute__((alias("lentaraExportedLrLog")));

LrLog* lrlogInternal = BuildLrLog();

const char* const kFirmwareDownloadResultNames[10] = {
    "SUCCESS",
    "FAILED",
    "INVALID_MEDIA_TYPE",
    "INVALID_FWSIGNATURE",
    "DEVICE_CREATE_FAILED",
    "INCORRECT_IMAGE_LENGTH",
    "INVALID_FILE",
    "SPI_FLASH_ERASE_FAILED",
    "CORRUPT_FIRMWARE_IMAGE_FILE",
    "I2C_EEPROM_UNKNOWN_SIZE",
};
// Made after the logger; the exported strings are destroyed by exit, so the library's own
// messages use the constant texts above.
LX_API std::string m_FWDWNLOAD_ERROR_MSG[10] = {
    kFirmwareDownloadResultNames[0], kFirmwareDownloadResultNames[1],
    kFirmwareDownloadResultNames[2], kFirmwareDownloadResultNames[3],
    kFirmwareDownloadResultNames[4], kFirmwareDownloadResultNames[5],
    kFirmwareDownloadResultNames[6], kFirmwareDownloadResultNames[7],
    kFirmwareDownloadResultNames[8], kFirmwareDownloadResultNames[9],
};

// The one sink of a flush request queued behind every message logged so far: the worker reaches
// it having written all of them, and waits there, holding no sink's lock, until the fork is done.
class LrLog::ForkBarrier final : public spdlog::sinks::sink {
public:
    void log(const spdlog::details::log_msg&) override {}
    void flush() override {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_reached = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_released; });
    }
    void set_pattern(const std::string&) override {}
    void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

    // A worker stuck on its output (a standard output nobody reads) must not stop the fork for
    // good: it is waited for until `deadline` only.
    bool WaitUntilReached(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_until(lock, deadline, [this] { return m_reached; });
    }
    void Release() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_reached = false;
    bool m_released = false;
};

LrLog::LrLog() {
    m_threadPool = std::make_shared<spdlog::details::thread_pool>(kQueueSize, kWorkerThreads);
    m_consoleSink = MakeConsoleSink();
    m_consoleSink->set_pattern(kPattern);
    m_sinks.push_back(m_consoleSink);
    m_files.emplace_back();
    std::shared_ptr<spdlog::async_logger> logger = MakeLogger(m_sinks);
    Install(logger);
    spdlog::register_logger(logger);
    JoinForkHandler(ForkStage::LegacyLogger, *this);
}

LrLog::LrLog(Silent) noexcept {}

LrLog::~LrLog() {
    LeaveForkHandler(ForkStage::LegacyLogger, *this);
    m_logger.store(nullptr);
    try {
        if (!m_loggers.empty() && spdlog::get(kLoggerName) == m_loggers.back()) {
            spdlog::drop(kLoggerName);
        }
    } catch (...) {
        // The registry is spdlog's; failing to reach it leaves nothing of ours behind.
    }
    // The worker first writes out the queue and ends; joining it also orders everything it did
    // with the sinks before their release here.
    m_threadPool.reset();
    m_loggers.clear();
    m_sinks.clear();
    m_fileSink.reset();
    m_consoleSink.reset();
}

std::shared_ptr<spdlog::async_logger> LrLog::MakeLogger(
    const std::vector<spdlog::sink_ptr>& sinks) const {
    auto logger =
        std::make_shared<spdlog::async_logger>(kLoggerName, sinks.begin(), sinks.end(),
                                               m_threadPool, spdlog::async_overflow_policy::block);
    logger->set_level(static_cast<spdlog::level::level_enum>(Level()));
    return logger;
}

void LrLog::Install(std::shared_ptr<spdlog::async_logger> logger) {
    // Loggers are kept to the end: a thread that picked up the previous pointer may still be
    // handing its message to that logger.
    m_logger.store(logger.get(), std::memory_order_release);
    m_loggers.push_back(std::move(logger));
}

void LrLog::Log(spdlog::level::level_enum level, const char* format, va_list arguments) {
    // Each call formats into a buffer of its own, so messages of several threads stay intact.
    char message[kMessageSize];
    int written = std::vsnprintf(message, sizeof(message), format, arguments);
    if (written < 0) {
        message[0] = '\0';
    }
    if (m_childWithoutWorker.load(std::memory_order_acquire)) {
        StartWorkerInChild();
    }
    spdlog::async_logger* logger = m_logger.load(std::memory_order_acquire);
    if (logger == nullptr) {
        return;  // a child of fork() whose worker could not be started
    }
    logger->log(level, spdlog::string_view_t(message));
    logger->flush();
}

#define LR_LOG_METHOD(method, level)              \
    void LrLog::method(const char* format, ...) { \
        va_list arguments;                        \
        va_start(arguments, format);              \
        Log(level, format, arguments);            \
        va_end(arguments);                        \
    }
LR_LOG_METHOD(error, spdlog::level::err)
LR_LOG_METHOD(warn, spdlog::level::warn)
LR_LOG_METHOD(info, spdlog::level::info)
LR_LOG_METHOD(debug, spdlog::level::debug)
LR_LOG_METHOD(trace, spdlog::level::trace)
#undef LR_LOG_METHOD

void LrLog::SetLrLogPath(const char* folder) {
    // An empty text would put the file at the root of the file system.
    if (folder == nullptr || folder[0] == '\0') {
        throw std::invalid_argument("Failed to set the log path: the folder is empty");
    }
    std::lock_guard<std::mutex> lock(m_setupMutex);
    StartWorkerInChildLocked();
    if (!m_threadPool) {
        throw std::runtime_error("Failed to set the log path: the log worker is not running");
    }
    std::string file = folder;
    if (file.back() != '/') {
        file += '/';
    }
    file += kFileName;
    for (const std::string& known : m_files) {
        if (!known.empty() && SameFile(known, file)) {
            return;  // a second sink would write every line twice and rotate the file twice
        }
    }

    auto sink = MakeRotatingFileSink(file, kMaxFileSize, kMaxFiles);
    sink->set_pattern(kPattern);
    std::vector<spdlog::sink_ptr> sinks = m_sinks;
    sinks.push_back(sink);
    std::shared_ptr<spdlog::async_logger> logger = MakeLogger(sinks);

    spdlog::drop(kLoggerName);
    m_sinks = std::move(sinks);
    m_files.push_back(file);
    m_fileSink = sink;
    Install(logger);
    spdlog::register_logger(logger);
}

void LrLog::SetLevel(int level) {
    std::lock_guard<std::mutex> lock(m_setupMutex);
    m_level = (level >= 0 && level < kLevelOff) ? level : kLevelOff;
    if (m_loggers.empty()) {
        return;  // a silent logger
    }
    StartWorkerInChildLocked();
    spdlog::drop(kLoggerName);
    const std::shared_ptr<spdlog::async_logger>& logger = m_loggers.back();
    logger->set_level(static_cast<spdlog::level::level_enum>(Level()));
    spdlog::register_logger(logger);
}

void LrLog::PrepareFork(const ForkContext& context) noexcept {
    // A set-up call waiting for its output is not waited for past the limit: the child then gets
    // a fresh set-up lock.
    m_forkHoldsSetup = forkhandler::LockBefore(m_setupMutex, context.deadline);
    if (!m_threadPool) {
        return;  // a child whose worker is still to be made: nothing is queued
    }
    try {
        // The barrier alone: the worker reaches it having written every message queued before
        // it (the console writes out each line, and the fork handler flushes the file sinks once
        // it holds their locks). The worker does not touch the sinks on this request: it is
        // queued from inside the fork handler, where a thread sanitizer does not see the queue
        // hand the sinks over, and would report their making as racing with their use.
        auto barrier = std::make_shared<ForkBarrier>();
        const std::vector<spdlog::sink_ptr> paused{barrier};
        auto pause = std::make_shared<spdlog::async_logger>(kLoggerName, paused.begin(),
                                                            paused.end(), m_threadPool,
                                                            spdlog::async_overflow_policy::block);
        m_forkBarrier = barrier;
        m_forkPause = pause;
        pause->flush();
        if (!barrier->WaitUntilReached(context.deadline)) {
            std::fprintf(stderr, "LrLog: Failed to pause the log worker before fork: no answer\n");
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "LrLog: Failed to pause the log worker before fork: %s\n",
                     error.what());
    }
}

void LrLog::ResumeInParent() noexcept {
    if (m_forkBarrier) {
        m_forkBarrier->Release();
        m_forkBarrier.reset();
    }
    m_forkPause.reset();
    if (m_forkHoldsSetup) {
        m_forkHoldsSetup = false;
        m_setupMutex.unlock();
    }
}

namespace {

// In a child of fork(): lets go of what the parent's worker may still use without releasing it
// (its end would wait for a worker that is not here, or free what that worker holds).
template <typename T>
void ForgetInChild(std::shared_ptr<T>& pointer) noexcept {
    std::shared_ptr<void> kept = std::move(pointer);
    forkhandler::KeepForGoodInChild(kept);
}

}  // namespace

void LrLog::ResumeInChild(const ForkContext&) noexcept {
    // Only this thread runs here. The inherited queue is never touched again: its lock may have
    // been held by a thread of the parent, and nobody takes its messages out. The worker of the
    // child is made at its first use, outside the fork handler.
    ForgetInChild(m_threadPool);
    ForgetInChild(m_forkPause);
    ForgetInChild(m_forkBarrier);
    m_childWithoutWorker.store(true, std::memory_order_release);
    if (m_forkHoldsSetup) {
        m_forkHoldsSetup = false;
        m_setupMutex.unlock();
    } else {
        forkhandler::RenewLockInChild(m_setupMutex);
    }
}

void LrLog::StartWorkerInChild() {
    std::lock_guard<std::mutex> lock(m_setupMutex);
    StartWorkerInChildLocked();
}

void LrLog::StartWorkerInChildLocked() {
    if (!m_childWithoutWorker.load(std::memory_order_acquire)) {
        return;
    }
    // The logging library's registry is left alone here: this runs on the first message of a
    // child, possibly while another thread of it runs exit() and so destroys that registry. The
    // next level or path set-up registers the child's logger in place of the parent's.
    try {
        m_threadPool = std::make_shared<spdlog::details::thread_pool>(kQueueSize, kWorkerThreads);
        Install(MakeLogger(m_sinks));
    } catch (const std::exception& error) {
        m_threadPool.reset();
        m_logger.store(nullptr);
        std::fprintf(stderr, "LrLog: Failed to start the log worker after fork: %s\n",
                     error.what());
    }
    m_childWithoutWorker.store(false, std::memory_order_release);
}

void LcLogSetLevel(LrLogLevel level) {
    if (lrlogInternal) {
        lrlogInternal->SetLevel(static_cast<int>(level));
    }
}

void LcLogSetPath(const char* folder) {
    if (lrlogInternal) {
        lrlogInternal->SetLrLogPath(folder);
    }
}
