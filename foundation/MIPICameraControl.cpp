/*
 * Implements the MIPI control channel over descriptors that are opened non-blocking at
 * construction. Extension-unit reads and writes both go through one retried I2C transfer on the
 * adapter. V4L2 controls go as ioctls to the sensor sub-device. Failures on the I2C path are
 * logged by step and return -1 with errno set for the short and transfer cases.
 */
#include "foundation/MIPICameraControl.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "foundation/I2cTransfer.h"
#include "foundation/IoctlHelpers.h"
#include "foundation/LxLogger.h"

namespace {

int OpenNode(const std::string& path) {
    // open returns -1 on failure, and the constructor stores that value without checking it.
    return ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
}

}  // namespace

MIPICameraControl::MIPICameraControl(cameraInfo info) : CameraControl(std::move(info)) {
    m_videoFd.reset(OpenNode(m_cameraInfo.devicePath));
    m_i2cFd.reset(OpenNode(m_cameraInfo.i2cDevicePath));
    m_subdevFd.reset(OpenNode(m_cameraInfo.subdevPath));
}

MIPICameraControl::~MIPICameraControl() = default;

int MIPICameraControl::SetExtensionUnit(ExtensionUnitQuery query) {
    return SetGetExtensionUnit(std::get<i2c_rdwr_ioctl_data*>(query));
}

int MIPICameraControl::GetExtensionUnit(ExtensionUnitQuery query) {
    return SetGetExtensionUnit(std::get<i2c_rdwr_ioctl_data*>(query));
}

int MIPICameraControl::SetGetExtensionUnit(i2c_rdwr_ioctl_data* data) {
    I2cTransferOutcome outcome = I2cTransferWithRetries(m_i2cFd.get(), data);
    // Each failed step of the retried transfer gets its own message. Only Transfer leaves the
    // switch, so that the kernel's error is reported below.
    switch (outcome.failed) {
        case I2cTransferStep::None:
            return 0;
        case I2cTransferStep::Retries:
            LX_LOG_ERROR("Failed to set retry times.");
            return -1;
        case I2cTransferStep::Timeout:
            LX_LOG_ERROR("Failed to set timeout.");
            return -1;
        case I2cTransferStep::Short:
            LX_LOG_ERROR("Failed to write to the i2c bus: {} of {} messages transferred",
                         outcome.transferred, data->nmsgs);
            // The ioctl itself succeeded, so it left no error code behind. EIO tells the caller
            // that, for example, only 1 of 2 messages went through.
            errno = EIO;
            return -1;
        case I2cTransferStep::Transfer:
            break;
    }
    LX_LOG_ERROR("Failed to write to the i2c bus: {}", std::strerror(outcome.error));
    // Set after the log call, so the caller sees the transfer's own error code.
    errno = outcome.error;
    return -1;
}

int MIPICameraControl::SetV4L2Control(v4l2_control* control) {
    // Only the result field of the ioctl outcome reaches the caller.
    return SubdevIoctl(m_subdevFd.get(), VIDIOC_S_CTRL, control).result;
}

int MIPICameraControl::GetV4L2Control(v4l2_control* control) {
    return SubdevIoctl(m_subdevFd.get(), VIDIOC_G_CTRL, control).result;
}
