#include "camera/families/SettingTable.h"

namespace {

template <typename T>
void LogRefusal(const SettingRange<T>& range, const LxLogSite& site) {
    if (range.name == nullptr) {
        return;
    }
    const auto level = spdlog::level::err;
    switch (range.wording) {
        case RangeWording::Silent:
            return;
        case RangeWording::Plain:
            LxLogAt(level, site, "{} Range: {} ~ {}", range.name, range.minimum, range.maximum);
            return;
        case RangeWording::Sentence:
            LxLogAt(level, site, "{} Range: {} ~ {}.", range.name, range.minimum, range.maximum);
            return;
        case RangeWording::Factor:
            LxLogAt(level, site, "{} Range: {} ~ {}x.", range.name, range.minimum, range.maximum);
            return;
        case RangeWording::Milliseconds:
            // The one wording whose text follows the prefix without a space, which LxLogAt
            // always puts there: the prefix is written here with the same site.
            LxLogger::m_logger->log(level, "[{}][{}]{} range: {} ~ {} ms.", site.function,
                                    site.line, range.name, range.minimum, range.maximum);
            return;
    }
}

}  // namespace

namespace settingtable {

void LogRangeRefusal(const SettingRange<int>& range, const LxLogSite& site) {
    LogRefusal(range, site);
}

void LogRangeRefusal(const SettingRange<double>& range, const LxLogSite& site) {
    LogRefusal(range, site);
}

}  // namespace settingtable

bool CodeForMode(const ModeSetting& setting, int mode, uint16_t& code) {
    return CodeOfMode(setting.Codes(), mode, code);
}

bool ModeForCode(const ModeSetting& setting, uint16_t reg, uint16_t code, int& mode,
                 LxLogSite site) {
    if (ModeOfCode(setting.Codes(), code, mode)) {
        return true;
    }
    // Reporting the caller's old value as the mode would pass a guess off as the module's.
    LxLogAt(spdlog::level::err, site,
            "Failed to read the mode of register 0x{:04X}: unknown code 0x{:04X}", reg, code);
    return false;
}
