// Register access through the exports, over each route: the generic-I2C tunnel of the USB
// bridge, i2c-dev on a MIPI board, the AP1302 selector, and the sensor behind the AP1302.
#include <gtest/gtest.h>

#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <linux/usb/video.h>
#include <linux/videodev2.h>

#include <array>
#include <string>
#include <vector>

#include "LegacyCameraFixture.h"

namespace {

using DeviceIoTest = LegacyCameraTest;

// Copies, in log order, every transfer the bridge logged for one extension-unit selector; the
// result is empty when none matched, so callers check emptiness before indexing.
std::vector<sim::ExtensionUnitTransfer> Queries(sim::BridgeExtensionUnit& bridge,
                                                uint8_t selector) {
    std::vector<sim::ExtensionUnitTransfer> found;
    for (const sim::ExtensionUnitTransfer& transfer : bridge.Log()) {
        if (transfer.selector == selector) {
            found.push_back(transfer);
        }
    }
    return found;
}

// Each pass opens a new camera on one bridge, checks the largest read and write that fit its
// tunnel block, and then checks that requests one byte too long, or with a 3-byte register
// address, fail without reaching the bridge.
TEST_F(DeviceIoTest, TunnelTransfersFitTheBlockOrAreRefusedWithoutIo) {
    struct Case {
        std::array<uint8_t, 4> bridge;
        uint16_t block;
        uint16_t fitting;  // the longest read with a 2-byte register address
    };
    // A read with a 2-byte register address spends 6 header bytes (address, width, two register
    // bytes, two count bytes), so 512 leaves 506 and 256 leaves 250.
    const Case cases[] = {{{23, 1, 0, 0}, 512, 506}, {{24, 1, 0, 0}, 256, 250}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        OpenCamera(LegacyModule::UsbRez, c.bridge);
        std::vector<uint8_t> buffer(600);
        EXPECT_EQ(LcGenI2CRead(m_camera, 0x54, 2, 0x0000, c.fitting, buffer.data()), 0);
        // With a 1-byte register address the header is 5 bytes, so 255 data bytes need 260: this
        // fits the 512-byte block and is refused on the 256-byte one.
        EXPECT_EQ(LcGenI2CWrite(m_camera, 0x54, 1, 0x0000, 255, buffer.data()),
                  c.block == 512 ? 0 : -1);
        // The first tunnel transfer is the SET_CUR of the fitting read; its length equals the
        // whole block, not the bytes used.
        const auto sent = Queries(Bridge(), sim::xu::kI2cTunnel);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.front().data.size(), c.block);
        // Clearing the log here makes the emptiness check below cover only the two refused calls.
        Bridge().ClearLog();
        EXPECT_EQ(LcGenI2CRead(m_camera, 0x54, 2, 0x0000, c.fitting + 1, buffer.data()), -1);
        EXPECT_EQ(LcGenI2CRead(m_camera, 0x54, 3, 0x0000, 1, buffer.data()), -1);
        EXPECT_TRUE(Bridge().Log().empty());
        // Releases the camera inside the loop so the next case's OpenCamera starts from a fresh
        // object and log.
        TearDown();
    }
}

