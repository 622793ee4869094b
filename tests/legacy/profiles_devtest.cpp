// The legacy profiles on the simulated module: a loaded profile applied as image controls, the
// default settings recovered, the stored sensor profile's flag, record and JSON export, and the
// export against the current interface's export of the same stored record.
#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "BootdataHeader.h"
#include "LegacyCameraFixture.h"
#include "McuModel.h"
#include "TestElements.h"
#include "camera/formats/LxKMRProfileRecord.h"
#include "camera/manager/LxCameraManagerFamilies.h"
#include "legacy_profile_json.h"
#include "tests/camera/families/vurzems_fixtures.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// A record whose settings the exports carry exactly; the fixed-point words without the MCU's
// bias (add it for a ZEMS module with Biased).
LxSensorProfile Record() {
    LxSensorProfile r;
    r.width = 1280;
    r.height = 720;
    r.preFormat = 0x01;  // MJPG
    r.maxFps = 60;
    r.throughput = 0x123;
    r.exposureMinTime = 100;
    r.exposureMaxTime = 33333;
    r.exposureMode = 12;
    r.exposureTime = 10000;
    r.exposureGain = 4;
    r.backlightCompensation = 0xFE80;  // -1.5
    r.whiteBalanceMode = 15;
    r.whiteBalanceTemperature = 6500;
    r.brightness = 0x0800;  // 0.5
    r.contrast = 0x3000;    // 3
    r.saturation = 0x1000;  // 1
    r.gamma = 0x2333;       // 2.2, truncated
    r.denoise = 0xF000;     // -1
    r.sharpness = 0x0800;   // 0.5
    r.flipMode = 2;
    r.specialEffectMode = 6;
    r.zoom = 0x0180;  // 1.5
    r.pan = 0x00C0;   // 0.75
    r.tilt = 0x0040;  // 0.25
    r.flickMode = 0x3C01;
    r.jpegQuality = 90;
    return r;
}

LxSensorProfile Biased(LxSensorProfile r) {
    r.brightness = static_cast<uint16_t>(r.brightness + 0x1000);
    r.contrast = static_cast<uint16_t>(r.contrast + 0x5000);
    r.denoise = static_cast<uint16_t>(r.denoise + 0x2000);
    r.sharpness = static_cast<uint16_t>(r.sharpness + 0x2000);
    r.backlightCompensation = static_cast<uint16_t>(r.backlightCompensation + 0x0F00);
    return r;
}

std::vector<uint8_t> Stored(LxSensorProfile r) {
    r.checksum = SensorProfileChecksum(EncodeSensorProfile(r));
    const auto bytes = EncodeSensorProfile(r);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

LrSensorProfile AsLegacy(const std::vector<uint8_t>& bytes) {
    LrSensorProfile profile;
    std::memcpy(&profile, bytes.data(), sizeof(profile));
    return profile;
}

std::vector<uint8_t> BytesOf(const LrSensorProfile& profile) {
    std::vector<uint8_t> bytes(sizeof(profile));
    std::memcpy(bytes.data(), &profile, sizeof(profile));
    return bytes;
}

class LegacyProfilesTest : public LegacyCameraTest {
protected:
    // The module with a version-3 header (REZ: content up to `contentEnd`), opened.
    LentaraCam_t* OpenWithHeader(LegacyModule kind, uint32_t contentEnd = 0x8000) {
        CreateCamera(kind);
        sim::HeaderV3Fields header;
        header.productName = "Module-1";
        header.contentOffset = 0x0100;
        header.contentLen = contentEnd - 0x0100;
        m_module->SetBootdataHeader(sim::MakeHeaderV3(header));
        if (m_module->HasMcu()) {
            // The MCU's map as a module has it: it refuses words outside its codes and ranges.
            sim::PlugMcuRegisterMap(*m_module);
        }
        EXPECT_EQ(LcOpen(m_camera, 0), IsMipi(kind) ? 1 : 0);
        ClearLogs();
        return m_camera;
    }

    sim::RegisterFile& Mcu() { return m_module->McuRegisters(); }

    void Load(const json& document) {
        ASSERT_EQ(LcLoadProfileSetting(m_camera, document.dump().c_str()), 0);
    }
};

TEST_F(LegacyProfilesTest, IspProfileSetsEveryControlInItsOrder) {
    OpenWithHeader(LegacyModule::UsbZems);
    Load(legacyprofile::Document());
    LrLogCapture log;
    ASSERT_EQ(LcSetProfileControlConfig(m_camera), 0) << log.Text();
    const struct {
        uint16_t reg;
        uint16_t word;
    } words[] = {
        {0x3116, 0x0000}, {0x3118, 0x0000}, {0x311A, 10000},  {0x3124, 4},      {0x3130, 0x0D80},
        {0x3136, 0x0007}, {0x3138, 6500},   {0x313E, 0x1800}, {0x3150, 0x2333}, {0x314A, 0x1000},
        {0x3144, 0x8000}, {0x315C, 0x2800}, {0x3156, 0x1000}, {0x3162, 2},      {0x3164, 6},
        {0x3168, 0x0180}, {0x316E, 0x0080}, {0x3170, 0x0040}, {0x3180, 90},     {0x317C, 0x3C01},
    };
    for (const auto& w : words) {
        EXPECT_EQ(Mcu().Get16(w.reg), w.word) << std::hex << w.reg;
    }
    // The MCU's writes in the setters' order: auto exposure first, the flicker mode last.
    const std::vector<sim::RegisterAccess> accesses = RegisterDevice().Accesses();
    std::vector<uint32_t> written;
    for (const sim::RegisterAccess& access : accesses) {
        if (access.write) {
            written.push_back(access.reg);
        }
    }
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.front(), 0x3116u);
    EXPECT_EQ(written.back(), 0x317Cu);
}

