// The legacy interface's logger: printf-style messages handed to an asynchronous spdlog logger
// "LrLog" that writes on its own worker thread to the console and, after SetLrLogPath, to
// rotating "LrLog.log" files. Reached through the library-wide `lrlog` (LentaraCamSDK.h).
//
// The object owns its thread pool, so it neither takes nor replaces spdlog's global pool that
// other users of spdlog in the process may rely on, and at its end it drops only its own
// registry entry.
//
// Messages may be logged from any thread while another changes the log path or the level: the
// logger in use is swapped atomically, and every logger made stays alive as long as the object,
// so a caller that picked up the previous one finishes with it safely.
//
// fork(): the logger takes part in the library's one fork handler (foundation/ForkHandler.h),
// after the current interface's logger. The child has no worker thread, so `lrlog` there gets a
// pool and a logger of its own over the same sinks and level at its first use (not in the fork
// handler: that takes the logging library's locks and makes a thread), and the inherited pool is
// left alone for good (ending it would wait for its worker). Before the fork the worker is brought
// to a stop between messages, with every sink flushed, so the child inherits no lock it held and
// no output it had not written; a worker stuck on its output is not waited for past the fork
// handler's limit.
#pragma once

#include <atomic>
#include <cstdarg>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/async.h>
#include <spdlog/spdlog.h>

#include <LentaraSDK/LentaraCamSDK.h>

#include "foundation/ForkHandler.h"
#include "foundation/LogSite.h"

class LrLog final : public ForkParticipant {
public:
    static constexpr const char* kLoggerName = "LrLog";
    static constexpr size_t kQueueSize = 8192;
    static constexpr size_t kMessageSize = 4100;  // 4099 characters and the NUL

    // Throws spdlog's exception when a logger named "LrLog" is registered already.
    LrLog();
    // A logger that drops every message and refuses a log path: what the library keeps when
    // the real one cannot be made.
    struct Silent {};
    explicit LrLog(Silent) noexcept;
    ~LrLog() override;
    LrLog(const LrLog&) = delete;
    LrLog& operator=(const LrLog&) = delete;

    void error(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void warn(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void info(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void debug(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void trace(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Adds a rotating "LrLog.log" in `folder` (nothing when that file is a sink already) and
    // rebuilds the logger over all sinks. Throws when the file cannot be opened; the sinks and the
    // logger then stay as they were.
    void SetLrLogPath(const char* folder);
    // Values 0..5 are kept, any other becomes 6 (off).
    void SetLevel(int level);
    int Level() const { return m_level.load(std::memory_order_relaxed); }

    // Its part in the fork handler, which the object joins when it is made and leaves at its end.
    void PrepareFork(const ForkContext& context) noexcept override;
    void ResumeInParent() noexcept override;
    void ResumeInChild(const ForkContext& context) noexcept override;

private:
    class ForkBarrier;

    void Log(spdlog::level::level_enum level, const char* format, va_list arguments)
        __attribute__((format(printf, 3, 0)));
    std::shared_ptr<spdlog::async_logger> MakeLogger(
        const std::vector<spdlog::sink_ptr>& sinks) const;
    // Makes `logger` the one messages go to; the caller holds m_setupMutex.
    void Install(std::shared_ptr<spdlog::async_logger> logger);
    // In a child of fork(), before the first use: a worker and a logger of its own. The first
    // form takes m_setupMutex, the second needs it held.
    void StartWorkerInChild();
    void StartWorkerInChildLocked();

    // Ended first (the destructor): its end lets the worker write out the queue.
    std::shared_ptr<spdlog::details::thread_pool> m_threadPool;
    spdlog::sink_ptr m_consoleSink;
    spdlog::sink_ptr m_fileSink;
    // Every logger made, the current one last; a message goes to the one m_logger points to.
    std::vector<std::shared_ptr<spdlog::async_logger>> m_loggers;
    std::atomic<spdlog::async_logger*> m_logger{nullptr};
    std::vector<spdlog::sink_ptr> m_sinks;
    std::vector<std::string> m_files;  // the file of each file sink, in m_sinks order
    std::atomic<int> m_level{3};
    // Serialises the changes of path and level with each other and with fork().
    std::mutex m_setupMutex;
    bool m_forkHoldsSetup = false;  // PrepareFork took m_setupMutex
    // A child of fork() whose worker is still to be made.
    std::atomic<bool> m_childWithoutWorker{false};
    // From PrepareFork to the resume in the parent: the barrier and the logger whose flush
    // request brings the worker to it.
    std::shared_ptr<ForkBarrier> m_forkBarrier;
    std::shared_ptr<spdlog::async_logger> m_forkPause;
};

// The legacy logger as the library reaches it: the same object as the exported `lrlog`, under a
// name of the library's own. Set at load and never changed or destroyed; empty only while the
// library's start-up has not reached it.
extern LrLog* lrlogInternal;

// The texts of the exported m_FWDWNLOAD_ERROR_MSG, by download result, as constants that exit
// does not destroy.
extern const char* const kFirmwareDownloadResultNames[10];

// The set-up exports' work (LcSetLogLevel, LcSetLrLogPath).
void LcLogSetLevel(LrLogLevel level);
void LcLogSetPath(const char* folder);

// Messages with the "[function][line] " prefix of the place where the macro stands. Nothing is
// logged before the library's start-up has made the logger.
#define LR_ERROR(format, ...) LR_LOG_AT(error, LxLogSite(), format, ##__VA_ARGS__)
#define LR_WARN(format, ...) LR_LOG_AT(warn, LxLogSite(), format, ##__VA_ARGS__)
#define LR_INFO(format, ...) LR_LOG_AT(info, LxLogSite(), format, ##__VA_ARGS__)
#define LR_DEBUG(format, ...) LR_LOG_AT(debug, LxLogSite(), format, ##__VA_ARGS__)
#define LR_TRACE(format, ...) LR_LOG_AT(trace, LxLogSite(), format, ##__VA_ARGS__)

// The same with the prefix of `where`: a site (a helper's defaulted `LxLogSite site = {}` names
// its caller's place) or the name of the operation the message is for, logged with the line
// where the macro stands.
#define LR_ERROR_AT(where, format, ...) LR_LOG_AT(error, where, format, ##__VA_ARGS__)
#define LR_WARN_AT(where, format, ...) LR_LOG_AT(warn, where, format, ##__VA_ARGS__)
#define LR_INFO_AT(where, format, ...) LR_LOG_AT(info, where, format, ##__VA_ARGS__)
#define LR_DEBUG_AT(where, format, ...) LR_LOG_AT(debug, where, format, ##__VA_ARGS__)
#define LR_TRACE_AT(where, format, ...) LR_LOG_AT(trace, where, format, ##__VA_ARGS__)

#define LR_LOG_AT(method, where, format, ...)                                       \
    do {                                                                            \
        if (lrlogInternal) {                                                        \
            const LxLogSite lrSite{where};                                          \
            lrlogInternal->method("[%s][%d] " format, lrSite.function, lrSite.line, \
                                  ##__VA_ARGS__);                                   \
        }                                                                           \
    } while (0)

// A message without the prefix, or with a prefix written by the caller.
#define LR_PLAIN(method, ...)                   \
    do {                                        \
        if (lrlogInternal) {                    \
            lrlogInternal->method(__VA_ARGS__); \
        }                                       \
    } while (0)
