// The stored profile record as JSON: member orders and value formulas of both families, the Pan
// and Tilt rule in single precision, the flag byte and the checked decode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera/profiles/KMRProfileRecordJSON.h"
#include "camera/profiles/LxProfileConfigJSON.h"

namespace {

// Each word is chosen so that the formulas give distinct numbers; flipMode 0xFE and
// specialEffectMode 0x36 carry high bits that the export has to mask off before looking up the
// code.
LxSensorProfile SampleRecord() {
    LxSensorProfile r;
    r.width = 1920;
    r.height = 1080;
    r.preFormat = 0x50;
    r.maxFps = 30;
    r.throughput = 0x1234;
    r.exposureMinTime = 100;
    r.exposureMaxTime = 33333;
    r.exposureMode = 12;
    r.exposureTime = 10000;
    r.exposureGain = 4;
    r.backlightCompensation = 0x0F80;
    r.whiteBalanceMode = 15;
    r.whiteBalanceTemperature = 5000;
    r.brightness = 0x1800;
    r.contrast = 0x8000;
    r.saturation = 0x1000;
    r.gamma = 0x2333;  // 2.2
    r.denoise = 0x2000;
    r.sharpness = 0x2800;
    r.flipMode = 0xFE;           // low two bits: 2
    r.specialEffectMode = 0x36;  // low four bits: code 6
    r.zoom = 0x0180;
    r.pan = 0x00C0;
    r.tilt = 0x0080;
    r.flickMode = 0x3201;
    r.jpegQuality = 90;
    return r;
}

// Both families share this prefix: Framerate comes from maxFps, and later Throughput 4660 is
// 0x1234 printed in decimal.
const char* const kHead =
    R"({"ProfileName":"KMRProfile","ProductName":"","GenerateDate":"","ControlMode":"ISP",)"
    R"("ProfileVersion":"2","CameraProfile":{"Width":1920,"Height":1080,"Framerate":30,)";
// The UVC block is the same for both families. Pan 324000 is 90 x 3600, the value
// KMRPanTiltArcSeconds gives for 0x00C0, and Tilt 0 matches its case for 0x0080.
const char* const kUVCProfiles =
    R"("UVCProfiles":{"ExposureTime":10000,"ExposureGain":4,"ExposureMode":1,)"
    R"("WhiteBalanceMode":1,"WhiteBalanceTemperature":5000,"BacklightCompensation":-3608,)"
    R"("Brightness":-216,"Contrast":-3,"Saturation":16,"Gamma":18,"Sharpness":-184,"Zoom":150,)"
    R"("Pan":324000,"Tilt":0},)";

// With the ZEMS bias taken off, brightness 0x1800 less 0x1000 is 0x0800, half of the 0x1000 unit,
// so 5 tenths; contrast 0x8000 less 0x5000 gives 30. Gamma 0x2333 is 2.1999 units and exports as
// 21, so tenths are truncated, not rounded.
TEST(KMRProfileRecordJSONTest, ZemsRecordExportsItsMembersInOrderWithTheBiasTakenOff) {
    const std::string expected =
        std::string(kHead) + R"("PixelFormat":"UYVY","Throughput":4660},)" + kUVCProfiles +
        R"("ISPProfiles":{"ExposureTime":10000,"ExposureMinTime":100,"ExposureMaxTime":33333,)"
        R"("ExposureGain":4,"ExposureMode":1,"WhiteBalanceMode":1,"WhiteBalanceTemperature":5000,)"
        R"("Saturation":10,"Gamma":21,"FlipMode":2,"SpecialEffectMode":2,"Zoom":15,"Pan":7,)"
        R"("Tilt":5,"FlickMode":1,"JpegQual":90,"BacklightCompensation":5,"Brightness":5,)"
        R"("Contrast":30,"Denoise":0,"Sharpness":5}})";
    EXPECT_EQ(ExportKMRProfileJSON(SampleRecord(), KMRRecordFamily::ZEMS, false), expected);
}

// Without the bias the same words read signed: brightness 0x1800 is 1.5, so 15; contrast 0x8000 is
// -32768 / 4096 = -8, so -80; backlight 0x0F80 is 15.5 in units of 0x100, so 155. The ISP members
// also come in a different order.
TEST(KMRProfileRecordJSONTest, ZemiRecordExportsTheSameBytesWithoutTheBias) {
    const std::string expected =
        std::string(kHead) + R"("PixelFormat":"YUY2","Throughput":4660},)" + kUVCProfiles +
        R"("ISPProfiles":{"ExposureTime":10000,"ExposureMinTime":100,"ExposureMaxTime":33333,)"
        R"("ExposureGain":4,"ExposureMode":1,"WhiteBalanceMode":1,"WhiteBalanceTemperature":5000,)"
        R"("BacklightCompensation":155,"Brightness":15,"Contrast":-80,"Saturation":10,)"
        R"("Gamma":21,"Denoise":20,"Sharpness":25,"FlipMode":2,"SpecialEffectMode":2,"Zoom":15,)"
        R"("Pan":7,"Tilt":5,"FlickMode":1,"JpegQual":90}})";
    EXPECT_EQ(ExportKMRProfileJSON(SampleRecord(), KMRRecordFamily::ZEMI, true), expected);
}

// The helper returns void so that ASSERT_FALSE may end it; the caller's document is filled in
// place.
void Export(rapidjson::Document& document, const LxSensorProfile& record, KMRRecordFamily family) {
    document.Parse(ExportKMRProfileJSON(record, family, false).c_str());
    ASSERT_FALSE(document.HasParseError());
}

TEST(KMRProfileRecordJSONTest, CodesOutsideTheirTablesAndErasedWords) {
    // An all-zero ZEMS record: the biased words read as the bottom of their ranges.
    rapidjson::Document zero;
    // A zero word less each bias gives the bottom of its range, e.g. contrast 0 - 0x5000 is -5
    // units, so -50.
    Export(zero, LxSensorProfile{}, KMRRecordFamily::ZEMS);
    const rapidjson::Value& zeroIsp = zero["ISPProfiles"];
    EXPECT_EQ(zeroIsp["Brightness"].GetInt(), -10);
    EXPECT_EQ(zeroIsp["Contrast"].GetInt(), -50);
    EXPECT_EQ(zeroIsp["Denoise"].GetInt(), -20);
    EXPECT_EQ(zeroIsp["Sharpness"].GetInt(), -20);
    EXPECT_EQ(zeroIsp["BacklightCompensation"].GetInt(), -150);
    EXPECT_STREQ(zero["CameraProfile"]["PixelFormat"].GetString(), "NONE");
    EXPECT_EQ(zero["UVCProfiles"]["Gamma"].GetInt(), -3);  // (0 + 0 - 399) / 100

    // Erased memory: every field all ones. The 32-bit times stay unsigned; codes outside their
    // tables give 0.
    LxSensorProfile erased;
    // 80 bytes is the record size the decoders take; DecodeSensorProfile returns 0 once it has
    // filled the record.
    const std::vector<uint8_t> ones(80, 0xFF);
    ASSERT_EQ(DecodeSensorProfile(ones.data(), ones.size(), erased), 0);
    rapidjson::Document ff;
    Export(ff, erased, KMRRecordFamily::ZEMS);
    EXPECT_EQ(ff["ISPProfiles"]["ExposureTime"].GetUint(), 0xFFFFFFFFu);
    EXPECT_EQ(ff["UVCProfiles"]["ExposureTime"].GetUint(), 0xFFFFFFFFu);
    // ExposureMode and FlickMode codes outside their tables export 0, while the masked
    // SpecialEffectMode code 15 still maps to 4.
    EXPECT_EQ(ff["ISPProfiles"]["ExposureMode"].GetInt(), 0);
    EXPECT_EQ(ff["ISPProfiles"]["FlickMode"].GetInt(), 0);
    EXPECT_EQ(ff["ISPProfiles"]["SpecialEffectMode"].GetInt(), 4);  // low four bits 15
    EXPECT_EQ(ff["ISPProfiles"]["Zoom"].GetInt(), 0);               // 10 x -1 / 256
    EXPECT_STREQ(ff["CameraProfile"]["PixelFormat"].GetString(), "NONE");

    LxSensorProfile mjpg;
    // Only preFormat is set; 0x01 exports as MJPG, where 0x50 gives UYVY for ZEMS and YUY2 for
    // ZEMI in the expected strings above.
    mjpg.preFormat = 0x01;
    rapidjson::Document compressed;
    Export(compressed, mjpg, KMRRecordFamily::ZEMI);
    EXPECT_STREQ(compressed["CameraProfile"]["PixelFormat"].GetString(), "MJPG");
}

// The word over 256 is a fraction p, and the result is (p x 360 - 180) x 3600 with negatives held
// at 0: 0x00C0 gives 0.75 x 360 - 180 = 90 degrees, and 0x0100 gives 180.
TEST(KMRProfileRecordJSONTest, PanAndTiltAreArcSecondsInSinglePrecisionAndNeverNegative) {
    const struct {
        uint16_t word;
        uint32_t arcSeconds;
    } cases[] = {
        {0x0000, 0},          {0x0040, 0},  // (0.25 x 360 - 180) x 3600 is negative
        {0x0080, 0},          {0x00C0, 90 * 3600},
        {0x0100, 180 * 3600}, {0xB61B, 235360688},  // p x 360 no longer exact in single precision
        {0xFFFF, 331122944},                        // in double it would be 331122938
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KMRPanTiltArcSeconds(c.word), c.arcSeconds) << std::hex << c.word;
    }
}

