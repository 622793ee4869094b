// The two firmware paths of the legacy object: the one-call flash of a ZEMS firmware image into
// the module MCU through its bootstrap loader, and the download of an FX3 boot image into the USB
// bridges that wait in their programming mode. Also the loader-mode switch and the one packet
// exchange that every loader step of the legacy object goes through.
#include <linux/usb/video.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "camera/firmware/BSLPassword.h"
#include "camera/firmware/fx3/FX3Constants.h"
#include "camera/firmware/fx3/FX3DeviceLoop.h"
#include "camera/firmware/fx3/cyusb.h"
#include "camera/formats/BSLPacket.h"
#include "camera/formats/BridgeExtensionUnit.h"
#include "camera/formats/ByteOrder.h"
#include "camera/formats/LxBootdataHeader.h"
#include "camera/formats/MCUImageCodec.h"
#include "foundation/BoundedFileRead.h"
#include "foundation/LxSleep.h"
#include "foundation/SecretWipe.h"
#include "legacy/BSL_Pack.h"
#include "legacy/LentaraCam.h"
#include "legacy/LcFirmwareSteps.h"
#include "legacy/LrLog.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kFlash = "FlashZEMSFirmware";
constexpr const char* kDownload = "LcStartFWDownload";

constexpr auto kRangeEraseAckDelay = 300ms;
constexpr uint32_t kLastFlashAddress = kMcuFlashLimit - 1;
constexpr uint32_t kVerificationPiece = 0x10000;
constexpr int kMaxSevenBitAddress = 0x7F;

constexpr auto kDeviceSettle = 1s;
// The download result that names no failure of its own: an unknown target.
constexpr int kDownloadFailed = 1;
constexpr size_t kDownloadResultNames = 10;

// The wording of one loader step's messages.
struct LoaderStepText {
    const char* writeFailed;
    const char* ackReadFailed;
    const char* answerReadFailed;
    const char* refused;
};

const LoaderStepText kConnectionStep = {"Failed to write connection command",
                                        "Failed to read connection command", "", "Connected fail"};
const LoaderStepText kUnlockStep = {"Failed to write unlock command",
                                    "Failed to read unlock response", "Failed to read unlock info",
                                    "Unlock fail"};
const LoaderStepText kMassEraseStep = {"Failed to write mass erase command",
                                       "Failed to read mass erase response",
                                       "Failed to read mass erase info", "Mass erase fail"};
const LoaderStepText kRangeEraseStep = {"Failed to write range erase command",
                                        "Failed to read range erase response",
                                        "Failed to read range erase info", "Range erase fail"};
const LoaderStepText kProgramControlStep = {
    "Failed to write program command for control", "Failed to read program response for control",
    "Failed to read program info for control", "Program fail"};
const LoaderStepText kProgramBootdataStep = {
    "Failed to write program command for bootdata", "Failed to read program response for bootdata",
    "Failed to read program info for bootdata", "Program fail"};
const LoaderStepText kVerificationStep = {"Failed to write verification command",
                                          "Failed to read verification response",
                                          "Failed to read verification info", "verification fail"};

}  // namespace

LentaraCam::LoaderExchanged LentaraCam::ExchangeLoaderPacket(uint8_t address,
                                                             const std::vector<uint8_t>& packet,
                                                             size_t answerSize,
                                                             LoaderResponse& response,
                                                             std::chrono::milliseconds ackDelay) {
    response.fill(0);
    // The register address is the packet's first two bytes; the rest must fit one write.
    if (packet.size() < 2 || packet.size() - 2 > UINT8_MAX || answerSize > response.size() - 1) {
        return LoaderExchanged::WriteFailed;
    }
    const uint16_t reg = BSLPacketRegister(packet.data());
    // The payload of an unlock packet is the loader password.
    std::vector<uint8_t> payload(packet.begin() + 2, packet.end());
    const bool written = GenI2CWrite(address, kMcuRegisterAddressLength, reg,
                                     static_cast<uint8_t>(payload.size()), payload.data()) == 0;
    WipeSecret(payload);
    if (!written) {
        return LoaderExchanged::WriteFailed;
    }
    if (ackDelay.count() > 0) {
        LxSleepFor(ackDelay);
    }
    if (GenI2CRead(address, kMcuRegisterAddressLength, reg, 1, &response[0]) != 0) {
        response.fill(0);
        return LoaderExchanged::AckReadFailed;
    }
    if (response[0] != BSL_ACK_OK) {
        return LoaderExchanged::Refused;
    }
    if (answerSize > 0 && GenI2CRead(address, kMcuRegisterAddressLength, reg,
                                     static_cast<uint16_t>(answerSize), &response[1]) != 0) {
        response.fill(0);
        return LoaderExchanged::AnswerReadFailed;
    }
    return LoaderExchanged::Answered;
}

