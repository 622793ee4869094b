// Overwriting memory that held a secret (the loader password, and every buffer it travels in on
// its way to the device) before the memory is given back. explicit_bzero is a store the compiler
// may not drop, as it may drop a memset of memory that is never read again.
#pragma once

#include <string.h>

#include <cstddef>

inline void WipeSecret(void* data, size_t size) {
    if (data != nullptr && size > 0) {
        explicit_bzero(data, size);
    }
}

// The bytes of a contiguous container (std::array, std::vector).
template <typename Bytes>
void WipeSecret(Bytes& bytes) {
    WipeSecret(bytes.data(), bytes.size() * sizeof(*bytes.data()));
}

// Wipes a buffer when the scope ends, whichever way the transfer in it ends.
class SecretWipeOnExit {
public:
    SecretWipeOnExit(void* data, size_t size) : m_data(data), m_size(size) {}
    template <typename Bytes>
    explicit SecretWipeOnExit(Bytes& bytes)
        : SecretWipeOnExit(bytes.data(), bytes.size() * sizeof(*bytes.data())) {}
    ~SecretWipeOnExit() { WipeSecret(m_data, m_size); }
    SecretWipeOnExit(const SecretWipeOnExit&) = delete;
    SecretWipeOnExit& operator=(const SecretWipeOnExit&) = delete;

private:
    void* m_data;
    size_t m_size;
};
