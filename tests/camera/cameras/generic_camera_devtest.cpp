// The generic camera on the emulated board: USB hardware id and bus speed from udev and libusb,
// the standard UVC controls against the node's control table, and the streamer and control
// channel that Open makes for each interface.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EmulatedBoard.h"
#include <LentaraSDK/LentaraSDK.h>
#include "LogCapture.h"
#include "camera/cameras/LxGenericCamera.h"
#include "camera/manager/PlatformCameraListLinux.h"
#include "tests/camera/manager/discovery_boards.h"

namespace {

using Speed = LX_USB_DEVICE_SPEED;
using Prop = LX_UVC_IMAGE_PROPERTIES;

// The USB records of the board as discovery makes them.
std::vector<cameraInfo> Discover() {
    // Each call builds a new camera list, so it enumerates whatever emulated board is alive at
    // that moment; the default ConfigMap is passed unchanged.
    ConfigMap config;
    PlatformCameraListLinux list(config);
    std::vector<cameraInfo> cameras;
    list.EnumPlatformCameraDevices(cameras);
    return cameras;
}

// Matches devicePath exactly and returns the first hit. ADD_FAILURE is non-fatal, so on no match
// the test carries on with nullptr and callers must check the pointer before using it.
std::shared_ptr<LxGenericCamera> CameraAt(const std::string& node) {
    for (const cameraInfo& record : Discover()) {
        if (record.devicePath == node) {
            return std::make_shared<LxGenericCamera>(record);
        }
    }
    ADD_FAILURE() << "no camera at " << node;
    return nullptr;
}

// Each case builds its own board with one UVC camera on the given port, with the bus speed given
// as a udev text in Mb/s. The cases map "1.5" to low, "12" to full, "480" to high, "5000" to super
// and "10000" to super-plus, on root ports and behind hubs.
TEST(UsbIdentity, HardwareIdAndSpeedOnRootPortsAndBehindHubs) {
    const struct {
        const char* port;
        const char* speed;
        Speed expected;
    } cases[] = {
        {"2", "480", Speed::USB_DEVICE_SPEED_HIGH},
        {"2.3", "5000", Speed::USB_DEVICE_SPEED_SUPER},  // behind a hub on port 2
        {"1.4.2", "12", Speed::USB_DEVICE_SPEED_FULL},
        {"3", "1.5", Speed::USB_DEVICE_SPEED_LOW},
        {"4", "10000", Speed::USB_DEVICE_SPEED_SUPER_PLUS},
    };
    for (const auto& c : cases) {
        // Labels any failure with the port, so a broken case can be told apart inside the loop.
        SCOPED_TRACE(c.port);
        board::Board description;
        description.usbCameras.push_back(
            boards::Uvc(0x2560, 0xc128, "VUR-130", "SN123456", c.port, 0, c.speed));
        // The board lives only for this iteration, so each case discovers a board holding just its
        // own camera.
        board::EmulatedBoard emulated(description);

        // The number after the port in Uvc picks the node: 0 gives /dev/video0 here, 2 gives
        // /dev/video2 and 4 gives /dev/video4 in the tests below.
        std::shared_ptr<LxGenericCamera> camera = CameraAt("/dev/video0");
        ASSERT_TRUE(camera);
        // The ids come out as lowercase four-digit hex behind "vid_" and "pid_": 0x2560 and 0xc128
        // give "vid_2560&pid_c128".
        EXPECT_EQ(camera->GetHardwareID(), "vid_2560&pid_c128");
        // Starting from UNKNOWN means a call that returned 0 without writing the output would fail
        // against every expected speed.
        Speed speed = Speed::USB_DEVICE_SPEED_UNKNOWN;
        EXPECT_EQ(camera->GetUSBDeviceSpeed(speed), 0);
        EXPECT_EQ(speed, c.expected);

        std::string id;
        // The SDK's free function, reached through the shared_ptr, must give the same text as the
        // member call.
        EXPECT_EQ(LxGetHardwareID(camera, id), 0);
        EXPECT_EQ(id, "vid_2560&pid_c128");
    }
}

TEST(UsbIdentity, EachCameraGetsTheSpeedOfItsOwnPort) {
    // Same ids on ports 1 and 10: port 1's path is a text prefix of port 10's, not a path prefix.
    for (bool tenFirst : {false, true}) {
        SCOPED_TRACE(tenFirst ? "port 10 added first" : "port 1 added first");
        board::Board description;
        board::UsbCamera one = boards::Uvc(0x2560, 0xc128, "Cam", "SN000001", "1", 0, "480");
        board::UsbCamera ten = boards::Uvc(0x2560, 0xc128, "Cam", "SN000010", "10", 2, "5000");
        description.usbCameras = tenFirst ? std::vector<board::UsbCamera>{ten, one}
                                          : std::vector<board::UsbCamera>{one, ten};
        board::EmulatedBoard emulated(description);

        Speed speed = Speed::USB_DEVICE_SPEED_UNKNOWN;
        // CameraAt's result is used directly; a missing camera would leave a nullptr here.
        ASSERT_EQ(CameraAt("/dev/video0")->GetUSBDeviceSpeed(speed), 0);
        EXPECT_EQ(speed, Speed::USB_DEVICE_SPEED_HIGH);
        ASSERT_EQ(CameraAt("/dev/video2")->GetUSBDeviceSpeed(speed), 0);
        EXPECT_EQ(speed, Speed::USB_DEVICE_SPEED_SUPER);
    }
}

// A board with one webcam whose video node carries the given udev vendor id.
board::Board OneCameraWithVendorId(const char* vendor) {
    // Only ID_VENDOR_ID on the first video node is overridden; everything else comes from Uvc as
    // built.
    board::Board description;
    board::UsbCamera camera = boards::Uvc(0x2560, 0xc128, "Cam", "SN000001", "1", 0);
    camera.videoNodes[0].properties["ID_VENDOR_ID"] = vendor;
    description.usbCameras.push_back(camera);
    return description;
}

TEST(UsbIdentity, CameraWithoutUdevIdsHasNoIdAndNoSpeed) {
    // An empty vendor id stands for a camera udev gives no usable id for.
    board::EmulatedBoard emulated(OneCameraWithVendorId(""));

    std::shared_ptr<LxGenericCamera> found = CameraAt("/dev/video0");
    ASSERT_TRUE(found);
    // The "previous" sentinel shows that a failed id lookup clears the output to "". The speed
    // output below, by contrast, keeps its prior value on failure.
    std::string id = "previous";
    EXPECT_EQ(LxGetHardwareID(found, id), -1);
    EXPECT_EQ(id, "");
    Speed speed = Speed::USB_DEVICE_SPEED_LOW;
    EXPECT_EQ(LxGetUSBDeviceSpeed(found, speed), -1);
    EXPECT_EQ(speed, Speed::USB_DEVICE_SPEED_LOW);  // untouched
}

TEST(UsbIdentity, IdsThatAreNoHexadecimalNumbersGiveNoIdAndNoException) {
    // The cases are a non-hex digit, five digits, a sign and a "0x" prefix. Each must give -1. An
    // exception escaping the call would be reported by gtest as a test failure.
    for (const char* vendor : {"zz12", "12345", "-1", "0x12"}) {
        SCOPED_TRACE(vendor);
        board::EmulatedBoard emulated(OneCameraWithVendorId(vendor));

        std::shared_ptr<LxGenericCamera> found = CameraAt("/dev/video0");
        ASSERT_TRUE(found);
        std::string id = "previous";
        EXPECT_EQ(LxGetHardwareID(found, id), -1);
    }
}

// Builds one row of a node's control table. The type defaults to an integer control, so only
// booleans and menus need it passed.
board::Control Ctrl(uint32_t id, int32_t minimum, int32_t maximum, int32_t step,
                    int32_t defaultValue, int32_t value, uint32_t type = V4L2_CTRL_TYPE_INTEGER) {
    board::Control control;
    control.id = id;
    control.type = type;
    control.minimum = minimum;
    control.maximum = maximum;
    control.step = step;
    control.defaultValue = defaultValue;
    control.value = value;
    return control;
}

class UvcControls : public ::testing::Test {
protected:
    void SetUp() override {
        board::Board description;
        board::UsbCamera camera = boards::Uvc(0x2560, 0xc128, "Cam", "SN000001", "1", 0);
        // Brightness holds a negative current value so the sign can be checked after widening to
        // long. Exposure auto is a menu whose current value 3 is V4L2_EXPOSURE_APERTURE_PRIORITY.
        camera.videoNodes[0].controls = {
            Ctrl(V4L2_CID_BRIGHTNESS, -64, 64, 1, 0, -10),
            Ctrl(V4L2_CID_GAIN, 0, 100, 1, 32, 40),
            Ctrl(V4L2_CID_AUTO_WHITE_BALANCE, 0, 1, 1, 1, 0, V4L2_CTRL_TYPE_BOOLEAN),
            Ctrl(V4L2_CID_WHITE_BALANCE_TEMPERATURE, 2800, 6500, 10, 4600, 5000),
            // Aperture priority, the mode UVC cameras usually start in.
            Ctrl(V4L2_CID_EXPOSURE_AUTO, 0, 3, 1, 3, 3, V4L2_CTRL_TYPE_MENU),
            Ctrl(V4L2_CID_EXPOSURE_ABSOLUTE, 3, 2047, 1, 250, 156),
        };
        description.usbCameras.push_back(camera);
        m_board = std::make_unique<board::EmulatedBoard>(description);
        // SetUp opens the camera, so every test starts from an open camera. A failed ASSERT here
        // ends the test before its body runs.
        m_camera = CameraAt("/dev/video0");
        ASSERT_TRUE(m_camera);
        ASSERT_EQ(LxOpen(m_camera), 0);
    }
    // Reads the value straight from the emulated node rather than through the camera, so it checks
    // what was actually written to the device.
    int32_t Value(uint32_t id) const { return m_board->ControlValue("/dev/video0", id); }

