/*
 * Reads a ZEMI module's stored sensor profile and its flag byte over I2C. Both reads first pass
 * HeaderGatePasses. LocateRecord then reads the version-3 bootdata header and turns contentOffset
 * plus contentLen into an I2C address and register through ZEMIRecordLocation. The profile read
 * takes kSensorProfileSize bytes from that place and decodes them; the flag read takes one byte
 * from the same place.
 */
#include "camera/profiles/ZEMIKMRProfile.h"

#include <array>

#include "camera/cameras/LxLentaraCamera.h"
#include "camera/profiles/KMRProfileRecordJSON.h"

namespace {
constexpr uint8_t kRegisterAddressLength = 2;
constexpr uint64_t kUpperAddressThreshold = 0xFFFF;
}  // namespace

void ZEMIRecordLocation(uint8_t headerI2cAddr, uint64_t contentEnd, uint8_t& i2cAddr,
                        uint16_t& reg) {
    // For example, contentEnd 0x12340 gives the next address and register 0x2340, while 0xFFFE
    // stays at headerI2cAddr with register 0xFFFE. A header address of 0xFF plus the step wraps to
    // 0x00.
    const unsigned step = contentEnd >= kUpperAddressThreshold ? 1 : 0;
    i2cAddr = static_cast<uint8_t>((headerI2cAddr + step) & 0xFF);
    reg = static_cast<uint16_t>(contentEnd & 0xFFFF);
}

ZEMIKMRProfile::ZEMIKMRProfile(LxLentaraCamera* camera) : KMRProfile(camera), m_owner(camera) {}

int ZEMIKMRProfile::LocateRecord(RecordLocation& location, LxLogSite site) {
    auto header = std::make_unique<LxHeaderV3>();
    if (m_owner->GetBootdataHeaderV3(header) < 0) {
        // Read from a zeroed header the record would be taken from the header's own place.
        LxLogAt(spdlog::level::err, site, "Get bootdata header fail");
        return -1;
    }
    // The sum is taken in 64 bits, so an end past 0xFFFF is kept whole for the threshold test;
    // only then does the register take its low 16 bits.
    const uint64_t contentEnd =
        uint64_t{header->contentOffset.value()} + header->contentLen.value();
    ZEMIRecordLocation(m_owner->HeaderI2CAddress(), contentEnd, location.i2cAddr, location.reg);
    return 0;
}

int ZEMIKMRProfile::GetKMRProfilePrivate(std::unique_ptr<LxSensorProfile>& out) {
    if (!HeaderGatePasses()) {
        return -1;
    }
    RecordLocation location{};
    if (LocateRecord(location) < 0) {
        return -1;
    }
    std::array<uint8_t, kSensorProfileSize> bytes{};
    if (m_owner->GenericI2CRead(location.i2cAddr, kRegisterAddressLength, location.reg,
                                static_cast<uint16_t>(bytes.size()), bytes.data()) < 0) {
        LX_LOG_ERROR("Get profile check Failed");
        return -1;
    }
    auto record = std::make_unique<LxSensorProfile>();
    const KMRRecordCheck check = DecodeKMRRecord(bytes.data(), bytes.size(), *record);
    // A mismatch only produces a warning: the decoded record is still returned and can be
    // exported.
    if (!check.ChecksumMatches()) {
        // The prefix is spaced as the module tools' logs have always shown it.
        LxLogger::m_logger->warn("[{}] [{}] profile checksum mismatch, [0x{:04X} <-> 0x{:04X}",
                                 __func__, __LINE__, check.computed, check.stored);
    }
    out = std::move(record);
    return 0;
}

int ZEMIKMRProfile::GetKMRProfileConfig(std::string& json) {
    std::unique_ptr<LxSensorProfile> record;
    if (GetKMRProfilePrivate(record) < 0) {
        return -1;
    }
    const bool mipi = m_owner->GetCameraInfo().interfaceType ==
                      static_cast<int>(LX_CAMERA_INTERFACE_TYPE::INTERFACE_MIPI_CSI2);
    json = ExportKMRProfileJSON(*record, KMRRecordFamily::ZEMI, mipi);
    return 0;
}

int ZEMIKMRProfile::GetKMRProfileFlag(LX_KMR_PROFILE_FLAG& flag) {
    if (!HeaderGatePasses()) {
        return -1;
    }
    RecordLocation location{};
    if (LocateRecord(location) < 0) {
        return -1;
    }
    uint8_t byte = 0;
    // The flag is the record's first byte, read alone from the same address and register as the
    // full record.
    if (m_owner->GenericI2CRead(location.i2cAddr, kRegisterAddressLength, location.reg, 1, &byte) <
        0) {
        LX_LOG_ERROR("Check Profile Fail!");
        return -1;
    }
    return StoreFlag(byte, flag);
}