TEST_F(DeviceIoTest, TunnelBlocksCarryAddressRegisterAndCountInTheirLayout) {
    OpenCamera(LegacyModule::UsbRez);
    // Preloads the EEPROM bytes that the read below expects at register 0x0012.
    m_module->Bootdata().Fill(0x0012, {0xA1, 0xA2, 0xA3});
    uint8_t read[3] = {};
    ASSERT_EQ(LcGenI2CRead(m_camera, 0x54, 2, 0x0012, 3, read), 0);
    EXPECT_EQ(read[0], 0xA1);
    EXPECT_EQ(read[2], 0xA3);
    uint8_t written[2] = {0x5A, 0x5B};
    ASSERT_EQ(LcGenI2CWrite(m_camera, 0x54, 2, 0x0034, 2, written), 0);
    EXPECT_EQ(m_module->Bootdata().Bytes(0x0034, 2), (std::vector<uint8_t>{0x5A, 0x5B}));
    // A 1-byte register address (the EEPROM takes two, so the bridge stalls it).
    LcGenI2CRead(m_camera, 0x48, 1, 0x0012, 1, read);

    const auto sent = Queries(Bridge(), sim::xu::kI2cTunnel);
    ASSERT_EQ(sent.size(), 4u);  // read: SET_CUR and GET_CUR; write: SET_CUR; read: SET_CUR
    // Takes the first bytes of a transfer; every transfer here is a whole block, so the slice
    // stays in range.
    auto head = [](const sim::ExtensionUnitTransfer& transfer, size_t bytes) {
        return std::vector<uint8_t>(transfer.data.begin(), transfer.data.begin() + bytes);
    };
    // 0xA9 is 0x54 << 1 with the read bit set; the register 0x0012 and the count 3 follow as
    // big-endian pairs.
    EXPECT_EQ(head(sent[0], 7), (std::vector<uint8_t>{0xA9, 2, 0x00, 0x12, 0x00, 3, 0}));
    EXPECT_EQ(sent[1].query, UVC_GET_CUR);
    EXPECT_EQ(sent[1].data[6], 0xA1);  // the answer's data after a 2-byte register address
    // 0xA8 is 0x54 << 1 with no read bit; the data starts at index 6, after the count 0x0002.
    EXPECT_EQ(head(sent[2], 8), (std::vector<uint8_t>{0xA8, 2, 0x00, 0x34, 0, 2, 0x5A, 0x5B}));
    // 0x91 is 0x48 << 1 | 1; with one register byte the count moves up to bytes 3 and 4.
    EXPECT_EQ(head(sent[3], 6), (std::vector<uint8_t>{0x91, 1, 0x12, 0x00, 1, 0}));
}

TEST_F(DeviceIoTest, ExportValuesWiderThanTheWireAreRefusedNotCut) {
    OpenCamera(LegacyModule::UsbRez);
    uint8_t buffer[300] = {};
    // 0x10012 needs 17 bits and the wire carries at most 16, so the call fails instead of sending
    // 0x0012.
    EXPECT_EQ(LcGenI2CRead(m_camera, 0x54, 2, 0x10012, 1, buffer), -1);
    EXPECT_EQ(LcGenI2CWrite(m_camera, 0x54, 2, 0x10012, 1, buffer), -1);
    // 256 does not fit the one-byte count, because 0xFF is the largest value it can hold.
    EXPECT_EQ(LcGenI2CWrite(m_camera, 0x54, 1, 0x0000, 256, buffer), -1);
    EXPECT_EQ(LcGenI2CRead(m_camera, 0xD4, 2, 0x0000, 1, buffer), -1);  // 0xD4 << 1 loses a bit
    // None of the four refusals produced a bridge transfer.
    EXPECT_TRUE(Bridge().Log().empty());
}

