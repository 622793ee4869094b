// Sensor access through the AP1302's transfer block and the sensor's unique ID, on a REZ module
// whose AP1302 runs its transfers with busy polls and whose sensor keeps its ID in OTP words.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <linux/usb/video.h>

#include "BootdataHeader.h"
#include "LogCapture.h"
#include "tests/camera/families/rez_module_fixture.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kName = "REZ-Cam 2";  // the camera's name opens every message
constexpr std::array<uint16_t, 8> kFuseWords = {0x1111, 0x2222, 0x3333, 0x4444,
                                                0x5555, 0x6666, 0x7777, 0x8888};
// The word at the highest address first.
constexpr const char* kFuseId = "88887777666655554444333322221111";

class AP1302Test : public RezModuleTest {
protected:
    void SetUp() override {
        RezModuleTest::SetUp();
        m_sensor->SetFuseWords(kFuseWords);
    }

    // Reads the status until the block is idle, so a transfer a test left running ends.
    void Drain() {
        for (int i = 0; i < 100; ++i) {
            uint16_t status = 0;
            if (LxAP1302I2CRead(m_camera, 0x60AC, status) == 0 && (status & 7) == 0) {
                return;
            }
        }
    }

    size_t StatusReads() { return IspDevice().Accesses(0x60AC).size() - StatusWrites(); }
    size_t StatusWrites() {
        size_t writes = 0;
        for (const auto& access : IspDevice().Accesses(0x60AC)) {
            writes += access.write ? 1 : 0;
        }
        return writes;
    }

    // The 1-based number, counted from the last ClearLogs, of the first selector-5 SET_CUR that
    // starts with `prefix`; 0 when there is none.
    unsigned TransferNumber(const std::vector<uint8_t>& prefix) {
        auto log = Bridge().Log();
        for (size_t i = 0; i < log.size(); ++i) {
            const auto& t = log[i];
            if (t.selector == sim::xu::kIspRegister && t.query == UVC_SET_CUR &&
                std::equal(prefix.begin(), prefix.end(), t.data.begin())) {
                return static_cast<unsigned>(i + 1);
            }
        }
        return 0;
    }

