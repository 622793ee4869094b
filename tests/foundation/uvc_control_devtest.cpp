// The UVC control channel on the emulated board, with the simulated module's bridge behind the
// capture node: what reaches the driver, what does not, and the tunnel block as the bridge
// decodes it.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <variant>

#include "BoardPresets.h"
#include "EmulatedBoard.h"
#include "ModuleOnBoard.h"
#include "foundation/UVCCameraControlLinux.h"

namespace {

using sim::CameraModule;
using sim::ModuleKind;

// One extension-unit query with its own buffer.
struct XuQuery {
    // The query points into this object's own vector, so size and data describe the same buffer as
    // long as the vector is not resized.
    XuQuery(uint8_t selector, uint8_t code, std::vector<uint8_t> bytes, uint8_t unit = 3)
        : data(std::move(bytes)) {
        query.unit = unit;
        query.selector = selector;
        query.query = code;
        // The size is the vector's length, so a 256-byte tunnel block gives a query of size 256.
        query.size = static_cast<uint16_t>(data.size());
        query.data = data.data();
    }
    ExtensionUnitQuery Argument() { return &query; }

    uvc_xu_control_query query{};
    std::vector<uint8_t> data;
};

// A USB camera at /dev/video0 whose extension unit is the module's bridge.
class UvcControlTest : public ::testing::Test {
protected:
    // The channel is dropped before the board so its descriptor closes while the board still
    // exists. The old board goes before the new one is built because only one testbed may exist at
    // a time.
    void Build(ModuleKind kind) {
        m_control.reset();
        m_board.reset();  // one testbed at a time
        m_module = std::make_shared<CameraModule>(kind);
        board::UsbCamera camera = board::UvcCamera(0x2560, 0xc128, "Module Camera", "SN1", "1", 0);
        // The module is plugged into the camera description before the board is built from it, so
        // the built node carries the module's bridge as its extension unit.
        sim::PlugUsbModule(camera, m_module);
        board::Board description;
        description.usbCameras.push_back(camera);
        m_board = std::make_unique<board::EmulatedBoard>(description);
        cameraInfo info;
        info.devicePath = kNode;
        // The channel is created after the board, so the node it opens already exists.
        m_control = std::make_unique<UVCCameraControlLinux>(info);
    }
    // Every test starts with a Vur module, and tests that need another kind call Build again.
    void SetUp() override { Build(ModuleKind::Vur); }

    // Counts extension-unit ioctls that reached the node, which shows whether a rejected call got
    // as far as the driver.
    size_t DriverQueries() const { return m_board->CallCount(kNode, UVCIOC_CTRL_QUERY); }

