// The emulated board's testbed: turns a description into umockdev records and node state, and
// offers the test its failure injection, logs and state views.
#include "EmulatedBoard.h"

#include <linux/i2c-dev.h>
#include <linux/uvcvideo.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "BoardState.h"
#include "foundation/V4L2SubdevRouting.h"

namespace board {
namespace {

// A node built by Add but not yet published. Its presence decides what Add does with it: Directory
// gets a folder at its path, Node gets an ioctl handler, and any other presence is only registered
// in the board's lookup.
struct PendingNode {
    std::unique_ptr<NodeState> node;
    Presence presence = Presence::Node;
};

// One Add: records and nodes are checked as a whole before anything reaches the testbed.
struct Batch {
    // Records are kept in the order the loops below build them: adapters first, then each camera's
    // new hubs, device and interface, then video, media and subdev nodes. The testbed receives
    // them in that order.
    std::vector<SysfsRecord> records;
    std::vector<PendingNode> nodes;
};

// Record paths carry no "/sys" prefix, so one is prepended here. MoveUsbDevice prepends it the
// same way when it talks to the testbed about a record.
std::unique_ptr<NodeState> NewNode(NodeKind kind, const std::string& path,
                                   const std::string& sysfsPath) {
    auto node = std::make_unique<NodeState>();
    node->kind = kind;
    node->path = path;
    node->sysfsPath = "/sys" + sysfsPath;
    return node;
}

// The node keeps a pointer into a table inside its own description copy. That pointer stays valid
// because the NodeState lives behind a unique_ptr and does not move when the pointer is pushed
// into the board's list.
void WireControls(NodeState& node, std::vector<Control>& table,
                  std::shared_ptr<ControlModel> model) {
    node.controls = &table;
    node.controlModel = std::move(model);
}

// umockdev's preload records the -1 of each failed open() of a /dev path (a missing node, a
// folder for a node) as a descriptor of its default ioctl handler, and keeps the record past the
// testbed: ioctl(-1), which must fail with EBADF, then answers ENOTTY while the testbed lives and
// waits forever on its closed socket after it. close(-1) drops one record; a board drops them all
// while the handler still answers, so that none reaches the next board.
void DropRecordsOfFailedOpens() {
    constexpr int kMostRecords = 4096;  // far more than the preload has room for
    // Each pass asks whether ioctl(-1) still reaches a recorded descriptor. A 0 result or EBADF
    // means no record is left; any other answer drops one record with close(-1) and tries again.
    for (int i = 0; i < kMostRecords; ++i) {
        // Cleared so that the EBADF test reads this call's error and not one left over from
        // earlier.
        errno = 0;
        if (::ioctl(-1, _IO(0, 0)) == 0 || errno == EBADF) {
            return;
        }
        ::close(-1);
    }
}

// umockdev gives each video4linux node a pseudo-terminal and keeps its master open for good:
// neither the testbed's end nor umockdev_testbed_clear() or _remove_device() closes it. A program
// that builds a board per test would run out of descriptors and of the system's terminals, so a
// board notes the masters its records opened and closes them once its testbed is gone.
bool IsPtyMaster(int fd, unsigned& number) {
    // readlink does not terminate its result. The zeroed buffer and the size minus one keep it
    // terminated. A longer target is cut to 15 characters and then cannot equal "/dev/ptmx". The
    // pty number from TIOCGPTN is what later tells whether a descriptor number still names the
    // same master.
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    char target[16] = {};
    const ssize_t length = ::readlink(link.c_str(), target, sizeof(target) - 1);
    return length > 0 && std::strcmp(target, "/dev/ptmx") == 0 &&
           ::ioctl(fd, TIOCGPTN, &number) == 0;
}

// Lists the process's own descriptors. The error_code overload turns an unreadable /proc/self/fd
// into an empty list instead of an exception.
std::vector<PtyMaster> OpenPtyMasters() {
    std::vector<PtyMaster> masters;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const std::string name = entry.path().filename().string();
        // Skips "." and "..", and any other entry that is not a plain descriptor number.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        PtyMaster master;
        master.fd = std::stoi(name);
        // Only descriptors that are pseudo-terminal masters and answer TIOCGPTN are kept, each
        // with its number.
        if (IsPtyMaster(master.fd, master.number)) {
            masters.push_back(master);
        }
    }
    return masters;
}

// Notes the masters opened while it lives, also when adding a record throws.
class PtyMasterNote {
public:
    // The snapshot is taken at construction, so only masters that appear while the note lives
    // count as its own.
    explicit PtyMasterNote(std::vector<PtyMaster>& noted)
        : noted_(noted), before_(OpenPtyMasters()) {}
    // Runs on normal exit and during unwinding alike. Any master present now but absent from the
    // snapshot is appended to the board's list, matched by PtyMaster's equality.
    ~PtyMasterNote() {
        for (const PtyMaster& master : OpenPtyMasters()) {
            if (std::find(before_.begin(), before_.end(), master) == before_.end()) {
                noted_.push_back(master);
            }
        }
    }
    PtyMasterNote(const PtyMasterNote&) = delete;
    PtyMasterNote& operator=(const PtyMasterNote&) = delete;

private:
    std::vector<PtyMaster>& noted_;
    const std::vector<PtyMaster> before_;
};

}  // namespace