bool LcMcuImageFits(const BinInfo& info, const char* operation) {
    // In 64 bits: a length near 4 GiB must not wrap the end of a part back below the limit.
    const uint64_t controlEnd = uint64_t{info.controlAddr.value()} + info.controlLen.value();
    const uint64_t bootdataEnd = uint64_t{info.bootdataAddr.value()} + info.bootdataLen.value();
    const char* refusal = nullptr;
    if (info.controlAddr > kMcuFlashLimit) {
        refusal = "Control program address is incorrect";
    } else if (controlEnd > kMcuFlashLimit) {
        refusal = "Control program length is incorrect";
    } else if (info.bootdataAddr > kMcuFlashLimit) {
        refusal = "Bootdata program address is incorrect";
    } else if (bootdataEnd > kMcuFlashLimit) {
        refusal = "Bootdata program length is incorrect";
    }
    if (refusal != nullptr) {
        LR_PLAIN(error, "[%s][%d] %s", operation, __LINE__, refusal);
        return false;
    }
    return true;
}

bool LcLoaderAnswerAccepted(const LentaraCam::LoaderResponse& response) {
    return BSLMessageAccepted(&response[1], BSL_MESSAGE_ANSWER_SIZE);
}

namespace {

// One step of the flash: the exchange and its messages; true when the loader accepted it.
// `answerSize` 0 for the connection, which gets the acknowledgement only.
bool FlashStep(LentaraCam& camera, uint8_t address, const std::vector<uint8_t>& packet,
               size_t answerSize, const LoaderStepText& text, LentaraCam::LoaderResponse& response,
               std::chrono::milliseconds ackDelay = {}) {
    using Exchanged = LentaraCam::LoaderExchanged;
    switch (camera.ExchangeLoaderPacket(address, packet, answerSize, response, ackDelay)) {
        case Exchanged::WriteFailed:
            LR_PLAIN(error, "[%s][%d] %s", kFlash, __LINE__, text.writeFailed);
            return false;
        case Exchanged::AckReadFailed:
            LR_PLAIN(error, "[%s][%d] %s", kFlash, __LINE__, text.ackReadFailed);
            return false;
        case Exchanged::AnswerReadFailed:
            LR_PLAIN(error, "[%s][%d] %s", kFlash, __LINE__, text.answerReadFailed);
            return false;
        case Exchanged::Refused:
            BSL_Pack().check_pack(response[0]);
            LR_PLAIN(error, "[%s][%d] %s", kFlash, __LINE__, text.refused);
            return false;
        case Exchanged::Answered:
            return true;
    }
    return false;
}

// A message step: the exchange, then the answer's acceptance.
bool FlashMessageStep(LentaraCam& camera, uint8_t address, const std::vector<uint8_t>& packet,
                      const LoaderStepText& text, const char* rejected,
                      std::chrono::milliseconds ackDelay = {}) {
    LentaraCam::LoaderResponse response{};
    if (!FlashStep(camera, address, packet, BSL_MESSAGE_ANSWER_SIZE, text, response, ackDelay)) {
        return false;
    }
    if (!LcLoaderAnswerAccepted(response)) {
        LR_PLAIN(error, "[%s][%d] %s", kFlash, __LINE__, rejected);
        return false;
    }
    return true;
}

bool FlashProgram(LentaraCam& camera, uint8_t address, uint32_t start,
                  const std::vector<uint8_t>& part, const LoaderStepText& text,
                  const char* rejected) {
    for (const std::vector<uint8_t>& packet : BSL_Pack().firmware_pack(start, part)) {
        if (!FlashMessageStep(camera, address, packet, text, rejected)) {
            return false;
        }
    }
    return true;
}

// One verification exchange of `length` bytes at `start`; with `expected` set the answered CRC
// must equal it.
bool FlashVerify(LentaraCam& camera, uint8_t address, uint32_t start, uint32_t length,
                 const std::vector<uint8_t>* expected) {
    LentaraCam::LoaderResponse response{};
    if (!FlashStep(camera, address, BSL_Pack().standalone_verification_pack(start, length),
                   BSL_VERIFICATION_ANSWER_SIZE, kVerificationStep, response)) {
        return false;
    }
    return LcVerificationAccepted(kFlash, response, expected, "verification error");
}

bool FlashVerifyPieces(LentaraCam& camera, uint8_t address, uint32_t start,
                       const std::vector<uint8_t>& part) {
    const BSL_Pack pack;
    for (size_t offset = 0; offset < part.size(); offset += kVerificationPiece) {
        const size_t length = std::min<size_t>(kVerificationPiece, part.size() - offset);
        const std::vector<uint8_t> crc =
            pack.crc32(std::vector<uint8_t>(part.begin() + static_cast<long>(offset),
                                            part.begin() + static_cast<long>(offset + length)));
        if (!FlashVerify(camera, address, static_cast<uint32_t>(start + offset),
                         static_cast<uint32_t>(length), &crc)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool LcVerificationAccepted(const char* operation, const LentaraCam::LoaderResponse& response,
                            const std::vector<uint8_t>* expected, const char* wrongResponse) {
    const uint8_t* answer = &response[1];
    if (answer[3] != BSL_RSP_VERIFICATION) {
        LR_PLAIN(error, "[%s][%d] %s", operation, __LINE__, wrongResponse);
        return false;
    }
    if (expected == nullptr || std::equal(expected->begin(), expected->end(), answer + 4)) {
        return true;
    }
    const uint8_t* file = expected->data();
    const uint8_t* memory = answer + 4;
    LR_PLAIN(error, "[%s][%d] Verification Fail", operation, __LINE__);
    LR_PLAIN(error, "[%s][%d] bin CRC: 0x%02X,0x%02X,0x%02X,0x%02X", operation, __LINE__, file[0],
             file[1], file[2], file[3]);
    LR_PLAIN(error, "[%s][%d] memory CRC: 0x%02X,0x%02X,0x%02X,0x%02X", operation, __LINE__,
             memory[0], memory[1], memory[2], memory[3]);
    return false;
}

bool LcLoaderPasswordPacket(const char* operation, std::vector<uint8_t>& packet) {
    BSLPassword password{};
    const BSLPasswordSetting setting = ReadBSLPassword(password);
    if (setting != BSLPasswordSetting::Configured) {
        LR_PLAIN(error, "[%s][%d] Failed to unlock the MCU loader: %s %s", operation, __LINE__,
                 kBSLPasswordVariable,
                 setting == BSLPasswordSetting::Missing
                     ? "is not set; it must hold the loader password as 64 hexadecimal digits"
                     : "does not hold 64 hexadecimal digits");
        return false;
    }
    std::vector<uint8_t> bytes(password.begin(), password.end());
    WipeSecret(password);
    packet = BSL_Pack().password_pack(bytes);
    WipeSecret(bytes);
    return !packet.empty();
}

int LentaraCam::FlashZEMSFirmware(const char* path, int option, int skipConnection, int) {
    if (mipi_cam_flag == 1 && i2c_idx < 0) {
        return -1;
    }
    const int loader = mipi_cam_flag == 1 ? GetSubaddress() : kVURMcuI2cAddress;
    if (loader < 0 || loader > kMaxSevenBitAddress) {
        return -1;
    }
    const uint8_t address = static_cast<uint8_t>(loader);
    std::vector<uint8_t> image;
    switch (ReadBoundedFile(path, kMcuImageFileLimit, image)) {
        case BoundedRead::NotOpened:
            LR_PLAIN(error, "[%s][%d] Failed to open binary file:  %s", kFlash, __LINE__,
                     path != nullptr ? path : "(null)");
            return -1;
        case BoundedRead::Failed:
            LR_PLAIN(error, "[%s][%d] Failed to read binary file: %s", kFlash, __LINE__, path);
            return -1;
        case BoundedRead::TooLarge:
            LR_PLAIN(error,
                     "[%s][%d] Failed to read binary file %s: larger than the %zu bytes an image "
                     "for the MCU flash may have",
                     kFlash, __LINE__, path, kMcuImageFileLimit);
            return -1;
        case BoundedRead::Read:
            break;
    }
    if (image.size() <= kBinInfoSize) {
        LR_PLAIN(error, "[%s][%d] No bootdata found in the file", kFlash, __LINE__);
        return -1;
    }
    LR_PLAIN(info, "[%s][%d] Bootdata size: %d", kFlash, __LINE__,
             static_cast<int>(image.size() - kBinInfoSize));
    BinInfo info;
    DecodeBinInfo(image.data(), image.size(), info);
    if (!LcMcuImageFits(info, kFlash)) {
        return -1;
    }
    if ((option == 0 && (info.controlLen == 0 || info.bootdataLen == 0)) ||
        (option == 1 && info.controlLen == 0) || (option == 2 && info.bootdataLen == 0)) {
        LR_PLAIN(error, "[%s][%d] Program address is zero", kFlash, __LINE__);
        return -1;
    }
    if (option < 0 || option > 2) {
        LR_PLAIN(error, "[%s][%d] Unknown program option", kFlash, __LINE__);
        return -1;
    }
    // The whole image is checked before the first erase: both parts lie inside the file, and a
    // range erase takes its own part only: the control part's erase (up to the bootdata part)
    // covers all of it without running backwards, and the bootdata part's erase (from its start
    // to the end of the flash) would take a control part placed after it.
    ZEMSImageLayout layout;
    if (LocateZEMSImageParts(image.data(), image.size(), layout) != ZEMSImageCheck::Valid) {
        LR_PLAIN(error, "[%s][%d] The image's parts run past its %zu bytes", kFlash, __LINE__,
                 image.size());
        return -1;
    }
    if ((option == 1 || option == 2) &&
        uint64_t{info.controlAddr.value()} + info.controlLen.value() > info.bootdataAddr.value()) {
        LR_PLAIN(error, "[%s][%d] The control part does not end before the bootdata part", kFlash,
                 __LINE__);
        return -1;
    }
    const auto controlBegin = image.begin() + static_cast<long>(layout.controlOffset);
    const std::vector<uint8_t> control(controlBegin,
                                       controlBegin + static_cast<long>(layout.controlLength));
    const auto bootdataBegin = image.begin() + static_cast<long>(layout.bootdataOffset);
    const std::vector<uint8_t> bootdata(bootdataBegin,
                                        bootdataBegin + static_cast<long>(layout.bootdataLength));

    const BSL_Pack pack;
    LoaderResponse response{};
    if (skipConnection == 0) {
        if (!FlashStep(*this, address, pack.connection_pack(), 0, kConnectionStep, response)) {
            return -1;
        }
        LR_PLAIN(info, "[%s][%d] Connected", kFlash, __LINE__);
    }

    std::vector<uint8_t> unlock;
    if (!LcLoaderPasswordPacket(kFlash, unlock)) {
        return -1;
    }
    const bool unlockedSent =
        FlashStep(*this, address, unlock, BSL_MESSAGE_ANSWER_SIZE, kUnlockStep, response);
    WipeSecret(unlock);
    if (!unlockedSent) {
        return -1;
    }
    if (!LcLoaderAnswerAccepted(response)) {
        LR_PLAIN(error, "[%s][%d] Unlock error [%02x][%02x]", kFlash, __LINE__, response[4],
                 response[5]);
        return -1;
    }
    LR_PLAIN(info, "[%s][%d] Unlocked", kFlash, __LINE__);

    if (option == 0) {
        if (!FlashMessageStep(*this, address, pack.mass_erase_pack(), kMassEraseStep,
                              "Mass erase error")) {
            return -1;
        }
        LR_PLAIN(info, "[%s][%d] Mass erased", kFlash, __LINE__);
    } else if (option == 1) {
        if (!FlashMessageStep(*this, address,
                              pack.range_erase_pack(info.controlAddr, info.bootdataAddr - 1),
                              kRangeEraseStep, "Control range erase error", kRangeEraseAckDelay)) {
            return -1;
        }
        LR_PLAIN(info, "[%s][%d] Control range erased", kFlash, __LINE__);
    } else {
        if (!FlashMessageStep(*this, address,
                              pack.range_erase_pack(info.bootdataAddr, kLastFlashAddress),
                              kRangeEraseStep, "Bootdata range erase error", kRangeEraseAckDelay)) {
            return -1;
        }
        LR_PLAIN(info, "[%s][%d] Bootdata range erased", kFlash, __LINE__);
    }

    if (option == 0 || option == 1) {
        if (!FlashProgram(*this, address, info.controlAddr, control, kProgramControlStep,
                          "Program control error")) {
            return -1;
        }
        LR_PLAIN(info, "[%s][%d] Program control done", kFlash, __LINE__);
        // The first verification only primes the loader; the second one decides.
        const std::vector<uint8_t> crc = pack.crc32(control);
        if (!FlashVerify(*this, address, info.controlAddr, info.controlLen, nullptr) ||
            !FlashVerify(*this, address, info.controlAddr, info.controlLen, &crc)) {
            return -1;
        }
        LR_PLAIN(info, "[%s][%d] Verification control done", kFlash, __LINE__);
        if (option == 1) {
            return 0;
        }
    }

    if (!FlashProgram(*this, address, info.bootdataAddr, bootdata, kProgramBootdataStep,
                      "Program bootdata error")) {
        return -1;
    }
    LR_PLAIN(info, "[%s][%d] Program bootdata done", kFlash, __LINE__);
    if (!FlashVerifyPieces(*this, address, info.bootdataAddr, bootdata)) {
        return -1;
    }
    LR_PLAIN(info, "[%s][%d] Verification bootdata done", kFlash, __LINE__);
    return 0;
}

namespace {

Fx3Target ToFx3Target(FX3_FW_TARGET target) {
    switch (target) {
        case FX3_TARGET_RAM:
            return Fx3Target::kRam;
        case FX3_TARGET_I2C:
            return Fx3Target::kI2c;
        case FX3_TARGET_SPI:
            return Fx3Target::kSpi;
        default:
            return Fx3Target::kUnknown;
    }
}

void LogDownloadFailure(int result) {
    LR_PLAIN(error, "[%s][%d] Error: FX3 firmware programming failed", kDownload, __LINE__);
    std::string text = "Error: Firmware download failed unexpectedly with error code: ";
    if (static_cast<unsigned>(result) < kDownloadResultNames) {
        text += m_FWDWNLOAD_ERROR_MSG[result];
    } else {
        text += "-1 (unknown error)";
    }
    LR_PLAIN(error, "[%s][%d] %s", kDownload, __LINE__, text.c_str());
}

int OpenForDownload() {
    const int count = cyusb_open();
    if (count >= 1) {
        LR_PLAIN(info, "[%s][%d] Found %d device(s)", kDownload, __LINE__, count);
        return 0;
    }
    LR_PLAIN(error, "[%s][%d] No devices found", kDownload, __LINE__);
    // Whatever the listed open left behind is closed before the open by IDs starts afresh.
    cyusb_close();
    const int opened = cyusb_open(kFx3Vendor, kFx3BootLoaderProduct);
    if (opened == -13) {
        LR_PLAIN(error, "[%s][%d] Error in initializing libusb library", kDownload, __LINE__);
        return -13;
    }
    if (opened < 0) {
        LR_PLAIN(error, "[%s][%d] No Device not found", kDownload, __LINE__);
        LxSleepFor(kDeviceSettle);
        return -19;
    }
    LR_PLAIN(info, "[%s][%d] Found device", kDownload, __LINE__);
    LxSleepFor(kDeviceSettle);
    return 0;
}

}  // namespace

int LcDownloadFX3Firmware(FX3_FW_TARGET target, const char* path) {
    if (path == nullptr || target == FX3_TARGET_NONE) {
        LR_PLAIN(error, "[%s][%d] Error: Firmware binary or target not specified", kDownload,
                 __LINE__);
        return -1;
    }
    Fx3DeviceLoopPolicy policy;
    policy.open = OpenForDownload;
    policy.noHandle = [] {
        LR_PLAIN(error, "[%s][%d] Error: Failed to get device", kDownload, __LINE__);
    };
    policy.found = [](size_t index) {
        std::printf("Found device %zu\n", index);
        std::fflush(stdout);
    };
    policy.unknownTarget = [] {
        LR_PLAIN(error, "[%s][%d] Error: Invalid target specified", kDownload, __LINE__);
    };
    policy.unknownTargetStatus = kDownloadFailed;
    policy.completed = [] {
        LR_PLAIN(debug, "[%s][%d] FX3 firmware programming completed", kDownload, __LINE__);
    };
    policy.failed = LogDownloadFailure;
    policy.noneInProgrammingMode = [] {
        LR_PLAIN(error, "[%s][%d] No device in programming mode found", kDownload, __LINE__);
        return -1;
    };
    return Fx3DownloadToProgrammingDevices(ToFx3Target(target), path, nullptr, policy);
}
