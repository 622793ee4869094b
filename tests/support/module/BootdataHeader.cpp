/*
 * Builds bootdata header images byte by byte: version 3 with its fields and two checksums, and
 * version 2 with a name, a content offset and a product version. Every multi-byte field is written
 * little-endian into a zero-filled vector, so any field not set stays 0.
 */
#include "BootdataHeader.h"

#include <algorithm>

namespace sim {

namespace {

void Put16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value) {
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void PutName(std::vector<uint8_t>& bytes, size_t offset, const std::string& name) {
    // At most 64 name bytes are copied. Shorter names stay zero-padded by the vector's initial
    // zeros, and a 64-byte name gets no terminator.
    std::copy_n(name.begin(), std::min<size_t>(name.size(), 64), bytes.begin() + offset);
}

}  // namespace

uint16_t BootdataChecksum(const uint8_t* bytes, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i < length; ++i) {
        sum += bytes[i];
    }
    // The sum is taken modulo 65535, so bytes summing to exactly 65535 give 0.
    return static_cast<uint16_t>(sum % 65535);
}

std::vector<uint8_t> MakeHeaderV3(const HeaderV3Fields& fields) {
    std::vector<uint8_t> bytes(125, 0);
    bytes[0] = 3;
    Put16(bytes, 1, fields.contentOffset);
    Put16(bytes, 3, fields.sensorType);
    std::copy(fields.sensorFuseId.begin(), fields.sensorFuseId.end(), bytes.begin() + 5);
    PutName(bytes, 21, fields.productName);
    std::copy(fields.lensId.begin(), fields.lensId.end(), bytes.begin() + 85);
    std::copy(fields.mkFwVersion.begin(), fields.mkFwVersion.end(), bytes.begin() + 103);
    Put16(bytes, 105, fields.vendorFwVersion);
    Put16(bytes, 107, fields.customNumber);
    std::copy(fields.recorded.begin(), fields.recorded.end(), bytes.begin() + 109);
    Put16(bytes, 115, fields.mipiDatarate);
    // The 32-bit content length is split into two little-endian halves, low half first, which
    // gives four little-endian bytes at offsets 117 to 120.
    Put16(bytes, 117, static_cast<uint16_t>(fields.contentLen));
    Put16(bytes, 119, static_cast<uint16_t>(fields.contentLen >> 16));
    Put16(bytes, 121, fields.contentChecksum);
    // The fixed-part checksum covers bytes 0 to 100 only. It must be written before the line
    // below, because the whole-header checksum covers bytes 0 to 122, which include it.
    Put16(bytes, 101, fields.fixChecksum.value_or(BootdataChecksum(bytes.data(), 101)));
    Put16(bytes, 123, BootdataChecksum(bytes.data(), 123));
    return bytes;
}

std::vector<uint8_t> MakeHeaderV2(const std::string& productName, uint16_t contentOffset,
                                  uint8_t productVersion) {
    std::vector<uint8_t> bytes(144, 0);
    bytes[0] = 2;
    Put16(bytes, 1, contentOffset);
    PutName(bytes, 3, productName);
    bytes[67] = productVersion;
    return bytes;
}

}  // namespace sim