// Callers hold the board's mutex. An unknown path throws invalid_argument instead of adding an
// entry.
NodeState& EmulatedBoard::State::Find(const std::string& node) {
    auto found = byPath.find(node);
    if (found == byPath.end()) {
        throw std::invalid_argument("the emulated board has no node " + node);
    }
    return *found->second;
}

const NodeState& EmulatedBoard::State::Find(const std::string& node) const {
    // Reuses the mutable lookup. Find changes nothing, so casting away const here does not modify
    // the state.
    return const_cast<State*>(this)->Find(node);
}

// Gives a readable name for a request code. Codes not in the table come back in hex, for example
// 4660 as "0x1234". The two routing requests get separate labels so a log shows which one was
// sent.
std::string RequestName(unsigned long request) {
    static const std::map<unsigned long, const char*> names = {
#define LENTARA_BOARD_REQUEST(name) {name, #name}
        LENTARA_BOARD_REQUEST(VIDIOC_QUERYCAP),
        LENTARA_BOARD_REQUEST(VIDIOC_ENUM_FMT),
        LENTARA_BOARD_REQUEST(VIDIOC_ENUM_FRAMESIZES),
        LENTARA_BOARD_REQUEST(VIDIOC_ENUM_FRAMEINTERVALS),
        LENTARA_BOARD_REQUEST(VIDIOC_G_CTRL),
        LENTARA_BOARD_REQUEST(VIDIOC_S_CTRL),
        LENTARA_BOARD_REQUEST(VIDIOC_QUERYCTRL),
        LENTARA_BOARD_REQUEST(MEDIA_IOC_DEVICE_INFO),
        LENTARA_BOARD_REQUEST(MEDIA_IOC_G_TOPOLOGY),
        LENTARA_BOARD_REQUEST(MEDIA_IOC_SETUP_LINK),
        LENTARA_BOARD_REQUEST(VIDIOC_SUBDEV_G_FMT),
        LENTARA_BOARD_REQUEST(VIDIOC_SUBDEV_S_FMT),
        LENTARA_BOARD_REQUEST(VIDIOC_SUBDEV_ENUM_MBUS_CODE),
        LENTARA_BOARD_REQUEST(VIDIOC_SUBDEV_ENUM_FRAME_SIZE),
        LENTARA_BOARD_REQUEST(VIDIOC_SUBDEV_ENUM_FRAME_INTERVAL),
        {kLxSubdevGetRouting, "VIDIOC_SUBDEV_G_ROUTING"},
        {kLxSubdevGetRoutingWithLength, "VIDIOC_SUBDEV_G_ROUTING (with len_routes)"},
        LENTARA_BOARD_REQUEST(UVCIOC_CTRL_QUERY),
        LENTARA_BOARD_REQUEST(I2C_RDWR),
        LENTARA_BOARD_REQUEST(I2C_RETRIES),
        LENTARA_BOARD_REQUEST(I2C_TIMEOUT),
        LENTARA_BOARD_REQUEST(I2C_SLAVE),
        LENTARA_BOARD_REQUEST(I2C_SLAVE_FORCE),
        LENTARA_BOARD_REQUEST(I2C_TENBIT),
        LENTARA_BOARD_REQUEST(I2C_FUNCS),
#undef LENTARA_BOARD_REQUEST
    };
    auto found = names.find(request);
    if (found != names.end()) {
        return found->second;
    }
    char text[32];
    // "0x" plus at most 16 hex digits of an unsigned long fits in 32 bytes.
    std::snprintf(text, sizeof(text), "0x%lx", request);
    return text;
}

