#include "foundation/MIPICameraControl.h"

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "foundation/IoctlHelpers.h"
#include "foundation/LxLogger.h"
#include "foundation/LxSleep.h"

namespace {

constexpr unsigned long kI2cRetries =
    5;  // how often the adapter retries a message nobody acknowledged
constexpr unsigned long kI2cTimeout = 150;  // in units of 10 ms: 1.5 s
constexpr int kTransferAttempts = 10;
constexpr std::chrono::microseconds kAttemptPause{1000};

// I2C adapter nodes (/dev/i2c-N). I2C_RETRIES and I2C_TIMEOUT take their value in place of a
// pointer; I2C_RDWR takes the transfer.
IoctlResult I2cIoctl(int fd, unsigned long request, unsigned long value) {
    return RetryIoctl(fd, request, reinterpret_cast<void*>(value));
}

IoctlResult I2cIoctl(int fd, unsigned long request, i2c_rdwr_ioctl_data* data) {
    return RetryIoctl(fd, request, data);
}

int OpenNode(const std::string& path) {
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
    // The adapter settings are per descriptor and another user of the node may change them, so
    // they are set again before every transfer.
    if (!I2cIoctl(m_i2cFd.get(), I2C_RETRIES, kI2cRetries).ok()) {
        LX_LOG_ERROR("Failed to set retry times.");
        return -1;
    }
    if (!I2cIoctl(m_i2cFd.get(), I2C_TIMEOUT, kI2cTimeout).ok()) {
        LX_LOG_ERROR("Failed to set timeout.");
        return -1;
    }
    IoctlResult outcome;
    for (int attempt = 1; attempt <= kTransferAttempts; ++attempt) {
        outcome = I2cIoctl(m_i2cFd.get(), I2C_RDWR, data);
        // The adapter answers how many messages it moved; one that stopped early has not done
        // the transfer (a read of a register whose address went out but whose data did not).
        if (outcome.ok() && static_cast<uint32_t>(outcome.result) == data->nmsgs) {
            return 0;
        }
        if (attempt < kTransferAttempts) {
            LxSleepFor(kAttemptPause);
        }
    }
    if (outcome.ok()) {
        LX_LOG_ERROR("Failed to write to the i2c bus: {} of {} messages transferred",
                     outcome.result, data->nmsgs);
        errno = EIO;
        return -1;
    }
    LX_LOG_ERROR("Failed to write to the i2c bus: {}", std::strerror(outcome.error));
    errno = outcome.error;
    return -1;
}

int MIPICameraControl::SetV4L2Control(v4l2_control* control) {
    return SubdevIoctl(m_subdevFd.get(), VIDIOC_S_CTRL, control).result;
}

int MIPICameraControl::GetV4L2Control(v4l2_control* control) {
    return SubdevIoctl(m_subdevFd.get(), VIDIOC_G_CTRL, control).result;
}
