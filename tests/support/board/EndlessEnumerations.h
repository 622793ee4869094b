// The enumerations a driver may never end, as the format-list tests of both interfaces drive
// them on the presets: each enumeration answered endlessly (EmulatedBoard::AnswerEndlessly), the
// warning that names the bound it reached, and how many entries the list then holds.
#pragma once

#include <linux/v4l2-subdev.h>
#include <linux/videodev2.h>

#include <cstddef>
#include <ostream>
#include <vector>

namespace board {

struct EndlessEnumeration {
    const char* name;
    bool subdev;  // the sensor sub-device of a TI board (SensorCodes), else a UVC node
    unsigned long request;
    const char* bound;  // as the warning names it
    std::size_t entries;
};

inline void PrintTo(const EndlessEnumeration& c, std::ostream* os) {
    *os << c.name;
}

// UvcFormats: YUYV 640x480 (30, 15) and 1280x720 (30), then MJPG 1920x1080 (60, 30) and 1280x720
// (60). SensorCodes: UYVY 1920x1080 (30, 60) and 1280x720 (60), then YUYV 640x480 (30). An endless
// enumeration repeats its last entry until the walk's bound of 256 formats, 4096 frame sizes or
// 16384 frame intervals.
inline std::vector<EndlessEnumeration> EndlessEnumerations() {
    return {
        {"Formats", false, VIDIOC_ENUM_FMT, "more than 256 formats", 3 + 255 * 3},
        {"FrameSizes", false, VIDIOC_ENUM_FRAMESIZES, "more than 4096 frame sizes", 2 + 4095},
        {"FrameIntervals", false, VIDIOC_ENUM_FRAMEINTERVALS, "more than 16384 frame intervals",
         16384},
        {"MediaBusCodes", true, VIDIOC_SUBDEV_ENUM_MBUS_CODE, "more than 256 formats", 3 + 255},
        {"SubdevFrameSizes", true, VIDIOC_SUBDEV_ENUM_FRAME_SIZE, "more than 4096 frame sizes",
         2 + 4095},
        {"SubdevFrameIntervals", true, VIDIOC_SUBDEV_ENUM_FRAME_INTERVAL,
         "more than 16384 frame intervals", 16384},
    };
}

}  // namespace board
