// The MIPI control channel on the emulated board, with a simulated ZEMS module on the sensor's
// I2C adapter and sub-device: adapter settings, transfer retries and sub-device controls.
#include <gtest/gtest.h>

#include <linux/i2c.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <variant>

#include "BoardPresets.h"
#include "EmulatedBoard.h"
#include "InstantSleep.h"
#include "LogCapture.h"
#include "foundation/MIPICameraControl.h"
#include "ModuleOnBoard.h"

namespace {

using namespace std::chrono_literals;
using sim::CameraModule;

// The fixture hands these paths to MIPICameraControl, and the tests read the board's call logs
// back under the same paths.
constexpr const char* kSensor = "zems 2-0048";
constexpr const char* kAdapter = "/dev/i2c-2";
constexpr const char* kSubdev = "/dev/v4l-subdev0";

// A combined transfer: the register address, then `length` bytes read back.
struct RegisterRead {
    // Message 0 writes the register address and message 1 (I2C_M_RD) reads `length` bytes into
    // `data`. The messages point into this object's own vectors, so a RegisterRead must stay where
    // it was built and must not be copied or moved once the transfer is in use.
    RegisterRead(uint16_t address, std::vector<uint8_t> reg, size_t length)
        : registerBytes(std::move(reg)), data(length) {
        messages[0] = {address, 0, static_cast<uint16_t>(registerBytes.size()),
                       registerBytes.data()};
        messages[1] = {address, I2C_M_RD, static_cast<uint16_t>(data.size()), data.data()};
        transfer.msgs = messages;
        transfer.nmsgs = 2;
    }
    std::vector<uint8_t> registerBytes;
    std::vector<uint8_t> data;
    i2c_msg messages[2]{};
    i2c_rdwr_ioctl_data transfer{};
};

class MipiControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        board::Board description = board::ImxBoard({kSensor});
        // The module is plugged into the description before the board is built, so the board comes
        // up with the module on the sensor's adapter and sub-device.
        sim::PlugMipiModule(description, kSensor, m_module);
        m_board = std::make_unique<board::EmulatedBoard>(description);
        m_info.devicePath = "/dev/video0";
        m_info.i2cDevicePath = kAdapter;
        m_info.subdevPath = kSubdev;
        m_info.i2cAddress = 0x48;
        // Built last, once the board exists, because the control opens its nodes from m_info.
        m_control = std::make_unique<MIPICameraControl>(m_info);
    }

    // One I2C_RDWR per attempt, so this also counts retries.
    size_t Transfers() const { return m_board->CallCount(kAdapter, I2C_RDWR); }

    std::shared_ptr<CameraModule> m_module =
        std::make_shared<CameraModule>(sim::ModuleKind::ZemsMipi, 0x48);
    std::unique_ptr<board::EmulatedBoard> m_board;
    cameraInfo m_info;
    std::unique_ptr<MIPICameraControl> m_control;
    InstantSleep m_sleep;
    LogCapture m_log;
};

TEST_F(MipiControlTest, EveryTransferSetsTheAdapterUpFirst) {
    RegisterRead version(0x48, {0x30, 0x00}, 4);
    ASSERT_EQ(m_control->GetExtensionUnit(&version.transfer), 0);
    // Register 0x3000 of the simulated module reads back as these four bytes.
    EXPECT_EQ(version.data, (std::vector<uint8_t>{24, 7, 3, 1}));

    // Two register-address bytes, then a 16-bit value, high byte first, as reading 0x3124 as
    // 0x0007 shows.
    uint8_t gain[] = {0x31, 0x24, 0x00, 0x07};
    i2c_msg write{0x48, 0, sizeof(gain), gain};
    i2c_rdwr_ioctl_data transfer{&write, 1};
    ASSERT_EQ(m_control->SetExtensionUnit(&transfer), 0);
    EXPECT_EQ(m_module->McuRegisters().Get16(0x3124), 0x0007);

    const board::I2cSettings settings = m_board->I2c(kAdapter);
    EXPECT_EQ(settings.retries, 5u);
    EXPECT_EQ(settings.timeout, 150u);
    std::vector<unsigned long> requests;
    for (const auto& record : m_board->Log(kAdapter)) {
        requests.push_back(record.request);
    }
    // Each transfer sets retries and timeout again before its I2C_RDWR, including the second
    // transfer.
    EXPECT_EQ(requests, (std::vector<unsigned long>{I2C_RETRIES, I2C_TIMEOUT, I2C_RDWR, I2C_RETRIES,
                                                    I2C_TIMEOUT, I2C_RDWR}));
    // A transfer that succeeds the first time neither sleeps nor logs.
    EXPECT_TRUE(m_sleep.Sleeps().empty());
    EXPECT_EQ(m_log.Text(), "");
}

