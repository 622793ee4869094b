// Discovery on the emulated board: USB cameras from every listing, MIPI cameras from the media
// graph of each platform at the first scan, and what a faulty sensor does to the rest.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "EmulatedBoard.h"
#include <LentaraSDK/LentaraSDK.h>
#include "LogCapture.h"
#include "camera/manager/PlatformCameraListLinux.h"
#include "tests/camera/manager/discovery_boards.h"

namespace {

// Enum values as ints, the form in which the records' type fields are compared below.
constexpr int kUSB = static_cast<int>(LX_CAMERA_INTERFACE_TYPE::INTERFACE_USB);
constexpr int kMIPI = static_cast<int>(LX_CAMERA_INTERFACE_TYPE::INTERFACE_MIPI_CSI2);
constexpr int kGeneric =
    static_cast<int>(LX_CAMERA_PRODUCT_TYPE::LXCAM_PRODUCT_TYPE_GENERIC_CAMERA);
constexpr int kZEMS = static_cast<int>(LX_CAMERA_PRODUCT_TYPE::LXCAM_PRODUCT_TYPE_ZEMS);
constexpr int kZEMI = static_cast<int>(LX_CAMERA_PRODUCT_TYPE::LXCAM_PRODUCT_TYPE_ZEMI);

// Runs one scan on `list` and returns what it collected. A nonzero result fails the test without
// stopping it, so the checks after it still run. Calling it again on the same list is a later
// scan, which is how the tests tell first-scan rules from later ones.
std::vector<cameraInfo> Enumerate(PlatformCameraList& list) {
    std::vector<cameraInfo> cameras;
    EXPECT_EQ(list.EnumPlatformCameraDevices(cameras), 0);
    return cameras;
}

// Keeps the order of the records, so one ASSERT_EQ on the result checks both which cameras are
// listed and in what order.
std::vector<std::string> Paths(const std::vector<cameraInfo>& cameras) {
    std::vector<std::string> paths;
    for (const cameraInfo& c : cameras) {
        paths.push_back(c.devicePath);
    }
    return paths;
}

TEST(UsbDiscovery, OneRecordPerCameraWithSerialAndFamily) {
    board::Board description;
    description.usbCameras.push_back(
        boards::Uvc(0x2560, 0xc128, "VUR-130 Camera", "AB12CD34EF", "1", 0));
    description.usbCameras.push_back(boards::Uvc(0x046d, 0x0825, "Webcam C270", {}, "2", 3));
    // Its metadata node 10 sorts before its capture node 9 as text; a camera of metadata nodes
    // only captures nothing and is not listed.
    description.usbCameras.push_back(boards::Uvc(0x046d, 0x0826, "Webcam C9", {}, "3", 9));
    // Its first video node, the capture node, is erased next, leaving only metadata nodes. Node 11
    // is therefore missing from the expected list.
    board::UsbCamera metadataOnly = boards::Uvc(0x046d, 0x0827, "Metadata", {}, "4", 11);
    metadataOnly.videoNodes.erase(metadataOnly.videoNodes.begin());
    description.usbCameras.push_back(metadataOnly);
    board::EmulatedBoard emulated(description);

    ConfigMap config;
    // Only the VUR family is configured, so "VUR-130 Camera" gets the family's product type (ZEMS,
    // checked below) and the other cards stay generic.
    config["VUR"]["products"] = {"VUR-130"};
    PlatformCameraListLinux list(config);
    std::vector<cameraInfo> cameras = Enumerate(list);

    ASSERT_EQ(Paths(cameras),
              (std::vector<std::string>{"/dev/video0", "/dev/video3", "/dev/video9"}));
    const cameraInfo& vur = cameras[0];
    EXPECT_EQ(vur.devicePath, "/dev/video0");  // the capture node, not the metadata nodes
    EXPECT_EQ(vur.videoIndex, 0);
    EXPECT_EQ(vur.interfaceType, kUSB);
    EXPECT_EQ(vur.productType, kZEMS);
    EXPECT_EQ(vur.cardName, "VUR-130 Camera");
    EXPECT_EQ(vur.deviceName, "VUR-130 Camera");
    EXPECT_EQ(vur.serialNumber, "AB12CD34EF");
    EXPECT_EQ(vur.mediaDevicePath, "");

    const cameraInfo& webcam = cameras[1];
    EXPECT_EQ(webcam.devicePath, "/dev/video3");
    EXPECT_EQ(webcam.videoIndex, 3);
    EXPECT_EQ(webcam.productType, kGeneric);
    EXPECT_EQ(webcam.serialNumber, "");  // no serial attribute
    EXPECT_EQ(cameras[2].videoIndex, 9);
}

TEST(UsbDiscovery, UsbIsListedAgainOnEveryCallMipiOnlyAtTheFirstScan) {
    // `{{}}` is one module with every default: sensor "zems 2-0048" on bus 2, capture node 0, on
    // /dev/media0. It is routed because the model is TI's.
    board::EmulatedBoard emulated(boards::MipiBoard(boards::kTiModel, {{}}, true));
    ConfigMap config;
    PlatformCameraListLinux list(config);
    EXPECT_EQ(Paths(Enumerate(list)), std::vector<std::string>{"/dev/video0"});

    board::Board plugged;
    plugged.usbCameras.push_back(boards::Uvc(0x2560, 0xc128, "Camera A", "SN000001", "1", 4));
    // The USB camera is added after the first scan has run. The second scan still finds it, with
    // /dev/video4 after the MIPI node.
    emulated.Add(plugged);
    EXPECT_EQ(Paths(Enumerate(list)), (std::vector<std::string>{"/dev/video0", "/dev/video4"}));

    // A MIPI module whose media device appears after the first scan is not found.
    boards::MipiModule late;
    // A second module on bus 3 with nodes 8 and 9 and its own media device, number 1, so nothing
    // clashes with the first. Only its late arrival keeps it out of the list.
    late.sensorName = "zems 3-0048";
    late.i2cBus = 3;
    late.videoNode = 8;
    late.sensorSubdev = 8;
    late.bridgeSubdev = 9;
    emulated.Add(boards::MipiBoard(boards::kTiModel, {late}, true, 1));
    EXPECT_EQ(Paths(Enumerate(list)), (std::vector<std::string>{"/dev/video0", "/dev/video4"}));
}

// `preset` builds a platform's board from sensor names. `platform` is the platformType every MIPI
// record must carry, and `name` labels the case in output and in test names.
struct PlatformCase {
    const char* name;
    board::Board (*preset)(const std::vector<std::string>& sensors);
    int platform;
};

// Without this, gtest prints the struct as raw bytes in failure messages.
void PrintTo(const PlatformCase& c, std::ostream* os) {
    *os << c.name;
}

class MipiDiscovery : public ::testing::TestWithParam<PlatformCase> {};

// Each platform's own graph: routed streams through a deserializer on TI, plain links elsewhere,
// and on IPU6 a second capture node per receiver that is no camera.
TEST_P(MipiDiscovery, SensorBusAddressAndSubdevFromTheGraph) {
    const PlatformCase& c = GetParam();
    // The part of a sensor name after the space reads as bus-address, with the address in hex.
    // "zems 2-0048" gives /dev/i2c-2 and 0x48, and "zemi-ap1302 3-003c" gives bus 3 and 0x3c, as
    // checked below.
    board::Board description = c.preset({"zems 2-0048", "zemi-ap1302 3-003c"});
    // Node 8 keeps the USB camera clear of both MIPI capture nodes on every preset.
    description.usbCameras.push_back(boards::Uvc(0x2560, 0xc128, "USB Cam", "SN12345", "1", 8));
    board::EmulatedBoard emulated(description);

    ConfigMap config;
    PlatformCameraListLinux list(config);
    std::vector<cameraInfo> cameras = Enumerate(list);
    ASSERT_EQ(Paths(cameras),
              (std::vector<std::string>{"/dev/video0", "/dev/video1", "/dev/video8"}));

    const cameraInfo& first = cameras[0];
    EXPECT_EQ(first.interfaceType, kMIPI);
    EXPECT_EQ(first.productType, kZEMS);
    // With no product-name reader given, the device name is the capture node's card as the preset
    // set it.
    EXPECT_EQ(first.deviceName, description.FindVideoNode(0)->card);
    EXPECT_EQ(first.serialNumber, "");
    EXPECT_EQ(first.mediaDevicePath, "/dev/media0");
    EXPECT_EQ(first.platformType, c.platform);
    EXPECT_EQ(first.subdevPath, "/dev/v4l-subdev0");
    EXPECT_EQ(first.i2cDevicePath, "/dev/i2c-2");
    EXPECT_EQ(first.i2cBus, 2);
    EXPECT_EQ(first.i2cAddress, 0x48);

    const cameraInfo& second = cameras[1];
    EXPECT_EQ(second.productType, kZEMI);
    EXPECT_EQ(second.subdevPath, "/dev/v4l-subdev1");
    EXPECT_EQ(second.i2cDevicePath, "/dev/i2c-3");
    EXPECT_EQ(second.i2cBus, 3);
    EXPECT_EQ(second.i2cAddress, 0x3c);

    // MIPI records first, then USB.
    EXPECT_EQ(cameras[2].interfaceType, kUSB);
}

// The name generator gives each instance the case's name, e.g.
// Platforms/MipiDiscovery.SensorBusAddressAndSubdevFromTheGraph/TI.
INSTANTIATE_TEST_SUITE_P(Platforms, MipiDiscovery,
                         ::testing::Values(PlatformCase{"TI", board::TiBoard, PLATFORM_TI},
                                           PlatformCase{"IMX", board::ImxBoard, PLATFORM_IMX},
                                           PlatformCase{"Jetson", board::JetsonBoard,
                                                        PLATFORM_JETSON},
                                           PlatformCase{"IPU6", board::Ipu6Board, PLATFORM_IPU6}),
                         [](const auto& info) { return std::string(info.param.name); });

// TI discovery walks the routes of the sub-devices, in the form of the routing call the kernel
// takes.
TEST(MipiDiscovery, TiRoutesAreReadInTheFormTheKernelTakes) {
    // Each form gets a fresh board and list, so the first-scan rules run once per form.
    // SCOPED_TRACE tells which form a failure belongs to.
    for (board::RoutingForm form : {board::RoutingForm::First, board::RoutingForm::WithLength}) {
        SCOPED_TRACE(form == board::RoutingForm::First ? "first form" : "with len_routes");
        board::Board description = board::TiBoard({"zems 2-0048", "zemi-ap1302 3-003c"});
        for (board::SubdevNode& subdev : description.subdevs) {
            subdev.routingForm = form;
        }
        board::EmulatedBoard emulated(description);
        ConfigMap config;
        PlatformCameraListLinux list(config);
        std::vector<cameraInfo> cameras = Enumerate(list);
        ASSERT_EQ(Paths(cameras), (std::vector<std::string>{"/dev/video0", "/dev/video1"}));
        EXPECT_EQ(cameras[0].subdevPath, "/dev/v4l-subdev0");
        EXPECT_EQ(cameras[0].i2cAddress, 0x48);
        EXPECT_EQ(cameras[1].subdevPath, "/dev/v4l-subdev1");
        EXPECT_EQ(cameras[1].i2cAddress, 0x3c);
    }
}

TEST(MipiDiscovery, TheMediaDeviceThatSortsFirstAsTextIsUsed) {
    // The defaults put this module on node 0 and bus 2, under an IMX media device numbered 10. As
    // text "/dev/media10" sorts before "/dev/media2" ('1' < '2'), so IMX wins over the Jetson
    // device despite the larger number.
    boards::MipiModule first;  // on /dev/media10
    boards::MipiModule second;
    second.sensorName = "zemi-ap1302 3-003c";
    second.i2cBus = 3;
    second.videoNode = 1;
    second.sensorSubdev = 2;
    second.bridgeSubdev = 3;
    board::Board description = boards::MipiBoard(boards::kImxModel, {first}, false, 10);
    description.Merge(boards::MipiBoard(boards::kJetsonModel, {second}, false, 2));
    board::EmulatedBoard emulated(description);
    ConfigMap config;
    PlatformCameraListLinux list(config);
    std::vector<cameraInfo> cameras = Enumerate(list);
    // /dev/video1's module is on the other media device: a MIPI node without its sensor.
    ASSERT_EQ(Paths(cameras), std::vector<std::string>{"/dev/video0"});
    EXPECT_EQ(cameras[0].mediaDevicePath, "/dev/media10");
    EXPECT_EQ(cameras[0].platformType, PLATFORM_IMX);
}

// Each media device's graph is read once per first scan: the one that names the platform is not
// read again to find its cameras, and later scans read none.
TEST(MipiDiscovery, TheFirstScanReadsEachGraphOnce) {
    boards::MipiModule module;
    // Media device 0 has no modules and a model naming no platform. The Jetson device 1 holds the
    // only camera, so the scan has to look past the first device.
    board::Board description = boards::MipiBoard("other media", {}, false, 0);
    description.Merge(boards::MipiBoard(boards::kJetsonModel, {module}, false, 1));
    board::EmulatedBoard emulated(description);
    ConfigMap config;
    PlatformCameraListLinux list(config);
    for (int call = 0; call < 2; ++call) {
        EXPECT_EQ(Paths(Enumerate(list)), std::vector<std::string>{"/dev/video0"});
        for (const char* media : {"/dev/media0", "/dev/media1"}) {
            // The counts add up across both calls. Seeing 1 again after the second call shows the
            // later scan asked neither device for its info.
            EXPECT_EQ(emulated.CallCount(media, MEDIA_IOC_DEVICE_INFO), 1u) << media;
        }
    }
}

TEST(MipiDiscovery, ZemsModulesAreNamedByTheirProductNameReader) {
    board::Board description = board::ImxBoard({"zems 2-0048", "zemi-ap1302 3-003c"});
    board::EmulatedBoard emulated(description);
    ConfigMap config;
    std::vector<std::string> asked;
    // The reader records each device it is asked about and names the module by its decimal I2C
    // address. 0x48 is 72, which gives "ZEMS-AR1335 (72)". It returns 0, the result for a name
    // found.
    PlatformCameraListLinux list(config, [&](const cameraInfo& record, std::string& name) {
        asked.push_back(record.devicePath);
        name = "ZEMS-AR1335 (" + std::to_string(record.i2cAddress) + ")";
        return 0;
    });
    std::vector<cameraInfo> cameras = Enumerate(list);
    ASSERT_EQ(cameras.size(), 2u);
    EXPECT_EQ(asked, std::vector<std::string>{"/dev/video0"});  // ZEMS only, at the first scan
    EXPECT_EQ(cameras[0].deviceName, "ZEMS-AR1335 (72)");
    EXPECT_EQ(cameras[0].cardName, description.FindVideoNode(0)->card);
    EXPECT_EQ(cameras[1].deviceName, description.FindVideoNode(1)->card);
    // A later scan must reuse the name from the first scan rather than call the reader again.
    Enumerate(list);
    EXPECT_EQ(asked.size(), 1u);
}

TEST(MipiDiscovery, AZemsModuleWithoutAProductNameKeepsItsCardName) {
    // An erased header, or one newer than the reader knows, gives no name.
    board::Board description = board::ImxBoard({"zems 2-0048"});
    board::EmulatedBoard emulated(description);
    ConfigMap config;
    // The reader succeeds but leaves the name empty, so the record falls back to the capture
    // node's card.
    PlatformCameraListLinux list(config, [](const cameraInfo&, std::string& name) {
        name.clear();
        return 0;
    });
    std::vector<cameraInfo> cameras = Enumerate(list);
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_EQ(cameras[0].deviceName, description.FindVideoNode(0)->card);
}

// Sensor names the graph may hold, and what discovery makes of each: the faulty ones cost their
// own record or their I2C numbers, never the cameras after them.
struct SensorNameCase {
    // `listed` says whether the odd sensor still gets a record. `i2cPath`, `bus` and `address` are
    // what that record must hold. `log` is a text the log must contain, or empty when no error
    // line may appear.
    const char* name;
    const char* sensor;
    bool listed;
    const char* i2cPath;
    int bus;
    int address;
    const char* log;
};

void PrintTo(const SensorNameCase& c, std::ostream* os) {
    *os << c.name;
}

class SensorNames : public ::testing::TestWithParam<SensorNameCase> {};

TEST_P(SensorNames, FaultsStayWithTheirSensor) {
    const SensorNameCase& c = GetParam();
    // The odd module keeps the defaults (bus 2, node 0, sub-devices 0 and 1). The good one takes
    // bus 3, node 1 and sub-devices 2 and 3. Its record is then always last, whatever becomes of
    // the odd one.
    boards::MipiModule odd;
    odd.sensorName = c.sensor;
    boards::MipiModule good;
    good.sensorName = "zems 3-0048";
    good.i2cBus = 3;
    good.videoNode = 1;
    good.sensorSubdev = 2;
    good.bridgeSubdev = 3;
    board::EmulatedBoard emulated(boards::MipiBoard(boards::kJetsonModel, {odd, good}));
    // Made before the list is built, so messages from construction onward are caught.
    LogCapture log;
    ConfigMap config;
    PlatformCameraListLinux list(config);
    std::vector<cameraInfo> cameras = Enumerate(list);

    ASSERT_EQ(cameras.size(), c.listed ? 2u : 1u);
    EXPECT_EQ(cameras.back().devicePath, "/dev/video1");
    EXPECT_EQ(cameras.back().i2cAddress, 0x48);
    if (c.listed) {
        EXPECT_EQ(cameras[0].i2cDevicePath, c.i2cPath);
        EXPECT_EQ(cameras[0].i2cBus, c.bus);
        EXPECT_EQ(cameras[0].i2cAddress, c.address);
        EXPECT_EQ(cameras[0].productType, kZEMS);
    }
    if (std::string(c.log).empty()) {
        EXPECT_FALSE(log.Contains("[error]")) << log.Text();
    } else {
        EXPECT_TRUE(log.Contains(c.log)) << log.Text();
    }
}

// Bus or address values that fail to convert leave the I2C path as read but zero both numbers.
// Only an address part judged too short, as "4" in "zems 2-4", drops the record. A name with no
// space gets a record with no I2C data and logs nothing.
INSTANTIATE_TEST_SUITE_P(
    Sensors, SensorNames,
    ::testing::Values(SensorNameCase{"NoClientPart", "zems-ar1335", true, "", 0, 0, ""},
                      SensorNameCase{"AddressTooShort", "zems 2-4", false, "", 0, 0,
                                     "Sensor address too short, sensor skipped: zems 2-4"},
                      SensorNameCase{"BusOutOfRange", "zems 300-0048", true, "/dev/i2c-300", 0, 0,
                                     "Failed to convert i2c sub address: value out of range: 300"},
                      SensorNameCase{"AddressOutOfRange", "zems 2-00fff", true, "/dev/i2c-2", 0, 0,
                                     "Failed to convert i2c sub address: value out of range: fff"},
                      SensorNameCase{"AddressNotHex", "zems 2-00zz", true, "/dev/i2c-2", 0, 0,
                                     "Failed to convert i2c sub address: stoi"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MipiDiscovery, AnErrorInTheFirstScanLeavesLaterScansWhole) {
    // The product-name reader throws for the first module.
    board::Board description = board::ImxBoard({"zems 2-0048", "zems 3-0048"});
    description.usbCameras.push_back(boards::Uvc(0x2560, 0xc128, "USB Cam", "SN12345", "1", 4));
    board::EmulatedBoard emulated(description);

    LogCapture log;
    ConfigMap config;
    // The reader throws for the first module only; the second gets the name "ZEMS-B".
    PlatformCameraListLinux list(config, [](const cameraInfo& record, std::string& name) {
        if (record.devicePath == "/dev/video0") {
            throw std::runtime_error("module header unreadable");
        }
        name = "ZEMS-B";
        return 0;
    });
    // Checked before any Enumerate call: the error is already logged once the list is constructed,
    // so the first scan runs at construction.
    EXPECT_TRUE(log.Contains("[error] GetVideoDevices error: module header unreadable"));

    // Later scans list the USB camera (first-scan rules are over) and keep the MIPI module
    // found after the failure, once.
    for (int call = 0; call < 2; ++call) {
        std::vector<cameraInfo> cameras = Enumerate(list);
        EXPECT_EQ(Paths(cameras), (std::vector<std::string>{"/dev/video1", "/dev/video4"}));
    }
}

TEST(IMX6SDiscovery, SensorDataFromSysfsNamesWithoutMediaGraph) {
    board::Board description;
    board::VideoNode video;
    video.number = 0;
    video.driver = "mx6s-csi";
    video.card = "i.MX6S_CSI";
    video.busInfo = "platform:21c4000.csi";
    video.formats = board::MipiCaptureFormats();
    description.videoNodes.push_back(video);
    // Only the third name gives a usable sensor. ov5640 is another sensor, and the second name's
    // bus part is no number.
    const char* names[] = {"ov5640 1-003c", "zems 2/../../tmp-0048", "zems 3-0048"};
    for (int i = 0; i < 3; ++i) {
        board::SubdevNode subdev;
        subdev.number = i;
        subdev.name = names[i];
        description.subdevs.push_back(subdev);
    }
    board::EmulatedBoard emulated(description);

    ConfigMap config;
    PlatformCameraListLinux list(config);
    std::vector<cameraInfo> cameras = Enumerate(list);
    ASSERT_EQ(cameras.size(), 1u);
    const cameraInfo& camera = cameras[0];
    EXPECT_EQ(camera.interfaceType, kMIPI);
    // No media device is on this board, so nothing names a platform and no media path is set.
    EXPECT_EQ(camera.platformType, PLATFORM_NONE);
    EXPECT_EQ(camera.mediaDevicePath, "");
    // The line whose bus part is not a number is passed over.
    EXPECT_EQ(camera.i2cDevicePath, "/dev/i2c-3");
    EXPECT_EQ(camera.i2cBus, 3);
    EXPECT_EQ(camera.i2cAddress, 0x48);
    EXPECT_EQ(camera.productType, kZEMS);
    EXPECT_EQ(camera.subdevPath, "/dev/v4l-subdev0");
}

// Differs from the test above in its capture node's driver, card, bus info and formats. Here the
// record gets neither a family nor any sensor data, though a "zems" sub-device is present.
TEST(IMX6SDiscovery, OtherBoardsWithoutMediaGraphKeepTheirFamily) {
    board::Board description;
    board::VideoNode video;
    video.number = 0;
    video.driver = "vivid";
    video.card = "vivid";
    video.busInfo = "platform:vivid-000";
    description.videoNodes.push_back(video);
    board::SubdevNode subdev;
    subdev.name = "zems 2-0048";
    description.subdevs.push_back(subdev);
    board::EmulatedBoard emulated(description);

    ConfigMap config;
    PlatformCameraListLinux list(config);
    std::vector<cameraInfo> cameras = Enumerate(list);
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_EQ(cameras[0].productType, kGeneric);
    EXPECT_EQ(cameras[0].i2cDevicePath, "");
    EXPECT_EQ(cameras[0].subdevPath, "");
}

}  // namespace
