// The two firmware paths of the legacy object: the one-call flash of a ZEMS firmware image into
// the module MCU through its bootstrap loader, and the download of an FX3 boot image into the USB
// bridges that wait in their programming mode. The loader steps go through the library's one
// loader session (camera/firmware/BSLSession.h) with the flash's own messages.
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
#include "camera/firmware/BSLSession.h"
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
#include "legacy/BSL_Pack.h"
#include "legacy/LentaraCam.h"
#include "legacy/LcFirmwareSteps.h"
#include "legacy/LrLog.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kRangeEraseAckDelay = 300ms;
constexpr uint32_t kLastFlashAddress = kMcuFlashSize - 1;
constexpr int kMaxSevenBitAddress = 0x7F;

constexpr auto kDeviceSettle = 1s;
// The download result that names no failure of its own: an unknown target.
constexpr int kDownloadFailed = 1;
constexpr size_t kDownloadResultNames = 10;

// The flash's wording of one loader step; a refusal also prints the acknowledgement's text. The
// step's messages name the flash at the place that asks for them (`site`).
LcStepText FlashText(const char* writeFailed, const char* ackReadFailed,
                     const char* answerReadFailed, const char* refused, const char* rejected,
                     LcRejection rejection, LxLogSite site) {
    return LcStepText{site,    writeFailed,         ackReadFailed, answerReadFailed,
                      refused, LcRefusal::PrintAck, rejected,      rejection};
}

BSLMessages ConnectionMessages(LxLogSite site = {}) {
    return LcStepMessages(FlashText("Failed to write connection command",
                                    "Failed to read connection command", "", "Connected fail", "",
                                    LcRejection::Plain, site));
}

BSLMessages UnlockMessages(LxLogSite site = {}) {
    return LcStepMessages(FlashText("Failed to write unlock command",
                                    "Failed to read unlock response", "Failed to read unlock info",
                                    "Unlock fail", "Unlock error", LcRejection::AnswerBytes, site));
}

BSLMessages MassEraseMessages(LxLogSite site = {}) {
    return LcStepMessages(FlashText("Failed to write mass erase command",
                                    "Failed to read mass erase response",
                                    "Failed to read mass erase info", "Mass erase fail",
                                    "Mass erase error", LcRejection::Plain, site));
}

BSLMessages RangeEraseMessages(const char* rejected, LxLogSite site = {}) {
    return LcStepMessages(FlashText(
        "Failed to write range erase command", "Failed to read range erase response",
        "Failed to read range erase info", "Range erase fail", rejected, LcRejection::Plain, site));
}

BSLMessages ProgramMessages(const std::string& part, LxLogSite site = {}) {
    return LcStepMessages(FlashText(("Failed to write program command for " + part).c_str(),
                                    ("Failed to read program response for " + part).c_str(),
                                    ("Failed to read program info for " + part).c_str(),
                                    "Program fail", ("Program " + part + " error").c_str(),
                                    LcRejection::Plain, site));
}

BSLMessages VerificationMessages(LxLogSite site = {}) {
    return LcStepMessages(FlashText("Failed to write verification command",
                                    "Failed to read verification response",
                                    "Failed to read verification info", "verification fail",
                                    "verification error", LcRejection::Plain, site));
}

