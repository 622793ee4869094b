// Legacy discovery: the video nodes of the board as the device list of one camera object (MIPI
// nodes found once and put first, USB cameras listed anew every time), the opened node's name,
// what identifies an opened USB node, and a print of the node's capabilities.
#include <fcntl.h>
#include <linux/media.h>
#include <linux/videodev2.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "foundation/IoctlHelpers.h"
#include "foundation/MediaDevice.h"
#include "foundation/NeverDestroyed.h"
#include "foundation/PlatformLookup.h"
#include "foundation/SensorNames.h"
#include "foundation/UniqueFD.h"
#include "foundation/UsbIdentity.h"
#include "foundation/V4L2Devices.h"
#include "legacy/LcMediaDevices.h"
#include "legacy/LentaraCam.h"
#include "legacy/LrLog.h"

namespace {

constexpr const char* kDevFolder = "/dev/";
constexpr const char* kVideo4LinuxClass = "/sys/class/video4linux";
constexpr const char* kSensorPattern = "(zemi|zems|ov5640)";
constexpr const char* kIMX6SSubdev = "/dev/v4l-subdev0";
constexpr const char* kDefaultMediaNode = "/dev/media0";
constexpr size_t kHardwareIdSize = 18;  // "vid_XXXX&pid_YYYY" and the NUL

bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

bool InNodeTable(int videoIndex) {
    return videoIndex >= 0 && videoIndex < LentaraCam::kNodeTableSize;
}

// The I2C bus and address text of a sensor entity named after its client ("zems 2-0048" gives 2
// and "48"); false (nothing set) when the name has no such part or the bus is no int.
bool SensorClient(const std::string& name, int& bus, std::string& address) {
    std::string busText;
    std::string group;
    if (!ParseSensorClientName(name, busText, group)) {
        return false;
    }
    try {
        bus = std::stoi(busText);
    } catch (const std::exception&) {
        return false;
    }
    // The kernel pads the address to four digits; the two dropped are the zeros of a 7-bit
    // address. A shorter group is the address itself.
    address = group.size() > 2 ? group.substr(2) : group;
    return true;
}

// The kernel's speed text in Mbit/s ("480", or "1.5" for a low-speed device) as a speed code;
// false for a value the interface has no code for. A text without a number is reported under
// `site`.
bool SpeedFromText(const std::string& text, _USB_DEVICE_SPEED& speed, LxLogSite site = {}) {
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        ++digits;
    }
    if (digits == 0 || digits > 6) {
        LR_ERROR_AT(site, "Failed to convert speed to integer.");
        return false;
    }
    switch (std::stoi(text.substr(0, digits))) {
        case 1:
            speed = USB_SPEED_LOW;
            return true;
        case 12:
            speed = USB_SPEED_FULL;
            return true;
        case 480:
            speed = USB_SPEED_HIGH;
            return true;
        case 5000:
            speed = USB_SPEED_SUPER;
            return true;
        case 10000:
            speed = USB_SPEED_SUPER_PLUS;
            return true;
        default:
            return false;
    }
}

// The media node whose graph holds the entity of video node `path`; /dev/media0 when no graph
// names it. Graphs that cannot be read are reported under `site`.
std::string MediaNodeOf(const std::string& path, LxLogSite site = {}) {
    unsigned major = 0;
    unsigned minor = 0;
    std::string node = kDefaultMediaNode;
    if (libcamera::get_char_device(path.c_str(), &major, &minor) == 0) {
        ForEachMediaDevice(
            [&](libcamera::MediaDevice& media) {
                if (media.getEntityByVideoNode(static_cast<int>(major), static_cast<int>(minor))) {
                    node = media.deviceNode;
                    return true;
                }
                return false;
            },
            site);
    }
    return node;
}

// The remove-if predicate of the filter: true for an entry to drop; an entry that stays is
// completed from the per-node tables.
bool IsNotMipiEntry(LentaraCam& camera, LentaraCam::DeviceInfo& entry) {
    if (entry.deviceType != 'm') {
        return true;
    }
    const int n = entry.videoIndex;
    if (!InNodeTable(n) || camera.node_names[n].empty()) {
        return true;
    }
    entry.displayName = camera.node_names[n] + "(/dev/video" + std::to_string(n) + ")";
    if (camera.node_i2c_bus[n] != -1) {
        entry.i2cIndex = camera.node_i2c_bus[n];
        entry.i2cSubAddress = camera.node_i2c_subaddr[n];
        entry.subdevPath = camera.node_subdev[n];
        entry.driverName = camera.node_driver[n];
    }
    entry.deviceName = camera.node_names[n];
    return false;
}

}  // namespace

