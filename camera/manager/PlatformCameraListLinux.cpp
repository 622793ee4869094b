#include "camera/manager/PlatformCameraListLinux.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <utility>

#include <LentaraSDK/LentaraSDK.h>
#include "foundation/LxLogger.h"
#include "foundation/MediaDevice.h"
#include "foundation/NeverDestroyed.h"
#include "foundation/SensorNames.h"
#include "foundation/UniqueFD.h"
#include "foundation/UsbIdentity.h"
#include "foundation/V4L2Devices.h"

namespace {

constexpr const char* kDevFolder = "/dev/";
constexpr const char* kVideo4LinuxClass = "/sys/class/video4linux";
constexpr const char* kSensorPattern = "(zemi|zems|ov5640)";
constexpr const char* kIMX6SSubdev = "/dev/v4l-subdev0";
constexpr int kMediaBusy = -16;

constexpr int kUSB = static_cast<int>(LX_CAMERA_INTERFACE_TYPE::INTERFACE_USB);
constexpr int kMIPI = static_cast<int>(LX_CAMERA_INTERFACE_TYPE::INTERFACE_MIPI_CSI2);
constexpr int kZEMS = static_cast<int>(LX_CAMERA_PRODUCT_TYPE::LXCAM_PRODUCT_TYPE_ZEMS);
constexpr int kZEMI = static_cast<int>(LX_CAMERA_PRODUCT_TYPE::LXCAM_PRODUCT_TYPE_ZEMI);

bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// A number from device text that must fit a uint8 field; stoi's own exceptions for text that
// is no number, std::out_of_range for one that does not fit.
uint8_t ParseUint8(const std::string& text, int base) {
    int value = std::stoi(text, nullptr, base);
    if (value < 0 || value > 0xFF) {
        throw std::out_of_range("value out of range: " + text);
    }
    return static_cast<uint8_t>(value);
}

// Sets the record's I2C bus and address numbers from their texts; when either conversion fails
// both numbers stay as they were and the failure is logged.
void ConvertI2cNumbers(const std::string& busText, const std::string& addressText,
                       cameraInfo& record, LxLogSite site = {}) {
    try {
        uint8_t bus = ParseUint8(busText, 10);
        uint8_t address = ParseUint8(addressText, 16);
        record.i2cBus = bus;
        record.i2cAddress = address;
    } catch (const std::exception& e) {
        LxLogAt(spdlog::level::err, site, "Failed to convert i2c sub address: {}", e.what());
    }
}

void LogPopulateFailure(const std::string& node, int result, LxLogSite site = {}) {
    if (result == kMediaBusy) {
        LxLogAt(spdlog::level::debug, site, "MediaDevice already open: {}", node);
    } else {
        LxLogAt(spdlog::level::debug, site, "error to open media device at {} : {}", node,
                std::strerror(-result));
    }
}

// N of /dev/videoN: the first run of decimal digits in the path, 0 when there is none.
int VideoIndexOf(const std::string& node) {
    static const NeverDestroyed<std::regex> digits("[0-9]+");
    std::smatch match;
    return std::regex_search(node, match, *digits) ? std::stoi(match.str()) : 0;
}

}  // namespace

PlatformCameraListLinux::PlatformCameraListLinux(ConfigMap& products,
                                                 ModuleProductNameReader readProductName)
    : m_products(products), m_readProductName(std::move(readProductName)) {
    GetMediaDevice(m_mediaInfo);
    if (!m_mediaInfo.path.empty()) {
        OpenMediaDevice();
    }
    GetVideoDevices(m_cameras);
    // The first pass is over even when it failed: later passes must not apply its rules again
    // (they would skip USB cameras and look MIPI nodes up in a graph that is gone).
    m_enumerated = true;
    if (m_mediaDevice) {
        m_mediaDevice->release();
        m_mediaDevice.reset();
    }
    m_foundMediaDevice.reset();
    // The entities belonged to the graph just freed.
    m_videoNodeEntities.clear();
    m_mipiNodeNumbers.clear();
}

PlatformCameraListLinux::~PlatformCameraListLinux() = default;

int PlatformCameraListLinux::EnumPlatformCameraDevices(std::vector<cameraInfo>& cameras) {
    ClearUVCDevices(m_cameras);
    GetVideoDevices(m_cameras);
    cameras = m_cameras;
    return 0;
}

void PlatformCameraListLinux::ClearUVCDevices(std::vector<cameraInfo>& cameras) {
    cameras.erase(std::remove_if(cameras.begin(), cameras.end(),
                                 [](const cameraInfo& c) { return c.interfaceType == kUSB; }),
                  cameras.end());
}

