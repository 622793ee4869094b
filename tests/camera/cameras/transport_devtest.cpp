// The module transports on the emulated board with a simulated module behind it: the bridge's
// extension unit 3 (firmware version, reset, the generic I2C tunnel) for modules on USB, the
// host's I2C adapter for modules on MIPI, and the bootdata header read through either.
#include <gtest/gtest.h>

#include <linux/i2c.h>

#include <array>
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BootdataHeader.h"
#include "EmulatedBoard.h"
#include "InstantSleep.h"
#include <LentaraSDK/LentaraSDK.h>
#include "LogCapture.h"
#include "camera/formats/LxBootdataHeader.h"
#include "camera/manager/LxCameraManagerFamilies.h"
#include "camera/cameras/LxLentaraMIPICamera.h"
#include "camera/cameras/LxLentaraUVCCamera.h"
#include "ModuleBoards.h"
#include "camera/manager/PlatformCameraListLinux.h"

namespace {

using sim::CameraModule;
using sim::ModuleKind;
using Bytes = std::vector<uint8_t>;

// A device with 1-byte register addresses on the module's bus, for the short address form.
struct OneByteDevice {
    // Registers 0x00 to 0xFF of the device answer from one register file, and it shares the
    // module's lock so that reads and writes from the camera side and from the test do not
    // overlap.
    OneByteDevice(CameraModule& module, uint16_t address) : space("one-byte device") {
        space.ShareLock(module.Mutex());
        module.Bus().AddDevice(address, sim::OneByteAddress()).Map(0x00, 0xFF, space);
    }
    sim::RegisterFile space;
};

// ---- Modules behind the USB bridge ----

class UsbTransportTest : public ::testing::Test {
protected:
    // A REZ or VUR module on /dev/video0, opened (which reads the bridge version).
    void Build(ModuleKind kind, std::array<uint8_t, 4> bridgeVersion = {24, 7, 3, 1}) {
        // The camera goes first, through both of the pointers that share it. The old board
        // follows, and only then is the next module made, so two emulated boards never exist at
        // once.
        m_camera.reset();
        m_uvc.reset();
        m_board.reset();  // one testbed at a time
        m_module = std::make_shared<CameraModule>(kind);
        // The version is set before the board is built and the camera opened, because LxOpen reads
        // it and the tunnel block size is decided from it then.
        m_module->ExtensionUnit().SetFirmwareVersion(bridgeVersion);
        sim::ModuleBoard onBoard = sim::UsbModuleBoard(m_module);
        m_board = std::move(onBoard.board);
        const cameraInfo& info = onBoard.record;
        m_uvc = std::make_shared<LxLentaraUVCCamera>(info);
        // VUR modules reach both addresses through the MCU at 0x48 and keep their header at
        // 0x4000. The other family uses 0x3D and 0x54 and keeps its header at 0x0000 of the EEPROM
        // at 0x54.
        if (kind == ModuleKind::Vur) {
            m_uvc->SetI2CAddresses(0x48, 0x48);
            m_uvc->SetHeaderRegBase(0x4000);
        } else {
            m_uvc->SetI2CAddresses(0x3D, 0x54);
            m_uvc->SetHeaderRegBase(0x0000);
        }
        m_camera = m_uvc;
        ASSERT_EQ(LxOpen(m_camera), 0);
        // Dropping the version read made by LxOpen leaves each test's log holding only its own
        // transfers, so the counts below start from zero.
        Bridge().ClearLog();
    }
    void SetUp() override { Build(ModuleKind::Vur); }