    // The members are destroyed in reverse order, so the camera is released before the board it
    // talks to.
    std::unique_ptr<board::EmulatedBoard> m_board;
    std::shared_ptr<LxGenericCamera> m_camera;
};

TEST_F(UvcControls, ReadValuesAndAutomaticModes) {
    long value = 0;
    // Seeded with 7 so the check below proves the getter wrote 0 rather than leaving the flag
    // alone.
    int flag = 7;
    EXPECT_EQ(LxGetUVCImageProcessing(m_camera, Prop::UVC_IMAGE_BRIGHTNESS, value, flag), 0);
    EXPECT_EQ(value, -10);  // widened with its sign
    EXPECT_EQ(flag, 0);

    EXPECT_EQ(LxGetUVCImageProcessing(m_camera, Prop::UVC_IMAGE_EXPOSURE, value, flag), 0);
    EXPECT_EQ(value, 156);
    // The flag is 1 only when exposure auto holds V4L2_EXPOSURE_AUTO. The table's
    // aperture-priority value reports 0.
    EXPECT_EQ(flag, 0);  // aperture priority is not the automatic mode

    // With flag 1, the mode becomes automatic and the absolute value 300 is still written, as the
    // read-back shows.
    EXPECT_EQ(LxSetUVCImageProcessing(m_camera, Prop::UVC_IMAGE_EXPOSURE, 300, 1), 0);
    EXPECT_EQ(Value(V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_AUTO);
    EXPECT_EQ(LxGetUVCImageProcessing(m_camera, Prop::UVC_IMAGE_EXPOSURE, value, flag), 0);
    EXPECT_EQ(value, 300);
    EXPECT_EQ(flag, 1);

    // Flag 0 switches the mode control to V4L2_EXPOSURE_MANUAL.
    EXPECT_EQ(LxSetUVCImageProcessing(m_camera, Prop::UVC_IMAGE_EXPOSURE, 400, 0), 0);
    EXPECT_EQ(Value(V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_MANUAL);

    EXPECT_EQ(LxSetUVCImageProcessing(m_camera, Prop::UVC_IMAGE_GAIN, 55, 0), 0);
    EXPECT_EQ(Value(V4L2_CID_GAIN), 55);
}

TEST_F(UvcControls, RangesFromTheControlTable) {
    // Range outputs are long. Each result is compared as a four-element vector, so one mismatch
    // shows all four numbers.
    long minimum = 0, maximum = 0, step = 0, defaultValue = 0;
    EXPECT_EQ(LxGetUVCImageProcessingRange(m_camera, Prop::UVC_IMAGE_WHITEBALANCE, minimum, maximum,
                                           step, defaultValue),
              0);
    EXPECT_EQ(std::vector<long>({minimum, maximum, step, defaultValue}),
              std::vector<long>({2800, 6500, 10, 4600}));
    EXPECT_EQ(LxGetUVCImageProcessingRange(m_camera, Prop::UVC_IMAGE_BRIGHTNESS, minimum, maximum,
                                           step, defaultValue),
              0);
    EXPECT_EQ(std::vector<long>({minimum, maximum, step, defaultValue}),
              std::vector<long>({-64, 64, 1, 0}));

    // The camera has no iris control, so this lookup fails. The capture keeps the resulting log
    // out of the test output.
    LogCapture log;
    // Sentinel: it must still be 1 after the failed lookup.
    minimum = 1;
    EXPECT_EQ(LxGetUVCImageProcessingRange(m_camera, Prop::UVC_IMAGE_IRIS, minimum, maximum, step,
                                           defaultValue),
              -1);
    EXPECT_EQ(minimum, 1);  // a control the camera lacks leaves the outputs alone
}

TEST_F(UvcControls, WhiteBalanceAutoIsWrittenBeforeTheTemperature) {
    // With flag 0 the temperature itself is written.
    EXPECT_EQ(LxSetUVCImageProcessing(m_camera, Prop::UVC_IMAGE_WHITEBALANCE, 4600, 0), 0);
    EXPECT_EQ(Value(V4L2_CID_WHITE_BALANCE_TEMPERATURE), 4600);

    // A camera that refuses the temperature once automatic mode is on.
    m_board->FailRequest("/dev/video0", VIDIOC_S_CTRL, EBUSY, 2);
    // After the refusal, auto white balance reads 1 and the temperature keeps 4600. So the auto
    // control was written first, and a refused temperature write makes the whole call return -1.
    EXPECT_EQ(LxSetUVCImageProcessing(m_camera, Prop::UVC_IMAGE_WHITEBALANCE, 3000, 1), -1);
    EXPECT_EQ(Value(V4L2_CID_AUTO_WHITE_BALANCE), 1);
    EXPECT_EQ(Value(V4L2_CID_WHITE_BALANCE_TEMPERATURE), 4600);
}

TEST_F(UvcControls, RefusedPropertiesInterfacesAndClosedCameras) {
    LogCapture log;
    long value = 0;
    int flag = 0;
    // The error line carries the function name in brackets, and the property as its number:
    // UVC_IMAGE_PROP_MAX logs as 17.
    EXPECT_EQ(LxGetUVCImageProcessing(m_camera, Prop::UVC_IMAGE_PROP_MAX, value, flag), -1);
    EXPECT_TRUE(log.Contains("[error] [GetUVCImageProcessing]"));
    EXPECT_TRUE(log.Contains("GetUVCImageProcessing failed: PropID: 17"));
    // A negative property id is logged as the signed number -1.
    EXPECT_EQ(LxSetUVCImageProcessing(m_camera, static_cast<Prop>(-1), 0, 0), -1);
    EXPECT_TRUE(log.Contains("SetUVCImageProcessing failed: PropID: -1"));

    // Copies the open camera's record with the interface set to MIPI and builds a camera from it
    // directly, neither discovered nor opened. The USB-only calls then refuse: set logs interface
    // type 1, the id is empty and the speed output is untouched.
    cameraInfo mipi = m_camera->GetCameraInfo();
    mipi.interfaceType = static_cast<int>(LX_CAMERA_INTERFACE_TYPE::INTERFACE_MIPI_CSI2);
    LxGenericCamera onMipi(mipi);
    EXPECT_EQ(onMipi.SetUVCImageProcessing(Prop::UVC_IMAGE_GAIN, 1, 0), -1);
    EXPECT_TRUE(log.Contains("SetUVCImageProcessing failed: Interface Type: 1"));
    EXPECT_EQ(onMipi.GetHardwareID(), "");
    Speed speed = Speed::USB_DEVICE_SPEED_LOW;
    EXPECT_EQ(onMipi.GetUSBDeviceSpeed(speed), -1);
    EXPECT_EQ(speed, Speed::USB_DEVICE_SPEED_LOW);

    // Once closed, the get fails. A G_CTRL count of 0 across the whole test shows that neither the
    // invalid properties nor the closed camera ever reached the node.
    ASSERT_EQ(LxClose(m_camera), 0);
    EXPECT_EQ(LxGetUVCImageProcessing(m_camera, Prop::UVC_IMAGE_GAIN, value, flag), -1);
    EXPECT_EQ(m_board->CallCount("/dev/video0", VIDIOC_G_CTRL), 0u);
}

TEST(CameraOpen, UsbAndMipiGetTheirOwnStreamerAndChannel) {
    // A TI board with one sensor gives the MIPI camera at /dev/video0; the USB camera is placed at
    // /dev/video4.
    board::Board description = board::TiBoard({"zems 2-0048"});
    description.usbCameras.push_back(boards::Uvc(0x2560, 0xc128, "USB Cam", "SN1", "1", 4));
    board::EmulatedBoard emulated(description);

    // USB: the node's own format list, the controls on the video node.
    std::shared_ptr<LxGenericCamera> usb = CameraAt("/dev/video4");
    ASSERT_TRUE(usb);
    std::vector<LxFormat> formats;
    LogCapture log;
    // Before Open, the format list fails and the log names the node.
    EXPECT_EQ(LxGetFormatList(usb, formats), -1);  // not open yet
    EXPECT_TRUE(log.Contains("Camera not open, please call LxOpen first: /dev/video4"));
    ASSERT_EQ(LxOpen(usb), 0);
    // Opening an already open camera still returns 0.
    ASSERT_EQ(LxOpen(usb), 0);  // a second Open replaces streamer and channel
    ASSERT_EQ(LxGetFormatList(usb, formats), 0);
    ASSERT_FALSE(formats.empty());
    EXPECT_EQ(formats[0].format, LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_YUY2);
    EXPECT_EQ(formats[0].width, 640);
    long value = 0;
    int flag = 0;
    LxGetUVCImageProcessing(usb, Prop::UVC_IMAGE_GAIN, value, flag);
    // The result of the get is ignored here. One G_CTRL on /dev/video4 shows the USB control
    // channel works on the video node itself.
    EXPECT_EQ(emulated.CallCount("/dev/video4", VIDIOC_G_CTRL), 1u);

    // MIPI on TI: the formats come from the sensor sub-device's bus codes.
    std::shared_ptr<LxGenericCamera> mipi = CameraAt("/dev/video0");
    ASSERT_TRUE(mipi);
    ASSERT_EQ(LxOpen(mipi), 0);
    ASSERT_EQ(LxGetFormatList(mipi, formats), 0);
    ASSERT_FALSE(formats.empty());
    EXPECT_EQ(formats[0].format, LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_UYVY);
    EXPECT_EQ(formats[0].width, 1920);
    // The MIPI format list is built by enumerating bus codes on the sensor's sub-device, not the
    // video node.
    EXPECT_GT(emulated.CallCount("/dev/v4l-subdev0", VIDIOC_SUBDEV_ENUM_MBUS_CODE), 0u);

    EXPECT_EQ(LxClose(usb), 0);
    // A second Close also returns 0, and the camera then behaves as never opened.
    EXPECT_EQ(LxClose(usb), 0);
    EXPECT_EQ(LxGetFormatList(usb, formats), -1);
}

}  // namespace
