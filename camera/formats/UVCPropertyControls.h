// The standard UVC image properties, numbered 0 (brightness) to 16 (focus) as both interfaces
// number them, and the V4L2 control of each.
#pragma once

#include <linux/videodev2.h>

#include <array>
#include <cstdint>

constexpr int kUVCPropertyCount = 17;

// Brightness, contrast, hue, saturation, sharpness, gamma, colour enable, white balance,
// backlight compensation, gain, pan, tilt, roll, zoom, exposure, iris, focus.
inline constexpr std::array<uint32_t, kUVCPropertyCount> kUVCPropertyControls = {
    V4L2_CID_BRIGHTNESS,
    V4L2_CID_CONTRAST,
    V4L2_CID_HUE,
    V4L2_CID_SATURATION,
    V4L2_CID_SHARPNESS,
    V4L2_CID_GAMMA,
    V4L2_CID_COLORFX_CBCR,
    V4L2_CID_WHITE_BALANCE_TEMPERATURE,
    V4L2_CID_BACKLIGHT_COMPENSATION,
    V4L2_CID_GAIN,
    V4L2_CID_PAN_ABSOLUTE,
    V4L2_CID_TILT_ABSOLUTE,
    V4L2_CID_ROTATE,
    V4L2_CID_ZOOM_ABSOLUTE,
    V4L2_CID_EXPOSURE_ABSOLUTE,
    V4L2_CID_IRIS_ABSOLUTE,
    V4L2_CID_FOCUS_ABSOLUTE,
};

// Whether `property` is one of the numbers above (negative numbers are not).
constexpr bool IsUVCPropertyNumber(long property) {
    return property >= 0 && property < kUVCPropertyCount;
}
