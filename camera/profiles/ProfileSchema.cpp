#include "camera/profiles/ProfileSchema.h"

// clang-format off
const char* const profileSchema = R"PROFILE_SCHEMA(
{
    "$schema": "http://json-schema.org/draft-04/schema#",
    "type": "object",
    "properties": {
        "CameraProfile": {
            "type": "object",
            "properties": {
                "Framerate": {
                    "type": "integer"
                },
                "Height": {
                    "type": "integer"
                },
                "PixelFormat": {
                    "type": "string"
                },
                "Throughput": {
                    "type": "integer"
                },
                "Width": {
                    "type": "integer"
                }
            },
            "required": [
                "Framerate",
                "Height",
                "PixelFormat",
                "Width"
            ]
        },
        "ControlMode": {
            "type": "string"
        },
        "GenerateDate": {
            "type": "string"
        },
        "ISPProfiles": {
            "type": "object",
            "properties": {
                "ExposureGain": {
                    "type": "integer"
                },
                "ExposureMode": {
                    "type": "integer"
                },
                "ExposureTime": {
                    "type": "integer"
                },
                "ExposureMinTime": {
                    "type": "integer"
                },
                "ExposureMaxTime": {
                    "type": "integer"
                },
                "WhiteBalanceMode": {
                    "type": "integer"
                },
                "WhiteBalanceTemperature": {
                    "type": "integer"
                },
                "BacklightCompensation": {
                    "type": "integer"
                },
                "Brightness": {
                    "type": "integer"
                },
                "JpegQual": {
                    "type": "integer"
                },
                "Contrast": {
                    "type": "integer"
                },
                "Denoise": {
                    "type": "integer"
                },
                "SpecialEffectMode": {
                    "type": "integer"
                },
                "FlipMode": {
                    "type": "integer"
                },
                "FlickMode": {
                    "type": "integer"
                },
                "Gamma": {
                    "type": "integer"
                },
                "Saturation": {
                    "type": "integer"
                },
                "Sharpness": {
                    "type": "integer"
                },
                "Zoom": {
                    "type": "integer"
                },
                "Pan": {
                    "type": "integer"
                },
                "Tilt": {
                    "type": "integer"
                }
            },
            "required": [
                "ExposureGain",
                "ExposureMode",
                "ExposureTime",
                "ExposureMinTime",
                "ExposureMaxTime",
                "WhiteBalanceMode",
                "WhiteBalanceTemperature",
                "BacklightCompensation",
                "Brightness",
                "JpegQual",
                "Contrast",
                "Denoise",
                "SpecialEffectMode",
                "FlipMode",
                "FlickMode",
                "Gamma",
                "Saturation",
                "Sharpness",
                "Zoom",
                "Pan",
                "Tilt"
            ]
        },
        "ProductName": {
            "type": "string"
        },
        "ProfileName": {
            "type": "string"
        },
        "SerialNumber": {
            "type": "string"
        },
        "UID": {
            "type": "string"
        },
        "ProfileVersion": {
            "type": "string"
        },
        "UVCProfiles": {
            "type": "object",
            "properties": {
                "WhiteBalanceTemperature": {
                    "type": "integer"
                },
                "WhiteBalanceMode": {
                    "type": "integer"
                },
                "Brightness": {
                    "type": "integer"
                },
                "Contrast": {
                    "type": "integer"
                },
                "ExposureMode": {
                    "type": "integer"
                },
                "ExposureTime": {
                    "type": "integer"
                },
                "ExposureGain": {
                    "type": "integer"
                },
                "Gamma": {
                    "type": "integer"
                },
                "Saturation": {
                    "type": "integer"
                },
                "Sharpness": {
                    "type": "integer"
                },
                "Zoom": {
                    "type": "integer"
                },
                "Pan": {
                    "type": "integer"
                },
                "Tilt": {
                    "type": "integer"
                },
                "BacklightCompensation": {
                    "type": "integer"
                }
            },
            "required": [
                "WhiteBalanceTemperature",
                "WhiteBalanceMode",
                "Brightness",
                "Contrast",
                "ExposureMode",
                "ExposureTime",
                "ExposureGain",
                "Gamma",
                "Saturation",
                "Sharpness",
                "Zoom",
                "Pan",
                "Tilt",
                "BacklightCompensation"
            ]
        }
    },
    "required": [
        "CameraProfile",
        "ControlMode",
        "GenerateDate",
        "ISPProfiles",
        "ProductName",
        "ProfileName",
        "ProfileVersion",
        "UVCProfiles"
    ]
}
)PROFILE_SCHEMA";
// clang-format on
