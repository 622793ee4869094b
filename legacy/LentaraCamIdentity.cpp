// What identifies the opened camera: the bridge and MCU firmware versions, the bridge reset,
// the frame counter and time stamp, the bridge's sensor UID, the sensor's unique (fuse) ID and
// the module's product name.
#include <linux/usb/video.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "camera/formats/AP1302TransferBlock.h"
#include "camera/formats/BridgeExtensionUnit.h"
#include "camera/formats/ByteOrder.h"
#include "camera/formats/LxBootdataHeader.h"
#include "camera/formats/MCUImageCodec.h"
#include "foundation/LxSleep.h"
#include "legacy/LentaraCam.h"
#include "legacy/LrLog.h"

namespace {

using namespace std::chrono_literals;

constexpr size_t kVersionTextSize = 16;
// 32 hex digits plus the NUL. Both fuse ID formats below fill this buffer, and snprintf's bound
// cuts off any digits beyond it.
constexpr size_t kUniqueIdTextSize = 33;
// On a version-1 header EEPROM, the product name's length byte is at register 1.
constexpr uint16_t kNameLengthRegister = 1;
// The name's bytes follow from register 2, for as many bytes as the length gives.
constexpr uint16_t kNameRegister = 2;
// The highest 7-bit I2C address. A GetSubaddress result that is negative or above this value is
// treated as no module address.
constexpr int kMaxSevenBitAddress = 0x7F;

// The only chip ID accepted from the AP1302's chip ID register. Any other value that is read makes
// the sensor ID search fail.
constexpr uint16_t kExpectedIspId = 0x0265;
// With 80 ms between reads, the ISP is polled for up to about 3.9 s (49 × 80 ms) after the settle
// time.
constexpr int kIspIdReads = 49;
constexpr auto kIspIdPause = 80ms;
// The wait before the first ISP ID read. It is taken only when the header holds no computed fuse
// ID.
constexpr auto kIspSettleTime = 2s;
// With 50 ms between reads, a wake is polled for up to 450 ms (9 × 50 ms).
constexpr int kWakeReads = 9;
constexpr auto kWakePause = 50ms;
// Used both after the wake and after the OTP set-up, before the sensor is read.
constexpr auto kSensorPause = 50ms;
// Bridge firmware after 22.2.2.7 can wake a sensor in standby.
constexpr std::array<uint8_t, 4> kLastBridgeWithoutWake = {22, 2, 2, 7};

int WriteVersionText(char* text, const uint8_t* bytes) {
    std::snprintf(text, kVersionTextSize, "%02d.%02d.%02d.%02d", bytes[0], bytes[1], bytes[2],
                  bytes[3]);
    return 0;
}

}  // namespace

// Fills four raw bytes from the bridge's firmware-version control. On a MIPI camera it returns -1
// without writing anything.
int LentaraCam::GetUSBFirmwareVersion(uint8_t* version) {
    if (mipi_cam_flag == 1 || version == nullptr) {
        return -1;
    }
    IoctlResult result =
        LcExtensionUnitQuery(fd.get(), bridgexu::kFirmwareVersion, UVC_GET_CUR, 4, version);
    if (!result.ok()) {
        LR_ERROR("Write extension fail: %s", std::strerror(result.error));
        return -1;
    }
    return 0;
}

int LentaraCam::GetUSBFirmwareVersion(char* version) {
    if (mipi_cam_flag == 1 || version == nullptr) {
        return -1;
    }
    uint8_t bytes[4] = {0, 0, 0, 0};
    IoctlResult result =
        LcExtensionUnitQuery(fd.get(), bridgexu::kFirmwareVersion, UVC_GET_CUR, 4, bytes);
    if (!result.ok()) {
        LR_ERROR("First time write extension fail: %s", std::strerror(result.error));
        LR_DEBUG("Size change to 2");
        result = LcExtensionUnitQuery(fd.get(), bridgexu::kFirmwareVersion, UVC_GET_CUR, 2, bytes);
        if (!result.ok()) {
            LR_ERROR("Second time write extension fail: %s", std::strerror(result.error));
            return -1;
        }
    }
    return WriteVersionText(version, bytes);
}

