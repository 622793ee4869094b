// The profile record stored in a module, through the public functions on the emulated board: the
// ZEMS reader behind the USB bridge (VUR) and on MIPI (ZEMS), the ZEMI reader of REZ modules.
// Flags written through the module's firmware paths and read back from the record, the export
// and its way back into the module through the JSON profile loader, and every failed read
// reported as one.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "BootdataHeader.h"
#include "LogCapture.h"
#include "PagedEeprom.h"
#include "camera/formats/LxKMRProfileRecord.h"
#include "camera/profiles/LxProfileConfigJSON.h"
#include "tests/camera/families/rez_module_fixture.h"
#include "tests/camera/families/zems_module_fixture.h"

namespace {

using namespace std::chrono_literals;
using F = LX_KMR_PROFILE_FLAG;
using P = LX_ISP_IMAGE_PROPERTIES;
using zemsmodule::ZemsModuleTest;

// The record's bytes as a module stores them, checksum included.
std::vector<uint8_t> Stored(LxSensorProfile record) {
    // The record is encoded once to compute its checksum, then encoded again with the checksum in
    // it, so the stored bytes carry a matching sum.
    record.checksum = SensorProfileChecksum(EncodeSensorProfile(record));
    auto bytes = EncodeSensorProfile(record);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Settings whose words the ISP block's tenths carry exactly (ZEMS words: with the MCU's bias).
LxSensorProfile ZemsRecord() {
    // The words hold the ZEMS biases, e.g. brightness 0x1800 is 0x1000 plus the 0x0800 of 0.5;
    // profileFlag 0 is what the header test finds still stored when every write is refused.
    LxSensorProfile r;
    r.profileFlag = 0;
    r.width = 1920;
    r.height = 1080;
    r.preFormat = 0x50;
    r.maxFps = 30;
    r.exposureMinTime = 100;
    r.exposureMaxTime = 33333;
    r.exposureMode = 0;  // manual
    r.exposureTime = 10000;
    r.exposureGain = 4;
    r.backlightCompensation = 0x0F80;  // 0.5
    r.whiteBalanceMode = 0;            // manual
    r.whiteBalanceTemperature = 5000;
    r.brightness = 0x1800;  // 0.5
    r.contrast = 0x8000;    // 3
    r.saturation = 0x1000;  // 1
    r.gamma = 0x2000;       // 2
    r.denoise = 0x2000;     // 0
    r.sharpness = 0x2800;   // 0.5
    r.flipMode = 2;
    r.specialEffectMode = 6;
    r.zoom = 0x0180;  // 1.5
    r.pan = 0x0080;   // 0.5
    r.tilt = 0x0100;  // 1
    r.flickMode = 0x3201;
    r.jpegQuality = 90;
    return r;
}

// No error check here; each caller asserts HasParseError itself so that the failure can print the
// JSON.
rapidjson::Document Parse(const std::string& json) {
    rapidjson::Document document;
    document.Parse(json.c_str());
    return document;
}

// ---- ZEMS modules: the record at register 0x4100 ----

class ZemsKmrProfileTest : public ZemsModuleTest {
protected:
    // Accesses made while the record is stored are cleared, so a test's access lists hold only its
    // own traffic.
    void SetUp() override {
        ZemsModuleTest::SetUp();
        m_module->SetStoredProfile(Stored(ZemsRecord()));
        m_module->McuDevice().ClearAccesses();
    }
};

TEST_P(ZemsKmrProfileTest, FlagGoesThroughTheModuleAndComesBackFromTheRecord) {
    // The second byte 0x5A lets the MIPI branch show that the flag write keeps the rest of the
    // register.
    m_mcu->SetBytes(0x3178, {0x00, 0x5A});
    for (F flag : {F::ENABLED, F::ENABLED_AND_SAVE, F::DISABLED}) {
        SCOPED_TRACE(static_cast<int>(flag));
        // The sleeps are cleared on each pass, so the expected list holds only this write's waits:
        // one of 100 ms over USB, 50 ms and 100 ms on MIPI.
        m_sleep.Clear();
        ASSERT_EQ(LxSetKMRProfileFlag(m_camera, flag), 0);
        // The flag is the record's first byte, so each write must reach the stored profile as well
        // as the firmware path.
        EXPECT_EQ(m_module->StoredProfile()[0], static_cast<int>(flag));
        if (Usb()) {
            EXPECT_EQ(m_module->ExtensionUnit().ProfileFlag(), static_cast<int>(flag));
            EXPECT_EQ(m_sleep.Sleeps(), (std::vector<std::chrono::nanoseconds>{100ms}));
        } else {
            // Read-modify-write: the register's second byte stays.
            EXPECT_EQ(m_mcu->Bytes(0x3178, 2),
                      (std::vector<uint8_t>{static_cast<uint8_t>(flag), 0x5A}));
            EXPECT_EQ(m_sleep.Sleeps(), (std::vector<std::chrono::nanoseconds>{50ms, 100ms}));
        }
        // The read starts from a value other than the one written, so a Get that left it untouched
        // would fail.
        F read = flag == F::DISABLED ? F::ENABLED : F::DISABLED;
        ASSERT_EQ(LxGetKMRProfileFlag(m_camera, read), 0);
        EXPECT_EQ(read, flag);
    }
}

// A stored byte of 3 is no flag: the call fails, leaves its output as it was and names the byte in
// hex.
TEST_P(ZemsKmrProfileTest, StoredByteThatIsNoFlagIsRefused) {
    LxSensorProfile record = ZemsRecord();
    record.profileFlag = 3;
    m_module->SetStoredProfile(Stored(record));
    F flag = F::ENABLED;
    LogCapture log;
    EXPECT_EQ(LxGetKMRProfileFlag(m_camera, flag), -1);
    EXPECT_EQ(flag, F::ENABLED);
    EXPECT_TRUE(log.Contains("the stored byte 0x03 is no flag")) << log.Text();
}

// Brightness 5 is 0x1800 less the ZEMS bias 0x1000, half a unit, in tenths.
TEST_P(ZemsKmrProfileTest, ExportDescribesTheRecordAndLoadsBackIntoTheModule) {
    std::string json;
    ASSERT_EQ(LxGetKMRProfileConfig(m_camera, json), 0);
    rapidjson::Document document = Parse(json);
    ASSERT_FALSE(document.HasParseError()) << json;
    EXPECT_EQ(json.find(' '), std::string::npos) << "compact";
    // Behind the bridge the record's YUV format is UYVY; the MIPI board lists YUY2.
    EXPECT_STREQ(document["CameraProfile"]["PixelFormat"].GetString(), Usb() ? "UYVY" : "YUY2");
    EXPECT_EQ(document["ISPProfiles"]["Brightness"].GetInt(), 5);

    // The record's settings arrive in the MCU's map as the record holds them.
    ASSERT_EQ(LxLoadProfileConfig(m_camera, json), 0);
    // The log is captured before activation so that a wrong register word prints what activation
    // reported.
    LogCapture log;
    ASSERT_EQ(LxActivateProfileImageProcessing(m_camera), 0);
    const LxSensorProfile r = ZemsRecord();
    // Each register must hold the record's raw word, bias included; the 32-bit times are compared
    // as 16-bit words, which 10000, 100 and 33333 fit.
    const struct {
        uint16_t reg;
        uint16_t word;
    } words[] = {
        {0x313E, r.brightness},
        {0x3144, r.contrast},
        {0x314A, r.saturation},
        {0x3150, r.gamma},
        {0x3156, r.denoise},
        {0x315C, r.sharpness},
        {0x3130, r.backlightCompensation},
        {0x3168, r.zoom},
        {0x316E, r.pan},
        {0x3170, r.tilt},
        {0x3116, 0x0000},  // manual exposure
        {0x3118, 0x0000},
        {0x311A, static_cast<uint16_t>(r.exposureTime)},
        {0x310E, static_cast<uint16_t>(r.exposureMinTime)},
        {0x3112, static_cast<uint16_t>(r.exposureMaxTime)},
        {0x3124, r.exposureGain},
        {0x3136, 0x0007},  // manual white balance
        {0x3138, r.whiteBalanceTemperature},
        {0x3162, r.flipMode},
        {0x3164, r.specialEffectMode},
        {0x317C, r.flickMode},
    };
    for (const auto& w : words) {
        EXPECT_EQ(m_mcu->Get16(w.reg), w.word) << std::hex << w.reg << "\n" << log.Text();
    }
    // The JPEG quality register is checked only behind the USB bridge.
    if (Usb()) {
        EXPECT_EQ(m_mcu->Get16(0x3180), r.jpegQuality);
    }
}

TEST_P(ZemsKmrProfileTest, ChecksumMismatchOnlyWarns) {
    std::vector<uint8_t> bytes = Stored(ZemsRecord());
    // Flipping a bit of byte 78 breaks the checksum; the export still succeeds and only a warning
    // is logged.
    bytes[78] ^= 0x01;
    m_module->SetStoredProfile(bytes);
    std::string json;
    LogCapture log;
    EXPECT_EQ(LxGetKMRProfileConfig(m_camera, json), 0);
    EXPECT_FALSE(json.empty());
    EXPECT_TRUE(log.Contains("[warning] [GetKMRProfilePrivate][")) << log.Text();
    EXPECT_TRUE(log.Contains("] Profile checksum mismatch, [0x"));
}

TEST_P(ZemsKmrProfileTest, FailedReadsAndOldHeadersAreReportedAsFailures) {
    // The record cannot be read: no export of an all-zero record.
    m_module->McuDevice().Faults().StopAnswering();
    std::string json = "before";
    LogCapture log;
    EXPECT_EQ(LxGetKMRProfileConfig(m_camera, json), -1);
    EXPECT_EQ(json, "before");
    m_module->McuDevice().Faults().Clear();

    // A version-2 header: every operation is refused at the header gate.
    m_module->SetBootdataHeader(sim::MakeHeaderV2("ZEMS-1080"));
    m_module->McuDevice().ClearAccesses();
    log.Clear();
    F flag = F::ENABLED;
    EXPECT_EQ(LxGetKMRProfileConfig(m_camera, json), -1);
    EXPECT_EQ(LxGetKMRProfileFlag(m_camera, flag), -1);
    EXPECT_EQ(LxSetKMRProfileFlag(m_camera, F::DISABLED), -1);
    EXPECT_EQ(log.Count("] KMR profile only support header v3 or higher."), 3) << log.Text();
    EXPECT_EQ(log.Count("[SetKMRProfileFlag]["), 1);
    EXPECT_TRUE(m_module->McuDevice().Accesses(0x4100).empty());
    EXPECT_TRUE(m_module->McuDevice().Accesses(0x3178).empty());
    EXPECT_EQ(m_module->StoredProfile()[0], 0);
}

TEST_P(ZemsKmrProfileTest, ErasedRecordExportsAndLoadsButItsValuesAreRefused) {
    // All 0xFF bytes export and load; gamma and zoom are preset to known words, so their being
    // unchanged proves the out-of-range values were never written.
    m_module->SetStoredProfile(std::vector<uint8_t>(80, 0xFF));
    std::string json;
    ASSERT_EQ(LxGetKMRProfileConfig(m_camera, json), 0);
    ASSERT_EQ(LxLoadProfileConfig(m_camera, json), 0) << "the schema takes it";
    m_mcu->Set16(0x3150, 0x2000);
    m_mcu->Set16(0x3168, 0x0100);
    LogCapture log;
    EXPECT_EQ(LxActivateProfileImageProcessing(m_camera), 0);
    // Gamma 0 and zoom 0 lie outside their ranges: refused with their messages, never written.
    EXPECT_TRUE(log.Contains("] Gamma Range: 0.4 ~ 7.9.")) << log.Text();
    EXPECT_TRUE(log.Contains("] Digital Zoom Range: 1 ~ 8.")) << log.Text();
    EXPECT_EQ(m_mcu->Get16(0x3150), 0x2000);
    EXPECT_EQ(m_mcu->Get16(0x3168), 0x0100);
    // The exposure-time message is checked only over USB.
    if (Usb()) {
        EXPECT_TRUE(log.Contains("]Exposure Time range: 1 ~ 1000000 ms.")) << log.Text();
    }
    F flag = F::ENABLED;
    EXPECT_EQ(LxGetKMRProfileFlag(m_camera, flag), -1) << "0xFF is no flag";
}

// A reset leaves the stored flag at ENABLED_AND_SAVE and writes defaults with the bias: brightness
// 0 as 0x1000 and contrast 0 as 0x5000.
TEST_P(ZemsKmrProfileTest, ResetWritesTheDefaultsThenEnablesAndSaves) {
    LogCapture log;
    ASSERT_EQ(LxResetKMRProfileConfig(m_camera), 0) << log.Text();
    EXPECT_EQ(m_module->StoredProfile()[0], static_cast<int>(F::ENABLED_AND_SAVE));
    EXPECT_EQ(m_mcu->Get16(0x313E), 0x1000);  // brightness 0, with the bias
    EXPECT_EQ(m_mcu->Get16(0x3144), 0x5000);  // contrast 0
}

// Each ZEMS test runs once behind the USB bridge and once on MIPI; Usb() tells the branches apart.
INSTANTIATE_TEST_SUITE_P(Families, ZemsKmrProfileTest,
                         ::testing::Values(sim::ModuleKind::Vur, sim::ModuleKind::ZemsMipi),
                         zemsmodule::KindName);

// ---- REZ modules: the record behind the bootdata content ----

class ZemiKmrProfileTest : public RezModuleTest {
protected:
    // A version-3 header whose content ends at `contentEnd` (offset 0x0100 + length).
    void SetContentEnd(uint32_t contentEnd) {
        // The content starts at 0x0100 and its length is set so that it ends at contentEnd, where
        // the record is then stored, e.g. 0x0500.
        sim::HeaderV3Fields fields;
        fields.productName = "REZ-Cam 2";
        fields.contentOffset = 0x0100;
        fields.contentLen = contentEnd - 0x0100;
        m_module->SetBootdataHeader(sim::MakeHeaderV3(fields));
    }

