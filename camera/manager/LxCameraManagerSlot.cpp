#include <mutex>
#include <utility>

#include "camera/manager/LxCameraManager.h"
#include "foundation/ForkHandler.h"
#include "foundation/LxLogger.h"

namespace {

// The manager's part in the fork handler. The handler has waited for every discovery and camera
// construction to end or to wait; only a child whose parent had such a call waiting needs to do
// anything.
class ManagerFork final : public ForkParticipant {
public:
    void PrepareFork(const ForkContext&) noexcept override {}
    void ResumeInParent() noexcept override {}
    void ResumeInChild(const ForkContext& context) noexcept override {
        if (context.workLeftWaitingForOutput) {
            m_cameraManager.ForgetInChild();
        } else if (context.workLeftWaitingForLock) {
            m_cameraManager.RenewLocksInChild();
        }
    }
};

ImmortalStatic<ManagerFork> s_fork;

void JoinOnce() {
    static std::once_flag joined;
    std::call_once(joined, [] { JoinForkHandler(ForkStage::CameraManager, *s_fork); });
}

}  // namespace

// A fork while the process exits must not reach the slot once it is gone.
LxCameraManagerSlot::~LxCameraManagerSlot() {
    if (this == &m_cameraManager) {
        LeaveForkHandler(ForkStage::CameraManager, *s_fork);
    }
}

std::shared_ptr<LxCameraManager> LxCameraManagerSlot::GetOrCreate() {
    JoinOnce();
    ForkExcludedWork work;
    std::unique_lock<std::mutex> lock = [this] {
        ForkRestPoint resting(ForkRestPoint::Waits::ForLock);
        return std::unique_lock<std::mutex>(m_lock);
    }();
    if (!*m_manager) {
        *m_manager = LxCameraManager::Create();
    }
    return *m_manager;
}

std::shared_ptr<LxCameraManager> LxCameraManagerSlot::Get() const {
    ForkExcludedWork work;
    ForkRestPoint resting(ForkRestPoint::Waits::ForLock);
    std::lock_guard<std::mutex> lock(m_lock);
    return *m_manager;
}

void LxCameraManagerSlot::reset() noexcept {
    std::shared_ptr<LxCameraManager> dropped;
    {
        ForkExcludedWork work;
        ForkRestPoint resting(ForkRestPoint::Waits::ForLock);
        std::lock_guard<std::mutex> lock(m_lock);
        dropped.swap(*m_manager);
    }
    // A call still running on the manager ends it; otherwise it ends here, outside the lock.
}

void LxCameraManagerSlot::RenewLocksInChild() noexcept {
    forkhandler::RenewLockInChild(m_lock);
    if (*m_manager) {
        (*m_manager)->RenewLockInChild();
    }
}

void LxCameraManagerSlot::ForgetInChild() noexcept {
    forkhandler::RenewLockInChild(m_lock);
    // Let go of the parent's manager without ending it: its state may be half changed.
    std::shared_ptr<void> kept = std::move(*m_manager);
    forkhandler::KeepForGoodInChild(kept);
}
