// Legacy discovery on the emulated boards: USB cameras with serial numbers, speeds and ids, the
// MIPI graphs of every platform with ZEMS and ZEMI sensors mixed, the i.MX6S board without a
// graph, and the capability print.
#include <gtest/gtest.h>

#include <linux/media.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BoardPresets.h"
#include "BootdataBytes.h"
#include "CameraModule.h"
#include "EmulatedBoard.h"
#include "InstantSleep.h"
#include "LogCapture.h"
#include "LrLogCapture.h"
#include "ModuleOnBoard.h"
#include <LentaraSDK/LentaraCamSDK.h>
#include "foundation/PlatformType.h"
#include "legacy/LentaraCam.h"

namespace {

using Names = std::vector<std::string>;

constexpr const char* kModuleProduct = "LX-ZEMS-AR0234";  // of HeaderV3Bytes

board::UsbCamera Uvc(const std::string& card, const std::string& serial, const std::string& port,
                     int firstNode, const std::string& speed = "480") {
    board::UsbCamera camera = board::UvcCamera(0x1209, 0x4c01, card, serial, port, firstNode);
    if (serial.empty()) {
        camera.serial.reset();
    }
    camera.speed = speed;
    return camera;
}

class LegacyDiscoveryTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (m_camera != nullptr) {
            LcReleaseLentaraCamDevice(m_camera);
        }
    }

    // Builds the board and a camera object for it.
    void Build(const board::Board& desc) {
        m_board = std::make_unique<board::EmulatedBoard>(desc);
        m_camera = LcCreateLentaraCamDevice();
    }

    // A ZEMS module whose header names kModuleProduct, answering for `sensor` on `desc`.
    void PlugZemsModule(board::Board& desc, const std::string& sensor, uint16_t address,
                        const bootdatabytes::Bytes& header = bootdatabytes::HeaderV3Bytes()) {
        auto module = std::make_shared<sim::CameraModule>(sim::ModuleKind::ZemsMipi, address);
        module->SetBootdataHeader(header);
        sim::PlugMipiModule(desc, sensor, module);
        m_modules.push_back(module);
    }

    Names List() {
        Names names = {"stale"};
        EXPECT_EQ(LcGetVideoDeviceList(m_camera, names), 0);
        return names;
    }

    InstantSleep m_sleep;
    std::vector<std::shared_ptr<sim::CameraModule>> m_modules;
    std::unique_ptr<board::EmulatedBoard> m_board;
    LentaraCam_t* m_camera = nullptr;
};

TEST_F(LegacyDiscoveryTest, UsbCamerasAreListedOnceWithTheirSerialNumbers) {
    board::Board desc;
    desc.usbCameras.push_back(Uvc("Lentara UVC A", "SN01", "2", 2));
    desc.usbCameras.push_back(Uvc("Lentara LWS Cam", "", "1", 0, "5000"));
    // Its metadata node 10 sorts before its capture node 9 as text.
    desc.usbCameras.push_back(Uvc("Lentara UVC C", "", "3", 9));
    Build(desc);

    // Ordered by bus information; the metadata nodes are not listed.
    EXPECT_EQ(List(), (Names{"Lentara LWS Cam(/dev/video0)", "Lentara UVC A(/dev/video2)",
                             "Lentara UVC C(/dev/video9)"}));
    std::vector<DeviceListData> located;
    ASSERT_EQ(legacy_api_internal::LcGetVideoDeviceListWithLocation(m_camera, located), 0);
    ASSERT_EQ(located.size(), 3u);
    EXPECT_EQ(located[1].devicePath, "/dev/video2");
    EXPECT_EQ(located[1].serialNumber, "SN01");
    EXPECT_EQ(located[0].serialNumber, "");
    // The card name decides the family: "LWS" takes the ZEMS paths.
    EXPECT_EQ(m_camera->device_list[0].driverName, "zems");
    EXPECT_EQ(m_camera->device_list[1].driverName, "");
    EXPECT_EQ(m_camera->device_list[1].deviceType, 'u');

    std::string name;
    LrLogCapture capture;
    EXPECT_EQ(LcGetVideoDeviceName(m_camera, name), -1);  // nothing opened: no message
    EXPECT_FALSE(capture.Contains("Device not found"));
    ASSERT_EQ(LcOpen(m_camera, 1), 0);
    ASSERT_EQ(LcGetVideoDeviceName(m_camera, name), 0);
    EXPECT_EQ(name, "Lentara UVC A");

    std::string serial;
    EXPECT_EQ(LcGetSerialNumber(m_camera, serial), 0);
    EXPECT_EQ(serial, "SN01");
    char id[18];
    std::memset(id, 0x5A, sizeof(id));
    ASSERT_EQ(LcGetDeviceHardwareID(m_camera, id), 0);
    EXPECT_EQ(std::string(id, 18), std::string("vid_1209&pid_4c01\0", 18));
    _USB_DEVICE_SPEED speed = USB_SPEED_LOW;
    EXPECT_EQ(LcGetDeviceSpeed(m_camera, speed), 0);
    EXPECT_EQ(speed, USB_SPEED_HIGH);
    LcClose(m_camera);

    // The listed node is the one that captures.
    ASSERT_EQ(LcOpen(m_camera, 2), 0);
    std::vector<LrFormat> formats;
    ASSERT_EQ(LcGetCaptureFormatList(m_camera, formats), 0);
    EXPECT_FALSE(formats.empty());
}