    bool AnyIspRegisterTransfer() {
        for (const auto& t : Bridge().Log()) {
            if (t.selector == sim::xu::kIspRegister) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(AP1302Test, SensorRegistersGoThroughTheTransferBlock) {
    ASSERT_EQ(LxAP1302SensorRegisterWrite(m_camera, 0x20, 0x3100, 0xBEEF), 0);
    EXPECT_EQ(m_sensor->Get16(0x3100), 0xBEEF);
    // The block was idle first, and every register was set before the control word.
    EXPECT_EQ(WrittenRegisters(),
              (std::vector<uint32_t>{0x60A8, 0x60AA, 0x60A0, 0x60A2, 0x60A4, 0x60A6, 0x60AC}));

    m_sensor->Set16(0x3102, 0x0F0E);
    uint16_t value = 0;
    ASSERT_EQ(LxAP1302SensorRegisterRead(m_camera, 0x20, 0x3102, value), 0);
    EXPECT_EQ(value, 0x0F0E);
    EXPECT_EQ(m_isp->SensorWrites(), 1u);
    EXPECT_EQ(m_isp->SensorReads(), 1u);
}

TEST_F(AP1302Test, TransfersWaitTwentyStatusReadsToWriteAndTwentyOneToRead) {
    struct Case {
        unsigned busyReads;
        int writeResult;
        int readResult;
    };
    // A transfer is done on the read after its busy ones.
    const Case cases[] = {{0, 0, 0}, {19, 0, 0}, {20, -1, 0}, {21, -1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.busyReads);
        m_isp->SetBusyReads(c.busyReads);
        LogCapture log;
        EXPECT_EQ(LxAP1302SensorRegisterWrite(m_camera, 0x20, 0x3104, 0x1234), c.writeResult);
        EXPECT_EQ(log.Count(std::string(kName) + ": AP1302SensorRegisterWrite Check Status Fail!"),
                  c.writeResult == 0 ? 0 : 1)
            << log.Text();
        Drain();
        m_sensor->Set16(0x3106, 0x5678);
        uint16_t value = 0xAAAA;
        EXPECT_EQ(LxAP1302SensorRegisterRead(m_camera, 0x20, 0x3106, value), c.readResult);
        EXPECT_EQ(value, c.readResult == 0 ? 0x5678 : 0xAAAA);
        Drain();
    }
}

TEST_F(AP1302Test, AHungBlockFailsBeforeAnyTransferIsSetUp) {
    // Any of the low three bits reads as busy; the others do not matter.
    for (uint16_t status : {0x0001, 0x0004, 0x8007}) {
        SCOPED_TRACE(status);
        m_isp->StickStatus(status);
        ClearLogs();
        LogCapture log;
        EXPECT_EQ(LxAP1302SensorRegisterWrite(m_camera, 0x20, 0x3100, 0x0001), -1);
        EXPECT_EQ(StatusReads(), 20u);
        EXPECT_TRUE(WrittenRegisters().empty());
        EXPECT_TRUE(
            log.Contains(std::string(kName) + ": AP1302SensorRegisterWrite I2C BUS 1 Check Fail!"));

        ClearLogs();
        uint16_t value = 0xAAAA;
        EXPECT_EQ(LxAP1302SensorRegisterRead(m_camera, 0x20, 0x3100, value), -1);
        EXPECT_EQ(StatusReads(), 21u);
        EXPECT_TRUE(WrittenRegisters().empty());
        EXPECT_EQ(value, 0xAAAA);
        EXPECT_TRUE(
            log.Contains(std::string(kName) + ": AP1302SensorRegisterRead I2C BUS 1 Check Fail!"));
    }
    m_isp->StickStatus(0xFFF8);
    EXPECT_EQ(LxAP1302SensorRegisterWrite(m_camera, 0x20, 0x3100, 0x0001), 0);
}

TEST_F(AP1302Test, AModuleThatDoesNotAnswerIsNeverIdle) {
    Bridge().Faults().StopAnswering();
    LogCapture log;
    EXPECT_EQ(LxAP1302SensorRegisterWrite(m_camera, 0x20, 0x3100, 0x0001), -1);
    EXPECT_TRUE(
        log.Contains(std::string(kName) + ": AP1302SensorRegisterWrite I2C BUS 1 Check Fail!"));
    uint16_t value = 0xAAAA;
    EXPECT_EQ(LxAP1302SensorRegisterRead(m_camera, 0x20, 0x3100, value), -1);
    EXPECT_EQ(value, 0xAAAA);
    EXPECT_TRUE(log.Contains(std::string(kName) + ": AP1302SensorRegisterRead Check ISP ID Fail!"));
    Bridge().Faults().Clear();
    EXPECT_EQ(m_sensor->Get16(0x3100), 0x0000);
}

TEST_F(AP1302Test, AFailedTransferStepFailsTheCallAndStartsNothingHalfSetUp) {
    struct Case {
        const char* name;
        bool write;
        std::vector<uint8_t> failedTransfer;  // selector-5 SET_CUR that fails, by its start
        const char* message;
    };
    const Case cases[] = {
        // The destination register of a write, before the control word goes out.
        {"write destination", true, {0x00, 0x60, 0xA6}, "Failed to write transfer register 0x60a6"},
        {"read control word",
         false,
         {0x00, 0x60, 0xAC},
         "Failed to write transfer register 0x60ac"},
        // The word read from the sensor, after the block became idle.
        {"read result", false, {0x01, 0x60, 0xA4}, "Failed to read the transferred word"},
    };
    m_sensor->Set16(0x3100, 0x4242);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearLogs();
        uint16_t value = 0xAAAA;
        auto run = [&] {
            return c.write ? LxAP1302SensorRegisterWrite(m_camera, 0x20, 0x3100, 0x0001)
                           : LxAP1302SensorRegisterRead(m_camera, 0x20, 0x3100, value);
        };
        // A clean run shows where the step's transfer falls; then the same run with it failing.
        ASSERT_EQ(run(), 0);
        unsigned number = TransferNumber(c.failedTransfer);
        ASSERT_NE(number, 0u);
        m_sensor->Set16(0x3100, 0x4242);
        ClearLogs();
        value = 0xAAAA;
        Bridge().Faults().FailNth(number);
        LogCapture log;
        EXPECT_EQ(run(), -1);
        EXPECT_TRUE(log.Contains(std::string(kName) + ": AP1302Sensor")) << log.Text();
        EXPECT_TRUE(log.Contains(c.message)) << log.Text();
        EXPECT_EQ(value, 0xAAAA);
        EXPECT_EQ(m_sensor->Get16(0x3100), 0x4242);
        if (c.write) {
            EXPECT_EQ(StatusWrites(), 0u);  // no transfer started
        }
    }
}

TEST_F(AP1302Test, UniqueIdFromAHeaderWithItsChecksumTouchesNoIsp) {
    sim::HeaderV3Fields fields;
    for (uint8_t i = 0; i < 16; ++i) {
        fields.sensorFuseId[i] = static_cast<uint8_t>(0xA0 + i);
    }
    m_module->SetBootdataHeader(sim::MakeHeaderV3(fields));
    std::string id;
    ASSERT_EQ(LxGetSensorUniqueID(m_camera, id), 0);
    EXPECT_EQ(id, "A0A1A2A3A4A5A6A7A8A9AAABACADAEAF");
    EXPECT_FALSE(AnyIspRegisterTransfer());
    EXPECT_TRUE(m_sleep.Sleeps().empty());
}

TEST_F(AP1302Test, UniqueIdFromTheSensorWhenTheHeaderHasNone) {
    struct Case {
        const char* name;
        std::vector<uint8_t> header;
        const char* warning;  // nullptr: none
    };
    sim::HeaderV3Fields erased;
    erased.fixChecksum = 0xFFFF;
    const Case cases[] = {
        {"erased memory", {}, nullptr},
        {"version 2", sim::MakeHeaderV2("REZ"), nullptr},
        {"version 3 without a fixed checksum", sim::MakeHeaderV3(erased),
         "GetSensorUniqueID Check Header V3 Fix Checksum Fail: 0xffff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_module->Bootdata().Erase();
        if (!c.header.empty()) {
            m_module->SetBootdataHeader(c.header);
        }
        ClearLogs();
        LogCapture log;
        std::string id;
        ASSERT_EQ(LxGetSensorUniqueID(m_camera, id), 0);
        EXPECT_EQ(id, kFuseId);
        EXPECT_EQ(log.Count("Fix Checksum Fail"), c.warning ? 1 : 0) << log.Text();
        if (c.warning != nullptr) {
            EXPECT_TRUE(log.Contains(std::string("[warning] ") + kName + ": " + c.warning))
                << log.Text();
        }
        // The sensor settles after the wake-up and after the OTP set-up.
        auto sleeps = m_sleep.Sleeps();
        EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 500ms), 2);
        EXPECT_GE(m_sleep.Total(), 1000ms);
    }
}

TEST_F(AP1302Test, SensorIsFoundAtItsAddressAndItsChipIdPicksTheFuseBase) {
    struct Case {
        uint8_t address;
        uint16_t chipId;
        uint16_t fuseBase;
    };
    const Case cases[] = {
        {0x20, 0x0A5A, 0x3800},
        {0x6C, 0x2557, 0x34C0},
        {0x6E, 0x0F56, 0x34C0},
        {0x6E, 0x2556, 0x3800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        auto& sensor = sim::PlugImageSensor(*m_module, c.chipId, c.fuseBase);
        sensor.SetFuseWords(kFuseWords);
        m_isp->SetSensorAddress(c.address);
        std::string id;
        ASSERT_EQ(LxGetSensorUniqueID(m_camera, id), 0);
        EXPECT_EQ(id, kFuseId);
        EXPECT_TRUE(sensor.OtpLoaded());
    }

    // Nobody on the sensor bus: every chip id reads 0.
    m_isp->SetSensorAddress(0);
    LogCapture log;
    std::string id = "unchanged";
    EXPECT_EQ(LxGetSensorUniqueID(m_camera, id), -1);
    EXPECT_EQ(id, "unchanged");
    EXPECT_TRUE(log.Contains(std::string(kName) + ": GetSensorUniqueID Check Sensor SID Fail!"));
}

TEST_F(AP1302Test, ASensorInStandbyIsWokenFirst) {
    struct Case {
        const char* name;
        bool standby;
        unsigned wakeAfterReads;
        int result;
        const char* message;  // nullptr: neither wake message
    };
    const Case cases[] = {
        {"awake", false, 0, 0, nullptr},
        {"wakes at once", true, 0, 0,
         "[info] REZ-Cam 2: GetSensorUniqueID Wake Sensor Up Success!"},
        {"wakes on the tenth read", true, 9, 0,
         "[info] REZ-Cam 2: GetSensorUniqueID Wake Sensor Up Success!"},
        // Asleep, the sensor gives no chip id: the search fails after the logged wake failure.
        {"stays asleep", true, 10, -1, "[error] REZ-Cam 2: GetSensorUniqueID Wake Sensor Up Fail!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_isp->SetStandby(c.standby);
        m_isp->SetWakeAfterReads(c.wakeAfterReads);
        ClearLogs();
        LogCapture log;
        std::string id;
        EXPECT_EQ(LxGetSensorUniqueID(m_camera, id), c.result);
        EXPECT_EQ(log.Count("Wake Sensor Up"), c.message ? 1 : 0) << log.Text();
        if (c.message != nullptr) {
            EXPECT_TRUE(log.Contains(c.message)) << log.Text();
        } else {
            EXPECT_TRUE(IspDevice().Accesses(0x601A).size() == 1u);  // read, never written
        }
    }
}

TEST_F(AP1302Test, AnIspThatNeverAnswersIsCheckedFiftyTimes) {
    IspDevice().Faults().StopAnswering(ENXIO);  // the EEPROM still answers: the header is read
    LogCapture log;
    std::string id = "unchanged";
    EXPECT_EQ(LxGetSensorUniqueID(m_camera, id), -1);
    EXPECT_EQ(id, "unchanged");
    EXPECT_TRUE(log.Contains(std::string(kName) + ": GetSensorUniqueID Check ISP ID Fail!"));
    size_t chipIdReads = 0;
    for (const auto& t : Bridge().Log()) {
        chipIdReads += t.selector == sim::xu::kIspRegister && t.query == UVC_SET_CUR ? 1 : 0;
    }
    EXPECT_EQ(chipIdReads, 50u);
    EXPECT_EQ(m_sleep.Sleeps(), std::vector<std::chrono::nanoseconds>(49, 10ms));
}

TEST_F(AP1302Test, AFailedOtpStepFailsTheUniqueId) {
    struct Case {
        const char* name;
        std::vector<uint8_t> failedTransfer;
        const char* message;
    };
    const Case cases[] = {
        // The trigger word of the OTP set-up, carried as the source of a sensor write.
        {"OTP set-up", {0x00, 0x60, 0xA2, 0x02, 0x10}, "Failed to set up the OTP read"},
        // The register of the fourth fuse word (base + 6), carried as the source of a read.
        {"fuse word 3", {0x00, 0x60, 0xA2, 0x38, 0x06}, "GetSensorUniqueID Read FuseID[3] Fail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearLogs();
        std::string id;
        ASSERT_EQ(LxGetSensorUniqueID(m_camera, id), 0);
        unsigned number = TransferNumber(c.failedTransfer);
        ASSERT_NE(number, 0u);
        ClearLogs();
        Bridge().Faults().FailNth(number);
        LogCapture log;
        id = "unchanged";
        EXPECT_EQ(LxGetSensorUniqueID(m_camera, id), -1);
        EXPECT_EQ(id, "unchanged");
        EXPECT_TRUE(log.Contains(c.message)) << log.Text();
        Drain();
    }
}

}  // namespace
