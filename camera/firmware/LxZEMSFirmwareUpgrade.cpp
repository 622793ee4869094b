#include "camera/firmware/LxZEMSFirmwareUpgrade.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include <string.h>

#include "camera/cameras/LxLentaraCamera.h"
#include "camera/firmware/BSLPassword.h"
#include "foundation/BoundedFileRead.h"
#include "camera/formats/LxBootdataHeader.h"
#include "camera/formats/MCUImageCodec.h"
#include "foundation/LxSleep.h"

namespace {

constexpr uint8_t kEnterLoader = 1;
constexpr uint8_t kLeaveLoader = 0;
// The MCU restarts into its loader, and back into its application, before it answers again.
constexpr std::chrono::seconds kLoaderStartup{1};
constexpr std::chrono::milliseconds kApplicationStartup{300};

constexpr uint32_t kControlSpan = 50;
constexpr uint32_t kBootdataBase = 50;
constexpr uint32_t kBootdataSpan = 49;
constexpr int kComplete = 100;
// The loader computes the CRC of at most this many bytes per verification.
constexpr uint32_t kVerificationRange = 0x10000;
constexpr uint64_t kMcuAddressSpace = uint64_t{1} << 32;

// Overwrites a secret before its memory is given back.
template <typename Bytes>
void Forget(Bytes& bytes) {
    explicit_bzero(bytes.data(), bytes.size());
}

// Whether a part of `length` bytes at `address` stays inside the MCU's 32-bit address space,
// so that no packet address wraps around to the start of the flash.
bool FitsAddressSpace(uint32_t address, uint32_t length) {
    return uint64_t{address} + length <= kMcuAddressSpace;
}

}  // namespace

LxZEMSFirmwareUpgrade::LxZEMSFirmwareUpgrade(LxLentaraCamera* camera, uint8_t i2cAddr)
    : m_camera(camera), m_i2cAddr(i2cAddr) {}

const std::string& LxZEMSFirmwareUpgrade::DeviceName() const {
    return m_camera->GetCameraInfo().deviceName;
}

int LxZEMSFirmwareUpgrade::GetZEMSFirmwareVersion(std::string& version) {
    std::array<uint8_t, kMcuFirmwareVersionLength> bytes{};
    if (m_camera->GenericI2CRead(m_i2cAddr, kMcuRegisterAddressLength,
                                 McuRegister::kFirmwareVersion, static_cast<uint16_t>(bytes.size()),
                                 bytes.data()) < 0) {
        return -1;
    }
    version = DecodeMcuFirmwareVersion(bytes.data());
    return 0;
}

LxZEMSFirmwareUpgrade::Exchanged LxZEMSFirmwareUpgrade::Exchange(uint8_t* packet, size_t size,
                                                                 size_t answerSize,
                                                                 Response& response,
                                                                 const char* what, LxLogSite site) {
    response.fill(0);
    const uint16_t reg = BSLPacketRegister(packet);
    if (m_camera->GenericI2CWrite(m_i2cAddr, kMcuRegisterAddressLength, reg,
                                  static_cast<uint8_t>(size - 2), packet + 2) < 0) {
        LxLogAt(spdlog::level::err, site, "Failed to write the {} packet to the MCU loader of {}",
                what, DeviceName());
        return Exchanged::TransferFailed;
    }
    if (m_camera->GenericI2CRead(m_i2cAddr, kMcuRegisterAddressLength, reg, 1, &response[0]) < 0) {
        response.fill(0);
        LxLogAt(spdlog::level::err, site,
                "Failed to read the {} acknowledgement from the MCU loader of {}", what,
                DeviceName());
        return Exchanged::TransferFailed;
    }
    if (response[0] != BSL_ACK_OK) {
        return Exchanged::Refused;
    }
    if (answerSize > 0 &&
        m_camera->GenericI2CRead(m_i2cAddr, kMcuRegisterAddressLength, reg,
                                 static_cast<uint16_t>(answerSize), &response[1]) < 0) {
        response.fill(0);
        LxLogAt(spdlog::level::err, site, "Failed to read the {} answer from the MCU loader of {}",
                what, DeviceName());
        return Exchanged::TransferFailed;
    }
    return Exchanged::Answered;
}