EmulatedBoard::EmulatedBoard() : state_(std::make_unique<State>()) {
    // umockdev_in_mock_environment() answers false before a testbed exists; the preload is
    // what redirects /sys, /dev and the ioctls, so look for it.
    const char* preload = std::getenv("LD_PRELOAD");
    // The check runs before any testbed is made, so a test run without the wrapper fails here with
    // a clear message.
    if (preload == nullptr || std::strstr(preload, "umockdev-preload") == nullptr) {
        throw std::runtime_error(
            "the emulated board needs umockdev-wrapper around the test program");
    }
    state_->testbed.reset(umockdev_testbed_new());
}

// The delegated constructor has already finished, so if Add throws, the destructor still runs and
// releases the testbed, the handlers and the noted masters.
EmulatedBoard::EmulatedBoard(const Board& description) : EmulatedBoard() {
    Add(description);
}

EmulatedBoard::~EmulatedBoard() {
    // Detaching each handler first stops the worker thread from reaching a node through its signal
    // before the nodes are freed.
    for (auto& node : state_->nodes) {
        if (node->handler) {
            // Detach errors are ignored, because the board is going away either way.
            GErrorSlot ignored;
            umockdev_testbed_detach_ioctl(state_->testbed.get(), node->path.c_str(), ignored.Out());
            node->handler.reset();
        }
    }
    // This has to run while the testbed still exists, since the stale records answer ENOTTY only
    // during that time.
    DropRecordsOfFailedOpens();
    state_->testbed.reset();
    // The worker thread's last answers, written under the lock, come before the nodes are
    // freed (the worker's end is no join the thread sanitizer sees).
    { const std::lock_guard<std::mutex> last(state_->mutex); }
    // A noted descriptor number may have been closed and reused since. It is closed only if it is
    // still a master with the same pty number.
    for (const PtyMaster& master : state_->ptyMasters) {
        unsigned number = 0;
        if (IsPtyMaster(master.fd, number) && number == master.number) {
            ::close(master.fd);
        }
    }
}