TEST_F(MipiControlTest, AFailedTransferIsTriedTenTimesOneMillisecondApart) {
    struct Case {
        unsigned failures;  // consecutive failed attempts; 10 or more: the bus never answers
        int result;
        size_t attempts;
    } cases[] = {{1, 0, 2}, {2, 0, 3}, {9, 0, 10}, {10, -1, 10}, {25, -1, 10}};
    for (const Case& item : cases) {
        // The fixture is shared by all cases, so logs, sleeps and bus faults are reset each time;
        // otherwise counts would pile up.
        m_board->ClearLog(kAdapter);
        m_sleep.Clear();
        m_log.Clear();
        m_module->Bus().Faults().Clear();
        m_module->Bus().Faults().FailNext(item.failures, EIO);

        RegisterRead version(0x48, {0x30, 0x00}, 4);
        EXPECT_EQ(m_control->GetExtensionUnit(&version.transfer), item.result) << item.failures;
        EXPECT_EQ(Transfers(), item.attempts) << item.failures;
        EXPECT_EQ(m_sleep.Sleeps(), std::vector<std::chrono::nanoseconds>(item.attempts - 1, 1ms))
            << item.failures;
        if (item.result == 0) {
            EXPECT_EQ(version.data, (std::vector<uint8_t>{24, 7, 3, 1})) << item.failures;
            EXPECT_EQ(m_log.Text(), "") << item.failures;
        } else {
            // One error line per failed call, not one per attempt.
            EXPECT_EQ(m_log.Count("[error] [SetGetExtensionUnit]["), 1) << item.failures;
            EXPECT_EQ(m_log.Count("] Failed to write to the i2c bus: Input/output error"), 1)
                << item.failures;
        }
    }
}

// An adapter that moves the first message of every transfer only.
class FirstMessageOnlyBus : public board::I2cBusModel {
public:
    // Returns 0 while marking every message after the first as not moved, so only the count of
    // moved messages shows the failure.
    int Transfer(std::vector<Message>& messages) override {
        for (size_t i = 1; i < messages.size(); ++i) {
            messages[i].transferred = false;
        }
        return 0;
    }
};

TEST_F(MipiControlTest, ATransferThatMovedFewerMessagesFails) {
    m_board->SetI2cBusModel(kAdapter, std::make_shared<FirstMessageOnlyBus>());
    RegisterRead version(0x48, {0x30, 0x00}, 4);
    EXPECT_EQ(m_control->GetExtensionUnit(&version.transfer), -1);
    EXPECT_EQ(errno, EIO);
    // A short transfer is counted as a failed attempt, so it is retried until the attempts run
    // out.
    EXPECT_EQ(Transfers(), 10u);  // retried like any other failure
    EXPECT_EQ(m_log.Count("Failed to write to the i2c bus: 1 of 2 messages transferred"), 1);
}

