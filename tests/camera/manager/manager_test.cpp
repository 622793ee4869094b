// The manager's display strings and its choice of camera class, from the record alone.
#include <gtest/gtest.h>

#include <string>

#include <LentaraSDK/LentaraSDK.h>
#include "camera/manager/LxCameraManagerFamilies.h"
#include "camera/manager/LxCameraManagerLinux.h"

namespace {

// The enum values are cast to int because Record takes, and stores in the cameraInfo record, plain
// ints for the interface and the product.
constexpr int kUSB = static_cast<int>(LX_CAMERA_INTERFACE_TYPE::INTERFACE_USB);
constexpr int kMIPI = static_cast<int>(LX_CAMERA_INTERFACE_TYPE::INTERFACE_MIPI_CSI2);
constexpr int kEthernet = static_cast<int>(LX_CAMERA_INTERFACE_TYPE::INTERFACE_ETHERNET);
constexpr int kNone = static_cast<int>(LX_CAMERA_PRODUCT_TYPE::LXCAM_PRODUCT_TYPE_NONE_CAMERA);
constexpr int kGeneric =
    static_cast<int>(LX_CAMERA_PRODUCT_TYPE::LXCAM_PRODUCT_TYPE_GENERIC_CAMERA);
constexpr int kZEMS = static_cast<int>(LX_CAMERA_PRODUCT_TYPE::LXCAM_PRODUCT_TYPE_ZEMS);
constexpr int kZEMI = static_cast<int>(LX_CAMERA_PRODUCT_TYPE::LXCAM_PRODUCT_TYPE_ZEMI);
constexpr int kOV5640 = static_cast<int>(LX_CAMERA_PRODUCT_TYPE::LXCAM_PRODUCT_TYPE_OV5640);

// Name and node stay fixed, so every expected string starts with "VUR-130" and ends with
// "(/dev/video2)"; only interface, product and serial vary between cases.
cameraInfo Record(int interface, int product, const std::string& serial) {
    cameraInfo record;
    record.interfaceType = interface;
    record.productType = product;
    record.deviceName = "VUR-130";
    record.devicePath = "/dev/video2";
    record.serialNumber = serial;
    return record;
}

// The cases bear out the rule: a product other than generic gets a dash and the serial's last five
// characters, so "AB12CD34EF" adds "-D34EF" and "12345" is used whole, while a serial under five
// characters or holding a dash, a space or a byte above 127 adds nothing, and the none product is
// suffixed like any other.
TEST(DisplayString, NameSerialSuffixAndNode) {
    const struct {
        int product;
        const char* serial;
        const char* shown;
    } cases[] = {
        {kZEMS, "AB12CD34EF", "VUR-130-D34EF (/dev/video2)"},
        {kZEMI, "12345", "VUR-130-12345 (/dev/video2)"},
        {kZEMS, "1234", "VUR-130 (/dev/video2)"},         // too short
        {kZEMS, "AB12-CD34EF", "VUR-130 (/dev/video2)"},  // a dash
        {kZEMS, "AB12 CD34EF", "VUR-130 (/dev/video2)"},  // a space
        {kZEMS,
         "AB12\xC3\xA9"
         "CD34",
         "VUR-130 (/dev/video2)"},                          // bytes above 127
        {kZEMS, "", "VUR-130 (/dev/video2)"},               // MIPI modules have none
        {kGeneric, "AB12CD34EF", "VUR-130 (/dev/video2)"},  // never for generic cameras
        {kNone, "AB12CD34EF", "VUR-130-D34EF (/dev/video2)"},
    };
    // Every case runs as a USB record; the serial goes into the failure message so that a broken
    // case can be told apart.
    for (const auto& c : cases) {
        EXPECT_EQ(LxCameraManagerLinux::DisplayString(Record(kUSB, c.product, c.serial)), c.shown)
            << c.serial;
    }
}

// On MIPI only a ZEMS product keeps the ZEMS family; over USB and Ethernet ZEMS maps to VUR and
// ZEMI to REZ, and every other product listed here falls to Generic.
TEST(CameraFamilyChoice, ByInterfaceAndProductType) {
    const struct {
        int interface;
        int product;
        CameraFamily family;
    } cases[] = {
        {kMIPI, kZEMS, CameraFamily::ZEMS},      {kMIPI, kZEMI, CameraFamily::Generic},
        {kMIPI, kOV5640, CameraFamily::Generic}, {kMIPI, kGeneric, CameraFamily::Generic},
        {kUSB, kZEMS, CameraFamily::VUR},        {kUSB, kZEMI, CameraFamily::REZ},
        {kEthernet, kZEMS, CameraFamily::VUR},   {kEthernet, kZEMI, CameraFamily::REZ},
        {kUSB, kGeneric, CameraFamily::Generic}, {kUSB, kOV5640, CameraFamily::Generic},
        {kUSB, kNone, CameraFamily::Generic},
    };
    for (const auto& c : cases) {
        // The serial is left empty because these cases vary only the interface and the product.
        EXPECT_EQ(ChooseCameraFamily(Record(c.interface, c.product, "")), c.family)
            << c.interface << "/" << c.product;
    }
}

}  // namespace
