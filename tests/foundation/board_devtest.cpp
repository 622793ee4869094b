// Tests of the emulated board itself, where it is easy to get wrong: pointers inside ioctl
// arguments, kernel answer conventions (counts, ENOSPC), failure injection and the USB records
// libusb and udev read.
#include <fcntl.h>
#include <libudev.h>
#include <libusb-1.0/libusb.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <linux/media.h>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include <mutex>
#include <system_error>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "BoardPresets.h"
#include "EmulatedBoard.h"
#include "foundation/IoctlHelpers.h"
#include "foundation/UniqueFD.h"
#include "foundation/V4L2SubdevRouting.h"

namespace {

// A failed open gives a UniqueFD that tests false, and errno is left as open set it, which the
// BoardNodes test reads right after.
UniqueFD OpenNode(const std::string& path) {
    return UniqueFD(::open(path.c_str(), O_RDWR));
}

// Only the text before the first newline is kept, which drops the trailing newline of a sysfs
// attribute; a file that cannot be opened gives an empty string.
std::string FirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// ---- UVC camera ----

class UvcCameraBoard : public ::testing::Test {
protected:
    // The first camera has a serial, sits on port 2.3 and numbers its nodes from video4; the
    // second has no serial, sits on port 1, numbers from video6, and its speed string is set to
    // 12.
    static board::Board Description() {
        board::Board desc;
        desc.usbCameras.push_back(
            board::UvcCamera(0x1209, 0x4c01, "Lentara UVC A", "SN0042", "2.3", 4));
        desc.usbCameras.push_back(
            board::UvcCamera(0x1209, 0x4c02, "Lentara UVC B", std::nullopt, "1", 6));
        desc.usbCameras.back().speed = "12";
        return desc;
    }
    // A member built for each test, so every test starts from a fresh board and the next test does
    // not see this one's nodes.
    board::EmulatedBoard board_{Description()};
};

// The capture node and the metadata node of one camera both report a bus_info built from the
// camera's port, which is how a caller can pair them.
TEST_F(UvcCameraBoard, CaptureAndMetadataNodesShareTheBusInfo) {
    v4l2_capability capture{}, metadata{};
    UniqueFD fd4 = OpenNode("/dev/video4"), fd5 = OpenNode("/dev/video5");
    ASSERT_TRUE(fd4 && fd5);
    ASSERT_TRUE(VideoIoctl(fd4.get(), VIDIOC_QUERYCAP, &capture).ok());
    ASSERT_TRUE(VideoIoctl(fd5.get(), VIDIOC_QUERYCAP, &metadata).ok());
    EXPECT_STREQ(reinterpret_cast<char*>(capture.driver), "uvcvideo");
    EXPECT_STREQ(reinterpret_cast<char*>(capture.card), "Lentara UVC A");
    EXPECT_STREQ(reinterpret_cast<char*>(capture.bus_info), "usb-xhci-hcd.0.auto-2.3");
    EXPECT_STREQ(reinterpret_cast<char*>(metadata.bus_info), "usb-xhci-hcd.0.auto-2.3");
    EXPECT_TRUE(capture.capabilities & V4L2_CAP_DEVICE_CAPS);
    EXPECT_TRUE(metadata.device_caps & V4L2_CAP_META_CAPTURE);
}

TEST_F(UvcCameraBoard, FormatSizeAndIntervalEnumerationEndsWithEinval) {
    UniqueFD fd = OpenNode("/dev/video4");
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>> listed;  // fourcc, w, h, fps
    v4l2_fmtdesc desc{};
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    IoctlResult r;
    // Each level counts its index up from 0 until the board answers an error; only the outermost
    // loop keeps its result, and that last error must be EINVAL, the end-of-list answer.
    for (; (r = VideoIoctl(fd.get(), VIDIOC_ENUM_FMT, &desc)).ok(); ++desc.index) {
        v4l2_frmsizeenum size{};
        size.pixel_format = desc.pixelformat;
        for (; VideoIoctl(fd.get(), VIDIOC_ENUM_FRAMESIZES, &size).ok(); ++size.index) {
            v4l2_frmivalenum interval{};
            interval.pixel_format = desc.pixelformat;
            interval.width = size.discrete.width;
            interval.height = size.discrete.height;
            for (; VideoIoctl(fd.get(), VIDIOC_ENUM_FRAMEINTERVALS, &interval).ok();
                 ++interval.index) {
                // The rate is denominator over numerator of the interval, so an interval of 1/30 s
                // is listed as 30.
                listed.emplace_back(desc.pixelformat, size.discrete.width, size.discrete.height,
                                    interval.discrete.denominator / interval.discrete.numerator);
            }
        }
    }
    // The loop above stops only on a failed call, so r here holds the format enumeration's
    // terminating error.
    EXPECT_EQ(r.error, EINVAL);
    using Entry = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>;
    EXPECT_EQ(listed, (std::vector<Entry>{{V4L2_PIX_FMT_YUYV, 640, 480, 30},
                                          {V4L2_PIX_FMT_YUYV, 640, 480, 15},
                                          {V4L2_PIX_FMT_YUYV, 1280, 720, 30},
                                          {V4L2_PIX_FMT_MJPEG, 1920, 1080, 60},
                                          {V4L2_PIX_FMT_MJPEG, 1920, 1080, 30},
                                          {V4L2_PIX_FMT_MJPEG, 1280, 720, 60}}));
    // A multi-planar request on a single-planar node lists nothing.
    v4l2_fmtdesc mplane{};
    // The node is single-planar, so the enumeration for this type has no first entry.
    mplane.type = V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE;
    EXPECT_EQ(VideoIoctl(fd.get(), VIDIOC_ENUM_FMT, &mplane).error, EINVAL);
}

// The node is a character device with the video4linux major 81 and the number the camera was
// given, so udev can resolve it by device number alone to the sysfs path the board reports.
TEST_F(UvcCameraBoard, UdevFindsTheNodeByDeviceNumberWithItsUsbProperties) {
    struct stat st {};
    ASSERT_EQ(::stat("/dev/video4", &st), 0);
    ASSERT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(major(st.st_rdev), 81u);
    EXPECT_EQ(minor(st.st_rdev), 4u);

    udev* context = udev_new();
    ASSERT_NE(context, nullptr);
    udev_device* device = udev_device_new_from_devnum(context, 'c', st.st_rdev);
    ASSERT_NE(device, nullptr);
    // Vendor and product ids appear as four lowercase hex digits without a prefix, as udev sets
    // them.
    EXPECT_STREQ(udev_device_get_property_value(device, "ID_VENDOR_ID"), "1209");
    EXPECT_STREQ(udev_device_get_property_value(device, "ID_MODEL_ID"), "4c01");
    EXPECT_STREQ(udev_device_get_property_value(device, "ID_SERIAL_SHORT"), "SN0042");
    EXPECT_EQ(std::string(udev_device_get_syspath(device)), board_.SysfsPath("/dev/video4"));
    udev_device_unref(device);
    udev_unref(context);

    EXPECT_EQ(FirstLine("/sys/class/video4linux/video4/name"), "Lentara UVC A");
    // The serial is an attribute of the USB device, one directory above what the node's device
    // link points at.
    EXPECT_EQ(FirstLine("/sys/class/video4linux/video4/device/../serial"), "SN0042");
    // The second camera was described without a serial, so no serial file exists for it.
    EXPECT_FALSE(std::ifstream("/sys/class/video4linux/video6/device/../serial").is_open());
}

TEST_F(UvcCameraBoard, LibusbEnumeratesBothCamerasWithPortsAndSpeed) {
    libusb_context* context = nullptr;
    ASSERT_EQ(libusb_init(&context), 0);
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context, &list);
    ASSERT_GT(count, 0);
    struct Seen {
        std::vector<uint8_t> ports;
        int speed;
        int bus;
    };
    std::map<uint16_t, Seen> cameras;  // by product id
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor descriptor{};
        ASSERT_EQ(libusb_get_device_descriptor(list[i], &descriptor), 0);
        // The board adds hubs to reach nested ports; skipping them leaves only the two cameras in
        // the map.
        if (descriptor.bDeviceClass == LIBUSB_CLASS_HUB) {
            continue;
        }
        // libusb returns the path depth, or a negative error, which std::max turns into an empty
        // path.
        uint8_t ports[8];
        const int depth = libusb_get_port_numbers(list[i], ports, sizeof(ports));
        cameras[descriptor.idProduct] = {std::vector<uint8_t>(ports, ports + std::max(depth, 0)),
                                         libusb_get_device_speed(list[i]),
                                         libusb_get_bus_number(list[i])};
    }
    libusb_free_device_list(list, 1);
    libusb_exit(context);

    // Two entries means both cameras were found and no hub slipped through.
    ASSERT_EQ(cameras.size(), 2u);
    // Port string 2.3 becomes the path {2, 3}, one entry per level below the root.
    EXPECT_EQ(cameras[0x4c01].ports, (std::vector<uint8_t>{2, 3}));
    // The first camera keeps the board's default speed; the second, given the speed string 12,
    // reports full speed.
    EXPECT_EQ(cameras[0x4c01].speed, LIBUSB_SPEED_HIGH);
    EXPECT_EQ(cameras[0x4c01].bus, 1);
    EXPECT_EQ(cameras[0x4c02].ports, (std::vector<uint8_t>{1}));
    EXPECT_EQ(cameras[0x4c02].speed, LIBUSB_SPEED_FULL);
}

