// What every legacy export does around its work: refuse a null handle, and turn an exception
// that escapes the work into the export's failure result and a log line. Nothing leaves an
// export with C linkage by an exception.
#pragma once

#include <utility>

#include "foundation/CallGuard.h"
#include "legacy/LrLog.h"

class LentaraCam;

namespace lccall {

// The guards take the export's place as their last, defaulted parameter: the compiler fills in
// the function the guard is called from (the export) and the line of that call, so each line
// names the export and its own entry.

// Logs an escaped exception or a refusal; logging itself must not throw out of an export either.
inline void LogEscaped(const LxLogSite& site, const char* what) noexcept {
    try {
        LR_ERROR_AT(site, "%s", what);
    } catch (...) {
    }
}

template <typename Result, typename Work>
Result Guard(Result failure, Work&& work, LxLogSite site = {}) noexcept {
    return GuardCall(failure, std::forward<Work>(work),
                     [&site](const char* what) { LogEscaped(site, what); });
}

template <typename Work>
void GuardVoid(Work&& work, LxLogSite site = {}) noexcept {
    GuardVoidCall(std::forward<Work>(work), [&site](const char* what) { LogEscaped(site, what); });
}

template <typename Result, typename Work>
Result WithHandle(const LentaraCam* camera, Result failure, Work&& work,
                  LxLogSite site = {}) noexcept {
    if (camera == nullptr) {
        LogEscaped(site, "Invalid Camera Pointer");
        return failure;
    }
    return Guard<Result>(failure, std::forward<Work>(work), site);
}

}  // namespace lccall
