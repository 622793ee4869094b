// The media devices of the board, as legacy discovery and the capture set-up walk them.
#pragma once

#include <functional>

#include "foundation/LogSite.h"
#include "foundation/MediaDevice.h"

// Calls `examine` with every media device under /dev/ (entries named "media" and at least six
// characters long, in the order the system lists them) whose graph could be read, until it
// returns true. The others are reported at debug level under `site` (the caller, by default).
void ForEachMediaDevice(const std::function<bool(libcamera::MediaDevice&)>& examine,
                        LxLogSite site = {});
