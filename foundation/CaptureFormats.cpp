/*
 * Walks the capture formats of a V4L2 video node, or of pad 0 of a sensor sub-device, and turns
 * them into LxFormat entries. Each walk nests three enumerations, format or media-bus code, then
 * frame size, then frame interval, asking the driver with rising indexes until it refuses. One
 * FormatWalkLimit counts every answer of the whole walk before the policy sees it. The policy
 * decides what an answer becomes and what the walk returns when the format enumeration ends or a
 * bound is reached; FormatList, used by both List functions, appends one entry per interval and
 * warns at a bound.
 */
#include "foundation/CaptureFormats.h"

#include <cerrno>

#include <linux/v4l2-subdev.h>
#include <linux/videodev2.h>

#include "foundation/IoctlHelpers.h"
#include "foundation/LxLogger.h"

namespace capture {

namespace {

using Level = FormatWalkLimit::Level;

// Maps a level to its bound from the header; the final return only serves a value outside the
// three enumerators.
uint32_t BoundOf(Level level) {
    switch (level) {
        case Level::Format:
            return kMaxListedFormats;
        case Level::FrameSize:
            return kMaxListedFrameSizes;
        case Level::FrameInterval:
            return kMaxListedFrameIntervals;
    }
    return 0;
}

// Frames per second from an interval in seconds, by integer division: 1/30 gives 30, 1001/30000
// gives 29, and a zero numerator gives 0 instead of a division by zero.
uint16_t FrameRate(const v4l2_fract& interval) {
    if (interval.numerator == 0) {
        return 0;
    }
    return static_cast<uint16_t>(interval.denominator / interval.numerator);
}

LxFormat Entry(uint32_t width, uint32_t height, const v4l2_fract& interval,
               LX_IMAGE_FORMAT format) {
    LxFormat entry;
    entry.reserved = 0;
    entry.width = static_cast<uint16_t>(width);
    entry.height = static_cast<uint16_t>(height);
    entry.framerate = FrameRate(interval);
    entry.format = format;
    return entry;
}

// The intervals of one size of one pixel format; false when the walk reached a bound.
bool WalkIntervals(int fd, uint32_t pixelFormat, uint32_t width, uint32_t height,
                   LX_IMAGE_FORMAT format, FormatWalkPolicy& policy, FormatWalkLimit& limit) {
    // Any refused index ends the interval list normally (true); only a reached bound makes the
    // walk stop (false).
    for (uint32_t index = 0;; ++index) {
        v4l2_frmivalenum interval{};
        interval.index = index;
        interval.pixel_format = pixelFormat;
        interval.width = width;
        interval.height = height;
        if (!VideoIoctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &interval).ok()) {
            return true;
        }
        // The answer is counted before the policy sees it, so the answer past the bound never
        // reaches the list.
        if (!limit.Take(Level::FrameInterval)) {
            return false;
        }
        const bool discrete = interval.type == V4L2_FRMIVAL_TYPE_DISCRETE;
        // A stepwise or continuous range is passed as its minimum interval, the highest rate: a
        // range from 1/60 to 1/5 becomes 60 fps.
        policy.FrameInterval(width, height, discrete ? interval.discrete : interval.stepwise.min,
                             format);
        // With rangeEndsEnumeration, the range answer at index 0 is the last one asked; without it
        // the loop goes on to index 1 and beyond until the driver refuses.
        if (!discrete && policy.rangeEndsEnumeration) {
            return true;
        }
    }
}

// The list of one of the walks below: an entry per interval, a warning at a bound.
class FormatList : public FormatWalkPolicy {
public:
    // `site` is the caller's: the warning names the list operation.
    FormatList(const std::string& device, std::vector<LxFormat>& list, LxLogSite site = {})
        : FormatWalkPolicy(V4L2_SUBDEV_FORMAT_TRY, true),
          m_device(device),
          m_list(list),
          m_site(site) {
        // The list is cleared as the policy is made, so afterwards it holds only this walk's
        // entries, also when the walk fails early.
        m_list.clear();
    }

    // V4L2 ends an enumeration by refusing the first index past the last with EINVAL, which is the
    // normal end (0); any other error gives -1, and the entries found so far are kept.
    int FormatsEnded(int error) override { return error == EINVAL ? 0 : -1; }

