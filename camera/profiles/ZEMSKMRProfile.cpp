/*
 * Reads a ZEMS module's stored sensor profile and its flag byte from the header's I2C address,
 * both at register McuRegister::kSensorProfile. The profile read decodes kSensorProfileSize bytes
 * and keeps the record even on a checksum mismatch. On MIPI, the config export also decides once
 * per object whether the camera offers YUY2, so that the record's uncompressed format is named to
 * match. A successful flag read is followed by a settle delay.
 */
#include "camera/profiles/ZEMSKMRProfile.h"

#include <array>
#include <chrono>
#include <vector>

#include "camera/cameras/LxLentaraCamera.h"
#include "camera/formats/MCUImageCodec.h"
#include "camera/profiles/KMRProfileRecordJSON.h"
#include "foundation/LxSleep.h"

namespace {
// The MCU's memory answers the next read only once the flag read has settled.
constexpr std::chrono::milliseconds kFlagReadSettle{100};
}  // namespace

ZEMSKMRProfile::ZEMSKMRProfile(LxLentaraCamera* camera) : KMRProfile(camera), m_owner(camera) {}

int ZEMSKMRProfile::GetKMRProfilePrivate(std::unique_ptr<LxSensorProfile>& out) {
    if (!HeaderGatePasses()) {
        return -1;
    }
    std::array<uint8_t, kSensorProfileSize> bytes{};
    if (m_owner->GenericI2CRead(m_owner->HeaderI2CAddress(), kMcuRegisterAddressLength,
                                McuRegister::kSensorProfile, static_cast<uint16_t>(bytes.size()),
                                bytes.data()) < 0) {
        LX_LOG_ERROR("Get profile from EEPROM fail");
        return -1;
    }
    auto record = std::make_unique<LxSensorProfile>();
    const KMRRecordCheck check = DecodeKMRRecord(bytes.data(), bytes.size(), *record);
    // A mismatch only produces a warning; the record is returned as decoded.
    if (!check.ChecksumMatches()) {
        LX_LOG_WARN("Profile checksum mismatch, [0x{:04X}] <-> [0x{:04X}]", check.computed,
                    check.stored);
    }
    out = std::move(record);
    return 0;
}

int ZEMSKMRProfile::GetKMRProfileConfig(std::string& json) {
    const bool mipi = m_owner->GetCameraInfo().interfaceType ==
                      static_cast<int>(LX_CAMERA_INTERFACE_TYPE::INTERFACE_MIPI_CSI2);
    // m_formatListChecked is set before the scan, so the format list is read at most once per
    // object, even when that read fails or returns nothing. Off MIPI the list is never read, and
    // m_hasYUY2 keeps its value.
    if (mipi && !m_formatListChecked) {
        m_formatListChecked = true;
        std::vector<LxFormat> formats;
        m_owner->GetFormatList(formats);  // an empty list offers no YUY2
        for (const LxFormat& format : formats) {
            if (format.format == LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_YUY2) {
                m_hasYUY2 = true;
            }
        }
    }
    std::unique_ptr<LxSensorProfile> record;
    if (GetKMRProfilePrivate(record) < 0) {
        return -1;
    }
    json = ExportKMRProfileJSON(*record, KMRRecordFamily::ZEMS, m_hasYUY2);
    return 0;
}

int ZEMSKMRProfile::GetKMRProfileFlag(LX_KMR_PROFILE_FLAG& flag) {
    if (!HeaderGatePasses()) {
        return -1;
    }
    uint8_t byte = 0;
    if (m_owner->GenericI2CRead(m_owner->HeaderI2CAddress(), kMcuRegisterAddressLength,
                                McuRegister::kSensorProfile, 1, &byte) < 0) {
        LX_LOG_ERROR("Check Profile Fail!");
        return -1;
    }
    // The delay follows only a read whose byte StoreFlag accepts; every failure returns at once.
    if (StoreFlag(byte, flag) < 0) {
        return -1;
    }
    LxSleepFor(kFlagReadSettle);
    return 0;
}
