#include <pthread.h>

#include <system_error>
#include <utility>

#include "camera/manager/LxCameraManager.h"
#include "foundation/LxLogger.h"

std::shared_ptr<LxCameraManager> LxCameraManagerSlot::GetOrCreate() {
    RegisterForkHandlers();
    std::lock_guard<std::mutex> lock(m_lock);
    if (!*m_manager) {
        *m_manager = LxCameraManager::Create();
    }
    return *m_manager;
}

std::shared_ptr<LxCameraManager> LxCameraManagerSlot::Get() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return *m_manager;
}

void LxCameraManagerSlot::reset() noexcept {
    std::shared_ptr<LxCameraManager> dropped;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        dropped.swap(*m_manager);
    }
    // A call still running on the manager ends it; otherwise it ends here, outside the lock.
}

// A child forked while another thread of the parent discovers would find the slot or the
// enumeration locked for good: fork() waits until both are free and holds them across.
// Registered on first use, after the loggers registered theirs at load, so that the C library
// runs this preparation before theirs: an enumeration holding the lock may still log.
void LxCameraManagerSlot::RegisterForkHandlers() {
    static std::once_flag registered;
    std::call_once(registered, [] {
        const int error = pthread_atfork(PrepareFork, ResumeAfterFork, ResumeAfterFork);
        if (error != 0) {
            LX_LOG_ERROR("Failed to register the fork handlers: {}",
                         std::generic_category().message(error));
        }
    });
}

void LxCameraManagerSlot::PrepareFork() noexcept {
    m_cameraManager.m_lock.lock();
    if (*m_cameraManager.m_manager) {
        (*m_cameraManager.m_manager)->m_enumeration.lock();
    }
}

// In the parent and in the child alike: the thread that forked holds both locks.
void LxCameraManagerSlot::ResumeAfterFork() noexcept {
    if (*m_cameraManager.m_manager) {
        (*m_cameraManager.m_manager)->m_enumeration.unlock();
    }
    m_cameraManager.m_lock.unlock();
}
