// A program's session on one handle, through the exports only: open a listed node by index,
// identify the camera, reach its registers over every route the node has, close, release.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "BootdataBytes.h"
#include "LegacyCameraFixture.h"

namespace {

using SessionTest = LegacyCameraTest;

// A USB module with a version 3 bootdata header, an AP1302 and an image sensor, with the bridge's
// frame info set before the open.
TEST_F(SessionTest, AUsbModuleFromOpenToRelease) {
    LentaraCam_t* camera = CreateCamera(LegacyModule::UsbRez);
    m_module->SetBootdataHeader(bootdatabytes::HeaderV3Bytes());
    sim::AP1302Model& isp = sim::PlugAP1302(*m_module);
    sim::PlugImageSensor(*m_module, 0x0A5A, 0x3800);
    // The test reads these bytes back as 5 frames and a stamp of 256.
    Bridge().SetFrameInfo({0, 0, 0, 5, 0, 0, 1, 0});
    // The USB module opens with 0, while the MIPI module below opens with 1.
    ASSERT_EQ(LcOpen(camera, 0), 0);

    char text[64] = {};
    EXPECT_EQ(legacy_api::LcGetUSBFirmwareVersion(camera, text), 0);
    EXPECT_STREQ(text, "24.07.03.01");
    uint32_t frames = 0;
    uint32_t stamp = 0;
    EXPECT_EQ(legacy_api::LcReadTimeStamp(camera, frames, stamp), 0);
    EXPECT_EQ(frames, 5u);
    EXPECT_EQ(stamp, 256u);
    uint8_t uid[16] = {};
    EXPECT_EQ(legacy_api::LcGetSensorUID(camera, uid), 0);
    EXPECT_EQ(legacy_api::LcGetUniqueSensorID(camera, text), 0);
    EXPECT_EQ(std::strlen(text), 32u);

    uint16_t value = 0;
    EXPECT_EQ(legacy_api_internal::LcUVC_AP1302_I2C_Write(camera, 0x7000, 0x0800), 0);
    EXPECT_EQ(legacy_api_internal::LcUVC_AP1302_I2C_Read(camera, 0x7000, value), 0);
    EXPECT_EQ(value, 0x0800);
    EXPECT_EQ(legacy_api_internal::LcSetSensorReg(camera, 0x20, 0x3010, 0x0042), 0);
    EXPECT_EQ(legacy_api_internal::LcGetSensorReg(camera, 0x20, 0x3010, value), 0);
    EXPECT_EQ(value, 0x0042);
    // The sensor register read goes through the ISP model, which counts one read.
    EXPECT_EQ(isp.SensorReads(), 1u);
    uint8_t bytes[2] = {0x12, 0x34};
    EXPECT_EQ(legacy_api_internal::LcGenI2CWrite(camera, 0x54, 2, 0x0200, 2, bytes), 0);
    EXPECT_EQ(legacy_api_internal::LcGenI2CRead(camera, 0x54, 2, 0x0200, 2, bytes), 0);
    // The read reuses the write's buffer, so bytes[1] is 0x34 only if the read returns what was
    // written.
    EXPECT_EQ(bytes[1], 0x34);

    EXPECT_EQ(legacy_api::LcClose(camera), 0);
    EXPECT_EQ(legacy_api::LcReleaseLentaraCamDevice(camera), 0);
    // The handle has been released here, so the fixture's pointer is cleared.
    m_camera = nullptr;
}

TEST_F(SessionTest, AMipiModuleFromOpenToRelease) {
    LentaraCam_t* camera = CreateCamera(LegacyModule::Mipi);
    ASSERT_EQ(legacy_api::LcOpen(camera, 0), 1);
    char text[16] = {};
    EXPECT_EQ(legacy_api::LcGetZEMSFirmwareVersion(camera, text), 0);
    EXPECT_STREQ(text, "24.07.03.01");

    uint16_t value = 0;
    EXPECT_EQ(legacy_api_internal::LcUVC_AP1302_I2C_Write(camera, 0x313E, 0x1800), 0);
    EXPECT_EQ(legacy_api_internal::LcUVC_AP1302_I2C_Read(camera, 0x313E, value), 0);
    EXPECT_EQ(value, 0x1800);
    uint8_t bytes[2] = {0xAB, 0xCD};
    EXPECT_EQ(legacy_api_internal::LcLinuxI2CWrite(camera, 0x48, 4, 0x7000, 2, bytes), 0);
    // The two bytes land in the AP1302 model as the 16-bit value 0xABCD, first byte high.
    EXPECT_EQ(m_module->Ap1302().Get16(0x7000), 0xABCD);
    EXPECT_EQ(legacy_api_internal::LcGenI2CRead(camera, 0x48, 2, 0x313E, 2, bytes), 0);
    // Reading 0x313E returns 0x18 first, the high byte of the 0x1800 written above.
    EXPECT_EQ(bytes[0], 0x18);

    EXPECT_EQ(legacy_api::LcClose(camera), 0);
    EXPECT_EQ(legacy_api::LcReleaseLentaraCamDevice(camera), 0);
    m_camera = nullptr;
}

}  // namespace
