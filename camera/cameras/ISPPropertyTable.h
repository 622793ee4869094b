// The constant ISP property table: for every LX_ISP_IMAGE_PROPERTIES value its range, step and
// default, and how its value crosses the API as an int (int rows as the value itself, double rows
// as the value times 10, so the API speaks in tenths).
//
// The table is constant-initialised data: it is complete before any static initialiser of any
// file runs and is never changed. Its order matters: the default walk of the ISP cameras goes
// through the rows from the last to the first, so that the exposure mode is written last.
#pragma once

#include <array>
#include <cstddef>
#include <variant>

#include <LentaraSDK/LentaraSDK.h>

using ISPPropertyValue = std::variant<int, double>;

constexpr int kISPValueTypeInt = 0;
constexpr int kISPValueTypeDouble = 1;

struct ISPPropertyRange {
    ISPPropertyValue minValue;
    ISPPropertyValue maxValue;
    ISPPropertyValue stepValue;
    ISPPropertyValue defaultValue;
    int valueType;  // kISPValueTypeInt: the four values are int; kISPValueTypeDouble: double
    int scale;      // factor between the value and its int form at the API: 1 or 10
};

struct ISPPropertyRow {
    LX_ISP_IMAGE_PROPERTIES property;
    ISPPropertyRange range;
};

constexpr size_t kISPPropertyCount = 21;

// Every property but ISP_IMAGE_PROP_MAX, in table order.
extern const std::array<ISPPropertyRow, kISPPropertyCount> ispPropertyRanges;

// The row of `property`; nullptr for a number without a row (ISP_IMAGE_PROP_MAX, -1, ...).
const ISPPropertyRange* FindISPPropertyRange(LX_ISP_IMAGE_PROPERTIES property);

inline bool IsDoubleProperty(const ISPPropertyRange& range) {
    return range.valueType == kISPValueTypeDouble;
}

// The int form of a row value (a range bound, the step or the default): int values times the
// scale, double values times the scale truncated toward zero (gamma 0.4 .. 7.9 gives 4 .. 79).
int ISPRangeValueToInt(const ISPPropertyValue& value, int scale);

struct ISPIntRange {
    int min = 0;
    int max = 0;
    int step = 0;
    int def = 0;
};

// The int forms of a row's four values.
ISPIntRange ISPPropertyIntRange(const ISPPropertyRange& range);

// An API int to the double a double property's setter takes: value / scale (5 gives 0.5).
double ISPIntToDouble(int value, const ISPPropertyRange& range);

// A double property's getter value to its API int: rounded to hundredths (halves away from
// zero), times the scale, truncated toward zero (0.29 gives 2, -0.15 gives -1, 2.2 gives 22).
// A value whose int form lies beyond int saturates; NaN gives 0.
int ISPDoubleToInt(double value, const ISPPropertyRange& range);
