#include "python/PyCallLock.h"

#include <pthread.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>
#include <system_error>

namespace pylentara {

namespace {

// What every call lock shares. The mutex is held for a few instructions at a time only (never
// during a call, never while waiting for the interpreter lock), so the fork handler's wait for
// it is short.
struct SharedState {
    std::mutex mutex;
    std::condition_variable released;
    uint64_t generation = 0;  // forks this process descends by
};

// Never destroyed: a thread may still take or let go of a call lock while the process exits.
SharedState& Shared() {
    static SharedState* state = new SharedState();
    return *state;
}

void PrepareFork() {
    Shared().mutex.lock();
}

void ResumeInParent() {
    Shared().mutex.unlock();
}

void ResumeInChild() {
    SharedState& state = Shared();
    // The threads that waited on the condition in the parent are not in the child, and its
    // bookkeeping still counts them: a new one in its place (the old one is not destroyed, as
    // destroying a condition with waiters may wait for them). Locks held in the parent belong
    // to an older generation from now on.
    new (&state.released) std::condition_variable();
    ++state.generation;
    state.mutex.unlock();
}

}  // namespace

void CallLock::PrepareForFork() {
    static std::once_flag once;
    std::call_once(once, [] {
        Shared();
        const int error = pthread_atfork(PrepareFork, ResumeInParent, ResumeInChild);
        if (error != 0) {
            std::fprintf(stderr, "Failed to register the camera call locks' fork handlers: %s\n",
                         std::generic_category().message(error).c_str());
        }
    });
}

uint64_t CallLock::Acquire() {
    SharedState& state = Shared();
    std::unique_lock<std::mutex> lock(state.mutex);
    state.released.wait(lock, [&] { return !m_held || m_generation != state.generation; });
    m_held = true;
    m_generation = state.generation;
    return m_generation;
}

void CallLock::Release(uint64_t token) {
    SharedState& state = Shared();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (!m_held || m_generation != token) {
            return;
        }
        m_held = false;
    }
    state.released.notify_all();
}

}  // namespace pylentara
