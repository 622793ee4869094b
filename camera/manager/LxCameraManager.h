// The library-wide camera manager behind LxDiscoverCameraDevices and LxInitialCameraDevice.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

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
    // several threads each get one whole enumeration of the board.
    std::unique_lock<std::mutex> LockEnumeration() {
        return std::unique_lock<std::mutex>(m_enumeration);
    }

private:
    friend class LxCameraManagerSlot;  // holds the lock across fork()
    std::mutex m_enumeration;
};

// Where the process keeps its one manager: empty until the first discovery makes it, from
// whichever thread comes first (the others wait for it). Callers hold their own reference for
// the length of a call, so that dropping the manager never pulls it from under a running call.
class LxCameraManagerSlot {
public:
    constexpr LxCameraManagerSlot() noexcept = default;
    LxCameraManagerSlot(const LxCameraManagerSlot&) = delete;
    LxCameraManagerSlot& operator=(const LxCameraManagerSlot&) = delete;

    // The manager, made by the first call. A construction that throws leaves the slot empty
    // and the exception reaches the caller.
    std::shared_ptr<LxCameraManager> GetOrCreate();
    // The manager, or an empty pointer before the first discovery.
    std::shared_ptr<LxCameraManager> Get() const;
    // Empties the slot, as before the process's first discovery.
    void reset() noexcept;

private:
    static void RegisterForkHandlers();
    static void PrepareFork() noexcept;
    static void ResumeAfterFork() noexcept;

    mutable std::mutex m_lock;
    // Never destroyed, like the slot itself: a thread may still discover or make a camera while
    // another runs exit().
    mutable ImmortalStatic<std::shared_ptr<LxCameraManager>> m_manager;
};

// The one manager of the process, kept until the process ends. Defined with the
// camera-independent functions, whose load order it belongs to.
extern LxCameraManagerSlot m_cameraManager;
