#include "foundation/I2cTransfer.h"

#include <cerrno>
#include <chrono>
#include <cstdint>

#include "foundation/LxSleep.h"

namespace {

constexpr unsigned long kI2cRetries = 5;  // how often the adapter retries an unacknowledged message
constexpr unsigned long kI2cTimeout = 150;  // in units of 10 ms: 1.5 s
constexpr int kTransferAttempts = 10;
constexpr std::chrono::microseconds kAttemptPause{1000};

}  // namespace

I2cTransferOutcome I2cTransferWithRetries(int fd, i2c_rdwr_ioctl_data* data) {
    I2cTransferOutcome outcome;
    IoctlResult result = I2cIoctl(fd, I2C_RETRIES, kI2cRetries);
    if (!result.ok()) {
        return {I2cTransferStep::Retries, result.error};
    }
    result = I2cIoctl(fd, I2C_TIMEOUT, kI2cTimeout);
    if (!result.ok()) {
        return {I2cTransferStep::Timeout, result.error};
    }
    for (int attempt = 1; attempt <= kTransferAttempts; ++attempt) {
        result = I2cIoctl(fd, I2C_RDWR, data);
        // The adapter answers how many messages it moved; one that stopped early has not done
        // the transfer (a read of a register whose address went out but whose data did not).
        if (result.ok() && static_cast<uint32_t>(result.result) == data->nmsgs) {
            return outcome;
        }
        if (attempt < kTransferAttempts) {
            LxSleepFor(kAttemptPause);
        }
    }
    if (result.ok()) {
        return {I2cTransferStep::Short, EIO, result.result};
    }
    return {I2cTransferStep::Transfer, result.error};
}
