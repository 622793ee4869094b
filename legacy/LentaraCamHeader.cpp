// Where the module's bootdata header lives and what it holds: the header's I2C address and
// version byte, and the two header records read from the module.
#include <array>
#include <exception>

#include "camera/formats/LxBootdataHeader.h"
#include "camera/formats/MCUImageCodec.h"
#include "legacy/LentaraCam.h"
#include "legacy/LrLog.h"

namespace {

constexpr uint32_t kHeaderAddressControl = 0x98092D;  // the driver reports the header's address
constexpr uint8_t kRegisterWidth = 2;
constexpr int kMaxSevenBitAddress = 0x7F;

}  // namespace

int LentaraCam::CheckHeaderVer() {
    try {
        if (mipi_cam_flag == 1 && !zems_flag) {
            v4l2_control control{kHeaderAddressControl, 0};
            if (V4L2_Read(control) != 0) {
                LR_TRACE("V4L2_Read addr Failed");
            } else if (control.value >= 2 && control.value <= kMaxSevenBitAddress) {
                header_addr = static_cast<uint8_t>(control.value);
                LR_TRACE("header_addr: %d", header_addr);
                if (GenI2CRead(header_addr, kRegisterWidth, kBootdataEepromHeaderRegister, 1,
                               &header_ver) != 0) {
                    LR_ERROR("CheckHeaderVer failed");
                    return -1;
                }
                LR_DEBUG("header_ver: %d", header_ver);
                return header_ver;
            } else {
                LR_DEBUG("Can't get header address by v4l2-ctl");
            }
        } else if (zems_flag) {
            int address = GetSubaddress();
            if (address < 0 || address > kMaxSevenBitAddress) {
                return -1;
            }
            if (GenI2CRead(static_cast<uint8_t>(address), kRegisterWidth,
                           McuRegister::kBootdataHeader, 1, &header_ver) != 0) {
                LR_DEBUG("CheckHeaderVer failed, subaddress: %d", address);
                return -1;
            }
            header_addr = static_cast<uint8_t>(address);
            LR_DEBUG("Device type: ZEMS");
            LR_DEBUG("header_addr: %d", header_addr);
            LR_DEBUG("header_ver: %d", header_ver);
            return header_ver;
        }
        header_addr = kBootdataEepromI2cAddress;
        if (GenI2CRead(header_addr, kRegisterWidth, kBootdataEepromHeaderRegister, 1,
                       &header_ver) != 0) {
            return -1;
        }
        LR_DEBUG("header_addr: %d", header_addr);
        LR_DEBUG("header_ver: %d", header_ver);
        return header_ver;
    } catch (const std::exception& error) {
        LR_ERROR("%s", error.what());
    }
    return -1;
}

namespace {

// Where the header is read from: the MCU's bootdata memory on a ZEMS module, the EEPROM at
// header_addr otherwise. False when the module address does not parse.
bool HeaderLocation(LentaraCam& camera, uint8_t& address, uint16_t& reg) {
    if (camera.zems_flag) {
        int subaddress = camera.GetSubaddress();
        if (subaddress < 0 || subaddress > kMaxSevenBitAddress) {
            return false;
        }
        address = static_cast<uint8_t>(subaddress);
        reg = McuRegister::kBootdataHeader;
        return true;
    }
    address = camera.header_addr;
    reg = kBootdataEepromHeaderRegister;
    return true;
}

constexpr int kNoLocation = -1;
constexpr int kReadFailed = -2;

// Reads a header record from where the module keeps it: 0; kNoLocation (nothing read) when the
// module address does not parse; kReadFailed when the read fails (the record stays zero).
template <typename Record, size_t Size>
int ReadHeaderRecord(LentaraCam& camera, Record& record,
                     int (*decode)(const uint8_t*, size_t, Record&)) {
    record = Record{};
    uint8_t address = 0;
    uint16_t reg = 0;
    if (!HeaderLocation(camera, address, reg)) {
        return kNoLocation;
    }
    std::array<uint8_t, Size> bytes{};
    if (camera.GenI2CRead(address, kRegisterWidth, reg, Size, bytes.data()) != 0 ||
        decode(bytes.data(), bytes.size(), record) != 0) {
        return kReadFailed;
    }
    return 0;
}

// The exports' form: a header that could not be read is a failure (-1, the record zero), not
// an all-zero header reported as read. An exception is logged for `site`, the calling export.
template <typename Record, size_t Size>
int GetHeaderRecord(LentaraCam& camera, Record* record,
                    int (*decode)(const uint8_t*, size_t, Record&), LxLogSite site = {}) {
    if (record == nullptr) {
        return -1;
    }
    try {
        return ReadHeaderRecord<Record, Size>(camera, *record, decode) == 0 ? 0 : -1;
    } catch (const std::exception& error) {
        LR_ERROR_AT(site, "%s", error.what());
    }
    return -1;
}

}  // namespace

int LentaraCam::GetBootdataHeader(LrHeader* header) {
    return GetHeaderRecord<LrHeader, kHeaderV2Size>(*this, header, &DecodeHeaderV2);
}

namespace {

// What the version-3 header read says before it reads, for `site`: the header read that calls.
void LogHeaderV3Source(const LentaraCam& camera, LxLogSite site = {}) {
    LR_DEBUG_AT(site, "Device Type  %d", camera.zems_flag);
    if (!camera.zems_flag) {
        LR_DEBUG_AT(site, "header_addr: %d", camera.header_addr);
    }
}

}  // namespace

int LentaraCam::ReadBootdataHeaderV3(LrHeaderV3& header) {
    // The read of GetBootdataHeaderV3 with its failure passed on; it logs as that read does.
    const char* const operation = "GetBootdataHeaderV3";
    LogHeaderV3Source(*this, operation);
    return ReadHeaderRecord<LrHeaderV3, kHeaderV3Size>(*this, header, &DecodeHeaderV3) == 0 ? 0
                                                                                            : -1;
}

int LentaraCam::GetBootdataHeaderV3(LrHeaderV3* header) {
    if (header != nullptr) {
        LogHeaderV3Source(*this);
    }
    return GetHeaderRecord<LrHeaderV3, kHeaderV3Size>(*this, header, &DecodeHeaderV3);
}