// Works in two phases. First every record and node is built and checked for duplicates without
// touching the testbed. Then the records, /dev links and nodes are handed over, with the nodes
// published under the mutex last.
void EmulatedBoard::Add(const Board& description) {
    State& state = *state_;
    Batch batch;
    std::set<std::string> batchPaths;
    std::set<std::string> batchNodes;
    // Rejects a path that the testbed already holds or that this batch has already taken.
    const auto addRecord = [&](const SysfsRecord& record) {
        if (state.sysfsPaths.count(record.path) || !batchPaths.insert(record.path).second) {
            throw std::invalid_argument("sysfs path " + record.path + " is added twice");
        }
        batch.records.push_back(record);
    };
    // Rejects a device path that is already a node on the board or that appears earlier in this
    // batch.
    const auto addNode = [&](std::unique_ptr<NodeState> node, Presence presence) {
        if (state.byPath.count(node->path) || !batchNodes.insert(node->path).second) {
            throw std::invalid_argument("node " + node->path + " is described twice");
        }
        batch.nodes.push_back({std::move(node), presence});
    };

    for (const I2cAdapter& adapter : description.i2cAdapters) {
        for (const SysfsRecord& record : I2cAdapterRecords(adapter)) {
            addRecord(record);
        }
        auto node = NewNode(NodeKind::I2c, DevicePath(adapter), I2cSysfsPath(adapter));
        node->i2c = adapter;
        // The adapter's bus model becomes the node's I2C model. SetI2cBusModel can replace it
        // later.
        node->bus = adapter.bus;
        addNode(std::move(node), adapter.presence);
    }

    // A copy, because USB cameras append the video nodes their records bring.
    std::vector<VideoNode> videoNodes = description.videoNodes;
    // Working copies of the address state. They are written back only after the records are in the
    // testbed, so an Add that throws during checking leaves the numbering untouched.
    std::map<int, int> nextAddress = state.nextUsbAddress;
    std::map<std::string, int> hubAddresses = state.hubAddresses;
    for (const UsbCamera& camera : description.usbCameras) {
        // Each bus hands out addresses starting at 2. `next` refers to this camera's bus for the
        // hub lambda below.
        int& next = nextAddress.emplace(camera.busnum, 2).first->second;
        // A hub already known keeps its address. A new hub takes `next` and advances it.
        const auto hubAddress = [&](const std::string& path) {
            auto found = hubAddresses.find(path);
            return found != hubAddresses.end() ? found->second : (hubAddresses[path] = next++);
        };
        // This first build exists only to let new hubs claim addresses before the device does. Its
        // result is replaced two lines below. Example: a camera on an empty bus behind one new
        // hub, with devnum 0, gives the hub 2 and the camera 3, leaving next at 4.
        UsbRecords records =
            UsbCameraRecords(camera, 0, hubAddress);  // hubs take their addresses first
        const int devnum = camera.devnum != 0 ? camera.devnum : next++;
        // An explicit devnum, say 7, pushes next to at least 8, so automatic addresses that follow
        // come after it.
        next = std::max(next, devnum + 1);
        records = UsbCameraRecords(camera, devnum, hubAddress);
        // A hub shared by several cameras is added only the first time. Checking here keeps
        // addRecord's duplicate error from firing for it.
        for (const SysfsRecord& hub : records.hubs) {
            if (!state.sysfsPaths.count(hub.path) && !batchPaths.count(hub.path)) {
                addRecord(hub);
            }
        }
        addRecord(records.device);
        addRecord(records.interface);
        auto node = NewNode(NodeKind::Usb, records.devNode, records.device.path);
        node->usb = camera;
        // The stored camera holds the resolved address, which MoveUsbDevice later relies on to
        // rebuild the same records.
        node->usb.devnum = devnum;
        addNode(std::move(node), Presence::Node);
        // The camera's video nodes join the described ones and are built by the next loop.
        videoNodes.insert(videoNodes.end(), records.nodes.begin(), records.nodes.end());
    }

    for (const VideoNode& video : videoNodes) {
        const SysfsRecord record = VideoNodeRecord(video);
        addRecord(record);
        auto node = NewNode(NodeKind::Video, DevicePath(video), record.path);
        node->video = video;
        // The extension-unit model comes from the description. SetExtensionUnitModel can replace
        // it.
        node->extensionUnit = video.extensionUnit;
        addNode(std::move(node), video.presence);
    }

    for (const MediaDevice& media : description.mediaDevices) {
        const SysfsRecord record = MediaRecord(media);
        addRecord(record);
        auto node = NewNode(NodeKind::Media, DevicePath(media), record.path);
        node->media = media;
        node->topology = BuildTopology(media);
        addNode(std::move(node), media.presence);
    }

    for (const SubdevNode& subdev : description.subdevs) {
        const SysfsRecord record = SubdevRecord(subdev);
        addRecord(record);
        auto node = NewNode(NodeKind::Subdev, DevicePath(subdev), record.path);
        node->subdev = subdev;
        // Only the ACTIVE format of each (pad, stream) is seeded. SubdevFormat reports false for
        // any other key until the handler stores one.
        for (const SubdevPadFormat& format : subdev.formats) {
            node->subdevFormats[{V4L2_SUBDEV_FORMAT_ACTIVE, format.pad, format.stream}] =
                format.format;
        }
        addNode(std::move(node), subdev.presence);
    }

    // Everything checked: hand it to the testbed.
    GCharPtr root(umockdev_testbed_get_root_dir(state.testbed.get()));
    // Lives until Add returns or throws, so every master opened by the records below is noted and
    // closed when the board ends.
    PtyMasterNote ptyMasters(state.ptyMasters);
    for (const SysfsRecord& record : batch.records) {
        GErrorSlot failure;
        if (!umockdev_testbed_add_from_string(state.testbed.get(), record.text.c_str(),
                                              failure.Out())) {
            throw std::runtime_error("umockdev refused the record of " + record.path + ": " +
                                     failure.Message());
        }
        // Only records the testbed accepted are remembered, so a later duplicate check matches
        // what umockdev actually holds.
        state.sysfsPaths.insert(record.path);
    }
    for (const auto& [name, target] : description.devLinks) {
        const std::string link = std::string(root.get()) + "/dev/" + name;
        // The target is used as given. A name that already exists fails the call, and the errno
        // text goes into the message.
        if (::symlink(target.c_str(), link.c_str()) != 0) {
            throw std::invalid_argument("Failed to create /dev/" + name + ": " +
                                        std::strerror(errno));
        }
    }
    state.nextUsbAddress = nextAddress;
    state.hubAddresses = hubAddresses;

    // The handler's worker thread reads nodes under this mutex, so nodes are wired and registered
    // only while it is held.
    std::lock_guard<std::mutex> lock(state.mutex);
    for (PendingNode& pending : batch.nodes) {
        NodeState& node = *pending.node;
        // The release store makes every earlier write to the node visible to a thread that loads
        // this pointer with acquire ordering.
        node.board.store(&state, std::memory_order_release);
        if (node.kind == NodeKind::Video) {
            WireControls(node, node.video.controls, node.video.controlModel);
        } else if (node.kind == NodeKind::Subdev) {
            WireControls(node, node.subdev.controls, node.subdev.controlModel);
        }
        // A folder at a node's path makes opening that node fail, which is how the board presents
        // a directory where a node was expected.
        if (pending.presence == Presence::Directory) {
            const std::string directory = std::string(root.get()) + node.path;
            if (::mkdir(directory.c_str(), 0755) != 0) {
                throw std::runtime_error("Failed to create directory " + directory);
            }
        } else if (pending.presence == Presence::Node) {
            node.handler.reset(umockdev_ioctl_base_new());
            // The node's address is passed as the signal's data. It stays valid because the node
            // lives behind its unique_ptr.
            g_signal_connect(node.handler.get(), "handle-ioctl", G_CALLBACK(HandleNodeIoctl),
                             &node);
            GErrorSlot failure;
            if (!umockdev_testbed_attach_ioctl(state.testbed.get(), node.path.c_str(),
                                               node.handler.get(), failure.Out())) {
                throw std::runtime_error("Failed to attach the ioctl handler of " + node.path +
                                         ": " + failure.Message());
            }
        }
        // A node is registered only once its folder or handler exists. Pending nodes after a throw
        // are freed with the batch.
        state.byPath[node.path] = &node;
        state.nodes.push_back(std::move(pending.node));
    }
}

