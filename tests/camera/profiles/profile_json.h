// Profile texts for the profile tests: a complete valid profile, and edits of it made on the
// parsed document so that each case names only what it changes.
#pragma once

#include <functional>
#include <string>

#include "camera/profiles/LxProfileConfigJSON.h"

namespace profiles {

inline std::string ValidProfile(const std::string& controlMode = "ISP") {
    return R"({
  "ProfileName": "Bench", "ProductName": "REZ-Cam 2", "GenerateDate": "2026-12-01",
  "ControlMode": ")" +
           controlMode + R"(", "ProfileVersion": "2", "SerialNumber": "RZ01", "UID": "0042",
  "CameraProfile": {"Width": 1920, "Height": 1080, "Framerate": 30, "PixelFormat": "YUY2",
                    "Throughput": 0},
  "UVCProfiles": {"WhiteBalanceTemperature": 4600, "WhiteBalanceMode": 0, "Brightness": 12,
                  "Contrast": 20, "ExposureMode": 0, "ExposureTime": 300, "ExposureGain": 8,
                  "Gamma": 100, "Saturation": 40, "Sharpness": 2, "Zoom": 100, "Pan": 0,
                  "Tilt": 0, "BacklightCompensation": 1},
  "ISPProfiles": {"ExposureGain": 2, "ExposureMode": 0, "ExposureTime": 10000,
                  "ExposureMinTime": 100, "ExposureMaxTime": 33000, "WhiteBalanceMode": 0,
                  "WhiteBalanceTemperature": 5000, "BacklightCompensation": 0, "Brightness": 5,
                  "JpegQual": 80, "Contrast": 10, "Denoise": 0, "SpecialEffectMode": 0,
                  "FlipMode": 1, "FlickMode": 1, "Gamma": 22, "Saturation": 10,
                  "Sharpness": 0, "Zoom": 10, "Pan": 0, "Tilt": 0}
})";
}

// The valid profile with `edit` applied to its document.
inline std::string EditedProfile(const std::function<void(rapidjson::Document&)>& edit,
                                 const std::string& controlMode = "ISP") {
    rapidjson::Document document;
    document.Parse(ValidProfile(controlMode).c_str());
    edit(document);
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    return buffer.GetString();
}

// A profile whose settings block `block` holds exactly `members` (a JSON object text).
inline std::string WithBlock(const char* block, const std::string& members,
                             const std::string& controlMode) {
    return EditedProfile(
        [&](rapidjson::Document& d) {
            rapidjson::Document replacement(&d.GetAllocator());
            replacement.Parse(members.c_str());
            d[block].CopyFrom(replacement, d.GetAllocator());
        },
        controlMode);
}

}  // namespace profiles
