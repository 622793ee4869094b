/*
 * Turns the bootdata headers and the ZEMS image preamble into and out of their stored bytes by
 * plain byte copies, relying on the offset checks below to tie each field to its stored position.
 * Decoders refuse null or short input and leave the record untouched, and encoders copy the whole
 * record into a fixed-size array. The version-3 checksums are computed over an encoded copy: first
 * the fix checksum, which is written into its slot, then the total over bytes that include it.
 * LocateZEMSImageParts decodes the preamble and accepts its lengths only when both parts fit
 * inside the bytes given.
 */
#include "camera/formats/LxBootdataHeader.h"

#include <cstddef>
#include <cstring>

// The records are their stored bytes; these pin every field to its stored offset.
static_assert(offsetof(LxHeaderV2, contentOffset) == 1 && offsetof(LxHeaderV2, productName) == 3 &&
                  offsetof(LxHeaderV2, productVersion) == 67 &&
                  offsetof(LxHeaderV2, reserved) == 68,
              "LxHeaderV2 layout");
static_assert(
    offsetof(LxHeaderV3, contentOffset) == 1 && offsetof(LxHeaderV3, sensorType) == 3 &&
        offsetof(LxHeaderV3, sensorFuseId) == 5 && offsetof(LxHeaderV3, productName) == 21 &&
        offsetof(LxHeaderV3, lensId) == 85 && offsetof(LxHeaderV3, fixChecksum) == 101 &&
        offsetof(LxHeaderV3, mkFwVersion) == 103 && offsetof(LxHeaderV3, vendorFwVersion) == 105 &&
        offsetof(LxHeaderV3, customNumber) == 107 && offsetof(LxHeaderV3, recordYear) == 109 &&
        offsetof(LxHeaderV3, recordSecond) == 114 && offsetof(LxHeaderV3, mipiDatarate) == 115 &&
        offsetof(LxHeaderV3, contentLen) == 117 && offsetof(LxHeaderV3, contentChecksum) == 121 &&
        offsetof(LxHeaderV3, totalChecksum) == 123,
    "LxHeaderV3 layout");
static_assert(offsetof(BinInfo, controlLen) == 8 && offsetof(BinInfo, bootdataLen) == 16,
              "BinInfo layout");

namespace {

template <typename Record>
int DecodeRecord(const uint8_t* data, size_t size, Record& record) {
    // This is checked before the copy, so a short buffer returns -1 with `record` unchanged, and
    // bytes past sizeof(Record) are never read.
    if (data == nullptr || size < sizeof(Record)) {
        return -1;
    }
    // The stored bytes are copied straight in; they match the fields only because of the offset
    // checks above.
    std::memcpy(&record, data, sizeof(Record));
    return 0;
}

template <typename Record>
std::array<uint8_t, sizeof(Record)> EncodeRecord(const Record& record) {
    std::array<uint8_t, sizeof(Record)> bytes{};
    std::memcpy(bytes.data(), &record, sizeof(Record));
    return bytes;
}

std::string BoundedText(const std::array<char, kHeaderProductNameSize>& field) {
    size_t length = 0;
    // The scan stops at the first zero byte or at the field's end, so a name that fills all 64
    // bytes with no terminator is still read only within the field.
    while (length < field.size() && field[length] != '\0') {
        ++length;
    }
    return std::string(field.data(), length);
}

}  // namespace

int DecodeHeaderV2(const uint8_t* data, size_t size, LxHeaderV2& header) {
    return DecodeRecord(data, size, header);
}

int DecodeHeaderV3(const uint8_t* data, size_t size, LxHeaderV3& header) {
    return DecodeRecord(data, size, header);
}

int DecodeBinInfo(const uint8_t* data, size_t size, BinInfo& info) {
    return DecodeRecord(data, size, info);
}

std::array<uint8_t, kHeaderV2Size> EncodeHeaderV2(const LxHeaderV2& header) {
    return EncodeRecord(header);
}

std::array<uint8_t, kHeaderV3Size> EncodeHeaderV3(const LxHeaderV3& header) {
    return EncodeRecord(header);
}

