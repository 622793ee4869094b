// The shared logger of the current interface: one spdlog logger named "Lentara", reached from
// every source file through LxLogger::m_logger.
//
// Any thread may log while another changes the level or the log file: the set-up calls are
// serialised by one lock, and the logger in use sits in a slot that hands every log site its
// own reference, so a logger (and its file) replaced meanwhile lives on until the last message
// written through it is done. Across fork() the library's one fork handler (ForkHandler.h) holds
// the set-up lock, the slot and every sink, so a child can log at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

#include <LentaraSDK/LentaraSDK.h>

#include "foundation/LogSite.h"

// Storage for a library-wide object that is constant-initialised (usable before any static
// initialiser of any file has run, whatever the link order) and never destroyed, so that a
// camera or manager that outlives the library's other statics can still log while the process
// exits. The object itself is made on first use, once even when several threads ask at once,
// and stays reachable until exit.
template <typename T>
class ImmortalStatic {
public:
    constexpr ImmortalStatic() = default;
    ImmortalStatic(const ImmortalStatic&) = delete;
    ImmortalStatic& operator=(const ImmortalStatic&) = delete;

    T& get() {
        T* object = m_object.load(std::memory_order_acquire);
        if (object == nullptr) {
            T* made = new T();
            if (m_object.compare_exchange_strong(object, made, std::memory_order_acq_rel)) {
                object = made;
            } else {
                delete made;  // another thread's object is the one; `object` now points to it
            }
        }
        return *object;
    }
    T* operator->() { return &get(); }
    T& operator*() { return get(); }

private:
    std::atomic<T*> m_object{nullptr};
};

// The shared logger slot. Every read hands out a reference of its own: `m_logger->info(...)`
// keeps the logger alive to the end of the statement, however soon another thread replaces it.
class SharedLoggerSlot {
public:
    constexpr SharedLoggerSlot() = default;
    SharedLoggerSlot(const SharedLoggerSlot&) = delete;
    SharedLoggerSlot& operator=(const SharedLoggerSlot&) = delete;

    std::shared_ptr<spdlog::logger> shared() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return *m_logger;
    }
    std::shared_ptr<spdlog::logger> operator->() { return shared(); }
    explicit operator bool() { return shared() != nullptr; }
    // Puts `logger` in the slot; the previous one is released outside the slot's lock.
    void Store(std::shared_ptr<spdlog::logger> logger) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_logger->swap(logger);
        }
    }
    // Held by the fork handler over fork().
    std::mutex& Mutex() { return m_mutex; }

private:
    std::mutex m_mutex;
    ImmortalStatic<std::shared_ptr<spdlog::logger>> m_logger;
};

class LxLogger {
public:
    // Makes sure the shared logger exists.
    LxLogger();

    static void SetLogLevel(LX_LOG_LEVEL level);
    static void RecreateLogger();
    // Replaces the sinks by a rotating "lrlog.log" in `folder` plus the console; throws on failure.
    static void SetLogFile(const std::string& folder, size_t maxSize, size_t maxFiles);

    static std::atomic<int> m_level;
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
    const std::shared_ptr<spdlog::logger> logger = LxLogger::m_logger.shared();
    if (!logger || !logger->should_log(level)) {
        return;
    }
    logger->log(level, "[{}][{}] {}", site.function, site.line,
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
