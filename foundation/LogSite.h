// Where a message comes from: the function and source line of the "[function][line]" prefix, one
// mechanism for both loggers (the current interface's and the legacy one's).
#pragma once

// Made with no arguments it names the place that made it, and as a defaulted parameter
// (`LxLogSite site = {}`) the caller of the function that takes it: the compiler fills both in at
// the call site, so a helper that reports on behalf of an operation names that operation without
// its callers passing anything.
//
// Made from a name alone it names that operation at the line where it is made. That is the form
// for an operation whose messages carry another name than its C++ function (an export whose work
// a differently named function does): the name is given once, at the top of the operation, and
// each message or helper call made from it takes its own line.
struct LxLogSite {
    constexpr LxLogSite(const char* function = __builtin_FUNCTION(), int line = __builtin_LINE())
        : function(function), line(line) {}
    const char* function;
    int line;
};
