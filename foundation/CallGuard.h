// Work run so that nothing it throws leaves the caller: both interfaces' exports and public
// functions run their work this way, each reporting what escaped through its own logger.
#pragma once

#include <exception>
#include <utility>

// Runs `work` and gives its result; whatever it throws instead gives `failure`, after `report`
// has been called with the text of what escaped (the exception's own, or "unknown exception").
// `report` must not throw.
template <typename Result, typename Work, typename Report>
Result GuardCall(Result failure, Work&& work, Report&& report) noexcept {
    try {
        return std::forward<Work>(work)();
    } catch (const std::exception& error) {
        report(error.what());
    } catch (...) {
        report("unknown exception");
    }
    return failure;
}

// The same for work without a result: what escapes is only reported.
template <typename Work, typename Report>
void GuardVoidCall(Work&& work, Report&& report) noexcept {
    try {
        std::forward<Work>(work)();
    } catch (const std::exception& error) {
        report(error.what());
    } catch (...) {
        report("unknown exception");
    }
}
