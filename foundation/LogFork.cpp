#include "foundation/LogFork.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "foundation/LxLogger.h"

namespace {

constexpr std::chrono::milliseconds kSinkLockLimit{5000};

// A plain lock taken by polling: the timed wait of a timed mutex is a call that the thread
// sanitizer's build does not follow, so it would see every later unlock as a fault.
bool LockWithin(std::mutex& lock, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!lock.try_lock()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

struct ForkHandlerState {
    std::mutex mutex;  // held from the prepare step until the resume on either side
    std::vector<ForkParticipant*> participants;
    // From the prepare step to the resume: the sinks and the locks held over the fork.
    std::vector<std::shared_ptr<GuardedSink>> sinks;
    std::vector<std::mutex*> heldLocks;
};

// Never destroyed: a fork while the process exits still finds it.
ImmortalStatic<ForkHandlerState> s_state;

void PrepareFork() {
    ForkHandlerState& state = *s_state;
    state.mutex.lock();
    for (ForkParticipant* participant : state.participants) {
        participant->PrepareFork(state.sinks);
    }
    // No writer ever holds two sink locks at once, so taking them in any fixed order cannot
    // deadlock. Each lock once: every console sink shares one.
    state.heldLocks.push_back(&ConsoleSinkLock());
    for (const auto& sink : state.sinks) {
        std::mutex* lock = &sink->Lock();
        if (std::find(state.heldLocks.begin(), state.heldLocks.end(), lock) ==
            state.heldLocks.end()) {
            state.heldLocks.push_back(lock);
        }
    }
    // A writer stuck on its output (a standard output nobody reads) must not stop the fork for
    // good: a lock not had within the limit is left out (the child may then block on that sink).
    auto held = state.heldLocks.begin();
    while (held != state.heldLocks.end()) {
        if (LockWithin(**held, kSinkLockLimit)) {
            ++held;
        } else {
            std::fprintf(stderr, "Failed to hold a log sink over fork: busy for %d ms\n",
                         static_cast<int>(kSinkLockLimit.count()));
            held = state.heldLocks.erase(held);
        }
    }
}

void ReleaseSinks(ForkHandlerState& state) {
    for (auto lock = state.heldLocks.rbegin(); lock != state.heldLocks.rend(); ++lock) {
        (*lock)->unlock();
    }
    state.heldLocks.clear();
    state.sinks.clear();
}

void Resume(bool child) {
    ForkHandlerState& state = *s_state;
    ReleaseSinks(state);
    for (auto participant = state.participants.rbegin(); participant != state.participants.rend();
         ++participant) {
        if (child) {
            (*participant)->ResumeInChild();
        } else {
            (*participant)->ResumeInParent();
        }
    }
    state.mutex.unlock();
}

void ResumeInParent() {
    Resume(false);
}

void ResumeInChild() {
    Resume(true);
}

void RegisterOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Once per load; the C library drops the handlers when the library is unloaded.
        const int error = pthread_atfork(PrepareFork, ResumeInParent, ResumeInChild);
        if (error != 0) {
            std::fprintf(stderr, "Failed to register the loggers' fork handlers: %s\n",
                         std::generic_category().message(error).c_str());
        }
    });
}

}  // namespace

void JoinForkHandler(ForkParticipant& participant) {
    RegisterOnce();
    ForkHandlerState& state = *s_state;
    std::lock_guard<std::mutex> lock(state.mutex);
    state.participants.push_back(&participant);
}

void LeaveForkHandler(ForkParticipant& participant) {
    ForkHandlerState& state = *s_state;
    std::lock_guard<std::mutex> lock(state.mutex);
    auto& list = state.participants;
    list.erase(std::remove(list.begin(), list.end(), &participant), list.end());
}