TEST_F(DeviceIoTest, I2cDevTransfersOnAMipiBoard) {
    OpenCamera(LegacyModule::Mipi);
    // Clearing the log after opening makes transfers[0] the first read below and transfers[1] the
    // width-4 read.
    m_module->Bus().ClearLog();
    m_module->McuRegisters().SetBytes(0x3010, {0x11, 0x22});
    m_module->Ap1302().Set16(0x0040, 0xBEEF);
    uint8_t value[2] = {};
    ASSERT_EQ(LcLinuxI2CRead(m_camera, 0x48, 2, 0x3010, 2, value), 0);
    EXPECT_EQ(value[0], 0x11);
    // Width 4 puts F0 00 in front: the MCU's pass-through to the AP1302.
    ASSERT_EQ(LcLinuxI2CRead(m_camera, 0x48, 4, 0x0040, 2, value), 0);
    EXPECT_EQ(value[0], 0xBE);
    uint8_t data[2] = {0x33, 0x44};
    ASSERT_EQ(LcLinuxI2CWrite(m_camera, 0x48, 2, 0x3012, 2, data), 0);
    EXPECT_EQ(m_module->McuRegisters().Bytes(0x3012, 2), (std::vector<uint8_t>{0x33, 0x44}));
    // The generic I2C of a MIPI node is the same transfer.
    ASSERT_EQ(LcGenI2CRead(m_camera, 0x48, 2, 0x3012, 2, value), 0);
    EXPECT_EQ(value[1], 0x44);

    const auto transfers = m_module->Bus().Log();
    ASSERT_GE(transfers.size(), 2u);
    // The first message of the width-4 read carries the F0 00 prefix and then the register 0x0040,
    // big-endian.
    EXPECT_EQ(transfers[1].messages[0].data, (std::vector<uint8_t>{0xF0, 0x00, 0x00, 0x40}));
    // These values are what the library set on the bus through its ioctls; the emulated board
    // records them per device node.
    const board::I2cSettings settings = m_board->I2c("/dev/i2c-2");
    EXPECT_EQ(settings.retries, 5u);
    EXPECT_EQ(settings.timeout, 150u);
    EXPECT_EQ(settings.slaveAddress, -1);  // no I2C_SLAVE on these paths
}

TEST_F(DeviceIoTest, I2cDevRefusalsAndTheRetriedTransfer) {
    LrLogCapture capture;
    OpenCamera(LegacyModule::Mipi);
    uint8_t buffer[300] = {};
    // Clearing the log makes the single entry checked below the 254-byte write, since every other
    // call here is refused before any transfer.
    m_module->Bus().ClearLog();
    EXPECT_EQ(LcLinuxI2CRead(m_camera, 0x48, 3, 0x3010, 2, buffer), -1);
    EXPECT_TRUE(capture.Contains("[LinuxI2CRead]"));
    EXPECT_TRUE(capture.Contains("Invalid reglen."));
    EXPECT_EQ(LcLinuxI2CWrite(m_camera, 0x48, 3, 0x3010, 2, buffer), -1);
    EXPECT_TRUE(capture.Contains("Failed to write register address"));
    // Address and data share one 256-byte message.
    EXPECT_EQ(LcLinuxI2CWrite(m_camera, 0x48, 2, 0x3010, 254, buffer), 0);
    EXPECT_EQ(LcLinuxI2CWrite(m_camera, 0x48, 2, 0x3010, 255, buffer), -1);
    EXPECT_EQ(m_module->Bus().Log().size(), 1u);

    // With the MCU answering ENXIO, every try fails, so the read runs through all its retries
    // before it returns -1.
    m_module->McuDevice().Faults().StopAnswering(ENXIO);
    // Clearing the sleeps means only the pauses between retries are counted.
    m_sleep.Clear();
    EXPECT_EQ(LcLinuxI2CRead(m_camera, 0x48, 2, 0x3010, 2, buffer), -1);
    EXPECT_EQ(m_sleep.Sleeps().size(), 9u);  // ten tries, 1 ms apart
    EXPECT_TRUE(capture.Contains("Failed to write to the i2c bus:"));
    m_module->McuDevice().Faults().Clear();

    capture.Clear();
    // With no bus index, both calls fail before logging anything, so the captured text stays
    // empty.
    m_camera->i2c_idx = -1;
    EXPECT_EQ(LcLinuxI2CRead(m_camera, 0x48, 2, 0x3010, 2, buffer), -1);
    EXPECT_EQ(LcLinuxI2CWrite(m_camera, 0x48, 2, 0x3010, 2, buffer), -1);
    EXPECT_EQ(capture.Text(), "");
}

