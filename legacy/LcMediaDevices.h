// The media devices of the board, as legacy discovery and the capture set-up walk them.
#pragma once

#include <functional>

#include "foundation/MediaDevice.h"
#include "legacy/LrLog.h"

// A message with the "[function][line] " prefix of the operation `function` names, for helpers
// and callbacks that log on an operation's behalf.
#define LR_LOG_UNDER(method, function, format, ...) \
    LR_PLAIN(method, "[%s][%d] " format, function, __LINE__, ##__VA_ARGS__)

// Calls `examine` with every media device under /dev/ (entries named "media" and at least six
// characters long, in the order the system lists them) whose graph could be read, until it
// returns true. The others are reported at debug level under the name `caller`.
void ForEachMediaDevice(const char* caller,
                        const std::function<bool(libcamera::MediaDevice&)>& examine);