// Every step is tried; a refused one makes the whole apply a failure.
TEST_F(LegacyProfilesTest, AFailedStepIsReportedAfterEveryStepWasTried) {
    OpenWithHeader(LegacyModule::UsbZems);
    json document = legacyprofile::Document();
    document["ISPProfiles"]["AE_EXP_GAIN"] = 0;
    document["ISPProfiles"]["Flick_Mode"] = FLICK_MODE_50HZ;
    Load(document);
    LrLogCapture log;
    EXPECT_EQ(LcSetProfileControlConfig(m_camera), -1);
    EXPECT_TRUE(log.Contains("] Exosure Gain Range: 1 ~ 64x.")) << log.Text();
    EXPECT_TRUE(log.Contains("] Failed to apply the profile: 1 of 19 settings failed"));
    EXPECT_EQ(Mcu().Get16(0x317C), FLICK_MODE_50HZ);

    for (const char* mode : {"isp", "UVC ISP", ""}) {
        document["ControlMode"] = mode;
        Load(document);
        log.Clear();
        EXPECT_EQ(LcSetProfileControlConfig(m_camera), -1);
        EXPECT_TRUE(log.Contains(
            std::string("] SetProfileControlConfig Fail! Control Mode Fail. Mode:") + mode))
            << log.Text();
    }
}

// A value beyond its setter's argument is refused, never cut to its low bits (70000 K would
// write 4464 K, gain 257 gain 1, quality 356 quality 100).
TEST_F(LegacyProfilesTest, AValueBeyondItsSettersWidthIsRefused) {
    const struct {
        const char* key;
        int value;
        uint16_t reg;
        const char* message;
    } cases[] = {
        {"AWB_TEMP", 70000, 0x3138, "] Temperature Range: 2300 ~ 15000 K."},
        {"AWB_TEMP", -60536, 0x3138, "] Temperature Range: 2300 ~ 15000 K."},
        {"AE_EXP_GAIN", 257, 0x3124, "] Exosure Gain Range: 1 ~ 64x."},
        {"AE_EXP_GAIN", -255, 0x3124, "] Exosure Gain Range: 1 ~ 64x."},
        {"Jpeg_Qual", 356, 0x3180, "] Failed to set Jpeg_Qual: 356 is outside 0 ~ 255"},
        {"Jpeg_Qual", -156, 0x3180, "] Failed to set Jpeg_Qual: -156 is outside 0 ~ 255"},
    };
    OpenWithHeader(LegacyModule::UsbZems);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.value));
        Load(legacyprofile::Document());
        ASSERT_EQ(LcSetProfileControlConfig(m_camera), 0);
        const uint16_t before = Mcu().Get16(c.reg);
        json document = legacyprofile::Document();
        document["ISPProfiles"][c.key] = c.value;
        Load(document);
        LrLogCapture log;
        EXPECT_EQ(LcSetProfileControlConfig(m_camera), -1);
        EXPECT_TRUE(log.Contains(c.message)) << log.Text();
        EXPECT_TRUE(log.Contains("] Failed to apply the profile: 1 of 19 settings failed"));
        EXPECT_EQ(Mcu().Get16(c.reg), before);
    }
}

