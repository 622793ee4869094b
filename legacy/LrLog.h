// The legacy interface's logger: printf-style messages handed to an asynchronous spdlog logger
// "LrLog" that writes on its own worker thread to the console and, after SetLrLogPath, to
// rotating "LrLog.log" files. Reached through the library-wide `lrlog` (LentaraCamSDK.h).
//
// The object owns its thread pool, so it neither takes nor replaces spdlog's global pool that
// other users of spdlog in the process may rely on, and at its end it drops only its own
// registry entry.
#pragma once

#include <cstdarg>
#include <memory>
#include <string>
#include <vector>

#include <spdlog/async.h>
#include <spdlog/spdlog.h>

#include <LentaraSDK/LentaraCamSDK.h>

class LrLog {
public:
    static constexpr const char* kLoggerName = "LrLog";
    static constexpr size_t kQueueSize = 8192;
    static constexpr size_t kMessageSize = 4100;  // 4099 characters and the NUL

    // Throws spdlog's exception when a logger named "LrLog" is registered already.
    LrLog();
    ~LrLog();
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
    int Level() const { return m_level; }

private:
    void Log(spdlog::level::level_enum level, const char* format, va_list arguments)
        __attribute__((format(printf, 3, 0)));
    std::shared_ptr<spdlog::async_logger> MakeLogger(
        const std::vector<spdlog::sink_ptr>& sinks) const;

    // Declared first so that it goes last: its end lets the worker write out the queue.
    std::shared_ptr<spdlog::details::thread_pool> m_threadPool;
    spdlog::sink_ptr m_consoleSink;
    spdlog::sink_ptr m_fileSink;
    std::shared_ptr<spdlog::async_logger> m_logger;
    std::vector<spdlog::sink_ptr> m_sinks;
    std::vector<std::string> m_files;  // the file of each file sink, in m_sinks order
    int m_level = 3;
};

// The set-up exports' work (LcSetLogLevel, LcSetLrLogPath).
void LcLogSetLevel(LrLogLevel level);
void LcLogSetPath(const char* folder);

// Messages with the "[function][line] " prefix of the place where the macro stands. Nothing is
// logged while `lrlog` is empty (before load completes, after unload).
#define LR_LOG_AT(method, format, ...)                                            \
    do {                                                                          \
        if (lrlog) {                                                              \
            lrlog->method("[%s][%d] " format, __func__, __LINE__, ##__VA_ARGS__); \
        }                                                                         \
    } while (0)
#define LR_ERROR(format, ...) LR_LOG_AT(error, format, ##__VA_ARGS__)
#define LR_WARN(format, ...) LR_LOG_AT(warn, format, ##__VA_ARGS__)
#define LR_INFO(format, ...) LR_LOG_AT(info, format, ##__VA_ARGS__)
#define LR_DEBUG(format, ...) LR_LOG_AT(debug, format, ##__VA_ARGS__)
#define LR_TRACE(format, ...) LR_LOG_AT(trace, format, ##__VA_ARGS__)

// A message without the prefix, or with a prefix written by the caller.
#define LR_PLAIN(method, ...)           \
    do {                                \
        if (lrlog) {                    \
            lrlog->method(__VA_ARGS__); \
        }                               \
    } while (0)