    // The list keeps what it holds.
    int StoppedAtBound(const FormatWalkLimit& limit) override {
        // The warning is logged at the caller's site; returning 0 makes a walk cut at a bound
        // count as a success with a partial list.
        LxLogAt(spdlog::level::warn, m_site,
                "Failed to list every format of {}: it lists more than {} {}; the list ends there",
                m_device, limit.Bound(), limit.What());
        return 0;
    }

    void FrameInterval(uint32_t width, uint32_t height, const v4l2_fract& interval,
                       LX_IMAGE_FORMAT format) override {
        m_list.push_back(Entry(width, height, interval, format));
    }

private:
    // A reference to the caller's name string, which must outlive the policy; both List functions
    // keep it alive for the whole walk.
    const std::string& m_device;
    std::vector<LxFormat>& m_list;
    LxLogSite m_site;
};

}  // namespace

bool FormatWalkLimit::Take(Level level) {
    // One counter per level, kept across the whole walk: the frame-size bound is shared by all
    // formats, not counted per format.
    uint32_t& taken = m_taken[static_cast<int>(level)];
    // The first Take past a bound records its level for Bound and What; a refused 257th format
    // gives 256 and "formats".
    if (taken >= BoundOf(level)) {
        m_exceeded = level;
        return false;
    }
    ++taken;
    return true;
}

uint32_t FormatWalkLimit::Bound() const {
    return BoundOf(m_exceeded);
}

const char* FormatWalkLimit::What() const {
    switch (m_exceeded) {
        case Level::Format:
            return "formats";
        case Level::FrameSize:
            return "frame sizes";
        case Level::FrameInterval:
            return "frame intervals";
    }
    return "";
}

LX_IMAGE_FORMAT FormatFromPixelFormat(uint32_t pixelFormat) {
    switch (pixelFormat) {
        case V4L2_PIX_FMT_YUYV:
            return LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_YUY2;
        case V4L2_PIX_FMT_UYVY:
            return LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_UYVY;
        case V4L2_PIX_FMT_NV12:
            return LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_NV12;
        case V4L2_PIX_FMT_MJPEG:
            return LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_MJPG;
        default:
            return LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_NONE;
    }
}

// Two UYVY bus layouts map to one format; codes without an entry become LX_IMAGE_FORMAT_NONE and
// are still listed.
LX_IMAGE_FORMAT FormatFromMediaBusCode(uint32_t code) {
    switch (code) {
        case MEDIA_BUS_FMT_YUYV8_2X8:
            return LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_YUY2;
        case MEDIA_BUS_FMT_UYVY8_2X8:
        case MEDIA_BUS_FMT_UYVY8_1X16:
            return LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_UYVY;
        case MEDIA_BUS_FMT_JPEG_1X8:
            return LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_MJPG;
        default:
            return LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_NONE;
    }
}

int WalkVideoNodeFormats(int fd, uint32_t bufferType, FormatWalkPolicy& policy) {
    FormatWalkLimit limit;
    // The loop has no exit condition of its own: it ends only through FormatsEnded or
    // StoppedAtBound.
    for (uint32_t formatIndex = 0;; ++formatIndex) {
        v4l2_fmtdesc description{};
        description.index = formatIndex;
        description.type = bufferType;
        IoctlResult enumerated = VideoIoctl(fd, VIDIOC_ENUM_FMT, &description);
        if (!enumerated.ok()) {
            // The refused ioctl's error code goes to the policy, so it can tell the normal EINVAL
            // end from a failure.
            return policy.FormatsEnded(enumerated.error);
        }
        if (!limit.Take(Level::Format)) {
            return policy.StoppedAtBound(limit);
        }
        const LX_IMAGE_FORMAT format = FormatFromPixelFormat(description.pixelformat);
        // The format is announced before its sizes, also when it maps to LX_IMAGE_FORMAT_NONE.
        policy.Format(description.pixelformat, format);
        for (uint32_t sizeIndex = 0;; ++sizeIndex) {
            v4l2_frmsizeenum size{};
            size.index = sizeIndex;
            size.pixel_format = description.pixelformat;
            if (!VideoIoctl(fd, VIDIOC_ENUM_FRAMESIZES, &size).ok()) {
                // A refused size index ends this format's sizes, and the walk goes on to the next
                // format index.
                break;
            }
            if (!limit.Take(Level::FrameSize)) {
                return policy.StoppedAtBound(limit);
            }
            const bool discrete = size.type == V4L2_FRMSIZE_TYPE_DISCRETE;
            // Stepwise and continuous sizes come as one range at index 0; the discrete fields
            // would read the range's minimum and maximum width as a size.
            const uint32_t width = discrete ? size.discrete.width : size.stepwise.max_width;
            const uint32_t height = discrete ? size.discrete.height : size.stepwise.max_height;
            policy.FrameSize(width, height);
            if (!WalkIntervals(fd, description.pixelformat, width, height, format, policy, limit)) {
                return policy.StoppedAtBound(limit);
            }
            if (!discrete && policy.rangeEndsEnumeration) {
                break;
            }
        }
    }
}

