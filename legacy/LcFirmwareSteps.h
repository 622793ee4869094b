// What the legacy bootdata download and the legacy MCU flash share: the check of an image against
// the MCU flash, the loader password, the loader session over the legacy
// object's generic I2C, and the legacy wording of a failed loader step (each caller's own texts
// in a small table, the printf-style "[operation][line]" lines of its logger).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "camera/firmware/BSLPassword.h"
#include "camera/firmware/BSLSession.h"
#include "camera/formats/LxBootdataHeader.h"
#include "camera/formats/MCUImageCodec.h"
#include "foundation/LogSite.h"

class LentaraCam;

// The legacy wording of a refusal of CheckMcuImageParts; nullptr for Fit.
const char* LcMcuImageRefusal(McuImagePartsCheck check);
// Whether both parts of an image lie inside the MCU flash, the control part ending before the
// bootdata part starts when both have bytes, and at least one part has bytes
// (CheckMcuImageParts); otherwise logs the refusal at `site` (the caller's place) and gives
// false.
bool LcMcuImageFits(const BinInfo& info, LxLogSite site = {});
// The deployment's loader password, for the session's unlock; false (logged at `site`, the
// password never) when the setting is missing or malformed.
bool LcLoaderPassword(BSLPassword& password, LxLogSite site = {});
// The loader at `address`, reached through the camera's generic I2C.
BSLSession LcLoaderSession(LentaraCam& camera, uint8_t address);
// The unlock exchange with `password` (wiped on every path by the session); a failure is told
// through `messages` and gives false.
bool LcUnlockLoader(const BSLSession& session, const BSLPassword& password,
                    const BSLMessages& messages);

// How a refused acknowledgement is told.
enum class LcRefusal {
    PrintAck,    // the acknowledgement's text on the standard output, then `refused`
    WithStatus,  // "<refused>: status = 0x55!"
};
// How a message answer that reports failure is told.
enum class LcRejection {
    Plain,        // `rejected`
    AnswerBytes,  // "<rejected> [3b][05]": the answer's response code and message
    Address,      // "<rejected>: address = 0x00008000": where the packet's data go
};

// The wording of one loader step, every message logged at error level at `site`: the place in
// the operation where the step's messages are made.
struct LcStepText {
    LxLogSite site;
    std::string writeFailed;
    std::string ackReadFailed;
    std::string answerReadFailed;
    std::string refused;
    LcRefusal refusal;
    std::string rejected;  // a message answer that reports failure, or not a verification answer
    LcRejection rejection;
};

// The messages of a step worded by `text`; a CRC that is not the file's is told as
// "Verification Fail" and the two CRC lines.
BSLMessages LcStepMessages(LcStepText text);