int LxZEMSFirmwareUpgrade::CleanSensorFW() {
    BSLPassword password{};
    const BSLPasswordSetting setting = ReadBSLPassword(password);
    if (setting != BSLPasswordSetting::Configured) {
        LX_LOG_ERROR("Failed to unlock the MCU loader of {}: {} {}", DeviceName(),
                     kBSLPasswordVariable,
                     setting == BSLPasswordSetting::Missing
                         ? "is not set; it must hold the loader password as 64 hexadecimal digits"
                         : "does not hold 64 hexadecimal digits");
        return -1;
    }
    std::vector<uint8_t> unlock = UnlockPack(password);
    Forget(password);

    m_camera->SetBSLMode(kEnterLoader);
    LxSleepFor(kLoaderStartup);

    Response response{};
    Exchanged unlocked =
        Exchange(unlock.data(), unlock.size(), BSL_MESSAGE_ANSWER_SIZE, response, "unlock");
    Forget(unlock);
    if (unlocked == Exchanged::TransferFailed) {
        return -1;
    }
    if (unlocked == Exchanged::Refused) {
        LX_LOG_ERROR("{}", DeviceName());  // unlock acknowledgement
        return -1;
    }
    if (!BSLMessageAccepted(&response[1], BSL_MESSAGE_ANSWER_SIZE)) {
        LX_LOG_ERROR("{}", DeviceName());  // unlock answer
        return -1;
    }

    std::vector<uint8_t> erase = MassErasePack();
    Exchanged erased =
        Exchange(erase.data(), erase.size(), BSL_MESSAGE_ANSWER_SIZE, response, "mass erase");
    if (erased == Exchanged::TransferFailed) {
        return -1;
    }
    if (erased == Exchanged::Refused) {
        LX_LOG_ERROR("{}", DeviceName());  // erase acknowledgement
        return -1;
    }
    if (!BSLMessageAccepted(&response[1], BSL_MESSAGE_ANSWER_SIZE)) {
        LX_LOG_ERROR("{}", DeviceName());  // erase answer
        return -1;
    }
    return 0;
}

int LxZEMSFirmwareUpgrade::ProgramBSLData(const std::vector<uint8_t>& image, uint32_t address,
                                          uint32_t length, size_t fileOffset, uint32_t base,
                                          uint32_t span, const std::function<void(int)>& progress) {
    std::array<uint8_t, BSL_PROGRAM_PACKET_CAPACITY> packet{};
    Response response{};
    for (uint64_t w = 0; w < length; w += BSL_MAX_DATA) {
        if (progress) {
            // In 64 bits: a product of span and offset beyond 32 bits would wrap otherwise.
            progress(static_cast<int>(base + uint64_t{span} * w / length));
        }
        const size_t n = static_cast<size_t>(std::min<uint64_t>(length - w, BSL_MAX_DATA));
        const size_t size = WriteProgramDataPacket(static_cast<uint32_t>(address + w),
                                                   image.data() + fileOffset + w, n, packet);
        Exchanged programmed =
            Exchange(packet.data(), size, BSL_MESSAGE_ANSWER_SIZE, response, "program data");
        if (programmed == Exchanged::TransferFailed) {
            return -1;
        }
        if (programmed == Exchanged::Refused) {
            LX_LOG_ERROR("{}", DeviceName());  // program acknowledgement
            return -1;
        }
        if (!BSLMessageAccepted(&response[1], BSL_MESSAGE_ANSWER_SIZE)) {
            LX_LOG_ERROR("{}", DeviceName());  // program answer
            return -1;
        }
    }
    return 0;
}

bool LxZEMSFirmwareUpgrade::VerifyBSLRange(const std::vector<uint8_t>& image, uint32_t address,
                                           uint32_t length, size_t fileOffset, bool logMismatch) {
    std::vector<uint8_t> packet = StandaloneVerificationPack(address, length);
    std::array<uint8_t, 4> local{};
    CRC32(length, image.data() + fileOffset, local.data());

    Response response{};
    Exchanged verified = Exchange(packet.data(), packet.size(), BSL_VERIFICATION_ANSWER_SIZE,
                                  response, "verification");
    if (verified == Exchanged::TransferFailed) {
        return false;
    }
    if (verified == Exchanged::Refused) {
        LX_LOG_ERROR("verificationResponse[0] is not 0x00, it is 0x{:02x}", response[0]);
        return false;
    }
    const uint8_t* answer = &response[1];
    if (answer[3] != BSL_RSP_VERIFICATION) {
        LX_LOG_ERROR("verificationResponse[4] is not 0x32, it is 0x{:02x}", answer[3]);
        return false;
    }
    if (std::equal(local.begin(), local.end(), answer + 4)) {
        return true;
    }
    if (logMismatch) {
        LX_LOG_ERROR("verificationCRC: 0x{:02x},0x{:02x},0x{:02x},0x{:02x}", local[0], local[1],
                     local[2], local[3]);
        LX_LOG_ERROR("verificationResponse: 0x{:02x},0x{:02x},0x{:02x},0x{:02x}", answer[4],
                     answer[5], answer[6], answer[7]);
    }
    return false;
}

