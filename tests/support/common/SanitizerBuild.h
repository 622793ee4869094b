// Whether the test program runs under a sanitizer. Its processes start, fork and end far more
// slowly there, so a test that repeats something thousands of times to catch a rare fault
// repeats it fewer times (the sanitizer reports such a fault itself the first time it happens).
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TEST_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TEST_UNDER_SANITIZER 1
#endif
#endif

#ifdef TEST_UNDER_SANITIZER
constexpr int kSanitizerRepeatDivisor = 10;
#else
constexpr int kSanitizerRepeatDivisor = 1;
#endif
