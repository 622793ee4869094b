// Format lists of capture devices: the formats, frame sizes and frame intervals a V4L2 video
// node enumerates, or the media-bus codes, sizes and intervals of a sensor sub-device's pad 0.
#pragma once

#include <cstdint>
#include <vector>

#include <LentaraSDK/LentaraSDK.h>

namespace capture {

// YUYV, UYVY, NV12 and MJPG have codes; any other pixel format is listed as
// LX_IMAGE_FORMAT_NONE.
LX_IMAGE_FORMAT FormatFromPixelFormat(uint32_t pixelFormat);
LX_IMAGE_FORMAT FormatFromMediaBusCode(uint32_t code);

// One entry per format, frame size and frame interval of the video node `fd`, frame rate =
// denominator / numerator of the interval. A node that describes its sizes as a range
// (stepwise or continuous) contributes its largest size only, the size a sensor delivers its
// full field of view in; an interval range contributes its shortest interval (the highest
// rate). Returns 0 when the format enumeration ended normally, -1 when the node is no capture
// device or the enumeration failed otherwise (the entries found so far stay).
int ListVideoNodeFormats(int fd, std::vector<LxFormat>& list);

// The same list from pad 0 of a sub-device (TRY formats), from each size's maximum.
int ListSubdevFormats(int fd, std::vector<LxFormat>& list);

}  // namespace capture
