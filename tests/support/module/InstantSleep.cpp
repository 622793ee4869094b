/*
 * Swaps the library's sleep hook for one that only appends each requested duration to a
 * process-wide list under a mutex. Construction empties the list and installs the hook;
 * destruction restores the previous hook. The list is shared, not per object.
 */
#include "InstantSleep.h"

#include <mutex>

namespace {

std::mutex s_mutex;
std::vector<std::chrono::nanoseconds> s_sleeps;

void RecordSleep(std::chrono::nanoseconds duration) {
    std::lock_guard<std::mutex> lock(s_mutex);
    s_sleeps.push_back(duration);
}

}  // namespace

InstantSleep::InstantSleep() {
    Clear();
    m_previous = LxSetSleepHook(&RecordSleep);
}

InstantSleep::~InstantSleep() {
    LxSetSleepHook(m_previous);
}

std::vector<std::chrono::nanoseconds> InstantSleep::Sleeps() const {
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_sleeps;
}

std::chrono::nanoseconds InstantSleep::Total() const {
    std::chrono::nanoseconds total{0};
    // Sums a locked copy of the list, so sleeps recorded during the loop are not counted.
    for (auto sleep : Sleeps()) {
        total += sleep;
    }
    return total;
}

void InstantSleep::Clear() {
    std::lock_guard<std::mutex> lock(s_mutex);
    s_sleeps.clear();
}
