// Members the profiles call that the capture and discovery areas make; until those areas land
// each answers that it cannot serve.
#include "legacy/LentaraCam.h"

int LentaraCam::GetCaptureFormatList(std::vector<LrFormat>& formats) {
    formats.clear();
    return -1;
}

int LentaraCam::SetCaptureFormat(LrFormat format) {
    (void)format;
    return -1;
}

int LentaraCam::GetDeviceSpeed(_USB_DEVICE_SPEED& speed) {
    (void)speed;
    return -1;
}