// A bus that refuses one of its settings is not used: the access ends before any transfer, with
// that setting's message under the operation (the register transfers and the plain read alike).
TEST_F(DeviceIoTest, ABusThatRefusesASettingIsNotUsed) {
    // Each entry pairs the ioctl to fail with the message expected under both read operations.
    const struct {
        unsigned long request;
        const char* message;
    } settings[] = {
        {I2C_RETRIES, "Failed to set retry times."},
        {I2C_TIMEOUT, "Failed to set timeout."},
    };
    OpenCamera(LegacyModule::Mipi);
    uint8_t buffer[2] = {};
    for (const auto& setting : settings) {
        SCOPED_TRACE(setting.message);
        // Clearing the earlier fault means only this pass's setting fails.
        m_board->ClearFaults("/dev/i2c-2");
        m_board->FailRequest("/dev/i2c-2", setting.request, EIO);
        m_module->Bus().ClearLog();
        LrLogCapture log;
        EXPECT_EQ(LcLinuxI2CRead(m_camera, 0x48, 2, 0x3010, 2, buffer), -1);
        // The member I2CRead is the plain read, and the same refused setting must stop it as well.
        EXPECT_EQ(m_camera->I2CRead(2, 0x48, buffer, 2), -1);
        EXPECT_TRUE(log.HasLine("error", "LinuxI2CRead", setting.message)) << log.Text();
        EXPECT_TRUE(log.HasLine("error", "I2CRead", setting.message)) << log.Text();
        EXPECT_TRUE(m_module->Bus().Log().empty());
    }
}

TEST_F(DeviceIoTest, IspRegistersOverEachRoute) {
    // REZ: selector 5, one SET_CUR and one GET_CUR of exactly 5 bytes for a read.
    OpenCamera(LegacyModule::UsbRez);
    m_module->Ap1302().Set16(0x7000, 0x0800);
    uint16_t value = 0;
    ASSERT_EQ(LcUVC_AP1302_I2C_Read(m_camera, 0x7000, value), 0);
    EXPECT_EQ(value, 0x0800);
    ASSERT_EQ(LcUVC_AP1302_I2C_Write(m_camera, 0x7002, 0x1234), 0);
    EXPECT_EQ(m_module->Ap1302().Get16(0x7002), 0x1234);
    // A read is a SET_CUR whose first byte is 1, followed by the register big-endian and two zero
    // bytes, then a 5-byte GET_CUR; a write is one SET_CUR with first byte 0 and the value
    // big-endian.
    const auto queries = Queries(Bridge(), sim::xu::kIspRegister);
    ASSERT_EQ(queries.size(), 3u);
    EXPECT_EQ(queries[0].data, (std::vector<uint8_t>{1, 0x70, 0x00, 0, 0}));
    EXPECT_EQ(queries[1].query, UVC_GET_CUR);
    EXPECT_EQ(queries[1].data.size(), 5u);
    EXPECT_EQ(queries[2].data, (std::vector<uint8_t>{0, 0x70, 0x02, 0x12, 0x34}));
    // Closes the REZ camera before the loop reopens the fixture with another module kind.
    TearDown();

    // ZEMS behind the bridge and on MIPI: the MCU register through generic I2C.
    for (LegacyModule kind : {LegacyModule::UsbZems, LegacyModule::Mipi}) {
        OpenCamera(kind);
        // On these modules the value lives in the MCU's registers, not in the AP1302 model.
        m_module->McuRegisters().Set16(0x313E, 0x1800);
        ASSERT_EQ(LcUVC_AP1302_I2C_Read(m_camera, 0x313E, value), 0);
        EXPECT_EQ(value, 0x1800);
        ASSERT_EQ(LcUVC_AP1302_I2C_Write(m_camera, 0x3144, 0x5000), 0);
        EXPECT_EQ(m_module->McuRegisters().Get16(0x3144), 0x5000);
        TearDown();
    }
}

