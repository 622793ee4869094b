// The legacy interface's capture format as the current one: the records have the same fields and
// the format codes the same values, so the foundation's caps, media-bus codes and frame sizes
// serve both interfaces.
#pragma once

#include <LentaraSDK/LentaraCamSDK.h>
#include <LentaraSDK/LentaraSDK.h>

// True for the four codes the capture path knows (YUY2, UYVY, NV12, MJPG).
inline bool IsKnownLegacyFormat(uint32_t format) {
    return format >= LR_IMAGE_FORMAT_YUY2 && format <= LR_IMAGE_FORMAT_MJPG;
}

// A code outside the four becomes LX_IMAGE_FORMAT_NONE, which every user of LxFormat treats as
// it treats an unknown code.
inline LxFormat LxFormatFromLegacy(const LrFormat& legacy) {
    LxFormat format;
    format.reserved = legacy.reserved;
    format.width = legacy.width;
    format.height = legacy.height;
    format.framerate = legacy.framerate;
    format.format = IsKnownLegacyFormat(legacy.format) ? static_cast<LX_IMAGE_FORMAT>(legacy.format)
                                                       : LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_NONE;
    return format;
}