// The module MCU is found at the GetSubaddress address on MIPI and at kVURMcuI2cAddress otherwise.
// Its four version bytes are read from a register with a 2-byte address.
int LentaraCam::GetZEMSFirmwareVersion(char* version) {
    if (version == nullptr) {
        return -1;
    }
    try {
        int slave = mipi_cam_flag == 1 ? GetSubaddress() : kVURMcuI2cAddress;
        if (slave < 0 || slave > kMaxSevenBitAddress) {
            LR_ERROR("Get version fail: %s", "no module address");
            return -1;
        }
        uint8_t bytes[4] = {};
        if (GenI2CRead(static_cast<uint8_t>(slave), 2, McuRegister::kFirmwareVersion, 4, bytes) !=
            0) {
            LR_ERROR("Get version fail: %s", std::strerror(errno));
            return -1;
        }
        return WriteVersionText(version, bytes);
    } catch (const std::exception& error) {
        LR_ERROR("Get version fail: %s", error.what());
    }
    return -1;
}

// With no device listed, it returns 0 without sending anything. Otherwise it writes 1 to the
// bridge's reset control.
int LentaraCam::ResetUVC() {
    if (device_list.empty()) {
        return 0;
    }
    uint8_t reset = 1;
    IoctlResult result = LcExtensionUnitQuery(fd.get(), bridgexu::kReset, UVC_SET_CUR, 1, &reset);
    if (!result.ok()) {
        LR_ERROR("Write extension fail: %s", std::strerror(result.error));
        return -1;
    }
    return 0;
}

// The 8 bytes are two big-endian 32-bit values. For example, bytes 00 00 01 00 give a frame count
// of 256, and the next four bytes give the time stamp.
int LentaraCam::ReadTimeStamp(uint32_t& frameCount, uint32_t& timeStamp) {
    uint8_t bytes[8] = {};
    IoctlResult result =
        LcExtensionUnitQuery(fd.get(), bridgexu::kFrameInfo, UVC_GET_CUR, sizeof(bytes), bytes);
    if (!result.ok()) {
        LR_ERROR("Write extension fail: %s", std::strerror(result.error));
        LR_ERROR("Get Time Stamp Fail!");
        return -1;
    }
    frameCount = ReadBigEndian32(bytes);
    timeStamp = ReadBigEndian32(bytes + 4);
    LR_TRACE("Get Time Stamp SUCCESS! frame count=%d, time stamp=%d", static_cast<int>(frameCount),
             static_cast<int>(timeStamp));
    return 0;
}

// The caller's buffer must hold 16 bytes. They are logged as 32 hex digits.
int LentaraCam::GetSensorUID(uint8_t* uid) {
    if (uid == nullptr) {
        return -1;
    }
    IoctlResult result = LcExtensionUnitQuery(fd.get(), bridgexu::kSensorId, UVC_GET_CUR, 16, uid);
    if (!result.ok()) {
        LR_ERROR("Write extension fail: %s", std::strerror(result.error));
        return -1;
    }
    LR_DEBUG(
        "Get Sensor UID SUCCESS! "
        "ID=%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X",
        uid[0], uid[1], uid[2], uid[3], uid[4], uid[5], uid[6], uid[7], uid[8], uid[9], uid[10],
        uid[11], uid[12], uid[13], uid[14], uid[15]);
    return 0;
}

