// What identifies the opened camera: firmware versions, bridge reset, time stamp, the bridge's
// sensor UID, the unique sensor ID (from the header or the sensor's fuse words) and the
// module's product name.
#include <gtest/gtest.h>

#include <linux/uvcvideo.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "BootdataBytes.h"
#include "LegacyCameraFixture.h"

namespace {

using namespace std::chrono_literals;
using IdentityTest = LegacyCameraTest;

// The first captured line that holds `fragment`; empty when none does.
std::string LineWith(LrLogCapture& capture, const std::string& fragment) {
    std::istringstream lines(capture.Text());
    for (std::string line; std::getline(lines, line);) {
        if (line.find(fragment) != std::string::npos) {
            return line;
        }
    }
    return {};
}

TEST_F(IdentityTest, BridgeVersionAsTextAlsoFromATwoByteBridge) {
    OpenCamera(LegacyModule::UsbRez, {24, 7, 3, 1});
    char text[16] = {};
    ASSERT_EQ(LcGetUSBFirmwareVersion(m_camera, text), 0);
    EXPECT_STREQ(text, "24.07.03.01");

    // A bridge that answers the version with two bytes only.
    Bridge().SetSelectorHandler(sim::xu::kFirmwareVersion,
                                [](uint8_t, uint8_t* data, uint16_t size) {
                                    if (size != 2) {
                                        return ENOBUFS;
                                    }
                                    data[0] = 23;
                                    data[1] = 4;
                                    return 0;
                                });
    ASSERT_EQ(LcGetUSBFirmwareVersion(m_camera, text), 0);
    EXPECT_STREQ(text, "23.04.00.00");

    LrLogCapture capture;
    Bridge().SetSelectorHandler(sim::xu::kFirmwareVersion,
                                [](uint8_t, uint8_t*, uint16_t) { return EIO; });
    EXPECT_EQ(LcGetUSBFirmwareVersion(m_camera, text), -1);
    EXPECT_TRUE(capture.Contains("First time write extension fail"));
    EXPECT_TRUE(capture.Contains("Size change to 2"));
    EXPECT_TRUE(capture.Contains("Second time write extension fail"));
}

TEST_F(IdentityTest, ABridgeQueryOnAMipiNodeIsRefusedWithoutIo) {
    OpenCamera(LegacyModule::Mipi);
    const size_t before = m_board->CallCount("/dev/video0", UVCIOC_CTRL_QUERY);
    char text[16] = {};
    uint8_t raw[4] = {};
    EXPECT_EQ(LcGetUSBFirmwareVersion(m_camera, text), -1);
    EXPECT_EQ(m_camera->GetUSBFirmwareVersion(raw), -1);
    EXPECT_EQ(m_board->CallCount("/dev/video0", UVCIOC_CTRL_QUERY), before);
}

TEST_F(IdentityTest, ModuleMcuVersionBehindTheBridgeAndOnMipi) {
    for (LegacyModule kind : {LegacyModule::UsbZems, LegacyModule::Mipi}) {
        OpenCamera(kind);
        m_module->McuRegisters().SetBytes(0x3000, {25, 1, 2, 10});
        char text[16] = {};
        ASSERT_EQ(LcGetZEMSFirmwareVersion(m_camera, text), 0);
        EXPECT_STREQ(text, "25.01.02.10");
        m_module->McuDevice().Faults().StopAnswering(ENXIO);
        EXPECT_EQ(LcGetZEMSFirmwareVersion(m_camera, text), -1);
        TearDown();
    }
}

TEST_F(IdentityTest, AModuleAddressThatDoesNotParseStopsItsUsersBeforeAnyTransfer) {
    OpenCamera(LegacyModule::Mipi);
    m_camera->i2c_subaddr = "zz";
    m_module->Bus().ClearLog();
    char text[16] = {};
    LrHeaderV3 header;
    EXPECT_EQ(LcGetZEMSFirmwareVersion(m_camera, text), -1);
    EXPECT_EQ(m_camera->CheckHeaderVer(), -1);
    EXPECT_EQ(m_camera->GetBootdataHeaderV3(&header), -1);
    EXPECT_TRUE(m_module->Bus().Log().empty());
}

TEST_F(IdentityTest, ResetTimeStampAndSensorUid) {
    OpenCamera(LegacyModule::UsbRez);
    ASSERT_EQ(LcResetUVC(m_camera), 0);
    EXPECT_EQ(Bridge().Resets(), 1u);
    m_camera->device_list.clear();
    EXPECT_EQ(LcResetUVC(m_camera), 0);  // nothing listed: no reset sent
    EXPECT_EQ(Bridge().Resets(), 1u);

    Bridge().SetFrameInfo({0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x0A});
    uint32_t frames = 0;
    uint32_t stamp = 0;
    ASSERT_EQ(LcReadTimeStamp(m_camera, frames, stamp), 0);
    EXPECT_EQ(frames, 258u);
    EXPECT_EQ(stamp, 10u);

    const std::array<uint8_t, 16> id = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    Bridge().SetSensorUniqueId(id);
    std::array<uint8_t, 16> read{};
    ASSERT_EQ(LcGetSensorUID(m_camera, read.data()), 0);
    EXPECT_EQ(read, id);

    LrLogCapture capture;
    Bridge().Faults().StopAnswering(EIO);
    frames = 7;
    EXPECT_EQ(LcReadTimeStamp(m_camera, frames, stamp), -1);
    EXPECT_EQ(frames, 7u);  // untouched
    EXPECT_TRUE(capture.Contains("Get Time Stamp Fail!"));
    EXPECT_EQ(LcGetSensorUID(m_camera, read.data()), -1);
    EXPECT_EQ(LcResetUVC(m_camera), 0);  // still nothing listed
}

class UniqueSensorIdTest : public LegacyCameraTest {
protected:
    static constexpr std::array<uint16_t, 8> kFuseWords = {0x1111, 0x2222, 0x3333, 0x4444,
                                                           0x5555, 0x6666, 0x7777, 0x8888};

