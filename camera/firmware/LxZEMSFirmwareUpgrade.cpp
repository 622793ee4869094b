/*
 * Drives a ZEMS module's MCU through its bootstrap loader. CleanSensorFW reads the loader
 * password, restarts the MCU into its loader, unlocks it and mass-erases its flash.
 * UpgradeSensorFW reads and checks an image, programs and verifies first its control part and then
 * its bootdata part, and restarts the MCU into its application. UpgradeSensorFW never enters the
 * loader itself, so it relies on a CleanSensorFW before it. Every exchange goes through a
 * BSLSession whose transport is the camera's I2C write and read at m_i2cAddr, and every failure is
 * logged by a StepMessages callback carrying the step's name and log sites.
 */
#include "camera/firmware/LxZEMSFirmwareUpgrade.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "camera/cameras/LxLentaraCamera.h"
#include "camera/firmware/BSLPassword.h"
#include "foundation/BoundedFileRead.h"
#include "camera/formats/LxBootdataHeader.h"
#include "camera/formats/MCUImageCodec.h"
#include "foundation/LxSleep.h"

namespace {

// Values passed to SetBSLMode: 1 restarts the MCU into its loader, 0 back into its application.
constexpr uint8_t kEnterLoader = 1;
constexpr uint8_t kLeaveLoader = 0;
// The MCU restarts into its loader, and back into its application, before it answers again.
constexpr std::chrono::seconds kLoaderStartup{1};
constexpr std::chrono::milliseconds kApplicationStartup{300};

// Progress shares: programming the control part reports from 0 up to 50 and the bootdata part from
// 50 up to 99. 100 comes only after the MCU is back in its application. Halfway through the
// bootdata part gives 50 + 49 / 2 = 74.
constexpr uint32_t kControlSpan = 50;
constexpr uint32_t kBootdataBase = 50;
constexpr uint32_t kBootdataSpan = 49;
constexpr int kComplete = 100;

}  // namespace

LxZEMSFirmwareUpgrade::LxZEMSFirmwareUpgrade(LxLentaraCamera* camera, uint8_t i2cAddr)
    : m_camera(camera), m_i2cAddr(i2cAddr) {}

const std::string& LxZEMSFirmwareUpgrade::DeviceName() const {
    // Read from the camera on every call, for the failure messages.
    return m_camera->GetCameraInfo().deviceName;
}

int LxZEMSFirmwareUpgrade::GetZEMSFirmwareVersion(std::string& version) {
    std::array<uint8_t, kMcuFirmwareVersionLength> bytes{};
    // On a failed read -1 returns with `version` untouched; otherwise the fixed-length register is
    // decoded into text.
    if (m_camera->GenericI2CRead(m_i2cAddr, kMcuRegisterAddressLength,
                                 McuRegister::kFirmwareVersion, static_cast<uint16_t>(bytes.size()),
                                 bytes.data()) < 0) {
        return -1;
    }
    version = DecodeMcuFirmwareVersion(bytes.data());
    return 0;
}

BSLSession LxZEMSFirmwareUpgrade::Session() const {
    // Builds a new session on each call. Its transport captures `this`, so the session must not
    // outlive this object. Each transfer counts as succeeded when the camera's call returns zero
    // or more.
    return BSLSession(
        BSLTransport{[this](uint16_t reg, uint8_t* data, size_t size) {
                         return m_camera->GenericI2CWrite(m_i2cAddr, kMcuRegisterAddressLength, reg,
                                                          static_cast<uint8_t>(size), data) >= 0;
                     },
                     [this](uint16_t reg, uint8_t* data, size_t size) {
                         return m_camera->GenericI2CRead(m_i2cAddr, kMcuRegisterAddressLength, reg,
                                                         static_cast<uint16_t>(size), data) >= 0;
                     }});
}

