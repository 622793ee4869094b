// Format lists of capture devices: the formats, frame sizes and frame intervals a V4L2 video
// node enumerates, or the media-bus codes, sizes and intervals of a sensor sub-device's pad 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <linux/videodev2.h>

#include <LentaraSDK/LentaraSDK.h>

namespace capture {

// The answers one format walk takes, over the whole walk: far more than any real device lists,
// so that a driver that never ends an enumeration (one that answers every index) stops the walk
// instead of growing the list until memory runs out.
constexpr uint32_t kMaxListedFormats = 256;           // pixel formats or media-bus codes
constexpr uint32_t kMaxListedFrameSizes = 4096;       // frame sizes of all formats
constexpr uint32_t kMaxListedFrameIntervals = 16384;  // frame intervals of all sizes: entries

// Counts the answers of one walk against the bounds above. Both interfaces' walks use it.
class FormatWalkLimit {
public:
    enum class Level { Format, FrameSize, FrameInterval };

    // Counts one more answer of `level`: false, from the first answer past its bound on, when
    // the walk must end (what was listed before stays).
    bool Take(Level level);
    // The bound that ended the walk and what it counts ("formats", "frame sizes", "frame
    // intervals"), for the caller's message.
    uint32_t Bound() const;
    const char* What() const;

private:
    uint32_t m_taken[3] = {0, 0, 0};
    Level m_exceeded = Level::Format;
};

// What one format walk leaves to its caller: the walk asks the device and keeps the bounds of
// FormatWalkLimit, the caller builds its entries, writes its own messages and gives the walk's
// result.
class FormatWalkPolicy {
public:
    FormatWalkPolicy(uint32_t subdevWhich, bool rangeEndsEnumeration)
        : subdevWhich(subdevWhich), rangeEndsEnumeration(rangeEndsEnumeration) {}
    virtual ~FormatWalkPolicy() = default;

    // The `which` of every sub-device enumeration.
    const uint32_t subdevWhich;
    // A video node reports a size or interval range once, at index 0. When true the walk takes
    // it as the last answer of its enumeration; otherwise the walk asks on until the driver
    // says no more.
    const bool rangeEndsEnumeration;

    // The format (or media-bus code) enumeration ended with `error`: the walk's result.
    virtual int FormatsEnded(int error) = 0;
    // The walk reached a bound of `limit`: the walk's result.
    virtual int StoppedAtBound(const FormatWalkLimit& limit) = 0;
    // One answer of each level, each after FormatWalkLimit counted it. `code` is the pixel
    // format or the media-bus code; a size range comes as its largest size and an interval
    // range as its shortest interval.
    virtual void Format(uint32_t /*code*/, LX_IMAGE_FORMAT /*format*/) {}
    virtual void FrameSize(uint32_t /*width*/, uint32_t /*height*/) {}
    virtual void FrameInterval(uint32_t width, uint32_t height, const v4l2_fract& interval,
                               LX_IMAGE_FORMAT format) = 0;
};

// The walk over the formats, frame sizes and frame intervals of the video node `fd` under
// `bufferType`, and over the media-bus codes, sizes (their maximum) and intervals of pad 0 of
// the sub-device `fd`. Each returns what its policy gives.
int WalkVideoNodeFormats(int fd, uint32_t bufferType, FormatWalkPolicy& policy);
int WalkSubdevFormats(int fd, FormatWalkPolicy& policy);

// YUYV, UYVY, NV12 and MJPG have codes; any other pixel format is listed as
// LX_IMAGE_FORMAT_NONE.
LX_IMAGE_FORMAT FormatFromPixelFormat(uint32_t pixelFormat);
LX_IMAGE_FORMAT FormatFromMediaBusCode(uint32_t code);

// One entry per format, frame size and frame interval of the video node `fd`, frame rate =
// denominator / numerator of the interval. A node that describes its sizes as a range
// (stepwise or continuous) contributes its largest size only, the size a sensor delivers its
// full field of view in; an interval range contributes its shortest interval (the highest
// rate). Returns 0 when the format enumeration ended normally, -1 when the node is no capture
// device or the enumeration failed otherwise (the entries found so far stay). A walk that
// reaches a bound of FormatWalkLimit ends there with a warning naming `device` and returns 0
// with what was listed: those answers are the device's own.
int ListVideoNodeFormats(int fd, const std::string& device, std::vector<LxFormat>& list);

// The same list from pad 0 of a sub-device (TRY formats), from each size's maximum.
int ListSubdevFormats(int fd, const std::string& device, std::vector<LxFormat>& list);

}  // namespace capture
