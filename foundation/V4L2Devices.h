// Listing of the V4L2 video nodes under /dev, grouped into one entry per physical device.
#pragma once

#include <set>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

namespace v4l2 {
namespace devices {

struct DEVICE_INFO {
    // Card name; for a node that answers only the media-device query, the media model (or the
    // media driver name when the model is empty).
    std::string device_name;
    // Bus information, the grouping key; media fallback: the media bus information, or
    // "platform:" + the media driver name when that is empty.
    std::string bus_info;
    // V4L2 driver name, at most 15 characters; empty for the media fallback.
    std::string driver;
    // The device's video node paths in ascending string order (/dev/video10 before /dev/video2).
    std::vector<std::string> device_paths;
    // Those of its nodes that capture video (single- or multi-planar), in ascending numeric
    // order (/dev/video9 before /dev/video10): a USB camera is listed by the first of them,
    // never by a metadata node, whose place among `device_paths` depends on the numbers.
    std::vector<std::string> capture_paths;
};

// Thrown by both listings when "/dev/" or a node cannot be opened for want of a descriptor or of
// memory: the board was not read, which is not the same as a board without cameras.
class ListingShortOfResources : public std::system_error {
public:
    using std::system_error::system_error;
};

// Whether an open() failed for want of a descriptor or of memory (the process's or the
// system's), rather than because of the file itself.
bool IsShortOfResources(int error);

// Throws ListingShortOfResources for `error` when IsShortOfResources(error), naming `what`.
void ThrowIfShortOfResources(int error, const std::string& what);

// Appends one entry per device found under /dev/ to `devices`, in ascending order of bus
// information, behind the entries already there. Nodes whose path is in `exclude` are neither
// opened nor listed. Errors are logged; what was appended before one stays. Only
// ListingShortOfResources leaves it (logged as well), so that discovery reports it.
void list(std::vector<DEVICE_INFO>& devices, std::set<std::string> exclude);

// The legacy interface's form of the same listing: silent, and its errors (the folder that cannot
// be read, the regular expression, memory) leave it as exceptions for the caller to catch.
void list(std::vector<DEVICE_INFO>& devices, std::unordered_set<std::string> exclude);

}  // namespace devices
}  // namespace v4l2
