/*
 * Shared steps of the legacy MCU firmware operations: checking an image's two parts against the
 * flash, reading the loader password, opening a loader session over the camera's generic I2C,
 * unlocking it, and turning a loader step's report into legacy log lines. LcMcuImageFits and
 * LcLoaderPassword log at the caller's site and return false, leaving the caller to stop. A
 * session from LcLoaderSession holds a reference to the camera, so the camera must outlive it. A
 * failed exchange is passed as a BSLReport to the messages built by LcStepMessages, which pick
 * their wording from the caller's LcStepText.
 */
#include "legacy/LcFirmwareSteps.h"

#include <utility>

#include "camera/firmware/BSLPassword.h"
#include "camera/formats/MCUImageCodec.h"
#include "legacy/BSL_Pack.h"
#include "legacy/LentaraCam.h"
#include "legacy/LrLog.h"

// Null comes back only for Fit, which LcMcuImageFits reads as acceptance; every other check result
// has its own legacy text.
const char* LcMcuImageRefusal(McuImagePartsCheck check) {
    switch (check) {
        case McuImagePartsCheck::ControlAddressOutside:
            return "Control program address is incorrect";
        case McuImagePartsCheck::ControlEndOutside:
            return "Control program length is incorrect";
        case McuImagePartsCheck::BootdataAddressOutside:
            return "Bootdata program address is incorrect";
        case McuImagePartsCheck::BootdataEndOutside:
            return "Bootdata program length is incorrect";
        case McuImagePartsCheck::PartsOverlap:
            return "The control part does not end before the bootdata part";
        case McuImagePartsCheck::NoPartBytes:
            // The one-call flash's words for an image with nothing after its preamble.
            return "No bootdata found in the file";
        case McuImagePartsCheck::Fit:
            break;
    }
    return nullptr;
}

bool LcMcuImageFits(const BinInfo& info, LxLogSite site) {
    const char* refusal = LcMcuImageRefusal(CheckMcuImageParts(info));
    if (refusal == nullptr) {
        return true;
    }
    // Logging at the passed site names the caller's place in the operation, not this helper.
    LR_ERROR_AT(site, "%s", refusal);
    return false;
}

bool LcLoaderPassword(BSLPassword& password, LxLogSite site) {
    const BSLPasswordSetting setting = ReadBSLPassword(password);
    if (setting != BSLPasswordSetting::Configured) {
        // Missing and malformed settings get different texts; neither includes the password
        // itself, only the variable's name.
        LR_ERROR_AT(site, "Failed to unlock the MCU loader: %s %s", kBSLPasswordVariable,
                    setting == BSLPasswordSetting::Missing
                        ? "is not set; it must hold the loader password as 64 hexadecimal digits"
                        : "does not hold 64 hexadecimal digits");
        return false;
    }
    return true;
}

bool LcUnlockLoader(const BSLSession& session, const BSLPassword& password,
                    const BSLMessages& messages) {
    BSLResponse response{};
    const BSLOutcome unlocked = session.Unlock(password, response);
    // Any outcome other than Answered is a failure; the report is built with address 0 and no file
    // CRC, so the messages word it from the outcome and response alone.
    if (unlocked != BSLOutcome::Answered) {
        messages(BSLReport{unlocked, response, 0, nullptr, false});
        return false;
    }
    return true;
}

BSLSession LcLoaderSession(LentaraCam& camera, uint8_t address) {
    // Both lambdas hold the camera by reference and the address by value, so the session must not
    // outlive the camera; a transfer counts as done only when the generic I2C call returns 0, with
    // the size narrowed to 8 bits for writes and 16 bits for reads.
    return BSLSession(
        BSLTransport{[&camera, address](uint16_t reg, uint8_t* data, size_t size) {
                         return camera.GenI2CWrite(address, kMcuRegisterAddressLength, reg,
                                                   static_cast<uint8_t>(size), data) == 0;
                     },
                     [&camera, address](uint16_t reg, uint8_t* data, size_t size) {
                         return camera.GenI2CRead(address, kMcuRegisterAddressLength, reg,
                                                  static_cast<uint16_t>(size), data) == 0;
                     }});
}

BSLMessages LcStepMessages(LcStepText text) {
    // The text is moved into the closure so the messages keep their wording after the caller's
    // LcStepText is gone.
    return [text = std::move(text)](const BSLReport& report) {
        const LxLogSite site = text.site;
        // The answer starts past the status byte at response[0], so answer[3] and answer[4] are
        // response[4] and response[5], and the memory CRC at answer + 4 begins at response[5].
        const uint8_t* answer = &report.response[1];
        switch (report.outcome) {
            case BSLOutcome::WriteFailed:
                LR_ERROR_AT(site, "%s", text.writeFailed.c_str());
                return;
            case BSLOutcome::AckReadFailed:
                LR_ERROR_AT(site, "%s", text.ackReadFailed.c_str());
                return;
            case BSLOutcome::AnswerReadFailed:
                LR_ERROR_AT(site, "%s", text.answerReadFailed.c_str());
                return;
            case BSLOutcome::Refused:
                if (text.refusal == LcRefusal::PrintAck) {
                    // A temporary BSL_Pack prints the code's text on the standard output first,
                    // then the refused line is logged; WithStatus instead puts the status byte
                    // into the log line.
                    BSL_Pack().check_pack(report.response[0]);
                    LR_ERROR_AT(site, "%s", text.refused.c_str());
                } else {
                    LR_ERROR_AT(site, "%s: status = 0x%02x!", text.refused.c_str(),
                                report.response[0]);
                }
                return;
            case BSLOutcome::Rejected:
            // An answer that is not a verification answer is worded like a rejection, in the
            // caller's chosen style.
            case BSLOutcome::NotVerification:
                switch (text.rejection) {
                    case LcRejection::Plain:
                        LR_ERROR_AT(site, "%s", text.rejected.c_str());
                        return;
                    case LcRejection::AnswerBytes:
                        LR_ERROR_AT(site, "%s [%02x][%02x]", text.rejected.c_str(), answer[3],
                                    answer[4]);
                        return;
                    case LcRejection::Address:
                        LR_ERROR_AT(site, "%s: address = 0x%08x", text.rejected.c_str(),
                                    static_cast<unsigned>(report.address));
                        return;
                }
                // Reached only with an LcRejection value outside the three named cases.
                return;
            case BSLOutcome::CrcMismatch: {
                // The file CRC comes from the report and the memory CRC from the answer, four
                // bytes each, printed in stored order.
                const uint8_t* file = report.fileCrc;
                const uint8_t* memory = answer + 4;
                LR_ERROR_AT(site, "Verification Fail");
                LR_ERROR_AT(site, "bin CRC: 0x%02X,0x%02X,0x%02X,0x%02X", file[0], file[1], file[2],
                            file[3]);
                LR_ERROR_AT(site, "memory CRC: 0x%02X,0x%02X,0x%02X,0x%02X", memory[0], memory[1],
                            memory[2], memory[3]);
                return;
            }
            // A successful exchange logs nothing.
            case BSLOutcome::Answered:
                return;
        }
    };
}
