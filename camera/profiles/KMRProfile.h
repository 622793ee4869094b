// The profile record a module keeps in its own memory (the 80-byte LxSensorProfile) and the flag
// that tells the module whether to apply it. One reader per ISP family, owned by its camera as
// m_kmrProfile: ZEMSKMRProfile (the record in the MCU's memory, VUR and ZEMS modules) and
// ZEMIKMRProfile (the record behind the bootdata content, REZ modules). Every operation needs an
// open camera with a version-3 (or later) bootdata header; each returns 0, or -1 (logged).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <LentaraSDK/LentaraSDK.h>
#include "camera/formats/LxKMRProfileRecord.h"
#include "foundation/LxLogger.h"

class LxLentaraCamera;

class KMRProfile {
public:
    // `camera` owns this reader and outlives it.
    explicit KMRProfile(LxLentaraCamera* camera);
    virtual ~KMRProfile();
    KMRProfile(const KMRProfile&) = delete;
    KMRProfile& operator=(const KMRProfile&) = delete;

    // Reads the stored record; `out` receives a new record on success and is left as it was on
    // failure. A checksum mismatch is only a warning: the record is still handed over.
    virtual int GetKMRProfilePrivate(std::unique_ptr<LxSensorProfile>& out) = 0;
    // Replaces `json` with the stored record as a compact JSON camera profile, which
    // LxLoadProfileConfig takes back. -1 (json untouched) when the record cannot be read.
    virtual int GetKMRProfileConfig(std::string& json) = 0;
    // The stored flag (byte 0 of the record); a byte that is no flag is refused.
    virtual int GetKMRProfileFlag(LX_KMR_PROFILE_FLAG& flag) = 0;

    // Hands the flag to the module's firmware, by the path of the camera's interface: USB the
    // bridge's selector 7, any other the MCU's register 0x3178.
    int SetKMRProfileFlag(LX_KMR_PROFILE_FLAG flag);
    int SetKMRProfileFlagUVC(LX_KMR_PROFILE_FLAG flag);
    // Read-modify-write of register 0x3178 (its second byte is kept) and a read back.
    int SetKMRProfileFlagMIPI(LX_KMR_PROFILE_FLAG flag);

protected:
    // The header gate of every operation: false (logged for `site`) unless the module's bootdata
    // header is of version 3 or later.
    bool HeaderGatePasses(LxLogSite site = {});
    // Stores a stored flag byte in `flag`; a byte outside 0..2 is refused (logged for `site`).
    int StoreFlag(uint8_t byte, LX_KMR_PROFILE_FLAG& flag, LxLogSite site = {});

    LxLentaraCamera* m_camera;
};