// A replug is a move onto the same bus and port. A devnum of 0 lets the bus hand out its next
// address.
std::string EmulatedBoard::ReplugUsbDevice(int bus, const std::string& port, int devnum) {
    return MoveUsbDevice(bus, port, bus, port, devnum);
}

std::string EmulatedBoard::MoveUsbDevice(int bus, const std::string& port, int newBus,
                                         const std::string& newPort, int devnum) {
    State& state = *state_;
    NodeState* found = nullptr;
    // A device that is both the one found and on the new spot is not counted, so replugging onto
    // its own port is allowed.
    bool occupied = false;  // by another device
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        for (auto& node : state.nodes) {
            if (node->kind != NodeKind::Usb) {
                continue;
            }
            if (node->usb.busnum == bus && node->usb.port == port) {
                found = node.get();
            } else if (node->usb.busnum == newBus && node->usb.port == newPort) {
                occupied = true;
            }
        }
    }
    if (found == nullptr) {
        throw std::invalid_argument("the emulated board has no USB device on " +
                                    std::to_string(bus) + "-" + port);
    }
    if (occupied) {
        throw std::invalid_argument("another USB device sits on " + std::to_string(newBus) + "-" +
                                    newPort);
    }
    if (!found->usb.videoNodes.empty()) {
        // Their nodes would go with the device and need new state of their own.
        throw std::invalid_argument("only USB devices without video nodes are replugged");
    }
    // The current records are rebuilt from the stored camera and the known hub addresses, only to
    // learn which sysfs paths to remove. at() throws if a hub address were unknown.
    const UsbCamera old = found->usb;
    const UsbRecords gone = UsbCameraRecords(
        old, old.devnum, [&state](const std::string& path) { return state.hubAddresses.at(path); });
    UsbCamera camera = old;
    camera.busnum = newBus;
    camera.port = newPort;
    // If the new bus is one the board has not used, it starts handing out addresses at 2, as in
    // Add.
    int& next = state.nextUsbAddress.emplace(newBus, 2).first->second;
    // Hubs on the way that the board does not have yet take their addresses first, as in Add.
    const auto hubAddress = [&state, &next](const std::string& path) {
        auto known = state.hubAddresses.find(path);
        return known != state.hubAddresses.end() ? known->second
                                                 : (state.hubAddresses[path] = next++);
    };
    // As in Add, this call only assigns addresses to new hubs, and its result is dropped.
    UsbCameraRecords(camera, 0, hubAddress);
    camera.devnum = devnum != 0 ? devnum : next++;
    next = std::max(next, camera.devnum + 1);
    const UsbRecords records = UsbCameraRecords(camera, camera.devnum, hubAddress);
    // Another node's device path is refused. Keeping the node's own path, as a replug with the
    // same address does, is allowed.
    if (records.devNode != found->path && state.byPath.count(records.devNode)) {
        throw std::invalid_argument("node " + records.devNode + " is taken");
    }

    // The ioctl handler goes first: the worker thread may be answering the old node.
    if (found->handler) {
        GErrorSlot ignored;
        umockdev_testbed_detach_ioctl(state.testbed.get(), found->path.c_str(), ignored.Out());
    }
    UMockdevTestbed* testbed = state.testbed.get();
    // The remove event goes out while the old device's records still exist.
    umockdev_testbed_uevent(testbed, ("/sys" + gone.device.path).c_str(), "remove");
    // Children first: removing a device takes its children's folders but leaves their links
    // in /sys/bus, which a second add of the same name trips over.
    for (const SysfsRecord* record : {&gone.interface, &gone.device}) {
        umockdev_testbed_remove_device(testbed, ("/sys" + record->path).c_str());
        state.sysfsPaths.erase(record->path);
    }
    std::vector<const SysfsRecord*> added;
    // Hubs already present stay in place. Only a bus or hub new to the board is added, before the
    // device and its interface.
    for (const SysfsRecord& hub : records.hubs) {
        if (!state.sysfsPaths.count(hub.path)) {
            added.push_back(&hub);  // a bus or hub the device is the first on
        }
    }
    added.push_back(&records.device);
    added.push_back(&records.interface);
    for (const SysfsRecord* record : added) {
        GErrorSlot failure;
        if (!umockdev_testbed_add_from_string(testbed, record->text.c_str(), failure.Out())) {
            throw std::runtime_error("umockdev refused the record of " + record->path + ": " +
                                     failure.Message());
        }
        state.sysfsPaths.insert(record->path);
    }
    // The add event follows once every new record is in place.
    umockdev_testbed_uevent(testbed, ("/sys" + records.device.path).c_str(), "add");

    std::lock_guard<std::mutex> lock(state.mutex);
    // The node is re-keyed under its new device path, with the same NodeState and its fault
    // settings.
    state.byPath.erase(found->path);
    found->path = records.devNode;
    found->sysfsPath = "/sys" + records.device.path;
    found->usb = camera;
    // The log starts empty, so it shows only the calls made to the new placement.
    found->log.clear();
    // The old handler was detached above and is released here. The new one reaches the same
    // NodeState.
    found->handler.reset(umockdev_ioctl_base_new());
    g_signal_connect(found->handler.get(), "handle-ioctl", G_CALLBACK(HandleNodeIoctl), found);
    GErrorSlot failure;
    if (!umockdev_testbed_attach_ioctl(testbed, found->path.c_str(), found->handler.get(),
                                       failure.Out())) {
        throw std::runtime_error("Failed to attach the ioctl handler of " + found->path + ": " +
                                 failure.Message());
    }
    state.byPath[found->path] = found;
    // Callers open the device at the returned path, which changes whenever the bus or address
    // changes.
    return found->path;
}

