// The legacy fixed-point words and the constants the legacy controls share with the current
// families: one codec, with the legacy interface's deliberate differences pinned.
#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <LentaraSDK/LentaraSDK.h>
#include "camera/cameras/LxGenericCamera.h"
#include "camera/formats/MCUImageCodec.h"
#include "camera/formats/ModeCodes.h"
#include "camera/formats/REZCodec.h"
#include "legacy/LentaraCam.h"
#include "legacy/LentaraCamControlRoutes.h"
#include "legacy/LentaraCamFixedPoint.h"

namespace {

using lccontrol::FixedPointControl;

struct WordCase {
    const char* name;
    const FixedPointControl* control;
    bool zems;
    double value;
    uint16_t word;
};

TEST(LegacyControlWords, EdgeValuesEncodeAndDecodeOnBothRegisterFamilies) {
    const WordCase cases[] = {
        {"brightness 0.5", &lccontrol::kBrightness, false, 0.5, 0x0800},
        {"brightness 0.5 with bias", &lccontrol::kBrightness, true, 0.5, 0x1800},
        {"brightness -0.5", &lccontrol::kBrightness, false, -0.5, 0xF800},
        {"brightness -0.5 with bias", &lccontrol::kBrightness, true, -0.5, 0x0800},
        {"brightness 1.0 with bias", &lccontrol::kBrightness, true, 1.0, 0x2000},
        {"contrast -5.0", &lccontrol::kContrast, false, -5.0, 0xB000},
        {"contrast -5.0 with bias", &lccontrol::kContrast, true, -5.0, 0x0000},
        {"contrast 0 with bias", &lccontrol::kContrast, true, 0.0, 0x5000},
        {"gamma 2.2", &lccontrol::kGamma, false, 2.2, 2 * 4096 + 819},
        {"gamma 2.2 on ZEMS", &lccontrol::kGamma, true, 2.2, 2 * 4096 + 819},
        {"backlight -1.5", &lccontrol::kBacklightCompensation, false, -1.5, 0xFE80},
        {"backlight -1.5 with bias", &lccontrol::kBacklightCompensation, true, -1.5, 0x0D80},
        {"backlight -15 with bias", &lccontrol::kBacklightCompensation, true, -15.0, 0x0000},
        {"denoise -2 with bias", &lccontrol::kDenoise, true, -2.0, 0x0000},
        {"sharpening 2 with bias", &lccontrol::kSharpening, true, 2.0, 0x4000},
        {"zoom 1.5", &lccontrol::kDigitalZoomTarget, true, 1.5, 0x0180},
        {"centre 0.5", &lccontrol::kDigitalZoomCentreX, false, 0.5, 0x0080},
    };
    for (const WordCase& c : cases) {
        EXPECT_EQ(lccontrol::EncodeWord(*c.control, c.zems, c.value), c.word) << c.name;
        // 2.2 is no multiple of 1/4096: it reads back as the truncated word.
        EXPECT_NEAR(lccontrol::DecodeWord(*c.control, c.zems, c.word), c.value, 1.0 / 4096)
            << c.name;
    }
    EXPECT_EQ(lccontrol::DecodeWord(lccontrol::kContrast, true, 0x5000), 0.0);
    EXPECT_EQ(lccontrol::DecodeWord(lccontrol::kBacklightCompensation, true, 0x0D80), -1.5);
    EXPECT_EQ(lccontrol::DecodeWord(lccontrol::kBacklightCompensation, false, 0xFE80), -1.5);
}

TEST(LegacyControlWords, SignedControlsAreRoundedToOneDecimalBeforeTheRangeCheck) {
    EXPECT_EQ(lccontrol::RoundToTenth(1.04), 1.0);
    EXPECT_TRUE(lccontrol::InRange(lccontrol::kBrightness, lccontrol::RoundToTenth(1.04)));
    EXPECT_EQ(lccontrol::RoundToTenth(1.06), 1.1);
    EXPECT_FALSE(lccontrol::InRange(lccontrol::kBrightness, lccontrol::RoundToTenth(1.06)));
    EXPECT_EQ(lccontrol::RoundToTenth(-1.04), -1.0);
}

// The words both interfaces write for the same value: the same where the value is a multiple of
// the word's unit; a negative value between two units lands one unit higher on the legacy side,
// which adds the bias to the encoded word instead of the value.
TEST(LegacyControlWords, LegacyWordsAreTheCurrentFamiliesWords) {
    struct Shared {
        const FixedPointControl* legacy;
        McuFixedPointControl mcu;
    };
    const Shared shared[] = {
        {&lccontrol::kBrightness, McuControl::kBrightness},
        {&lccontrol::kContrast, McuControl::kContrast},
        {&lccontrol::kSaturation, McuControl::kSaturation},
        {&lccontrol::kGamma, McuControl::kGamma},
        {&lccontrol::kDenoise, McuControl::kDenoise},
        {&lccontrol::kSharpening, McuControl::kSharpness},
        {&lccontrol::kBacklightCompensation, McuControl::kBacklightCompensation},
        {&lccontrol::kDigitalZoomTarget, McuControl::kDigitalZoom},
        {&lccontrol::kDigitalZoomCentreX, McuControl::kPan},
        {&lccontrol::kDigitalZoomCentreY, McuControl::kTilt},
    };
    for (const Shared& s : shared) {
        EXPECT_EQ(s.legacy->zemsRegister, s.mcu.reg);
        for (double value : {s.legacy->minimum, s.legacy->maximum, 0.5, -0.5, 1.0, 1.5}) {
            if (!lccontrol::InRange(*s.legacy, value)) {
                continue;
            }
            EXPECT_EQ(lccontrol::EncodeWord(*s.legacy, true, value), EncodeMcuWord(s.mcu, value))
                << std::hex << s.mcu.reg << " " << value;
            EXPECT_EQ(lccontrol::DecodeWord(*s.legacy, true, EncodeMcuWord(s.mcu, value)),
                      DecodeMcuWord(s.mcu, EncodeMcuWord(s.mcu, value)));
        }
    }
    // The deliberate difference: -0.3 is trunc(-0.3 x 4096) = -1228 plus the bias on the legacy
    // side, trunc(0.7 x 4096) = 2867 on the current one.
    EXPECT_EQ(lccontrol::EncodeWord(lccontrol::kBrightness, true, -0.3), 0x1000 - 1228);
    EXPECT_EQ(EncodeMcuWord(McuControl::kBrightness, -0.3), 2867);
    // The ISP words are the REZ family's.
    EXPECT_EQ(lccontrol::EncodeWord(lccontrol::kContrast, false, -1.5),
              EncodeREZWord(REZWordFormat::Signed4_12, -1.5));
    EXPECT_EQ(lccontrol::kBrightness.ispRegister, 0x7000);
    EXPECT_EQ(lccontrol::kDenoise.ispRegister, 0x700C);
    EXPECT_EQ(lccontrol::kBacklightCompensation.ispRegister, 0x501A);
}

TEST(LegacyControlWords, ModeWordsAndCodeTables) {
    EXPECT_EQ(McuBiasWord(McuControl::kBrightness), 0x1000);
    EXPECT_EQ(McuBiasWord(McuControl::kContrast), 0x5000);
    EXPECT_EQ(McuBiasWord(McuControl::kSharpness), 0x2000);
    EXPECT_EQ(McuBiasWord(McuControl::kDenoise), 0x2000);
    EXPECT_EQ(McuBiasWord(McuControl::kBacklightCompensation), 0x0F00);
    // The legacy exposure-mode word differs from the REZ family's on purpose; the others agree.
    EXPECT_EQ(lccontrol::kLegacyExposureModeTag, 0x2090);
    EXPECT_EQ(kExposureModeTag, 0x0290);
    EXPECT_EQ(lccontrol::kWhiteBalanceModeTag, 0x1150);
    EXPECT_EQ(lccontrol::kJpegQualityTag, 0x4400);
    // The legacy enums are the code tables' codes, in the sensor driver's menu order.
    EXPECT_EQ(McuCode::kExposureMode,
              (std::array<uint16_t, 3>{AE_MODE_MANUAL, AE_MODE_AUTO, AE_MODE_AUTO_GAIN}));
    EXPECT_EQ(McuCode::kWhiteBalanceMode,
              (std::array<uint16_t, 2>{AWB_MODE_MANUAL, AWB_MODE_AUTO}));
    EXPECT_EQ(McuCode::kAntiFlicker, (std::array<uint16_t, 4>{FLICK_MODE_OFF, FLICK_MODE_50HZ,
                                                              FLICK_MODE_60HZ, FLICK_MODE_AUTO}));
    EXPECT_EQ(McuCode::kSpecialEffect, REZCode::kSpecialEffect);
    int index = -1;
    EXPECT_TRUE(ModeOfCode(McuCode::kSpecialEffect, 15, index));
    EXPECT_EQ(index, 4);
    EXPECT_FALSE(ModeOfCode(McuCode::kSpecialEffect, 2, index));
    EXPECT_FALSE(ModeOfCode(McuCode::kSpecialEffect, -65536, index));
}

TEST(LegacyControlWords, PropertiesMapToTheCurrentInterfacesControls) {
    for (int property = 0; property <= CAPTURE_FOCUS; ++property) {
        EXPECT_EQ(LentaraCam::PropIdToV4L2Control(property),
                  PropIdToV4L2Control(static_cast<LX_UVC_IMAGE_PROPERTIES>(property)))
            << property;
    }
    EXPECT_EQ(LentaraCam::PropIdToV4L2Control(CAPTURE_BRIGHTNESS), V4L2_CID_BRIGHTNESS);
    EXPECT_EQ(LentaraCam::PropIdToV4L2Control(CAPTURE_COLORENABLE), 0x98092Au);
    EXPECT_EQ(LentaraCam::PropIdToV4L2Control(CAPTURE_ROLL), 0x980922u);
    // Outside the enum there is no control (the current interface falls back to brightness).
    EXPECT_EQ(LentaraCam::PropIdToV4L2Control(17), 0u);
    EXPECT_EQ(LentaraCam::PropIdToV4L2Control(-1), 0u);
}

}  // namespace
