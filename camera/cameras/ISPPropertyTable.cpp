/*
 * Holds the constant ISP property table and the conversions between its values and the ints of the
 * API. Each row pairs a property with its bounds, step, default, value type and scale, 1 for int
 * rows and 10 for double rows. FindISPPropertyRange finds a row by a linear scan; the conversion
 * functions carry row values and getter or setter values across to ints and back, and every
 * double-to-int step goes through TruncateToInt so no out-of-range cast is made.
 */
#include "camera/cameras/ISPPropertyTable.h"

#include <cmath>
#include <limits>

namespace {

using P = LX_ISP_IMAGE_PROPERTIES;

constexpr ISPPropertyRange IntRow(int min, int max, int step, int def) {
    return {min, max, step, def, kISPValueTypeInt, 1};
}

constexpr ISPPropertyRange DoubleRow(double min, double max, double step, double def) {
    return {min, max, step, def, kISPValueTypeDouble, 10};
}

// Truncates toward zero into int without undefined conversions: NaN gives 0, values beyond the
// range of int give its nearest end.
int TruncateToInt(double value) {
    // NaN is taken first because every comparison with it is false, so it would otherwise reach
    // the cast below.
    if (std::isnan(value)) {
        return 0;
    }
    // Both ends of int are exact in a double, so a value at or past an end gives that end and any
    // value between is cast directly.
    if (value <= static_cast<double>(std::numeric_limits<int>::min())) {
        return std::numeric_limits<int>::min();
    }
    if (value >= static_cast<double>(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
    }
    return static_cast<int>(value);
}

}  // namespace

// The array's size is fixed by kISPPropertyCount, so a row beyond 21 fails to compile.
constexpr std::array<ISPPropertyRow, kISPPropertyCount> ispPropertyRanges = {{
    {P::ISP_IMAGE_EXPOSURE_MODE, IntRow(0, 2, 1, 1)},
    {P::ISP_IMAGE_EXPOSURE_TIME, IntRow(1, 1000000, 1, 33333)},
    {P::ISP_IMAGE_EXPOSURE_MIN_TIME, IntRow(1, 1000000, 1, 16666)},
    {P::ISP_IMAGE_EXPOSURE_MAX_TIME, IntRow(1, 1000000, 1, 66666)},
    {P::ISP_IMAGE_EXPOSURE_GAIN, IntRow(1, 64, 1, 1)},
    {P::ISP_IMAGE_WHITEBALANCE_MODE, IntRow(0, 1, 1, 1)},
    {P::ISP_IMAGE_WHITEBALANCE_TEMPERATURE, IntRow(2300, 15000, 1, 5000)},
    {P::ISP_IMAGE_BACKLIGHT_COMPENSATION, DoubleRow(-15.0, 15.0, 0.1, 1.0)},
    {P::ISP_IMAGE_BRIGHTNESS, DoubleRow(-1.0, 1.0, 0.1, 0.0)},
    {P::ISP_IMAGE_CONTRAST, DoubleRow(-5.0, 5.0, 0.1, 0.0)},
    {P::ISP_IMAGE_SATURATION, DoubleRow(0.0, 5.0, 0.1, 1.0)},
    {P::ISP_IMAGE_SHARPNESS, DoubleRow(-2.0, 2.0, 0.1, 0.0)},
    {P::ISP_IMAGE_DENOISE, DoubleRow(-2.0, 2.0, 0.1, 0.0)},
    {P::ISP_IMAGE_FLICK_MODE, IntRow(0, 3, 1, 0)},
    {P::ISP_IMAGE_JPEG_QUALITY, IntRow(0, 255, 1, 233)},
    {P::ISP_IMAGE_ZOOM, DoubleRow(1.0, 8.0, 0.1, 1.0)},
    {P::ISP_IMAGE_PAN, DoubleRow(0.0, 1.0, 0.1, 0.5)},
    {P::ISP_IMAGE_TILT, DoubleRow(0.0, 1.0, 0.1, 0.5)},
    {P::ISP_IMAGE_GAMMA, DoubleRow(0.4, 7.9, 0.1, 2.2)},
    {P::ISP_IMAGE_SPECIAL_EFFECT_MODE, IntRow(0, 4, 1, 0)},
    {P::ISP_IMAGE_FLIP_MODE, IntRow(0, 3, 1, 0)},
}};

const ISPPropertyRange* FindISPPropertyRange(LX_ISP_IMAGE_PROPERTIES property) {
    for (const ISPPropertyRow& row : ispPropertyRanges) {
        if (row.property == property) {
            return &row.range;
        }
    }
    return nullptr;
}

int ISPRangeValueToInt(const ISPPropertyValue& value, int scale) {
    if (const int* integer = std::get_if<int>(&value)) {
        return *integer * scale;
    }
    return TruncateToInt(static_cast<double>(scale) * std::get<double>(value));
}

ISPIntRange ISPPropertyIntRange(const ISPPropertyRange& range) {
    // For brightness, -1.0 to 1.0 in steps of 0.1 with default 0.0, this gives -10, 10, 1 and 0.
    return {ISPRangeValueToInt(range.minValue, range.scale),
            ISPRangeValueToInt(range.maxValue, range.scale),
            ISPRangeValueToInt(range.stepValue, range.scale),
            ISPRangeValueToInt(range.defaultValue, range.scale)};
}

double ISPIntToDouble(int value, const ISPPropertyRange& range) {
    return static_cast<double>(value) / static_cast<double>(range.scale);
}

int ISPDoubleToInt(double value, const ISPPropertyRange& range) {
    // Rounding to hundredths first absorbs floating noise: 0.2999999 becomes 0.3 and gives 3,
    // where truncating 2.999999 directly would give 2.
    double hundredths = std::round(value * 100.0) / 100.0;
    return TruncateToInt(hundredths * static_cast<double>(range.scale));
}
