#include "camera/firmware/LxZEMIFirmwareUpgrade.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "camera/formats/ByteOrder.h"
#include "foundation/HexText.h"
#include "camera/formats/LxBootdataHeader.h"
#include "camera/cameras/LxLentaraCamera.h"
#include "foundation/BoundedFileRead.h"
#include "foundation/LxLogger.h"
#include "foundation/LxSleep.h"

namespace {

constexpr uint8_t kRegisterAddressLength = 2;
constexpr size_t kFuseIdWords = 8;
constexpr int kPagesProgressSpan = 99;  // 100 is reported only after the last page
constexpr int kComplete = 100;
// The EEPROM finishes its write cycles of the fuse ID before the header is read back.
constexpr std::chrono::seconds kHeaderSettle{1};

// The 16 fuse-ID bytes of 32 hexadecimal digits, each group of four digits a word sent high byte
// first. False for any other text, so that a malformed ID never reaches the header.
bool ParseFuseId(const std::string& id, std::array<uint8_t, 2 * kFuseIdWords>& bytes) {
    return ParseHexBytes(id, bytes.data(), bytes.size());
}

}  // namespace

LxZEMIFirmwareUpgrade::LxZEMIFirmwareUpgrade(LxLentaraCamera* camera, uint8_t i2cAddr)
    : m_camera(camera), m_i2cAddr(i2cAddr) {}

int LxZEMIFirmwareUpgrade::WritePage(size_t page, const uint8_t* data, size_t length) {
    const auto address = static_cast<uint8_t>(m_i2cAddr + page / kPagesPerAddress);
    const auto reg = static_cast<uint16_t>((page % kPagesPerAddress) * kPageSize);
    std::array<uint8_t, kPageSize> buffer{};
    std::copy_n(data, length, buffer.begin());
    return m_camera->GenericI2CWrite(address, kRegisterAddressLength, reg,
                                     static_cast<uint8_t>(length), buffer.data()) < 0
               ? -1
               : 0;
}

int LxZEMIFirmwareUpgrade::CleanSensorFW() {
    const std::array<uint8_t, kPageSize> erased = [] {
        std::array<uint8_t, kPageSize> page{};
        page.fill(0xFF);
        return page;
    }();
    for (size_t page = 0; page < kPageCount; ++page) {
        if (WritePage(page, erased.data(), erased.size()) < 0) {
            return -1;
        }
    }
    return 0;
}

int LxZEMIFirmwareUpgrade::UpgradeSensorFW(std::string path, std::function<void(int)> progress) {
    // A file the EEPROM cannot hold is refused before it is read; what is read is bounded too,
    // for files whose size says nothing (a device, a pipe, a file that grows meanwhile). Only
    // the bytes that really arrived are written.
    std::vector<uint8_t> image;
    uint64_t claimed = 0;
    switch (ReadBoundedFile(path.c_str(), kEepromSize, image, &claimed)) {
        case BoundedRead::NotOpened:
            LX_LOG_ERROR("Failed to open firmware file");
            return -1;
        case BoundedRead::Failed:
            LX_LOG_ERROR("Failed to read firmware file {}", path);
            return -1;
        case BoundedRead::TooLarge:
            if (claimed > kEepromSize) {
                LX_LOG_ERROR(
                    "Failed to write firmware file {}: {} bytes do not fit the {}-byte "
                    "EEPROM",
                    path, claimed, kEepromSize);
            } else {
                LX_LOG_ERROR(
                    "Failed to write firmware file {}: more bytes than the {}-byte EEPROM holds",
                    path, kEepromSize);
            }
            return -1;
        case BoundedRead::Read:
            break;
    }
    // An upgrade that writes nothing is no upgrade: after the clean it would report success over
    // an erased EEPROM.
    if (image.empty()) {
        LX_LOG_ERROR("Failed to write firmware file {}: it is empty", path);
        return -1;
    }

    const size_t pages = (image.size() + kPageSize - 1) / kPageSize;
    for (size_t page = 0; page < pages; ++page) {
        const size_t offset = page * kPageSize;
        const size_t length = std::min(kPageSize, image.size() - offset);
        if (WritePage(page, image.data() + offset, length) < 0) {
            return -1;
        }
        if (progress) {
            const bool last = page + 1 == pages;
            progress(last ? kComplete
                          : static_cast<int>(static_cast<double>(page + 1) * kPagesProgressSpan /
                                             static_cast<double>(pages)));
        }
    }

    uint8_t version = 0;
    if (m_camera->GetHeaderVersion(version) < 0) {
        return -1;
    }
    if (version == 3 && PersonaliseHeader() < 0) {
        return -1;
    }
    LX_LOG_INFO("DownloadBootdata Completed.");
    return 0;
}