BSLMessages LxZEMSFirmwareUpgrade::StepMessages(const char* what, bool verification,
                                                LxLogSite acknowledgementSite,
                                                LxLogSite answerSite) const {
    // Captures `what` as a pointer, so it must point to text that lives as long as the callback,
    // as the literals passed here do. Transfer and acknowledgement failures log at
    // acknowledgementSite, answer failures at answerSite.
    return [this, what, verification, acknowledgementSite, answerSite](const BSLReport& report) {
        // The answer starts after the acknowledgement byte, so answer[3] is response[4], the byte
        // the NotVerification text names.
        const uint8_t* answer = &report.response[1];
        switch (report.outcome) {
            case BSLOutcome::WriteFailed:
                LxLogAt(spdlog::level::err, acknowledgementSite,
                        "Failed to write the {} packet to the MCU loader of {}", what,
                        DeviceName());
                return;
            case BSLOutcome::AckReadFailed:
                LxLogAt(spdlog::level::err, acknowledgementSite,
                        "Failed to read the {} acknowledgement from the MCU loader of {}", what,
                        DeviceName());
                return;
            case BSLOutcome::AnswerReadFailed:
                LxLogAt(spdlog::level::err, answerSite,
                        "Failed to read the {} answer from the MCU loader of {}", what,
                        DeviceName());
                return;
            case BSLOutcome::Refused:
                // Only a verification's refusal shows the acknowledgement byte; other refusals
                // name just the device.
                if (verification) {
                    LxLogAt(spdlog::level::err, acknowledgementSite,
                            "verificationResponse[0] is not 0x00, it is 0x{:02x}",
                            report.response[0]);
                } else {
                    LxLogAt(spdlog::level::err, acknowledgementSite, "{}", DeviceName());
                }
                return;
            case BSLOutcome::Rejected:
                LxLogAt(spdlog::level::err, answerSite, "{}", DeviceName());
                return;
            case BSLOutcome::NotVerification:
                LxLogAt(spdlog::level::err, answerSite,
                        "verificationResponse[4] is not 0x32, it is 0x{:02x}", answer[3]);
                return;
            case BSLOutcome::CrcMismatch:
                // The priming verification's CRC says nothing yet.
                if (!report.priming && report.fileCrc != nullptr) {
                    const uint8_t* local = report.fileCrc;
                    LxLogAt(spdlog::level::err, answerSite,
                            "verificationCRC: 0x{:02x},0x{:02x},0x{:02x},0x{:02x}", local[0],
                            local[1], local[2], local[3]);
                    LxLogAt(spdlog::level::err, answerSite,
                            "verificationResponse: 0x{:02x},0x{:02x},0x{:02x},0x{:02x}", answer[4],
                            answer[5], answer[6], answer[7]);
                }
                return;
            // An Answered report logs nothing.
            case BSLOutcome::Answered:
                return;
        }
    };
}

int LxZEMSFirmwareUpgrade::CleanSensorFW() {
    // A refused acknowledgement and a rejected answer name only the camera: each exchange tells
    // its failures at lines of its own, so that the line says which step failed.
    const LxLogSite unlockAcknowledgement;
    const LxLogSite unlockAnswer;
    const LxLogSite eraseAcknowledgement;
    const LxLogSite eraseAnswer;

    BSLPassword password;
    // The password is read before the MCU is restarted, so a missing or malformed setting leaves
    // it running its application.
    const BSLPasswordSetting setting = ReadBSLPassword(password);
    if (setting != BSLPasswordSetting::Configured) {
        LX_LOG_ERROR("Failed to unlock the MCU loader of {}: {} {}", DeviceName(),
                     kBSLPasswordVariable,
                     setting == BSLPasswordSetting::Missing
                         ? "is not set; it must hold the loader password as 64 hexadecimal digits"
                         : "does not hold 64 hexadecimal digits");
        return -1;
    }

    m_camera->SetBSLMode(kEnterLoader);
    // From here on, every failure returns with the MCU still in its loader.
    LxSleepFor(kLoaderStartup);

    const BSLSession session = Session();
    // One response serves both exchanges; each exchange clears it before use, so the erase never
    // sees the unlock's bytes.
    BSLResponse response{};
    const BSLOutcome unlocked = session.Unlock(password, response);
    if (unlocked != BSLOutcome::Answered) {
        StepMessages("unlock", false, unlockAcknowledgement,
                     unlockAnswer)(BSLReport{unlocked, response, 0, nullptr, false});
        return -1;
    }

    // The mass erase goes out only after the unlock has been answered.
    const std::vector<uint8_t> erase = MassErasePack();
    const BSLOutcome erased = session.Message(erase.data(), erase.size(), response);
    if (erased != BSLOutcome::Answered) {
        StepMessages("mass erase", false, eraseAcknowledgement,
                     eraseAnswer)(BSLReport{erased, response, 0, nullptr, false});
        return -1;
    }
    return 0;
}

int LxZEMSFirmwareUpgrade::ProgramBSLData(const std::vector<uint8_t>& image, uint32_t address,
                                          uint32_t length, size_t fileOffset, uint32_t base,
                                          uint32_t span, const std::function<void(int)>& progress) {
    // A refused packet and a rejected answer at lines of their own (as in CleanSensorFW).
    const LxLogSite programAcknowledgement;
    const LxLogSite programAnswer;
    // Called before each packet with that packet's offset in the part. With a span of 50 and a
    // 0x20000-byte part, the packet at 0x10000 reports 0 + 50 * 0x10000 / 0x20000 = 25.
    const auto report = [&](uint64_t offset) {
        if (progress) {
            // In 64 bits: a product of span and offset beyond 32 bits would wrap otherwise.
            progress(static_cast<int>(base + uint64_t{span} * offset / length));
        }
    };
    // The part's bytes start at fileOffset in the image, which LocateZEMSImageParts has already
    // placed inside it.
    const bool programmed = Session().Program(
        address, image.data() + fileOffset, length,
        StepMessages("program data", false, programAcknowledgement, programAnswer), report);
    return programmed ? 0 : -1;
}