int LxZEMSFirmwareUpgrade::UpgradeSensorFW(std::string path, std::function<void(int)> progress) {
    // An image the MCU flash cannot hold is refused before it is read, and what is read is
    // bounded too, for files whose size says nothing (a device, a pipe).
    std::vector<uint8_t> image;
    uint64_t stated = 0;
    switch (ReadBoundedFile(path.c_str(), kMaxImageSize, image, &stated)) {
        case BoundedRead::NotOpened:
            LX_LOG_ERROR("Open Bootdata File Fail! binfile path={}", path);
            return -1;
        case BoundedRead::TooLarge:
            if (stated > kMaxImageSize) {
                LX_LOG_ERROR(
                    "Failed to program firmware file {}: its {} bytes are more than the "
                    "preamble and the {}-byte MCU flash hold",
                    path, stated, kMcuFlashSize);
            } else {
                LX_LOG_ERROR(
                    "Failed to program firmware file {}: more bytes than the preamble "
                    "and the {}-byte MCU flash hold",
                    path, kMcuFlashSize);
            }
            return -1;
        case BoundedRead::Failed:
            LX_LOG_ERROR("Failed to read firmware file {}: {}", path, std::strerror(errno));
            return -1;
        case BoundedRead::Read:
            break;
    }
    ZEMSImageLayout layout;
    switch (LocateZEMSImageParts(image.data(), image.size(), layout)) {
        case ZEMSImageCheck::NoBinInfo:
            LX_LOG_ERROR("Failed to read BinInfo");
            return -1;
        case ZEMSImageCheck::PartOutsideImage:
            LX_LOG_ERROR("Failed to read firmware file {}: its parts run past its {} bytes", path,
                         image.size());
            return -1;
        case ZEMSImageCheck::Valid:
            break;
    }
    const BinInfo& info = layout.info;
    const std::array<uint8_t, 4> version = BinVersionParts(info);
    LX_LOG_INFO("Bin Version: {}.{}.{}.{}", version[0], version[1], version[2], version[3]);
    LX_LOG_INFO("Control Addr: 0x{:08x}, Len: 0x{:08x}", info.controlAddr.value(),
                info.controlLen.value());
    LX_LOG_INFO("Bootdata Addr: 0x{:08x}, Len: 0x{:08x}", info.bootdataAddr.value(),
                info.bootdataLen.value());
    if (!FitsAddressSpace(info.controlAddr, info.controlLen) ||
        !FitsAddressSpace(info.bootdataAddr, info.bootdataLen)) {
        LX_LOG_ERROR("Failed to program firmware file {}: a part runs past the MCU address space",
                     path);
        return -1;
    }

    if (ProgramBSLData(image, info.controlAddr, info.controlLen, layout.controlOffset, 0,
                       kControlSpan, progress) < 0) {
        return -1;
    }
    LX_LOG_INFO("start verification mcu control");
    // The first verification only primes the loader; the second one decides.
    VerifyBSLRange(image, info.controlAddr, info.controlLen, layout.controlOffset, false);
    if (!VerifyBSLRange(image, info.controlAddr, info.controlLen, layout.controlOffset, true)) {
        return -1;
    }
    LX_LOG_INFO("Verification mcu control done");

    if (ProgramBSLData(image, info.bootdataAddr, info.bootdataLen, layout.bootdataOffset,
                       kBootdataBase, kBootdataSpan, progress) < 0) {
        return -1;
    }
    LX_LOG_INFO("start verification bootdata");
    const uint32_t bootdataLength = info.bootdataLen;
    for (uint32_t s = 0; s < bootdataLength;) {
        const uint32_t range = std::min(kVerificationRange, bootdataLength - s);
        if (!VerifyBSLRange(image, info.bootdataAddr + s, range, layout.bootdataOffset + s, true)) {
            return -1;
        }
        s += range;
    }
    LX_LOG_INFO("Verification bootdata done");

    m_camera->SetBSLMode(kLeaveLoader);
    LxSleepFor(kApplicationStartup);
    if (progress) {
        progress(kComplete);
    }
    return 0;
}