int LxZEMIFirmwareUpgrade::PersonaliseHeader(LxLogSite site) {
    std::string id;
    std::array<uint8_t, 2 * kFuseIdWords> fuseId{};
    if (m_camera->GetSensorUniqueID(id) < 0 || !ParseFuseId(id, fuseId)) {
        LxLogAt(spdlog::level::err, site, "Get Unique Sensor ID Fail!");
        return -1;
    }
    LxLogAt(spdlog::level::debug, site, "Get Unique Sensor ID: {}", id);

    for (size_t k = 0; k < kFuseIdWords; ++k) {
        const auto reg = static_cast<uint16_t>(kHeaderV3SensorFuseIdRegister + 2 * k);
        if (m_camera->GenericI2CWrite(m_i2cAddr, kRegisterAddressLength, reg, 2,
                                      fuseId.data() + 2 * k) < 0) {
            return -1;
        }
    }

    LxSleepFor(kHeaderSettle);

    auto header = std::make_unique<LxHeaderV3>();
    *header = LxHeaderV3{};
    if (m_camera->GetBootdataHeaderV3(header) < 0) {
        LxLogAt(spdlog::level::err, site, "GetBootdataHeaderV3 Fail!");
        return -1;
    }
    const auto stored = EncodeHeaderV3(*header);
    std::string storedId;
    for (size_t i = 0; i < fuseId.size(); ++i) {
        storedId += fmt::format("{:02x}", stored[kHeaderV3SensorFuseIdRegister + i]);
    }
    LxLogAt(spdlog::level::debug, site, "sensorFuseId: {}", storedId);

    LxLogAt(spdlog::level::debug, site, "Calculate CheckSum of Fixed Section...");
    std::array<uint8_t, kHeaderV3ChecksummedSize> bytes{};
    if (m_camera->GenericI2CRead(m_i2cAddr, kRegisterAddressLength, 0,
                                 static_cast<uint16_t>(bytes.size()), bytes.data()) < 0) {
        return -1;
    }
    HeaderV3Checksums checksums;
    ComputeHeaderV3Checksums(bytes.data(), bytes.size(), checksums);

    // Each checksum is stored little-endian, as the header keeps every field.
    auto writeChecksum = [this](uint16_t reg, uint16_t value) {
        std::array<uint8_t, 2> word{};
        WriteLittleEndian16(word.data(), value);
        return m_camera->GenericI2CWrite(m_i2cAddr, kRegisterAddressLength, reg, 2, word.data());
    };
    if (writeChecksum(kHeaderV3FixChecksumRegister, checksums.fixChecksum) < 0) {
        return -1;
    }
    LxLogAt(spdlog::level::debug, site, "Fixed Checksum: 0x{:04x}", checksums.fixChecksum);
    if (writeChecksum(kHeaderV3TotalChecksumRegister, checksums.totalChecksum) < 0) {
        return -1;
    }
    LxLogAt(spdlog::level::debug, site, "Total Checksum: 0x{:04x}", checksums.totalChecksum);
    return 0;
}
