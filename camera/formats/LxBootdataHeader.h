// Stored layouts of the bootdata world, for every reader and writer of the library: the two
// bootdata header versions, their checksums, and the ZEMS firmware image (a 20-byte BinInfo
// preamble, then the control part, then the bootdata part that opens with a version-3 header).
// The device reads of a header (module EEPROM or MCU memory) fetch the raw bytes and decode them
// here; nothing else should interpret header bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include <LentaraSDK/LxBootdataHeaders.h>

constexpr size_t kHeaderV2Size = sizeof(LxHeaderV2);  // 144
constexpr size_t kHeaderV3Size = sizeof(LxHeaderV3);  // 125
constexpr size_t kHeaderProductNameSize = 64;
// A version-3 header's checksums: fixChecksum covers bytes 0-100 and is stored at 101-102;
// totalChecksum covers bytes 0-122 (the new fixChecksum included) and is stored at 123-124.
constexpr size_t kHeaderV3FixedSectionSize = 101;
constexpr size_t kHeaderV3ChecksummedSize = 123;
constexpr uint16_t kHeaderV3FixChecksumRegister = 101;    // 0x65, offset of fixChecksum
constexpr uint16_t kHeaderV3TotalChecksumRegister = 123;  // 0x7B, offset of totalChecksum
constexpr uint16_t kHeaderV3SensorFuseIdRegister = 5;     // offset of sensorFuseId
constexpr uint16_t kHeaderChecksumNotComputed = 0xFFFF;   // erased memory

// The 20-byte preamble of a ZEMS firmware image, five little-endian u32.
struct BinInfo {
    LxUint32LE binVersion;    // four bytes, lowest first: the parts of the version text a.b.c.d
    LxUint32LE controlAddr;   // MCU memory address of the control part
    LxUint32LE controlLen;    // length of the control part
    LxUint32LE bootdataAddr;  // MCU memory address of the bootdata part
    LxUint32LE bootdataLen;   // length of the bootdata part
};
constexpr size_t kBinInfoSize = sizeof(BinInfo);
static_assert(kBinInfoSize == 20, "BinInfo is the 20 stored bytes");
static_assert(std::is_trivially_copyable<BinInfo>::value, "BinInfo copies as bytes");

// Fill a record from the first bytes of `data`. -1 (record untouched) when `data` is null or
// holds fewer bytes than the record; bytes after the record are ignored.
int DecodeHeaderV2(const uint8_t* data, size_t size, LxHeaderV2& header);
int DecodeHeaderV3(const uint8_t* data, size_t size, LxHeaderV3& header);
int DecodeBinInfo(const uint8_t* data, size_t size, BinInfo& info);

// The stored bytes of a record.
std::array<uint8_t, kHeaderV2Size> EncodeHeaderV2(const LxHeaderV2& header);
std::array<uint8_t, kHeaderV3Size> EncodeHeaderV3(const LxHeaderV3& header);
std::array<uint8_t, kBinInfoSize> EncodeBinInfo(const BinInfo& info);

// The product name: the characters of the 64-byte field up to its first zero byte, or all 64
// when the field holds none (the copy never reads past the field).
std::string HeaderProductName(const LxHeaderV2& header);
std::string HeaderProductName(const LxHeaderV3& header);

// The four parts of BinInfo::binVersion, lowest byte first (1, 2, 3, 4 is version 1.2.3.4).
std::array<uint8_t, 4> BinVersionParts(const BinInfo& info);

// A bootdata checksum: the plain sum of the unsigned bytes, modulo 65535 (0xFFFF, not 65536).
uint16_t BootdataChecksum(const uint8_t* data, size_t size);

struct HeaderV3Checksums {
    uint16_t fixChecksum = 0;
    uint16_t totalChecksum = 0;
};

// Both checksums of version-3 header bytes (at least the first 123 bytes); the total is computed
// as if the new fixChecksum stood at bytes 101-102, whatever they hold. -1 when fewer bytes.
int ComputeHeaderV3Checksums(const uint8_t* data, size_t size, HeaderV3Checksums& checksums);
// Recomputes and stores both checksums of a record.
void UpdateHeaderV3Checksums(LxHeaderV3& header);

// The module MCU's flash ends before this address. A ZEMS firmware image is the preamble and
// parts that fit the flash, so a longer file is refused before it is read whole.
constexpr uint32_t kMcuFlashSize = 0x20000;
constexpr size_t kMcuImageFileLimit = kBinInfoSize + kMcuFlashSize;

// The ISP bootdata EEPROM of the ZEMI and REZ modules: two 64 KiB halves behind consecutive I2C
// addresses (the lower at this one, the upper at the next), written in 128-byte pages; the
// bootdata header starts at register 0 of the lower half.
constexpr uint8_t kBootdataEepromI2cAddress = 0x54;
constexpr size_t kBootdataEepromHalf = 0x10000;
constexpr size_t kBootdataEepromSize = 2 * kBootdataEepromHalf;
constexpr size_t kBootdataEepromPage = 128;
constexpr uint16_t kBootdataEepromHeaderRegister = 0x0000;

// Where the parts of a ZEMS firmware image lie in the image's bytes.
struct ZEMSImageLayout {
    BinInfo info;
    size_t controlOffset = 0;  // always kBinInfoSize
    size_t controlLength = 0;
    size_t bootdataOffset = 0;  // kBinInfoSize + controlLen
    size_t bootdataLength = 0;
};

enum class ZEMSImageCheck {
    Valid,             // both parts lie inside the image
    NoBinInfo,         // fewer than 20 bytes
    PartOutsideImage,  // 20 + controlLen + bootdataLen is beyond the end
};

// Reads the preamble of an image held in memory and checks that both parts lie inside the
// `size` bytes actually present. `layout` is filled only when the image is Valid.
ZEMSImageCheck LocateZEMSImageParts(const uint8_t* data, size_t size, ZEMSImageLayout& layout);
