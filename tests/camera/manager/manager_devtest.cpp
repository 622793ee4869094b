// The camera manager on the emulated board: product families from the configuration file, the
// display strings, the camera made for an index of a fresh enumeration, and the public road from
// discovery to a built capture pipeline.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "EmulatedBoard.h"
#include <LentaraSDK/LentaraSDK.h>
#include "LogCapture.h"
#include "camera/manager/LxCameraManager.h"
#include "camera/manager/LxCameraManagerLinux.h"
#include "camera/cameras/LxGenericCamera.h"
#include "tests/camera/manager/discovery_boards.h"

namespace fs = std::filesystem;

namespace {

// A TI module, then three USB cameras: one of each family of the configuration file and one it
// names under a section that is no family.
board::Board MixedBoard() {
    board::Board description = board::TiBoard({"zems 2-0048"});
    description.usbCameras.push_back(
        boards::Uvc(0x2560, 0xc128, "VUR-130 Camera", "AB12CD34EF", "1", 4));
    description.usbCameras.push_back(
        boards::Uvc(0x2560, 0xc129, "Lentara REZ-Cam", "RZ-000001", "2", 6));
    description.usbCameras.push_back(boards::Uvc(0x046d, 0x0825, "Webcam", "ABCDEFGH12", "3", 8));
    return description;
}

// The process-wide manager reads the configuration once, when the first discovery makes it:
// each test starts without one, so that its own configuration folder is the one read.
class ManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_cameraManager.reset();
        UseConfigFolder(std::string(std::getenv("LENTARA_TEST_DATA")) + "/manager_families");
    }
    void TearDown() override {
        m_cameraManager.reset();
        unsetenv("LENTARASDK_CONFIG_PATH");
    }
    static void UseConfigFolder(const std::string& folder) {
        setenv("LENTARASDK_CONFIG_PATH", folder.c_str(), 1);
    }
};

// The MIPI module's display string: its card name and node.
std::string MipiShown(board::Board& description) {
    return description.FindVideoNode(0)->card + " (/dev/video0)";
}

