// Discovery on Linux: MIPI cameras from one media-controller scan at construction, USB (UVC)
// cameras from a fresh V4L2 listing on every call.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "camera/manager/PlatformCameraList.h"

namespace libcamera {
class MediaDevice;
class MediaEntity;
}  // namespace libcamera

class PlatformCameraListLinux : public PlatformCameraList {
public:
    // Runs the first pass: picks the board's media device, reads its graph and records the MIPI
    // cameras. `readProductName` names ZEMS modules on MIPI; without one they keep their card
    // name.
    explicit PlatformCameraListLinux(ConfigMap& products,
                                     ModuleProductNameReader readProductName = {});
    ~PlatformCameraListLinux() override;
    PlatformCameraListLinux(const PlatformCameraListLinux&) = delete;
    PlatformCameraListLinux& operator=(const PlatformCameraListLinux&) = delete;

    int EnumPlatformCameraDevices(std::vector<cameraInfo>& cameras) override;

    // One pass over the V4L2 devices, appending records to `list`. Returns 0, or -1 when an
    // exception was caught (logged; the records made before it and after it stay). A board that
    // could not be read for want of descriptors or memory is no board without cameras: that
    // ListingShortOfResources (V4L2Devices.h) leaves it, and the constructor and
    // EnumPlatformCameraDevices, for the caller to report.
    int GetVideoDevices(std::vector<cameraInfo>& list);
    // Picks the first media device (by path, sorted as text) whose model names a platform, and
    // keeps the graph it read of that device for OpenMediaDevice.
    int GetMediaDevice(media_info& info);
    // Puts the graph of m_mediaInfo.path into m_mediaDevice: the one GetMediaDevice kept, else
    // a fresh read; always 0.
    int OpenMediaDevice();
    // Sensor, sub-device and I2C data of one MIPI video node from the graph; 0 or -1.
    int GetMipiProductInfoFromMediaDevice(cameraInfo& record);
    // The same data on i.MX6S boards without a usable media device, from the sub-device names
    // in sysfs; 0 or -1.
    int GetIMX6SMipiProductInfo(cameraInfo& record);
    // Drops the USB records, keeping the order of the others.
    static void ClearUVCDevices(std::vector<cameraInfo>& cameras);

private:
    // m_videoNodeEntities as getEntityByVideoNodes(m_mipiVideoNodes) gives it, with the device
    // numbers of each node read once: the first pass maps the nodes after each node it lists.
    void MapMipiVideoNodes();
    // Builds the record of one node; false when the node gives no record.
    bool ProcessNode(const std::string& node, const std::string& deviceName, bool usb,
                     cameraInfo& record);

    bool m_enumerated = false;
    std::vector<cameraInfo> m_cameras;
    std::unordered_map<std::string, libcamera::MediaEntity*> m_videoNodeEntities;
    std::unique_ptr<libcamera::MediaDevice> m_mediaDevice;
    std::unique_ptr<libcamera::MediaDevice> m_foundMediaDevice;  // GetMediaDevice's, not yet taken
    std::set<std::string> m_mipiVideoNodes;
    std::map<std::string, std::pair<uint32_t, uint32_t>> m_mipiNodeNumbers;  // first pass only
    media_info m_mediaInfo;
    ConfigMap m_products;
    ModuleProductNameReader m_readProductName;
};