using UsbPlace = std::pair<int, std::vector<uint8_t>>;  // bus, port path

// Address of each non-hub USB device by its bus and port path, as libusb enumerates them now.
std::map<UsbPlace, int> UsbAddressesByPlace() {
    std::map<UsbPlace, int> addresses;
    libusb_context* context = nullptr;
    // When libusb cannot start, the map stays empty, so a later at() throws rather than finding an
    // address.
    if (libusb_init(&context) != 0) {
        return addresses;
    }
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context, &list);
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(list[i], &descriptor) != 0 ||
            descriptor.bDeviceClass == LIBUSB_CLASS_HUB) {
            continue;
        }
        uint8_t ports[8];
        const int depth = libusb_get_port_numbers(list[i], ports, sizeof(ports));
        // A later device at the same bus and path would replace an earlier entry; the boards used
        // here give each place one device.
        addresses[{libusb_get_bus_number(list[i]),
                   std::vector<uint8_t>(ports, ports + std::max(depth, 0))}] =
            libusb_get_device_address(list[i]);
    }
    // A negative count is an error and leaves no list to free.
    if (count >= 0) {
        libusb_free_device_list(list, 1);
    }
    libusb_exit(context);
    return addresses;
}

// The same by port path alone.
std::map<std::vector<uint8_t>, int> UsbAddressesByPort() {
    std::map<std::vector<uint8_t>, int> addresses;
    // The map iterates by bus first, so when two buses share a path, the entry of the higher bus
    // number is the one kept.
    for (const auto& [place, address] : UsbAddressesByPlace()) {
        addresses[place.second] = address;
    }
    return addresses;
}

// A device behind a hub on port 2 (port 3 of the hub, address 5) and one on port 1 (address 6),
// both on bus 1.
board::Board TwoUsbDevices() {
    board::Board desc;
    // Both devices share vendor and product ids, so only port and address tell them apart; devnum
    // sets the address each starts with.
    for (const auto& [port, devnum] : {std::pair<std::string, int>{"2.3", 5}, {"1", 6}}) {
        board::UsbCamera device;
        device.vendorId = 0x04B4;
        device.productId = 0x00F3;
        device.port = port;
        device.devnum = devnum;
        desc.usbCameras.push_back(device);
    }
    return desc;
}

TEST(UsbReplug, ADeviceComesBackOnItsPortUnderANewAddress) {
    // A third device, a UVC camera on port 3 with video nodes, is added to check that such a
    // device cannot be replugged.
    board::Board desc = TwoUsbDevices();
    desc.usbCameras.push_back(board::UvcCamera(0x1209, 0x4c01, "Lentara UVC A", "SN1", "3", 4));
    board::EmulatedBoard board(desc);
    using Addresses = std::map<std::vector<uint8_t>, int>;
    const std::vector<uint8_t> onHub = {2, 3};
    const std::vector<uint8_t> onRoot = {1};
    // Before any replug, the device behind the hub has the address it was described with.
    ASSERT_EQ(UsbAddressesByPort().at(onHub), 5);

    // Twice: the same names are added again after each removal.
    EXPECT_EQ(board.ReplugUsbDevice(1, "2.3"), "/dev/bus/usb/001/008");  // the next free one
    // The third argument chooses the new address, here 12.
    EXPECT_EQ(board.ReplugUsbDevice(1, "2.3", 12), "/dev/bus/usb/001/012");
    const Addresses now = UsbAddressesByPort();
    EXPECT_EQ(now.at(onHub), 12);
    EXPECT_EQ(now.at(onRoot), 6) << "the other device stays where it was";
    // The nodes of both earlier addresses, 5 and 8, are removed; only the latest address has a
    // node.
    EXPECT_NE(::access("/dev/bus/usb/001/005", F_OK), 0);
    EXPECT_NE(::access("/dev/bus/usb/001/008", F_OK), 0);
    EXPECT_EQ(::access("/dev/bus/usb/001/012", F_OK), 0);
    // The board's own node list follows the replug, not only the file system.
    const std::vector<std::string> nodes = board.Nodes();
    EXPECT_NE(std::find(nodes.begin(), nodes.end(), "/dev/bus/usb/001/012"), nodes.end());

    // Port 4 holds no device, so the replug is refused.
    EXPECT_THROW(board.ReplugUsbDevice(1, "4"), std::invalid_argument);
    EXPECT_THROW(board.ReplugUsbDevice(1, "1", 12), std::invalid_argument) << "address taken";
    EXPECT_THROW(board.ReplugUsbDevice(1, "3"), std::invalid_argument) << "has video nodes";
}