int PlatformCameraListLinux::GetVideoDevices(std::vector<cameraInfo>& list) {
    int result = 0;
    try {
        std::vector<v4l2::devices::DEVICE_INFO> devices;
        v4l2::devices::list(devices, m_mipiVideoNodes);
        for (const v4l2::devices::DEVICE_INFO& device : devices) {
            const bool usb = Contains(device.driver, "uvc");
            // A USB device gives one record, for its first video-capture node; a device of
            // metadata nodes only gives none.
            const std::string* listed =
                device.capture_paths.empty() ? nullptr : &device.capture_paths.front();
            for (const std::string& node : device.device_paths) {
                if (!m_enumerated) {
                    if (!usb) {
                        m_mipiVideoNodes.insert(node);
                    }
                    if (m_mediaDevice) {
                        MapMipiVideoNodes();
                    }
                    // USB cameras are recorded from the second pass on only.
                    if (usb) {
                        continue;
                    }
                } else if (!usb || listed == nullptr || node != *listed) {
                    // MIPI records come from the first pass.
                    continue;
                }
                // One node that fails is left out; the others are still listed, so an error on
                // one camera of the first pass does not lose the MIPI cameras after it.
                try {
                    cameraInfo record;
                    if (ProcessNode(node, device.device_name, usb, record)) {
                        list.push_back(std::move(record));
                    }
                } catch (const std::exception& e) {
                    LxLogger::m_logger->error("GetVideoDevices error: {}", e.what());
                    result = -1;
                }
            }
        }
    } catch (const v4l2::devices::ListingShortOfResources&) {
        throw;  // the board was not read: the caller reports it
    } catch (const std::exception& e) {
        LxLogger::m_logger->error("GetVideoDevices error: {}", e.what());
        return -1;
    }
    return result;
}

void PlatformCameraListLinux::MapMipiVideoNodes() {
    for (const std::string& path : m_mipiVideoNodes) {
        unsigned major = 0;
        unsigned minor = 0;
        // A node that cannot be examined is reported, and tried again the next time.
        if (m_mipiNodeNumbers.count(path) == 0 &&
            libcamera::get_char_device(path.c_str(), &major, &minor) == 0) {
            m_mipiNodeNumbers[path] = {major, minor};
        }
    }
    m_videoNodeEntities = m_mediaDevice->getEntityByVideoNodeNumbers(m_mipiNodeNumbers);
}

bool PlatformCameraListLinux::ProcessNode(const std::string& node, const std::string& deviceName,
                                          bool usb, cameraInfo& record) {
    record.videoIndex = VideoIndexOf(node);
    record.interfaceType = usb ? kUSB : kMIPI;
    record.productType = GetProductTypeByDeviceName(deviceName, m_products);
    record.cardName = deviceName;
    record.devicePath = node;
    record.deviceName = deviceName;
    if (usb) {
        record.serialNumber = ReadUsbSerialNumber(kVideo4LinuxClass, record.videoIndex);
        record.platformType = PLATFORM_NONE;
        return true;
    }
    record.mediaDevicePath = m_mediaInfo.path;
    record.platformType = m_mediaInfo.platformType;
    if (m_mediaInfo.platformType == PLATFORM_NONE) {
        if (Contains(record.cardName, "i.MX6S")) {
            GetIMX6SMipiProductInfo(record);
        }
    } else if (GetMipiProductInfoFromMediaDevice(record) < 0) {
        return false;
    }
    if (record.productType == kZEMS && m_readProductName) {
        std::string productName;
        // An erased or unknown header gives no name: the card's name stays.
        if (m_readProductName(record, productName) >= 0 && !productName.empty()) {
            record.deviceName = productName;
        }
    }
    return true;
}

int PlatformCameraListLinux::GetMediaDevice(media_info& info) {
    UniqueDir folder(opendir(kDevFolder));
    if (!folder) {
        // Without a descriptor to spare the board's platform cannot be known: the first pass
        // must not go on as if it had no media device.
        v4l2::devices::ThrowIfShortOfResources(errno, std::string("Cannot list ") + kDevFolder);
        return -1;
    }
    static const NeverDestroyed<std::regex> mediaName("^media[0-9]+$");
    std::vector<std::string> candidates;
    while (dirent* entry = readdir(folder.get())) {
        if (!std::regex_match(entry->d_name, *mediaName)) {
            continue;
        }
        std::string path = std::string(kDevFolder) + entry->d_name;
        UniqueFD probe(open(path.c_str(), O_RDWR | O_CLOEXEC));
        if (probe) {
            candidates.push_back(path);
        } else {
            v4l2::devices::ThrowIfShortOfResources(errno, "Failed to open " + path);
        }
    }
    if (candidates.empty()) {
        return -1;
    }
    std::sort(candidates.begin(), candidates.end());
    for (const std::string& path : candidates) {
        auto device = std::make_unique<libcamera::MediaDevice>(path);
        int result = device->populate();
        if (result < 0) {
            v4l2::devices::ThrowIfShortOfResources(-result, "Failed to open " + path);
            LogPopulateFailure(path, result);
            continue;
        }
        int platform = GetPlatformTypeFromModelName(device->model);
        device->release();
        if (platform != PLATFORM_NONE) {
            info.path = path;
            info.platformType = platform;
            // The graph just read is the one OpenMediaDevice wants: reading it again would
            // double the cost of the first discovery.
            m_foundMediaDevice = std::move(device);
            return 0;
        }
        LX_LOG_DEBUG("Media device model name not match: {}", device->model);
    }
    return -1;
}