// ---- lists ---------------------------------------------------------------------------------

int LentaraCam::GetVideoDeviceList(std::vector<std::string>& list) {
    list.clear();
    if (GetVideoDevices() != 0) {
        return -1;
    }
    for (const DeviceInfo& entry : device_list) {
        list.push_back(entry.displayName);
    }
    return 0;
}

int LentaraCam::GetVideoDeviceListWithLocation(std::vector<DeviceListData>& list) {
    list.clear();
    if (GetVideoDevices() != 0) {
        return -1;
    }
    for (const DeviceInfo& entry : device_list) {
        list.push_back({entry.displayName, entry.devicePath, entry.serialNumber});
    }
    return 0;
}

int LentaraCam::GetVideoDeviceName(std::string& name) {
    if (GetVideoDevices() != 0) {
        return -1;
    }
    if (selected_dev_idx == -1) {
        return -1;
    }
    for (const DeviceInfo& entry : device_list) {
        if (entry.videoIndex == selected_dev_idx) {
            name = entry.deviceName;
            return 0;
        }
    }
    LR_ERROR("Device not found");
    return -1;
}

int LentaraCam::GetVideoDevices() {
    device_list.clear();
    try {
        std::vector<v4l2::devices::DEVICE_INFO> devices;
        v4l2::devices::list(devices, exclude_paths);
        static const NeverDestroyed<std::regex> digits("[0-9]+", std::regex::ECMAScript);
        for (const auto& device : devices) {
            const char type = Contains(device.driver, "uvc") ? 'u' : 'm';
            for (const std::string& path : device.device_paths) {
                DeviceInfo record;
                std::smatch number;
                std::regex_search(path, number, *digits);
                record.videoIndex = std::stoi(number.str());
                record.deviceType = type;
                record.displayName = device.device_name + "(" + path + ")";
                record.devicePath = path;
                record.deviceName = device.device_name;
                if (Contains(device.device_name, "VUR") || Contains(device.device_name, "LWS")) {
                    record.driverName = "zems";
                }
                if (type == 'm') {
                    // Found once: later listings leave the node out and it is listed from here.
                    exclude_paths.insert(path);
                    mipi_device_list.push_back(std::move(record));
                } else if (!device.capture_paths.empty() && path == device.capture_paths[0]) {
                    // A USB camera is listed once, by its first video-capture node; its
                    // metadata nodes never.
                    record.serialNumber = ReadUsbSerialNumber(kVideo4LinuxClass, record.videoIndex);
                    device_list.push_back(std::move(record));
                }
            }
        }
    } catch (const v4l2::devices::ListingShortOfResources& error) {
        // Nothing was listed: an empty list would say the board has no camera.
        LR_PLAIN(error, "GetVideoDevices Failed");
        LR_ERROR("Failed to list the video devices: %s", error.what());
        device_list.clear();
        return -1;
    } catch (const std::exception&) {
        LR_PLAIN(error, "GetVideoDevices Failed");
    }
    if (mipi_list_built == 0) {
        GetMipiDeviceName();
        mipi_list_built = 1;
        UpdateMipiDeviceInformation();
    }
    device_list.insert(device_list.begin(), mipi_device_list.begin(), mipi_device_list.end());
    return 0;
}

// ---- MIPI sensors --------------------------------------------------------------------------

