// The camera object's life through the exports: create, open a listed node, close, release;
// what open learns about the module (interface, family, module address, tunnel block size,
// header, flip mode) and how it refuses what it cannot open.
#include <gtest/gtest.h>

#include <dirent.h>
#include <linux/videodev2.h>

#include <array>
#include <cstring>
#include <string>

#include "LegacyCameraFixture.h"
#include "BootdataBytes.h"

namespace {

using OpenCloseTest = LegacyCameraTest;

// Counts the entries of /proc/self/fd, including the directory's own descriptor while it is open
// and its "." and ".." entries, so only the difference between two counts taken this way means
// anything.
int OpenDescriptors() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr) {
            ++count;
        }
        closedir(dir);
    }
    return count;
}

// Each case opens node 0 of a fresh module: open returns 0 for a USB node and 1 for a MIPI node,
// and that same value is expected in mipi_cam_flag. The address text keeps the form open found
// ("0x54" on USB, "48" on MIPI), while GetSubaddress yields the number. USB nodes have no I2C bus
// (-1); the MIPI ones use bus 2.
TEST_F(OpenCloseTest, OpeningANodeSetsWhatTheRestOfTheInterfaceReads) {
    struct Case {
        LegacyModule kind;
        int result;
        bool zems;
        const char* subaddress;
        int subaddressValue;
        int i2cBus;
        const char* name;
        const char* type;  // the family open reports, at info level (the space is its own)
    };
    const Case cases[] = {
        {LegacyModule::UsbRez, 0, false, "0x54", 0x54, -1, kUsbCard, "Getvideo Type: ZEMI "},
        {LegacyModule::UsbZems, 0, true, "0x48", 0x48, -1, kUsbCard, "Getvideo Type: ZEMS "},
        {LegacyModule::Mipi, 1, true, "48", 0x48, 2, kMipiSensor, "Getvideo Type: ZEMS "},
        {LegacyModule::MipiZemi, 1, false, "3d", 0x3D, 2, kMipiZemiSensor, "Getvideo Type: ZEMI "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LentaraCam_t* camera = CreateCamera(c.kind);
        // The capture starts before LcOpen so that open's info line naming the family is caught.
        LrLogCapture log;
        EXPECT_EQ(LcOpen(camera, 0), c.result);
        EXPECT_TRUE(log.HasLine("info", "Open", c.type)) << log.Text();
        EXPECT_EQ(camera->mipi_cam_flag, c.result);
        EXPECT_EQ(camera->zems_flag, c.zems);
        EXPECT_EQ(camera->i2c_subaddr, c.subaddress);
        EXPECT_EQ(camera->GetSubaddress(), c.subaddressValue);
        EXPECT_EQ(camera->i2c_idx, c.i2cBus);
        EXPECT_EQ(camera->device_path, "/dev/video0");
        EXPECT_EQ(camera->selected_dev_idx, 0);
        char name[64] = {};
        EXPECT_EQ(LcGetLentaraCamDeviceName(camera, name), 0);
        EXPECT_STREQ(name, c.name);
        EXPECT_EQ(LcClose(camera), 0);
        // TearDown is called by hand so that the next case's CreateCamera starts from an empty
        // fixture.
        TearDown();
    }
}

// The version bytes are year, month and the rest; small means 256-byte tunnel blocks. For REZ,
// 24.x and 23.12 expect small and 23.11 and 22.12 expect large. The ZEMS case at 22.1 still
// expects small.
TEST_F(OpenCloseTest, TheTunnelBlockSizeFollowsTheBridgeVersion) {
    struct Case {
        LegacyModule kind;
        std::array<uint8_t, 4> version;
        bool small;
    };
    const Case cases[] = {
        {LegacyModule::UsbRez, {24, 0, 0, 0}, true},
        {LegacyModule::UsbRez, {23, 12, 0, 0}, true},
        {LegacyModule::UsbRez, {23, 11, 9, 9}, false},
        // The month counts only within year 23: 22.12 is an old bridge with 512-byte blocks.
        {LegacyModule::UsbRez, {22, 12, 0, 0}, false},
        {LegacyModule::UsbZems, {22, 1, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version[0]) + "." + std::to_string(c.version[1]));
        CreateCamera(c.kind, c.version);
        // The simulated bridge accepts only this block size, so reading header version 3 shows
        // that open used the expected size.
        Bridge().SetTunnelSize(c.small ? 256 : 512);
        m_module->SetBootdataHeader(bootdatabytes::HeaderV3Bytes());
        ASSERT_EQ(LcOpen(m_camera, 0), 0);
        EXPECT_EQ(m_camera->xu_block_256, c.small);
        // The header read of open went through the tunnel with that block size.
        EXPECT_EQ(m_camera->header_ver, 3);
        TearDown();
    }
    // A bridge whose version cannot be read keeps the large block.
    CreateCamera(LegacyModule::UsbRez);
    // The flag is preset to true so the test can see open clear it when the bridge request picked
    // by FailNth(1, EIO) fails.
    m_camera->xu_block_256 = true;
    Bridge().Faults().FailNth(1, EIO);
    ASSERT_EQ(LcOpen(m_camera, 0), 0);
    EXPECT_FALSE(m_camera->xu_block_256);
}

// Both starting values are tried, so the flag is shown to be left alone rather than set to a
// constant.
TEST_F(OpenCloseTest, AMipiNodeLeavesTheBlockSizeAsItWas) {
    for (bool before : {false, true}) {
        CreateCamera(LegacyModule::Mipi);
        m_camera->xu_block_256 = before;
        ASSERT_EQ(LcOpen(m_camera, 0), 1);
        EXPECT_EQ(m_camera->xu_block_256, before);
        EXPECT_EQ(m_camera->subdev, "/dev/v4l-subdev0");
        TearDown();
    }
}

TEST_F(OpenCloseTest, OpenFindsTheHeaderOfEachFamily) {
    auto header = bootdatabytes::HeaderV2Bytes();
    // The v2 header is expected at 0x54 on REZ and at 0x48 on the ZEMS and MIPI modules, the same
    // as their default module addresses.
    for (LegacyModule kind : {LegacyModule::UsbRez, LegacyModule::UsbZems, LegacyModule::Mipi}) {
        CreateCamera(kind);
        m_module->SetBootdataHeader(header);
        LcOpen(m_camera, 0);
        EXPECT_EQ(m_camera->header_ver, 2);
        EXPECT_EQ(m_camera->header_addr, kind == LegacyModule::UsbRez ? 0x54 : 0x48);
        TearDown();
    }
}

// Each family reports its flip over its own route: REZ uses the AP1302 word 0x100C (3 gives both),
// ZEMS uses the MCU word 0x3162 (2 gives vertical), and MIPI uses the sensor's V4L2 horizontal
// flip control.
TEST_F(OpenCloseTest, OpenReadsTheFlipModeOverEachRoute) {
    CreateCamera(LegacyModule::UsbRez);
    m_module->Ap1302().Set16(0x100C, 0x0003);
    LcOpen(m_camera, 0);
    EXPECT_EQ(m_camera->flip_mode, FLIP_MODE_BOTH);
    TearDown();

    CreateCamera(LegacyModule::UsbZems);
    m_module->McuRegisters().Set16(0x3162, 0x0002);
    LcOpen(m_camera, 0);
    EXPECT_EQ(m_camera->flip_mode, FLIP_MODE_VFLIP);
    TearDown();

    CreateCamera(LegacyModule::Mipi);
    m_module->SensorControls().SetValue(V4L2_CID_HFLIP, 1);
    LcOpen(m_camera, 0);
    EXPECT_EQ(m_camera->flip_mode, FLIP_MODE_HFLIP);
}

// With one listed node, indexes 1 and -1 are both outside the list.
TEST_F(OpenCloseTest, AnIndexOutsideTheListOrANodeThatWillNotOpenIsRefused) {
    LrLogCapture capture;
    CreateCamera(LegacyModule::UsbRez);
    EXPECT_EQ(LcOpen(m_camera, 1), -1);
    EXPECT_EQ(LcOpen(m_camera, -1), -1);
    EXPECT_EQ(capture.Count("Invalid device index"), 2);

    // A second list entry points at video index 7, which the emulated board lacks, so index 1 is
    // now in range but the node will not open.
    LentaraCam::DeviceInfo missing = ListedNode(LegacyModule::UsbRez);
    missing.videoIndex = 7;
    m_camera->device_list.push_back(missing);
    EXPECT_EQ(LcOpen(m_camera, 1), -1);
    EXPECT_FALSE(m_camera->fd.isValid());
    EXPECT_EQ(capture.Count("Error opening device"), 2);
    // The first of the two lines has no prefix.
    EXPECT_EQ(capture.Count("[error] Error opening device"), 1);
    // The expected total of 3 is the two invalid-index lines plus the one prefixed opening error.
    EXPECT_EQ(capture.Count("[error] [Open]["), 3);
}

// If three more opens of an already open camera leave the descriptor count unchanged, each open
// released the descriptor it replaced.
TEST_F(OpenCloseTest, OpeningAgainClosesTheNodeOpenedBefore) {
    OpenCamera(LegacyModule::UsbRez);
    const int open = OpenDescriptors();
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(LcOpen(m_camera, 0), 0);
    }
    EXPECT_EQ(OpenDescriptors(), open);
}

