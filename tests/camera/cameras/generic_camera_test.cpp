// The parts of the generic camera that need no device: the USB port match, the kernel's USB ids
// and the control ids.
#include <gtest/gtest.h>

#include <linux/videodev2.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "camera/cameras/LxGenericCamera.h"
#include "foundation/UsbIdentity.h"

namespace {

TEST(UsbPortPath, MatchesWholeFoldersOnly) {
    const char* node =
        "/devices/platform/xhci-hcd.0.auto/usb1/1-2/1-2.3/1-2.3:1.0/video4linux/video0";
    const struct {
        const char* sysfs;
        const char* port;
        bool match;
    } cases[] = {
        {node, "/usb1/1-2/1-2.3", true},
        {node, "/usb1/1-2", true},  // the hub the camera hangs off
        {node, "/usb1/1-2/1-2.30", false},
        {"/devices/pci0000:00/usb1/1-10/1-10:1.0/video4linux/video1", "/usb1/1-1", false},
        {"/devices/pci0000:00/usb1/1-10/1-10:1.0/video4linux/video1", "/usb1/1-10", true},
        {"/devices/pci0000:00/usb10/10-1/10-1:1.0/video4linux/video1", "/usb1", false},
        {"/devices/usb1/1-1", "/usb1/1-1", true},  // at the very end
        // A later occurrence counts when an earlier one is only a text prefix.
        {"/x/usb1/1-10/y/usb1/1-1/z", "/usb1/1-1", true},
        {"", "/usb1/1-1", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PortPathInSysfsPath(c.sysfs, c.port), c.match) << c.sysfs << " ~ " << c.port;
    }
}

// The PRODUCT line of a video node's device uevent, in a class folder of the test's own.
TEST(UsbProductLine, TheKernelsVendorAndProductInFourDigitsEach) {
    namespace fs = std::filesystem;
    const fs::path folder =
        fs::temp_directory_path() / ("lentara-uevent-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "video3" / "device");
    const struct {
        const char* uevent;
        const char* id;  // nullptr: no id
    } cases[] = {
        {"DEVTYPE=usb_interface\nDRIVER=uvcvideo\nPRODUCT=4b4/4720/100\nTYPE=239/2/1\n",
         "vid_04b4&pid_4720"},
        {"PRODUCT=1209/4c01/100", "vid_1209&pid_4c01"},  // no newline at the end
        {"PRODUCT=b/0/1\n", "vid_000b&pid_0000"},
        {"PRODUCT=ffff/FFFF\n", "vid_ffff&pid_ffff"},  // two fields are enough
        {"PRODUCT=4b4\n", nullptr},
        {"PRODUCT=4b4/\n", nullptr},
        {"PRODUCT=/4720/100\n", nullptr},
        {"PRODUCT=12345/4720/100\n", nullptr},
        {"PRODUCT=4b4/10000/100\n", nullptr},
        {"PRODUCT=-4b4/4720/100\n", nullptr},
        {"PRODUCT=0x4b4/4720/100\n", nullptr},
        {"PRODUCT=4b4 /4720/100\n", nullptr},
        {"PRODUCT=4g4/4720/100\n", nullptr},
        {"INTERFACE=14/1/0\nMODALIAS=usb:v04B4p4720d0100\n", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uevent);
        std::ofstream(folder / "video3" / "device" / "uevent") << c.uevent;
        UsbHardwareId id;
        id.text = "untouched";
        EXPECT_EQ(ReadUsbProductLine(folder.string(), 3, id), c.id != nullptr);
        EXPECT_EQ(id.text, c.id != nullptr ? c.id : "untouched");
    }
    UsbHardwareId id;
    EXPECT_FALSE(ReadUsbProductLine(folder.string(), 4, id));  // no such node
    fs::remove_all(folder);
}

TEST(UvcControlIds, EveryPropertyHasItsControlAndTheRestFallBackToBrightness) {
    using P = LX_UVC_IMAGE_PROPERTIES;
    EXPECT_EQ(PropIdToV4L2Control(P::UVC_IMAGE_BRIGHTNESS), V4L2_CID_BRIGHTNESS);
    EXPECT_EQ(PropIdToV4L2Control(P::UVC_IMAGE_HUE), V4L2_CID_HUE);
    EXPECT_EQ(PropIdToV4L2Control(P::UVC_IMAGE_SATURATION), V4L2_CID_SATURATION);
    EXPECT_EQ(PropIdToV4L2Control(P::UVC_IMAGE_COLORENABLE), V4L2_CID_COLORFX_CBCR);
    EXPECT_EQ(PropIdToV4L2Control(P::UVC_IMAGE_ROLL), V4L2_CID_ROTATE);
    EXPECT_EQ(PropIdToV4L2Control(P::UVC_IMAGE_FOCUS), V4L2_CID_FOCUS_ABSOLUTE);
    EXPECT_EQ(PropIdToV4L2Control(P::UVC_IMAGE_PROP_MAX), V4L2_CID_BRIGHTNESS);
    EXPECT_EQ(PropIdToV4L2Control(static_cast<P>(-3)), V4L2_CID_BRIGHTNESS);
}

}  // namespace
