// What an emulated board is made of, as plain data. A test builds a `board::Board` (usually from
// the presets in BoardPresets.h, then tweaked), hands it to `board::EmulatedBoard`, and the board
// turns it into sysfs records, udev properties, /dev nodes and ioctl answers.
//
// Node numbers are the test's to choose (N of /dev/videoN, /dev/v4l-subdevN, /dev/mediaN,
// /dev/i2c-N); the board refuses a description in which two nodes share a path. Device numbers
// follow from the node numbers: video nodes 81:N, sub-devices 81:(128+N), media nodes 238:N,
// I2C adapters 89:N, USB devices 189:((bus-1)*128 + devnum-1).
#pragma once

#include <linux/media.h>
#include <linux/v4l2-mediabus.h>
#include <linux/videodev2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DeviceHooks.h"

namespace board {

// How a /dev node is present: a character device, absent (sysfs and udev still describe it), or
// a directory where the node should be.
enum class Presence { Node, Missing, Directory };

// A frame interval in seconds (numerator / denominator); 30 fps is {1, 30}.
struct Fraction {
    uint32_t numerator = 1;
    uint32_t denominator = 30;
};

// The frame intervals a frame size offers (VIDIOC_ENUM_FRAMEINTERVALS).
struct FrameIntervals {
    uint32_t type = V4L2_FRMIVAL_TYPE_DISCRETE;
    std::vector<Fraction> discrete;  // DISCRETE: in enumeration order
    Fraction min, max, step;         // STEPWISE and CONTINUOUS (step 1/1 reported for CONTINUOUS)

    // Discrete intervals 1/fps, in the order given.
    static FrameIntervals Fps(const std::vector<uint32_t>& rates);
    static FrameIntervals Stepwise(Fraction min, Fraction max, Fraction step);
    static FrameIntervals Continuous(Fraction min, Fraction max);
};

// One VIDIOC_ENUM_FRAMESIZES entry of a pixel format with the intervals it offers. A stepwise or
// continuous size is the only entry of its format, as the kernel requires.
struct FrameSize {
    uint32_t type = V4L2_FRMSIZE_TYPE_DISCRETE;
    uint32_t width = 0, height = 0;  // DISCRETE
    uint32_t minWidth = 0, maxWidth = 0, stepWidth = 1;
    uint32_t minHeight = 0, maxHeight = 0, stepHeight = 1;
    FrameIntervals intervals;  // answered for any width and height the size covers

