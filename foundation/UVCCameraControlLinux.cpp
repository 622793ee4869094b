/*
 * Sends UVC extension-unit queries and V4L2 control ioctls to one video node, which the
 * constructor opens and the object owns. Each call is a single ioctl through VideoIoctl, and its
 * result field is returned unchanged.
 */
#include "foundation/UVCCameraControlLinux.h"

#include <fcntl.h>

#include <cerrno>

#include "foundation/IoctlHelpers.h"

UVCCameraControlLinux::UVCCameraControlLinux(cameraInfo info)
    : UVCCameraControl(info), m_cameraInfo(std::move(info)) {
    // A failed open leaves m_fd at -1, and every ioctl made later fails on it.
    m_fd.reset(::open(m_cameraInfo.devicePath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
}

UVCCameraControlLinux::~UVCCameraControlLinux() = default;

int UVCCameraControlLinux::QueryExtensionUnit(ExtensionUnitQuery query, uint8_t acceptedQuery) {
    // std::get throws std::bad_variant_access when the query holds the other alternative.
    uvc_xu_control_query* xuQuery = std::get<uvc_xu_control_query*>(query);
    // Checked before the ioctl, so a null or wrong-direction query never reaches the driver.
    if (xuQuery == nullptr || xuQuery->query != acceptedQuery) {
        errno = EINVAL;
        return -1;
    }
    return VideoIoctl(m_fd.get(), UVCIOC_CTRL_QUERY, xuQuery).result;
}

int UVCCameraControlLinux::SetExtensionUnit(ExtensionUnitQuery query) {
    return QueryExtensionUnit(query, UVC_SET_CUR);
}

int UVCCameraControlLinux::GetExtensionUnit(ExtensionUnitQuery query) {
    return QueryExtensionUnit(query, UVC_GET_CUR);
}

int UVCCameraControlLinux::SetV4L2Control(v4l2_control* control) {
    return VideoIoctl(m_fd.get(), VIDIOC_S_CTRL, control).result;
}

int UVCCameraControlLinux::GetV4L2Control(v4l2_control* control) {
    return VideoIoctl(m_fd.get(), VIDIOC_G_CTRL, control).result;
}

int UVCCameraControlLinux::QueryV4L2Control(v4l2_queryctrl* control) {
    return VideoIoctl(m_fd.get(), VIDIOC_QUERYCTRL, control).result;
}