    sim::BridgeExtensionUnit& Bridge() { return m_module->ExtensionUnit(); }
    // The tunnel blocks the bridge received with SET_CUR.
    std::vector<Bytes> TunnelBlocks() {
        std::vector<Bytes> blocks;
        for (const auto& transfer : Bridge().Log()) {
            // Only the SET_CUR half of a tunnel transfer carries the request block. The GET_CUR
            // half that fetches a read's data back is left out.
            if (transfer.selector == sim::xu::kI2cTunnel && transfer.query == UVC_SET_CUR) {
                blocks.push_back(transfer.data);
            }
        }
        return blocks;
    }
    // The block size the camera uses now, seen on a one-byte read.
    size_t CurrentBlockSize() {
        Bridge().ClearLog();
        uint8_t byte = 0;
        // The read's result is ignored; only the size of the block it sends is wanted.
        LxGenericI2CRead(m_camera, 0x48, 2, 0x3000, 1, &byte);
        auto blocks = TunnelBlocks();
        // 0 when nothing reached the bridge, for example when the read was refused before any
        // transfer.
        return blocks.empty() ? 0 : blocks.back().size();
    }

    std::shared_ptr<CameraModule> m_module;
    std::unique_ptr<board::EmulatedBoard> m_board;
    std::shared_ptr<LxLentaraUVCCamera> m_uvc;
    std::shared_ptr<LxCamera> m_camera;
};

// Block: [address << 1 | read] [L] [address] [count, big-endian] [data]; zero-filled, always
// the whole block.
Bytes Block(size_t size, Bytes head) {
    // The header bytes stay at the front and zeros pad the rest. Block(256, {0x91, 2, 0x30, 0x00,
    // 0x00, 4}) is those 6 bytes followed by 250 zeros.
    head.resize(size, 0x00);
    return head;
}

TEST_F(UsbTransportTest, TunnelBlocksCarryAddressCountAndDataInTheirLayout) {
    uint8_t version[4] = {};
    ASSERT_EQ(LxGenericI2CRead(m_camera, 0x48, 2, 0x3000, 4, version), 0);
    EXPECT_EQ(Bytes(version, version + 4), Bytes({24, 7, 3, 1}));  // the MCU's version registers

    Bytes gain = {0x00, 0x07};
    ASSERT_EQ(LxGenericI2CWrite(m_camera, 0x48, 2, 0x3124, 2, gain.data()), 0);
    EXPECT_EQ(m_module->McuRegisters().Get16(0x3124), 0x0007);

    OneByteDevice device(*m_module, 0x50);
    device.space.Set8(0x34, 0x5A);
    uint8_t byte = 0;
    ASSERT_EQ(LxGenericI2CRead(m_camera, 0x50, 1, 0x1234, 1, &byte), 0);  // low byte only
    EXPECT_EQ(byte, 0x5A);

    // First byte of each block: 0x91 is 0x48 << 1 | 1 for a read, 0x90 is 0x48 << 1 for a write,
    // and 0xA1 is 0x50 << 1 | 1. The one-byte form carries only 0x34 of 0x1234, and the write
    // carries its data 0x00 0x07 after the count.
    EXPECT_EQ(TunnelBlocks(), std::vector<Bytes>({
                                  Block(256, {0x91, 2, 0x30, 0x00, 0x00, 4}),
                                  Block(256, {0x90, 2, 0x31, 0x24, 0x00, 2, 0x00, 0x07}),
                                  Block(256, {0xA1, 1, 0x34, 0x00, 1}),
                              }));
    // Each read is the block sent, then the same block fetched back with the data in it.
    auto log = Bridge().Log();
    // The 5 transfers are the three SET_CUR blocks plus one GET_CUR for each of the two reads;
    // log[1] is the first read's fetch.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[1].query, UVC_GET_CUR);
    EXPECT_EQ(log[1].data.size(), 256u);
}

TEST_F(UsbTransportTest, TunnelParametersThatDoNotFitAreRefusedBeforeAnyTransfer) {
    struct Case {
        std::array<uint8_t, 4> bridge;  // decides the block: 256 from 24.x, 512 before
        uint8_t regAddrLen;
        uint16_t length;
        bool fits;
    };
    // The cases show the rule regAddrLen + length <= block - 4. With a 256-byte block, 2 + 250 =
    // 252 fits and 2 + 251 does not; 1 + 251 fits. With a 512-byte block, 2 + 506 = 508 fits.
    const Case cases[] = {
        {{24, 7, 3, 1}, 2, 250, true}, {{24, 7, 3, 1}, 2, 251, false},
        {{24, 7, 3, 1}, 1, 251, true}, {{24, 7, 3, 1}, 1, 252, false},
        {{23, 1, 0, 0}, 2, 506, true}, {{23, 1, 0, 0}, 2, 507, false},
        {{24, 7, 3, 1}, 4, 2, false},  // the 4-byte form is the MIPI modules' own
        {{24, 7, 3, 1}, 0, 2, false},  {{24, 7, 3, 1}, 3, 2, false},
    };
    for (const Case& c : cases) {
        // Each case rebuilds the testbed, so the bridge version of that case decides the block
        // size at open.
        Build(ModuleKind::Rez, c.bridge);  // the REZ EEPROM at 0x54 holds 128 KiB to read
        OneByteDevice device(*m_module, 0x50);
        // The one-byte device at 0x50 serves the one-byte form, and the EEPROM at 0x54 serves the
        // two-byte form.
        const uint8_t address = c.regAddrLen == 1 ? 0x50 : 0x54;
        Bytes buffer(c.length);
        LogCapture log;
        const int result =
            LxGenericI2CRead(m_camera, address, c.regAddrLen, 0, c.length, buffer.data());
        EXPECT_EQ(result, c.fits ? 0 : -1) << int{c.regAddrLen} << " " << c.length;
        // A read that fits costs exactly two transfers: the block sent, then the block fetched
        // back. A refused one costs none.
        EXPECT_EQ(Bridge().Log().size(), c.fits ? 2u : 0u) << int{c.regAddrLen} << " " << c.length;
        if (!c.fits) {
            // A refusal on size is silent; it writes nothing to the log.
            EXPECT_EQ(log.Text(), "");
        }
    }
    Build(ModuleKind::Rez);
    // Null buffers are refused as well. The empty log checked below shows that none of these three
    // calls reached the bridge.
    EXPECT_EQ(LxGenericI2CRead(m_camera, 0x54, 2, 0, 4, nullptr), -1);
    EXPECT_EQ(LxGenericI2CWrite(m_camera, 0x54, 2, 0, 4, nullptr), -1);
    Bytes full(255, 0xAB);
    // The 255 data bytes alone fit in the block, but with the two address bytes the request passes
    // the 252-byte limit.
    EXPECT_EQ(LxGenericI2CWrite(m_camera, 0x54, 2, 0, 255, full.data()), -1);  // 2 + 255 > 252
    EXPECT_TRUE(Bridge().Log().empty());
}

TEST_F(UsbTransportTest, BridgeVersionTextAndTheTunnelBlockItDecides) {
    struct Case {
        ModuleKind kind;
        std::array<uint8_t, 4> bytes;
        const char* text;
        size_t block;
    };
    // Each byte prints as at least two decimal digits, so 200 stays three. REZ modules use
    // 512-byte blocks for 23.11 and 256 for 23.12 and later, while the VUR module uses 256 even on
    // 23.11.
    const Case cases[] = {
        {ModuleKind::Rez, {24, 7, 3, 1}, "24.07.03.01", 256},
        {ModuleKind::Rez, {23, 11, 0, 0}, "23.11.00.00", 512},
        {ModuleKind::Vur, {23, 11, 0, 0}, "23.11.00.00", 256},  // ZEMS modules: always 256
        {ModuleKind::Rez, {23, 12, 0, 0}, "23.12.00.00", 256},
        {ModuleKind::Rez, {1, 2, 3, 200}, "01.02.03.200", 512},
    };
    for (const Case& c : cases) {
        Build(c.kind, c.bytes);
        std::string version;
        ASSERT_EQ(LxGetUSBFirmwareVersion(m_camera, version), 0);
        EXPECT_EQ(version, c.text);
        // The block size is read back after this LxGetUSBFirmwareVersion call, so it shows the
        // size in force once the version has been read again.
        EXPECT_EQ(CurrentBlockSize(), c.block) << c.text;
    }
}

TEST_F(UsbTransportTest, FailedVersionReadKeepsTheTextAndTheBlockSize) {
    Build(ModuleKind::Rez, {24, 7, 3, 1});
    std::string version = "unchanged";
    LogCapture log;
    // With 0 as its first byte the answer counts as no version, and the call fails even though the
    // transfer succeeded.
    Bridge().SetFirmwareVersion({0, 11, 0, 0});  // a first byte 0 is no version
    EXPECT_EQ(LxGetUSBFirmwareVersion(m_camera, version), -1);
    Bridge().SetFirmwareVersion({23, 1, 0, 0});
    // Here the version would be 23.01, which would mean 512-byte blocks if it were taken. Failing
    // the first transfer of the read keeps it from being taken.
    Bridge().Faults().FailNth(1, EIO);
    EXPECT_EQ(LxGetUSBFirmwareVersion(m_camera, version), -1);
    EXPECT_EQ(version, "unchanged");
    EXPECT_EQ(log.Count("[error] UVC: Get Firmware Version Fail"), 2);
    // The bridge is made to accept 256-byte blocks, so CurrentBlockSize shows the size the camera
    // still sends.
    Bridge().SetTunnelSize(256);
    EXPECT_EQ(CurrentBlockSize(), 256u);  // still the 24.07 decision
}

TEST_F(UsbTransportTest, ResetAndTransferFailuresAreLogged) {
    // A reset is one transfer on the reset selector with the single byte 0x01, and the bridge
    // counts it.
    ASSERT_EQ(LxResetUVC(m_camera), 0);
    EXPECT_EQ(Bridge().Resets(), 1u);
    ASSERT_EQ(Bridge().Log().size(), 1u);
    EXPECT_EQ(Bridge().Log()[0].selector, sim::xu::kReset);
    EXPECT_EQ(Bridge().Log()[0].data, Bytes({0x01}));

    LogCapture log;
    // From here every bridge transfer fails with EPIPE. Each function fails with -1 and logs one
    // line of its own.
    Bridge().Faults().StopAnswering(EPIPE);
    uint8_t bytes[2] = {1, 2};
    EXPECT_EQ(LxResetUVC(m_camera), -1);
    EXPECT_EQ(LxGenericI2CRead(m_camera, 0x48, 2, 0x3000, 2, bytes), -1);
    EXPECT_EQ(LxGenericI2CWrite(m_camera, 0x48, 2, 0x3124, 2, bytes), -1);
    EXPECT_EQ(log.Text(),
              "[error] UVC: Reset UVC Fail\n"
              "[error] UVC: Generic I2C Read Fail\n"
              "[error] UVC: Generic I2C Write Fail\n");
    // The read failed before any data came back, so the caller's buffer keeps its 1, 2.
    EXPECT_EQ(Bytes(bytes, bytes + 2), Bytes({1, 2}));

    // The data of a read whose second half fails is not taken.
    Bridge().Faults().Clear();
    // The second transfer is the GET_CUR fetch. The request was sent, but its data is still not
    // copied out.
    Bridge().Faults().FailNth(2, EPIPE);
    EXPECT_EQ(LxGenericI2CRead(m_camera, 0x48, 2, 0x3000, 2, bytes), -1);
    EXPECT_EQ(Bytes(bytes, bytes + 2), Bytes({1, 2}));
}

TEST_F(UsbTransportTest, ClosedCameraHasNoTransport) {
    // Once closed, each call fails at once; the empty log shows no transfer was attempted.
    ASSERT_EQ(LxClose(m_camera), 0);
    std::string version;
    uint8_t byte = 0;
    EXPECT_EQ(LxGetUSBFirmwareVersion(m_camera, version), -1);
    EXPECT_EQ(LxResetUVC(m_camera), -1);
    EXPECT_EQ(LxGenericI2CRead(m_camera, 0x48, 2, 0x3000, 1, &byte), -1);
    EXPECT_EQ(LxGetHeaderVersion(m_camera), -1);
    EXPECT_TRUE(Bridge().Log().empty());
}

TEST_F(UsbTransportTest, HeadersComeFromTheFamilysHeaderMemory) {
    // VUR: the MCU at 0x48 keeps a version-3 header at 0x4000.
    sim::HeaderV3Fields fields;
    fields.productName = "VUR Camera";
    fields.contentLen = 0x00012345;
    fields.mipiDatarate = 800;
    // The header is put in place after open, and the getters below read it afresh from the module.
    m_module->SetBootdataHeader(sim::MakeHeaderV3(fields));
    EXPECT_EQ(LxGetHeaderVersion(m_camera), 3);
    auto v3 = std::make_unique<LxHeaderV3>();
    ASSERT_EQ(LxGetBootdataHeaderV3(m_camera, v3), 0);
    EXPECT_EQ(HeaderProductName(*v3), "VUR Camera");
    EXPECT_EQ(v3->contentLen, 0x00012345u);
    EXPECT_EQ(v3->mipiDatarate, 800);
    // Encoding the parsed fields gives back the 125 bytes of the simulated header, byte for byte,
    // so nothing is lost between the two.
    const std::array<uint8_t, 125> record = EncodeHeaderV3(*v3);
    EXPECT_EQ(Bytes(record.begin(), record.end()), sim::MakeHeaderV3(fields));
    // The record read asks the MCU (0x48 << 1 | 1 = 0x91) for 125 bytes at 0x4000.
    EXPECT_EQ(TunnelBlocks().back(), Block(256, {0x91, 2, 0x40, 0x00, 0x00, 125}));

    // REZ: the EEPROM at 0x54 keeps a version-2 header at 0x0000.
    Build(ModuleKind::Rez);
    m_module->SetBootdataHeader(sim::MakeHeaderV2("REZ Camera", 0x0100, 7));
    EXPECT_EQ(LxGetHeaderVersion(m_camera), 2);
    auto v2 = std::make_unique<LxHeaderV2>();
    ASSERT_EQ(LxGetBootdataHeaderV2(m_camera, v2), 0);
    EXPECT_EQ(HeaderProductName(*v2), "REZ Camera");
    EXPECT_EQ(v2->contentOffset, 0x0100);
    EXPECT_EQ(v2->productVersion, 7);
    // The version-2 record is 144 bytes read from the EEPROM (0x54 << 1 | 1 = 0xA9) at 0x0000.
    EXPECT_EQ(TunnelBlocks().back(), Block(256, {0xA9, 2, 0x00, 0x00, 0x00, 144}));
}

// ---- Modules on MIPI ----

class MipiTransportTest : public ::testing::Test {
protected:
    static constexpr const char* kSensor = "zems 2-0048";

