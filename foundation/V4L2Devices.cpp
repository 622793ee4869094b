#include "foundation/V4L2Devices.h"

#include <fcntl.h>
#include <linux/media.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <regex>
#include <stdexcept>

#include "foundation/IoctlHelpers.h"
#include "foundation/LxLogger.h"
#include "foundation/UniqueFD.h"

namespace v4l2 {
namespace devices {

namespace {

constexpr const char* kDevFolder = "/dev/";
constexpr size_t kDriverNameLength = 15;

UniqueFD OpenNode(const std::string& path) {
    return UniqueFD(::open(path.c_str(), O_RDWR | O_CLOEXEC));
}

// What tells the two listings apart: which paths they leave out, and whether a node that
// cannot be opened is reported.
struct ListingOptions {
    std::function<bool(const std::string&)> excluded;
    bool logOpenFailures = true;
};

// The nodes under /dev/ named videoN that answer VIDIOC_QUERYCAP, sorted as strings.
std::vector<std::string> FindCaptureCandidates(const ListingOptions& options) {
    const std::regex videoName("^video[0-9]+$", std::regex::ECMAScript);
    UniqueDir dir(::opendir(kDevFolder));
    if (!dir) {
        throw std::runtime_error(std::string("Cannot list ") + kDevFolder + " contents!");
    }
    std::vector<std::string> candidates;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (!std::regex_match(entry->d_name, videoName)) {
            continue;
        }
        std::string path = kDevFolder + std::string(entry->d_name);
        if (options.excluded(path)) {
            continue;
        }
        UniqueFD fd = OpenNode(path);
        if (!fd) {
            if (options.logOpenFailures) {
                LxLogger::m_logger->error("Failed to open {}: {}", path, std::strerror(errno));
            }
            continue;
        }
        v4l2_capability cap{};
        if (VideoIoctl(fd.get(), VIDIOC_QUERYCAP, &cap).ok()) {
            candidates.push_back(path);
        }
    }
    std::sort(candidates.begin(), candidates.end());
    return candidates;
}

// Names one candidate node: from its V4L2 capabilities, or from the media-device information
// when the node no longer answers the capability query. Empty fields when neither answers.
DEVICE_INFO DescribeNode(int fd) {
    DEVICE_INFO info;
    v4l2_capability cap{};
    if (VideoIoctl(fd, VIDIOC_QUERYCAP, &cap).ok()) {
        info.bus_info = StringFromField(cap.bus_info);
        info.device_name = StringFromField(cap.card);
        info.driver = StringFromField(cap.driver).substr(0, kDriverNameLength);
        return info;
    }
    media_device_info media{};
    if (MediaIoctl(fd, MEDIA_IOC_DEVICE_INFO, &media).ok()) {
        std::string driver = StringFromField(media.driver);
        info.bus_info = StringFromField(media.bus_info);
        if (info.bus_info.empty()) {
            info.bus_info = "platform:" + driver;
        }
        info.device_name = StringFromField(media.model);
        if (info.device_name.empty()) {
            info.device_name = driver;
        }
    }
    return info;
}

// The listing both forms share; throws what goes wrong.
void ListDevices(std::vector<DEVICE_INFO>& devices, const ListingOptions& options) {
    std::map<std::string, DEVICE_INFO> byBus;
    for (const auto& path : FindCaptureCandidates(options)) {
        UniqueFD fd = OpenNode(path);
        if (!fd) {
            continue;
        }
        DEVICE_INFO node = DescribeNode(fd.get());
        fd.reset();
        if (node.bus_info.empty() || node.device_name.empty()) {
            continue;
        }
        auto found = byBus.find(node.bus_info);
        if (found == byBus.end()) {
            // The first node's name and driver stand for the device.
            node.device_paths.push_back(path);
            std::string bus = node.bus_info;
            byBus.emplace(std::move(bus), std::move(node));
        } else {
            found->second.device_paths.push_back(path);
        }
    }
    for (auto& entry : byBus) {
        devices.push_back(std::move(entry.second));
    }
}

}  // namespace

void list(std::vector<DEVICE_INFO>& devices, std::set<std::string> exclude) {
    try {
        ListingOptions options;
        options.excluded = [&exclude](const std::string& path) { return exclude.count(path) != 0; };
        ListDevices(devices, options);
    } catch (const std::exception& e) {
        LxLogger::m_logger->error("v4l2 device list error: {}", e.what());
    }
}

void list(std::vector<DEVICE_INFO>& devices, std::unordered_set<std::string> exclude) {
    ListingOptions options;
    options.excluded = [&exclude](const std::string& path) { return exclude.count(path) != 0; };
    options.logOpenFailures = false;
    ListDevices(devices, options);
}

}  // namespace devices
}  // namespace v4l2
