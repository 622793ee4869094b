// What the legacy bootdata and firmware tests write and plug in: firmware image files (BinInfo,
// control part, bootdata part), plain files in the test's temporary folder, and the loader
// password as the deployment's setting and as the simulated loader's secret.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "BootstrapLoaderModel.h"
#include "camera/formats/ByteOrder.h"

namespace legacyfiles {

using Bytes = std::vector<uint8_t>;

constexpr const char* kPasswordHex =
    "00112233445566778899aabbccddeeff0123456789ABCDEFfedcba9876543210";

inline sim::BootstrapLoaderModel::Password TestPassword() {
    return {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa,
            0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB,
            0xCD, 0xEF, 0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
}

inline Bytes Pattern(size_t size, uint8_t seed) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 13 + seed);
    }
    return bytes;
}

// A ZEMS firmware image; the lengths in BinInfo are the parts' unless set otherwise.
struct McuImage {
    uint32_t controlAddr = 0x00000;
    Bytes control;
    uint32_t bootdataAddr = 0x08000;
    Bytes bootdata;
    int64_t controlLen = -1;
    int64_t bootdataLen = -1;
};

inline Bytes ImageBytes(const McuImage& image) {
    Bytes bytes(20);
    WriteLittleEndian32(&bytes[0], 0x04030201);
    WriteLittleEndian32(&bytes[4], image.controlAddr);
    WriteLittleEndian32(
        &bytes[8],
        static_cast<uint32_t>(image.controlLen >= 0 ? image.controlLen : image.control.size()));
    WriteLittleEndian32(&bytes[12], image.bootdataAddr);
    WriteLittleEndian32(
        &bytes[16],
        static_cast<uint32_t>(image.bootdataLen >= 0 ? image.bootdataLen : image.bootdata.size()));
    bytes.insert(bytes.end(), image.control.begin(), image.control.end());
    bytes.insert(bytes.end(), image.bootdata.begin(), image.bootdata.end());
    return bytes;
}

// A file of the test's temporary folder, removed when the object goes.
class TempFile {
public:
    explicit TempFile(const std::string& name)
        : m_path(::testing::TempDir() + "legacy-" + std::to_string(getpid()) + "-" + name) {}
    TempFile(const std::string& name, const Bytes& bytes) : TempFile(name) { Write(bytes); }
    ~TempFile() { std::remove(m_path.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    void Write(const Bytes& bytes) const {
        std::ofstream(m_path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    const char* Path() const { return m_path.c_str(); }

private:
    std::string m_path;
};

// The deployment's loader password while the object lives.
class PasswordSetting {
public:
    explicit PasswordSetting(const char* value = kPasswordHex) {
        setenv("LENTARASDK_BSL_PASSWORD", value, 1);
    }
    ~PasswordSetting() { unsetenv("LENTARASDK_BSL_PASSWORD"); }
    PasswordSetting(const PasswordSetting&) = delete;
    PasswordSetting& operator=(const PasswordSetting&) = delete;
};

}  // namespace legacyfiles
