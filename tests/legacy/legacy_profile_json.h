// A profile in the legacy JSON vocabulary for the legacy profile tests, as a document to change
// before it is written out.
#pragma once

#include <nlohmann/json.hpp>

namespace legacyprofile {

inline nlohmann::json Document() {
    return nlohmann::json::parse(R"({
        "ProfileName": "Office", "ProductName": "VUR-130", "GenerateDate": "2025-04-01",
        "UID": "0011", "ControlMode": "ISP",
        "CameraProfile": {"Width": 1920, "Height": 1080, "Framerate": 30, "PixelFormat": "MJPG"},
        "UVCProfiles": {"Exp_Auto": false, "Exposure": 200, "Gain": 10, "WB_Auto": false,
                        "Temperature": 5000, "Zoom": 100, "Pan": 0, "Tilt": 0, "Brightness": 10,
                        "Contrast": 40, "Saturation": 60, "Sharpness": 3, "Gamma": 100},
        "ISPProfiles": {"AE_EXP_MODE": 0, "AE_EXP_TIME": 10000, "AE_EXP_GAIN": 4,
                        "AWB_MODE": false, "AWB_TEMP": 6500, "ZoomTarget": 1.5, "Zoom_CTX": 0.5,
                        "Zoom_CTY": 0.25, "Brightness": 0.5, "Backlight_Compensation": -1.5,
                        "Contrast": 3.0, "Saturation": 1.0, "Sharpness": 0.5, "Gamma": 2.2,
                        "Denoise": -1.0, "Flip_Mode": 2, "Effect_Mode": 6, "Jpeg_Qual": 90,
                        "Flick_Mode": 15361}
    })");
}

}  // namespace legacyprofile
