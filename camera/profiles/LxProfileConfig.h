// The JSON camera profile of an ISP camera: a capture format and a full set of image settings,
// validated against the built-in schema on load and then applied in two independent steps.
#pragma once

#include <memory>
#include <string>

#include "camera/profiles/LxProfileConfigJSON.h"

#include <LentaraSDK/LentaraSDK.h>

class LxLentaraCamera;

class ProfileConfig {
public:
    // `camera` owns this object and outlives it.
    explicit ProfileConfig(LxLentaraCamera* camera);
    ProfileConfig(const ProfileConfig&) = delete;
    ProfileConfig& operator=(const ProfileConfig&) = delete;

    // `json` is the profile text itself. 0 when it is a valid profile, which then replaces the
    // one held; -1 otherwise (logged), and the profile held stays as it was. Texts larger than a
    // megabyte or nested deeper than 8 levels are refused before they are parsed.
    int LoadProfileConfig(std::string json);
    // Hands the camera the first MJPG format of the profile's width and height from its format
    // list. 0 when the camera took it, -1 otherwise (none matched, or SetFormat failed).
    int ActivateProfileStreaming();
    // Walks the settings block ControlMode names ("UVC", else "ISP"; neither applies nothing), in
    // the order of the profile text. Setters that refuse a value are not failures here. -1 only
    // when no profile is held or a top-level member is missing.
    int ActivateProfileImageProcessing();

private:
    int ApplyUVCProfiles(const rapidjson::Value& block);
    int ApplyISPProfiles(const rapidjson::Value& block);

    LxLentaraCamera* m_camera;
    std::unique_ptr<rapidjson::Document> m_document;
};

// Profile setting names (whole, case-sensitive) to properties; PROP_MAX for any other name.
LX_ISP_IMAGE_PROPERTIES ProfileNameToISPProperty(std::string name);
LX_UVC_IMAGE_PROPERTIES ProfileNameToUVCProperty(std::string name);