    // The I2C device and register of the tunnel reads of 80 bytes (the record reads).
    std::vector<std::pair<uint16_t, uint32_t>> RecordReads() {
        // A record read is any 80-byte read on device 0x54 or 0x55; both are scanned because the
        // record's address decides which device serves it.
        std::vector<std::pair<uint16_t, uint32_t>> reads;
        for (uint16_t address : {uint16_t{0x54}, uint16_t{0x55}}) {
            for (const sim::RegisterAccess& access : m_module->Bus().Device(address)->Accesses()) {
                if (!access.write && access.data.size() == 80) {
                    reads.emplace_back(address, access.reg);
                }
            }
        }
        return reads;
    }

    void ClearAccesses() {
        m_module->Bus().Device(0x54)->ClearAccesses();
        m_module->Bus().Device(0x55)->ClearAccesses();
    }
};

// Brightness 0x1800 exports as 15 here because ZEMI words carry no bias: 1.5 units of 0x1000.
TEST_F(ZemiKmrProfileTest, RecordBehindTheContentWithItsFlagAndExport) {
    SetContentEnd(0x0500);
    LxSensorProfile record = ZemsRecord();
    record.brightness = 0x1800;
    m_module->SetStoredProfile(Stored(record));
    EXPECT_EQ(m_module->StoredProfileOffset(), 0x0500u);

    ASSERT_EQ(LxSetKMRProfileFlag(m_camera, F::ENABLED), 0);
    F flag = F::DISABLED;
    ASSERT_EQ(LxGetKMRProfileFlag(m_camera, flag), 0);
    EXPECT_EQ(flag, F::ENABLED);
    // The flag also reaches the bridge's own copy, not only the stored record.
    EXPECT_EQ(Bridge().ProfileFlag(), 1);

    std::string json;
    ASSERT_EQ(LxGetKMRProfileConfig(m_camera, json), 0);
    rapidjson::Document document = Parse(json);
    ASSERT_FALSE(document.HasParseError());
    EXPECT_STREQ(document["CameraProfile"]["PixelFormat"].GetString(), "UYVY");
    EXPECT_EQ(document["ISPProfiles"]["Brightness"].GetInt(), 15) << "no bias on ZEMI records";
    EXPECT_EQ(LxLoadProfileConfig(m_camera, json), 0);
    EXPECT_EQ(LxActivateProfileImageProcessing(m_camera), 0);
    int value = 0;
    int autoFlag = 0;
    // Saturation read back after activation equals the exported tenths, so the round trip keeps
    // the value.
    ASSERT_EQ(LxGetISPImageProcessing(m_camera, P::ISP_IMAGE_SATURATION, value, autoFlag), 0);
    EXPECT_EQ(value, document["ISPProfiles"]["Saturation"].GetInt());
}

// Below 0xFFFF the record is read on 0x54 at contentEnd itself; from 0xFFFF on it moves to 0x55
// with the low 16 bits as register, so 0x12345 reads 0x2345 on 0x55, and 0xFFFF is 0xFFFF there.
TEST_F(ZemiKmrProfileTest, FromContentEndFFFFTheRecordIsReadAtTheNextAddress) {
    const struct {
        uint32_t contentEnd;
        uint16_t address;
        uint32_t reg;
    } cases[] = {
        {0xFFFE, 0x54, 0xFFFE},
        {0xFFFF, 0x55, 0xFFFF},  // the threshold, one byte short of 64 KiB
        {0x10000, 0x55, 0x0000},
        {0x12345, 0x55, 0x2345},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contentEnd);
        SetContentEnd(c.contentEnd);
        ClearAccesses();
        std::string json;
        // The result is ignored; only which record read took place matters.
        LxGetKMRProfileConfig(m_camera, json);
        EXPECT_EQ(RecordReads(), (std::vector<std::pair<uint16_t, uint32_t>>{{c.address, c.reg}}));
    }
}