// An exposure time outside 1 ~ 1000000 us is refused on every route: the sensor driver of a
// MIPI node would clamp it (and a negative one must not pass as a large unsigned time).
TEST_F(LegacyProfilesTest, AnExposureTimeOutsideItsRangeIsRefusedOnEveryRoute) {
    for (LegacyModule kind : {LegacyModule::UsbZems, LegacyModule::UsbRez, LegacyModule::Mipi,
                              LegacyModule::MipiZemi}) {
        SCOPED_TRACE(static_cast<int>(kind));
        OpenWithHeader(kind);
        json document = legacyprofile::Document();
        for (int accepted : {1, 1000000}) {
            document["ISPProfiles"]["AE_EXP_TIME"] = accepted;
            Load(document);
            LrLogCapture log;
            LcSetProfileControlConfig(m_camera);
            EXPECT_FALSE(log.Contains("] Exposure Time range: ")) << log.Text();
            uint32_t exposure = 0;
            ASSERT_EQ(LcGetExposureTime(m_camera, exposure), 0);
            EXPECT_EQ(exposure, static_cast<uint32_t>(accepted));
        }
        for (int refused : {-1, 0, 1000001, 5000000, INT_MIN}) {
            SCOPED_TRACE(refused);
            document["ISPProfiles"]["AE_EXP_TIME"] = refused;
            Load(document);
            LrLogCapture log;
            EXPECT_EQ(LcSetProfileControlConfig(m_camera), -1);
            EXPECT_TRUE(log.HasLine("error", "SetProfileControlConfig",
                                    "Exposure Time range: 1 ~ 1000000 ms."))
                << log.Text();
            uint32_t exposure = 0;
            ASSERT_EQ(LcGetExposureTime(m_camera, exposure), 0);
            EXPECT_EQ(exposure, 1000000u);
        }
    }
}

TEST_F(LegacyProfilesTest, UvcProfileSetsTheNodesControls) {
    OpenWithHeader(LegacyModule::UsbRez);
    json document = legacyprofile::Document();
    document["ControlMode"] = "UVC";
    Load(document);
    LrLogCapture log;
    // The node has no gamma, pan, tilt, sharpness or zoom control: those steps fail, the others
    // are applied.
    EXPECT_EQ(LcSetProfileControlConfig(m_camera), -1);
    EXPECT_TRUE(log.Contains("] Failed to apply the profile: 5 of 11 settings failed"))
        << log.Text();
    auto value = [&](uint32_t id) { return m_board->ControlValue("/dev/video0", id); };
    EXPECT_EQ(value(V4L2_CID_BRIGHTNESS), 10);
    EXPECT_EQ(value(V4L2_CID_CONTRAST), 40);
    EXPECT_EQ(value(V4L2_CID_EXPOSURE_AUTO), 1);  // manual
    EXPECT_EQ(value(V4L2_CID_EXPOSURE_ABSOLUTE), 200);
    EXPECT_EQ(value(V4L2_CID_GAIN), 10);
    EXPECT_EQ(value(V4L2_CID_AUTO_WHITE_BALANCE), 0);
    EXPECT_EQ(value(V4L2_CID_WHITE_BALANCE_TEMPERATURE), 5000);
    EXPECT_EQ(value(V4L2_CID_SATURATION), 60);
}

