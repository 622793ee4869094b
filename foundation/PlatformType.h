// The board family of a media device, from its media model name; it chooses the MIPI format
// source and capture pipeline.
#pragma once

enum PlatformType {
    PLATFORM_TI = 0,
    PLATFORM_IMX = 1,
    PLATFORM_JETSON = 2,
    PLATFORM_IPU6 = 3,
    PLATFORM_NONE = 4,
};
