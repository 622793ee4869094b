// The control channel of a USB Video Class camera: extension-unit queries and V4L2 controls on
// the camera's video node.
#pragma once

#include "foundation/CameraControl.h"
#include "foundation/UniqueFD.h"

// The UVC control channels of every platform derive from this.
class UVCCameraControl : public CameraControl {
public:
    using CameraControl::CameraControl;
};

class UVCCameraControlLinux : public UVCCameraControl {
public:
    // Opens the video node; a node that cannot be opened is not reported here, every later
    // operation then fails with EBADF.
    explicit UVCCameraControlLinux(cameraInfo info);
    ~UVCCameraControlLinux() override;

    // Both take only the UVC alternative (std::bad_variant_access otherwise). SetExtensionUnit
    // sends UVC_SET_CUR queries only and GetExtensionUnit UVC_GET_CUR queries only; a query of
    // the other direction returns -1 without reaching the driver. Otherwise the result of
    // UVCIOC_CTRL_QUERY: 0, or -1 with errno set.
    int SetExtensionUnit(ExtensionUnitQuery query) override;
    int GetExtensionUnit(ExtensionUnitQuery query) override;
    // VIDIOC_S_CTRL, VIDIOC_G_CTRL and VIDIOC_QUERYCTRL on the video node: 0, or -1 with errno.
    int SetV4L2Control(v4l2_control* control) override;
    int GetV4L2Control(v4l2_control* control) override;
    int QueryV4L2Control(v4l2_queryctrl* control) override;

private:
    int QueryExtensionUnit(ExtensionUnitQuery query, uint8_t acceptedQuery);

    cameraInfo m_cameraInfo;
    UniqueFD m_fd;
};
