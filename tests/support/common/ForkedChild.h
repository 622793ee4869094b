// Code run in a forked child under a time limit, so that a child that hangs fails the test
// rather than stopping it.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace forked {

// The sanitizer runtime's allocator of this toolchain keeps no fork handlers of its own: a child
// forked while another thread of the parent allocates may wait in its first allocation for good.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAllocatorForkSafe = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAllocatorForkSafe = false;
#else
constexpr bool kAllocatorForkSafe = true;
#endif
#else
constexpr bool kAllocatorForkSafe = true;
#endif

struct ChildResult {
    bool ended = false;  // the child ended by itself within its time
    int status = 0;      // as waitpid gives it
    std::string report;  // the lines the child sent with Report

    // Ended within its time through exit(0).
    bool ExitedWithZero() const;
    // The outcome in words, for a failure message.
    std::string Describe() const;
};

// Forks; the child runs `body` with its standard output on /dev/null and leaves through
// std::exit with the body's result (2 when it throws), so its exit handlers and static
// destructors run. A child still running after `limit` is killed.
ChildResult RunInChild(const std::function<int()>& body,
                       std::chrono::milliseconds limit = std::chrono::seconds(10));

// In the child: one line for the parent's ChildResult::report.
void Report(const std::string& line);

}  // namespace forked
