// The camera-independent functions of the current interface and the library's load order.
#include <LentaraSDK/LentaraSDK.h>

#include <exception>

#include "camera/api/LxCallFamily.h"
#include "camera/manager/LxCameraManager.h"
#include "foundation/LentaraVersion.h"
#include "foundation/LxLogger.h"

// Constant-initialised (empty before any initialiser runs) and never destroyed, like the logger a
// camera or the manager may still use while the process exits.
LxCameraManagerSlot m_cameraManager;

namespace {
constexpr size_t kLogFileSize = 0x500000;  // 5 MiB
constexpr size_t kLogFileCount = 3;
}  // namespace

void HelloLentaraSDK() {
    callfamily::CameraIndependent(__func__, [] {
        LxLogger::m_logger->info("Hello LentaraSDK!");
        LxLogger::m_logger->info("Version: {}", kLentaraVersionText);
    });
}

void LxSetLogLevel(LX_LOG_LEVEL level) {
    callfamily::CameraIndependent(__func__, [&] { LxLogger::SetLogLevel(level); });
}

int LxSetLogFile(const std::string& folder) {
    return callfamily::CameraIndependent(__func__, -1, [&] {
        try {
            LxLogger::SetLogFile(folder, kLogFileSize, kLogFileCount);
        } catch (const std::exception& e) {
            LxLogger::m_logger->error("Failed to set log file: {}", e.what());
            return -1;
        }
        return 0;
    });
}