TEST_F(LegacyDiscoveryTest, HardwareIdIsTheKernelsProductLineWithOrWithoutUdev) {
    board::Board desc;
    // The kernel writes PRODUCT=4b4/4720/100 for the camera's interface.
    desc.usbCameras.push_back(board::UvcCamera(0x04b4, 0x4720, "Cam A", "SN01", "1", 0));
    // udev's rules have not run on this one: no ID_VENDOR_ID, no ID_MODEL_ID.
    board::UsbCamera bare = board::UvcCamera(0x2560, 0xc128, "Cam B", "SN02", "2", 2);
    for (board::VideoNode& node : bare.videoNodes) {
        node.properties["ID_VENDOR_ID"] = "";
        node.properties["ID_MODEL_ID"] = "";
    }
    desc.usbCameras.push_back(bare);
    Build(desc);
    ASSERT_EQ(List().size(), 2u);
    const char* expected[] = {"vid_04b4&pid_4720", "vid_2560&pid_c128"};
    for (int index = 0; index < 2; ++index) {
        SCOPED_TRACE(expected[index]);
        ASSERT_EQ(LcOpen(m_camera, index), 0);
        char id[18] = {};
        EXPECT_EQ(LcGetDeviceHardwareID(m_camera, id), 0);
        EXPECT_STREQ(id, expected[index]);
        LcClose(m_camera);
    }
}

TEST_F(LegacyDiscoveryTest, LinkSpeedsFromTheKernelsSpeedText) {
    struct Case {
        const char* text;
        int result;
        _USB_DEVICE_SPEED speed;
    };
    const Case cases[] = {
        {"1.5", 0, USB_SPEED_LOW},          {"12", 0, USB_SPEED_FULL},
        {"480", 0, USB_SPEED_HIGH},         {"5000", 0, USB_SPEED_SUPER},
        {"10000", 0, USB_SPEED_SUPER_PLUS}, {"20000", -1, USB_SPEED_FULL},  // no code: untouched
    };
    board::Board desc;
    int node = 0;
    for (const Case& c : cases) {
        desc.usbCameras.push_back(
            Uvc("Cam " + std::to_string(node), "", std::to_string(node / 2 + 1), node, c.text));
        node += 2;
    }
    Build(desc);
    ASSERT_EQ(List().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].text);
        ASSERT_EQ(LcOpen(m_camera, static_cast<int>(i)), 0);
        _USB_DEVICE_SPEED speed = USB_SPEED_FULL;
        EXPECT_EQ(LcGetDeviceSpeed(m_camera, speed), cases[i].result);
        EXPECT_EQ(speed, cases[i].speed);
        LcClose(m_camera);
    }
}

