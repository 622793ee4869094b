/*
 * Reads and writes the module MCU's registers through the owning camera's generic I2C at one
 * address, with 2-byte register addresses, and builds the timestamp, frame-count and reset
 * operations on top of them. Each operation reduces the transport's result to 0 or -1. Resets go
 * through RequestReset, which reads the streaming state first and only then read-modify-writes the
 * reset-request register, so a module in standby gets no write.
 */
#include "camera/families/ZEMSModuleMcu.h"

#include <algorithm>
#include <array>

#include "camera/formats/ByteOrder.h"
#include "camera/cameras/LxLentaraCamera.h"
#include "foundation/LxLogger.h"
#include "camera/families/VersionGate.h"

int ZEMSModuleMcu::Read(uint16_t reg, uint8_t* bytes, uint16_t length) {
    int result = m_camera.GenericI2CRead(m_address, kMcuRegisterAddressLength, reg, length, bytes);
    return result < 0 ? -1 : 0;
}

int ZEMSModuleMcu::Write(uint16_t reg, const uint8_t* bytes, uint8_t length) {
    // The transports take a mutable buffer; hand them a copy so the caller's stays untouched.
    std::array<uint8_t, 255> data{};
    // length is a uint8_t, so at most 255 bytes are copied, which the zeroed array always holds.
    std::copy(bytes, bytes + length, data.begin());
    int result =
        m_camera.GenericI2CWrite(m_address, kMcuRegisterAddressLength, reg, length, data.data());
    return result < 0 ? -1 : 0;
}

int ZEMSModuleMcu::ReadWord(uint16_t reg, uint16_t& word) {
    std::array<uint8_t, 2> bytes{};
    if (Read(reg, bytes.data(), static_cast<uint16_t>(bytes.size())) < 0) {
        return -1;
    }
    // The first byte read is the high byte: bytes 0x12 0x34 give 0x1234.
    word = ReadBigEndian16(bytes.data());
    return 0;
}

int ZEMSModuleMcu::WriteWord(uint16_t reg, uint16_t word) {
    std::array<uint8_t, 2> bytes{};
    WriteBigEndian16(bytes.data(), word);
    return Write(reg, bytes.data(), static_cast<uint8_t>(bytes.size()));
}

int ZEMSModuleMcu::ReadTimestamp(float& seconds) {
    std::array<uint8_t, kMcuTimestampLength> bytes{};
    if (Read(McuRegister::kTimestamp, bytes.data(), static_cast<uint16_t>(bytes.size())) < 0) {
        return -1;
    }
    seconds = DecodeMcuTimestamp(bytes.data());
    return 0;
}

int ZEMSModuleMcu::ReadFrameCount(uint8_t& count) {
    std::array<uint8_t, 2> bytes{};
    if (Read(McuRegister::kFrameCounter, bytes.data(), static_cast<uint16_t>(bytes.size())) < 0) {
        return -1;
    }
    // Two bytes are read, but only the first becomes the count; the second is dropped.
    count = bytes[0];
    return 0;
}

int ZEMSModuleMcu::ResetTimestamp(LxLogSite site) {
    bool standby = false;
    if (RequestReset(kMcuResetTimestampBit, standby) == 0) {
        return 0;
    }
    // standby stays false when the state read or a later transfer fails, so those failures return
    // -1 without this message.
    if (standby) {
        LxLogAt(spdlog::level::err, site,
                "Fail to reset the Timestamp. Camera is in standby mode.");
    }
    return -1;
}

int ZEMSModuleMcu::ResetFrameCount(LxLogSite site) {
    bool standby = false;
    if (RequestReset(kMcuResetFrameCountBit, standby) == 0) {
        return 0;
    }
    if (standby) {
        LxLogAt(spdlog::level::err, site,
                "Fail to reset the Frame Count. Camera is in standby mode.");
    }
    return -1;
}

int ZEMSModuleMcu::RequestReset(uint8_t requestBit, bool& standby) {
    std::array<uint8_t, 2> state{};
    if (Read(McuRegister::kStreamingState, state.data(), static_cast<uint16_t>(state.size())) < 0) {
        return -1;
    }
    if (state[0] == kMcuStandby) {
        standby = true;
        return -1;
    }
    std::array<uint8_t, 2> requests{};
    if (Read(McuRegister::kResetRequests, requests.data(), static_cast<uint16_t>(requests.size())) <
        0) {
        return -1;
    }
    // Only the first byte gets the request bit; its other bits and the second byte are written
    // back as read, so a request already pending stays set.
    requests[0] = static_cast<uint8_t>(requests[0] | requestBit);
    return Write(McuRegister::kResetRequests, requests.data(),
                 static_cast<uint8_t>(requests.size()));
}

bool ZEMSModuleMcu::StoredProfileGatePasses(LxLogSite site) {
    std::string version;
    // An unreadable version stops the gate here with its own message, before any comparison.
    if (m_camera.GetZEMSFirmwareVersion(version) < 0) {
        LxLogAt(spdlog::level::err, site, "Get ZEMS firmware version failed.");
        return false;
    }
    if (!PassesVersionGate(version, kMcuVersionForKMRProfile)) {
        LxLogAt(spdlog::level::err, site,
                "KMR profile only support ZEMS firmware version higher than 24.07.01.00.");
        return false;
    }
    return true;
}
