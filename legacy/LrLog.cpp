#include "legacy/LrLog.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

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

// Made at load; a failure (a logger "LrLog" registered by someone else already) must not end
// the host process, so the legacy interface then runs without messages.
std::unique_ptr<LrLog> CreateLrLog() {
    try {
        return std::make_unique<LrLog>();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "LrLog: %s\n", error.what());
    }
    return nullptr;
}

}  // namespace

// Start-up order: the logger first, then the message table; unload destroys them in reverse.
LX_API std::unique_ptr<LrLog> lrlog = CreateLrLog();
LX_API std::string m_FWDWNLOAD_ERROR_MSG[10] = {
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

LrLog::LrLog() {
    m_threadPool = std::make_shared<spdlog::details::thread_pool>(kQueueSize, kWorkerThreads);
    m_consoleSink =
        std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::automatic);
    m_consoleSink->set_pattern(kPattern);
    m_sinks.push_back(m_consoleSink);
    m_files.emplace_back();
    m_logger = MakeLogger(m_sinks);
    spdlog::register_logger(m_logger);
}

LrLog::~LrLog() {
    try {
        if (spdlog::get(kLoggerName) == m_logger) {
            spdlog::drop(kLoggerName);
        }
    } catch (...) {
        // The registry is spdlog's; failing to reach it leaves nothing of ours behind.
    }
    m_logger.reset();
    m_sinks.clear();
    m_fileSink.reset();
    m_consoleSink.reset();
    m_threadPool.reset();
}

std::shared_ptr<spdlog::async_logger> LrLog::MakeLogger(
    const std::vector<spdlog::sink_ptr>& sinks) const {
    auto logger =
        std::make_shared<spdlog::async_logger>(kLoggerName, sinks.begin(), sinks.end(),
                                               m_threadPool, spdlog::async_overflow_policy::block);
    logger->set_level(static_cast<spdlog::level::level_enum>(m_level));
    return logger;
}

void LrLog::Log(spdlog::level::level_enum level, const char* format, va_list arguments) {
    // Each call formats into a buffer of its own, so messages of several threads stay intact.
    char message[kMessageSize];
    int written = std::vsnprintf(message, sizeof(message), format, arguments);
    if (written < 0) {
        message[0] = '\0';
    }
    m_logger->log(level, spdlog::string_view_t(message));
    m_logger->flush();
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

    auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(file, kMaxFileSize,
                                                                       kMaxFiles, false);
    sink->set_pattern(kPattern);
    std::vector<spdlog::sink_ptr> sinks = m_sinks;
    sinks.push_back(sink);
    std::shared_ptr<spdlog::async_logger> logger = MakeLogger(sinks);

    spdlog::drop(kLoggerName);
    m_sinks = std::move(sinks);
    m_files.push_back(file);
    m_fileSink = sink;
    m_logger = logger;
    spdlog::register_logger(m_logger);
}

void LrLog::SetLevel(int level) {
    spdlog::drop(kLoggerName);
    m_level = (level >= 0 && level < kLevelOff) ? level : kLevelOff;
    m_logger->set_level(static_cast<spdlog::level::level_enum>(m_level));
    spdlog::register_logger(m_logger);
}

void LcLogSetLevel(LrLogLevel level) {
    if (lrlog) {
        lrlog->SetLevel(static_cast<int>(level));
    }
}

void LcLogSetPath(const char* folder) {
    if (lrlog) {
        lrlog->SetLrLogPath(folder);
    }
}
