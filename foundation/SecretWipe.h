// Overwriting memory that held a secret (the loader password, and every buffer it travels in on
// its way to the device) before the memory is given back. explicit_bzero is a store the compiler
// may not drop, as it may drop a memset of memory that is never read again.
#pragma once

#include <string.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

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

// Secret bytes on the heap that wipe themselves when they go, on every path out of the scope that
// holds them (an exception included). The size is fixed once they are made: a buffer that grew
// would leave its old copy unwiped in freed memory.
class SecretBytes {
public:
    SecretBytes() = default;
    // Takes over the vector's buffer itself (a move makes no copy).
    explicit SecretBytes(std::vector<uint8_t>&& bytes) noexcept : m_bytes(std::move(bytes)) {}
    SecretBytes(const uint8_t* data, size_t size) : m_bytes(data, data + size) {}
    ~SecretBytes() { WipeSecret(m_bytes); }
    SecretBytes(SecretBytes&& other) noexcept : m_bytes(std::move(other.m_bytes)) {}
    SecretBytes& operator=(SecretBytes&& other) noexcept {
        if (this != &other) {
            WipeSecret(m_bytes);
            m_bytes = std::move(other.m_bytes);
        }
        return *this;
    }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    uint8_t* data() { return m_bytes.data(); }
    const uint8_t* data() const { return m_bytes.data(); }
    size_t size() const { return m_bytes.size(); }
    bool empty() const { return m_bytes.empty(); }

private:
    std::vector<uint8_t> m_bytes;
};

// A fixed number of secret bytes held in place (on the stack, in an object), wiped when they go.
template <size_t Size>
class SecretArray {
public:
    SecretArray() = default;
    ~SecretArray() { WipeSecret(m_bytes); }
    SecretArray(const SecretArray&) = delete;
    SecretArray& operator=(const SecretArray&) = delete;

    uint8_t* data() { return m_bytes.data(); }
    const uint8_t* data() const { return m_bytes.data(); }
    static constexpr size_t size() { return Size; }
    void fill(uint8_t value) { m_bytes.fill(value); }
    const std::array<uint8_t, Size>& bytes() const { return m_bytes; }

private:
    std::array<uint8_t, Size> m_bytes{};
};