// Byte 0 reads as DISABLED and 2 as ENABLED_AND_SAVE; the flag starts as ENABLED so that each
// write is visible.
TEST(KMRProfileRecordJSONTest, FlagBytesAndTheCheckedDecode) {
    LX_KMR_PROFILE_FLAG flag = LX_KMR_PROFILE_FLAG::ENABLED;
    EXPECT_TRUE(KMRFlagFromByte(0, flag));
    EXPECT_EQ(flag, LX_KMR_PROFILE_FLAG::DISABLED);
    EXPECT_TRUE(KMRFlagFromByte(2, flag));
    EXPECT_EQ(flag, LX_KMR_PROFILE_FLAG::ENABLED_AND_SAVE);
    for (uint8_t byte : {uint8_t{3}, uint8_t{0x80}, uint8_t{0xFF}}) {
        EXPECT_FALSE(KMRFlagFromByte(byte, flag)) << int{byte};
        EXPECT_EQ(flag, LX_KMR_PROFILE_FLAG::ENABLED_AND_SAVE) << "left as it was";
    }

    // Byte 78 holds 78 with byte 79 at 0, the sum of the 78 ones before it, so the checksum
    // matches.
    std::vector<uint8_t> bytes(80, 0x01);
    bytes[78] = 78;  // the sum of 78 ones
    bytes[79] = 0;
    LxSensorProfile record;
    KMRRecordCheck check = DecodeKMRRecord(bytes.data(), bytes.size(), record);
    EXPECT_TRUE(check.decoded);
    EXPECT_TRUE(check.ChecksumMatches());
    // Raising byte 5 by one raises the computed sum to 79 while the stored 78 stays; the height
    // word, which covers byte 5, shows the fields are still filled.
    bytes[5] = 0x02;
    check = DecodeKMRRecord(bytes.data(), bytes.size(), record);
    EXPECT_TRUE(check.decoded) << "a mismatch still decodes";
    EXPECT_EQ(check.computed, 79);
    EXPECT_EQ(check.stored, 78);
    EXPECT_EQ(record.height, 0x0102);
    // One byte short of the 80-byte record, the decode is refused.
    EXPECT_FALSE(DecodeKMRRecord(bytes.data(), 79, record).decoded);
}

}  // namespace
