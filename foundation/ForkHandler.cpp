#include "foundation/ForkHandler.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "foundation/LogSinks.h"
#include "foundation/LxLogger.h"

namespace {

// Step 1's bookkeeping. A thread enters excluded work under `entry`, which the handler holds from
// the prepare step to the resume, so no work begins while the process forks.
struct ExcludedWorkGate {
    std::mutex entry;
    std::atomic<int> inFlight{0};
    std::atomic<int> restingForOutput{0};
    std::atomic<int> restingForLock{0};
    std::atomic<bool> forking{false};
};

// Constant-initialised and never destroyed: work and forks during exit still find it.
ImmortalStatic<ExcludedWorkGate> s_gate;
thread_local int t_workDepth = 0;
thread_local bool t_resting = false;

constexpr size_t kParticipantsPerStage = 4;

struct ForkHandlerState {
    std::mutex mutex;  // held from the prepare step until the resume on either side
    // Per stage; more than one only while a second legacy logger lives (a test's).
    std::array<std::array<ForkParticipant*, kParticipantsPerStage>, kForkStages> participants{};
    ForkContext context;
};

ImmortalStatic<ForkHandlerState> s_state;

// What KeepForGood keeps, with room reserved when the handler is registered. Its lock is never
// held across a wait; the fork handler holds it over the fork.
struct KeptForGood {
    std::mutex lock;
    std::vector<std::shared_ptr<void>> objects;
};
constexpr size_t kKeptRoom = 64;

ImmortalStatic<KeptForGood> s_kept;

// Forks this process descends by (ForkDepth); written only by the child side of the handler.
std::atomic<unsigned> s_forkDepth{0};

void WaitForExcludedWork(ExcludedWorkGate& gate, ForkContext& context) {
    gate.entry.lock();
    gate.forking.store(true);
    // Work in flight either ends or comes to rest; nothing that is at rest goes on (ForkRestPoint
    // holds it), so once every thread in flight rests, none is inside what it guards.
    // A fork from inside such work (a callback of it) does not wait for itself.
    const int own = t_workDepth > 0 ? 1 : 0;
    int forOutput = 0;
    int forLock = 0;
    for (;;) {
        const int inFlight = gate.inFlight.load() - own;
        forOutput = gate.restingForOutput.load();
        forLock = gate.restingForLock.load();
        if (inFlight == forOutput + forLock) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    context.workLeftWaitingForOutput = forOutput > 0;
    context.workLeftWaitingForLock = forLock > 0;
}

void PrepareFork() noexcept {
    ForkHandlerState& state = *s_state;
    state.mutex.lock();
    state.context = ForkContext{};
    WaitForExcludedWork(*s_gate, state.context);
    // The limit starts once the work is done: from here on only output can hold the fork up.
    state.context.deadline = std::chrono::steady_clock::now() + kForkWaitLimit;
    for (const auto& stage : state.participants) {
        for (ForkParticipant* participant : stage) {
            if (participant != nullptr) {
                participant->PrepareFork(state.context);
            }
        }
    }
    HoldEverySinkForFork(state.context.deadline);
    // Last: a sink's renewal keeps its stale part here under the sink's lock.
    s_kept->lock.lock();
}

void Resume(bool child) noexcept {
    ForkHandlerState& state = *s_state;
    ReleaseEverySinkAfterFork(child);
    for (auto stage = state.participants.rbegin(); stage != state.participants.rend(); ++stage) {
        for (auto participant = stage->rbegin(); participant != stage->rend(); ++participant) {
            if (*participant == nullptr) {
                continue;
            }
            if (child) {
                (*participant)->ResumeInChild(state.context);
            } else {
                (*participant)->ResumeInParent();
            }
        }
    }
    ExcludedWorkGate& gate = *s_gate;
    if (child) {
        s_forkDepth.fetch_add(1, std::memory_order_relaxed);
        // The threads that were in flight are not here.
        gate.inFlight.store(t_workDepth > 0 ? 1 : 0);
        gate.restingForOutput.store(0);
        gate.restingForLock.store(0);
    }
    gate.forking.store(false);
    gate.entry.unlock();
    s_kept->lock.unlock();
    state.mutex.unlock();
}

void ResumeInParent() noexcept {
    Resume(false);
}

void ResumeInChild() noexcept {
    Resume(true);
}

void RegisterOnce() noexcept {
    static std::once_flag once;
    try {
        std::call_once(once, [] {
            s_kept->objects.reserve(kKeptRoom);
            // Once per load; the library stays mapped while the process lives.
            const int error = pthread_atfork(PrepareFork, ResumeInParent, ResumeInChild);
            if (error != 0) {
                std::fprintf(stderr, "Failed to register the fork handler: %s\n",
                             std::generic_category().message(error).c_str());
            }
        });
    } catch (const std::exception&) {
        std::fprintf(stderr, "Failed to register the fork handler\n");
    }
}

}  // namespace

void JoinForkHandler(ForkStage stage, ForkParticipant& participant) noexcept {
    RegisterOnce();
    ForkHandlerState& state = *s_state;
    std::lock_guard<std::mutex> lock(state.mutex);
    for (ForkParticipant*& place : state.participants[static_cast<size_t>(stage)]) {
        if (place == nullptr) {
            place = &participant;
            return;
        }
    }
    std::fprintf(stderr, "Failed to join the fork handler: stage %d is full\n",
                 static_cast<int>(stage));
}

void LeaveForkHandler(ForkStage stage, ForkParticipant& participant) noexcept {
    ForkHandlerState& state = *s_state;
    std::lock_guard<std::mutex> lock(state.mutex);
    auto& places = state.participants[static_cast<size_t>(stage)];
    auto kept = std::remove(places.begin(), places.end(), &participant);
    std::fill(kept, places.end(), nullptr);
}

ForkExcludedWork::ForkExcludedWork() noexcept {
    if (t_workDepth++ > 0) {
        return;
    }
    RegisterOnce();
    ExcludedWorkGate& gate = *s_gate;
    std::lock_guard<std::mutex> lock(gate.entry);
    gate.inFlight.fetch_add(1);
}

ForkExcludedWork::~ForkExcludedWork() {
    if (--t_workDepth == 0) {
        s_gate->inFlight.fetch_sub(1);
    }
}

ForkRestPoint::ForkRestPoint(Waits waits) noexcept {
    if (t_workDepth == 0 || t_resting) {
        return;  // outside excluded work, or resting already
    }
    t_resting = true;
    ExcludedWorkGate& gate = *s_gate;
    m_counter = waits == Waits::ForOutput ? &gate.restingForOutput : &gate.restingForLock;
    m_counter->fetch_add(1);
}

ForkRestPoint::~ForkRestPoint() {
    if (m_counter == nullptr) {
        return;
    }
    ExcludedWorkGate& gate = *s_gate;
    // Leaves the rest first and only then looks for a fork: a handler that counted this thread
    // as resting set `forking` before it counted, so the thread sees it and rests again.
    m_counter->fetch_sub(1);
    if (gate.forking.load()) {
        m_counter->fetch_add(1);
        while (gate.forking.load()) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        m_counter->fetch_sub(1);
    }
    t_resting = false;
}

namespace forkhandler {

unsigned ForkDepth() noexcept {
    return s_forkDepth.load(std::memory_order_relaxed);
}

void CountForks() noexcept {
    RegisterOnce();
}

bool LockBefore(std::mutex& lock, std::chrono::steady_clock::time_point deadline) noexcept {
    // Polled: the timed wait of a timed mutex is a call that the thread sanitizer's build does not
    // follow, so it would see every later unlock as a fault.
    while (!lock.try_lock()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

void KeepForGood(std::shared_ptr<void> object) {
    KeptForGood& kept = *s_kept;
    std::lock_guard<std::mutex> lock(kept.lock);
    kept.objects.push_back(std::move(object));
}

void KeepForGoodInChild(std::shared_ptr<void>& object) noexcept {
    KeptForGood& kept = *s_kept;
    if (kept.objects.size() < kept.objects.capacity()) {
        kept.objects.push_back(std::move(object));
    } else {
        new (&object) std::shared_ptr<void>();  // let go without ending it
    }
}

void RenewLockInChild(std::mutex& lock) noexcept {
    // A std::mutex has a trivial end on this platform; its storage is simply used again.
    new (&lock) std::mutex();
}

}  // namespace forkhandler
