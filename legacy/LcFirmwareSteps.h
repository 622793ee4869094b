// What the bootdata download and the MCU flash share besides the packet exchange of LentaraCam:
// the MCU flash's bounds and its largest image file, the loader password packet and the messages
// of a failed verification.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "camera/formats/LxBootdataHeader.h"
#include "legacy/LentaraCam.h"

// The module MCU's flash ends before this address.
constexpr uint32_t kMcuFlashLimit = 0x20000;

// The largest image file the MCU flash can take: the preamble and the two parts side by side,
// filling the flash. A longer file is refused before it is read whole.
constexpr size_t kMcuImageFileLimit = kBinInfoSize + kMcuFlashLimit;

// Whether both parts of an image lie inside the MCU flash (in 64 bits); otherwise logs the
// part's refusal under `operation` and gives false.
bool LcMcuImageFits(const BinInfo& info, const char* operation);
// Whether a 9-byte message answer (after the acknowledgement in byte 0) reports success.
bool LcLoaderAnswerAccepted(const LentaraCam::LoaderResponse& response);
// The unlock packet with the deployment's loader password; false (logged under `operation`,
// the password never) when the setting is missing or malformed.
bool LcLoaderPasswordPacket(const char* operation, std::vector<uint8_t>& packet);
// Whether a 12-byte verification answer is one (else `wrongResponse` is logged) and, with
// `expected` (the file's CRC, 4 bytes), carries that CRC (else "Verification Fail" and the two
// CRC lines).
bool LcVerificationAccepted(const char* operation, const LentaraCam::LoaderResponse& response,
                            const std::vector<uint8_t>* expected, const char* wrongResponse);
