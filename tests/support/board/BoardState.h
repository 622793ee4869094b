// Internal to the emulated board: the per-node state the ioctl handlers answer from. Tests use
// EmulatedBoard.h only.
#pragma once

#include <umockdev.h>

#include <linux/media.h>

#include <cstdint>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "BoardDescription.h"
#include "EmulatedBoard.h"
#include "GLibOwners.h"

namespace board {

enum class NodeKind { Video, Media, Subdev, I2c, Usb };

// Device numbers of the emulated nodes (see BoardDescription.h).
constexpr int kVideoMajor = 81;
constexpr int kSubdevMinorBase = 128;
constexpr int kMediaMajor = 238;
constexpr int kI2cMajor = 89;
constexpr int kUsbMajor = 189;

struct FaultRule {
    unsigned long request = 0;
    int error = 0;
    unsigned onlyCall = 0;  // 0: every call
    unsigned seen = 0;      // calls of `request` since the rule was armed
};

// A pseudo-terminal master umockdev opened for a node: its descriptor and terminal number.
struct PtyMaster {
    int fd = -1;
    unsigned number = 0;
    bool operator==(const PtyMaster& other) const {
        return fd == other.fd && number == other.number;
    }
};

// The graph of one media node in the kernel's topology records, built once from the description.
struct MediaTopology {
    std::vector<media_v2_entity> entities;
    std::vector<media_v2_interface> interfaces;
    std::vector<media_v2_pad> pads;
    std::vector<media_v2_link> links;
    // Data links by their ends: (source entity id, source pad index, sink entity id, sink pad
    // index) -> position in `links`.
    std::map<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>, std::size_t> dataLinks;
    std::map<std::string, uint32_t> entityIds;  // by entity name
    std::vector<uint64_t> versions;
    std::size_t topologyCalls = 0;
};

struct NodeState {
    NodeKind kind = NodeKind::Video;
    std::string path;       // /dev/...
    std::string sysfsPath;  // /sys/devices/...
    // Read by the worker thread before it takes the board's lock: set once, before the node's
    // handler is attached, and read through the atomic (which orders the node's set-up before
    // the read for the thread sanitizer too: the attach passes through GLib's own locks).
    std::atomic<EmulatedBoard::State*> board{nullptr};
    GObjectPtr<UMockdevIoctlBase> handler;  // null for nodes that are missing or directories

    std::vector<FaultRule> faults;
    bool stopArmed = false;
    int stopError = 0;
    unsigned stopAfter = 0;  // ioctls still answered before the node stops
    std::vector<IoctlRecord> log;
    // Enumerations answered past the end of their table with its last entry (AnswerEndlessly).
    std::set<unsigned long> endless;
    // A route count answered instead of the table's (ReportRouteCount).
    std::optional<uint32_t> reportedRoutes;
    // A record count answered for every topology array instead of the graph's.
    std::optional<uint32_t> reportedTopologyRecords;

    // By kind; the others stay empty.
    VideoNode video;
    MediaDevice media;
    MediaTopology topology;
    SubdevNode subdev;
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, v4l2_mbus_framefmt> subdevFormats;
    I2cAdapter i2c;
    I2cSettings i2cSettings;
    UsbCamera usb;  // the USB device a usb node belongs to (its devnum the address it has now)
    std::vector<Control>* controls = nullptr;    // the node's plain table, if it has one
    std::shared_ptr<ControlModel> controlModel;  // overrides `controls`
    std::shared_ptr<ExtensionUnitModel> extensionUnit;
    std::shared_ptr<I2cBusModel> bus;
};

struct EmulatedBoard::State {
    GObjectPtr<UMockdevTestbed> testbed;
    mutable std::mutex mutex;  // guards every NodeState; the ioctl worker thread takes it too
    std::vector<std::unique_ptr<NodeState>> nodes;
    std::set<std::string> sysfsPaths;  // every record added, to refuse a second add
    std::map<std::string, NodeState*> byPath;
    std::map<int, int> nextUsbAddress;        // per bus
    std::map<std::string, int> hubAddresses;  // by sysfs path
    std::vector<PtyMaster> ptyMasters;        // the testbed's, closed after it

    NodeState& Find(const std::string& node);  // throws std::invalid_argument
    const NodeState& Find(const std::string& node) const;
};

// Answers one ioctl of `node` on umockdev's worker thread (BoardIoctl.cpp).
gboolean HandleNodeIoctl(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, gpointer node);

// Builds the topology records of a media device; throws std::invalid_argument on a link that
// names an entity or pad the graph does not have (MediaTopology.cpp).
MediaTopology BuildTopology(const MediaDevice& device);

// The sysfs records (umockdev's text format) of each kind of device (SysfsRecords.cpp).
struct SysfsRecord {
    std::string path;  // /devices/...
    std::string text;
};
std::string VideoNodeSysfsPath(const VideoNode& node);
std::string SubdevSysfsPath(const SubdevNode& node);
std::string MediaSysfsPath(const MediaDevice& device);
std::string I2cSysfsPath(const I2cAdapter& adapter);  // the i2c-dev node's folder
SysfsRecord VideoNodeRecord(const VideoNode& node);
SysfsRecord SubdevRecord(const SubdevNode& node);
SysfsRecord MediaRecord(const MediaDevice& device);
std::vector<SysfsRecord> I2cAdapterRecords(const I2cAdapter& adapter);
// The USB device, its interface and any hub on the way (root hub included), parents first;
// `devnum` is the address already chosen. The camera's video nodes get their sysfs parent and
// udev properties through `nodes`.
struct UsbRecords {
    std::vector<SysfsRecord> hubs;  // root hub and hubs, added only if not yet present
    SysfsRecord device;
    SysfsRecord interface;
    std::string devNode;  // /dev/bus/usb/BBB/DDD
    std::vector<VideoNode> nodes;
};
UsbRecords UsbCameraRecords(const UsbCamera& camera, int devnum,
                            const std::function<int(const std::string& hubPath)>& hubAddress);

}  // namespace board
