// Device answers from the fuzzer's bytes. The fuzz targets define ioctl() themselves (the
// sanitizer's own is a weak symbol), so every ioctl the library makes while an input is armed is
// answered here: an answer fails with an errno, or fills what the call reads with input bytes.
// The fields a caller sets for the kernel to read (an enumeration's index, pad and code) are kept,
// as a driver keeps them. Once the input is used up every call fails with EINVAL, which ends
// every enumeration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "tests/fuzz/FuzzInput.h"

namespace fuzz {

// A request the target answers itself: true when it did, with `result` the ioctl result.
using SpecialAnswer = std::function<bool(unsigned long request, void* arg, int& result)>;

class FakeDevice {
public:
    explicit FakeDevice(Input& input, SpecialAnswer special = nullptr);
    ~FakeDevice();
    FakeDevice(const FakeDevice&) = delete;
    FakeDevice& operator=(const FakeDevice&) = delete;

    // The generic answer: 0 or -1 with errno set.
    int Answer(unsigned long request, void* arg);
    Input& Bytes() { return m_input; }

private:
    Input& m_input;
    SpecialAnswer m_special;
};

}  // namespace fuzz
