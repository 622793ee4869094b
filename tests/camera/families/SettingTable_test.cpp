// The families' setting tables: the one range check with each family's wording of its refusal,
// and the one look-up between modes and the codes their registers hold.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "LogCapture.h"
#include "camera/families/SettingTable.h"
#include "camera/formats/MCUImageCodec.h"
#include "camera/formats/REZCodec.h"

namespace {

using W = RangeWording;

// Bounds 1 and 64 are both allowed. Plain wording prints the range without a trailing period.
constexpr SettingRange<int> kGain{1, 64, "Gain", W::Plain};

// A setter as the families write one: the range check names it without being told.
int SetGain(int value) {
    // No LxLogSite is passed, yet the refusal is logged as [SetGain][line], so the default site
    // takes the caller's function and line.
    return CheckRange(kGain, value) ? 0 : -1;
}

TEST(SettingTable, RangesIncludeBothEndsAndRefuseNaN) {
    const SettingRange<double> gamma{0.4, 7.9, "Gamma", W::Sentence};
    LogCapture log;
    EXPECT_TRUE(CheckRange(kGain, 1));
    EXPECT_TRUE(CheckRange(kGain, 64));
    EXPECT_TRUE(CheckRange(gamma, 0.4));
    EXPECT_TRUE(CheckRange(gamma, 7.9));
    // Values in range, including both ends, write nothing to the log.
    EXPECT_EQ(log.Text(), "");  // a value in range is not logged

    EXPECT_FALSE(CheckRange(kGain, 0));
    EXPECT_FALSE(CheckRange(kGain, 65));
    EXPECT_FALSE(CheckRange(kGain, std::numeric_limits<int>::min()));
    EXPECT_FALSE(CheckRange(gamma, 0.39999));
    EXPECT_FALSE(CheckRange(gamma, 7.9000001));
    // NaN fails every comparison and is refused, like the infinity below.
    EXPECT_FALSE(CheckRange(gamma, std::nan("")));
    EXPECT_FALSE(CheckRange(gamma, std::numeric_limits<double>::infinity()));
    // Seven refusals give seven log lines, one for each refused value.
    EXPECT_EQ(log.Count("[error] ["), 7) << log.Text();
}

TEST(SettingTable, EachWordingIsTheFamilysTextAfterTheSettersFunctionAndLine) {
    struct Case {
        const char* wording;
        SettingRange<double> range;
        const char* text;  // "" for none
    };
    const Case cases[] = {
        {"plain (REZ)",
         {-1.0, 1.0, "Brightness", W::Plain},
         "[error] [SetBrightness][12] Brightness Range: -1 ~ 1\n"},
        {"sentence (VUR, ZEMS)",
         {0.4, 7.9, "Gamma", W::Sentence},
         "[error] [SetBrightness][12] Gamma Range: 0.4 ~ 7.9.\n"},
        {"factor",
         {1.0, 64.0, "Exosure Gain", W::Factor},
         "[error] [SetBrightness][12] Exosure Gain Range: 1 ~ 64x.\n"},
        {"milliseconds, no space after the prefix",
         {1.0, 1000000.0, "Exposure Upper Time", W::Milliseconds},
         "[error] [SetBrightness][12]Exposure Upper Time range: 1 ~ 1000000 ms.\n"},
        {"silent", {-15.0, 15.0, nullptr, W::Silent}, ""},
        {"no name is silent whatever the wording", {-15.0, 15.0, nullptr, W::Plain}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wording);
        LogCapture log;
        // At 1e9 the value lies outside every range, so each case shows only what its wording
        // prints after the site prefix "[SetBrightness][12]".
        EXPECT_FALSE(CheckRange(c.range, 1e9, LxLogSite("SetBrightness", 12)));
        EXPECT_EQ(log.Text(), c.text);
    }

    // Int bounds print as ints.
    LogCapture log;
    EXPECT_FALSE(
        CheckRange(SettingRange<int>{2300, 15000, "White Balance Temperature", W::Sentence}, 2299,
                   LxLogSite("SetWhiteBalanceTemperature", 3)));
    // Sentence wording adds a period after the upper bound, and int bounds print without a decimal
    // part.
    EXPECT_EQ(log.Text(),
              "[error] [SetWhiteBalanceTemperature][3] White Balance Temperature Range: 2300 ~ "
              "15000.\n");
}

TEST(SettingTable, TheRefusalNamesTheCallerOfTheCheck) {
    LogCapture log;
    EXPECT_EQ(SetGain(0), -1);
    EXPECT_EQ(log.Count("[error] [SetGain]["), 1) << log.Text();
    EXPECT_TRUE(log.Contains("] Gain Range: 1 ~ 64")) << log.Text();
}

TEST(SettingTable, ModesAndCodesBothWays) {
    struct Table {
        const char* name;
        ModeSetting setting;
    };
    const Table tables[] = {
        {"MCU exposure", MakeModeSetting(McuCode::kExposureMode, "Exposure Mode", W::Plain)},
        {"MCU white balance", MakeModeSetting(McuCode::kWhiteBalanceMode, "WB", W::Sentence)},
        {"MCU effects", MakeModeSetting(McuCode::kSpecialEffect, "Effects", W::Sentence)},
        {"MCU flicker", MakeModeSetting(McuCode::kAntiFlicker, "Flick Mode", W::Sentence)},
        {"REZ exposure", MakeModeSetting(REZCode::kExposureMode, "Exposure Mode", W::Plain)},
        {"REZ white balance", MakeModeSetting(REZCode::kWhiteBalanceMode, "WB", W::Plain)},
        {"REZ effects", MakeModeSetting(REZCode::kSpecialEffect, "Effects", W::Plain)},
        {"REZ flicker", MakeModeSetting(REZCode::kAntiFlicker, "Flick Mode", W::Plain)},
    };
    for (const Table& t : tables) {
        SCOPED_TRACE(t.name);
        // A mode setting's range runs from 0 to count - 1, and it carries the setting's name.
        const SettingRange<int> range = t.setting.Range();
        EXPECT_EQ(range.minimum, 0);
        EXPECT_EQ(range.maximum, static_cast<int>(t.setting.count) - 1);
        EXPECT_STREQ(range.name, t.setting.name);
        LogCapture log;
        for (int mode = 0; mode <= range.maximum; ++mode) {
            uint16_t code = 0xDEAD;
            ASSERT_TRUE(CodeForMode(t.setting, mode, code));
            EXPECT_EQ(code, t.setting.codes[mode]);
            int back = -7;
            // 0x1234 is only the register named if the code were unknown. Every code from
            // CodeForMode maps back to the mode it came from.
            ASSERT_TRUE(ModeForCode(t.setting, 0x1234, code, back));
            EXPECT_EQ(back, mode);
        }
        for (int mode : {-1, range.maximum + 1, std::numeric_limits<int>::min()}) {
            uint16_t code = 0xDEAD;
            EXPECT_FALSE(CodeForMode(t.setting, mode, code)) << mode;
            // A refused mode leaves the caller's code untouched, so 0xDEAD survives.
            EXPECT_EQ(code, 0xDEAD);
        }
        EXPECT_EQ(log.Text(), "");  // neither way logs a mode or a code it knows
    }
}

TEST(SettingTable, AnUnknownCodeIsNoModeAndIsLogged) {
    const ModeSetting exposure = MakeModeSetting(McuCode::kExposureMode, "Exposure Mode", W::Plain);
    LogCapture log;
    int mode = 42;
    // Code 0x0001 is not in the MCU exposure table, so the look-up fails and logs the register and
    // code as four hex digits.
    EXPECT_FALSE(ModeForCode(exposure, 0x3116, 0x0001, mode, LxLogSite("GetMode", 5)));
    EXPECT_EQ(mode, 42);  // the caller's mode stays as it was
    EXPECT_EQ(log.Text(),
              "[error] [GetMode][5] Failed to read the mode of register 0x3116: unknown code "
              "0x0001\n");
}

}  // namespace