TEST_F(MipiControlTest, AnAdapterSettingThatFailsStopsTheTransfer) {
    struct Case {
        unsigned long request;
        const char* message;
    } cases[] = {
        {I2C_RETRIES, "] Failed to set retry times."},
        {I2C_TIMEOUT, "] Failed to set timeout."},
    };
    for (const Case& item : cases) {
        // Without clearing, the I2C_RETRIES fault from the first case would still be present in
        // the I2C_TIMEOUT case.
        m_board->ClearFaults(kAdapter);
        m_board->ClearLog(kAdapter);
        m_log.Clear();
        m_board->FailRequest(kAdapter, item.request, EIO);
        RegisterRead version(0x48, {0x30, 0x00}, 4);
        EXPECT_EQ(m_control->GetExtensionUnit(&version.transfer), -1) << item.message;
        EXPECT_EQ(m_log.Count("[error] [SetGetExtensionUnit]["), 1) << item.message;
        EXPECT_TRUE(m_log.Contains(item.message)) << m_log.Text();
        // A failed setting ends the call before any I2C_RDWR is sent, and the call is not retried.
        EXPECT_EQ(Transfers(), 0u) << item.message;
    }
}

TEST_F(MipiControlTest, NodesThatDidNotOpenFailEveryOperation) {
    m_info.i2cDevicePath.clear();            // discovery found no sensor data
    m_info.subdevPath = "/dev/v4l-subdev9";  // missing
    MIPICameraControl control(m_info);
    RegisterRead version(0x48, {0x30, 0x00}, 4);
    EXPECT_EQ(control.SetExtensionUnit(&version.transfer), -1);
    // With no adapter open, the first setting step already fails, and it is the only error logged.
    EXPECT_EQ(m_log.Count("] Failed to set retry times."), 1) << m_log.Text();
    v4l2_control gain{V4L2_CID_GAIN, 10};
    EXPECT_EQ(control.SetV4L2Control(&gain), -1);
    EXPECT_EQ(control.GetV4L2Control(&gain), -1);
    // Neither the bus nor the sensor controls of the module saw any traffic.
    EXPECT_EQ(m_module->Bus().Log().size(), 0u);
    EXPECT_EQ(m_module->SensorControls().Log().size(), 0u);
}

TEST_F(MipiControlTest, AUvcQueryIsAProgrammingError) {
    uvc_xu_control_query query{};
    // The argument is read as an I2C transfer held in a variant, so a UVC query throws instead of
    // returning -1, before any adapter ioctl.
    EXPECT_THROW(m_control->SetExtensionUnit(&query), std::bad_variant_access);
    EXPECT_THROW(m_control->GetExtensionUnit(&query), std::bad_variant_access);
    EXPECT_EQ(m_board->Log(kAdapter).size(), 0u);
}

TEST_F(MipiControlTest, ControlsActOnTheSensorSubdevice) {
    v4l2_control gain{V4L2_CID_GAIN, 10};
    ASSERT_EQ(m_control->SetV4L2Control(&gain), 0);
    // The value reaches the module's sensor controls through the sub-device, not through
    // /dev/video0.
    EXPECT_EQ(m_module->SensorControls().Value(V4L2_CID_GAIN), 10);
    v4l2_control exposure{V4L2_CID_EXPOSURE, 0};
    ASSERT_EQ(m_control->GetV4L2Control(&exposure), 0);
    // The module's default exposure.
    EXPECT_EQ(exposure.value, 33333);
    v4l2_control unknown{0x00981234, 0};
    errno = 0;
    EXPECT_EQ(m_control->GetV4L2Control(&unknown), -1);
    // An unknown control id gives -1 with the sub-device's EINVAL left in errno.
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(m_board->CallCount("/dev/video0", VIDIOC_S_CTRL), 0u);

    // Queries are not offered on this channel, whatever the sub-device knows.
    v4l2_queryctrl query{};
    query.id = V4L2_CID_GAIN;
    EXPECT_EQ(m_control->QueryV4L2Control(&query), -1);
    // The query is refused before anything is sent to the sub-device.
    EXPECT_EQ(m_board->CallCount(kSubdev, VIDIOC_QUERYCTRL), 0u);
}

}  // namespace