// The node lists YUYV 640x480 at 30 and 15, 1280x720 at 30, and MJPG 1920x1080 at 60 and 30,
// 1280x720 at 60.
TEST_F(LegacyProfilesTest, StreamingProfileSetsTheFirstMatchingFormat) {
    testgst::RegisterTestElements();
    testgst::CameraSourceRedirect sources;
    OpenWithHeader(LegacyModule::UsbRez);
    json document = legacyprofile::Document();
    LrLogCapture log;
    Load(document);  // 1920x1080 at 30, MJPG
    ASSERT_EQ(legacy_api_internal::LcSetProfileStreamingConfig(m_camera), 0) << log.Text();
    EXPECT_TRUE(
        log.Contains("] Match the Streaming Profile Setting. [4]W:1920 H:1080 FPS:30 "
                     "Format:MJPG"))
        << log.Text();
    ASSERT_NE(m_camera->pipeline, nullptr);

    // Size, rate and format must all match.
    document["CameraProfile"]["Framerate"] = 60;
    document["CameraProfile"]["PixelFormat"] = "YUY2";
    Load(document);
    log.Clear();
    EXPECT_EQ(LcSetProfileStreamingConfig(m_camera), -1);
    EXPECT_TRUE(
        log.Contains("] SetProfileStreamingConfig Fail! Cannot Match the Streaming "
                     "Profile Setting. W:1920 H:1080 FPS:60 Format:YUY2"))
        << log.Text();

    // A format the node lists but the pipeline cannot be built for is a failure.
    document["CameraProfile"]["PixelFormat"] = "MJPG";
    Load(document);
    sources.Redirect("v4l2src", "");
    log.Clear();
    EXPECT_EQ(LcSetProfileStreamingConfig(m_camera), -1);
    EXPECT_TRUE(
        log.Contains("] Failed to set the profile's capture format: W:1920 H:1080 FPS:60 "
                     "Format:MJPG"))
        << log.Text();
}

TEST_F(LegacyProfilesTest, RecoveryWritesTheDefaultsAndTheFlipReadAtOpen) {
    CreateCamera(LegacyModule::UsbZems);
    sim::PlugMcuRegisterMap(*m_module);
    Mcu().Set16(0x3162, FLIP_MODE_BOTH);
    ASSERT_EQ(LcOpen(m_camera, 0), 0);
    ASSERT_EQ(LcSetFlipMode(m_camera, FLIP_MODE_NORMAL), 0);
    ASSERT_EQ(LcRecoverDefaultSetting(m_camera), 0);
    const struct {
        uint16_t reg;
        uint16_t word;
    } words[] = {
        {0x3118, 0},      {0x311A, 33333},  {0x3124, 1},      {0x3130, 0x1000}, {0x3116, 0x000C},
        {0x3138, 5000},   {0x3136, 0x000F}, {0x3150, 0x2333}, {0x314A, 0x1000}, {0x313E, 0x1000},
        {0x3144, 0x5000}, {0x315C, 0x2000}, {0x3156, 0x2000}, {0x3168, 0x0100}, {0x316E, 0x0080},
        {0x3170, 0x0080}, {0x3166, 0x8000}, {0x3164, 0},      {0x3162, 3},      {0x317C, 0},
        {0x3180, 100},  // a USB node at high speed
    };
    for (const auto& w : words) {
        EXPECT_EQ(Mcu().Get16(w.reg), w.word) << std::hex << w.reg;
    }

    // At SuperSpeed the JPEG quality is 233.
    CreateCamera(LegacyModule::UsbZems);
    board::UsbCamera superSpeed = board::UvcCamera(0x2560, 0xc128, kUsbCard, "SN1", "1", 0);
    superSpeed.speed = "5000";
    sim::PlugUsbModule(superSpeed, m_module);
    board::Board description;
    description.usbCameras.push_back(superSpeed);
    m_board.reset();
    m_board = std::make_unique<board::EmulatedBoard>(description);
    ASSERT_EQ(LcOpen(m_camera, 0), 0);
    ASSERT_EQ(LcRecoverDefaultSetting(m_camera), 0);
    EXPECT_EQ(Mcu().Get16(0x3180), 233);

    // On MIPI the JPEG quality is 233 and its result does not count.
    OpenCamera(LegacyModule::Mipi);
    sim::PlugMcuRegisterMap(*m_module);
    ASSERT_EQ(LcRecoverDefaultSetting(m_camera), 0);
    EXPECT_EQ(Mcu().Get16(0x3180), 233);
    EXPECT_EQ(m_module->SensorControls().Value(V4L2_CID_EXPOSURE), 33333);

    // The first refused step ends the walk.
    OpenCamera(LegacyModule::UsbZems);
    Bridge().Faults().StopAnswering();
    EXPECT_EQ(LcRecoverDefaultSetting(m_camera), -1);
    EXPECT_EQ(Bridge().Log().size(), 1u);
}

