/*
 * Checks the ISP property table against a copy written out here: each row's property, value type,
 * scale, the kind of value its variants hold, and the integer range the API gives for it. Then it
 * checks that lookup by property number returns that property's own row for 0 to 20 and nothing
 * outside them. Last, it checks the conversions between API integers and doubles, including
 * rounding, NaN and values too big for an int.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "camera/cameras/ISPPropertyTable.h"

namespace {

using P = LX_ISP_IMAGE_PROPERTIES;

// valueType 1 marks a double row, whose API integers are the double times the scale:
// ISPIntToDouble turns -10 into -1.0 for brightness at scale 10.
struct ExpectedRow {
    P property;
    int valueType;
    int scale;
    ISPIntRange ints;  // the integer form at the API
};

// In table order: the default walk goes through it backwards, so the order is part of the data.
const std::vector<ExpectedRow> kExpected = {
    {P::ISP_IMAGE_EXPOSURE_MODE, 0, 1, {0, 2, 1, 1}},
    {P::ISP_IMAGE_EXPOSURE_TIME, 0, 1, {1, 1000000, 1, 33333}},
    {P::ISP_IMAGE_EXPOSURE_MIN_TIME, 0, 1, {1, 1000000, 1, 16666}},
    {P::ISP_IMAGE_EXPOSURE_MAX_TIME, 0, 1, {1, 1000000, 1, 66666}},
    {P::ISP_IMAGE_EXPOSURE_GAIN, 0, 1, {1, 64, 1, 1}},
    {P::ISP_IMAGE_WHITEBALANCE_MODE, 0, 1, {0, 1, 1, 1}},
    {P::ISP_IMAGE_WHITEBALANCE_TEMPERATURE, 0, 1, {2300, 15000, 1, 5000}},
    {P::ISP_IMAGE_BACKLIGHT_COMPENSATION, 1, 10, {-150, 150, 1, 10}},
    {P::ISP_IMAGE_BRIGHTNESS, 1, 10, {-10, 10, 1, 0}},
    {P::ISP_IMAGE_CONTRAST, 1, 10, {-50, 50, 1, 0}},
    {P::ISP_IMAGE_SATURATION, 1, 10, {0, 50, 1, 10}},
    {P::ISP_IMAGE_SHARPNESS, 1, 10, {-20, 20, 1, 0}},
    {P::ISP_IMAGE_DENOISE, 1, 10, {-20, 20, 1, 0}},
    {P::ISP_IMAGE_FLICK_MODE, 0, 1, {0, 3, 1, 0}},
    {P::ISP_IMAGE_JPEG_QUALITY, 0, 1, {0, 255, 1, 233}},
    {P::ISP_IMAGE_ZOOM, 1, 10, {10, 80, 1, 10}},
    {P::ISP_IMAGE_PAN, 1, 10, {0, 10, 1, 5}},
    {P::ISP_IMAGE_TILT, 1, 10, {0, 10, 1, 5}},
    {P::ISP_IMAGE_GAMMA, 1, 10, {4, 79, 1, 22}},
    {P::ISP_IMAGE_SPECIAL_EFFECT_MODE, 0, 1, {0, 4, 1, 0}},
    {P::ISP_IMAGE_FLIP_MODE, 0, 1, {0, 3, 1, 0}},
};

TEST(ISPPropertyTable, RowsInOrderWithTheirIntegerForms) {
    // The sizes are compared first, so the indexed loop below cannot read past the end of either
    // table.
    ASSERT_EQ(ispPropertyRanges.size(), kExpected.size());
    for (size_t i = 0; i < kExpected.size(); ++i) {
        const ExpectedRow& expected = kExpected[i];
        const ISPPropertyRow& row = ispPropertyRanges[i];
        SCOPED_TRACE(static_cast<int>(expected.property));
        EXPECT_EQ(row.property, expected.property);
        EXPECT_EQ(row.range.valueType, expected.valueType);
        EXPECT_EQ(row.range.scale, expected.scale);
        // The stored values carry the row's type: doubles for double rows, ints for int rows.
        bool doubles = std::holds_alternative<double>(row.range.minValue) &&
                       std::holds_alternative<double>(row.range.maxValue) &&
                       std::holds_alternative<double>(row.range.stepValue) &&
                       std::holds_alternative<double>(row.range.defaultValue);
        bool ints = std::holds_alternative<int>(row.range.minValue) &&
                    std::holds_alternative<int>(row.range.maxValue) &&
                    std::holds_alternative<int>(row.range.stepValue) &&
                    std::holds_alternative<int>(row.range.defaultValue);
        // Every one of the four values must have the row's kind, so a row that mixes doubles and
        // ints fails.
        EXPECT_TRUE(expected.valueType == 1 ? doubles : ints);
        EXPECT_EQ(IsDoubleProperty(row.range), expected.valueType == 1);
        // The integer form the API reports, compared field by field against the expected row.
        ISPIntRange ints4 = ISPPropertyIntRange(row.range);
        EXPECT_EQ(ints4.min, expected.ints.min);
        EXPECT_EQ(ints4.max, expected.ints.max);
        EXPECT_EQ(ints4.step, expected.ints.step);
        EXPECT_EQ(ints4.def, expected.ints.def);
    }
}

TEST(ISPPropertyTable, LookupFindsEveryPropertyAndNothingElse) {
    // These are the numbers of the 21 rows in kExpected; each one must be found.
    for (int number = 0; number < 21; ++number) {
        const ISPPropertyRange* range = FindISPPropertyRange(static_cast<P>(number));
        ASSERT_NE(range, nullptr) << number;
        // It is the row of that property, not a neighbour's.
        for (const ISPPropertyRow& row : ispPropertyRanges) {
            // Rows are matched by address, so only the row that owns the returned range is
            // checked, and a lookup that returns a neighbour's range fails.
            if (&row.range == range) {
                EXPECT_EQ(static_cast<int>(row.property), number);
            }
        }
    }
    // One past the last number, a negative number and one far out of range must all give no row.
    for (int number : {21, -1, 1000}) {
        EXPECT_EQ(FindISPPropertyRange(static_cast<P>(number)), nullptr) << number;
    }
}

TEST(ISPPropertyTable, ApiIntegersToAndFromDoubles) {
    const ISPPropertyRange& brightness = *FindISPPropertyRange(P::ISP_IMAGE_BRIGHTNESS);
    // 5 divided by the scale of 10 gives 0.5.
    EXPECT_DOUBLE_EQ(ISPIntToDouble(5, brightness), 0.5);
    EXPECT_DOUBLE_EQ(ISPIntToDouble(-10, brightness), -1.0);
    EXPECT_DOUBLE_EQ(ISPIntToDouble(22, *FindISPPropertyRange(P::ISP_IMAGE_GAMMA)), 2.2);

    struct Case {
        double value;
        int expected;
    };
    // The value is rounded to two decimals, half away from zero, then multiplied by the scale and
    // truncated toward zero. NaN gives 0, and values beyond int clamp to its limits. For example,
    // 0.299999 rounds to 0.30 and gives 3, where scaling it directly would give 2.99999 and
    // truncate to 2.
    const std::vector<Case> cases = {
        {0.29, 2},      // 2.9 truncated
        {-0.15, -1},    // -1.5 truncated toward zero
        {2.2, 22},      //
        {0.299999, 3},  // rounded to 0.30 before scaling
        {0.125, 1},     // 0.13 (half away from zero), 1.3
        {-0.125, -1},   // -0.13, -1.3
        {-15.0, -150},  //
        {0.0, 0},       //
        {std::nan(""), 0},
        {1e300, std::numeric_limits<int>::max()},
        {-1e300, std::numeric_limits<int>::min()},
    };
    for (const Case& c : cases) {
        // All cases use brightness, so every result is the value times 10.
        EXPECT_EQ(ISPDoubleToInt(c.value, brightness), c.expected) << c.value;
    }
}

}  // namespace