TEST_F(OpenCloseTest, CloseTwiceAndReleaseOfANeverOpenedObject) {
    LrLogCapture capture;
    OpenCamera(LegacyModule::UsbRez);
    EXPECT_EQ(LcClose(m_camera), 0);
    // The second close finds no valid descriptor; only one line carries the [Close] prefix.
    EXPECT_EQ(LcClose(m_camera), -1);
    EXPECT_EQ(capture.Count("[Close]"), 1);
    EXPECT_TRUE(capture.Contains("Invalid file descriptor"));
    capture.Clear();

    LentaraCam_t* unopened = LcCreateLentaraCamDevice();
    // The buffer is prefilled so the test can show a refused name query writes nothing into it.
    char name[8] = {'k', 'e', 'e', 'p', 0};
    EXPECT_EQ(LcGetLentaraCamDeviceName(unopened, name), -1);
    EXPECT_STREQ(name, "keep");
    EXPECT_EQ(LcReleaseLentaraCamDevice(unopened), 0);
    EXPECT_EQ(capture.Count("Invalid file descriptor"), 1);
}

TEST_F(OpenCloseTest, ANewObjectHoldsTheInitialValues) {
    LentaraCam camera;
    EXPECT_EQ(camera.platform_type, PLATFORM_NONE);
    EXPECT_EQ(camera.header_addr, 0x54);
    EXPECT_EQ(camera.selected_dev_idx, -1);
    EXPECT_EQ(camera.i2c_idx, -1);
    EXPECT_FALSE(camera.fd.isValid());
    EXPECT_EQ(camera.state, GST_STATE_VOID_PENDING);
    for (int bus : camera.node_i2c_bus) {
        EXPECT_EQ(bus, -1);
    }
    // A constructor argument becomes the selected index; 255 is kept as given.
    EXPECT_EQ(LentaraCam(42).selected_dev_idx, 42);
    EXPECT_EQ(LentaraCam(255).selected_dev_idx, 255);
}

TEST_F(OpenCloseTest, TheModuleAddressComesFromItsText) {
    struct Case {
        const char* text;
        bool zems;
        int address;
    };
    // Empty text falls back to 0x48 for ZEMS and 0x54 otherwise. Text is read as hex whether or
    // not it has the prefix ("0x48" gives 72 and "48" gives 0x48). "zz" and the overlong text both
    // give -1.
    const Case cases[] = {
        {"", true, 0x48},    {"", false, 0x54}, {"0x48", false, 72},         {"48", true, 0x48},
        {"3c", false, 0x3C}, {"zz", false, -1}, {"123456789abc", false, -1},
    };
    LrLogCapture capture;
    LentaraCam camera;
    for (const Case& c : cases) {
        camera.i2c_subaddr = c.text;
        camera.zems_flag = c.zems;
        EXPECT_EQ(camera.GetSubaddress(), c.address) << c.text;
    }
    // The two -1 cases each log one prefixed line that mentions stoi.
    EXPECT_EQ(capture.Count("[GetSubaddress]"), 2);
    EXPECT_TRUE(capture.Contains("stoi"));
}

}  // namespace
