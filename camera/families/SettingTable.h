// How the module families describe their settings: each family writes every setting once, as a
// table entry with its inclusive range and the message its setter logs for a value outside it,
// and, for a mode setting, the codes its register holds for modes 0, 1, ... One range check and
// one mode-code look-up serve every family.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "camera/formats/ModeCodes.h"
#include "foundation/LxLogger.h"

// How a family words the message of a value outside a setting's range. Each wording is one fixed
// format taking the setting's name, its minimum and its maximum, after the "[function][line]"
// prefix of the setter that refused the value.
enum class RangeWording {
    Silent,        // refused without a message
    Plain,         // "[f][l] <name> Range: <min> ~ <max>"
    Sentence,      // "[f][l] <name> Range: <min> ~ <max>."
    Factor,        // "[f][l] <name> Range: <min> ~ <max>x."
    Milliseconds,  // "[f][l]<name> range: <min> ~ <max> ms." (the text follows the prefix at once)
};

// A setting's inclusive range and how a refusal of it reads.
template <typename T>
struct SettingRange {
    T minimum;
    T maximum;
    const char* name;  // as the message names the setting; nullptr for a silent refusal
    RangeWording wording;
};

// A setting held as a fixed-point word: the word's register and encoding (`Word`, a control of
// the family's codec) and the setting's range.
template <typename Word>
struct FixedPointSetting {
    Word word;
    SettingRange<double> range;
};

// A setting whose register holds one code per mode: `codes[m]` stands for mode m, so the modes
// are 0 .. count - 1; `name` and `wording` are those of its range message.
struct ModeSetting {
    const uint16_t* codes;
    size_t count;
    const char* name;
    RangeWording wording;

    constexpr SettingRange<int> Range() const {
        return {0, static_cast<int>(count) - 1, name, wording};
    }
    constexpr ModeCodeTable Codes() const { return {codes, count}; }
};

// A mode setting over a code table of the family's codec.
template <size_t N>
constexpr ModeSetting MakeModeSetting(const std::array<uint16_t, N>& codes, const char* name,
                                      RangeWording wording) {
    return {codes.data(), N, name, wording};
}

namespace settingtable {
template <typename T>
struct Same {
    using type = T;
};
void LogRangeRefusal(const SettingRange<int>& range, const LxLogSite& site);
void LogRangeRefusal(const SettingRange<double>& range, const LxLogSite& site);
}  // namespace settingtable

// The range check of every setter: true when `value` lies in `range` (NaN does not). Outside it,
// logs the range's message at error level with the function and line of `site` (by default the
// caller's), then the minimum and the maximum, and returns false.
template <typename T>
bool CheckRange(const SettingRange<T>& range, typename settingtable::Same<T>::type value,
                LxLogSite site = {}) {
    // Written so that NaN compares out of range.
    if (value >= range.minimum && value <= range.maximum) {
        return true;
    }
    settingtable::LogRangeRefusal(range, site);
    return false;
}

// The code of `mode`; false (code untouched) for a mode outside the table, negative included.
bool CodeForMode(const ModeSetting& setting, int mode, uint16_t& code);

// The mode of the code that register `reg` held. A code outside the table is no mode: it is
// logged at error level for `site` (by default the caller) as "Failed to read the mode of
// register 0x<reg>: unknown code 0x<code>", `mode` is left as it was and the result is false.
bool ModeForCode(const ModeSetting& setting, uint16_t reg, uint16_t code, int& mode,
                 LxLogSite site = {});