std::string EmulatedBoard::RootDir() const {
    // GCharPtr frees umockdev's string once it has been copied into the result.
    GCharPtr root(umockdev_testbed_get_root_dir(state_->testbed.get()));
    return root.get();
}

std::string EmulatedBoard::SysfsPath(const std::string& node) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Returns the path with its "/sys" prefix, as NewNode stored it.
    return state_->Find(node).sysfsPath;
}

// Paths come back in the order nodes were added.
std::vector<std::string> EmulatedBoard::Nodes() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    std::vector<std::string> paths;
    for (const auto& node : state_->nodes) {
        paths.push_back(node->path);
    }
    return paths;
}

// Replaces the node's model under the lock, so the worker thread never sees a half-set pointer.
void EmulatedBoard::SetControlModel(const std::string& node, std::shared_ptr<ControlModel> model) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->Find(node).controlModel = std::move(model);
}

void EmulatedBoard::SetExtensionUnitModel(const std::string& node,
                                          std::shared_ptr<ExtensionUnitModel> model) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->Find(node).extensionUnit = std::move(model);
}

void EmulatedBoard::SetI2cBusModel(const std::string& node, std::shared_ptr<I2cBusModel> model) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->Find(node).bus = std::move(model);
}

// Appends rather than replaces, so several faults can be armed on one node. The handler reads
// onlyCall, and the trailing field starts at zero.
void EmulatedBoard::FailRequest(const std::string& node, unsigned long request, int error,
                                unsigned onlyCall) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->Find(node).faults.push_back({request, error, onlyCall, 0});
}