    // A REZ module with an erased version-3 header, so the ID comes from the sensor.
    void Build(const std::array<uint8_t, 4>& bridge = {24, 7, 3, 1},
               uint16_t fixChecksum = 0xFFFF) {
        CreateCamera(LegacyModule::UsbRez, bridge);
        bootdatabytes::Bytes header = bootdatabytes::HeaderV3Bytes();
        bootdatabytes::PutLE(header, 101, fixChecksum, 2);
        m_module->SetBootdataHeader(header);
        m_isp = &sim::PlugAP1302(*m_module);
        m_isp->Set16(0x0000, 0x0265);
        m_isp->SetStandby(true);
        m_sensor = &sim::PlugImageSensor(*m_module, 0x0A5A, 0x3800);
        m_sensor->SetFuseWords(kFuseWords);
        ASSERT_EQ(LcOpen(m_camera, 0), 0);
        ClearLogs();
    }

    sim::AP1302Model* m_isp = nullptr;
    sim::ImageSensorModel* m_sensor = nullptr;
};

TEST_F(UniqueSensorIdTest, AnErasedHeaderReadsTheFuseWordsHighestFirst) {
    Build();
    char id[33];
    std::memset(id, 'z', sizeof(id));
    ASSERT_EQ(LcGetUniqueSensorID(m_camera, id), 0);
    EXPECT_STREQ(id, "88887777666655554444333322221111");
    EXPECT_EQ(m_camera->fuse_id[0], 0x8888);
    EXPECT_EQ(m_camera->fuse_id[7], 0x1111);
    EXPECT_FALSE(m_isp->Standby());
    const std::vector<std::chrono::nanoseconds> sleeps = m_sleep.Sleeps();
    ASSERT_GE(sleeps.size(), 3u);
    EXPECT_EQ(sleeps.front(), 2s);
}

TEST_F(UniqueSensorIdTest, AWrittenHeaderGivesItsFuseIdWithoutTouchingTheSensor) {
    Build({24, 7, 3, 1}, 0xBEEF);
    char id[33] = {};
    ASSERT_EQ(LcGetUniqueSensorID(m_camera, id), 0);
    EXPECT_STREQ(id, "F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF");
    EXPECT_TRUE(m_module->IspDevice().Accesses().empty());
}

TEST_F(UniqueSensorIdTest, AHeaderThatCannotBeReadGivesNoId) {
    Build({24, 7, 3, 1}, 0xBEEF);
    // The version byte reads (address, data), then the header's address write fails.
    m_module->Bus().Device(0x54)->Faults().FailNth(3, EIO);
    char id[33] = "untouched";
    EXPECT_EQ(LcGetUniqueSensorID(m_camera, id), -1);
    EXPECT_STREQ(id, "untouched");
}

TEST_F(UniqueSensorIdTest, AHeaderBeforeVersionThreeIsRefusedWithoutRegisterAccess) {
    LrLogCapture capture;
    CreateCamera(LegacyModule::UsbRez);
    m_module->SetBootdataHeader(bootdatabytes::HeaderV2Bytes());
    ASSERT_EQ(LcOpen(m_camera, 0), 0);
    m_module->IspDevice().ClearAccesses();
    char id[33] = {};
    EXPECT_EQ(LcGetUniqueSensorID(m_camera, id), -1);
    EXPECT_TRUE(capture.Contains("] Header please update to V3"));
    EXPECT_TRUE(m_module->IspDevice().Accesses().empty());
}

TEST_F(UniqueSensorIdTest, TheWakeGateComparesTheBridgeVersionAsOneVersion) {
    struct Case {
        std::array<uint8_t, 4> bridge;
        bool wakes;
    };
    // 23.0.0.0 is newer than 22.2.2.7, though not every one of its parts is larger.
    const Case cases[] = {{{23, 0, 0, 0}, true}, {{22, 3, 0, 0}, true}, {{22, 2, 2, 7}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bridge[0]) + "." + std::to_string(c.bridge[1]));
        Build(c.bridge);
        char id[33] = {};
        // A sensor left in standby answers no chip id.
        EXPECT_EQ(LcGetUniqueSensorID(m_camera, id), c.wakes ? 0 : -1);
        EXPECT_EQ(m_isp->Standby(), !c.wakes);
        TearDown();
    }
}

