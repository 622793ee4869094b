// Format lists as a video node and a sub-device answer their enumerations.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/CaptureFormats.h"
#include "tests/fuzz/FakeDevice.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::QuietLogging();
    fuzz::Input input(data, size);
    // The low bit of the first input byte picks the sub-device enumeration or the video-node one;
    // every later byte goes to answering the ioctls that enumeration makes.
    const bool subdev = input.Flag();
    const int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    {
        // While the fake device lives, each ioctl on the /dev/null descriptor is answered from the
        // remaining input. The braces end the device and the list before the descriptor is closed.
        fuzz::FakeDevice device(input);
        std::vector<LxFormat> list;
        if (subdev) {
            capture::ListSubdevFormats(fd, "fuzz", list);
        } else {
            capture::ListVideoNodeFormats(fd, "fuzz", list);
        }
    }
    close(fd);
    return 0;
}
