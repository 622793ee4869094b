// The control channel of a MIPI CSI-2 camera module: raw I2C transfers on the module's adapter
// (/dev/i2c-N) and V4L2 controls on its sensor sub-device.
#pragma once

#include "foundation/CameraControl.h"
#include "foundation/UniqueFD.h"

class MIPICameraControl : public CameraControl {
public:
    // Opens the video node, the I2C adapter and the sensor sub-device, in that order; a node
    // that cannot be opened is not reported here, its operations then fail.
    explicit MIPICameraControl(cameraInfo info);
    ~MIPICameraControl() override;

    // Both take only the I2C alternative (std::bad_variant_access otherwise) and send the
    // caller's combined transfer; reads and writes differ only in its messages.
    int SetExtensionUnit(ExtensionUnitQuery query) override;
    int GetExtensionUnit(ExtensionUnitQuery query) override;
    // VIDIOC_S_CTRL and VIDIOC_G_CTRL on the sensor sub-device: 0, or -1 with errno.
    int SetV4L2Control(v4l2_control* control) override;
    int GetV4L2Control(v4l2_control* control) override;

    // One I2C_RDWR transfer with up to ten attempts, 1 ms apart. Returns 0 or -1 (logged).
    int SetGetExtensionUnit(i2c_rdwr_ioctl_data* data);

private:
    UniqueFD m_i2cFd;
    UniqueFD m_subdevFd;
    UniqueFD m_videoFd;  // held open for the camera's lifetime; no operation uses it
};