TEST(UsbReplug, ADeviceMovesToItsPortsPeerOnAnotherBusAndBack) {
    board::Board desc = TwoUsbDevices();
    board::EmulatedBoard board(desc);
    const UsbPlace first = {1, {2, 3}};
    const UsbPlace peer = {2, {2, 3}};
    const UsbPlace other = {1, {1}};

    // Bus 2 and its hub on port 2 are new: the hub takes address 2, the device 3.
    EXPECT_EQ(board.MoveUsbDevice(1, "2.3", 2, "2.3"), "/dev/bus/usb/002/003");
    // The bus-aware map is used because the same path now exists on bus 1 for the hub only and on
    // bus 2 for the device.
    std::map<UsbPlace, int> now = UsbAddressesByPlace();
    EXPECT_EQ(now.count(first), 0u);
    EXPECT_EQ(now[peer], 3);
    EXPECT_EQ(now[other], 6) << "the other device stays where it was";
    EXPECT_NE(::access("/dev/bus/usb/001/005", F_OK), 0);
    EXPECT_EQ(::access("/dev/bus/usb/002/003", F_OK), 0);
    // The sysfs path follows kernel naming: bus 2, root port 2, then port 3 of the hub on it.
    EXPECT_NE(board.SysfsPath("/dev/bus/usb/002/003").find("/usb2/2-2/2-2.3"), std::string::npos);

    // Back where it was, through the hub that stayed.
    EXPECT_EQ(board.MoveUsbDevice(2, "2.3", 1, "2.3", 9), "/dev/bus/usb/001/009");
    now = UsbAddressesByPlace();
    EXPECT_EQ(now.count(peer), 0u);
    EXPECT_EQ(now[first], 9);
    EXPECT_NE(::access("/dev/bus/usb/002/003", F_OK), 0);
    // The board's node list gains the address 9 node as well.
    const std::vector<std::string> nodes = board.Nodes();
    EXPECT_NE(std::find(nodes.begin(), nodes.end(), "/dev/bus/usb/001/009"), nodes.end());

    EXPECT_THROW(board.MoveUsbDevice(2, "2.3", 1, "4"), std::invalid_argument) << "gone from there";
    EXPECT_THROW(board.MoveUsbDevice(1, "2.3", 1, "1"), std::invalid_argument) << "port taken";
    EXPECT_THROW(board.MoveUsbDevice(1, "2.3", 1, "4", 6), std::invalid_argument)
        << "address taken";
}

// One kind of frame size, the size to ask intervals for, and whether the board should list
// intervals for that size.
struct SizeCase {
    const char* name;
    board::FrameSize size;
    uint32_t width, height;  // asked for intervals
    // True when the asked size lies inside the described size, so intervals should be listed.
    bool intervalsListed;
};

class FrameSizeKinds : public ::testing::TestWithParam<SizeCase> {};

// Each kind is a single VIDIOC_ENUM_FRAMESIZES entry: index 1 fails even for stepwise and
// continuous, whose whole range is described in the first entry.
TEST_P(FrameSizeKinds, OneEntryAndIntervalsOnlyForCoveredSizes) {
    const SizeCase& c = GetParam();
    board::Board desc;
    board::VideoNode node;
    node.number = 0;
    node.card = "sizes";
    node.busInfo = "platform:sizes";
    node.formats = {{V4L2_PIX_FMT_GREY, "Grey", 0, {c.size}}};
    desc.videoNodes.push_back(node);
    board::EmulatedBoard emulated(desc);
    UniqueFD fd = OpenNode("/dev/video0");

    v4l2_frmsizeenum size{};
    size.pixel_format = V4L2_PIX_FMT_GREY;
    ASSERT_TRUE(VideoIoctl(fd.get(), VIDIOC_ENUM_FRAMESIZES, &size).ok());
    EXPECT_EQ(size.type, c.size.type);
    // Discrete entries carry no step fields, so the stepwise fields are checked only for stepwise
    // and continuous kinds, which share the same union member.
    if (c.size.type != V4L2_FRMSIZE_TYPE_DISCRETE) {
        EXPECT_EQ(size.stepwise.min_width, c.size.minWidth);
        EXPECT_EQ(size.stepwise.max_height, c.size.maxHeight);
        EXPECT_EQ(size.stepwise.step_width, c.size.stepWidth);
    }
    size.index = 1;
    EXPECT_EQ(VideoIoctl(fd.get(), VIDIOC_ENUM_FRAMESIZES, &size).error, EINVAL);

    v4l2_frmivalenum interval{};
    interval.pixel_format = V4L2_PIX_FMT_GREY;
    interval.width = c.width;
    interval.height = c.height;
    const IoctlResult r = VideoIoctl(fd.get(), VIDIOC_ENUM_FRAMEINTERVALS, &interval);
    // Intervals exist only for a size the entry covers: the exact size for discrete, a size on the
    // step grid for stepwise, and any size within the bounds for continuous.
    EXPECT_EQ(r.ok(), c.intervalsListed);
    if (r.ok()) {
        EXPECT_EQ(interval.type, c.size.intervals.type);
    }
}