TEST_F(LegacyProfilesTest, StoredFlagGoesThroughTheModulesFirmware) {
    // REZ: selector 7 of the bridge.
    OpenWithHeader(LegacyModule::UsbRez);
    m_module->SetStoredProfile(Stored(Record()));
    ASSERT_EQ(LcGotoSaveKMRProfile(m_camera, 1), 0);
    ASSERT_EQ(Bridge().Log().size(), 1u);
    EXPECT_EQ(Bridge().Log()[0].selector, 7);
    EXPECT_EQ(Bridge().Log()[0].data, (std::vector<uint8_t>{1}));
    EXPECT_EQ(LcCheckKMRProfile(m_camera), 1);
    Bridge().Faults().FailNext(1);
    LrLogCapture log;
    EXPECT_EQ(LcGotoSaveKMRProfile(m_camera, 2), -1);
    EXPECT_TRUE(log.Contains("[GotoSaveKMRProfile][")) << log.Text();
    EXPECT_TRUE(log.Contains("] Write extension fail: "));

    // VUR and ZEMS: register 0x3178, read, changed in its first byte, written, read back.
    for (LegacyModule kind : {LegacyModule::UsbZems, LegacyModule::Mipi}) {
        OpenWithHeader(kind);
        m_module->SetStoredProfile(Stored(Biased(Record())));
        Mcu().SetBytes(0x3178, {0x00, 0x5A});
        ASSERT_EQ(LcGotoSaveKMRProfile(m_camera, 2), 0);
        EXPECT_EQ(Mcu().Bytes(0x3178, 2), (std::vector<uint8_t>{0x02, 0x5A}));
        EXPECT_EQ(m_sleep.Sleeps(), (std::vector<std::chrono::nanoseconds>{50ms}));
        EXPECT_EQ(m_module->StoredProfile()[0], 2);
        EXPECT_EQ(LcCheckKMRProfile(m_camera), 2);
    }
}

// The record at its place: behind the bootdata content on REZ (here in the upper 64 KiB, the
// content ending at 0x10000), at 0x4100 of the MCU's memory on VUR and ZEMS.
TEST_F(LegacyProfilesTest, RecordsAreWrittenAndReadWhereTheModuleKeepsThem) {
    for (LegacyModule kind : {LegacyModule::UsbRez, LegacyModule::UsbZems, LegacyModule::Mipi}) {
        SCOPED_TRACE(static_cast<int>(kind));
        OpenWithHeader(kind, 0x10000);
        const std::vector<uint8_t> bytes = Stored(Biased(Record()));
        ASSERT_EQ(LcSetKMRProfile(m_camera, AsLegacy(bytes)), 0);
        EXPECT_EQ(m_module->StoredProfile(), bytes);
        if (kind == LegacyModule::UsbRez) {
            EXPECT_EQ(m_module->StoredProfileOffset(), 0x10000u);
        }
        LrSensorProfile read;
        ASSERT_EQ(LcGetKMRProfile(m_camera, &read), 0);
        EXPECT_EQ(BytesOf(read), bytes);
        EXPECT_EQ(read.width, 1280);
        EXPECT_EQ(read.exposureTime, 10000u);

        // A record whose checksum is wrong is refused and not written; one stored so is read
        // with a warning.
        std::vector<uint8_t> wrong = bytes;
        wrong[79] ^= 0x01;
        LrLogCapture log;
        EXPECT_EQ(LcSetKMRProfile(m_camera, AsLegacy(wrong)), -1);
        EXPECT_EQ(m_module->StoredProfile(), bytes);
        char message[96];
        std::snprintf(message, sizeof(message),
                      "] profile checksum mismatch, [0x%04X] <-> [0x%04X]",
                      wrong[78] | wrong[79] << 8, bytes[78] | bytes[79] << 8);
        EXPECT_TRUE(log.Contains(std::string("[error] [SetKMRProfile][")));
        EXPECT_TRUE(log.Contains(message)) << log.Text();
        m_module->SetStoredProfile(wrong);
        log.Clear();
        ASSERT_EQ(LcGetKMRProfile(m_camera, &read), 0);
        EXPECT_EQ(BytesOf(read), wrong);
        EXPECT_TRUE(log.Contains("[warning] [GetKMRProfile][")) << log.Text();
    }
}

