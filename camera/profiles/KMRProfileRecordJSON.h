// The stored sensor profile as the stored-profile readers take it apart: the checked decode of
// the 80 record bytes, the flag byte, and the export of a record as a JSON camera profile in the
// vocabulary of the profile loader (LxProfileConfig.h), so that an exported record loads back.
// Pure functions of their arguments: no device, no logging.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <LentaraSDK/LentaraSDK.h>
#include "camera/formats/KMRRecordValues.h"
#include "camera/formats/LxKMRProfileRecord.h"

// Which reader's record: ZEMS modules store brightness, contrast, denoise, sharpness and
// backlight compensation with the MCU's bias added (0x1000, 0x5000, 0x2000, 0x2000, 0x0F00),
// ZEMI modules without it.
enum class KMRRecordFamily { ZEMS, ZEMI };

struct KMRRecordCheck {
    bool decoded = false;   // false: fewer than 80 bytes, `record` untouched
    uint16_t computed = 0;  // the sum of bytes 0..77
    uint16_t stored = 0;    // the record's checksum field
    bool ChecksumMatches() const { return computed == stored; }
};

// Decodes the stored bytes into `record` and compares the checksum (a mismatch still decodes).
KMRRecordCheck DecodeKMRRecord(const uint8_t* bytes, size_t size, LxSensorProfile& record);

// The flag a stored flag byte holds; false (flag untouched) for a byte outside 0..2.
bool KMRFlagFromByte(uint8_t byte, LX_KMR_PROFILE_FLAG& flag);

// The record as compact JSON text: "ProfileName", "ProductName", "GenerateDate", "ControlMode"
// ("ISP"), "ProfileVersion", "CameraProfile", "UVCProfiles" and "ISPProfiles" (the ISP values in
// the int form LxSetISPImageProcessing takes). `yuvIsYUY2` names the record's uncompressed
// format YUY2 instead of UYVY.
std::string ExportKMRProfileJSON(const LxSensorProfile& record, KMRRecordFamily family,
                                 bool yuvIsYUY2);