TEST_F(LegacyDiscoveryTest, MipiSensorsOfEveryPlatformComeFirst) {
    struct Case {
        const char* name;
        board::Board (*preset)(const std::vector<std::string>&);
        int platform;
        std::string zems;  // on /dev/video0, with a module that names its product
        int zemsBus;
        std::string zemi;  // on /dev/video1, without a module: listed by its sensor name
        int zemiBus;
    };
    const Case cases[] = {
        {"TI", board::TiBoard, PLATFORM_TI, "zems 2-0048", 2, "zemi-ap1302 4-003c", 4},
        {"i.MX", board::ImxBoard, PLATFORM_IMX, "zems 2-0048", 2, "ov5640 3-003c", 3},
        {"Jetson", board::JetsonBoard, PLATFORM_JETSON, "zems 9-0048", 9, "zemi-ap1302 10-003c",
         10},
        {"IPU6", board::Ipu6Board, PLATFORM_IPU6, "zems 3-0048", 3, "zemi-ap1302 5-003c", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_modules.clear();
        board::Board desc = c.preset({c.zems, c.zemi});
        PlugZemsModule(desc, c.zems, 0x48);
        desc.usbCameras.push_back(Uvc("Lentara UVC A", "SN01", "1", 20));
        Build(desc);

        const Names expected = {std::string(kModuleProduct) + "(/dev/video0)",
                                c.zemi + "(/dev/video1)", "Lentara UVC A(/dev/video20)"};
        EXPECT_EQ(List(), expected);
        // Every discovery lists the MIPI nodes first again.
        EXPECT_EQ(List(), expected);
        EXPECT_EQ(m_camera->platform_type, c.platform);

        const LentaraCam::DeviceInfo& zems = m_camera->device_list[0];
        EXPECT_EQ(zems.deviceType, 'm');
        EXPECT_EQ(zems.deviceName, kModuleProduct);
        EXPECT_EQ(zems.i2cIndex, c.zemsBus);
        EXPECT_EQ(zems.i2cSubAddress, "48");
        EXPECT_EQ(zems.subdevPath, "/dev/v4l-subdev0");
        EXPECT_EQ(zems.driverName, "zems");
        const LentaraCam::DeviceInfo& zemi = m_camera->device_list[1];
        EXPECT_EQ(zemi.deviceName, c.zemi);
        EXPECT_EQ(zemi.i2cIndex, c.zemiBus);
        EXPECT_EQ(zemi.i2cSubAddress, "3c");
        EXPECT_EQ(zemi.subdevPath, "/dev/v4l-subdev1");
        EXPECT_EQ(zemi.driverName, "zemi");
        EXPECT_EQ(m_camera->device_list[2].serialNumber, "SN01");

        EXPECT_EQ(LcOpen(m_camera, 0), 1);
        EXPECT_EQ(m_camera->i2c_idx, c.zemsBus);
        EXPECT_TRUE(m_camera->zems_flag);
        LcReleaseLentaraCamDevice(m_camera);
        m_camera = nullptr;
        m_board.reset();
    }
}

TEST_F(LegacyDiscoveryTest, EachSensorIsReadThroughItsOwnFamilyAndItsOwnName) {
    // A ZEMI sensor after a ZEMS one: an MCU that answers at its address must not be taken for
    // its module. A sensor whose name has no bus and address gets none, not the one before it;
    // a one-character address group is the address itself.
    board::Board desc =
        board::ImxBoard({"zems 2-0048", "zemi-ap1302 3-003c", "zemi-ap1302", "zems 4-9"});
    PlugZemsModule(desc, "zems 2-0048", 0x48);
    PlugZemsModule(desc, "zemi-ap1302 3-003c", 0x3c, bootdatabytes::HeaderV2Bytes());
    Build(desc);

    EXPECT_EQ(List(), (Names{std::string(kModuleProduct) + "(/dev/video0)",
                             "zemi-ap1302 3-003c(/dev/video1)", "zemi-ap1302(/dev/video2)",
                             "zems 4-9(/dev/video3)"}));
    EXPECT_EQ(m_camera->device_list[1].driverName, "zemi");
    EXPECT_EQ(m_camera->node_i2c_bus[2], -1);
    EXPECT_EQ(m_camera->node_i2c_subaddr[2], "");
    EXPECT_EQ(m_camera->device_list[2].i2cIndex, -1);
    EXPECT_EQ(m_camera->device_list[3].i2cIndex, 4);
    EXPECT_EQ(m_camera->device_list[3].i2cSubAddress, "9");
}

// On a board with a media graph and on i.MX6S, whose sensor comes from the sub-device names.
TEST_F(LegacyDiscoveryTest, AProductNameThatCannotBeReadLeavesTheSensorsName) {
    // A version-1 header: the name's length at register 1, its characters from register 2.
    const std::string sensor = "zemi-ap1302 3-003d";
    const struct {
        const char* board;
        board::Board (*preset)(const std::vector<std::string>&);
        unsigned failedTransfer;  // 0: none; the version and length reads are transfers 1 and 2
        std::string listed;
    } cases[] = {
        {"i.MX", board::ImxBoard, 0, "ZEMI1(/dev/video0)"},
        {"i.MX", board::ImxBoard, 3, sensor + "(/dev/video0)"},
        {"i.MX6S", board::Imx6sBoard, 0, "ZEMI1(/dev/video0)"},
        {"i.MX6S", board::Imx6sBoard, 3, sensor + "(/dev/video0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.board) + ", failed transfer " +
                     std::to_string(c.failedTransfer));
        board::Board desc = c.preset({sensor});
        auto module = std::make_shared<sim::CameraModule>(sim::ModuleKind::ZemiMipi);
        module->SetBootdataHeader({1, 5, 'z', 'e', 'm', 'i', '1'});
        sim::PlugMipiModule(desc, sensor, module);
        if (c.failedTransfer != 0) {
            module->Bus().Faults().StopAnsweringFrom(c.failedTransfer);
        }
        Build(desc);
        LrLogCapture log;
        testing::internal::CaptureStdout();  // the i.MX6S path prints the names it reads
        const Names listed = List();
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(listed, Names{c.listed});
        EXPECT_EQ(log.HasLine("error", "GetMipiDeviceName", "GetProductName Failed"),
                  c.failedTransfer != 0)
            << log.Text();
        EXPECT_EQ(m_camera->device_list[0].deviceName.find('\0'), std::string::npos);
        LcReleaseLentaraCamDevice(m_camera);
        m_camera = nullptr;
        m_board.reset();
    }
}

TEST_F(LegacyDiscoveryTest, NodesWithoutAKnownSensorAreNotListed) {
    // The IPU6 processing nodes are no cameras; a graph sensor outside the pattern is none.
    board::Board desc = board::Ipu6Board({"zems 3-0048"});
    PlugZemsModule(desc, "zems 3-0048", 0x48);
    Build(desc);
    EXPECT_EQ(List(), (Names{std::string(kModuleProduct) + "(/dev/video0)"}));

    m_board.reset();
    LcReleaseLentaraCamDevice(m_camera);
    Build(board::ImxBoard({"imx219 2-0010"}));
    EXPECT_EQ(List(), Names{});
    EXPECT_TRUE(m_camera->exclude_paths.count("/dev/video0") == 1);
}

// The graph is read once per object, by its first listing: later listings keep its MIPI nodes.
TEST_F(LegacyDiscoveryTest, TheFirstListingReadsTheGraphOnce) {
    Build(board::JetsonBoard({"zems 9-0048", "zemi-ap1302 10-003c"}));
    for (int call = 0; call < 2; ++call) {
        EXPECT_EQ(List().size(), 2u);
        EXPECT_EQ(m_board->CallCount("/dev/media0", MEDIA_IOC_DEVICE_INFO), 1u);
    }
}

TEST_F(LegacyDiscoveryTest, IMX6SSensorNamesComeFromSysfsWithAnyHexadecimalAddress) {
    board::Board desc = board::Imx6sBoard({"zems 2-000a"});
    PlugZemsModule(desc, "zems 2-000a", 0x0a);
    Build(desc);
    testing::internal::CaptureStdout();
    const Names names = List();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(names, (Names{std::string(kModuleProduct) + "(/dev/video0)"}));
    EXPECT_NE(printed.find("lineStr: zems 2-000a"), std::string::npos);
    EXPECT_EQ(m_camera->platform_type, PLATFORM_IMX);
    const LentaraCam::DeviceInfo& node = m_camera->device_list[0];
    EXPECT_EQ(node.i2cIndex, 2);
    EXPECT_EQ(node.i2cSubAddress, "a");
    EXPECT_EQ(node.subdevPath, "/dev/v4l-subdev0");
    EXPECT_EQ(node.driverName, "zems");
}

TEST_F(LegacyDiscoveryTest, CapabilityPrintUsesTheNodesMediaDeviceAndKeepsTheNodeOpen) {
    board::Board desc = board::ImxBoard({"zems 2-0048"});
    desc.mediaDevices[0].number = 3;  // not /dev/media0
    PlugZemsModule(desc, "zems 2-0048", 0x48);
    Build(desc);
    List();
    ASSERT_EQ(LcOpen(m_camera, 0), 1);

    testing::internal::CaptureStdout();
    EXPECT_EQ(LcGetCapability(m_camera), 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Driver Info:\n  Driver name      : "), std::string::npos);
    EXPECT_NE(printed.find("Model            : FSL Capture Media Device\n"), std::string::npos);

    m_board->FailRequest("/dev/video0", VIDIOC_QUERYCAP, EIO);
    testing::internal::CaptureStderr();
    EXPECT_EQ(LcGetCapability(m_camera), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Failed to query capabilities: "),
              std::string::npos);
    EXPECT_TRUE(m_camera->fd.isValid());
    EXPECT_EQ(LcClose(m_camera), 0);
}

// A line of the legacy log: "[level] [operation][line] text".
struct LoggedLine {
    const char* level;
    const char* operation;
    std::string text;
};

// The steps that read a sensor or a speed report under the operation they belong to, not under
// the helper that does the work.
TEST_F(LegacyDiscoveryTest, SensorAndSpeedMessagesNameTheirOperation) {
    board::Board graph = board::ImxBoard({"zems 2-0048", "zemi-ap1302 3-003c"});
    PlugZemsModule(graph, "zems 2-0048", 0x48);  // the ZEMI sensor has no module to name it
    board::Board imx6s = board::Imx6sBoard({"zems 2-000a"});
    PlugZemsModule(imx6s, "zems 2-000a", 0x0a);
    board::Board usb;
    usb.usbCameras.push_back(Uvc("Lentara UVC A", "", "1", 0, "unknown"));
    const struct {
        const char* name;
        const board::Board& desc;
        bool readSpeed;
        std::vector<LoggedLine> lines;
    } cases[] = {
        {"media graph",
         graph,
         false,
         {{"debug", "GetMipiDeviceName", "Find entity device_node: /dev/video0"},
          {"info", "GetMipiDeviceName", "Search sensor match : /dev/video1"},
          {"info", "GetMipiDeviceName", "Get sensor name: zems 2-0048"},
          {"error", "GetMipiDeviceName", "GetProductName Failed"}}},
        {"i.MX6S sub-device names",
         imx6s,
         false,
         {{"debug", "GetMipiDeviceName", "Platform type: IMX8MM"},
          {"trace", "GetMipiDeviceName", "zems 2-000a"},
          {"trace", "GetMipiDeviceName", "i2c_idx = 2"},
          {"trace", "GetMipiDeviceName", "i2c_subaddr = a"},
          {"debug", "GetMipiDeviceName", "Get subdev name: /dev/v4l-subdev0"}}},
        {"speed without a number",
         usb,
         true,
         {{"error", "GetDeviceSpeed", "Failed to convert speed to integer."}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Build(c.desc);
        LrLogCapture log;
        testing::internal::CaptureStdout();  // the i.MX6S path prints the names it reads
        List();
        testing::internal::GetCapturedStdout();
        if (c.readSpeed) {
            ASSERT_EQ(LcOpen(m_camera, 0), 0);
            _USB_DEVICE_SPEED speed = USB_SPEED_FULL;
            EXPECT_EQ(LcGetDeviceSpeed(m_camera, speed), -1);
        }
        for (const LoggedLine& line : c.lines) {
            EXPECT_TRUE(log.HasLine(line.level, line.operation, line.text))
                << line.level << " " << line.operation << " " << line.text << "\n"
                << log.Text();
        }
        LcReleaseLentaraCamDevice(m_camera);
        m_camera = nullptr;
        m_board.reset();
    }
}

// The opened node's identity as the kernel gives it: the serial number without any white space,
// the hardware id with four digits each, a vendor id 4b4 written 04b4.
TEST_F(LegacyDiscoveryTest, SerialWithoutSpacesAndHardwareIdFilledToFourDigits) {
    board::Board desc;
    board::UsbCamera camera = board::UvcCamera(0x04b4, 0x4720, "Bridge Cam", " SN 01 ", "1", 0);
    desc.usbCameras.push_back(camera);
    Build(desc);
    ASSERT_EQ(List(), (Names{"Bridge Cam(/dev/video0)"}));
    ASSERT_EQ(LcOpen(m_camera, 0), 0);
    std::string serial;
    ASSERT_EQ(LcGetSerialNumber(m_camera, serial), 0);
    EXPECT_EQ(serial, "SN01");
    char id[18] = {};
    ASSERT_EQ(LcGetDeviceHardwareID(m_camera, id), 0);
    EXPECT_STREQ(id, "vid_04b4&pid_4720");
}

// The legacy listing is silent: a node that cannot be opened is left out without a message in
// either logger.
TEST_F(LegacyDiscoveryTest, ANodeThatCannotBeOpenedIsLeftOutSilently) {
    board::Board desc;
    desc.usbCameras.push_back(Uvc("Lentara UVC A", "SN01", "1", 0));
    desc.usbCameras[0].videoNodes[1].presence = board::Presence::Directory;
    Build(desc);
    LogCapture current;
    LrLogCapture legacy;
    EXPECT_EQ(List(), (Names{"Lentara UVC A(/dev/video0)"}));
    EXPECT_FALSE(current.Contains("/dev/video1")) << current.Text();
    EXPECT_FALSE(legacy.Contains("/dev/video1")) << legacy.Text();
    EXPECT_FALSE(current.Contains("Failed to open"));
    EXPECT_FALSE(legacy.Contains("Failed to open"));
}

}  // namespace