// One step of the flash: the exchange (a message exchange, or the acknowledgement only for the
// connection) and its messages; true when the loader accepted it.
bool FlashStep(const BSLSession& session, const std::vector<uint8_t>& packet, bool message,
               const BSLMessages& messages, std::chrono::milliseconds ackDelay = {}) {
    BSLResponse response{};
    const BSLOutcome outcome =
        message ? session.Message(packet.data(), packet.size(), response, ackDelay)
                : session.Exchange(packet.data(), packet.size(), 0, response, ackDelay);
    if (outcome != BSLOutcome::Answered) {
        messages(BSLReport{outcome, response, 0, nullptr, false});
        return false;
    }
    return true;
}

}  // namespace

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
            LR_ERROR("Failed to open binary file:  %s", path != nullptr ? path : "(null)");
            return -1;
        case BoundedRead::Failed:
            LR_ERROR("Failed to read binary file: %s", path);
            return -1;
        case BoundedRead::TooLarge:
            LR_ERROR(
                "Failed to read binary file %s: larger than the %zu bytes an image for the MCU "
                "flash may have",
                path, kMcuImageFileLimit);
            return -1;
        case BoundedRead::Read:
            break;
    }
    if (image.size() <= kBinInfoSize) {
        LR_ERROR("No bootdata found in the file");
        return -1;
    }
    LR_INFO("Bootdata size: %d", static_cast<int>(image.size() - kBinInfoSize));
    BinInfo info;
    DecodeBinInfo(image.data(), image.size(), info);
    // The whole image is checked before the first packet, whatever the option, in the flash's
    // order of refusals: each part's address and end inside the flash, the option's parts not
    // empty, the option known; then the parts' order, so that neither part is programmed over the
    // other and a range erase takes its own part only; then both parts inside the file.
    const McuImagePartsCheck parts = CheckMcuImageParts(info);
    if (parts != McuImagePartsCheck::Fit && parts != McuImagePartsCheck::PartsOverlap &&
        parts != McuImagePartsCheck::NoPartBytes) {
        LR_ERROR("%s", LcMcuImageRefusal(parts));
        return -1;
    }
    if ((option == 0 && (info.controlLen == 0 || info.bootdataLen == 0)) ||
        (option == 1 && info.controlLen == 0) || (option == 2 && info.bootdataLen == 0)) {
        LR_ERROR("Program address is zero");
        return -1;
    }
    if (option < 0 || option > 2) {
        LR_ERROR("Unknown program option");
        return -1;
    }
    // The control part's range erase ends below the bootdata part's address, empty or not.
    if (parts == McuImagePartsCheck::PartsOverlap ||
        (option == 1 && !McuControlPartEndsByBootdataAddress(info))) {
        LR_ERROR("%s", LcMcuImageRefusal(McuImagePartsCheck::PartsOverlap));
        return -1;
    }
    ZEMSImageLayout layout;
    if (LocateZEMSImageParts(image.data(), image.size(), layout) != ZEMSImageCheck::Valid) {
        LR_ERROR("The image's parts run past its %zu bytes", image.size());
        return -1;
    }
    const BSL_Pack pack;
    const BSLSession session = LcLoaderSession(*this, address);
    if (skipConnection == 0) {
        if (!FlashStep(session, pack.connection_pack(), false, ConnectionMessages())) {
            return -1;
        }
        LR_INFO("Connected");
    }

    BSLPassword password;
    if (!LcLoaderPassword(password)) {
        return -1;
    }
    if (!LcUnlockLoader(session, password, UnlockMessages())) {
        return -1;
    }
    LR_INFO("Unlocked");

    if (option == 0) {
        if (!FlashStep(session, pack.mass_erase_pack(), true, MassEraseMessages())) {
            return -1;
        }
        LR_INFO("Mass erased");
    } else if (option == 1) {
        if (!FlashStep(session, pack.range_erase_pack(info.controlAddr, info.bootdataAddr - 1),
                       true, RangeEraseMessages("Control range erase error"),
                       kRangeEraseAckDelay)) {
            return -1;
        }
        LR_INFO("Control range erased");
    } else {
        if (!FlashStep(session, pack.range_erase_pack(info.bootdataAddr, kLastFlashAddress), true,
                       RangeEraseMessages("Bootdata range erase error"), kRangeEraseAckDelay)) {
            return -1;
        }
        LR_INFO("Bootdata range erased");
    }

    const uint8_t* control = image.data() + layout.controlOffset;
    const uint8_t* bootdata = image.data() + layout.bootdataOffset;
    if (option == 0 || option == 1) {
        if (!session.Program(info.controlAddr, control, layout.controlLength,
                             ProgramMessages("control"))) {
            return -1;
        }
        LR_INFO("Program control done");
        // The first verification only primes the loader; the second one decides.
        if (!session.VerifyPrimed(info.controlAddr, control, info.controlLen, BSLPrime::MustAnswer,
                                  VerificationMessages())) {
            return -1;
        }
        LR_INFO("Verification control done");
        if (option == 1) {
            return 0;
        }
    }

    if (!session.Program(info.bootdataAddr, bootdata, layout.bootdataLength,
                         ProgramMessages("bootdata"))) {
        return -1;
    }
    LR_INFO("Program bootdata done");
    if (!session.VerifyPieces(info.bootdataAddr, bootdata, layout.bootdataLength,
                              VerificationMessages())) {
        return -1;
    }
    LR_INFO("Verification bootdata done");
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

void LogDownloadFailure(int result, LxLogSite site = {}) {
    LR_ERROR_AT(site, "Error: FX3 firmware programming failed");
    std::string text = "Error: Firmware download failed unexpectedly with error code: ";
    if (static_cast<unsigned>(result) < kDownloadResultNames) {
        text += kFirmwareDownloadResultNames[result];
    } else {
        text += "-1 (unknown error)";
    }
    LR_ERROR_AT(site, "%s", text.c_str());
}

int OpenForDownload(LxLogSite site = {}) {
    const int count = cyusb_open();
    if (count >= 1) {
        LR_INFO_AT(site, "Found %d device(s)", count);
        return 0;
    }
    LR_ERROR_AT(site, "No devices found");
    // Whatever the listed open left behind is closed before the open by IDs starts afresh.
    cyusb_close();
    const int opened = cyusb_open(kFx3Vendor, kFx3BootLoaderProduct);
    if (opened == -13) {
        LR_ERROR_AT(site, "Error in initializing libusb library");
        return -13;
    }
    if (opened < 0) {
        LR_ERROR_AT(site, "No Device not found");
        LxSleepFor(kDeviceSettle);
        return -19;
    }
    LR_INFO_AT(site, "Found device");
    LxSleepFor(kDeviceSettle);
    return 0;
}

}  // namespace

int LcDownloadFX3Firmware(FX3_FW_TARGET target, const char* path) {
    // The download's messages name the export it does the work of.
    const char* const operation = "LcStartFWDownload";
    if (path == nullptr || target == FX3_TARGET_NONE) {
        LR_ERROR_AT(operation, "Error: Firmware binary or target not specified");
        return -1;
    }
    Fx3DeviceLoopPolicy policy;
    policy.open = [operation] { return OpenForDownload(operation); };
    policy.noHandle = [operation] { LR_ERROR_AT(operation, "Error: Failed to get device"); };
    policy.found = [](size_t index) {
        std::printf("Found device %zu\n", index);
        std::fflush(stdout);
    };
    policy.unknownTarget = [operation] {
        LR_ERROR_AT(operation, "Error: Invalid target specified");
    };
    policy.unknownTargetStatus = kDownloadFailed;
    policy.completed = [operation] {
        LR_DEBUG_AT(operation, "FX3 firmware programming completed");
    };
    policy.failed = [operation](int result) { LogDownloadFailure(result, operation); };
    policy.noneInProgrammingMode = [operation] {
        LR_ERROR_AT(operation, "%s", kFx3NoneInProgrammingMode);
        return -1;
    };
    return Fx3DownloadToProgrammingDevices(ToFx3Target(target), path, nullptr, policy);
}
