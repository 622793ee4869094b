// The stored sensor profile: the 80-byte little-endian record a module keeps in its memory (the
// same bytes in EEPROM, in memory and for every reader and writer of the library). Its fields
// are decoded one by one at their stored offsets, so the record is independent of the host's
// struct layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct LxSensorProfile {
    uint8_t profileFlag = 0;  // the stored LX_KMR_PROFILE_FLAG
    uint16_t reserved0 = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t preFormat = 0;  // 0x50 uncompressed YUV 4:2:2, 0x01 MJPG
    uint8_t sensorMode = 0;
    uint16_t throughput = 0;
    uint8_t maxFps = 0;
    uint32_t exposureMinTime = 0;
    uint32_t exposureMaxTime = 0;
    uint16_t reserved1 = 0;
    uint8_t exposureMode = 0;  // 0, 12 or 9
    uint32_t exposureTime = 0;
    uint8_t exposureGain = 0;
    uint16_t backlightCompensation = 0;  // signed 8.8
    uint8_t whiteBalanceMode = 0;        // 15 automatic
    uint16_t whiteBalanceTemperature = 0;
    uint16_t brightness = 0;  // signed 4.12
    uint16_t contrast = 0;    // signed 4.12
    uint16_t saturation = 0;  // signed 4.12
    uint16_t gamma = 0;       // signed 4.12
    uint16_t denoise = 0;     // signed 4.12
    uint16_t sharpness = 0;   // signed 4.12
    uint8_t flipMode = 0;
    uint8_t specialEffectMode = 0;
    uint16_t reserved2 = 0;
    uint16_t zoom = 0;  // signed 8.8
    uint16_t pan = 0;   // signed 8.8
    uint16_t tilt = 0;  // signed 8.8
    uint16_t reserved3 = 0;
    uint16_t flickMode = 0;
    uint8_t jpegQuality = 0;
    std::array<uint8_t, 18> reserved4{};
    uint16_t checksum = 0;  // sum of bytes 0..77
};

constexpr size_t kSensorProfileSize = 80;
constexpr size_t kSensorProfileChecksummedSize = 78;

// Fills `profile` from the first 80 bytes of `data`; -1 (profile untouched) when `data` is null
// or shorter than the record.
int DecodeSensorProfile(const uint8_t* data, size_t size, LxSensorProfile& profile);
std::array<uint8_t, kSensorProfileSize> EncodeSensorProfile(const LxSensorProfile& profile);
// The sum of the stored bytes 0..77 (at most 78 x 255, so it never wraps).
uint16_t SensorProfileChecksum(const std::array<uint8_t, kSensorProfileSize>& bytes);