// A second call overwrites the first. ClearFaults disarms it.
void EmulatedBoard::StopAnswering(const std::string& node, int error, unsigned afterCalls) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    NodeState& found = state_->Find(node);
    found.stopArmed = true;
    found.stopError = error;
    found.stopAfter = afterCalls;
}

// Also drops the endless requests and both reported counts. The log is kept.
void EmulatedBoard::ClearFaults(const std::string& node) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    NodeState& found = state_->Find(node);
    found.faults.clear();
    found.stopArmed = false;
    found.endless.clear();
    found.reportedRoutes.reset();
    found.reportedTopologyRecords.reset();
}

// A set, so naming the same request twice has no further effect.
void EmulatedBoard::AnswerEndlessly(const std::string& node, unsigned long request) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->Find(node).endless.insert(request);
}

// Stored as an optional, which ClearFaults resets to empty.
void EmulatedBoard::ReportRouteCount(const std::string& node, uint32_t count) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->Find(node).reportedRoutes = count;
}

void EmulatedBoard::ReportTopologyRecords(const std::string& mediaNode, uint32_t count) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->Find(mediaNode).reportedTopologyRecords = count;
}

// Returns a copy taken under the lock, so the test can read it while the worker keeps appending.
std::vector<IoctlRecord> EmulatedBoard::Log(const std::string& node) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->Find(node).log;
}