// The sub-device walk ignores rangeEndsEnumeration: every level is asked until the driver refuses.
int WalkSubdevFormats(int fd, FormatWalkPolicy& policy) {
    FormatWalkLimit limit;
    for (uint32_t codeIndex = 0;; ++codeIndex) {
        v4l2_subdev_mbus_code_enum code{};
        code.pad = 0;
        code.index = codeIndex;
        // Selects TRY or ACTIVE formats as the policy says; FormatList asks for TRY.
        code.which = policy.subdevWhich;
        IoctlResult enumerated = SubdevIoctl(fd, VIDIOC_SUBDEV_ENUM_MBUS_CODE, &code);
        if (!enumerated.ok()) {
            return policy.FormatsEnded(enumerated.error);
        }
        if (!limit.Take(Level::Format)) {
            return policy.StoppedAtBound(limit);
        }
        const LX_IMAGE_FORMAT format = FormatFromMediaBusCode(code.code);
        policy.Format(code.code, format);
        for (uint32_t sizeIndex = 0;; ++sizeIndex) {
            v4l2_subdev_frame_size_enum size{};
            size.index = sizeIndex;
            size.pad = 0;
            size.code = code.code;
            size.which = policy.subdevWhich;
            if (!SubdevIoctl(fd, VIDIOC_SUBDEV_ENUM_FRAME_SIZE, &size).ok()) {
                break;
            }
            if (!limit.Take(Level::FrameSize)) {
                return policy.StoppedAtBound(limit);
            }
            // Intervals are asked for the size's maximum, the same size the entry gets.
            policy.FrameSize(size.max_width, size.max_height);
            for (uint32_t intervalIndex = 0;; ++intervalIndex) {
                v4l2_subdev_frame_interval_enum interval{};
                interval.index = intervalIndex;
                interval.pad = 0;
                interval.code = code.code;
                interval.width = size.max_width;
                interval.height = size.max_height;
                interval.which = policy.subdevWhich;
                if (!SubdevIoctl(fd, VIDIOC_SUBDEV_ENUM_FRAME_INTERVAL, &interval).ok()) {
                    break;
                }
                if (!limit.Take(Level::FrameInterval)) {
                    return policy.StoppedAtBound(limit);
                }
                policy.FrameInterval(size.max_width, size.max_height, interval.interval, format);
            }
        }
    }
}

int ListVideoNodeFormats(int fd, const std::string& device, std::vector<LxFormat>& list) {
    FormatList policy(device, list);
    v4l2_capability capability{};
    // A failed query, or a node reporting no capabilities, is no capture device: -1, and the list,
    // already cleared by the policy, stays empty.
    if (!VideoIoctl(fd, VIDIOC_QUERYCAP, &capability).ok() || capability.capabilities == 0) {
        return -1;
    }
    // A node that offers multi-planar capture is walked under that buffer type, any other under
    // single-planar capture.
    const uint32_t bufferType = (capability.capabilities & V4L2_CAP_VIDEO_CAPTURE_MPLANE) != 0
                                    ? V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE
                                    : V4L2_BUF_TYPE_VIDEO_CAPTURE;
    return WalkVideoNodeFormats(fd, bufferType, policy);
}

int ListSubdevFormats(int fd, const std::string& device, std::vector<LxFormat>& list) {
    FormatList policy(device, list);
    // The same FormatList as for a video node, so sub-device answers are listed and bounded the
    // same way.
    return WalkSubdevFormats(fd, policy);
}

}  // namespace capture
