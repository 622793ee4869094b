// The V4L2 listing on the emulated board: grouping by bus information, path and device order,
// exclusion, nodes that cannot be opened or stop answering.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "BoardPresets.h"
#include "EmulatedBoard.h"
#include "LogCapture.h"
#include "foundation/V4L2Devices.h"

using v4l2::devices::DEVICE_INFO;
using Paths = std::vector<std::string>;

namespace {

std::vector<DEVICE_INFO> List(std::set<std::string> exclude = {}) {
    std::vector<DEVICE_INFO> devices;
    v4l2::devices::list(devices, std::move(exclude));
    return devices;
}

Paths BusOrder(const std::vector<DEVICE_INFO>& devices) {
    Paths buses;
    for (const auto& device : devices) {
        buses.push_back(device.bus_info);
    }
    return buses;
}

// A UVC camera on `port` with video nodes numbered `nodes` (capture node first).
board::UsbCamera Camera(const std::string& product, const std::string& port,
                        const std::vector<int>& nodes) {
    board::UsbCamera camera = board::UvcCamera(0x2a0b, 0x00f6, product, "SN" + port, port, 0);
    board::VideoNode metadata = camera.videoNodes[1];
    camera.videoNodes.resize(1);
    camera.videoNodes[0].number = nodes[0];
    for (size_t i = 1; i < nodes.size(); ++i) {
        metadata.number = nodes[i];
        camera.videoNodes.push_back(metadata);
    }
    return camera;
}

TEST(V4L2Listing, NodesOfOneCameraFormOneEntryInStringOrderCaptureNodesByNumber) {
    board::Board desc;
    desc.usbCameras.push_back(Camera("Lentara Cam", "1", {10, 0, 1}));
    // Two capture nodes, 9 and 10, and a metadata node 11.
    desc.usbCameras.push_back(Camera("Twin Cam", "2", {9, 11}));
    board::VideoNode second = desc.usbCameras[1].videoNodes[0];
    second.number = 10;
    desc.usbCameras[0].videoNodes[0].number = 12;
    desc.usbCameras[1].videoNodes.push_back(second);
    board::EmulatedBoard emulated(desc);

    std::vector<DEVICE_INFO> devices = List();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].device_name, "Lentara Cam");
    EXPECT_EQ(devices[0].bus_info, "usb-xhci-hcd.0.auto-1");
    EXPECT_EQ(devices[0].driver, "uvcvideo");
    EXPECT_EQ(devices[0].device_paths, (Paths{"/dev/video0", "/dev/video1", "/dev/video12"}));
    // The capture nodes alone, by number: the metadata nodes 0 and 1 sort first as text.
    EXPECT_EQ(devices[0].capture_paths, (Paths{"/dev/video12"}));
    EXPECT_EQ(devices[1].device_paths, (Paths{"/dev/video10", "/dev/video11", "/dev/video9"}));
    EXPECT_EQ(devices[1].capture_paths, (Paths{"/dev/video9", "/dev/video10"}));
}

TEST(V4L2Listing, DevicesInBusOrderBehindTheEntriesGiven) {
    board::Board desc;
    desc.usbCameras.push_back(Camera("Second port", "2", {0, 1}));
    desc.usbCameras.push_back(Camera("First port", "1", {4, 5}));
    // A MIPI capture node answers for itself on the platform bus.
    board::VideoNode mipi;
    mipi.number = 2;
    mipi.driver = "j721e-csi2rx";
    mipi.card = "j721e-csi2rx";
    mipi.busInfo = "platform:30102000.ticsi2rx";
    desc.videoNodes.push_back(mipi);
    board::EmulatedBoard emulated(desc);

    std::vector<DEVICE_INFO> devices = {{"kept", "z-bus", "", {"/dev/old"}, {"/dev/old"}}};
    v4l2::devices::list(devices, std::set<std::string>());
    EXPECT_EQ(BusOrder(devices), (Paths{"z-bus", "platform:30102000.ticsi2rx",
                                        "usb-xhci-hcd.0.auto-1", "usb-xhci-hcd.0.auto-2"}));
    EXPECT_EQ(devices[1].device_paths, (Paths{"/dev/video2"}));
    EXPECT_EQ(devices[2].device_name, "First port");
    EXPECT_EQ(devices[2].device_paths, (Paths{"/dev/video4", "/dev/video5"}));
    EXPECT_EQ(devices[3].device_paths, (Paths{"/dev/video0", "/dev/video1"}));
}

TEST(V4L2Listing, ExcludedNodeIsNeitherOpenedNorListed) {
    board::Board desc;
    desc.usbCameras.push_back(Camera("Cam", "1", {0, 1}));
    board::EmulatedBoard emulated(desc);

    std::vector<DEVICE_INFO> devices = List({"/dev/video0"});
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].device_paths, (Paths{"/dev/video1"}));
    EXPECT_TRUE(emulated.Log("/dev/video0").empty());
}

TEST(V4L2Listing, NodeThatCannotBeOpenedIsLoggedOnceAndLeftOut) {
    board::Board desc;
    desc.usbCameras.push_back(Camera("Cam", "1", {0, 1}));
    desc.usbCameras[0].videoNodes[1].presence = board::Presence::Directory;
    board::EmulatedBoard emulated(desc);
    // Names that are not videoN are never opened: as folders they would fail and be logged.
    for (const char* name : {"video", "video1a", "xvideo2", "video-3"}) {
        ASSERT_EQ(::mkdir((emulated.RootDir() + "/dev/" + name).c_str(), 0755), 0) << name;
    }

    LogCapture log;
    std::vector<DEVICE_INFO> devices = List();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].device_paths, (Paths{"/dev/video0"}));
    EXPECT_EQ(log.Count("[error] Failed to open"), 1) << log.Text();
    EXPECT_EQ(log.Count("[error] Failed to open /dev/video1: Is a directory"), 1);
}

TEST(V4L2Listing, NodesWithoutNameOrBusAndNodesThatStopAnsweringAreDropped) {
    board::Board desc;
    desc.usbCameras.push_back(Camera("Cam", "1", {0, 1}));
    desc.usbCameras[0].videoNodes[1].card = "";
    board::VideoNode noBus;
    noBus.number = 2;
    noBus.card = "No bus";
    desc.videoNodes.push_back(noBus);
    board::EmulatedBoard emulated(desc);
    emulated.FailRequest("/dev/video0", VIDIOC_QUERYCAP, ENODEV, 2);  // answers the first pass only

    LogCapture log;
    EXPECT_TRUE(List().empty());
    // The second pass asked the media-device question instead, which the node cannot answer.
    EXPECT_EQ(emulated.CallCount("/dev/video0", MEDIA_IOC_DEVICE_INFO), 1u);
    EXPECT_FALSE(log.Contains("[error]")) << log.Text();
}

TEST(V4L2Listing, NoVideoNodesAppendsAndLogsNothing) {
    board::EmulatedBoard emulated;
    LogCapture log;
    EXPECT_TRUE(List().empty());
    EXPECT_EQ(log.Text(), "");
}

}  // namespace
