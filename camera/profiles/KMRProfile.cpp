/*
 * Sends the KMR profile flag to a module's firmware and provides the header gate and flag-byte
 * check that the family readers share. SetKMRProfileFlag checks the bootdata header version first,
 * then picks a path by the camera's interface type. USB cameras get one byte through the bridge's
 * extension unit. Every other interface gets a read-modify-write of a two-byte MCU register over
 * I2C, followed by a read back. Both paths sleep after writing so the firmware takes the flag
 * before the next request.
 */
#include "camera/profiles/KMRProfile.h"

#include <array>
#include <chrono>

#include "camera/cameras/LxLentaraCamera.h"
#include "camera/cameras/LxLentaraUVCCamera.h"
#include "camera/formats/BridgeExtensionUnit.h"
#include "camera/formats/MCUImageCodec.h"
#include "camera/profiles/KMRProfileRecordJSON.h"
#include "foundation/LxSleep.h"

namespace {

// Headers of a lower version are refused by HeaderGatePasses.
constexpr uint8_t kFirstHeaderWithProfile = 3;
// The module's firmware takes over the new flag before it answers again.
constexpr std::chrono::milliseconds kFlagSettle{100};
// The pause between the MIPI register write and its read back, before the longer kFlagSettle wait.
constexpr std::chrono::milliseconds kRegisterSettle{50};

// The enum's value is the byte the module stores; KMRFlagFromByte maps it back.
uint8_t FlagByte(LX_KMR_PROFILE_FLAG flag) {
    return static_cast<uint8_t>(static_cast<int>(flag));
}

}  // namespace

KMRProfile::KMRProfile(LxLentaraCamera* camera) : m_camera(camera) {}

KMRProfile::~KMRProfile() = default;

bool KMRProfile::HeaderGatePasses(LxLogSite site) {
    uint8_t version = 0;
    // A failed version read is refused the same way as a version that is too old.
    if (m_camera->GetHeaderVersion(version) < 0 || version < kFirstHeaderWithProfile) {
        LxLogAt(spdlog::level::err, site, "KMR profile only support header v3 or higher.");
        return false;
    }
    return true;
}

int KMRProfile::StoreFlag(uint8_t byte, LX_KMR_PROFILE_FLAG& flag, LxLogSite site) {
    // On refusal `flag` keeps whatever the caller passed in.
    if (!KMRFlagFromByte(byte, flag)) {
        LxLogAt(spdlog::level::err, site,
                "Failed to read the KMR profile flag of {}: the stored byte 0x{:02x} is no flag",
                m_camera->GetCameraInfo().deviceName, byte);
        return -1;
    }
    return 0;
}

int KMRProfile::SetKMRProfileFlag(LX_KMR_PROFILE_FLAG flag) {
    if (!HeaderGatePasses()) {
        return -1;
    }
    // Only the USB interface takes the bridge path; every other interface type, not just MIPI,
    // goes to the register path.
    if (m_camera->GetCameraInfo().interfaceType ==
        static_cast<int>(LX_CAMERA_INTERFACE_TYPE::INTERFACE_USB)) {
        return SetKMRProfileFlagUVC(flag);
    }
    return SetKMRProfileFlagMIPI(flag);
}

int KMRProfile::SetKMRProfileFlagUVC(LX_KMR_PROFILE_FLAG flag) {
    // A USB record whose camera object is not an LxLentaraUVCCamera fails with the same log as a
    // failed write.
    auto* bridge = dynamic_cast<LxLentaraUVCCamera*>(m_camera);
    uint8_t byte = FlagByte(flag);
    if (bridge == nullptr ||
        bridge->SetExtensionUnitControl(bridgexu::kProfileFlag, &byte, 1) < 0) {
        LX_LOG_ERROR("Set KMR profile flag failed.");
        return -1;
    }
    LxSleepFor(kFlagSettle);
    return 0;
}

int KMRProfile::SetKMRProfileFlagMIPI(LX_KMR_PROFILE_FLAG flag) {
    const uint8_t address = m_camera->GetCameraInfo().i2cAddress;
    // The current word is read first so that its second byte is written back unchanged; only
    // word[0] is replaced.
    std::array<uint8_t, 2> word{};
    if (m_camera->GenericI2CRead(address, kMcuRegisterAddressLength, McuRegister::kKMRProfileFlag,
                                 static_cast<uint16_t>(word.size()), word.data()) < 0) {
        LX_LOG_ERROR("Check Profile Fail!");
        return -1;
    }
    word[0] = FlagByte(flag);
    if (m_camera->GenericI2CWrite(address, kMcuRegisterAddressLength, McuRegister::kKMRProfileFlag,
                                  static_cast<uint8_t>(word.size()), word.data()) < 0) {
        LX_LOG_ERROR("Set Profile Fail!");
        return -1;
    }
    LxSleepFor(kRegisterSettle);
    // The read-back value is only logged, not compared, so only a failed read fails the call.
    if (m_camera->GenericI2CRead(address, kMcuRegisterAddressLength, McuRegister::kKMRProfileFlag,
                                 static_cast<uint16_t>(word.size()), word.data()) < 0) {
        LX_LOG_ERROR("Readback Profile Fail!");
        return -1;
    }
    LX_LOG_DEBUG("readback 0x3178:0x{:02x}{:02x}", word[0], word[1]);
    // The MIPI path therefore waits kRegisterSettle plus kFlagSettle in all.
    LxSleepFor(kFlagSettle);
    return 0;
}