    static FrameSize Discrete(uint32_t width, uint32_t height, FrameIntervals intervals);
    static FrameSize Stepwise(uint32_t minWidth, uint32_t maxWidth, uint32_t stepWidth,
                              uint32_t minHeight, uint32_t maxHeight, uint32_t stepHeight,
                              FrameIntervals intervals);
    static FrameSize Continuous(uint32_t minWidth, uint32_t maxWidth, uint32_t minHeight,
                                uint32_t maxHeight, FrameIntervals intervals);
};

// One VIDIOC_ENUM_FMT entry.
struct PixelFormat {
    uint32_t fourcc = 0;  // V4L2_PIX_FMT_*
    std::string description;
    uint32_t flags = 0;  // V4L2_FMT_FLAG_*
    std::vector<FrameSize> sizes;
};

// One V4L2 control of a node's plain control table (VIDIOC_QUERYCTRL, G_CTRL, S_CTRL). S_CTRL
// clamps an integer value to the range and step as the control framework does; a read-only
// control refuses S_CTRL and a write-only one G_CTRL with EACCES; unknown ids give EINVAL.
struct Control {
    uint32_t id = 0;
    std::string name;
    uint32_t type = V4L2_CTRL_TYPE_INTEGER;
    int32_t minimum = 0, maximum = 255, step = 1, defaultValue = 0;
    uint32_t flags = 0;  // V4L2_CTRL_FLAG_*
    int32_t value = 0;   // current value
};

// What a node answers to MEDIA_IOC_DEVICE_INFO.
struct MediaDeviceInfo {
    std::string driver;
    std::string model;
    std::string serial;
    std::string busInfo;
    uint32_t mediaVersion = 0x060100;
    uint32_t hwRevision = 0;
    uint32_t driverVersion = 0x060100;
};

// A V4L2 video node (/dev/videoN) and its sysfs folder /sys/class/video4linux/videoN.
struct VideoNode {
    int number = 0;
    std::string name;  // sysfs "name"; the card name when empty
    std::string driver = "uvcvideo";
    std::string card;
    std::string busInfo;
    uint32_t deviceCaps =
        V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;  // capabilities adds DEVICE_CAPS
    uint32_t version = 0x060100;
    uint32_t index =
        0;  // sysfs "index": 0 for the capture node of a device, 1 for its metadata node
    std::vector<PixelFormat> formats;  // listed for the node's buffer type
    std::vector<Control> controls;
    std::shared_ptr<ControlModel> controlModel;         // replaces `controls` when set
    std::shared_ptr<ExtensionUnitModel> extensionUnit;  // UVCIOC_CTRL_QUERY; ENOENT without one
    // A node that is not a V4L2 device but answers MEDIA_IOC_DEVICE_INFO (QUERYCAP: ENOTTY).
    std::optional<MediaDeviceInfo> mediaInfoOnly;
    std::map<std::string, std::string> properties;  // extra udev properties (override defaults)
    std::string sysfsParent;  // device folder under /sys; set by the USB camera for its nodes
    Presence presence = Presence::Node;
};

// A pad of a media entity; its index is its position in `MediaEntity::pads`.
struct MediaPad {
    uint32_t flags = MEDIA_PAD_FL_SINK;  // MEDIA_PAD_FL_SINK or MEDIA_PAD_FL_SOURCE
};

// An entity of a media graph. Its interface (if any) is what gives the entity a device node.
struct MediaEntity {
    std::string name;  // a sensor's name carries its I2C bus and address: "zems 2-0048"
    uint32_t function = MEDIA_ENT_F_V4L2_SUBDEV_UNKNOWN;
    uint32_t flags = 0;
    std::vector<MediaPad> pads;
    // MEDIA_INTF_T_V4L_VIDEO (node: videoN), MEDIA_INTF_T_V4L_SUBDEV (node: v4l-subdevN), another
    // interface type (device numbers 0:0), or 0 for an entity without an interface.
    uint32_t interfaceType = 0;
    int node = -1;
};

// A link of a media graph between entities named in the same graph. A data link joins a source
// pad to a sink pad; an ancillary link (flags MEDIA_LNK_FL_ANCILLARY_LINK) joins two entities and
// ignores the pads.
struct MediaLink {
    std::string source;
    uint32_t sourcePad = 0;
    std::string sink;
    uint32_t sinkPad = 0;
    uint32_t flags = MEDIA_LNK_FL_ENABLED;
};

// A media-controller device (/dev/mediaN) and its graph. Object ids are made as the kernel
// makes them: type in the top byte (entities 0, pads 1, links 2, interfaces 3), then one counter.
struct MediaDevice {
    int number = 0;
    MediaDeviceInfo info;
    std::vector<MediaEntity> entities;
    std::vector<MediaLink> links;
    // topology_version of successive MEDIA_IOC_G_TOPOLOGY answers; the last one repeats. A list
    // such as {1, 2, 2} makes a reader see the graph change after its sizing call.
    std::vector<uint64_t> topologyVersions = {1};
    std::string sysfsParent = "/devices/platform/media";
    Presence presence = Presence::Node;
};

// One media-bus code of a sub-device pad with the frame sizes it offers.
struct MbusFrameSize {
    uint32_t minWidth = 0, maxWidth = 0, minHeight = 0, maxHeight = 0;
    std::vector<Fraction> intervals;  // VIDIOC_SUBDEV_ENUM_FRAME_INTERVAL for sizes in range

