#include "foundation/IPUSensorMap.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <string_view>

#include <pugixml.hpp>

#include "foundation/BoundedFileRead.h"
#include "foundation/NeverDestroyed.h"

namespace ipu {

namespace {

constexpr const char* kSensorFilePath = "/etc/camera/ipu_adl/sensors/zems.xml";
// Far more than the camera stack's description of a few sensors takes.
constexpr size_t kSensorFileLimit = 16 * 1024 * 1024;

std::string& SensorFilePath() {
    static NeverDestroyed<std::string> path(kSensorFilePath);
    return *path;
}

std::string ToLower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool AsciiLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Scanned by hand rather than with a regular expression, whose matcher recurses once per
// character: a long name in the file would exhaust the stack.
std::string KitProduct(const std::string& name) {
    constexpr std::string_view kPrefix = "zems-";
    for (size_t at = name.find(kPrefix); at != std::string::npos; at = name.find(kPrefix, at + 1)) {
        size_t end = at + kPrefix.size();
        while (end < name.size() && AsciiLetterOrDigit(name[end])) {
            ++end;
        }
        if (end > at + kPrefix.size()) {
            return name.substr(at, end - at);
        }
    }
    return {};
}

// The bus of a videonode named like the kernel's I2C client ("zems 12-0048"): every digit right
// before the first dash. False when there is none, or when the number does not fit an int.
bool NodeBus(const std::string& nodeName, int& bus) {
    const size_t dash = nodeName.find('-');
    if (dash == std::string::npos || dash == 0) {
        return false;
    }
    size_t first = dash;
    while (first > 0 && std::isdigit(static_cast<unsigned char>(nodeName[first - 1]))) {
        --first;
    }
    if (first == dash) {
        return false;
    }
    long long value = 0;
    for (size_t i = first; i < dash; ++i) {
        value = value * 10 + (nodeName[i] - '0');
        if (value > INT_MAX) {
            return false;
        }
    }
    bus = static_cast<int>(value);
    return true;
}

}  // namespace

SensorFile ReadSensorFile() {
    SensorFile file;
    // Read by the bounded reader, which opens it close-on-exec (the XML library's own file
    // reader does not).
    std::vector<uint8_t> bytes;
    if (ReadBoundedFile(SensorFilePath().c_str(), kSensorFileLimit, bytes) != BoundedRead::Read) {
        return file;
    }
    pugi::xml_document document;
    if (!document.load_buffer(bytes.data(), bytes.size(), pugi::parse_default,
                              pugi::encoding_auto)) {
        return file;
    }
    file.loaded = true;
    int sensorIndex = -1;
    for (pugi::xml_node sensor : document.child("CameraSettings").children("Sensor")) {
        ++sensorIndex;
        const std::string product = KitProduct(ToLower(sensor.attribute("name").as_string()));
        for (pugi::xml_node node : sensor.child("MediaCtlConfig").children("videonode")) {
            const std::string nodeName = node.attribute("name").as_string();
            const size_t dash = nodeName.find('-');
            if (nodeName.find("zems") == std::string::npos || dash == std::string::npos ||
                dash == 0) {
                continue;
            }
            int bus = 0;
            if (!NodeBus(nodeName, bus)) {
                file.unkeyedNodes.push_back(nodeName);
                continue;
            }
            file.nodes.push_back({product, bus, sensorIndex});
        }
    }
    return file;
}

std::string SensorKey(const std::string& name, int bus) {
    return ToLower(name) + "-" + std::to_string(bus);
}

void SetSensorFilePathForTesting(const std::string& path) {
    SensorFilePath() = path.empty() ? kSensorFilePath : path;
}

}  // namespace ipu
