// The parts of the generic camera that need no device: the USB port match and the control ids.
#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include "camera/cameras/LxGenericCamera.h"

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