    static MbusFrameSize Fixed(uint32_t width, uint32_t height, const std::vector<uint32_t>& fps);
};
struct MbusCode {
    uint32_t pad = 0;
    uint32_t code = 0;  // MEDIA_BUS_FMT_*
    std::vector<MbusFrameSize> sizes;
};

// A route of a sub-device routing table.
struct SubdevRoute {
    uint32_t sinkPad = 0, sinkStream = 0, sourcePad = 1, sourceStream = 0;
    uint32_t flags = 1;  // V4L2_SUBDEV_ROUTE_FL_ACTIVE
};

// The form of the routing call a sub-device takes, as kernels differ: the first 40-byte table
// (a sizing call fails with ENOSPC) or the later 64-byte one with len_routes (a sizing call
// succeeds). The other form's request number fails with ENOTTY.
enum class RoutingForm { First, WithLength };

// A pad format a sub-device starts with (VIDIOC_SUBDEV_G_FMT before any S_FMT). Formats are kept
// per (which, pad, stream); the stream is the word after the format in v4l2_subdev_format.
struct SubdevPadFormat {
    uint32_t pad = 0;
    uint32_t stream = 0;
    v4l2_mbus_framefmt format{};
};

// A V4L2 sub-device node (/dev/v4l-subdevN, sysfs /sys/class/video4linux/v4l-subdevN).
struct SubdevNode {
    int number = 0;
    std::string name;  // sysfs "name": the entity's name
    std::vector<MbusCode> codes;
    std::vector<SubdevPadFormat> formats;
    std::optional<std::vector<SubdevRoute>> routes;  // none: G_ROUTING fails with ENOTTY
    RoutingForm routingForm = RoutingForm::First;
    std::vector<Control> controls;
    std::shared_ptr<ControlModel> controlModel;
    std::string sysfsParent = "/devices/platform/subdev";
    Presence presence = Presence::Node;
};

// An I2C adapter (/dev/i2c-N). Without a bus model every I2C_RDWR fails with ENXIO, as a bus
// where no device acknowledges its address.
struct I2cAdapter {
    int number = 0;
    std::string name;  // sysfs "name" of the adapter
    std::shared_ptr<I2cBusModel> bus;
    std::string sysfsParent = "/devices/platform/i2c";  // the adapter is sysfsParent/i2c-N
    Presence presence = Presence::Node;
};

// A UVC camera on USB: the usb_device record (libusb enumerates it), its video-control interface
// and its video nodes (capture and metadata, sharing the bus_info "usb-<hcd>-<port>").
struct UsbCamera {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t bcdDevice = 0x0100;
    uint16_t bcdUsb = 0x0200;
    std::string manufacturer;
    std::string product;
    std::optional<std::string> serial;  // no "serial" attribute when empty
    int busnum = 1;
    // Ports from the root hub: "2" is /sys/.../usb1/1-2, "2.3" is port 3 of a hub on port 2
    // (the hub is emulated as well).
    std::string port = "1";
    int devnum = 0;             // 0: the next free address on the bus
    std::string speed = "480";  // sysfs "speed" in Mbit/s: 1.5, 12, 480, 5000, 10000
    std::string hostController = "xhci-hcd.0.auto";
    std::vector<VideoNode> videoNodes;
};

// A whole board. Boards are values: presets return them, tests append to and edit them.
struct Board {
    std::vector<UsbCamera> usbCameras;
    std::vector<MediaDevice> mediaDevices;
    std::vector<VideoNode> videoNodes;  // nodes outside USB cameras (MIPI capture nodes)
    std::vector<SubdevNode> subdevs;
    std::vector<I2cAdapter> i2cAdapters;
    // Extra entries of /dev that are symbolic links: {"camera0", "video0"} makes /dev/camera0
    // point at the text "video0". umockdev reports device numbers by path, so stat() through the
    // link does not give the target's numbers; stat() of the target does.
    std::vector<std::pair<std::string, std::string>> devLinks;

    // Appends every device of `other`.
    Board& Merge(const Board& other);
    // Lookups by what a device is, for tweaking a preset; null when absent.
    VideoNode* FindVideoNode(int number);
    VideoNode* FindVideoNode(const std::string& name);  // by sysfs name, or card when unnamed
    SubdevNode* FindSubdev(const std::string& name);
    MediaDevice* FindMediaDevice(int number);
    I2cAdapter* FindI2cAdapter(int number);
};

// The /dev path of a described node ("/dev/video4", "/dev/v4l-subdev0", ...).
std::string DevicePath(const VideoNode& node);
std::string DevicePath(const SubdevNode& node);
std::string DevicePath(const MediaDevice& device);
std::string DevicePath(const I2cAdapter& adapter);

// Helpers for media graphs in descriptions.
MediaEntity* FindEntity(MediaDevice& device, const std::string& name);
// Removes the data links between the two entities; returns how many were removed.
int RemoveLinks(MediaDevice& device, const std::string& source, const std::string& sink);

}  // namespace board