// StepwiseOnStep asks for 336x248, which is 320+16 by 240+8, one step above the minimum on each
// axis; StepwiseOffStep asks for width 330, ten above 320 and not a multiple of the 16 step.
// ContinuousInRange asks for 1001x7, inside 1..4096 by 1..2160; ContinuousBeyond asks for width
// 4097, one past the maximum.
INSTANTIATE_TEST_SUITE_P(
    Sizes, FrameSizeKinds,
    ::testing::Values(
        SizeCase{"DiscreteExact",
                 board::FrameSize::Discrete(640, 480, board::FrameIntervals::Fps({30})), 640, 480,
                 true},
        SizeCase{"DiscreteOther",
                 board::FrameSize::Discrete(640, 480, board::FrameIntervals::Fps({30})), 640, 360,
                 false},
        SizeCase{
            "StepwiseOnStep",
            board::FrameSize::Stepwise(320, 1920, 16, 240, 1080, 8,
                                       board::FrameIntervals::Stepwise({1, 60}, {1, 5}, {1, 1})),
            336, 248, true},
        SizeCase{"StepwiseOffStep",
                 board::FrameSize::Stepwise(320, 1920, 16, 240, 1080, 8,
                                            board::FrameIntervals::Fps({30})),
                 330, 248, false},
        SizeCase{"ContinuousInRange",
                 board::FrameSize::Continuous(1, 4096, 1, 2160,
                                              board::FrameIntervals::Continuous({1, 120}, {1, 1})),
                 1001, 7, true},
        SizeCase{"ContinuousBeyond",
                 board::FrameSize::Continuous(1, 4096, 1, 2160, board::FrameIntervals::Fps({30})),
                 4097, 7, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- extension unit ----

class RecordingUnit : public board::ExtensionUnitModel {
public:
    // Answers unit 3 only, and ENOENT for any other. SET_CUR stores the bytes the caller sent; any
    // other query fills the buffer with selector, selector+1 and so on, so a read shows the data
    // reached the caller's buffer through the pointer inside the query.
    int HandleQuery(uint8_t unit, uint8_t selector, uint8_t query, uint16_t size,
                    uint8_t* data) override {
        // The lock guards written, which the test reads after the ioctl has returned.
        std::lock_guard<std::mutex> lock(mutex);
        if (unit != 3) {
            return ENOENT;
        }
        if (query == UVC_SET_CUR) {
            written.assign(data, data + size);
        } else {
            for (uint16_t i = 0; i < size; ++i) {
                data[i] = static_cast<uint8_t>(selector + i);
            }
        }
        return 0;
    }
    std::mutex mutex;
    std::vector<uint8_t> written;
};

TEST_F(UvcCameraBoard, ExtensionUnitQueriesReachTheModelWithTheirData) {
    auto unit = std::make_shared<RecordingUnit>();
    UniqueFD fd = OpenNode("/dev/video4");
    uint8_t buffer[4] = {9, 8, 7, 6};
    // Unit 3, selector 0x10, four bytes; the data pointer sits inside the ioctl argument, so the
    // board must follow it to reach the bytes.
    uvc_xu_control_query query{3, 0x10, UVC_SET_CUR, sizeof(buffer), buffer};
    EXPECT_EQ(VideoIoctl(fd.get(), UVCIOC_CTRL_QUERY, &query).error, ENOENT);  // no model yet

    board_.SetExtensionUnitModel("/dev/video4", unit);
    // Once a model is set, a query for its unit succeeds, and the model sees the caller's four
    // bytes.
    ASSERT_TRUE(VideoIoctl(fd.get(), UVCIOC_CTRL_QUERY, &query).ok());
    EXPECT_EQ(unit->written, (std::vector<uint8_t>{9, 8, 7, 6}));

    query.query = UVC_GET_CUR;
    ASSERT_TRUE(VideoIoctl(fd.get(), UVCIOC_CTRL_QUERY, &query).ok());
    // GET_CUR with selector 0x10 and size 4 gives 0x10 to 0x13, written back over the bytes sent
    // before.
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4),
              (std::vector<uint8_t>{0x10, 0x11, 0x12, 0x13}));

    // The model answers ENOENT for unit 4, and the board passes that error to the caller
    // unchanged.
    query.unit = 4;
    EXPECT_EQ(VideoIoctl(fd.get(), UVCIOC_CTRL_QUERY, &query).error, ENOENT);
}

TEST_F(UvcCameraBoard, ControlsClampAndRefuseUnknownIds) {
    UniqueFD fd = OpenNode("/dev/video4");
    v4l2_control control{V4L2_CID_WHITE_BALANCE_TEMPERATURE, 9999};
    // A value past the control's maximum is accepted and clamped, not refused.
    ASSERT_TRUE(VideoIoctl(fd.get(), VIDIOC_S_CTRL, &control).ok());
    // 9999 was clamped to the maximum, 6500, as both the board's record and a read through the
    // node show.
    EXPECT_EQ(board_.ControlValue("/dev/video4", V4L2_CID_WHITE_BALANCE_TEMPERATURE), 6500);
    control = {V4L2_CID_WHITE_BALANCE_TEMPERATURE, 0};
    ASSERT_TRUE(VideoIoctl(fd.get(), VIDIOC_G_CTRL, &control).ok());
    EXPECT_EQ(control.value, 6500);

    // A control the camera does not have is refused with EINVAL.
    v4l2_control unknown{V4L2_CID_HUE, 0};
    EXPECT_EQ(VideoIoctl(fd.get(), VIDIOC_G_CTRL, &unknown).error, EINVAL);

    v4l2_queryctrl query{};
    query.id = V4L2_CID_BRIGHTNESS;
    // QUERYCTRL reports the range the board clamps against.
    ASSERT_TRUE(VideoIoctl(fd.get(), VIDIOC_QUERYCTRL, &query).ok());
    EXPECT_EQ(query.minimum, -64);
    EXPECT_EQ(query.maximum, 64);
}

// ---- failure injection and the request log ----

TEST_F(UvcCameraBoard, FailsOnlyTheNthCallOfTheRequest) {
    // Only the second QUERYCAP on this node fails, with EIO; the calls before and after it
    // succeed.
    board_.FailRequest("/dev/video4", VIDIOC_QUERYCAP, EIO, 2);
    UniqueFD fd = OpenNode("/dev/video4");
    v4l2_capability cap{};
    EXPECT_TRUE(VideoIoctl(fd.get(), VIDIOC_QUERYCAP, &cap).ok());
    EXPECT_EQ(VideoIoctl(fd.get(), VIDIOC_QUERYCAP, &cap).error, EIO);
    EXPECT_TRUE(VideoIoctl(fd.get(), VIDIOC_QUERYCAP, &cap).ok());

    // The log records every call, the failed one included, with the error it got.
    const auto log = board_.Log("/dev/video4");
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1].request, static_cast<unsigned long>(VIDIOC_QUERYCAP));
    EXPECT_EQ(log[1].error, EIO);
    // CallCount counts the failed call too.
    EXPECT_EQ(board_.CallCount("/dev/video4", VIDIOC_QUERYCAP), 3u);
}

TEST_F(UvcCameraBoard, StopsAnsweringAfterTheGivenCalls) {
    // After one answered call, every request fails with ENODEV whatever its kind, until
    // ClearFaults lifts the fault.
    board_.StopAnswering("/dev/video4", ENODEV, 1);
    UniqueFD fd = OpenNode("/dev/video4");
    v4l2_capability cap{};
    v4l2_fmtdesc desc{};
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    EXPECT_TRUE(VideoIoctl(fd.get(), VIDIOC_QUERYCAP, &cap).ok());
    EXPECT_EQ(VideoIoctl(fd.get(), VIDIOC_ENUM_FMT, &desc).error, ENODEV);
    EXPECT_EQ(VideoIoctl(fd.get(), VIDIOC_QUERYCAP, &cap).error, ENODEV);
    board_.ClearFaults("/dev/video4");
    EXPECT_TRUE(VideoIoctl(fd.get(), VIDIOC_QUERYCAP, &cap).ok());
}