TEST_F(ZemiKmrProfileTest, FailedHeaderReadFailsInsteadOfReadingAtTheHeader) {
    SetContentEnd(0x0500);
    m_module->SetStoredProfile(Stored(ZemsRecord()));
    for (int operation = 0; operation < 2; ++operation) {
        SCOPED_TRACE(operation);
        ClearAccesses();
        // The gate's one-byte version read passes; the header read after it fails.
        m_module->Bus().Device(0x54)->Faults().FailNth(3);
        LogCapture log;
        std::string json = "before";
        F flag = F::DISABLED;
        EXPECT_EQ(operation == 0 ? LxGetKMRProfileConfig(m_camera, json)
                                 : LxGetKMRProfileFlag(m_camera, flag),
                  -1);
        EXPECT_TRUE(log.Contains("] Get bootdata header fail")) << log.Text();
        // No record read, an unchanged json and an unchanged flag show the failure stops before
        // the record.
        EXPECT_TRUE(RecordReads().empty());
        EXPECT_EQ(json, "before");
        EXPECT_EQ(flag, F::DISABLED);
    }
}

TEST_F(ZemiKmrProfileTest, ChecksumMismatchWarnsWithItsOwnWording) {
    SetContentEnd(0x0500);
    std::vector<uint8_t> bytes = Stored(ZemsRecord());
    // Byte 79 is changed to break the checksum; the ZEMI warning differs from the ZEMS one in a
    // space after the tag and a lower-case "profile".
    bytes[79] ^= 0x10;
    m_module->SetStoredProfile(bytes);
    std::string json;
    LogCapture log;
    EXPECT_EQ(LxGetKMRProfileConfig(m_camera, json), 0);
    EXPECT_TRUE(log.Contains("[warning] [GetKMRProfilePrivate] [")) << log.Text();
    EXPECT_TRUE(log.Contains("] profile checksum mismatch, [0x"));
}

