/*
 * Sends every wait through one atomic hook. When a hook is installed, LxSleepFor hands it the
 * duration instead of sleeping. Otherwise RealSleep sleeps with nanosleep.
 */
#include "foundation/LxSleep.h"

#include <atomic>
#include <cerrno>
#include <ctime>

namespace {

std::atomic<LxSleepHook> s_sleepHook{nullptr};

void RealSleep(std::chrono::nanoseconds duration) {
    // Zero and negative durations return without a system call.
    if (duration <= std::chrono::nanoseconds::zero()) {
        return;
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
    timespec remaining{};
    remaining.tv_sec = static_cast<time_t>(seconds.count());
    // For example, 1.5 s gives tv_sec 1 and tv_nsec 500000000.
    remaining.tv_nsec = static_cast<long>((duration - seconds).count());
    // nanosleep reports the unslept time when a signal handler interrupts it.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

}  // namespace

void LxSleepFor(std::chrono::nanoseconds duration) {
    LxSleepHook hook = s_sleepHook.load();
    if (hook != nullptr) {
        hook(duration);
        return;
    }
    RealSleep(duration);
}

LxSleepHook LxSetSleepHook(LxSleepHook hook) {
    return s_sleepHook.exchange(hook);
}
