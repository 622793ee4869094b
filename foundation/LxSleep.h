// The one place where the library waits: bus retries, status polls and firmware upgrades all sleep
// through LxSleepFor, so tests can make every wait instant (and see how long the code would have
// waited) by installing a hook.
#pragma once

#include <chrono>

// Blocks the calling thread for `duration`. A sleep that a signal interrupts goes on for the time
// that was left.
void LxSleepFor(std::chrono::nanoseconds duration);

// Replaces the real sleep by `hook` (nullptr restores it) and returns the hook it replaces.
// Meant for tests; the hook runs on the thread that sleeps.
using LxSleepHook = void (*)(std::chrono::nanoseconds duration);
LxSleepHook LxSetSleepHook(LxSleepHook hook);