TEST_F(LegacyProfilesTest, OlderHeadersHaveNoStoredRecord) {
    CreateCamera(LegacyModule::UsbRez);
    m_module->SetBootdataHeader(sim::MakeHeaderV2("REZ-Cam"));
    ASSERT_EQ(LcOpen(m_camera, 0), 0);
    LrLogCapture log;
    LrSensorProfile profile;
    profile.width = 7;
    EXPECT_EQ(LcGetKMRProfile(m_camera, &profile), -1);
    EXPECT_EQ(profile.width, 7);
    EXPECT_EQ(LcSetKMRProfile(m_camera, AsLegacy(Stored(Record()))), -1);
    EXPECT_EQ(log.Count("] ISP profile only support header v3 or higher."), 2) << log.Text();
    EXPECT_EQ(LcCheckKMRProfile(m_camera), -1);
    std::string json = "before";
    EXPECT_EQ(LcGetKMRProfileConfig(m_camera, json), -1);
    EXPECT_EQ(json, "before");
}

TEST_F(LegacyProfilesTest, ExportIsSortedAtIndentZeroAndLoadsBack) {
    OpenWithHeader(LegacyModule::Mipi);
    m_module->SetStoredProfile(Stored(Biased(Record())));
    std::string text;
    ASSERT_EQ(LcGetKMRProfileConfig(m_camera, text), 0);
    const std::string start =
        "{\n\"CameraProfile\": {\n\"Framerate\": 60,\n\"Height\": 720,\n\"PixelFormat\": "
        "\"MJPG\",\n\"Width\": 1280\n},\n\"ControlMode\": \"ISP\",\n\"GenerateDate\": \"\",\n"
        "\"ISPProfiles\": {\n\"AE_EXP_GAIN\": 4,\n";
    EXPECT_EQ(text.substr(0, start.size()), start) << text;
    const json document = json::parse(text);
    const json& isp = document["ISPProfiles"];
    EXPECT_EQ(isp["Brightness"], 0.5);
    EXPECT_EQ(isp["Contrast"], 3.0);
    EXPECT_EQ(isp["Denoise"], -1.0);
    EXPECT_EQ(isp["Backlight_Compensation"], -1.5);
    EXPECT_EQ(isp["Gamma"], 0x2333 / 4096.0);
    EXPECT_EQ(isp["Zoom_CTX"], 0.75);
    EXPECT_EQ(isp["AE_EXP_MODE"], 12);
    EXPECT_EQ(isp["Flick_Mode"], 0x3C01);
    EXPECT_EQ(isp["AWB_MODE"], true);
    EXPECT_EQ(document["UVCProfiles"]["Pan"], 90 * 3600);
    EXPECT_EQ(document["UVCProfiles"]["Tilt"], 0);
    EXPECT_FALSE(document.contains("ProfileVersion"));

    // The export is a legacy profile: it loads and applies back.
    ASSERT_EQ(LcLoadProfileSetting(m_camera, text.c_str()), 0);
    EXPECT_EQ(m_camera->isp_exp_mode, AE_MODE_AUTO);
    EXPECT_EQ(m_camera->isp_flick_mode, FLICK_MODE_60HZ);
    EXPECT_EQ(m_camera->format, LR_IMAGE_FORMAT_MJPG);

    // A stored YUV format is named by the bus codes the format list met.
    LxSensorProfile yuv = Biased(Record());
    yuv.preFormat = 0x50;
    m_module->SetStoredProfile(Stored(yuv));
    ASSERT_EQ(LcGetKMRProfileConfig(m_camera, text), 0);
    EXPECT_EQ(json::parse(text)["CameraProfile"]["PixelFormat"], "YUY2");
    m_camera->uyvy_bus_code = true;
    ASSERT_EQ(LcGetKMRProfileConfig(m_camera, text), 0);
    EXPECT_EQ(json::parse(text)["CameraProfile"]["PixelFormat"], "UYVY");

    // An unreadable record is no export.
    m_module->McuDevice().Faults().StopAnswering();
    text = "before";
    EXPECT_EQ(LcGetKMRProfileConfig(m_camera, text), -1);
    EXPECT_EQ(text, "before");
}

// ---- The same stored record through both interfaces' exports ----------------------------------

int IndexOf(std::initializer_list<int> codes, int code) {
    int index = 0;
    for (int c : codes) {
        if (c == code) {
            return index;
        }
        ++index;
    }
    return -1;
}

