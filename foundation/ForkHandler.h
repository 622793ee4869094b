// The library's one fork handler.
//
// A child of fork() has only the thread that forked. Every lock another thread held at that
// moment stays locked in the child for good, and every piece of work another thread had half
// done stays half done. So before the fork the handler brings the library to rest, step by step
// in a fixed order:
//   1. work that no child may inherit half done (the camera manager's discovery and camera
//      construction, every use of libusb): fork waits until each such call has ended or waits
//      for a lock or for log output, and holds it there until the fork is done;
//   2. the participants, in the order of ForkStage (the camera manager, the current logger's
//      set-up, the legacy logger's set-up and worker);
//   3. every live log sink: its lock is taken and what it buffered is written out, so a line is
//      never written by both processes.
// After the fork every lock is released again, in the parent and in the child, in reverse order.
//
// One rule for every lock held across a wait for output (a sink's, a logger's set-up, the
// legacy worker's pause): fork() waits for it at most kForkWaitLimit in all, where a writer to a
// standard output nobody reads waits for ever. Where a lock was not had, the child gets a fresh
// lock in its place and, for a sink, a fresh sink over the same output at its first use. Manager
// work left waiting gives the child fresh manager locks, or an empty manager slot when that work
// waited for output (it may have been half way). Locks never held across a wait (the handler's
// own, the sink registry, the logger slot) are simply taken.
//
// The child side calls no other library: it releases locks, puts fresh ones in place and sets
// flags. Whatever a child must rebuild (a sink, the legacy worker) is rebuilt there from
// ordinary code, not from the handler.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

constexpr std::chrono::milliseconds kForkWaitLimit{1000};

enum class ForkStage { CameraManager = 0, CurrentLogger = 1, LegacyLogger = 2 };
constexpr int kForkStages = 3;

struct ForkContext {
    // By when the locks held across output waits must be had.
    std::chrono::steady_clock::time_point deadline;
    // Step 1 left threads inside their work waiting for output: the child must not use what
    // that work had in hand, which may be half changed.
    bool workLeftWaitingForOutput = false;
    // Step 1 left threads inside their work waiting for a lock, or holding one they have just
    // got: their state is whole, but the child must not wait for their locks.
    bool workLeftWaitingForLock = false;
};

class ForkParticipant {
public:
    virtual ~ForkParticipant() = default;
    // Before fork(), on the forking thread, after the participants of earlier stages.
    virtual void PrepareFork(const ForkContext& context) noexcept = 0;
    // After fork(), once the sinks are released, on the parent's and the child's side.
    virtual void ResumeInParent() noexcept = 0;
    virtual void ResumeInChild(const ForkContext& context) noexcept = 0;
};

// Makes `participant` part of `stage` of the fork handler (registered with the C library on the
// first call) until it leaves; a stage's participants prepare in the order they joined. Both wait
// for a fork under way to end.
void JoinForkHandler(ForkStage stage, ForkParticipant& participant) noexcept;
void LeaveForkHandler(ForkStage stage, ForkParticipant& participant) noexcept;

// Marks the calling thread's work, for its whole life, as work that fork() waits for (step 1).
// Nests: only the outermost one counts.
class ForkExcludedWork {
public:
    ForkExcludedWork() noexcept;
    ~ForkExcludedWork();
    ForkExcludedWork(const ForkExcludedWork&) = delete;
    ForkExcludedWork& operator=(const ForkExcludedWork&) = delete;
};

// Marks, for its life, that the calling thread waits (for a lock, for log output). Inside
// excluded work the fork need not wait for the thread to come out; when a fork has begun in the
// meantime, the thread stays here until that fork is done.
class ForkRestPoint {
public:
    enum class Waits { ForOutput, ForLock };
    explicit ForkRestPoint(Waits waits) noexcept;
    ~ForkRestPoint();
    ForkRestPoint(const ForkRestPoint&) = delete;
    ForkRestPoint& operator=(const ForkRestPoint&) = delete;

private:
    std::atomic<int>* m_counter = nullptr;
};

namespace forkhandler {

// How many forks this process descends by, counted on the child side of the handler from its
// registration on: no system call, so a frame grab can ask it every time. Whoever compares it
// across a fork calls CountForks() first, which registers the handler if it is not yet.
unsigned ForkDepth() noexcept;
void CountForks() noexcept;

// Takes `lock`, trying until `deadline`; false when it was not had.
bool LockBefore(std::mutex& lock, std::chrono::steady_clock::time_point deadline) noexcept;

// In a child only: puts a fresh, unlocked lock where `lock` is, which a thread the child does
// not have may hold. The old one is never unlocked or destroyed.
void RenewLockInChild(std::mutex& lock) noexcept;

// Keep `object` reachable for the process's life without ending it: what a thread the process
// no longer has may still be using (a child's inherited logger pool, a manager or sink left half
// changed). The first form is for ordinary code. The second is for the child side of the fork
// handler, which holds what it needs: it takes no lock and makes no allocation while the room
// reserved beforehand lasts, and past it lets the object go unended.
void KeepForGood(std::shared_ptr<void> object);
void KeepForGoodInChild(std::shared_ptr<void>& object) noexcept;

}  // namespace forkhandler
