// One combined transfer on an i2c-dev adapter (/dev/i2c-N) as the kit's modules need it: the
// adapter set to 5 retries and a 1.5 s timeout, then I2C_RDWR tried up to ten times, 1 ms apart.
// Shared by the MIPI control channel and the legacy interface; it does not log, so each caller
// writes its own messages for the step that failed.
#pragma once

#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include "foundation/IoctlHelpers.h"

enum class I2cTransferStep {
    None,      // the transfer went through
    Retries,   // I2C_RETRIES failed
    Timeout,   // I2C_TIMEOUT failed
    Transfer,  // every I2C_RDWR attempt failed
    Short,     // the last attempt moved fewer messages than it was given
};

struct I2cTransferOutcome {
    I2cTransferStep failed = I2cTransferStep::None;
    int error = 0;        // errno of the failed step (EIO for a short transfer)
    int transferred = 0;  // messages the last attempt moved, for a short transfer

    bool ok() const { return failed == I2cTransferStep::None; }
};

// I2C_RETRIES and I2C_TIMEOUT take their value in place of a pointer; I2C_RDWR takes the
// transfer.
inline IoctlResult I2cIoctl(int fd, unsigned long request, unsigned long value) {
    return RetryIoctl(fd, request, reinterpret_cast<void*>(value));
}

inline IoctlResult I2cIoctl(int fd, unsigned long request, i2c_rdwr_ioctl_data* data) {
    return RetryIoctl(fd, request, data);
}

// The adapter settings are per descriptor and another user of the node may change them, so they
// are set before every transfer. Waits through LxSleepFor between attempts.
I2cTransferOutcome I2cTransferWithRetries(int fd, i2c_rdwr_ioctl_data* data);