    static constexpr const char* kNode = "/dev/video0";
    std::shared_ptr<CameraModule> m_module;
    std::unique_ptr<board::EmulatedBoard> m_board;
    std::unique_ptr<UVCCameraControlLinux> m_control;
};

// SetExtensionUnit takes only SET_CUR, and GetExtensionUnit refuses both SET_CUR and GET_LEN. A
// zero reset count shows the misplaced reset was not carried out either.
TEST_F(UvcControlTest, AQueryOfTheWrongDirectionReachesNoDriver) {
    XuQuery getInSet(sim::xu::kFirmwareVersion, UVC_GET_CUR, std::vector<uint8_t>(4));
    XuQuery setInGet(sim::xu::kReset, UVC_SET_CUR, {0x01});
    XuQuery lengthInGet(sim::xu::kI2cTunnel, UVC_GET_LEN, std::vector<uint8_t>(2));
    EXPECT_EQ(m_control->SetExtensionUnit(getInSet.Argument()), -1);
    EXPECT_EQ(m_control->GetExtensionUnit(setInGet.Argument()), -1);
    EXPECT_EQ(m_control->GetExtensionUnit(lengthInGet.Argument()), -1);
    EXPECT_EQ(DriverQueries(), 0u);
    EXPECT_EQ(m_module->ExtensionUnit().Resets(), 0u);
}

// The extension-unit calls take the query out of the argument with std::get, so an I2C transfer
// throws before any ioctl is made.
TEST_F(UvcControlTest, AnI2cTransferIsAProgrammingError) {
    i2c_rdwr_ioctl_data transfer{};
    for (bool set : {true, false}) {
        try {
            set ? m_control->SetExtensionUnit(&transfer) : m_control->GetExtensionUnit(&transfer);
            ADD_FAILURE() << "no exception";
        } catch (const std::bad_variant_access& error) {
            EXPECT_STREQ(error.what(), "std::get: wrong index for variant");
        }
    }
    EXPECT_EQ(DriverQueries(), 0u);
}

// A GET_CUR copies the bridge's four version bytes into the caller's buffer, and a SET_CUR reset
// adds exactly one to the bridge's reset count.
TEST_F(UvcControlTest, QueriesReachTheBridgeAndItsErrorsComeBack) {
    m_module->ExtensionUnit().SetFirmwareVersion({24, 7, 3, 1});
    XuQuery version(sim::xu::kFirmwareVersion, UVC_GET_CUR, std::vector<uint8_t>(4));
    ASSERT_EQ(m_control->GetExtensionUnit(version.Argument()), 0);
    EXPECT_EQ(version.data, (std::vector<uint8_t>{24, 7, 3, 1}));
    XuQuery reset(sim::xu::kReset, UVC_SET_CUR, {0x01});
    ASSERT_EQ(m_control->SetExtensionUnit(reset.Argument()), 0);
    EXPECT_EQ(m_module->ExtensionUnit().Resets(), 1u);

    struct Case {
        const char* what;
        XuQuery query;
        int error;
    } cases[] = {
        {"unknown selector", XuQuery(0x20, UVC_SET_CUR, {0x01}), ENOENT},
        {"other unit", XuQuery(sim::xu::kReset, UVC_SET_CUR, {0x01}, 4), ENOENT},
        {"wrong size", XuQuery(sim::xu::kReset, UVC_SET_CUR, {0x01, 0x00}), ENOBUFS},
        {"get-only selector", XuQuery(sim::xu::kSensorId, UVC_SET_CUR, std::vector<uint8_t>(16)),
         EBADRQC},
    };
    for (auto& item : cases) {
        errno = 0;
        EXPECT_EQ(m_control->SetExtensionUnit(item.query.Argument()), -1) << item.what;
        EXPECT_EQ(errno, item.error) << item.what;
    }
    // The injected EIO must come back through errno, and the reset count staying at 1 shows the
    // failed request reset nothing.
    m_module->ExtensionUnit().Faults().FailNth(1, EIO);
    errno = 0;
    EXPECT_EQ(m_control->SetExtensionUnit(reset.Argument()), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(m_module->ExtensionUnit().Resets(), 1u);
}

// V4L2 controls go to the video node's ordinary control ioctls, not the extension unit. A set
// value reads back unchanged, and an unknown id fails with EINVAL.
TEST_F(UvcControlTest, V4L2ControlsActOnTheVideoNode) {
    v4l2_control control{V4L2_CID_BRIGHTNESS, 10};
    ASSERT_EQ(m_control->SetV4L2Control(&control), 0);
    EXPECT_EQ(m_board->ControlValue(kNode, V4L2_CID_BRIGHTNESS), 10);
    control.value = 0;
    ASSERT_EQ(m_control->GetV4L2Control(&control), 0);
    EXPECT_EQ(control.value, 10);
    v4l2_queryctrl query{};
    query.id = V4L2_CID_BRIGHTNESS;
    ASSERT_EQ(m_control->QueryV4L2Control(&query), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(query.name), "Brightness");

    v4l2_control unknown{0x00981234, 0};
    errno = 0;
    EXPECT_EQ(m_control->GetV4L2Control(&unknown), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(UvcControlTest, AChannelWhoseNodeDidNotOpenFailsEveryOperation) {
    // The second path is an existing directory, so its open fails for a different reason than the
    // missing /dev/video9.
    const std::string directory = std::filesystem::temp_directory_path();
    for (const std::string& path : {std::string("/dev/video9"), directory}) {
        cameraInfo info;
        info.devicePath = path;
        UVCCameraControlLinux control(info);
        XuQuery set(sim::xu::kReset, UVC_SET_CUR, {0x01});
        XuQuery get(sim::xu::kFirmwareVersion, UVC_GET_CUR, std::vector<uint8_t>(4));
        v4l2_control value{V4L2_CID_BRIGHTNESS, 1};
        v4l2_queryctrl query{};
        query.id = V4L2_CID_BRIGHTNESS;
        const std::function<int()> operations[] = {
            [&] { return control.SetExtensionUnit(set.Argument()); },
            [&] { return control.GetExtensionUnit(get.Argument()); },
            [&] { return control.SetV4L2Control(&value); },
            [&] { return control.GetV4L2Control(&value); },
            [&] { return control.QueryV4L2Control(&query); },
        };
        // The kernel answers EBADF; under umockdev, once an open() of a node has failed,
        // descriptor -1 answers ENOTTY instead, so only the result counts here.
        for (const auto& operation : operations) {
            EXPECT_EQ(operation(), -1) << path;
        }
    }
    // Neither failed channel reached the board's node, and the bridge logged nothing.
    EXPECT_EQ(DriverQueries(), 0u);
    EXPECT_TRUE(m_module->ExtensionUnit().Log().empty());
}

// Tunnel blocks: [address << 1 | read] [L] [L register bytes] [count, big-endian] [data].
std::vector<uint8_t> TunnelBlock(size_t size, uint8_t address, bool read,
                                 const std::vector<uint8_t>& reg, uint16_t count,
                                 const std::vector<uint8_t>& data = {}) {
    // The block always has the full requested size, and everything not written stays zero. The
    // caller keeps 4 + L + data.size() within that size.
    std::vector<uint8_t> block(size, 0);
    // Worked example: address 0x48 written gives 0x90, and read gives 0x91.
    block[0] = static_cast<uint8_t>(address << 1 | (read ? 1 : 0));
    block[1] = static_cast<uint8_t>(reg.size());
    std::copy(reg.begin(), reg.end(), block.begin() + 2);
    // A count of 250 is written as 0x00 0xFA.
    block[2 + reg.size()] = static_cast<uint8_t>(count >> 8);
    block[3 + reg.size()] = static_cast<uint8_t>(count);
    std::copy(data.begin(), data.end(), block.begin() + 4 + static_cast<long>(reg.size()));
    return block;
}

using TunnelTest = UvcControlTest;

// Three writes with register addresses of 2, 4 and 1 bytes land on three targets: the MCU at
// 0x3124, the AP1302 at 0x6132 from the 4-byte address F0 00 61 32, and a one-byte-address device
// added at 0x10.
TEST_F(TunnelTest, AWriteLandsAtTheRegisterItsAddressLengthDecodesTo) {
    sim::RegisterFile oneByteDevice("one-byte device");
    // Registers 0x00 to 0xFF of the device at 0x10 are backed by the local register file.
    m_module->Bus().AddDevice(0x10, sim::OneByteAddress()).Map(0x00, 0xFF, oneByteDevice);

    XuQuery mcu(6, UVC_SET_CUR, TunnelBlock(256, 0x48, false, {0x31, 0x24}, 2, {0x00, 0x05}));
    XuQuery isp(6, UVC_SET_CUR,
                TunnelBlock(256, 0x48, false, {0xF0, 0x00, 0x61, 0x32}, 2, {0x12, 0x34}));
    XuQuery small(6, UVC_SET_CUR, TunnelBlock(256, 0x10, false, {0x7E}, 3, {1, 2, 3}));
    ASSERT_EQ(m_control->SetExtensionUnit(mcu.Argument()), 0);
    ASSERT_EQ(m_control->SetExtensionUnit(isp.Argument()), 0);
    ASSERT_EQ(m_control->SetExtensionUnit(small.Argument()), 0);

    EXPECT_EQ(m_module->McuRegisters().Get16(0x3124), 0x0005);
    EXPECT_EQ(m_module->Ap1302().Get16(0x6132), 0x1234);
    EXPECT_EQ(oneByteDevice.Bytes(0x7E, 3), (std::vector<uint8_t>{1, 2, 3}));
    // Exactly the counted bytes travel: nothing of the zero padding behind them.
    auto log = m_module->Bus().Log();
    // Each tunnel write makes one bus transaction, and the first carries the register bytes 0x31
    // 0x24 followed by only the two counted data bytes.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].messages[0].data, (std::vector<uint8_t>{0x31, 0x24, 0x00, 0x05}));
    // The bus refers to the local register file, so both owners of the module are released here
    // before that local is destroyed at the end of the test.
    m_module.reset();  // the board still holds the module; `oneByteDevice` must outlive it
    m_board.reset();
}

// A SET_CUR request asks for 2 bytes at register 0 with a 4-byte address. The GET_CUR answer
// repeats the header (0x91, L 4, the address, count 0x0002) and then puts the register's 0x02 0x65
// behind it.
TEST_F(TunnelTest, AReadAnswersItsDataBehindTheEchoedHeader) {
    m_module->Ap1302().Set16(0x0000, 0x0265);
    XuQuery request(6, UVC_SET_CUR, TunnelBlock(256, 0x48, true, {0xF0, 0x00, 0x00, 0x00}, 2));
    XuQuery answer(6, UVC_GET_CUR, std::vector<uint8_t>(256));
    ASSERT_EQ(m_control->SetExtensionUnit(request.Argument()), 0);
    ASSERT_EQ(m_control->GetExtensionUnit(answer.Argument()), 0);
    EXPECT_EQ(std::vector<uint8_t>(answer.data.begin(), answer.data.begin() + 10),
              (std::vector<uint8_t>{0x91, 4, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x02, 0x02, 0x65}));
}

// The header takes 4 + L bytes, so with L 2 a 256-byte block carries at most 250 bytes and a
// 512-byte block at most 506. One byte more fails with EPIPE, a block size the bridge does not use
// fails with ENOBUFS, and address lengths 0 and 5 fail with EPIPE.
TEST_F(TunnelTest, BlocksAreBoundByTheBridgesBlockSize) {
    struct Case {
        ModuleKind kind;
        std::array<uint8_t, 4> version;
        size_t blockSize;
        size_t addressLength;
        uint16_t count;
        bool read;
        int error;  // 0: accepted
    } cases[] = {
        // 24.x bridges and every bridge of a ZEMS module: 256 bytes; older REZ bridges: 512.
        {ModuleKind::Vur, {23, 11, 0, 0}, 256, 2, 250, true, 0},
        {ModuleKind::Vur, {23, 11, 0, 0}, 256, 2, 251, true, EPIPE},
        {ModuleKind::Vur, {23, 11, 0, 0}, 256, 2, 250, false, 0},
        {ModuleKind::Vur, {23, 11, 0, 0}, 256, 2, 251, false, EPIPE},
        {ModuleKind::Rez, {23, 11, 0, 0}, 512, 2, 506, true, 0},
        {ModuleKind::Rez, {23, 11, 0, 0}, 512, 2, 507, true, EPIPE},
        {ModuleKind::Rez, {23, 11, 0, 0}, 256, 2, 1, false, ENOBUFS},
        {ModuleKind::Rez, {24, 7, 3, 1}, 512, 2, 1, false, ENOBUFS},
        {ModuleKind::Rez, {24, 7, 3, 1}, 256, 0, 1, false, EPIPE},
        {ModuleKind::Rez, {24, 7, 3, 1}, 256, 5, 1, false, EPIPE},
    };
    for (const Case& item : cases) {
        // Each case gets a new board, so the bus log and firmware version start fresh.
        Build(item.kind);
        m_module->ExtensionUnit().SetFirmwareVersion(item.version);
        // Each module kind is reached at its own bus address.
        const uint8_t address = item.kind == ModuleKind::Rez ? 0x54 : 0x48;
        std::vector<uint8_t> reg(item.addressLength, 0);
        if (item.kind == ModuleKind::Vur) {
            reg = {0x40, 0x00};  // the MCU's bootdata memory, large enough for every count
        }
        XuQuery block(6, UVC_SET_CUR,
                      TunnelBlock(item.blockSize, address, item.read, reg, item.count));
        errno = 0;
        const int result = m_control->SetExtensionUnit(block.Argument());
        const std::string what = std::to_string(item.blockSize) + "-byte block, L " +
                                 std::to_string(item.addressLength) + ", count " +
                                 std::to_string(item.count);
        EXPECT_EQ(result, item.error == 0 ? 0 : -1) << what;
        EXPECT_EQ(errno, item.error) << what;
        // An accepted block makes exactly one bus transaction, and a rejected one makes none.
        EXPECT_EQ(m_module->Bus().Log().size(), item.error == 0 ? 1u : 0u) << what;
    }
}

// The bus records the MCU's ENXIO on the single attempt, but the tunnel reports a stall as EPIPE.
TEST_F(TunnelTest, AModuleThatDoesNotAcknowledgeStallsTheTunnel) {
    m_module->McuDevice().Faults().StopAnswering(ENXIO);
    XuQuery block(6, UVC_SET_CUR, TunnelBlock(256, 0x48, true, {0x30, 0x00}, 4));
    errno = 0;
    EXPECT_EQ(m_control->SetExtensionUnit(block.Argument()), -1);
    EXPECT_EQ(errno, EPIPE);
    auto log = m_module->Bus().Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].result, ENXIO);
}

}  // namespace
