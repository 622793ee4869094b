#include "foundation/LxLogger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

namespace {

constexpr const char* kLoggerName = "Lentara";
constexpr const char* kPattern = "[%Y-%m-%d %H:%M:%S.%e] [%^%l%$] %v";

bool IsLevel(int level) {
    return level >= SPDLOG_LEVEL_TRACE && level <= SPDLOG_LEVEL_OFF;
}

// Tells whether a file can be created in `folder` without touching any file that is already
// there: the probe has a fresh unique name, is created exclusively (O_EXCL never follows a
// link) and only that file is removed again.
bool FolderIsWritable(const std::string& folder) {
    std::random_device device;
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string probe =
            folder + "/.lrlog-probe-" + std::to_string(getpid()) + "-" + std::to_string(device());
        int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
            std::filesystem::remove(probe);  // throws the file-system error when it fails
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

}  // namespace

// Constant-initialised: valid before any file's static initialisers run.
int LxLogger::m_level = SPDLOG_LEVEL_INFO;
ImmortalStatic<std::vector<spdlog::sink_ptr>> LxLogger::m_sinks;
SharedLoggerSlot LxLogger::m_logger;

LxLogger::LxLogger() {
    if (!m_logger) {
        RecreateLogger();
    }
}

void LxLogger::SetLogLevel(LX_LOG_LEVEL level) {
    m_level = static_cast<int>(level);
    if (m_logger && IsLevel(m_level)) {
        m_logger->set_level(static_cast<spdlog::level::level_enum>(m_level));
    }
}

void LxLogger::RecreateLogger() {
    auto console =
        std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::automatic);
    m_sinks->push_back(console);
    auto logger = std::make_shared<spdlog::logger>(kLoggerName, m_sinks->begin(), m_sinks->end());
    m_logger = logger;
    logger->flush_on(spdlog::level::info);
    SetLogLevel(static_cast<LX_LOG_LEVEL>(m_level));
    logger->set_pattern(kPattern, spdlog::pattern_time_type::local);
}

void LxLogger::SetLogFile(const std::string& folder, size_t maxSize, size_t maxFiles) {
    m_sinks->clear();

    std::error_code error;
    bool exists = std::filesystem::exists(folder, error);
    if (error) {
        exists = false;
    }
    if (!exists) {
        error.clear();
        std::filesystem::create_directories(folder, error);
        if (error || !std::filesystem::is_directory(folder, error)) {
            throw std::runtime_error("Failed to create log folder: " + folder);
        }
    }

    if (!FolderIsWritable(folder)) {
        throw std::runtime_error("Log folder is not writable: " + folder);
    }

    auto file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(folder + "/lrlog.log",
                                                                       maxSize, maxFiles, false);
    m_sinks->push_back(file);
    RecreateLogger();
}