namespace {

// Wakes a sensor in standby when the bridge firmware can; a sensor that stays asleep is logged
// (for `site`, the ID search that calls) and the ID search goes on.
void WakeSensor(LentaraCam& camera, LxLogSite site = {}) {
    std::array<uint8_t, 4> version = {0, 0, 0, 0};
    camera.GetUSBFirmwareVersion(version.data());
    // Power starts at 0, so a read that does not set it counts as awake and no wake is sent.
    uint16_t power = 0;
    camera.UVC_AP1302_I2C_Read(ap1302::kPowerState, power);
    // One version compared as a whole: 23.0.0.0 is newer than 22.2.2.7.
    if (!(version > kLastBridgeWithoutWake) || (power & ap1302::kStandbyBit) == 0) {
        return;
    }
    camera.UVC_AP1302_I2C_Write(ap1302::kPowerState, ap1302::kWakeCommand);
    uint16_t status = 0;
    for (int count = 1; count <= kWakeReads; ++count) {
        // Cleared on each round so that a failed read is not judged by the previous round's
        // status.
        status = 0;
        if (camera.UVC_AP1302_I2C_Read(ap1302::kPowerState, status) == 0 &&
            (status & ap1302::kStandbyBit) == 0) {
            LR_DEBUG_AT(site, "Wake Sensor Up Success! retry count = %d, Status=0x%04X", count,
                        status);
            return;
        }
        LxSleepFor(kWakePause);
    }
    // Reports kWakeReads + 1, which is 10, as the retry count after all nine reads found the
    // sensor still in standby.
    LR_ERROR_AT(site, "Wake Sensor Up Fail! retry count = %d, Status=0x%04X", kWakeReads + 1,
                status);
}

}  // namespace

// Requires a version-3 header. If the header holds a computed checksum, the fuse ID is taken from
// it. Otherwise the ID is read from the sensor through the AP1302: it waits for the ISP, wakes the
// sensor, finds its address, sets up the OTP read and reads the fuse words. id must hold 33 bytes,
// because the whole buffer is copied into it.
int LentaraCam::GetUniqueSensorID(char* id) {
    if (id == nullptr) {
        return -1;
    }
    // CheckHeaderVer also sets header_addr, which the version-3 read uses on non-ZEMS modules.
    if (CheckHeaderVer() != 3) {
        LR_PLAIN(debug, "Header please update to V3");
        return -1;
    }
    LrHeaderV3 header;
    // A header that cannot be read has no fuse ID to give; its zeros are no sensor's ID.
    if (ReadBootdataHeaderV3(header) != 0) {
        LR_ERROR("Failed to read the bootdata header");
        return -1;
    }
    // kHeaderChecksumNotComputed marks a header whose fuse ID is not filled in, so that case falls
    // through to reading the sensor.
    if (header.fixChecksum != kHeaderChecksumNotComputed) {
        char text[kUniqueIdTextSize] = {};
        for (size_t i = 0; i < header.sensorFuseId.size(); ++i) {
            std::snprintf(text + 2 * i, sizeof(text) - 2 * i, "%02X", header.sensorFuseId[i]);
        }
        LR_DEBUG("Get Header V3 Fuse ID: %s", text);
        std::memcpy(id, text, sizeof(text));
        return 0;
    }

    LxSleepFor(kIspSettleTime);
    // A successful read ends the loop whether or not the ID matches. If all 49 reads fail, the
    // search goes on without the check.
    for (int i = 0; i < kIspIdReads; ++i) {
        uint16_t ispId = 0;
        if (UVC_AP1302_I2C_Read(ap1302::kChipIdRegister, ispId) == 0) {
            if (ispId != kExpectedIspId) {
                LR_ERROR("Check ISP ID Fail! ISP ID: 0x%04X", ispId);
                return -1;
            }
            LR_DEBUG("Check ISP ID Success! ISP ID: 0x%04X", ispId);
            break;
        }
        LxSleepFor(kIspIdPause);
    }

    WakeSensor(*this);
    LxSleepFor(kSensorPause);

    uint16_t sensorId = 0;
    uint16_t chipId = 0;
    // Candidate addresses are tried in order. The first one that reads a nonzero chip ID is taken,
    // and a zero value counts as no sensor.
    for (uint16_t address : ap1302::kSensorAddresses) {
        uint16_t value = 0;
        if (AdvReadSensorRegister(address, ap1302::kSensorChipIdRegister, value) == 0 &&
            value != 0) {
            sensorId = address;
            chipId = value;
            break;
        }
    }
    if (sensorId == 0) {
        LR_ERROR("Check Sensor SID Fail!");
        return -1;
    }
    LR_DEBUG("AdvReadSensorRegister Success. Sensor ID=0x%04x", chipId);

    // Without the OTP read set up the fuse registers hold no ID, and what they hold would be
    // reported (and written into the bootdata header) as this sensor's ID.
    if (AdvWriteSensorRegister(sensorId, ap1302::kOtpControl, ap1302::kOtpControlValue) != 0 ||
        AdvWriteSensorRegister(sensorId, ap1302::kOtpTrigger, ap1302::kOtpTriggerValue) != 0) {
        LR_ERROR("Failed to set up the OTP read of sensor 0x%02X", sensorId);
        return -1;
    }
    LxSleepFor(kSensorPause);

    // The fuse registers start at a base that depends on the chip ID and lie 2 bytes apart.
    const uint16_t fuseBase = ap1302::FuseBase(chipId);
    for (int i = 0; i < ap1302::kFuseWords; ++i) {
        uint16_t word = 0;
        if (AdvReadSensorRegister(sensorId, static_cast<uint16_t>(fuseBase + 2 * i), word) != 0) {
            LR_ERROR("AdvReadSensorRegister Fail! Read FuseID[%d] Fail", i);
            return -1;
        }
        // The words are stored in reverse: with N words, read i goes to slot N-1-i. The text
        // therefore begins with the word at the highest register.
        fuse_id[ap1302::kFuseWords - 1 - i] = word;
        LR_DEBUG("AdvReadSensorRegister Success. FuseID[%d]=0x%04x", i, word);
    }
    char text[kUniqueIdTextSize] = {};
    for (int i = 0; i < ap1302::kFuseWords; ++i) {
        // Four hex digits per word, where the header path above uses two per byte.
        std::snprintf(text + 4 * i, sizeof(text) - 4 * i, "%04X", fuse_id[i]);
    }
    LR_DEBUG("GetUniqueSensorID Success! Sensor UID = %s", text);
    std::memcpy(id, text, sizeof(text));
    return 0;
}

