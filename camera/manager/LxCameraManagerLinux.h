// The camera manager on Linux: the configuration's product families, the discovery object and
// the records of the latest enumeration.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/CameraInfo.h"
#include "camera/manager/LxCameraManager.h"
#include "foundation/LxReadConfig.h"
#include "camera/manager/PlatformCameraList.h"

class LxCameraManagerLinux : public LxCameraManager {
public:
    // Reads the configuration file (when one is found) and runs the first discovery pass.
    // A file-system error of the configuration search other than "not found" is thrown.
    LxCameraManagerLinux();

    std::shared_ptr<LxCamera> InitialCameraDevice(int index) override;
    std::vector<std::string> DiscoverCameraDevices() override;

    // "name (node)", or "name-SSSSS (node)" with the last five characters of a serial of at
    // least five ASCII letters and digits, for cameras of the kit's product families.
    static std::string DisplayString(const cameraInfo& record);

private:
    std::vector<cameraInfo> m_cameras;
    ConfigMap m_config;
    std::shared_ptr<PlatformCameraList> m_platformCameraList;
};