namespace {

// The name a MIPI node is listed under: its module's product name, or the name of its sensor
// when the module's header cannot be read or names nothing, so that the camera is still listed.
// Its message is the caller's, under `site`.
std::string ProductOrSensorName(LentaraCam& camera, const std::string& sensor,
                                LxLogSite site = {}) {
    std::string product;
    if (camera.GetProductName(product) < 0) {
        LR_ERROR_AT(site, "GetProductName Failed");
    }
    return product.empty() ? sensor : product;
}

// i.MX6S boards have no media graph: the first sensor sub-device named like a kit module gives
// the bus, the address and the family of node 0. Its messages are the caller's, under `site`.
int ReadIMX6SSensor(LentaraCam& camera, LxLogSite site = {}) {
    LR_DEBUG_AT(site, "Platform type: IMX8MM");
    camera.platform_type = PLATFORM_IMX;
    try {
        std::vector<std::string> lines;
        if (!ReadSubdevNames(kVideo4LinuxClass, lines)) {
            LR_ERROR_AT(site, "Failed to run dmesg command.");
        }
        for (std::string line : lines) {
            // The names were read in lines of at most 255 characters.
            line = line.substr(0, 255);
            std::cout << "lineStr: " << line << "\n";
            std::string busText;
            std::string addressText;
            if ((!Contains(line, "zems") && !Contains(line, "zemi-ap1302")) ||
                !ParseIMX6SSensorLine(line, busText, addressText)) {
                continue;
            }
            camera.i2c_idx = std::stoi(busText);
            camera.i2c_subaddr = addressText;
            camera.node_i2c_bus[0] = camera.i2c_idx;
            camera.node_i2c_subaddr[0] = camera.i2c_subaddr;
            camera.zems_flag = Contains(line, "zems");
            camera.node_driver[0] = camera.zems_flag ? "zems" : "zemi";
            camera.node_names[0] = ProductOrSensorName(camera, line, site);
            LR_TRACE_AT(site, "%s", line.c_str());
            LR_TRACE_AT(site, "i2c_idx = %d", camera.i2c_idx);
            LR_TRACE_AT(site, "i2c_subaddr = %s", camera.i2c_subaddr.c_str());
            break;
        }
        struct stat status {};
        if (stat(kIMX6SSubdev, &status) == 0) {
            camera.subdev = kIMX6SSubdev;
            camera.node_subdev[0] = camera.subdev;
            LR_DEBUG_AT(site, "Get subdev name: %s", camera.subdev.c_str());
        } else {
            LR_DEBUG_AT(site, "Failed to get subdev name");
        }
    } catch (const std::exception&) {
        LR_PLAIN(error, "dmesg Failed");
        return -1;
    }
    return 0;
}

// The sensor behind one MIPI node in the graph of `media`, into the node's table entries. Its
// messages are the caller's, under `site`.
void ReadGraphSensor(LentaraCam& camera, libcamera::MediaDevice& media, int platform,
                     const LentaraCam::DeviceInfo& entry, LxLogSite site = {}) {
    LR_DEBUG_AT(site, "Find entity device_node: %s", entry.devicePath.c_str());
    unsigned major = 0;
    unsigned minor = 0;
    if (libcamera::get_char_device(entry.devicePath.c_str(), &major, &minor) != 0) {
        return;
    }
    libcamera::MediaEntity* node =
        media.getEntityByVideoNode(static_cast<int>(major), static_cast<int>(minor));
    // IPU6 boards also have processing capture nodes; only those of a CSI-2 receiver are cameras.
    if (node == nullptr || (media.model == "ipu6" && !Contains(node->name, "CSI-2"))) {
        return;
    }
    LR_INFO_AT(site, "Search sensor match : %s", entry.devicePath.c_str());
    const int id = platform == PLATFORM_TI ? media.getSensorEntityByRoute(
                                                 kSensorPattern, node,
                                                 libcamera::MediaDevice::ENTITY_OP_FIND_ID, nullptr)
                                           : media.getSensorEntity(kSensorPattern, node);
    libcamera::MediaEntity* sensor = id < 0 ? nullptr : media.getEntityById(id);
    if (sensor == nullptr) {
        return;
    }
    // From the graph's own pass over /dev: a scan per sensor grew with the square of the board.
    const std::string file = media.deviceFile(sensor->major, sensor->minor);
    camera.subdev = file.empty() ? std::string() : kDevFolder + file;
    // Each sensor's own client part, or none: never the previous sensor's.
    camera.i2c_idx = -1;
    camera.i2c_subaddr.clear();
    SensorClient(sensor->name, camera.i2c_idx, camera.i2c_subaddr);
    LR_INFO_AT(site, "Get sensor name: %s", sensor->name.c_str());
    // Decided per sensor: the product name below is read through this family's path.
    camera.zems_flag = Contains(sensor->name, "zems");
    const int n = entry.videoIndex;
    const bool inTable = InNodeTable(n);
    if (inTable) {
        camera.node_driver[n] = camera.zems_flag ? "zems" : "zemi";
    }
    const std::string name = ProductOrSensorName(camera, sensor->name, site);
    if (inTable &&
        (Contains(name, "ZEMI") || Contains(name, "ZEMS") || Contains(sensor->name, "zems") ||
         Contains(sensor->name, "zemi") || Contains(sensor->name, "ov5640"))) {
        camera.node_names[n] = name;
        camera.node_i2c_bus[n] = camera.i2c_idx;
        camera.node_i2c_subaddr[n] = camera.i2c_subaddr;
        camera.node_subdev[n] = camera.subdev;
    }
}

}  // namespace

