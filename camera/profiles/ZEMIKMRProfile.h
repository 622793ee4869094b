// The stored profile of a ZEMI module (REZ, behind the USB bridge): the record right behind the
// bootdata content in the module's EEPROM, found through the version-3 header. The EEPROM's
// upper 64 KiB answer at the next I2C address.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "camera/profiles/KMRProfile.h"

class ZEMIKMRProfile : public KMRProfile {
public:
    explicit ZEMIKMRProfile(LxLentaraCamera* camera);

    int GetKMRProfilePrivate(std::unique_ptr<LxSensorProfile>& out) override;
    // The record's uncompressed format is YUY2 on MIPI, UYVY otherwise.
    int GetKMRProfileConfig(std::string& json) override;
    int GetKMRProfileFlag(LX_KMR_PROFILE_FLAG& flag) override;

private:
    struct RecordLocation {
        uint8_t i2cAddr;
        uint16_t reg;
    };
    // Where the record lies: behind contentOffset + contentLen of the module's header. -1 when
    // the header cannot be read (logged for `site`).
    int LocateRecord(RecordLocation& location, LxLogSite site = {});

    LxLentaraCamera* m_owner;
};

// The record's place for L = contentOffset + contentLen: register L mod 0x10000 of `headerI2cAddr`,
// or of the next address once L reaches 0xFFFF (the module's own threshold, one byte short of
// the 64 KiB boundary), the address taken modulo 256.
void ZEMIRecordLocation(uint8_t headerI2cAddr, uint64_t contentEnd, uint8_t& i2cAddr,
                        uint16_t& reg);