TEST_F(ManagerTest, FamiliesFromTheConfigurationAndDisplayStrings) {
    board::Board description = MixedBoard();
    board::EmulatedBoard emulated(description);
    LxCameraManagerLinux manager;
    EXPECT_EQ(
        manager.DiscoverCameraDevices(),
        (std::vector<std::string>{MipiShown(description), "VUR-130 Camera-D34EF (/dev/video4)",
                                  "Lentara REZ-Cam (/dev/video6)",  // a dash in the serial
                                  "Webcam (/dev/video8)"}));        // generic: no suffix

    const struct {
        int index;
        const char* node;
        LX_CAMERA_PRODUCT_TYPE product;
        LX_CAMERA_INTERFACE_TYPE interface;
    } cases[] = {
        {0, "/dev/video0", LX_CAMERA_PRODUCT_TYPE::LXCAM_PRODUCT_TYPE_ZEMS,
         LX_CAMERA_INTERFACE_TYPE::INTERFACE_MIPI_CSI2},
        {1, "/dev/video4", LX_CAMERA_PRODUCT_TYPE::LXCAM_PRODUCT_TYPE_ZEMS,
         LX_CAMERA_INTERFACE_TYPE::INTERFACE_USB},
        {2, "/dev/video6", LX_CAMERA_PRODUCT_TYPE::LXCAM_PRODUCT_TYPE_ZEMI,
         LX_CAMERA_INTERFACE_TYPE::INTERFACE_USB},
        {3, "/dev/video8", LX_CAMERA_PRODUCT_TYPE::LXCAM_PRODUCT_TYPE_GENERIC_CAMERA,
         LX_CAMERA_INTERFACE_TYPE::INTERFACE_USB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        std::shared_ptr<LxCamera> camera = manager.InitialCameraDevice(c.index);
        ASSERT_TRUE(camera);
        std::string path;
        EXPECT_EQ(LxGetDevicePath(camera, path), 0);
        EXPECT_EQ(path, c.node);
        LX_CAMERA_PRODUCT_TYPE product{};
        EXPECT_EQ(LxGetDeviceProductType(camera, product), 0);
        EXPECT_EQ(product, c.product);
        LX_CAMERA_INTERFACE_TYPE interface {};
        EXPECT_EQ(LxGetDeviceInterfaceType(camera, interface), 0);
        EXPECT_EQ(interface, c.interface);
        EXPECT_EQ(LxIsLentaraCamera(camera),
                  c.product == LX_CAMERA_PRODUCT_TYPE::LXCAM_PRODUCT_TYPE_GENERIC_CAMERA ? -1 : 0);
        // Every class is a generic camera underneath; its USB part was looked up at creation.
        auto generic = std::dynamic_pointer_cast<LxGenericCamera>(camera);
        ASSERT_TRUE(generic);
        EXPECT_EQ(generic->GetHardwareID().empty(),
                  c.interface != LX_CAMERA_INTERFACE_TYPE::INTERFACE_USB);
    }
}

TEST_F(ManagerTest, WithoutConfigurationEveryUsbCameraIsGeneric) {
    fs::path empty = fs::temp_directory_path() / ("lentara-noconfig-" + std::to_string(getpid()));
    fs::create_directories(empty);
    UseConfigFolder(empty.string());
    board::Board description = MixedBoard();
    board::EmulatedBoard emulated(description);
    LogCapture log;
    LxCameraManagerLinux manager;
    EXPECT_TRUE(log.Contains("[error] Config file not found at: " + empty.string() +
                             "/LxConfig.conf, config/LxConfig.conf"));
    EXPECT_EQ(manager.DiscoverCameraDevices(),
              (std::vector<std::string>{MipiShown(description), "VUR-130 Camera (/dev/video4)",
                                        "Lentara REZ-Cam (/dev/video6)", "Webcam (/dev/video8)"}));
    fs::remove_all(empty);
}

TEST_F(ManagerTest, AConfigurationPathThatCannotBeTestedLeavesDiscoveryWithoutIt) {
    UseConfigFolder(std::string(5000, 'x'));  // too long a name for the file system
    board::Board description = MixedBoard();
    board::EmulatedBoard emulated(description);
    LogCapture log;
    std::vector<std::string> names;
    EXPECT_EQ(LxDiscoverCameraDevices(names), 4);
    EXPECT_TRUE(log.Contains("Failed to check config file xxx"));
    EXPECT_TRUE(log.Contains("Config file not found at: xxx"));
}

TEST_F(ManagerTest, IndexOutOfRangeGivesNoCamera) {
    board::EmulatedBoard emulated(MixedBoard());
    LxCameraManagerLinux manager;
    for (int index : {-1, 4}) {
        LogCapture log;
        EXPECT_EQ(manager.InitialCameraDevice(index), nullptr);
        const std::string text = log.Text();
        EXPECT_EQ(text.rfind("[error] [InitialCameraDevice][", 0), 0u) << text;
        EXPECT_NE(
            text.find("] Device index out of range: " + std::to_string(index) + ", size: 4\n"),
            std::string::npos)
            << text;
        EXPECT_EQ(text.find('%'), std::string::npos) << text;
    }
}

TEST_F(ManagerTest, IndexesReferToTheFreshEnumeration) {
    board::EmulatedBoard emulated(MixedBoard());
    LxCameraManagerLinux manager;
    ASSERT_EQ(manager.DiscoverCameraDevices().size(), 4u);

    // A camera plugged in after the listing the application saw, on a bus that sorts first.
    board::Board plugged;
    board::UsbCamera early = boards::Uvc(0x2560, 0xc130, "VUR-200", "XY98765432", "1", 10);
    early.busnum = 2;
    early.hostController = "ehci-hcd.0.auto";
    plugged.usbCameras.push_back(early);
    emulated.Add(plugged);

    std::shared_ptr<LxCamera> first = manager.InitialCameraDevice(1);
    std::shared_ptr<LxCamera> again = manager.InitialCameraDevice(1);
    ASSERT_TRUE(first && again);
    EXPECT_NE(first, again);  // independent objects for the same device
    std::string path;
    LxGetDevicePath(first, path);
    EXPECT_EQ(path, "/dev/video10");
    EXPECT_EQ(manager.DiscoverCameraDevices()[1], "VUR-200-65432 (/dev/video10)");
}

// The process-wide manager, made by the first discovery and kept for the calls after it.
TEST_F(ManagerTest, PublicRoadFromDiscoveryToAPipeline) {
    board::Board description;
    // Capture node 9 and metadata node 10, which sorts first as text.
    description.usbCameras.push_back(
        boards::Uvc(0x2560, 0xc128, "VUR-130 Camera", "AB12CD34EF", "1", 9));
    board::EmulatedBoard emulated(description);

    std::vector<std::string> devices = {"stale entry"};
    ASSERT_EQ(LxDiscoverCameraDevices(devices), 1);
    EXPECT_EQ(devices, std::vector<std::string>{"VUR-130 Camera-D34EF (/dev/video9)"});
    EXPECT_EQ(LxInitialCameraDevice(1), nullptr);

    std::shared_ptr<LxCamera> camera = LxInitialCameraDevice(0);
    ASSERT_TRUE(camera);
    std::string name;
    EXPECT_EQ(LxGetDeviceName(camera, name), 0);
    EXPECT_EQ(name, "VUR-130 Camera");
    ASSERT_EQ(LxOpen(camera), 0);
    std::vector<LxFormat> formats;
    ASSERT_EQ(LxGetFormatList(camera, formats), 0);
    ASSERT_FALSE(formats.empty());
    EXPECT_EQ(LxSetFormat(camera, formats[0]), 0);
    uint8_t byte = 0;
    int size = 0;
    // Built but not started: the pipeline is still in its NULL state.
    EXPECT_EQ(LxGetImage(camera, &byte, &size, 10),
              static_cast<int>(LX_CAPTURE_RESULT::LX_OTHER_ERROR));
    EXPECT_EQ(LxStopStreaming(camera), 0);
    EXPECT_EQ(LxClose(camera), 0);

    // The manager stays; USB cameras are listed again.
    board::Board plugged;
    plugged.usbCameras.push_back(boards::Uvc(0x046d, 0x0825, "Webcam", {}, "2", 2));
    emulated.Add(plugged);
    EXPECT_EQ(LxDiscoverCameraDevices(devices), 2);
}

}  // namespace
