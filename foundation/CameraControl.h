// The device-control channel a camera uses besides its streamer: raw extension-unit transfers
// (a UVC extension-unit query on USB, an I2C combined transfer on MIPI) and V4L2 controls.
#pragma once

#include <variant>

#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <linux/videodev2.h>

#include "foundation/CameraInfo.h"

// The caller owns the pointed-to structure and its data buffer.
using ExtensionUnitQuery = std::variant<i2c_rdwr_ioctl_data*, uvc_xu_control_query*>;

class CameraControl {
public:
    explicit CameraControl(cameraInfo info) : m_cameraInfo(std::move(info)) {}
    virtual ~CameraControl() = default;

    virtual int SetExtensionUnit(ExtensionUnitQuery query) = 0;
    virtual int GetExtensionUnit(ExtensionUnitQuery query) = 0;
    virtual int SetV4L2Control(v4l2_control* control) {
        (void)control;
        return -1;
    }
    virtual int GetV4L2Control(v4l2_control* control) {
        (void)control;
        return -1;
    }
    virtual int QueryV4L2Control(v4l2_queryctrl* control) {
        (void)control;
        return -1;
    }

protected:
    cameraInfo m_cameraInfo;
};
