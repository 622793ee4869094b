// The library's one fork handler for both of its loggers.
//
// A child of fork() has only the thread that forked. Every lock another thread held at that
// moment stays locked in the child for good, so before the fork the handler brings each logger
// to a state in which nothing of it is held: it stops the loggers' set-up changes, lets the
// legacy logger's worker write out its queue and rest outside its sinks, and then takes every
// sink's lock (the console's one and each file's), so no thread is inside a sink when the
// process is copied. After the fork every lock is released again, in the parent and in the
// child, and each logger makes in the child what a child lacks (the legacy logger a worker).
#pragma once

#include <memory>
#include <vector>

#include "foundation/LogSinks.h"

class ForkParticipant {
public:
    virtual ~ForkParticipant() = default;
    // Before fork(), on the forking thread: stop set-up changes and bring any worker of the
    // logger to rest outside every sink; then add the sinks it writes to.
    virtual void PrepareFork(std::vector<std::shared_ptr<GuardedSink>>& sinks) = 0;
    // After fork(), once the sinks are released, on the parent's and the child's side.
    virtual void ResumeInParent() = 0;
    virtual void ResumeInChild() = 0;
};

// Makes `participant` part of the fork handler (registered with the C library on the first call)
// until it leaves. Participants prepare in the order they joined and resume in reverse order.
void JoinForkHandler(ForkParticipant& participant);
void LeaveForkHandler(ForkParticipant& participant);
