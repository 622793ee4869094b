/*
 * Implements the base camera. Open builds the streamer and control channel chosen by the record's
 * interface type, and Close drops them. The capture and format operations here only fail, with -1
 * or LX_OTHER_ERROR, for any class that does not override them.
 */
#include "camera/cameras/LxCamera.h"

#include <utility>

#include "foundation/MIPICameraControl.h"
#include "foundation/MIPICameraStreamer.h"
#include "foundation/UVCCameraControlLinux.h"
#include "foundation/UVCCameraStreamerLinux.h"

namespace {
// The LX_OTHER_ERROR result as a plain int, returned by the frame operations below.
constexpr int kOtherError = static_cast<int>(LX_CAPTURE_RESULT::LX_OTHER_ERROR);

bool IsMipi(const cameraInfo& info) {
    return info.interfaceType == static_cast<int>(LX_CAMERA_INTERFACE_TYPE::INTERFACE_MIPI_CSI2);
}
}  // namespace

LxCamera::LxCamera(cameraInfo info) : m_cameraInfo(std::move(info)) {}

LxCamera::~LxCamera() = default;

int LxCamera::Open() {
    // Every interface but MIPI (USB, Ethernet, anything unknown) is driven as a UVC device.
    cameraInfo info = m_cameraInfo;
    if (IsMipi(info)) {
        // Assigning replaces any streamer and control left by an earlier Open. The old streamer is
        // destroyed here; the old control is destroyed only once no other holder shares it.
        m_streamer = std::make_unique<MIPICameraStreamer>(info);
        m_control = std::make_shared<MIPICameraControl>(info);
    } else {
        m_streamer = std::make_unique<UVCCameraStreamerLinux>(info);
        m_control = std::make_shared<UVCCameraControlLinux>(info);
    }
    return 0;
}

// LxGenericCamera falls back to these while its camera is closed, so a closed camera fails with
// exactly these results.
int LxCamera::GetFormatList(std::vector<LxFormat>& list) {
    (void)list;
    return -1;
}

int LxCamera::GetImage(uint8_t* buffer, int* size, uint16_t timeout) {
    (void)buffer;
    (void)size;
    (void)timeout;
    return kOtherError;
}

int LxCamera::GetImageFd(int* fd, uint16_t timeout) {
    (void)fd;
    (void)timeout;
    return kOtherError;
}

int LxCamera::ReleaseImageFd(int fd) {
    (void)fd;
    return -1;
}

int LxCamera::SetFormat(LxFormat format) {
    (void)format;
    return -1;
}

int LxCamera::StartStreaming() {
    return -1;
}

int LxCamera::StopStreaming() {
    return -1;
}

int LxCamera::GetImageChecked(uint8_t* buffer, size_t capacity, int* size, uint16_t timeout) {
    (void)buffer;
    (void)capacity;
    (void)size;
    (void)timeout;
    return kOtherError;
}

int LxCamera::Close() {
    m_streamer.reset();
    m_control.reset();
    return 0;
}