TEST_F(UniqueSensorIdTest, AnotherIspOrNoSensorEndsTheSearch) {
    LrLogCapture capture;
    Build();
    m_isp->Set16(0x0000, 0x1302);
    char id[33] = {};
    EXPECT_EQ(LcGetUniqueSensorID(m_camera, id), -1);
    EXPECT_TRUE(capture.Contains("Check ISP ID Fail! ISP ID: 0x1302"));
    TearDown();

    Build();
    m_isp->SetSensorAddress(0);
    EXPECT_EQ(LcGetUniqueSensorID(m_camera, id), -1);
    EXPECT_TRUE(capture.Contains("Check Sensor SID Fail!"));
}

// The ISP gets two seconds, then the sensor 50 ms after the wake-up and 50 ms after the OTP
// set-up; an ISP that answers at once and an awake sensor add no pause.
TEST_F(UniqueSensorIdTest, TheSensorPathPausesTwoSecondsThenTwiceFiftyMilliseconds) {
    Build();
    char id[33] = {};
    ASSERT_EQ(LcGetUniqueSensorID(m_camera, id), 0);
    EXPECT_EQ(m_sleep.Sleeps(), (std::vector<std::chrono::nanoseconds>{2s, 50ms, 50ms}));
}

// An ISP that never answers is read 49 times, 80 ms apart, and the search goes on to the
// sensor, which cannot answer through it either.
TEST_F(UniqueSensorIdTest, AnIspThatNeverAnswersIsTriedFortyNineTimes) {
    Build();
    m_module->IspDevice().Faults().StopAnswering(ENXIO);
    LrLogCapture capture;
    char id[33] = "untouched";
    EXPECT_EQ(LcGetUniqueSensorID(m_camera, id), -1);
    EXPECT_STREQ(id, "untouched");
    std::vector<std::chrono::nanoseconds> expected{2s};
    expected.insert(expected.end(), 49, 80ms);
    expected.push_back(50ms);
    EXPECT_EQ(m_sleep.Sleeps(), expected);
    EXPECT_FALSE(capture.Contains("Check ISP ID")) << capture.Text();
    EXPECT_TRUE(capture.Contains("] Check Sensor SID Fail!"));
}

// After the wake command the power state is read up to nine times, 50 ms apart; the failure
// reports the count one past the last read.
TEST_F(UniqueSensorIdTest, TheWakeIsReadNineTimesAndItsFailureCountsTen) {
    struct Case {
        unsigned asleepReads;  // reads after the wake command that still show standby
        int result;
        const char* message;
        size_t pauses;  // 50 ms pauses of the wake loop
    };
    const Case cases[] = {
        {0, 0, "] Wake Sensor Up Success! retry count = 1, Status=0x", 0},
        {8, 0, "] Wake Sensor Up Success! retry count = 9, Status=0x", 8},
        {9, -1, "] Wake Sensor Up Fail! retry count = 10, Status=0x", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asleepReads);
        Build();
        m_isp->SetWakeAfterReads(c.asleepReads);
        LrLogCapture capture;
        char id[33] = {};
        EXPECT_EQ(LcGetUniqueSensorID(m_camera, id), c.result);
        EXPECT_TRUE(capture.Contains(c.message)) << capture.Text();
        EXPECT_EQ(capture.Count("Wake Sensor Up"), 1);
        // A woken sensor is a debug line, one left asleep an error.
        EXPECT_NE(
            LineWith(capture, "Wake Sensor Up").find(c.result == 0 ? "] [debug] [" : "] [error] ["),
            std::string::npos);
        size_t reads = 0;
        for (const sim::RegisterAccess& access : m_module->IspDevice().Accesses(0x601A)) {
            reads += access.write ? 0 : 1;
        }
        EXPECT_EQ(reads, 1 + std::min<size_t>(c.asleepReads + 1, 9));
        const std::vector<std::chrono::nanoseconds> sleeps = m_sleep.Sleeps();
        // The wake loop's pauses, the pause after it and, for a sensor found, the OTP pause.
        EXPECT_EQ(static_cast<size_t>(std::count(sleeps.begin(), sleeps.end(), 50ms)),
                  c.pauses + (c.result == 0 ? 2 : 1));
        TearDown();
    }
}

