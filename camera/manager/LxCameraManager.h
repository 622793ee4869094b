// The library-wide camera manager behind LxDiscoverCameraDevices and LxInitialCameraDevice.
#pragma once

#include <memory>
#include <string>
#include <vector>

class LxCamera;

class LxCameraManager {
public:
    virtual ~LxCameraManager() = default;
    // A new, unopened camera for the record at `index` of a fresh enumeration, or an empty
    // pointer when the index is out of range.
    virtual std::shared_ptr<LxCamera> InitialCameraDevice(int index) = 0;
    // One display string per camera of a fresh enumeration, in record order.
    virtual std::vector<std::string> DiscoverCameraDevices() = 0;

    static std::unique_ptr<LxCameraManager> Create();
};

// The one manager of the process: empty until the first LxDiscoverCameraDevices, then kept
// until the library is unloaded. Defined with the camera-independent functions, whose load
// order it belongs to.
extern std::unique_ptr<LxCameraManager> m_cameraManager;
