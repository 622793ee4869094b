// The stored sensor profile record: every field at its stored offset, little-endian, both ways,
// and the checksum over bytes 0..77.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "camera/formats/LxKMRProfileRecord.h"

namespace {

TEST(SensorProfileRecord, FieldsSitAtTheirStoredOffsetsLittleEndian) {
    std::array<uint8_t, kSensorProfileSize> bytes{};
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(i + 1);
    }
    LxSensorProfile p;
    ASSERT_EQ(DecodeSensorProfile(bytes.data(), bytes.size(), p), 0);
    // Offset o holds o + 1, so a 16-bit field at o reads (o + 2) << 8 | (o + 1).
    auto le16 = [](unsigned o) { return static_cast<uint16_t>(((o + 2) << 8) | (o + 1)); };
    auto le32 = [](unsigned o) {
        return static_cast<uint32_t>(((o + 4) << 24) | ((o + 3) << 16) | ((o + 2) << 8) | (o + 1));
    };
    EXPECT_EQ(p.profileFlag, 1);
    EXPECT_EQ(p.width, le16(3));
    EXPECT_EQ(p.height, le16(5));
    EXPECT_EQ(p.preFormat, 8);
    EXPECT_EQ(p.throughput, le16(9));
    EXPECT_EQ(p.maxFps, 12);
    EXPECT_EQ(p.exposureMinTime, le32(12));
    EXPECT_EQ(p.exposureMaxTime, le32(16));
    EXPECT_EQ(p.exposureMode, 23);
    EXPECT_EQ(p.exposureTime, le32(23));
    EXPECT_EQ(p.exposureGain, 28);
    EXPECT_EQ(p.backlightCompensation, le16(28));
    EXPECT_EQ(p.whiteBalanceMode, 31);
    EXPECT_EQ(p.whiteBalanceTemperature, le16(31));
    EXPECT_EQ(p.brightness, le16(33));
    EXPECT_EQ(p.sharpness, le16(43));
    EXPECT_EQ(p.flipMode, 46);
    EXPECT_EQ(p.specialEffectMode, 47);
    EXPECT_EQ(p.zoom, le16(49));
    EXPECT_EQ(p.tilt, le16(53));
    EXPECT_EQ(p.flickMode, le16(57));
    EXPECT_EQ(p.jpegQuality, 60);
    EXPECT_EQ(p.reserved4[0], 61);
    EXPECT_EQ(p.reserved4[17], 78);
    EXPECT_EQ(p.checksum, le16(78));

    // And back to the same bytes, reserved ones included.
    EXPECT_EQ(EncodeSensorProfile(p), bytes);
}

TEST(SensorProfileRecord, ShortOrMissingInputLeavesTheRecord) {
    std::vector<uint8_t> bytes(kSensorProfileSize - 1, 0xAA);
    LxSensorProfile p;
    p.width = 640;
    EXPECT_EQ(DecodeSensorProfile(bytes.data(), bytes.size(), p), -1);
    EXPECT_EQ(DecodeSensorProfile(nullptr, kSensorProfileSize, p), -1);
    EXPECT_EQ(p.width, 640);
}

TEST(SensorProfileRecord, ChecksumSumsBytesUpToTheChecksumField) {
    std::array<uint8_t, kSensorProfileSize> bytes{};
    bytes.fill(0xFF);
    EXPECT_EQ(SensorProfileChecksum(bytes), 78 * 255);  // never wraps
    bytes.fill(0);
    bytes[0] = 2;
    bytes[77] = 3;
    bytes[78] = 0x50;  // the checksum's own bytes do not count
    EXPECT_EQ(SensorProfileChecksum(bytes), 5);
}

}  // namespace
