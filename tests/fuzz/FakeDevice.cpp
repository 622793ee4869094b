/*
 * Answers every ioctl of the process from fuzz input while a FakeDevice is armed, and passes calls
 * to the real system call otherwise. Constructing an instance arms it through a file-level
 * pointer, and destroying any instance disarms. Each answer first offers the request to the
 * optional special answer, then takes one verdict byte. A low verdict fails the call with an errno
 * from a fixed table. Otherwise input bytes fill what the driver would write: read buffers of I2C
 * transfers, the data of non-SET UVC queries, or the readable part of the argument behind the
 * fields the caller set.
 */
#include "tests/fuzz/FakeDevice.h"

#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <linux/media.h>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <linux/v4l2-subdev.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace fuzz {
namespace {

// Only the most recently constructed instance answers, and the destructor clears this pointer even
// when a newer instance is armed.
FakeDevice* s_armed = nullptr;

// Leading bytes of the argument that the caller fills in and the driver leaves alone.
size_t KeptBytes(unsigned long request) {
    // Only the bytes after these are fuzzed, so the caller's own question survives.
    // VIDIOC_ENUM_FRAMEINTERVALS keeps 16 bytes, so index, pixel format, width and height stay as
    // sent and only the answer behind them changes.
    switch (request) {
        case VIDIOC_ENUM_FMT:
            return 8;  // index, type
        case VIDIOC_ENUM_FRAMESIZES:
            return 8;  // index, pixel_format
        case VIDIOC_ENUM_FRAMEINTERVALS:
            return 16;  // index, pixel_format, width, height
        case VIDIOC_SUBDEV_ENUM_MBUS_CODE:
            return 8;  // pad, index
        case VIDIOC_SUBDEV_ENUM_FRAME_SIZE:
            return 12;  // index, pad, code
        case VIDIOC_SUBDEV_ENUM_FRAME_INTERVAL:
            return 20;  // index, pad, code, width, height
        case VIDIOC_G_CTRL:
        case VIDIOC_QUERYCTRL:
            return 4;  // id
        case VIDIOC_G_FMT:
        case VIDIOC_SUBDEV_G_FMT:
            return 8;  // type / which, pad
        default:
            return 0;
    }
}

// A failing verdict picks its error by modulo over these eight: verdict 0x0A gives 10 % 8 = 2, so
// ENOTTY.
constexpr int kErrors[] = {EINVAL, EIO, ENOTTY, EBUSY, ENOSPC, ETIMEDOUT, EPIPE, ENODEV};

}  // namespace

FakeDevice::FakeDevice(Input& input, SpecialAnswer special)
    : m_input(input), m_special(std::move(special)) {
    s_armed = this;
}

FakeDevice::~FakeDevice() {
    s_armed = nullptr;
}

int FakeDevice::Answer(unsigned long request, void* arg) {
    int result = 0;
    // The special answer runs before any input is read, so a request it handles uses no bytes
    // unless it reads them itself.
    if (m_special && m_special(request, arg, result)) {
        return result;
    }
    // Once the input is used up, every call fails with EINVAL rather than reading past the end.
    if (m_input.Left() == 0) {
        errno = EINVAL;
        return -1;
    }
    const uint8_t verdict = m_input.Byte();
    // Verdicts 0x00 to 0x1F fail the call, and any higher value lets it succeed.
    if (verdict < 0x20) {
        errno = kErrors[verdict % (sizeof(kErrors) / sizeof(kErrors[0]))];
        return -1;
    }
    // Only messages flagged I2C_M_RD get bytes. Verdicts 0x20 to 0x27 report one message fewer
    // than were sent, and zero messages report zero.
    if (request == I2C_RDWR) {
        auto* transfer = static_cast<i2c_rdwr_ioctl_data*>(arg);
        for (uint32_t i = 0; i < transfer->nmsgs; ++i) {
            if (transfer->msgs[i].flags & I2C_M_RD) {
                m_input.Fill(transfer->msgs[i].buf, transfer->msgs[i].len);
            }
        }
        // Now and then an adapter that stops early.
        return verdict < 0x28 && transfer->nmsgs > 0 ? static_cast<int>(transfer->nmsgs) - 1
                                                     : static_cast<int>(transfer->nmsgs);
    }
    if (request == UVCIOC_CTRL_QUERY) {
        auto* query = static_cast<uvc_xu_control_query*>(arg);
        // A SET_CUR buffer is what the caller sends, so it is left as it is, and a null data
        // pointer is skipped.
        if (query->query != UVC_SET_CUR && query->data != nullptr) {
            m_input.Fill(query->data, query->size);
        }
        return 0;
    }
    // The argument size comes from the request number's encoding. VIDIOC_G_CTRL has an 8-byte
    // argument and keeps 4, so only the 4-byte value is filled. Write-only requests are left
    // untouched.
    if ((_IOC_DIR(request) & _IOC_READ) != 0 && arg != nullptr) {
        const size_t size = _IOC_SIZE(request);
        const size_t kept = std::min(KeptBytes(request), size);
        m_input.Fill(static_cast<uint8_t*>(arg) + kept, size - kept);
    }
    return 0;
}

}  // namespace fuzz

// Every ioctl of the process comes here; unarmed, it is the system call.
extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
    // The third argument is always read as a pointer, whatever the request.
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    // Unarmed, the request and argument go unchanged to the raw system call.
    if (fuzz::s_armed != nullptr) {
        return fuzz::s_armed->Answer(request, arg);
    }
    return static_cast<int>(syscall(SYS_ioctl, fd, request, arg));
}