int PlatformCameraListLinux::OpenMediaDevice() {
    if (m_foundMediaDevice && m_foundMediaDevice->deviceNode == m_mediaInfo.path) {
        m_mediaDevice = std::move(m_foundMediaDevice);
        return 0;
    }
    m_foundMediaDevice.reset();
    m_mediaDevice = std::make_unique<libcamera::MediaDevice>(m_mediaInfo.path);
    int result = m_mediaDevice->populate();
    if (result < 0) {
        LogPopulateFailure(m_mediaInfo.path, result);
        m_mediaDevice->release();
        m_mediaDevice.reset();
    }
    return 0;
}

int PlatformCameraListLinux::GetMipiProductInfoFromMediaDevice(cameraInfo& record) {
    auto found = m_videoNodeEntities.find(record.devicePath);
    if (!m_mediaDevice || found == m_videoNodeEntities.end() || found->second == nullptr) {
        return -1;
    }
    libcamera::MediaEntity* videoEntity = found->second;
    // On IPU6 only the CSI-2 capture nodes lead to cameras.
    if (m_mediaInfo.platformType == PLATFORM_IPU6 && !Contains(videoEntity->name, "CSI-2")) {
        return -1;
    }
    int sensorId = m_mediaInfo.platformType == PLATFORM_TI
                       ? m_mediaDevice->getSendorEntityIdByRoute(kSensorPattern, videoEntity)
                       : m_mediaDevice->getSensorEntityIdxByEntity(kSensorPattern, videoEntity);
    if (sensorId < 0) {
        return -1;
    }
    libcamera::MediaEntity* sensor = m_mediaDevice->getEntityById(sensorId);
    if (sensor == nullptr) {
        return -1;
    }
    std::string subdev = m_mediaDevice->deviceFile(sensor->major, sensor->minor);
    record.subdevPath = subdev.empty() ? std::string() : std::string(kDevFolder) + subdev;

    // Sensor entities are named after their I2C client, "zems 2-0048": bus 2, address 0x48.
    std::string busText;
    std::string addressGroup;
    if (ParseSensorClientName(sensor->name, busText, addressGroup)) {
        if (addressGroup.size() < 2) {
            LX_LOG_ERROR("Sensor address too short, sensor skipped: {}", sensor->name);
            return -1;
        }
        record.i2cDevicePath = "/dev/i2c-" + busText;
        ConvertI2cNumbers(busText, addressGroup.substr(2), record);
    }
    record.productType = Contains(sensor->name, "zems") ? kZEMS : kZEMI;
    return 0;
}

int PlatformCameraListLinux::GetIMX6SMipiProductInfo(cameraInfo& record) {
    try {
        std::vector<std::string> lines;
        if (!ReadSubdevNames(kVideo4LinuxClass, lines)) {
            LX_LOG_ERROR("Failed to read sub-device names in {}", kVideo4LinuxClass);
        }
        for (const std::string& line : lines) {
            if (!Contains(line, "zems") && !Contains(line, "zemi-ap1302")) {
                continue;
            }
            std::string busText;
            std::string addressText;
            if (!ParseIMX6SSensorLine(line, busText, addressText)) {
                continue;
            }
            record.i2cDevicePath = "/dev/i2c-" + busText;
            ConvertI2cNumbers(busText, addressText, record);
            record.productType = Contains(line, "zems") ? kZEMS : kZEMI;
            LX_LOG_TRACE("{} ", line);
            LX_LOG_TRACE("i2c_addr = {}", busText);
            LX_LOG_TRACE("i2c_subaddr = {}", addressText);
            break;
        }
        struct stat status {};
        if (stat(kIMX6SSubdev, &status) == 0) {
            record.subdevPath = kIMX6SSubdev;
            LX_LOG_DEBUG("Get subdev name: {}", record.subdevPath);
        } else {
            LX_LOG_DEBUG("Failed to get subdev name");
        }
    } catch (const std::exception& e) {
        LX_LOG_ERROR("Failed to get i.MX6S sensor data: {}", e.what());
        return -1;
    }
    return 0;
}
