// Makes the library's waits (LxSleepFor) instant while an InstantSleep lives, and records each
// wait the code asked for, so tests check retry pauses and firmware delays without spending
// them. One at a time; the previous hook comes back when it goes.
#pragma once

#include <chrono>
#include <vector>

#include "foundation/LxSleep.h"

class InstantSleep {
public:
    InstantSleep();
    ~InstantSleep();
    InstantSleep(const InstantSleep&) = delete;
    InstantSleep& operator=(const InstantSleep&) = delete;

    std::vector<std::chrono::nanoseconds> Sleeps() const;
    std::chrono::nanoseconds Total() const;
    void Clear();

private:
    LxSleepHook m_previous;
};