// A failed extension-unit write is reported under the operation that asked for it; the ISP
// register read reports it under the extension-unit function itself.
TEST_F(DeviceIoTest, AFailedExtensionWriteNamesTheOperationItIsPartOf) {
    struct Case {
        const char* name;
        LegacyModule module;
        // The lambdas capture nothing, so they convert to this plain function pointer.
        int (*call)(LentaraCam_t* camera);
    };
    const Case cases[] = {
        {"GotoProgramMode", LegacyModule::UsbRez,
         [](LentaraCam_t* camera) { return LcGotoProgramMode(camera); }},
        {"SetBslMode", LegacyModule::UsbZems,
         [](LentaraCam_t* camera) { return LcSetBslMode(camera, BSL_MODE_ON); }},
        {"write_to_UVC_extension", LegacyModule::UsbRez,
         [](LentaraCam_t* camera) {
             uint16_t value = 0;
             return LcUVC_AP1302_I2C_Read(camera, 0x7000, value);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenCamera(c.module);
        // With the bridge failing every query with EPIPE, the first extension-unit write fails and
        // its strerror text appears in the log.
        Bridge().Faults().StopAnswering(EPIPE);
        LrLogCapture log;
        EXPECT_EQ(c.call(m_camera), -1);
        // The operation name sits between "[error] [" and the next "[", which opens the line
        // field.
        EXPECT_TRUE(log.Contains(std::string("[error] [") + c.name + "][")) << log.Text();
        EXPECT_TRUE(log.Contains("] Write extension fail: Broken pipe")) << log.Text();
        TearDown();
    }
}

TEST_F(DeviceIoTest, AModuleAddressThatIsNotHexadecimalFailsEveryIspAccess) {
    LrLogCapture capture;
    OpenCamera(LegacyModule::UsbZems);
    // An empty string and "zz" both fail to parse as hexadecimal, so every ISP access is refused.
    for (const char* text : {"", "zz"}) {
        m_camera->i2c_subaddr = text;
        uint16_t value = 0;
        EXPECT_EQ(LcUVC_AP1302_I2C_Read(m_camera, 0x3000, value), -1);
        EXPECT_EQ(LcUVC_AP1302_I2C_Write(m_camera, 0x3000, 1), -1);
    }
    // Two texts times one read and one write make four parse failures.
    EXPECT_EQ(capture.Count("stoi"), 4);
    // No tunnel transfer was sent, so each access ended at the parse.
    EXPECT_TRUE(Queries(Bridge(), sim::xu::kI2cTunnel).empty());
}

TEST_F(DeviceIoTest, SingleV4l2ControlsOnTheSensorSubdevice) {
    LrLogCapture capture;
    OpenCamera(LegacyModule::Mipi);
    ASSERT_EQ(m_camera->V4L2_Write({V4L2_CID_VFLIP, 1}), 0);
    EXPECT_EQ(m_module->SensorControls().Value(V4L2_CID_VFLIP), 1);
    v4l2_control control{V4L2_CID_VFLIP, 0};
    ASSERT_EQ(m_camera->V4L2_Read(control), 0);
    EXPECT_EQ(control.value, 1);

    // The failure of an unknown control is logged at trace level with the sub-device path.
    control.id = 0x00981234;  // no such control
    EXPECT_EQ(m_camera->V4L2_Read(control), -1);
    EXPECT_TRUE(capture.Contains("[trace] [V4L2_Read]"));
    EXPECT_TRUE(capture.Contains("/dev/v4l-subdev0 ioctl failed"));
    // Pointing the camera at a sub-device that does not exist makes the open fail before any
    // ioctl.
    m_camera->subdev = "/dev/v4l-subdev9";
    EXPECT_EQ(m_camera->V4L2_Write({V4L2_CID_VFLIP, 0}), -1);
    EXPECT_TRUE(capture.Contains("/dev/v4l-subdev9 open failed"));
}

class SensorThroughIspTest : public LegacyCameraTest {
protected:
    void SetUp() override {
        OpenCamera(LegacyModule::UsbRez);
        // The AP1302 and sensor models are attached after OpenCamera, so they sit on the module
        // that the camera already uses.
        m_isp = &sim::PlugAP1302(*m_module);
        m_sensor = &sim::PlugImageSensor(*m_module, 0x0A5A, 0x3800);
    }
    // Collects the ISP writes to 0x60A0–0x60AC in order; each value is read big-endian from the
    // first two data bytes, e.g. {0xAB, 0xCD} gives 0xABCD.
    std::vector<std::pair<uint16_t, uint16_t>> TransferWrites() {
        std::vector<std::pair<uint16_t, uint16_t>> writes;
        for (const sim::RegisterAccess& access : m_module->IspDevice().Accesses()) {
            if (access.write && access.reg >= 0x60A0 && access.reg <= 0x60AC) {
                writes.emplace_back(static_cast<uint16_t>(access.reg),
                                    static_cast<uint16_t>(access.data[0] << 8 | access.data[1]));
            }
        }
        return writes;
    }
    sim::AP1302Model* m_isp = nullptr;
    sim::ImageSensorModel* m_sensor = nullptr;
};

TEST_F(SensorThroughIspTest, WritesAndReadsASensorRegisterThroughTheTransferBlock) {
    // Clearing the accesses makes the check below see only this transfer's writes.
    m_module->IspDevice().ClearAccesses();
    ASSERT_EQ(LcSetSensorReg(m_camera, 0x20, 0x3010, 0xABCD), 0);
    using W = std::vector<std::pair<uint16_t, uint16_t>>;
    // 0x60A8 and 0x60AA are written first and 0x60AC last; the sensor model then holds the value.
    EXPECT_EQ(TransferWrites(), (W{{0x60A8, 0},
                                   {0x60AA, 2},
                                   {0x60A0, 0},
                                   {0x60A2, 0xABCD},
                                   {0x60A4, 0xF320},
                                   {0x60A6, 0x3010},
                                   {0x60AC, 0x0301}}));
    EXPECT_EQ(m_sensor->Get16(0x3010), 0xABCD);

    m_module->IspDevice().ClearAccesses();
    uint16_t value = 0;
    ASSERT_EQ(LcGetSensorReg(m_camera, 0x20, 0x3010, value), 0);
    EXPECT_EQ(value, 0xABCD);
    // A read writes the same registers in the same order but with different words, and
    // LcGetSensorReg returns the value the sensor model held.
    EXPECT_EQ(TransferWrites(), (W{{0x60A8, 0},
                                   {0x60AA, 2},
                                   {0x60A0, 0x0320},
                                   {0x60A2, 0x3010},
                                   {0x60A4, 0},
                                   {0x60A6, 0x60A4},
                                   {0x60AC, 0x6032}}));
}

TEST_F(SensorThroughIspTest, ABusyBlockAFailedStatusReadOrAFailedWriteIsAFailure) {
    LrLogCapture capture;
    uint16_t value = 0;
    // A status that never changes keeps the block looking busy, so both the write and the read
    // fail, one message each.
    m_isp->StickStatus(0x0301);
    EXPECT_EQ(LcSetSensorReg(m_camera, 0x20, 0x3010, 1), -1);
    EXPECT_EQ(LcGetSensorReg(m_camera, 0x20, 0x3010, value), -1);
    EXPECT_EQ(capture.Count("I2C BUS 1 Check Fail!"), 2);
    TearDown();

    // Status reads that fail say nothing about the block: never taken as idle.
    SetUp();
    m_module->IspDevice().Faults().StopAnswering(EIO);
    EXPECT_EQ(LcSetSensorReg(m_camera, 0x20, 0x3010, 1), -1);
    m_module->IspDevice().Faults().Clear();
    // Zero sensor writes shows that the failed status read was not taken as an idle block.
    EXPECT_EQ(m_isp->SensorWrites(), 0u);

    // A block write that fails ends the transfer before its control word.
    m_module->IspDevice().ClearAccesses();
    // Messages: the status read (register address, data), 0x60A8, then 0x60AA.
    m_module->IspDevice().Faults().FailNth(4, EIO);
    EXPECT_EQ(LcSetSensorReg(m_camera, 0x20, 0x3010, 1), -1);
    EXPECT_EQ(m_isp->SensorWrites(), 0u);
    // Messages 1 and 2 are the status read, 3 is 0x60A8 and 4 is 0x60AA, so the failure hits
    // 0x60AA and the control word is never sent.
    EXPECT_TRUE(capture.Contains("Failed to write transfer register 0x60AA"));
}

}  // namespace

namespace {

// The messages the ISP's address received, in the order the bus carried them.
std::vector<sim::I2cMessage> IspMessages(sim::CameraModule& module) {
    // Flattens every logged transfer into its messages and keeps only those sent to the ISP's
    // address, in bus order.
    std::vector<sim::I2cMessage> messages;
    for (const sim::I2cTransfer& transfer : module.Bus().Log()) {
        for (const sim::I2cMessage& message : transfer.messages) {
            if (message.address == sim::CameraModule::kIspAddress) {
                messages.push_back(message);
            }
        }
    }
    return messages;
}

}  // namespace

// A read whose last step, the read of the transferred word, fails is a failure; a write whose
// ISP id check fails ends there, before the closing status poll.
TEST_F(SensorThroughIspTest, AFailedResultReadOrChipIdReadEndsTheTransfer) {
    uint16_t value = 0;
    m_module->Bus().ClearLog();
    ASSERT_EQ(LcGetSensorReg(m_camera, 0x20, 0x3010, value), 0);
    // The message count of a successful read is the position of its final message, which is the
    // read of the transferred word.
    const size_t readMessages = IspMessages(*m_module).size();
    m_module->Bus().ClearLog();
    ASSERT_EQ(LcSetSensorReg(m_camera, 0x20, 0x3010, 0x1234), 0);
    const std::vector<sim::I2cMessage> written = IspMessages(*m_module);
    // The chip-id read: the register address 00 00, then its data.
    size_t chipIdRead = 0;
    // Message i sends the register address 00 00 and message i + 1 carries its data, so the data
    // is message i + 2 counted from 1: i = 5 gives 7. Zero stays free to mean "not found", and the
    // loop stops at the first match.
    for (size_t i = 0; i + 1 < written.size() && chipIdRead == 0; ++i) {
        if (written[i].data == std::vector<uint8_t>{0x00, 0x00}) {
            chipIdRead = i + 2;
        }
    }
    ASSERT_NE(chipIdRead, 0u);
    // Messages after the id read show that a successful write goes on to its status poll.
    ASSERT_LT(chipIdRead, written.size()) << "the status poll follows the id check";

    LrLogCapture capture;
    // Failing the last message of the read ends it with -1.
    m_module->IspDevice().Faults().FailNth(static_cast<unsigned>(readMessages), EIO);
    EXPECT_EQ(LcGetSensorReg(m_camera, 0x20, 0x3010, value), -1);

    // Clearing the log makes the size check count only this write's messages.
    m_module->Bus().ClearLog();
    m_module->IspDevice().Faults().FailNth(static_cast<unsigned>(chipIdRead), EIO);
    EXPECT_EQ(LcSetSensorReg(m_camera, 0x20, 0x3010, 0x5678), -1);
    // The log ends at the failed data message, so its length equals that message's position.
    EXPECT_EQ(IspMessages(*m_module).size(), chipIdRead) << "nothing after the failed id read";
    EXPECT_TRUE(capture.Contains("[error] [AdvWriteSensorRegister][")) << capture.Text();
    EXPECT_TRUE(capture.Contains("] Check ISP ID Fail!"));
    EXPECT_FALSE(capture.Contains("AdvWriteSensorRegister Success"));
}
