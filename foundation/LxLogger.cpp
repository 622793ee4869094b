#include "foundation/LxLogger.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>

#include "foundation/ForkHandler.h"
#include "foundation/LogSinks.h"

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

// Serialises the set-up calls (level, log file, rebuilds) with each other and with fork().
std::mutex s_setupMutex;

void SetLevelLocked(int level) {
    LxLogger::m_level = level;
    const std::shared_ptr<spdlog::logger> logger = LxLogger::m_logger.shared();
    if (logger && IsLevel(level)) {
        logger->set_level(static_cast<spdlog::level::level_enum>(level));
    }
}

void RecreateLoggerLocked() {
    LxLogger::m_sinks->push_back(MakeConsoleSink());
    auto logger = std::make_shared<spdlog::logger>(kLoggerName, LxLogger::m_sinks->begin(),
                                                   LxLogger::m_sinks->end());
    // Made whole before it is put in the slot: no thread logs through it half set up.
    logger->flush_on(spdlog::level::info);
    if (IsLevel(LxLogger::m_level)) {
        logger->set_level(static_cast<spdlog::level::level_enum>(LxLogger::m_level.load()));
    }
    logger->set_pattern(kPattern, spdlog::pattern_time_type::local);
    LxLogger::m_logger.Store(std::move(logger));
}

// The current logger's part in the fork handler: no set-up change and no read of the slot may be
// under way in another thread when the process is copied. A set-up call waiting for its output
// (a console nobody reads) is not waited for past the limit; the child then gets a fresh set-up
// lock, as it gets fresh sinks.
class LxLoggerFork final : public ForkParticipant {
public:
    void PrepareFork(const ForkContext& context) noexcept override {
        m_setupHad = forkhandler::LockBefore(s_setupMutex, context.deadline);
        LxLogger::m_logger.Mutex().lock();
    }
    void ResumeInParent() noexcept override {
        LxLogger::m_logger.Mutex().unlock();
        if (m_setupHad) {
            s_setupMutex.unlock();
        }
    }
    void ResumeInChild(const ForkContext&) noexcept override {
        LxLogger::m_logger.Mutex().unlock();
        if (m_setupHad) {
            s_setupMutex.unlock();
        } else {
            forkhandler::RenewLockInChild(s_setupMutex);
        }
    }

private:
    bool m_setupHad = false;
};

ImmortalStatic<LxLoggerFork> s_fork;

}  // namespace

// Constant-initialised: valid before any file's static initialisers run.
std::atomic<int> LxLogger::m_level{SPDLOG_LEVEL_INFO};
ImmortalStatic<std::vector<spdlog::sink_ptr>> LxLogger::m_sinks;
SharedLoggerSlot LxLogger::m_logger;

LxLogger::LxLogger() {
    bool made = false;
    {
        std::lock_guard<std::mutex> lock(s_setupMutex);
        if (!m_logger) {
            RecreateLoggerLocked();
            made = true;
        }
    }
    // Outside the set-up lock: the fork handler takes its own lock before the set-up lock.
    if (made) {
        JoinForkHandler(ForkStage::CurrentLogger, *s_fork);
    }
}

void LxLogger::SetLogLevel(LX_LOG_LEVEL level) {
    std::lock_guard<std::mutex> lock(s_setupMutex);
    SetLevelLocked(static_cast<int>(level));
}

void LxLogger::RecreateLogger() {
    std::lock_guard<std::mutex> lock(s_setupMutex);
    RecreateLoggerLocked();
}

void LxLogger::SetLogFile(const std::string& folder, size_t maxSize, size_t maxFiles) {
    std::lock_guard<std::mutex> lock(s_setupMutex);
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

    m_sinks->push_back(MakeRotatingFileSink(folder + "/lrlog.log", maxSize, maxFiles));
    RecreateLoggerLocked();
}