TEST(BoardNodes, MissingDirectoryAndLinkedNodesAndUnknownRequests) {
    board::Board desc;
    // The camera's capture node is used as a template for three nodes; its busInfo is replaced
    // with a plain value.
    desc.videoNodes.push_back(board::UvcCamera(1, 2, "a", std::nullopt, "1", 0).videoNodes[0]);
    desc.videoNodes[0].busInfo = "usb-x-1";
    // Copies at numbers 1 and 2: one left out of /dev and one present there as a directory; sysfs
    // still describes both, as video1's name shows below.
    for (auto [number, presence] :
         {std::pair{1, board::Presence::Missing}, {2, board::Presence::Directory}}) {
        board::VideoNode node = desc.videoNodes[0];
        node.number = number;
        node.presence = presence;
        desc.videoNodes.push_back(node);
    }
    // devLinks makes /dev/camera0 a relative symbolic link to video0.
    desc.devLinks.push_back({"camera0", "video0"});
    board::EmulatedBoard emulated(desc);
    struct stat st {};
    ASSERT_EQ(::lstat("/dev/camera0", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    char target[16] = {};
    // readlink does not terminate the string; the buffer was zeroed and one byte kept back, so
    // target ends after the six characters of video0.
    EXPECT_EQ(::readlink("/dev/camera0", target, sizeof(target) - 1), 6);
    EXPECT_STREQ(target, "video0");
    // Cleared so the check below sees only the value the failing open set.
    errno = 0;
    EXPECT_FALSE(OpenNode("/dev/video1"));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(OpenNode("/dev/video2"));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(FirstLine("/sys/class/video4linux/video1/name"), "a");

    UniqueFD fd = OpenNode("/dev/video0");
    media_device_info info{};
    // A video node does not answer the media query and gives ENOTTY, as for an unsupported ioctl.
    EXPECT_EQ(MediaIoctl(fd.get(), MEDIA_IOC_DEVICE_INFO, &info).error, ENOTTY);

    // A node that is no V4L2 device but answers the media query.
    board::Board mediaOnly;
    board::VideoNode node;
    node.number = 3;
    // mediaInfoOnly makes the node answer MEDIA_IOC_DEVICE_INFO and nothing of V4L2, as QUERYCAP
    // failing with ENOTTY shows.
    node.mediaInfoOnly = board::MediaDeviceInfo{"isp-driver", "", "", "", 0, 0, 0};
    mediaOnly.videoNodes.push_back(node);
    // Add extends the running board with more nodes.
    emulated.Add(mediaOnly);
    UniqueFD fd3 = OpenNode("/dev/video3");
    v4l2_capability cap{};
    EXPECT_EQ(VideoIoctl(fd3.get(), VIDIOC_QUERYCAP, &cap).error, ENOTTY);
    ASSERT_TRUE(MediaIoctl(fd3.get(), MEDIA_IOC_DEVICE_INFO, &info).ok());
    EXPECT_STREQ(info.driver, "isp-driver");
    // Adding the first description again is refused with invalid_argument.
    EXPECT_THROW(emulated.Add(desc), std::invalid_argument);  // every path is taken already
}

// The pseudo-terminals the process holds (umockdev makes one for each video node).
size_t OpenTerminalMasters() {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // The error_code form returns an empty path rather than throwing when an entry cannot be
        // read, and such an entry is not counted.
        if (std::filesystem::read_symlink(entry.path(), error) == "/dev/ptmx") {
            ++count;
        }
    }
    return count;
}

// A board leaves nothing to the next: not the terminals of its nodes, and not the failed opens
// of its nodes (an ioctl() on -1, the descriptor of a node that never opened, fails with EBADF
// there, and does not wait for an answer that never comes).
TEST(BoardNodes, ABoardLeavesNothingToTheNext) {
    // Counted before the board so that terminals held for other reasons do not affect the
    // comparison.
    const size_t terminals = OpenTerminalMasters();
    {
        board::Board desc = board::ImxBoard();
        // The media node is present as a directory and the first video node is missing, so both
        // opens below fail.
        desc.mediaDevices[0].presence = board::Presence::Directory;
        desc.videoNodes[0].presence = board::Presence::Missing;
        board::EmulatedBoard first(desc);
        EXPECT_FALSE(OpenNode("/dev/media0"));
        EXPECT_FALSE(OpenNode(board::DevicePath(desc.videoNodes[0])));
    }
    // Equal counts show the first board closed all the terminals of its nodes when it was
    // destroyed.
    EXPECT_EQ(OpenTerminalMasters(), terminals);
    board::EmulatedBoard second(board::ImxBoard());
    // Shared with the detached thread so it can still set a value after the test has stopped
    // waiting for it.
    auto answer = std::make_shared<std::promise<int>>();
    std::future<int> error = answer->get_future();
    // On a thread of its own, so that a wait that never ends fails the test instead of hanging it.
    std::thread([answer] {
        media_device_info info{};
        answer->set_value(MediaIoctl(-1, MEDIA_IOC_DEVICE_INFO, &info).error);
    }).detach();
    // Ten seconds is the limit after which the call counts as hung rather than slow.
    ASSERT_EQ(error.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "ioctl(-1) waits on the first board's handler";
    // -1 is no descriptor, so the call must fail with EBADF.
    EXPECT_EQ(error.get(), EBADF);
}

// ---- media graph ----

class MediaGraphBoard : public ::testing::Test {
protected:
    static board::Board Description() {
        // ImxBoard with one sensor; topologyVersions makes the first two G_TOPOLOGY calls report 7
        // and then 8.
        board::Board desc = board::ImxBoard({"zems 2-0048"});
        desc.mediaDevices[0].topologyVersions = {7, 8};
        return desc;
    }
    board::EmulatedBoard board_{Description()};
    // Members initialize in declaration order, so the board exists before /dev/media0 is opened.
    UniqueFD fd_ = OpenNode("/dev/media0");
};

TEST_F(MediaGraphBoard, CountsWithoutArraysThenEveryArrayResolved) {
    media_v2_topology topology{};
    // The first call has null array pointers and zero counts: only the counts and the version are
    // filled in.
    ASSERT_TRUE(MediaIoctl(fd_.get(), MEDIA_IOC_G_TOPOLOGY, &topology).ok());
    EXPECT_EQ(topology.topology_version, 7u);
    ASSERT_EQ(topology.num_entities, 4u);  // sensor, csi2, csi, capture
    ASSERT_EQ(topology.num_interfaces, 4u);
    ASSERT_EQ(topology.num_pads, 6u);
    ASSERT_EQ(topology.num_links, 3u + 4u);  // data links and interface links

    std::vector<media_v2_entity> entities(topology.num_entities);
    std::vector<media_v2_interface> interfaces(topology.num_interfaces);
    std::vector<media_v2_pad> pads(topology.num_pads);
    std::vector<media_v2_link> links(topology.num_links);
    // Pointers go in as integers, as the kernel interface has them; the board must write the
    // arrays through them.
    topology.ptr_entities = reinterpret_cast<uintptr_t>(entities.data());
    topology.ptr_interfaces = reinterpret_cast<uintptr_t>(interfaces.data());
    topology.ptr_pads = reinterpret_cast<uintptr_t>(pads.data());
    topology.ptr_links = reinterpret_cast<uintptr_t>(links.data());
    ASSERT_TRUE(MediaIoctl(fd_.get(), MEDIA_IOC_G_TOPOLOGY, &topology).ok());
    // The second call reports the next version from the list.
    EXPECT_EQ(topology.topology_version, 8u);

    EXPECT_STREQ(entities[0].name, "zems 2-0048");
    EXPECT_STREQ(entities[3].name, "csi.0 capture");
    EXPECT_EQ(pads[0].entity_id, entities[0].id);
    EXPECT_EQ(pads[0].flags, static_cast<uint32_t>(MEDIA_PAD_FL_SOURCE));
    EXPECT_EQ(pads[0].id >> 24, 1u);  // kernel object type: pad
    // The first data link runs from the sensor's source pad to the second pad of the graph.
    EXPECT_EQ(links[0].source_id, pads[0].id);
    EXPECT_EQ(links[0].sink_id, pads[1].id);

    // The interface of the capture entity leads to the node with the same device number.
    std::map<uint32_t, const media_v2_interface*> byId;
    for (const auto& i : interfaces) {
        byId[i.id] = &i;
    }
    const media_v2_interface* capture = nullptr;
    for (const auto& link : links) {
        // Interface links point from an interface to an entity; the one ending at the capture
        // entity names the capture interface.
        if ((link.flags & MEDIA_LNK_FL_LINK_TYPE) == MEDIA_LNK_FL_INTERFACE_LINK &&
            link.sink_id == entities[3].id) {
            capture = byId[link.source_id];
        }
    }
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(capture->intf_type, static_cast<uint32_t>(MEDIA_INTF_T_V4L_VIDEO));
    struct stat st {};
    ASSERT_EQ(::stat("/dev/video0", &st), 0);
    // The device number in the graph must match the /dev node, which is how a caller finds the
    // node for an entity.
    EXPECT_EQ(capture->devnode.major, major(st.st_rdev));
    EXPECT_EQ(capture->devnode.minor, minor(st.st_rdev));
}

TEST_F(MediaGraphBoard, TooSmallArrayFailsWithEnospc) {
    std::vector<media_v2_entity> entities(2);
    media_v2_topology topology{};
    topology.num_entities = 2;
    topology.ptr_entities = reinterpret_cast<uintptr_t>(entities.data());
    // Space for 2 entries when the graph has 4 fails with ENOSPC rather than writing past the
    // array.
    EXPECT_EQ(MediaIoctl(fd_.get(), MEDIA_IOC_G_TOPOLOGY, &topology).error, ENOSPC);
}

TEST_F(MediaGraphBoard, SetupLinkChangesMutableLinksOnly) {
    media_device_info info{};
    ASSERT_TRUE(MediaIoctl(fd_.get(), MEDIA_IOC_DEVICE_INFO, &info).ok());
    EXPECT_STREQ(info.model, "FSL Capture Media Device");

    media_v2_topology topology{};
    std::vector<media_v2_entity> entities(4);
    topology.num_entities = 4;
    topology.ptr_entities = reinterpret_cast<uintptr_t>(entities.data());
    // Only the entities are requested; the other arrays stay null with zero counts, and the call
    // still succeeds.
    ASSERT_TRUE(MediaIoctl(fd_.get(), MEDIA_IOC_G_TOPOLOGY, &topology).ok());

    media_link_desc link{};
    // Pads are given by entity id and pad index; flags 0 disables the link from csi2 pad 1 to csi
    // pad 0, and LinkFlags reads it back by entity names.
    link.source = {entities[1].id, 1, MEDIA_PAD_FL_SOURCE, {}};
    link.sink = {entities[2].id, 0, MEDIA_PAD_FL_SINK, {}};
    link.flags = 0;
    ASSERT_TRUE(MediaIoctl(fd_.get(), MEDIA_IOC_SETUP_LINK, &link).ok());
    EXPECT_EQ(board_.LinkFlags("/dev/media0", "mipi-csi2.0", 1, "csi.0", 0), 0u);

    link.source = {entities[2].id, 1, MEDIA_PAD_FL_SOURCE, {}};
    link.sink = {entities[3].id, 0, MEDIA_PAD_FL_SINK, {}};
    // The link from csi to its capture entity is immutable, so even an existing link is refused.
    EXPECT_EQ(MediaIoctl(fd_.get(), MEDIA_IOC_SETUP_LINK, &link).error, EINVAL);  // immutable
    link.sink.index = 5;
    EXPECT_EQ(MediaIoctl(fd_.get(), MEDIA_IOC_SETUP_LINK, &link).error, EINVAL);  // no such link
}

// ---- sub-devices ----

class TiBoardTest : public ::testing::Test {
protected:
    // Two sensors, named in the order their sub-devices are numbered.
    board::EmulatedBoard board_{board::TiBoard({"zems 4-0048", "zemi-ap1302 5-003c"})};
};

TEST_F(TiBoardTest, RoutingAnswersTheCountWithEnospcThenTheRoutes) {
    // Sub-devices: sensors 0 and 1, deserializer 2, bridge 3, receiver 4.
    UniqueFD fd = OpenNode("/dev/v4l-subdev4");
    ASSERT_TRUE(fd);
    // num_routes starts at 0, so the first call can only report the count, answered with ENOSPC.
    LxSubdevRouting routing{};
    routing.which = V4L2_SUBDEV_FORMAT_ACTIVE;
    const IoctlResult sizing = SubdevIoctl(fd.get(), kLxSubdevGetRouting, &routing);
    EXPECT_EQ(sizing.error, ENOSPC);
    ASSERT_EQ(routing.num_routes, 2u);

    // The array is sized from the count the first call returned.
    std::vector<v4l2_subdev_route> routes(routing.num_routes);
    routing.routes = reinterpret_cast<uintptr_t>(routes.data());
    ASSERT_TRUE(SubdevIoctl(fd.get(), kLxSubdevGetRouting, &routing).ok());
    // Route 1 takes stream 1 of sink pad 0 to stream 1 of source pad 2.
    EXPECT_EQ(routes[1].sink_pad, 0u);
    EXPECT_EQ(routes[1].sink_stream, 1u);
    EXPECT_EQ(routes[1].source_pad, 2u);
    EXPECT_EQ(routes[1].source_stream, 1u);

    UniqueFD sensor = OpenNode("/dev/v4l-subdev0");
    LxSubdevRouting none{};
    // A sensor has no routing and answers ENOTTY.
    EXPECT_EQ(SubdevIoctl(sensor.get(), kLxSubdevGetRouting, &none).error, ENOTTY);
    // The second name given to TiBoard is v4l-subdev1's name.
    EXPECT_EQ(FirstLine("/sys/class/video4linux/v4l-subdev1/name"), "zemi-ap1302 5-003c");
}

TEST_F(TiBoardTest, SensorCodesSizesIntervalsAndFormats) {
    UniqueFD fd = OpenNode("/dev/v4l-subdev0");
    v4l2_subdev_mbus_code_enum code{};
    // TRY is enough to enumerate; the enumeration does not change the stored formats.
    code.which = V4L2_SUBDEV_FORMAT_TRY;
    ASSERT_TRUE(SubdevIoctl(fd.get(), VIDIOC_SUBDEV_ENUM_MBUS_CODE, &code).ok());
    EXPECT_EQ(code.code, static_cast<uint32_t>(MEDIA_BUS_FMT_UYVY8_1X16));
    v4l2_subdev_frame_size_enum size{};
    size.code = code.code;
    ASSERT_TRUE(SubdevIoctl(fd.get(), VIDIOC_SUBDEV_ENUM_FRAME_SIZE, &size).ok());
    EXPECT_EQ(size.max_width, 1920u);
    v4l2_subdev_frame_interval_enum interval{};
    interval.code = code.code;
    interval.width = size.max_width;
    interval.height = size.max_height;
    // Index 1 asks for the second interval at the largest size; its denominator is 60.
    interval.index = 1;
    ASSERT_TRUE(SubdevIoctl(fd.get(), VIDIOC_SUBDEV_ENUM_FRAME_INTERVAL, &interval).ok());
    EXPECT_EQ(interval.interval.denominator, 60u);
    // Index 2 fails, so the sensor lists exactly two codes.
    code.index = 2;
    EXPECT_EQ(SubdevIoctl(fd.get(), VIDIOC_SUBDEV_ENUM_MBUS_CODE, &code).error, EINVAL);

    v4l2_subdev_format format{};
    format.which = V4L2_SUBDEV_FORMAT_ACTIVE;
    format.format.width = 1280;
    format.format.height = 720;
    format.format.code = MEDIA_BUS_FMT_YUYV8_2X8;
    ASSERT_TRUE(SubdevIoctl(fd.get(), VIDIOC_SUBDEV_S_FMT, &format).ok());
    v4l2_mbus_framefmt stored{};
    // S_FMT on pad 0, stream 0, stores the format on the board, and G_FMT returns what was stored.
    ASSERT_TRUE(board_.SubdevFormat("/dev/v4l-subdev0", 0, 0, V4L2_SUBDEV_FORMAT_ACTIVE, stored));
    EXPECT_EQ(stored.width, 1280u);
    v4l2_subdev_format read{};
    read.which = V4L2_SUBDEV_FORMAT_ACTIVE;
    ASSERT_TRUE(SubdevIoctl(fd.get(), VIDIOC_SUBDEV_G_FMT, &read).ok());
    EXPECT_EQ(read.format.code, static_cast<uint32_t>(MEDIA_BUS_FMT_YUYV8_2X8));
}

// ---- I2C ----

class EchoBus : public board::I2cBusModel {
public:
    // Answers only transfers whose first message addresses 0x48, otherwise ENXIO. A write is
    // recorded; a read fills byte i with the last written byte plus i, or 0 before any write, so a
    // write of {0x30, 0x40} then a three-byte read gives 0x40, 0x41, 0x42.
    int Transfer(std::vector<Message>& messages) override {
        std::lock_guard<std::mutex> lock(mutex);
        if (messages.empty() || messages[0].address != 0x48) {
            return ENXIO;
        }
        std::vector<uint8_t> last;
        for (Message& message : messages) {
            if (message.flags & I2C_M_RD) {
                for (std::size_t i = 0; i < message.data.size(); ++i) {
                    // The cast wraps, so a last byte of 0xFF followed by i of 1 gives 0x00.
                    message.data[i] = static_cast<uint8_t>(last.empty() ? 0 : last.back() + i);
                }
            } else {
                last = message.data;
                written.push_back(message.data);
            }
        }
        return 0;
    }
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> written;
};

TEST_F(TiBoardTest, I2cTransfersReachTheBusAndReadsComeBack) {
    auto bus = std::make_shared<EchoBus>();
    board_.SetI2cBusModel("/dev/i2c-4", bus);
    UniqueFD fd = OpenNode("/dev/i2c-4");
    ASSERT_TRUE(fd);
    // I2C_RETRIES and I2C_TIMEOUT take the value itself rather than a pointer; the board keeps
    // both.
    EXPECT_EQ(::ioctl(fd.get(), I2C_RETRIES, 5UL), 0);
    EXPECT_EQ(::ioctl(fd.get(), I2C_TIMEOUT, 150UL), 0);

    uint8_t address[2] = {0x30, 0x40};
    uint8_t value[3] = {};
    i2c_msg messages[2] = {{0x48, 0, sizeof(address), address},
                           {0x48, I2C_M_RD, sizeof(value), value}};
    // The message array and its data buffers are reached through pointers inside the argument, so
    // the board must follow two levels.
    i2c_rdwr_ioctl_data transfer{messages, 2};
    EXPECT_EQ(::ioctl(fd.get(), I2C_RDWR, &transfer), 2);  // the kernel answers the message count
    EXPECT_EQ(std::vector<uint8_t>(value, value + 3), (std::vector<uint8_t>{0x40, 0x41, 0x42}));
    ASSERT_EQ(bus->written.size(), 1u);
    EXPECT_EQ(bus->written[0], (std::vector<uint8_t>{0x30, 0x40}));

    // With address 0x50, the model answers ENXIO, which reaches the caller as -1 with errno set.
    messages[0].addr = messages[1].addr = 0x50;
    errno = 0;
    EXPECT_EQ(::ioctl(fd.get(), I2C_RDWR, &transfer), -1);
    EXPECT_EQ(errno, ENXIO);

    const board::I2cSettings settings = board_.I2c("/dev/i2c-4");
    EXPECT_EQ(settings.retries, 5u);
    EXPECT_EQ(settings.timeout, 150u);
    // Both transfers are counted, the refused one too.
    EXPECT_EQ(board_.CallCount("/dev/i2c-4", I2C_RDWR), 2u);
}

// ---- presets ----

struct PresetCase {
    const char* name;
    // Builds the preset from a list of sensor names.
    board::Board (*make)(const std::vector<std::string>&);
    const char* model;  // empty: no media device
    const char* sensor;
};

class PresetTest : public ::testing::TestWithParam<PresetCase> {};

TEST_P(PresetTest, MediaModelSensorNodeAndAdapterAreThere) {
    const PresetCase& preset = GetParam();
    board::EmulatedBoard emulated(preset.make({preset.sensor}));
    // An empty model string means the preset has no media device, so /dev/media0 must not open.
    if (*preset.model != '\0') {
        UniqueFD media = OpenNode("/dev/media0");
        media_device_info info{};
        ASSERT_TRUE(MediaIoctl(media.get(), MEDIA_IOC_DEVICE_INFO, &info).ok());
        EXPECT_STREQ(info.model, preset.model);
    } else {
        EXPECT_FALSE(OpenNode("/dev/media0"));
    }
    EXPECT_EQ(FirstLine("/sys/class/video4linux/v4l-subdev0/name"), preset.sensor);
    EXPECT_TRUE(OpenNode("/dev/v4l-subdev0"));
    EXPECT_TRUE(OpenNode("/dev/video0"));
    // The bus is the character after the space in the sensor name: zems 2-0048 gives i2c-2. Only
    // one character is taken, so this works only for single-digit bus numbers.
    const std::string bus =
        std::string(preset.sensor).substr(std::string(preset.sensor).find(' ') + 1, 1);
    EXPECT_TRUE(OpenNode("/dev/i2c-" + bus));
}

// The four arrays G_TOPOLOGY fills, kept together so one read fills them all.
struct Topology {
    std::vector<media_v2_entity> entities;
    std::vector<media_v2_interface> interfaces;
    std::vector<media_v2_pad> pads;
    std::vector<media_v2_link> links;
};

// The two-call read: counts first, then every array.
bool ReadTopology(int fd, Topology& graph) {
    media_v2_topology topology{};
    if (!MediaIoctl(fd, MEDIA_IOC_G_TOPOLOGY, &topology).ok()) {
        return false;
    }
    graph.entities.resize(topology.num_entities);
    graph.interfaces.resize(topology.num_interfaces);
    graph.pads.resize(topology.num_pads);
    graph.links.resize(topology.num_links);
    topology.ptr_entities = reinterpret_cast<uintptr_t>(graph.entities.data());
    topology.ptr_interfaces = reinterpret_cast<uintptr_t>(graph.interfaces.data());
    topology.ptr_pads = reinterpret_cast<uintptr_t>(graph.pads.data());
    topology.ptr_links = reinterpret_cast<uintptr_t>(graph.links.data());
    // If a count was too small for the graph, the second call fails with ENOSPC and this returns
    // false.
    return MediaIoctl(fd, MEDIA_IOC_G_TOPOLOGY, &topology).ok();
}

// The name under /dev of the character device with these numbers, found as discovery does.
std::string NodeWithNumbers(uint32_t wantedMajor, uint32_t wantedMinor) {
    std::string found;
    UniqueDir dev(::opendir("/dev"));
    // The loop ends at the end of the directory, or at once if /dev could not be opened.
    while (dirent* entry = dev ? ::readdir(dev.get()) : nullptr) {
        struct stat st {};
        const std::string path = std::string("/dev/") + entry->d_name;
        // stat follows symbolic links, so a link to the node would count as a second match and
        // fail the EXPECT inside.
        if (::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode) &&
            major(st.st_rdev) == wantedMajor && minor(st.st_rdev) == wantedMinor) {
            EXPECT_TRUE(found.empty()) << "two nodes with " << wantedMajor << ":" << wantedMinor;
            found = entry->d_name;
        }
    }
    return found;
}

// Every interface of the graph leads to exactly one /dev node whose sysfs name is the entity's,
// with two cameras so that numbering across cameras is covered too.
class MediaPresetTest : public PresetTest {};

TEST_P(MediaPresetTest, EveryInterfaceLeadsToTheNodeOfItsEntity) {
    const PresetCase& preset = GetParam();
    // A second camera on bus 7 is added, so nodes are numbered across two cameras.
    board::EmulatedBoard emulated(preset.make({preset.sensor, "zemi-ap1302 7-003c"}));
    UniqueFD media = OpenNode("/dev/media0");
    Topology graph;
    ASSERT_TRUE(ReadTopology(media.get(), graph));
    std::map<uint32_t, std::string> entityNames;
    for (const auto& entity : graph.entities) {
        entityNames[entity.id] = entity.name;
    }
    int checked = 0;
    for (const auto& link : graph.links) {
        if ((link.flags & MEDIA_LNK_FL_LINK_TYPE) != MEDIA_LNK_FL_INTERFACE_LINK) {
            continue;
        }
        auto interface =
            std::find_if(graph.interfaces.begin(), graph.interfaces.end(),
                         [&](const media_v2_interface& i) { return i.id == link.source_id; });
        ASSERT_NE(interface, graph.interfaces.end());
        const std::string node =
            NodeWithNumbers(interface->devnode.major, interface->devnode.minor);
        // No node with the interface's numbers means a caller could not find it.
        ASSERT_FALSE(node.empty()) << entityNames[link.sink_id];
        EXPECT_EQ(FirstLine("/sys/class/video4linux/" + node + "/name"), entityNames[link.sink_id]);
        ++checked;
    }
    // One interface link was checked per entity, so every entity must have a node.
    EXPECT_EQ(static_cast<std::size_t>(checked), graph.entities.size())
        << "every preset entity has a node";
}

const PresetCase kMediaPresets[] = {
    {"Ti", board::TiBoard, "TI-CSI2RX", "zemi-ap1302 4-003c"},
    {"Imx", board::ImxBoard, "FSL Capture Media Device", "zems 2-0048"},
    {"Jetson", board::JetsonBoard, "NVIDIA Tegra Video Input Device", "zems 9-0048"},
    {"Ipu6", board::Ipu6Board, "ipu6", "zems 3-0048"},
};
// Imx6s has no media device, so it runs only in PresetTest and not in MediaPresetTest.
const PresetCase kImx6sPreset = {"Imx6s", board::Imx6sBoard, "", "zems 2-0048"};
// Names each instance after its case, such as Ti or Imx6s.
const auto kPresetName = [](const auto& info) { return std::string(info.param.name); };

INSTANTIATE_TEST_SUITE_P(Boards, PresetTest,
                         ::testing::Values(kMediaPresets[0], kMediaPresets[1], kMediaPresets[2],
                                           kMediaPresets[3], kImx6sPreset),
                         kPresetName);
// ValuesIn takes all four media presets from the array.
INSTANTIATE_TEST_SUITE_P(Boards, MediaPresetTest, ::testing::ValuesIn(kMediaPresets), kPresetName);

}  // namespace