std::array<uint8_t, kBinInfoSize> EncodeBinInfo(const BinInfo& info) {
    return EncodeRecord(info);
}

std::string HeaderProductName(const LxHeaderV2& header) {
    return BoundedText(header.productName);
}

std::string HeaderProductName(const LxHeaderV3& header) {
    return BoundedText(header.productName);
}

std::array<uint8_t, 4> BinVersionParts(const BinInfo& info) {
    // Byte 0 of the value is the first part: 0x04030201 gives {1, 2, 3, 4}.
    uint32_t version = info.binVersion;
    return {static_cast<uint8_t>(version), static_cast<uint8_t>(version >> 8),
            static_cast<uint8_t>(version >> 16), static_cast<uint8_t>(version >> 24)};
}

uint16_t BootdataChecksum(const uint8_t* data, size_t size) {
    // The sum is kept in 64 bits so that it cannot overflow before the modulo for any buffer that
    // fits in memory.
    uint64_t sum = 0;
    for (size_t i = 0; i < size; ++i) {
        sum += data[i];
    }
    // Taking the sum modulo 65535 keeps the result in 0..65534, so it is never 0xFFFF, the
    // erased-memory marker. For example, a byte sum of 70000 gives 4465.
    return static_cast<uint16_t>(sum % 0xFFFF);
}

int ComputeHeaderV3Checksums(const uint8_t* data, size_t size, HeaderV3Checksums& checksums) {
    if (data == nullptr || size < kHeaderV3ChecksummedSize) {
        return -1;
    }
    // The work is done on a copy, so the caller's bytes stay as they are while the new fixChecksum
    // is patched in.
    std::array<uint8_t, kHeaderV3ChecksummedSize> bytes{};
    std::memcpy(bytes.data(), data, bytes.size());
    uint16_t fix = BootdataChecksum(bytes.data(), kHeaderV3FixedSectionSize);
    // The fix checksum is stored low byte first at 101-102 before the total is summed, so the
    // total covers the new value rather than whatever those bytes held.
    bytes[kHeaderV3FixChecksumRegister] = static_cast<uint8_t>(fix);
    bytes[kHeaderV3FixChecksumRegister + 1] = static_cast<uint8_t>(fix >> 8);
    checksums.fixChecksum = fix;
    checksums.totalChecksum = BootdataChecksum(bytes.data(), bytes.size());
    return 0;
}

void UpdateHeaderV3Checksums(LxHeaderV3& header) {
    std::array<uint8_t, kHeaderV3Size> bytes = EncodeHeaderV3(header);
    HeaderV3Checksums checksums;
    // This call cannot fail, because the encoded record is kHeaderV3Size (125) bytes, more than
    // the 123 the computation needs.
    ComputeHeaderV3Checksums(bytes.data(), bytes.size(), checksums);
    header.fixChecksum = checksums.fixChecksum;
    header.totalChecksum = checksums.totalChecksum;
}

ZEMSImageCheck LocateZEMSImageParts(const uint8_t* data, size_t size, ZEMSImageLayout& layout) {
    BinInfo info;
    if (DecodeBinInfo(data, size, info) != 0) {
        return ZEMSImageCheck::NoBinInfo;
    }
    // Summed in 64 bits: two lying 32-bit lengths must not wrap around to a small total.
    uint64_t end = uint64_t{kBinInfoSize} + info.controlLen.value() + info.bootdataLen.value();
    // Example: a 100-byte image with controlLen 40 and bootdataLen 50 ends at 110 and is refused;
    // with bootdataLen 40 it ends at 100 and fits.
    if (end > size) {
        return ZEMSImageCheck::PartOutsideImage;
    }
    // `layout` is written only after both checks pass, so a refused image leaves it as it was.
    layout.info = info;
    layout.controlOffset = kBinInfoSize;
    layout.controlLength = info.controlLen;
    // The bootdata part follows the control part directly: with controlLen 40 it starts at offset
    // 60.
    layout.bootdataOffset = kBinInfoSize + layout.controlLength;
    layout.bootdataLength = info.bootdataLen;
    return ZEMSImageCheck::Valid;
}
