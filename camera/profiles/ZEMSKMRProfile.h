// The stored profile of a ZEMS module (VUR behind the USB bridge, ZEMS on MIPI): the record at
// register 0x4100 of the MCU's memory, at the camera's header address. Its brightness, contrast,
// denoise, sharpness and backlight words carry the MCU's bias.
#pragma once

#include <memory>
#include <string>

#include "camera/profiles/KMRProfile.h"

class ZEMSKMRProfile : public KMRProfile {
public:
    explicit ZEMSKMRProfile(LxLentaraCamera* camera);

    int GetKMRProfilePrivate(std::unique_ptr<LxSensorProfile>& out) override;
    // On MIPI the first export asks the streamer once whether the camera offers YUY2, which then
    // names the record's uncompressed format; behind the USB bridge it is UYVY.
    int GetKMRProfileConfig(std::string& json) override;
    int GetKMRProfileFlag(LX_KMR_PROFILE_FLAG& flag) override;

private:
    LxLentaraCamera* m_owner;
    bool m_hasYUY2 = false;
    bool m_formatListChecked = false;
};
