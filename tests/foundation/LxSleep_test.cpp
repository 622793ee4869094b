/*
 * Checks two behaviours of LxSleepFor. A timer signal that interrupts the underlying sleep does
 * not end the sleep early. A hook installed with LxSetSleepHook receives the requested duration
 * instead of the process sleeping, until the hook is removed again.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/time.h>

#include <chrono>

#include "foundation/LxSleep.h"

namespace {

void IgnoreAlarm(int) {}

// Durations the hook received, in call order; the hook test clears it first, so it starts empty
// whichever test ran before.
std::vector<std::chrono::nanoseconds> s_requested;
void RecordSleep(std::chrono::nanoseconds duration) {
    s_requested.push_back(duration);
}

TEST(LxSleepTest, ASignalDoesNotCutTheSleepShort) {
    struct sigaction action {};
    action.sa_handler = IgnoreAlarm;  // no SA_RESTART: the signal interrupts nanosleep
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
    itimerval timer{};
    timer.it_value.tv_usec = 20000;     // first signal after 20 ms,
    timer.it_interval.tv_usec = 20000;  // then every 20 ms during the sleep
    ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);

    auto start = std::chrono::steady_clock::now();
    LxSleepFor(std::chrono::milliseconds(120));
    auto slept = std::chrono::steady_clock::now() - start;

    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &previous, nullptr);
    // The timer fires about five times during the sleep, so reaching 120 ms shows each interrupted
    // wait was resumed for its remainder.
    EXPECT_GE(slept, std::chrono::milliseconds(120));
}

TEST(LxSleepTest, AHookReplacesTheSleepUntilItIsRemoved) {
    s_requested.clear();
    EXPECT_EQ(LxSetSleepHook(&RecordSleep), nullptr);
    LxSleepFor(std::chrono::hours(1));
    EXPECT_EQ(LxSetSleepHook(nullptr), &RecordSleep);
    LxSleepFor(std::chrono::milliseconds(1));
    ASSERT_EQ(s_requested.size(), 1u);
    EXPECT_EQ(s_requested[0], std::chrono::hours(1));
}

}  // namespace
