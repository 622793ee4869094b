/*
 * Walks the entries of /dev/ in directory order, builds a libcamera MediaDevice for each name
 * starting with "media" and at least six characters long, and passes each one whose graph
 * populates to the caller's callback. Each examined device is released before the next, and a
 * callback returning true ends the walk.
 */
#include "legacy/LcMediaDevices.h"

#include <cstring>
#include <string>

#include "foundation/UniqueFD.h"
#include "legacy/LrLog.h"

namespace {

// The populate result for a device another holder already has open; it is logged as such and
// skipped rather than reported as a failure.
constexpr int kMediaBusy = -16;

}  // namespace

void ForEachMediaDevice(const std::function<bool(libcamera::MediaDevice&)>& examine,
                        LxLogSite site) {
    UniqueDir dir(::opendir("/dev/"));
    if (!dir) {
        return;
    }
    while (const dirent* found = ::readdir(dir.get())) {
        const std::string name = found->d_name;
        if (name.size() < 6 || name.compare(0, 5, "media") != 0) {
            continue;
        }
        const std::string path = "/dev/" + name;
        libcamera::MediaDevice media(path);
        const int populated = media.populate();
        if (populated == kMediaBusy) {
            LR_DEBUG_AT(site, "MediaDevice already open: %s", path.c_str());
            continue;
        }
        if (populated < 0) {
            LR_DEBUG_AT(site, "Failed to open media device at %s : [%s]", path.c_str(),
                        std::strerror(-populated));
            continue;
        }
        const bool done = examine(media);
        media.release();
        if (done) {
            return;
        }
    }
}