    void SetUp() override {
        // The board is built around the module made in the member initialiser below, and LxOpen
        // needs the board's camera record.
        sim::ModuleBoard onBoard = sim::MipiModuleBoard(m_module, kSensor);
        m_board = std::move(onBoard.board);
        m_info = onBoard.record;
        m_mipi = std::make_shared<LxLentaraMIPICamera>(m_info);
        m_camera = m_mipi;
        ASSERT_EQ(LxOpen(m_camera), 0);
    }

    // The first message of every transfer on the module's bus: the register address (and a
    // write's data).
    std::vector<Bytes> FirstMessages() const {
        std::vector<Bytes> messages;
        for (const auto& transfer : m_module->Bus().Log()) {
            // Each transfer's first message carries the register address, plus the data of a
            // write. A read's byte count is in its second message.
            messages.push_back(transfer.messages.front().data);
        }
        return messages;
    }
    void SetHeaderVersion3(const std::string& name) {
        sim::HeaderV3Fields fields;
        fields.productName = name;
        m_module->SetBootdataHeader(sim::MakeHeaderV3(fields));
    }

    // The module answers at address 0x48, the address the tests below use for the MCU and the
    // AP1302.
    std::shared_ptr<CameraModule> m_module =
        std::make_shared<CameraModule>(ModuleKind::ZemsMipi, 0x48);
    std::unique_ptr<board::EmulatedBoard> m_board;
    cameraInfo m_info;
    std::shared_ptr<LxLentaraMIPICamera> m_mipi;
    std::shared_ptr<LxCamera> m_camera;
    // The member keeps retry pauses from taking real time while it lives, so tests that fail a
    // transfer many times stay fast.
    InstantSleep m_sleep;  // the control channel's retry pauses
};

TEST_F(MipiTransportTest, RegisterAddressesOfOneTwoAndFourBytes) {
    OneByteDevice device(*m_module, 0x50);
    device.space.Set8(0x34, 0x5A);
    // The ISP registers are reached through the 4-byte address form at 0x48, which is distinct
    // from the MCU's 2-byte form at the same address.
    m_module->Ap1302().Set16(0x1234, 0xBEEF);
    uint8_t one = 0;
    uint8_t version[4] = {};
    uint8_t isp[2] = {};
    ASSERT_EQ(LxGenericI2CRead(m_camera, 0x50, 1, 0x1234, 1, &one), 0);
    ASSERT_EQ(LxGenericI2CRead(m_camera, 0x48, 2, 0x3000, 4, version), 0);
    ASSERT_EQ(LxGenericI2CRead(m_camera, 0x48, 4, 0x1234, 2, isp), 0);
    EXPECT_EQ(one, 0x5A);
    EXPECT_EQ(Bytes(version, version + 4), Bytes({24, 7, 3, 1}));
    EXPECT_EQ(Bytes(isp, isp + 2), Bytes({0xBE, 0xEF}));

    uint8_t value[2] = {0x12, 0x34};
    ASSERT_EQ(LxGenericI2CWrite(m_camera, 0x48, 4, 0x6132, 2, value), 0);
    EXPECT_EQ(m_module->Ap1302().Get16(0x6132), 0x1234);

    // Address forms: one byte gives {0x34}, the low byte of 0x1234. Two bytes give {0x30, 0x00}.
    // Four bytes put F0 00 in front of the 16-bit address. The write's data 0x12 0x34 follows its
    // four address bytes.
    EXPECT_EQ(FirstMessages(), std::vector<Bytes>({{0x34},
                                                   {0x30, 0x00},
                                                   {0xF0, 0x00, 0x12, 0x34},
                                                   {0xF0, 0x00, 0x61, 0x32, 0x12, 0x34}}));
    const auto log = m_module->Bus().Log();
    // A read is two messages: the address write, then an I2C_M_RD message sized to the 4 bytes
    // asked for.
    ASSERT_EQ(log[1].messages.size(), 2u);
    EXPECT_EQ(log[1].messages[1].flags, I2C_M_RD);
    EXPECT_EQ(log[1].messages[1].data.size(), 4u);
    EXPECT_EQ(log[3].messages.size(), 1u);  // a write is one message
}

TEST_F(MipiTransportTest, InvalidRegisterLengthIsReportedOnStandardOutput) {
    uint8_t bytes[2] = {};
    testing::internal::CaptureStdout();
    // Lengths 3 and 0 are refused on standard output instead of the logger, and the empty bus log
    // shows nothing was sent.
    EXPECT_EQ(LxGenericI2CRead(m_camera, 0x48, 3, 0x3000, 2, bytes), -1);
    EXPECT_EQ(LxGenericI2CWrite(m_camera, 0x48, 0, 0x3000, 2, bytes), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ZEMS: Generic I2C Read Fail - Invalid regLen\n"
              "ZEMS: Generic I2C Write Fail - Invalid regLen\n");
    EXPECT_TRUE(m_module->Bus().Log().empty());
    try {
        // The address encoder itself throws for a length it cannot encode. The generic I2C calls
        // above report -1 instead.
        LxLentaraMIPICamera::SetRegisterAddress(bytes, 3, 0x3000);
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Invalid register length");
    }
}

TEST_F(MipiTransportTest, LongestWriteAndTransferErrors) {
    Bytes data(255, 0x5A);
    // The MIPI path has no 252-byte block limit: 255 data bytes go out with the 4 address bytes as
    // one 259-byte message.
    ASSERT_EQ(LxGenericI2CWrite(m_camera, 0x48, 4, 0x8000, 255, data.data()), 0);
    EXPECT_EQ(FirstMessages().back().size(), 4u + 255u);

    // From here the device at 0x48 does not answer. Reads and writes fail, and so does a read into
    // a null buffer.
    m_module->McuDevice().Faults().StopAnswering(ENXIO);
    uint8_t bytes[2] = {};
    EXPECT_EQ(LxGenericI2CRead(m_camera, 0x48, 2, 0x3000, 2, bytes), -1);
    EXPECT_EQ(LxGenericI2CWrite(m_camera, 0x48, 2, 0x3124, 2, bytes), -1);
    EXPECT_EQ(LxGenericI2CRead(m_camera, 0x48, 2, 0x3000, 2, nullptr), -1);
}

TEST_F(MipiTransportTest, HeaderRecordsComeFromRegister4000) {
    SetHeaderVersion3("ZEMS Module");
    EXPECT_EQ(LxGetHeaderVersion(m_camera), 3);
    auto v3 = std::make_unique<LxHeaderV3>();
    ASSERT_EQ(LxGetBootdataHeaderV3(m_camera, v3), 0);
    EXPECT_EQ(HeaderProductName(*v3), "ZEMS Module");
    // The record read starts at register 0x4000 and asks for the 125 bytes of a version-3 record.
    EXPECT_EQ(FirstMessages().back(), Bytes({0x40, 0x00}));
    EXPECT_EQ(m_module->Bus().Log().back().messages[1].data.size(), 125u);

    m_module->SetBootdataHeader(sim::MakeHeaderV2("Old Module"));
    auto v2 = std::make_unique<LxHeaderV2>();
    ASSERT_EQ(LxGetBootdataHeaderV2(m_camera, v2), 0);
    EXPECT_EQ(HeaderProductName(*v2), "Old Module");
    // A version-2 record is read from the same place, but at 144 bytes.
    EXPECT_EQ(m_module->Bus().Log().back().messages[1].data.size(), 144u);

    std::unique_ptr<LxHeaderV3> empty;
    // Given an empty pointer, the getter fails and leaves it empty, allocating no record.
    EXPECT_EQ(LxGetBootdataHeaderV3(m_camera, empty), -1);
    EXPECT_FALSE(empty);
}

TEST_F(MipiTransportTest, ProductNameOfTheModulesHeader) {
    struct Case {
        const char* what;
        Bytes header;
        int result;
        std::string name;
    };
    Bytes trailing = sim::MakeHeaderV3({});
    const std::string withGarbage("Lens\0garbage", 12);
    // The copy starts at byte 21, where this record keeps its name. The zero byte after "Lens"
    // ends the name, so "garbage" is dropped.
    std::copy(withGarbage.begin(), withGarbage.end(), trailing.begin() + 21);
    sim::HeaderV3Fields full;
    full.productName = std::string(64, 'N');  // fills the field: no terminating zero
    Bytes v4 = sim::MakeHeaderV3({});
    v4[0] = 4;
    const Case cases[] = {
        {"version 3", sim::MakeHeaderV3([] {
             sim::HeaderV3Fields f;
             f.productName = "ZEMS 8MP";
             return f;
         }()),
         0, "ZEMS 8MP"},
        {"name up to its zero byte", trailing, 0, "Lens"},
        {"64 bytes without a zero", sim::MakeHeaderV3(full), 0, std::string(64, 'N')},
        {"version 2 has no place for it", sim::MakeHeaderV2("Old"), -1, "before"},
        {"later versions leave it", v4, 0, "before"},
        {"erased memory", Bytes(125, 0xFF), 0, "before"},
    };
    for (const Case& c : cases) {
        // Erasing first means bytes from a longer earlier header cannot remain past the end of a
        // shorter one.
        m_module->Bootdata().Erase();
        m_module->SetBootdataHeader(c.header);
        std::string name = "before";
        EXPECT_EQ(m_mipi->GetHeaderProductName(name), c.result) << c.what;
        EXPECT_EQ(name, c.name) << c.what;
    }
}

TEST_F(MipiTransportTest, ShortOrFailingHeaderReadsLeaveTheRecordAndName) {
    SetHeaderVersion3("ZEMS Module");
    // The version read succeeds, the record read does not.
    for (unsigned nth = 2; nth <= 11; ++nth) {  // every attempt of the channel's record read
        // Transfer 1 is the version read. Transfers 2 to 11 are the ten tries of the record read,
        // so the read fails on every try.
        m_module->Bus().Faults().FailNth(nth, EIO);
    }
    std::string name = "before";
    EXPECT_EQ(m_mipi->GetHeaderProductName(name), -1);
    EXPECT_EQ(name, "before");

    // A header memory that ends inside the record: the version is there, the record is not.
    auto small = std::make_unique<sim::Eeprom>("short bootdata memory", 100);
    const Bytes header = sim::MakeHeaderV3({});
    small->Fill(0, Bytes(header.begin(), header.begin() + 100));
    // Swapping in a 100-byte memory holding only the first 100 bytes of the 125-byte record keeps
    // the version byte readable while the record runs past the end.
    m_module->Plug(sim::Space::Bootdata, std::move(small));
    EXPECT_EQ(LxGetHeaderVersion(m_camera), 3);
    auto v3 = std::make_unique<LxHeaderV3>();
    v3->contentLen = 77;
    EXPECT_EQ(LxGetBootdataHeaderV3(m_camera, v3), -1);
    // The failed read leaves the record as it was: contentLen keeps 77 and headerVersion stays at
    // the 0 of a new record.
    EXPECT_EQ(v3->contentLen, 77u);
    EXPECT_EQ(v3->headerVersion, 0);
    EXPECT_EQ(m_mipi->GetHeaderProductName(name), -1);
    EXPECT_EQ(name, "before");
}

TEST_F(MipiTransportTest, FrameDescriptorsNeedAnOpenCamera) {
    ASSERT_EQ(LxClose(m_camera), 0);
    int fd = -1;
    // After close, the frame descriptor call reports -3, while release and header calls report -1.
    EXPECT_EQ(LxGetImageFd(m_camera, &fd, 10), -3);
    EXPECT_EQ(LxReleaseImageFd(m_camera, 5), -1);
    EXPECT_EQ(LxGetHeaderVersion(m_camera), -1);
}

TEST_F(MipiTransportTest, DiscoveryNamesTheModuleByItsHeader) {
    SetHeaderVersion3("ZEMS 4K Module");
    std::string name;
    // Discovery reads the name through the same camera record the tests open, here from the
    // version-3 header.
    EXPECT_EQ(ReadZEMSModuleProductName(m_info, name), 0);
    EXPECT_EQ(name, "ZEMS 4K Module");

    ConfigMap products;
    // The list receives the name reader as a callback. The one module found is named by its header
    // and keeps address 0x48.
    PlatformCameraListLinux list(products, ReadZEMSModuleProductName);
    std::vector<cameraInfo> cameras;
    list.EnumPlatformCameraDevices(cameras);
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_EQ(cameras[0].deviceName, "ZEMS 4K Module");
    EXPECT_EQ(cameras[0].i2cAddress, 0x48);

    // A module that does not answer keeps its card name.
    m_module->McuDevice().Faults().StopAnswering(ENXIO);
    name = "card";
    // On failure the result is negative and the name passed in is left unchanged.
    EXPECT_LT(ReadZEMSModuleProductName(m_info, name), 0);
    EXPECT_EQ(name, "card");
}

}  // namespace
