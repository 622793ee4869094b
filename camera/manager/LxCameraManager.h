// The library-wide camera manager behind LxDiscoverCameraDevices and LxInitialCameraDevice.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/ForkHandler.h"
#include "foundation/LxLogger.h"

class LxCamera;

class LxCameraManager {
public:
    virtual ~LxCameraManager() = default;
    // A new, unopened camera for the record at `index` of a fresh enumeration, or an empty
    // pointer when the index is out of range.
    virtual std::shared_ptr<LxCamera> InitialCameraDevice(int index) = 0;
    // One display string per camera of a fresh enumeration, in record order.
    virtual std::vector<std::string> DiscoverCameraDevices() = 0;

    static std::unique_ptr<LxCameraManager> Create();

protected:
    // Held around each enumeration and what is read from its records, so that calls from
    // several threads each get one whole enumeration of the board. Taken inside the work that
    // fork() waits for (ForkExcludedWork): waiting for it does not hold a fork up.
    std::unique_lock<std::mutex> LockEnumeration() {
        ForkRestPoint resting(ForkRestPoint::Waits::ForLock);
        return std::unique_lock<std::mutex>(m_enumeration);
    }

public:
    // The fork handler's child side, when manager work was left waiting for a lock: a fresh one.
    void RenewLockInChild() noexcept { forkhandler::RenewLockInChild(m_enumeration); }

private:
    std::mutex m_enumeration;
};

// Where the process keeps its one manager: empty until the first discovery makes it, from
// whichever thread comes first (the others wait for it). Callers hold their own reference for
// the length of a call, so that dropping the manager never pulls it from under a running call.
//
// fork(): every use of the slot and every discovery and camera construction of the manager is
// work that the fork handler waits for (ForkExcludedWork), so no child inherits an enumeration or
// a libusb call half done. A call that waits for output or for a lock meanwhile is not waited
// for; the child then gets an empty slot with a fresh lock, and its first discovery makes a
// manager of its own (a call left waiting for a lock only leaves the manager whole: the child
// gets fresh locks and keeps it).
class LxCameraManagerSlot {
public:
    constexpr LxCameraManagerSlot() noexcept = default;
    ~LxCameraManagerSlot();
    LxCameraManagerSlot(const LxCameraManagerSlot&) = delete;
    LxCameraManagerSlot& operator=(const LxCameraManagerSlot&) = delete;

    // The manager, made by the first call. A construction that throws leaves the slot empty
    // and the exception reaches the caller.
    std::shared_ptr<LxCameraManager> GetOrCreate();
    // The manager, or an empty pointer before the first discovery.
    std::shared_ptr<LxCameraManager> Get() const;
    // Empties the slot, as before the process's first discovery.
    void reset() noexcept;

    // The fork handler's child side, when manager work was left waiting for output: an empty
    // slot with a fresh lock; the manager the parent's threads were using is never touched again.
    void ForgetInChild() noexcept;
    // The same when it was left waiting for a lock only: fresh locks, the manager kept.
    void RenewLocksInChild() noexcept;

private:
    mutable std::mutex m_lock;
    // Never destroyed, like the slot itself: a thread may still discover or make a camera while
    // another runs exit().
    mutable ImmortalStatic<std::shared_ptr<LxCameraManager>> m_manager;
};

// The one manager of the process, kept until the process ends. Defined with the
// camera-independent functions, whose load order it belongs to.
extern LxCameraManagerSlot m_cameraManager;