// The two documents describe the same settings: the legacy export in real values and register
// codes, the current one in tenths and mode numbers.
void ExpectSameSettings(const json& legacy, const json& current) {
    for (const char* key : {"Width", "Height", "Framerate", "PixelFormat"}) {
        EXPECT_EQ(legacy["CameraProfile"][key], current["CameraProfile"][key]) << key;
    }
    const json& lu = legacy["UVCProfiles"];
    const json& cu = current["UVCProfiles"];
    EXPECT_EQ(lu["Exposure"], cu["ExposureTime"]);
    EXPECT_EQ(lu["Gain"], cu["ExposureGain"]);
    EXPECT_EQ(lu["Temperature"], cu["WhiteBalanceTemperature"]);
    EXPECT_EQ(lu["Exp_Auto"].get<bool>(), cu["ExposureMode"] == 1);
    EXPECT_EQ(lu["WB_Auto"].get<bool>(), cu["WhiteBalanceMode"] == 1);
    EXPECT_EQ(lu["Backlight_Compensation"], cu["BacklightCompensation"]);
    for (const char* key :
         {"Brightness", "Contrast", "Saturation", "Gamma", "Sharpness", "Zoom", "Pan", "Tilt"}) {
        EXPECT_EQ(lu[key], cu[key]) << key;
    }
    const json& li = legacy["ISPProfiles"];
    const json& ci = current["ISPProfiles"];
    EXPECT_EQ(li["AE_EXP_TIME"], ci["ExposureTime"]);
    EXPECT_EQ(li["AE_EXP_GAIN"], ci["ExposureGain"]);
    EXPECT_EQ(li["AWB_TEMP"], ci["WhiteBalanceTemperature"]);
    EXPECT_EQ(li["Jpeg_Qual"], ci["JpegQual"]);
    EXPECT_EQ(li["Flip_Mode"], ci["FlipMode"]);
    EXPECT_EQ(li["AWB_MODE"].get<bool>(), ci["WhiteBalanceMode"] == 1);
    EXPECT_EQ(IndexOf({0, 12, 9}, li["AE_EXP_MODE"]), ci["ExposureMode"]);
    EXPECT_EQ(IndexOf({0, 3, 6, 7, 15}, li["Effect_Mode"]), ci["SpecialEffectMode"]);
    EXPECT_EQ(IndexOf({0x0000, 0x3201, 0x3C01, 0x000E}, li["Flick_Mode"]), ci["FlickMode"]);
    const std::pair<const char*, const char*> reals[] = {
        {"Brightness", "Brightness"},
        {"Contrast", "Contrast"},
        {"Saturation", "Saturation"},
        {"Gamma", "Gamma"},
        {"Denoise", "Denoise"},
        {"Sharpness", "Sharpness"},
        {"Backlight_Compensation", "BacklightCompensation"},
        {"ZoomTarget", "Zoom"},
        {"Zoom_CTX", "Pan"},
        {"Zoom_CTY", "Tilt"},
    };
    for (const auto& [legacyKey, currentKey] : reals) {
        EXPECT_EQ(static_cast<int>(std::trunc(li[legacyKey].get<double>() * 10)), ci[currentKey])
            << legacyKey;
    }
}

TEST_F(LegacyProfilesTest, BothInterfacesExportTheSameStoredSettings) {
    struct Route {
        LegacyModule kind;
        bool biased;           // the module keeps the MCU's offsets in its words
        LegacyModule current;  // the module the current interface reads the same record from
        const char* family;    // the configuration family of the current side's USB card
    };
    const Route routes[] = {
        {LegacyModule::UsbZems, true, LegacyModule::UsbZems, "VUR"},
        {LegacyModule::UsbRez, false, LegacyModule::UsbRez, "REZ"},
        {LegacyModule::Mipi, true, LegacyModule::Mipi, nullptr},
        // A ZEMI module on MIPI keeps its words without the ZEMS offsets, as its controls write
        // them. The current interface reads no record of a MIPI ZEMI camera: its ZEMI reader's
        // export of the same record stands for it.
        {LegacyModule::MipiZemi, false, LegacyModule::UsbRez, "REZ"},
    };
    for (const Route& route : routes) {
        SCOPED_TRACE(static_cast<int>(route.kind));
        const std::vector<uint8_t> stored = Stored(route.biased ? Biased(Record()) : Record());
        OpenWithHeader(route.kind);
        if (route.kind == LegacyModule::MipiZemi) {
            m_module->Ap1302().SetBytes(0x4100, stored);  // a MIPI node's record, at its address
        } else {
            m_module->SetStoredProfile(stored);
        }
        std::string legacyText;
        ASSERT_EQ(LcGetKMRProfileConfig(m_camera, legacyText), 0);

        if (route.current != route.kind) {
            OpenWithHeader(route.current);
            m_module->SetStoredProfile(stored);
        }
        ConfigMap config;
        ModuleProductNameReader readName;
        if (route.family != nullptr) {
            config[route.family]["products"] = {kUsbCard};
        } else {
            readName = ReadZEMSModuleProductName;
        }
        cameraInfo record;
        std::shared_ptr<LxCamera> current =
            vurzems::OpenDiscoveredCamera(config, readName, "/dev/video0", record);
        ASSERT_NE(current, nullptr);
        std::string currentText;
        ASSERT_EQ(LxGetKMRProfileConfig(current, currentText), 0);
        LxClose(current);
        ExpectSameSettings(json::parse(legacyText), json::parse(currentText));
    }
}

