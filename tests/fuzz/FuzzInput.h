// What the fuzz targets share: reading the fuzzer's bytes piece by piece, and putting them in a
// file for the parsers that take a path.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace fuzz {

// The fuzzer's bytes, consumed from the front; reads past the end give zeros.
class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    size_t Left() const { return m_size - m_at; }
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    uint32_t Word() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            value |= static_cast<uint32_t>(Byte()) << (8 * i);
        }
        return value;
    }
    bool Flag() { return (Byte() & 1) != 0; }
    // Up to `count` bytes into `out`, the rest of `out` zero.
    void Fill(void* out, size_t count) {
        auto* bytes = static_cast<uint8_t*>(out);
        const size_t taken = std::min(count, Left());
        std::copy_n(m_data + m_at, taken, bytes);
        std::fill(bytes + taken, bytes + count, 0);
        m_at += taken;
    }
    std::vector<uint8_t> Bytes(size_t count) {
        std::vector<uint8_t> bytes(std::min(count, Left()));
        Fill(bytes.data(), bytes.size());
        return bytes;
    }
    std::vector<uint8_t> Rest() { return Bytes(Left()); }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// A file of this process that holds the given bytes; removed with the object.
class TempFile {
public:
    TempFile(const void* data, size_t size, const char* suffix = "")
        : m_path("/tmp/lentara-fuzz-" + std::to_string(getpid()) + suffix) {
        if (FILE* file = fopen(m_path.c_str(), "wb")) {
            fwrite(data, 1, size, file);
            fclose(file);
        }
    }
    explicit TempFile(const std::vector<uint8_t>& bytes, const char* suffix = "")
        : TempFile(bytes.data(), bytes.size(), suffix) {}
    ~TempFile() { unlink(m_path.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Keeps the library's log and the FX3 layer's diagnostics off the fuzzer's output.
void QuietLogging();

}  // namespace fuzz
