#include "foundation/V4L2Devices.h"

#include <fcntl.h>
#include <linux/media.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <regex>
#include <stdexcept>

#include "foundation/IoctlHelpers.h"
#include "foundation/LxLogger.h"
#include "foundation/NeverDestroyed.h"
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
    // Built once: a regular expression made per call also races, under concurrent discovery, on
    // the standard library's shared character-class cache.
    static const NeverDestroyed<std::regex> videoName("^video[0-9]+$", std::regex::ECMAScript);
    UniqueDir dir(::opendir(kDevFolder));
    if (!dir) {
        const std::string failure = std::string("Cannot list ") + kDevFolder + " contents!";
        ThrowIfShortOfResources(errno, failure);
        throw std::runtime_error(failure);
    }
    std::vector<std::string> candidates;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (!std::regex_match(entry->d_name, *videoName)) {
            continue;
        }
        std::string path = kDevFolder + std::string(entry->d_name);
        if (options.excluded(path)) {
            continue;
        }
        UniqueFD fd = OpenNode(path);
        if (!fd) {
            const int error = errno;
            ThrowIfShortOfResources(error, "Failed to open " + path);
            errno = error;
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

// Whether a node captures video: what the node itself offers (device_caps) when the driver
// reports it, else the capabilities of the whole device.
bool CapturesVideo(const v4l2_capability& cap) {
    const uint32_t caps =
        (cap.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? cap.device_caps : cap.capabilities;
    return (caps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)) != 0;
}

// /dev/videoN paths by N; every listed path matches "^video[0-9]+$" under the same folder.
bool NodeNumberLess(const std::string& a, const std::string& b) {
    auto number = [](const std::string& path) {
        size_t digits = path.find_first_of("0123456789");
        digits = digits == std::string::npos ? path.size() : digits;
        const size_t significant = path.find_first_not_of('0', digits);
        return significant == std::string::npos ? std::string() : path.substr(significant);
    };
    const std::string x = number(a);
    const std::string y = number(b);
    return x.size() != y.size() ? x.size() < y.size() : x < y;
}

// Names one candidate node: from its V4L2 capabilities, or from the media-device information
// when the node no longer answers the capability query. Empty fields when neither answers.
DEVICE_INFO DescribeNode(int fd, bool& capture) {
    DEVICE_INFO info;
    capture = false;
    v4l2_capability cap{};
    if (VideoIoctl(fd, VIDIOC_QUERYCAP, &cap).ok()) {
        info.bus_info = StringFromField(cap.bus_info);
        info.device_name = StringFromField(cap.card);
        info.driver = StringFromField(cap.driver).substr(0, kDriverNameLength);
        capture = CapturesVideo(cap);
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
            ThrowIfShortOfResources(errno, "Failed to open " + path);
            continue;
        }
        bool capture = false;
        DEVICE_INFO node = DescribeNode(fd.get(), capture);
        fd.reset();
        if (node.bus_info.empty() || node.device_name.empty()) {
            continue;
        }
        auto found = byBus.find(node.bus_info);
        if (found == byBus.end()) {
            // The first node's name and driver stand for the device.
            std::string bus = node.bus_info;
            found = byBus.emplace(std::move(bus), std::move(node)).first;
        }
        found->second.device_paths.push_back(path);
        if (capture) {
            found->second.capture_paths.push_back(path);
        }
    }
    for (auto& entry : byBus) {
        std::sort(entry.second.capture_paths.begin(), entry.second.capture_paths.end(),
                  NodeNumberLess);
        devices.push_back(std::move(entry.second));
    }
}

}  // namespace

bool IsShortOfResources(int error) {
    return error == EMFILE || error == ENFILE || error == ENOMEM;
}

void ThrowIfShortOfResources(int error, const std::string& what) {
    if (IsShortOfResources(error)) {
        throw ListingShortOfResources(error, std::generic_category(), what);
    }
}

void list(std::vector<DEVICE_INFO>& devices, std::set<std::string> exclude) {
    try {
        ListingOptions options;
        options.excluded = [&exclude](const std::string& path) { return exclude.count(path) != 0; };
        ListDevices(devices, options);
    } catch (const ListingShortOfResources& e) {
        LxLogger::m_logger->error("v4l2 device list error: {}", e.what());
        throw;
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