// A ZEMI record holds its words without the MCU's offsets: none of the five offset fields loses
// one in the export.
TEST_F(ZemiKmrProfileTest, ExportKeepsEveryWordWithoutTheMcuOffsets) {
    SetContentEnd(0x0500);
    LxSensorProfile record = ZemsRecord();
    record.brightness = 0x0800;             // 0.5
    record.contrast = 0x3000;               // 3
    // These words read as signed ZEMI values: 0xF000 is -1 unit of 0x1000, so -10, and backlight
    // 0xFE80 is -384 / 256 = -1.5, so -15.
    record.denoise = 0xF000;                // -1
    record.sharpness = 0x0800;              // 0.5
    record.backlightCompensation = 0xFE80;  // -1.5
    m_module->SetStoredProfile(Stored(record));
    std::string json;
    ASSERT_EQ(LxGetKMRProfileConfig(m_camera, json), 0);
    rapidjson::Document document = Parse(json);
    ASSERT_FALSE(document.HasParseError());
    const rapidjson::Value& isp = document["ISPProfiles"];
    EXPECT_EQ(isp["Brightness"].GetInt(), 5);
    EXPECT_EQ(isp["Contrast"].GetInt(), 30);
    EXPECT_EQ(isp["Denoise"].GetInt(), -10);
    EXPECT_EQ(isp["Sharpness"].GetInt(), 5);
    EXPECT_EQ(isp["BacklightCompensation"].GetInt(), -15);
}

}  // namespace
