// What the VUR (USB) and ZEMS (MIPI) camera tests share: the fixed-point image words both
// families carry, with the MCU register and the sensor-driver control that hold each, and the
// way both tests reach their camera (discovery's record, the manager's family switch, LxOpen).
#pragma once

#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <memory>
#include <string>
#include <vector>

#include <LentaraSDK/LentaraSDK.h>
#include "camera/manager/LxCameraManagerFamilies.h"
#include "camera/manager/PlatformCameraListLinux.h"

namespace vurzems {

using P = LX_ISP_IMAGE_PROPERTIES;

// A property value at the API (tenths for the fixed-point controls) and the 16-bit word the
// module holds for it.
struct WordCase {
    P property;
    int tenths;
    uint16_t word;
    uint16_t mcuRegister;
    uint32_t control;  // the ZEMS sensor driver's control
};

// Bounds, biases, the truncated fractions and both fixed-point formats.
inline const std::vector<WordCase>& WordCases() {
    static const std::vector<WordCase> cases = {
        {P::ISP_IMAGE_BRIGHTNESS, 5, 0x1800, 0x313E, V4L2_CID_BRIGHTNESS},
        {P::ISP_IMAGE_BRIGHTNESS, 10, 0x2000, 0x313E, V4L2_CID_BRIGHTNESS},
        {P::ISP_IMAGE_BRIGHTNESS, -10, 0x0000, 0x313E, V4L2_CID_BRIGHTNESS},
        {P::ISP_IMAGE_BRIGHTNESS, -3, 0x0B33, 0x313E, V4L2_CID_BRIGHTNESS},
        {P::ISP_IMAGE_CONTRAST, 50, 0xA000, 0x3144, V4L2_CID_CONTRAST},
        {P::ISP_IMAGE_CONTRAST, -50, 0x0000, 0x3144, V4L2_CID_CONTRAST},
        {P::ISP_IMAGE_CONTRAST, 30, 0x8000, 0x3144, V4L2_CID_CONTRAST},
        {P::ISP_IMAGE_SATURATION, 3, 0x04CC, 0x314A, V4L2_CID_SATURATION},  // 1228.8, truncated
        {P::ISP_IMAGE_SATURATION, 50, 0x5000, 0x314A, V4L2_CID_SATURATION},
        {P::ISP_IMAGE_GAMMA, 79, 0x7E66, 0x3150, V4L2_CID_GAMMA},
        {P::ISP_IMAGE_GAMMA, 4, 0x0666, 0x3150, V4L2_CID_GAMMA},
        {P::ISP_IMAGE_SHARPNESS, -20, 0x0000, 0x315C, V4L2_CID_SHARPNESS},
        {P::ISP_IMAGE_SHARPNESS, 20, 0x4000, 0x315C, V4L2_CID_SHARPNESS},
        {P::ISP_IMAGE_DENOISE, -15, 0x0800, 0x3156, 0x00982902},
        {P::ISP_IMAGE_DENOISE, 0, 0x2000, 0x3156, 0x00982902},
        {P::ISP_IMAGE_BACKLIGHT_COMPENSATION, -150, 0x0000, 0x3130,
         V4L2_CID_BACKLIGHT_COMPENSATION},
        {P::ISP_IMAGE_BACKLIGHT_COMPENSATION, 150, 0x1E00, 0x3130, V4L2_CID_BACKLIGHT_COMPENSATION},
        {P::ISP_IMAGE_BACKLIGHT_COMPENSATION, 5, 0x0F80, 0x3130, V4L2_CID_BACKLIGHT_COMPENSATION},
        {P::ISP_IMAGE_ZOOM, 15, 0x0180, 0x3168, V4L2_CID_ZOOM_ABSOLUTE},
        {P::ISP_IMAGE_ZOOM, 80, 0x0800, 0x3168, V4L2_CID_ZOOM_ABSOLUTE},
        {P::ISP_IMAGE_PAN, 5, 0x0080, 0x316E, V4L2_CID_PAN_ABSOLUTE},
        {P::ISP_IMAGE_TILT, 10, 0x0100, 0x3170, V4L2_CID_TILT_ABSOLUTE},
        {P::ISP_IMAGE_TILT, 0, 0x0000, 0x3170, V4L2_CID_TILT_ABSOLUTE},
    };
    return cases;
}

// Words the module may hold that the library never writes: the signed nibble of the 4.12 form
// once the bias is off, and the 8.8 form's upper byte above 0x80.
struct DecodeCase {
    P property;
    uint16_t word;
    int tenths;
    uint16_t mcuRegister;
    uint32_t control;
};

inline const std::vector<DecodeCase>& DecodeCases() {
    static const std::vector<DecodeCase> cases = {
        {P::ISP_IMAGE_BRIGHTNESS, 0x0800, -5, 0x313E, V4L2_CID_BRIGHTNESS},
        {P::ISP_IMAGE_CONTRAST, 0x1800, -35, 0x3144, V4L2_CID_CONTRAST},
        {P::ISP_IMAGE_GAMMA, 0x9000, -70, 0x3150, V4L2_CID_GAMMA},  // nibble 9 is -7
        {P::ISP_IMAGE_BACKLIGHT_COMPENSATION, 0x8000, 1130, 0x3130,
         V4L2_CID_BACKLIGHT_COMPENSATION},  // 0x80 itself stays 128
        {P::ISP_IMAGE_BACKLIGHT_COMPENSATION, 0x8180, -1415, 0x3130,
         V4L2_CID_BACKLIGHT_COMPENSATION},  // 0x81 is -127
    };
    return cases;
}

inline std::string Describe(P property, int value) {
    return "property " + std::to_string(static_cast<int>(property)) + " value " +
           std::to_string(value);
}

// The camera discovery records for `devicePath`, made and opened the way the manager does it.
inline std::shared_ptr<LxCamera> OpenDiscoveredCamera(ConfigMap config,
                                                      ModuleProductNameReader readProductName,
                                                      const std::string& devicePath,
                                                      cameraInfo& record) {
    PlatformCameraListLinux list(config, std::move(readProductName));
    std::vector<cameraInfo> cameras;
    list.EnumPlatformCameraDevices(cameras);
    for (const cameraInfo& found : cameras) {
        if (found.devicePath == devicePath) {
            record = found;
            std::shared_ptr<LxCamera> camera = MakeCamera(ChooseCameraFamily(found), found);
            EXPECT_EQ(LxOpen(camera), 0);
            return camera;
        }
    }
    ADD_FAILURE() << "discovery found no camera at " << devicePath;
    return nullptr;
}

}  // namespace vurzems