bool LxZEMSFirmwareUpgrade::VerifyBSLRange(const std::vector<uint8_t>& image, uint32_t address,
                                           uint32_t length, size_t fileOffset, bool inPieces) {
    const BSLSession session = Session();
    const LxLogSite site;
    const BSLMessages messages = StepMessages("verification", true, site, site);
    // The bootdata part is verified piece by piece, each piece of up to kVerificationPiece bytes
    // with its own CRC; the control part is verified in one primed pair.
    if (inPieces) {
        return session.VerifyPieces(address, image.data() + fileOffset, length, messages);
    }
    // The first verification only primes the loader; the second one decides.
    return session.VerifyPrimed(address, image.data() + fileOffset, length, BSLPrime::Ignored,
                                messages);
}

int LxZEMSFirmwareUpgrade::UpgradeSensorFW(std::string path, std::function<void(int)> progress) {
    // An image the MCU flash cannot hold is refused before it is read, and what is read is
    // bounded too, for files whose size says nothing (a device, a pipe).
    std::vector<uint8_t> image;
    uint64_t stated = 0;
    // The limit covers the preamble as well as the flash, as the TooLarge messages say.
    switch (ReadBoundedFile(path.c_str(), kMcuImageFileLimit, image, &stated)) {
        case BoundedRead::NotOpened:
            LX_LOG_ERROR("Open Bootdata File Fail! binfile path={}", path);
            return -1;
        case BoundedRead::TooLarge:
            // A stated size above the limit is printed; a source that only turned out too long
            // while it was read has no size to print.
            if (stated > kMcuImageFileLimit) {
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
    // Finds the BinInfo and the offsets of both parts in the file. A part running past the bytes
    // read is refused here, before any range check against the flash.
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
    // Refused before the first packet, the MCU left in its loader: the clean before has left the
    // flash erased, an image whose parts the flash cannot take side by side would be found out
    // only part-way through, and one with nothing to program would restart the MCU into the
    // erased flash.
    const McuImagePartsCheck parts = CheckMcuImageParts(info);
    if (parts == McuImagePartsCheck::NoPartBytes) {
        LX_LOG_ERROR("Failed to program firmware file {}: both its parts are empty", path);
        return -1;
    }
    if (parts == McuImagePartsCheck::PartsOverlap) {
        LX_LOG_ERROR(
            "Failed to program firmware file {}: its control part does not end before its "
            "bootdata part starts",
            path);
        return -1;
    }
    // Every remaining outcome names one part beyond the flash: the control part when its address
    // or its end lies outside, otherwise the bootdata part.
    if (parts != McuImagePartsCheck::Fit) {
        const bool control = parts == McuImagePartsCheck::ControlAddressOutside ||
                             parts == McuImagePartsCheck::ControlEndOutside;
        LX_LOG_ERROR(
            "Failed to program firmware file {}: its {} part (0x{:x} bytes at 0x{:x}) runs past "
            "the {}-byte MCU flash",
            path, control ? "control" : "bootdata",
            control ? info.controlLen.value() : info.bootdataLen.value(),
            control ? info.controlAddr.value() : info.bootdataAddr.value(), kMcuFlashSize);
        return -1;
    }

    // The control part goes first, reporting from 0 up to 50.
    if (ProgramBSLData(image, info.controlAddr, info.controlLen, layout.controlOffset, 0,
                       kControlSpan, progress) < 0) {
        return -1;
    }
    LX_LOG_INFO("start verification mcu control");
    // A failed verification returns with the MCU in its loader and the bootdata part not yet
    // programmed.
    if (!VerifyBSLRange(image, info.controlAddr, info.controlLen, layout.controlOffset, false)) {
        return -1;
    }
    LX_LOG_INFO("Verification mcu control done");

    // The bootdata part, reporting from 50 up to 99.
    if (ProgramBSLData(image, info.bootdataAddr, info.bootdataLen, layout.bootdataOffset,
                       kBootdataBase, kBootdataSpan, progress) < 0) {
        return -1;
    }
    LX_LOG_INFO("start verification bootdata");
    if (!VerifyBSLRange(image, info.bootdataAddr, info.bootdataLen, layout.bootdataOffset, true)) {
        return -1;
    }
    LX_LOG_INFO("Verification bootdata done");

    // Leaves the loader only after both parts are verified, waits for the application to start,
    // then reports 100.
    m_camera->SetBSLMode(kLeaveLoader);
    LxSleepFor(kApplicationStartup);
    if (progress) {
        progress(kComplete);
    }
    return 0;
}
