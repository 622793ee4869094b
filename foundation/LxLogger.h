// The shared logger of the current interface: one spdlog logger named "Lentara", reached from
// every source file through LxLogger::m_logger.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

#include <LentaraSDK/LentaraSDK.h>

#include "foundation/LogSite.h"

// Storage for a library-wide object that is constant-initialised (usable before any static
// initialiser of any file has run, whatever the link order) and never destroyed, so that a
// camera or manager that outlives the library's other statics can still log while the process
// exits. The object itself is made on first use and stays reachable until exit.
template <typename T>
class ImmortalStatic {
public:
    constexpr ImmortalStatic() = default;
    ImmortalStatic(const ImmortalStatic&) = delete;
    ImmortalStatic& operator=(const ImmortalStatic&) = delete;

    T& get() {
        if (m_object == nullptr) {
            m_object = new T();
        }
        return *m_object;
    }
    T* operator->() { return &get(); }
    T& operator*() { return get(); }

private:
    T* m_object = nullptr;
};

// The shared logger slot: behaves like the std::shared_ptr it holds.
class SharedLoggerSlot : public ImmortalStatic<std::shared_ptr<spdlog::logger>> {
public:
    constexpr SharedLoggerSlot() = default;
    spdlog::logger* operator->() { return get().get(); }
    explicit operator bool() { return static_cast<bool>(get()); }
    SharedLoggerSlot& operator=(std::shared_ptr<spdlog::logger> logger) {
        get() = std::move(logger);
        return *this;
    }
    std::shared_ptr<spdlog::logger> shared() { return get(); }
};

class LxLogger {
public:
    // Makes sure the shared logger exists.
    LxLogger();

    static void SetLogLevel(LX_LOG_LEVEL level);
    static void RecreateLogger();
    // Replaces the sinks by a rotating "lrlog.log" in `folder` plus the console; throws on failure.
    static void SetLogFile(const std::string& folder, size_t maxSize, size_t maxFiles);

    static int m_level;
    static ImmortalStatic<std::vector<spdlog::sink_ptr>> m_sinks;
    static SharedLoggerSlot m_logger;
};

// Every file that includes this header makes sure the logger exists before its own static
// initialisers or functions log.
static LxLogger s_lxLoggerInstance;

// Logs "[function][line] <message>" at `level`; the message's format string is checked at compile
// time. Nothing is formatted when the level is off.
template <typename... Args>
void LxLogAt(spdlog::level::level_enum level, const LxLogSite& site,
             fmt::format_string<Args...> format, Args&&... args) {
    if (!LxLogger::m_logger->should_log(level)) {
        return;
    }
    LxLogger::m_logger->log(level, "[{}][{}] {}", site.function, site.line,
                            fmt::format(format, std::forward<Args>(args)...));
}

// The everyday forms: the prefix names the function and line where the macro stands.
#define LX_LOG_TRACE(...) LxLogAt(spdlog::level::trace, LxLogSite(__func__, __LINE__), __VA_ARGS__)
#define LX_LOG_DEBUG(...) LxLogAt(spdlog::level::debug, LxLogSite(__func__, __LINE__), __VA_ARGS__)
#define LX_LOG_INFO(...) LxLogAt(spdlog::level::info, LxLogSite(__func__, __LINE__), __VA_ARGS__)
#define LX_LOG_WARN(...) LxLogAt(spdlog::level::warn, LxLogSite(__func__, __LINE__), __VA_ARGS__)
#define LX_LOG_ERROR(...) LxLogAt(spdlog::level::err, LxLogSite(__func__, __LINE__), __VA_ARGS__)
#define LX_LOG_CRITICAL(...) \
    LxLogAt(spdlog::level::critical, LxLogSite(__func__, __LINE__), __VA_ARGS__)