// The sensor ids are tried 0x20, 0x6C, 0x6E; the chip ids 0x2557 and 0x0F56 keep their fuse
// words at 0x34C0, every other chip at 0x3800.
TEST_F(UniqueSensorIdTest, SensorIdsAreTriedInOrderAndTheChipIdPicksTheFuseBase) {
    struct Case {
        uint8_t address;
        uint16_t chipId;
        uint16_t fuseBase;
        std::vector<uint16_t> tried;
    };
    const Case cases[] = {
        {0x20, 0x0A5A, 0x3800, {0x20}},
        {0x6C, 0x2557, 0x34C0, {0x20, 0x6C}},
        {0x6E, 0x0F56, 0x34C0, {0x20, 0x6C, 0x6E}},
        {0x6E, 0x2556, 0x3800, {0x20, 0x6C, 0x6E}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chipId);
        Build();
        sim::PlugImageSensor(*m_module, c.chipId, c.fuseBase).SetFuseWords(kFuseWords);
        m_isp->SetSensorAddress(c.address);
        ClearLogs();
        char id[33] = {};
        ASSERT_EQ(LcGetUniqueSensorID(m_camera, id), 0);
        EXPECT_STREQ(id, "88887777666655554444333322221111");
        // The sensor id of each chip-id read, from the read words of the transfer block.
        std::vector<uint16_t> tried;
        uint16_t source = 0;
        for (const sim::RegisterAccess& access : m_module->IspDevice().Accesses()) {
            if (!access.write || access.data.size() != 2) {
                continue;
            }
            const uint16_t word = static_cast<uint16_t>(access.data[0] << 8 | access.data[1]);
            if (access.reg == 0x60A0) {
                source = word;
            } else if (access.reg == 0x60A2 && word == 0x3000 && (source & 0xFF00) == 0x0300) {
                tried.push_back(source & 0x00FF);
            }
        }
        EXPECT_EQ(tried, c.tried);
        TearDown();
    }
}

TEST_F(IdentityTest, ProductNameOfAMipiModuleBeforeItIsOpened) {
    CreateCamera(LegacyModule::Mipi);
    m_camera->i2c_idx = 2;
    m_camera->i2c_subaddr = "48";
    m_camera->zems_flag = true;
    m_module->SetBootdataHeader(bootdatabytes::HeaderV3Bytes());
    std::string name = "old";
    ASSERT_EQ(m_camera->GetProductName(name), 0);
    EXPECT_EQ(name, "LX-ZEMS-AR0234");
    EXPECT_EQ(m_camera->mipi_cam_flag, 0);
    m_module->Bus().Faults().StopAnsweringFrom(2);  // the version reads, the header does not
    EXPECT_EQ(m_camera->GetProductName(name), -1);
    EXPECT_EQ(name, "");
    m_module->Bus().Faults().Clear();

    bootdatabytes::Bytes v2 = bootdatabytes::HeaderV2Bytes();
    m_module->SetBootdataHeader(v2);
    ASSERT_EQ(m_camera->GetProductName(name), 0);
    EXPECT_EQ(name, "LX-ZEMI-01");

    // Version 1 keeps a length byte and the characters at address 0x54, cased up on reading.
    sim::RegisterFile eeprom("version-1 EEPROM");
    eeprom.SetBytes(0x0001, {5, 'z', 'e', 'm', '-', '1'});
    m_module->Bus().AddDevice(0x54, sim::TwoByteAddress()).Map(0x0000, 0xFFFF, eeprom);
    m_module->Bootdata().Fill(0, {1});  // the header version, in the MCU's bootdata memory
    ASSERT_EQ(m_camera->GetProductName(name), 0);
    EXPECT_EQ(name, "ZEM-1");
    // A read that fails is a failure, never a name of the buffer's NUL bytes: after the
    // version (transfer 1), the length (2) or the characters (3).
    for (unsigned failed : {2u, 3u}) {
        m_module->Bus().Faults().StopAnsweringFrom(failed);
        name = "old";
        EXPECT_EQ(m_camera->GetProductName(name), -1) << failed;
        EXPECT_EQ(name, "") << failed;
        EXPECT_EQ(m_camera->mipi_cam_flag, 0);
        m_module->Bus().Faults().Clear();
    }

    m_module->Bootdata().Fill(0, {7});
    EXPECT_EQ(m_camera->GetProductName(name), -1);
    EXPECT_EQ(name, "");
    EXPECT_EQ(m_camera->mipi_cam_flag, 0);
}

}  // namespace
