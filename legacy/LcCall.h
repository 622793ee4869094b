// What every legacy export does around its work: refuse a null handle, and turn an exception
// that escapes the work into the export's failure result and a log line. Nothing leaves an
// export with C linkage by an exception.
#pragma once

#include <exception>
#include <utility>

#include "legacy/LrLog.h"

class LentaraCam;

namespace lccall {

// Logs an escaped exception; logging itself must not throw out of an export either.
inline void LogEscaped(const char* function, const char* what) noexcept {
    try {
        if (lrlog) {
            lrlog->error("[%s][%d] %s", function, __LINE__, what);
        }
    } catch (...) {
    }
}

template <typename Result, typename Work>
Result Guard(const char* function, Result failure, Work&& work) noexcept {
    try {
        return std::forward<Work>(work)();
    } catch (const std::exception& error) {
        LogEscaped(function, error.what());
    } catch (...) {
        LogEscaped(function, "unknown exception");
    }
    return failure;
}

template <typename Work>
void GuardVoid(const char* function, Work&& work) noexcept {
    try {
        std::forward<Work>(work)();
    } catch (const std::exception& error) {
        LogEscaped(function, error.what());
    } catch (...) {
        LogEscaped(function, "unknown exception");
    }
}

template <typename Result, typename Work>
Result WithHandle(const char* function, const LentaraCam* camera, Result failure,
                  Work&& work) noexcept {
    if (camera == nullptr) {
        LogEscaped(function, "Invalid Camera Pointer");
        return failure;
    }
    return Guard<Result>(function, failure, std::forward<Work>(work));
}

}  // namespace lccall
