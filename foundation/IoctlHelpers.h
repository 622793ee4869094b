// The ioctl entry points of the device kinds the library talks to. Each retries a call that a
// signal interrupted (EINTR) and hands the result and errno back to the caller; none of them
// logs, so the caller can log the exact message its operation owes, with the device path.
#pragma once

#include <sys/ioctl.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

struct IoctlResult {
    int result = 0;  // what ioctl() returned: 0 or more on success, -1 on failure
    int error = 0;   // errno of a failed call, 0 after success

    bool ok() const { return result >= 0; }
    // -errno of a failed call, for interfaces that report negative error codes; 0 on success.
    int negativeErrno() const { return ok() ? 0 : -error; }
};

// One ioctl() on `fd`, repeated while it fails with EINTR.
inline IoctlResult RetryIoctl(int fd, unsigned long request, void* arg) {
    IoctlResult outcome;
    do {
        outcome.result = ::ioctl(fd, request, arg);
    } while (outcome.result < 0 && errno == EINTR);
    outcome.error = outcome.result < 0 ? errno : 0;
    return outcome;
}

// V4L2 video nodes (/dev/videoN): VIDIOC_* requests.
template <typename Arg>
IoctlResult VideoIoctl(int fd, unsigned long request, Arg* arg) {
    return RetryIoctl(fd, request, static_cast<void*>(arg));
}

// V4L2 sub-device nodes (/dev/v4l-subdevN): VIDIOC_SUBDEV_* and control requests.
template <typename Arg>
IoctlResult SubdevIoctl(int fd, unsigned long request, Arg* arg) {
    return RetryIoctl(fd, request, static_cast<void*>(arg));
}

// Media-controller nodes (/dev/mediaN): MEDIA_IOC_* requests. Also valid on a video node,
// which a driver may answer MEDIA_IOC_DEVICE_INFO on.
template <typename Arg>
IoctlResult MediaIoctl(int fd, unsigned long request, Arg* arg) {
    return RetryIoctl(fd, request, static_cast<void*>(arg));
}

// The text of a fixed-size character field that a driver filled (card, bus_info, driver, model,
// entity names): up to the first NUL, or the whole field when the driver left no NUL in it.
template <typename Char, size_t N>
std::string StringFromField(const Char (&field)[N]) {
    static_assert(sizeof(Char) == 1, "character fields only");
    const char* text = reinterpret_cast<const char*>(field);
    return std::string(text, ::strnlen(text, N));
}