// Counts over the whole log since the node was added, or since the last ClearLog or move.
std::size_t EmulatedBoard::CallCount(const std::string& node, unsigned long request) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    const auto& log = state_->Find(node).log;
    return static_cast<std::size_t>(
        std::count_if(log.begin(), log.end(),
                      [&](const IoctlRecord& record) { return record.request == request; }));
}

void EmulatedBoard::ClearLog(const std::string& node) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->Find(node).log.clear();
}

// Entity names are turned into ids, and the (source id, source pad, sink id, sink pad) key gives
// the link's index into links. A missing entity or link throws.
uint32_t EmulatedBoard::LinkFlags(const std::string& mediaNode, const std::string& source,
                                  uint32_t sourcePad, const std::string& sink,
                                  uint32_t sinkPad) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    const MediaTopology& topology = state_->Find(mediaNode).topology;
    auto sourceId = topology.entityIds.find(source);
    auto sinkId = topology.entityIds.find(sink);
    if (sourceId != topology.entityIds.end() && sinkId != topology.entityIds.end()) {
        auto link = topology.dataLinks.find({sourceId->second, sourcePad, sinkId->second, sinkPad});
        if (link != topology.dataLinks.end()) {
            return topology.links[link->second].flags;
        }
    }
    throw std::invalid_argument(mediaNode + " has no link " + source + ":" +
                                std::to_string(sourcePad) + " -> " + sink + ":" +
                                std::to_string(sinkPad));
}

// Reads only the plain control table, not a control model. A node without a table, such as a media
// or I2C node, throws.
int32_t EmulatedBoard::ControlValue(const std::string& node, uint32_t id) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    const NodeState& found = state_->Find(node);
    if (found.controls != nullptr) {
        for (const Control& control : *found.controls) {
            if (control.id == id) {
                return control.value;
            }
        }
    }
    throw std::invalid_argument(node + " has no control " + std::to_string(id));
}

// On a missing key the function returns false and leaves `format` untouched.
bool EmulatedBoard::SubdevFormat(const std::string& node, uint32_t pad, uint32_t stream,
                                 uint32_t which, v4l2_mbus_framefmt& format) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    const auto& formats = state_->Find(node).subdevFormats;
    auto found = formats.find({which, pad, stream});
    if (found == formats.end()) {
        return false;
    }
    format = found->second;
    return true;
}

// Returns a copy of the settings as they stand now.
I2cSettings EmulatedBoard::I2c(const std::string& node) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->Find(node).i2cSettings;
}

// An empty optional is stored as given, alongside any list of routes.
void EmulatedBoard::SetRoutes(const std::string& node,
                              std::optional<std::vector<SubdevRoute>> routes) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->Find(node).subdev.routes = std::move(routes);
}

void EmulatedBoard::SetRoutingForm(const std::string& node, RoutingForm form) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->Find(node).subdev.routingForm = form;
}

void EmulatedBoard::SetTopologyVersions(const std::string& mediaNode,
                                        std::vector<uint64_t> versions) {
    // Rejected before the lock is taken, and the node stays unchanged.
    if (versions.empty()) {
        throw std::invalid_argument("a media node needs at least one topology version");
    }
    std::lock_guard<std::mutex> lock(state_->mutex);
    MediaTopology& topology = state_->Find(mediaNode).topology;
    topology.versions = std::move(versions);
    // The count of topology calls starts over, so the new versions apply from the next call on.
    topology.topologyCalls = 0;
}

}  // namespace board
