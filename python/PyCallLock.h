// How the module's functions run: without the interpreter lock, so that a call that waits (a
// grab, a stream start, an upgrade, a register transfer) lets the other Python threads run, and,
// for a camera, one call at a time per camera object, so that threads sharing a camera get
// whole frames and whole transfers. The library itself does not serialise calls on one camera.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include <pybind11/pybind11.h>

#include <LentaraSDK/LentaraSDK.h>

namespace pylentara {

namespace py = pybind11;

// The calls on one camera object, one at a time. Waiting for it never holds the interpreter
// lock (the caller has released it), so a thread that holds the interpreter lock and wants this
// one cannot deadlock with the thread inside the call, which wants the interpreter lock back.
//
// A child made by fork() has only the thread that forked: a call lock that a thread of the
// parent held at the fork counts as free in the child (its holder is not there to let it go),
// and the child's calls on that camera get the library's own answer for a camera of the parent.
class CallLock {
public:
    CallLock() = default;
    CallLock(const CallLock&) = delete;
    CallLock& operator=(const CallLock&) = delete;

    // Waits until no other call holds the lock and takes it; the token goes to Release.
    uint64_t Acquire();
    // Lets the lock go, unless another call has it since (it took the lock of a holder that a
    // fork left behind).
    void Release(uint64_t token);

    // Registers the fork handlers that keep the locks' shared state usable in a child (once).
    static void PrepareForFork();

private:
    bool m_held = false;
    uint64_t m_generation = 0;  // the process generation (forks counted) of the holder
};

// A camera argument as the module's functions take it: the library's camera and the call lock
// of the Python camera object it came from (both empty for None).
struct CameraCall {
    std::shared_ptr<LxCamera> camera;
    std::shared_ptr<CallLock> lock;
};

// Holds a camera's call lock for one call (none: nothing to hold).
class CallLockGuard {
public:
    explicit CallLockGuard(CallLock* lock) : m_lock(lock) {
        if (m_lock != nullptr) {
            m_token = m_lock->Acquire();
        }
    }
    ~CallLockGuard() {
        if (m_lock != nullptr) {
            m_lock->Release(m_token);
        }
    }
    CallLockGuard(const CallLockGuard&) = delete;
    CallLockGuard& operator=(const CallLockGuard&) = delete;

private:
    CallLock* m_lock;
    uint64_t m_token = 0;
};

// `Function` bound for Python: called without the interpreter lock. It must take and return
// library-side values only (no Python object is touched while the lock is released).
template <auto Function>
struct Released;

template <typename Result, typename... Args, Result (*Function)(Args...)>
struct Released<Function> {
    static Result Call(Args... args) {
        py::gil_scoped_release released;
        return Function(std::forward<Args>(args)...);
    }
};

// `Function`, whose first parameter is the camera, bound for Python: called without the
// interpreter lock, holding the camera object's call lock.
template <auto Function>
struct OnCamera;

template <typename Result, typename... Args, Result (*Function)(std::shared_ptr<LxCamera>, Args...)>
struct OnCamera<Function> {
    static Result Call(CameraCall call, Args... args) {
        py::gil_scoped_release released;
        CallLockGuard guard(call.lock.get());
        return Function(std::move(call.camera), std::forward<Args>(args)...);
    }
};

}  // namespace pylentara