int LentaraCam::GetMipiDeviceName() {
    for (const DeviceInfo& entry : mipi_device_list) {
        if (Contains(entry.deviceName, "MX6S")) {
            return ReadIMX6SSensor(*this);
        }
    }
    // The graph is examined in a callback: its messages carry this operation's name.
    const char* const operation = "GetMipiDeviceName";
    ForEachMediaDevice([this, operation](libcamera::MediaDevice& media) {
        const int platform = GetPlatformTypeFromModelName(media.model);
        if (platform == PLATFORM_NONE) {
            LR_DEBUG_AT(operation, "Media device model name not match: %s", media.model.c_str());
            return false;
        }
        platform_type = platform;
        for (const DeviceInfo& entry : mipi_device_list) {
            ReadGraphSensor(*this, media, platform, entry, operation);
        }
        return false;
    });
    return 0;
}

int LentaraCam::UpdateMipiDeviceInformation() {
    try {
        std::vector<DeviceInfo> kept;
        for (DeviceInfo& entry : mipi_device_list) {
            if (!IsNotMipiEntry(*this, entry)) {
                kept.push_back(std::move(entry));
            }
        }
        mipi_device_list = std::move(kept);
    } catch (const std::exception& e) {
        LR_PLAIN(error, "UpdateMipiDeviceInformation encountered an exception: %s", e.what());
        return -1;
    }
    return 0;
}

// ---- the opened USB node -------------------------------------------------------------------

int LentaraCam::GetDeviceSpeed(_USB_DEVICE_SPEED& speed) {
    if (mipi_cam_flag == 1) {
        return -1;
    }
    // A node without a USB device above it has no speed: the conversion below reports it.
    const std::string text = ReadUsbSpeedAttribute("/dev/video" + std::to_string(selected_dev_idx));
    return SpeedFromText(text, speed) ? 0 : -1;
}

int LentaraCam::GetDeviceHardwareID(char* id) {
    if (mipi_cam_flag == 1 || id == nullptr) {
        return -1;
    }
    UsbHardwareId hardware;
    try {
        // The kernel's own ids of the node's USB interface, present whether or not udev's rules
        // have run.
        if (!ReadUsbProductLine(kVideo4LinuxClass, selected_dev_idx, hardware)) {
            return -1;
        }
    } catch (const std::exception& e) {
        LR_ERROR("LcGetDeviceHardwareID cmd error: %s", e.what());
        return -1;
    }
    // Four lower-case digits each: the text always fills the documented buffer.
    std::snprintf(id, kHardwareIdSize, "%s", hardware.text.c_str());
    return 0;
}

int LentaraCam::GetSerialNumber(std::string& serial) {
    if (mipi_cam_flag == 1) {
        return -1;
    }
    std::string line = ReadUsbSerialNumber(kVideo4LinuxClass, selected_dev_idx);
    if (line.empty()) {
        return -1;
    }
    std::string stripped;
    for (char c : line) {
        if (!std::isspace(static_cast<unsigned char>(c))) {
            stripped += c;
        }
    }
    serial = stripped;
    return 0;
}

int LentaraCam::GetCapability() {
    v4l2_capability capability{};
    IoctlResult queried = VideoIoctl(fd.get(), VIDIOC_QUERYCAP, &capability);
    if (!queried.ok()) {
        // The node stays open: it is the camera's, and LcClose closes it.
        std::cerr << "Failed to query capabilities: " << std::strerror(queried.error) << "\n";
        return -1;
    }
    std::cout << "Driver Info:\n"
              << "  Driver name      : " << StringFromField(capability.driver) << "\n"
              << "  Card type        : " << StringFromField(capability.card) << "\n"
              << "  Bus info         : " << StringFromField(capability.bus_info) << "\n"
              << "  Driver version   : " << ((capability.version >> 16) & 0xFF) << "."
              << ((capability.version >> 8) & 0xFF) << "." << (capability.version & 0xFF) << "\n"
              << "  Capabilities     : 0x" << std::hex << capability.capabilities << std::dec
              << "\n";

    const std::string mediaNode = MediaNodeOf(device_path);
    UniqueFD media(::open(mediaNode.c_str(), O_RDWR | O_CLOEXEC));
    media_device_info info{};
    IoctlResult described =
        media ? MediaIoctl(media.get(), MEDIA_IOC_DEVICE_INFO, &info) : IoctlResult{-1, errno};
    if (!described.ok()) {
        std::cerr << "Failed to query media device info: " << std::strerror(described.error)
                  << "\n";
        return -1;
    }
    std::cout << "Media Driver Info:\n"
              << "Driver name      : " << StringFromField(info.driver) << "\n"
              << "Model            : " << StringFromField(info.model) << "\n"
              << "Media version    : " << info.media_version << "\n"
              << "Hardware revision: 0x" << std::hex << info.hw_revision << std::dec << "\n"
              << "Driver version   : " << info.driver_version << "\n";
    return 0;
}
