// The lookups discovery shares with the legacy interface: platform by media model, product
// family by card name and device file by number.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <LentaraSDK/LentaraSDK.h>
#include "camera/manager/PlatformCameraList.h"
#include "foundation/LxReadConfig.h"
#include "foundation/PlatformLookup.h"

namespace fs = std::filesystem;

namespace {

TEST(PlatformType, FromMediaModelName) {
    const struct {
        const char* model;
        int platform;
    } cases[] = {
        {"TI-CSI2RX", PLATFORM_TI},
        {"j721e TI-CSI2RX media", PLATFORM_TI},
        {"FSL Capture Media Device", PLATFORM_IMX},
        {"NVIDIA Tegra Video Input Device", PLATFORM_JETSON},
        {"ipu6", PLATFORM_IPU6},
        {"intel-ipu6-isys", PLATFORM_IPU6},
        {"IPU6", PLATFORM_NONE},  // the texts are case-sensitive
        {"uvcvideo", PLATFORM_NONE},
        {"", PLATFORM_NONE},
        // Tested in order: the TI text wins over a later one.
        {"ipu6 TI-CSI2RX", PLATFORM_TI},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetPlatformTypeFromModelName(c.model), c.platform) << c.model;
    }
}

TEST(ProductType, ByCardNameAndFamilies) {
    const int generic = static_cast<int>(LX_CAMERA_PRODUCT_TYPE::LXCAM_PRODUCT_TYPE_GENERIC_CAMERA);
    const int zemi = static_cast<int>(LX_CAMERA_PRODUCT_TYPE::LXCAM_PRODUCT_TYPE_ZEMI);
    const int zems = static_cast<int>(LX_CAMERA_PRODUCT_TYPE::LXCAM_PRODUCT_TYPE_ZEMS);

    ConfigMap config;
    config["REZ"]["products"] = {"REZ-Cam", "Lentara AR0", " X1"};
    // As "products = VUR-,, ,  , \t" reads: empty and blank values match nothing.
    config["VUR"]["products"] = {"VUR-", "", " ", "  ", " \t"};
    config["VUR"]["other"] = {"Plain"};
    config["OTHER"]["products"] = {"Widget"};
    const struct {
        const char* card;
        int type;
    } cases[] = {
        {"Lentara REZ-Cam 4K", zemi},
        {"Lentara AR0234", zemi},
        {"VUR-130", zems},
        {"Plain Camera", generic},   // listed under a key that is not "products"
        {"Widget Camera", generic},  // listed under a section that is no family
        {"rez-cam", generic},        // matching is case-sensitive
        {"Cam X1", zemi},            // values are not trimmed
        {"CamX1", generic},
        {"Lentara USB  Cam", generic},
        {"Lentara\tCam", generic},
        {"", generic},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetProductTypeByDeviceName(c.card, config), c.type) << c.card;
    }
    ConfigMap empty;
    EXPECT_EQ(GetProductTypeByDeviceName("Lentara REZ-Cam", empty), generic);
}

// A card name that values of both families contain: the families are tried in a fixed order
// (REZ, then VUR), whichever section the file names first and however the map keeps them.
TEST(ProductType, BothFamiliesMatchWhateverTheFileOrder) {
    const int zemi = static_cast<int>(LX_CAMERA_PRODUCT_TYPE::LXCAM_PRODUCT_TYPE_ZEMI);
    const int zems = static_cast<int>(LX_CAMERA_PRODUCT_TYPE::LXCAM_PRODUCT_TYPE_ZEMS);
    const std::string rez = "[REZ]\nproducts = Cam\n";
    const std::string vur = "[VUR]\nproducts = VUR-130\n";
    const struct {
        std::string text;
        const char* card;
        int type;
    } cases[] = {
        {rez + vur, "Lentara VUR-130 Cam", zemi},
        {vur + rez, "Lentara VUR-130 Cam", zemi},
        {vur + rez, "Lentara VUR-130", zems},
        {vur + rez, "Lentara Cam", zemi},
    };
    const fs::path file =
        fs::temp_directory_path() / ("lentara-families-" + std::to_string(getpid()) + ".conf");
    for (const auto& c : cases) {
        {
            std::ofstream out(file);
            out << c.text;
        }
        std::string path = file.string();
        ConfigMap config;
        ASSERT_EQ(LxReadConfig::ReadConfigFile(path, config), 0);
        EXPECT_EQ(GetProductTypeByDeviceName(c.card, config), c.type) << c.card << " in\n"
                                                                      << c.text;
    }
    fs::remove(file);
}

class FindDeviceFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = fs::temp_directory_path() / ("lentara-devfile-" + std::to_string(getpid()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }
    fs::path m_folder;
};

TEST_F(FindDeviceFileTest, FindsTheCharacterDeviceByNumberThroughLinks) {
    // /dev/null is character device 1:3 on every Linux system.
    fs::create_symlink("/dev/null", m_folder / "alias");
    fs::create_directory(m_folder / "folder");
    EXPECT_EQ(findDeviceFile(m_folder.string(), 1, 3), "alias");
    EXPECT_EQ(findDeviceFile(m_folder.string(), 1, 4), "");
}

TEST_F(FindDeviceFileTest, ReportsEntriesItCannotExamineAndGoesOn) {
    fs::create_symlink(m_folder / "missing", m_folder / "dang\"ling");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(findDeviceFile(m_folder.string(), 1, 3), "");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Error getting stats for file: \"" + m_folder.string() + "/dang\\\"ling\"\n");

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(findDeviceFile((m_folder / "none").string(), 1, 3), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr().rfind("Filesystem error: ", 0), 0u);
}

}  // namespace