// ---- Orders and the record's boundary ----

// The MCU registers written, in order, one entry per run of writes to the same register.
std::vector<uint32_t> WrittenInOrder(const std::vector<sim::RegisterAccess>& accesses) {
    std::vector<uint32_t> written;
    for (const sim::RegisterAccess& access : accesses) {
        if (access.write && (written.empty() || written.back() != access.reg)) {
            written.push_back(access.reg);
        }
    }
    return written;
}

// The profile's ISP setters and the recovery's setters each run in their own fixed order.
TEST_F(LegacyProfilesTest, ApplyAndRecoveryWriteTheirSettingsInTheirOrders) {
    OpenWithHeader(LegacyModule::UsbZems);
    Load(legacyprofile::Document());
    ClearLogs();
    ASSERT_EQ(LcSetProfileControlConfig(m_camera), 0);
    EXPECT_EQ(WrittenInOrder(RegisterDevice().Accesses()),
              (std::vector<uint32_t>{0x3116, 0x3118, 0x311A, 0x3124, 0x3130, 0x3136, 0x3138,
                                     0x313E, 0x3150, 0x314A, 0x3144, 0x315C, 0x3156, 0x3162,
                                     0x3164, 0x3168, 0x316E, 0x3170, 0x3180, 0x317C}));

    ClearLogs();
    ASSERT_EQ(LcRecoverDefaultSetting(m_camera), 0);
    EXPECT_EQ(WrittenInOrder(RegisterDevice().Accesses()),
              (std::vector<uint32_t>{0x3118, 0x311A, 0x3124, 0x3130, 0x3116, 0x3138, 0x3136,
                                     0x3150, 0x314A, 0x313E, 0x3144, 0x315C, 0x3156, 0x3168,
                                     0x316E, 0x3170, 0x3166, 0x3164, 0x3162, 0x317C, 0x3180}));
}

// On REZ the record moves to the upper address from a content end of 0xFFFF on, one byte short
// of the 64 KiB boundary.
TEST_F(LegacyProfilesTest, FromContentEndFFFFTheRecordIsAtTheNextAddress) {
    const struct {
        uint32_t contentEnd;
        uint16_t address;
        uint32_t reg;
    } cases[] = {
        {0xFFFE, 0x54, 0xFFFE},
        {0xFFFF, 0x55, 0xFFFF},
        {0x10000, 0x55, 0x0000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contentEnd);
        OpenWithHeader(LegacyModule::UsbRez, c.contentEnd);
        for (uint16_t address : {uint16_t{0x54}, uint16_t{0x55}}) {
            m_module->Bus().Device(address)->ClearAccesses();
        }
        LrSensorProfile profile;
        LcGetKMRProfile(m_camera, &profile);
        std::vector<std::pair<uint16_t, uint32_t>> reads;
        for (uint16_t address : {uint16_t{0x54}, uint16_t{0x55}}) {
            for (const sim::RegisterAccess& access : m_module->Bus().Device(address)->Accesses()) {
                if (!access.write && access.data.size() == sizeof(LrSensorProfile)) {
                    reads.emplace_back(address, access.reg);
                }
            }
        }
        EXPECT_EQ(reads, (std::vector<std::pair<uint16_t, uint32_t>>{{c.address, c.reg}}));
    }
}

}  // namespace