// Sets mipi_cam_flag to 1 so that CheckHeaderVer takes its MIPI or ZEMS path. Every return after
// that sets the flag to 0, not back to its earlier value.
int LentaraCam::GetProductName(std::string& name) {
    mipi_cam_flag = 1;
    name.clear();
    int version = CheckHeaderVer();
    std::string found;
    // A read that fails is a failure: its buffer holds no name (a version-1 name would read as
    // NUL bytes), and discovery then names the node after its sensor.
    bool read = true;
    if (version == 1) {
        uint8_t length = 0;
        std::array<uint8_t, 256> text{};  // holds any length the byte can give
        // A length of 0 skips the name read and still counts as read, which gives an empty name.
        read = GenI2CRead(kBootdataEepromI2cAddress, 2, kNameLengthRegister, 1, &length) == 0 &&
               (length == 0 ||
                GenI2CRead(kBootdataEepromI2cAddress, 2, kNameRegister, length, text.data()) == 0);
        // The name is returned upper-cased, one byte per character.
        for (size_t i = 0; read && i < length; ++i) {
            found += static_cast<char>(std::toupper(text[i]));
        }
    } else if (version == 2) {
        LrHeader header;
        read = GetBootdataHeader(&header) == 0;
        if (read) {
            found = HeaderProductName(header);
        }
    } else if (version == 3) {
        LrHeaderV3 header;
        read = GetBootdataHeaderV3(&header) == 0;
        if (read) {
            found = HeaderProductName(header);
        }
    } else {
        LR_ERROR("CheckHeaderVer ver: %d", version);
        mipi_cam_flag = 0;
        return -1;
    }
    mipi_cam_flag = 0;
    if (!read) {
        LR_ERROR("Failed to read the product name: header version %d", version);
        return -1;
    }
    LR_INFO("Product name: %s", found.c_str());
    // The name was cleared at the start and is set only here, so it is empty after any failure.
    name = found;
    return 0;
}
