/*
 * Builds frame-interval and frame-size entries of a board description from short argument lists,
 * merges boards, and looks up described devices by number or name. Every lookup goes through one
 * generic find that returns a pointer into the board's own vectors, or null when nothing matches.
 * Those pointers are invalidated once the vector they point into reallocates, so a test should
 * finish tweaking a found device before appending to the same list.
 */
#include "BoardDescription.h"

#include <algorithm>

namespace board {

// Each rate becomes the interval {1, rate}, so Fps({30, 15}) gives 1/30 then 1/15; the type stays
// at the DISCRETE default, and a rate of 0 passes through as denominator 0.
FrameIntervals FrameIntervals::Fps(const std::vector<uint32_t>& rates) {
    FrameIntervals intervals;
    for (uint32_t rate : rates) {
        intervals.discrete.push_back({1, rate});
    }
    return intervals;
}

FrameIntervals FrameIntervals::Stepwise(Fraction min, Fraction max, Fraction step) {
    FrameIntervals intervals;
    intervals.type = V4L2_FRMIVAL_TYPE_STEPWISE;
    intervals.min = min;
    intervals.max = max;
    intervals.step = step;
    return intervals;
}

FrameIntervals FrameIntervals::Continuous(Fraction min, Fraction max) {
    // Reuses Stepwise with a 1/1 step, the step reported for CONTINUOUS, and only then overrides
    // the type.
    FrameIntervals intervals = Stepwise(min, max, {1, 1});
    intervals.type = V4L2_FRMIVAL_TYPE_CONTINUOUS;
    return intervals;
}

FrameSize FrameSize::Discrete(uint32_t width, uint32_t height, FrameIntervals intervals) {
    FrameSize size;
    size.width = width;
    size.height = height;
    size.intervals = std::move(intervals);
    return size;
}

FrameSize FrameSize::Stepwise(uint32_t minWidth, uint32_t maxWidth, uint32_t stepWidth,
                              uint32_t minHeight, uint32_t maxHeight, uint32_t stepHeight,
                              FrameIntervals intervals) {
    FrameSize size;
    size.type = V4L2_FRMSIZE_TYPE_STEPWISE;
    size.minWidth = minWidth;
    size.maxWidth = maxWidth;
    size.stepWidth = stepWidth;
    size.minHeight = minHeight;
    size.maxHeight = maxHeight;
    size.stepHeight = stepHeight;
    size.intervals = std::move(intervals);
    return size;
}

FrameSize FrameSize::Continuous(uint32_t minWidth, uint32_t maxWidth, uint32_t minHeight,
                                uint32_t maxHeight, FrameIntervals intervals) {
    // Same pattern as for intervals: steps of 1 in both dimensions, then the type becomes
    // CONTINUOUS; width and height stay 0, as only DISCRETE uses them.
    FrameSize size = Stepwise(minWidth, maxWidth, 1, minHeight, maxHeight, 1, std::move(intervals));
    size.type = V4L2_FRMSIZE_TYPE_CONTINUOUS;
    return size;
}

MbusFrameSize MbusFrameSize::Fixed(uint32_t width, uint32_t height,
                                   const std::vector<uint32_t>& fps) {
    // Min and max are the same width and height, and each fps becomes a 1/fps interval, as in
    // FrameIntervals::Fps.
    MbusFrameSize size{width, width, height, height, {}};
    for (uint32_t rate : fps) {
        size.intervals.push_back({1, rate});
    }
    return size;
}

// Appends in place with this board's entries first and no deduplication, so two merged presets
// that reuse a node number are left for EmulatedBoard to refuse.
Board& Board::Merge(const Board& other) {
    usbCameras.insert(usbCameras.end(), other.usbCameras.begin(), other.usbCameras.end());
    mediaDevices.insert(mediaDevices.end(), other.mediaDevices.begin(), other.mediaDevices.end());
    videoNodes.insert(videoNodes.end(), other.videoNodes.begin(), other.videoNodes.end());
    subdevs.insert(subdevs.end(), other.subdevs.begin(), other.subdevs.end());
    i2cAdapters.insert(i2cAdapters.end(), other.i2cAdapters.begin(), other.i2cAdapters.end());
    devLinks.insert(devLinks.end(), other.devLinks.begin(), other.devLinks.end());
    return *this;
}

namespace {
template <typename Container, typename Predicate>
auto FindIn(Container& items, Predicate matches) -> decltype(&items.front()) {
    auto found = std::find_if(items.begin(), items.end(), matches);
    return found != items.end() ? &*found : nullptr;
}

// Video nodes live in the board and in its USB cameras.
template <typename Predicate>
VideoNode* FindVideoNodeIn(Board& board, Predicate matches) {
    // The board's own nodes are searched before any camera's, and cameras in their order, so a
    // number present in both resolves to the board-level node.
    if (VideoNode* node = FindIn(board.videoNodes, matches)) {
        return node;
    }
    for (UsbCamera& camera : board.usbCameras) {
        if (VideoNode* node = FindIn(camera.videoNodes, matches)) {
            return node;
        }
    }
    return nullptr;
}

}  // namespace

VideoNode* Board::FindVideoNode(int number) {
    return FindVideoNodeIn(*this,
                           [number](const VideoNode& node) { return node.number == number; });
}

VideoNode* Board::FindVideoNode(const std::string& name) {
    return FindVideoNodeIn(*this, [&](const VideoNode& node) {
        // An unnamed node is matched by its card, the same fallback its sysfs "name" uses.
        return (node.name.empty() ? node.card : node.name) == name;
    });
}

SubdevNode* Board::FindSubdev(const std::string& name) {
    return FindIn(subdevs, [&](const SubdevNode& node) { return node.name == name; });
}

MediaDevice* Board::FindMediaDevice(int number) {
    return FindIn(mediaDevices,
                  [number](const MediaDevice& device) { return device.number == number; });
}

I2cAdapter* Board::FindI2cAdapter(int number) {
    return FindIn(i2cAdapters,
                  [number](const I2cAdapter& adapter) { return adapter.number == number; });
}

std::string DevicePath(const VideoNode& node) {
    return "/dev/video" + std::to_string(node.number);
}
std::string DevicePath(const SubdevNode& node) {
    return "/dev/v4l-subdev" + std::to_string(node.number);
}
std::string DevicePath(const MediaDevice& device) {
    return "/dev/media" + std::to_string(device.number);
}
std::string DevicePath(const I2cAdapter& adapter) {
    return "/dev/i2c-" + std::to_string(adapter.number);
}

MediaEntity* FindEntity(MediaDevice& device, const std::string& name) {
    return FindIn(device.entities, [&](const MediaEntity& entity) { return entity.name == name; });
}

int RemoveLinks(MediaDevice& device, const std::string& source, const std::string& sink) {
    // The size is taken before erase-remove so the difference is the count removed; matching is by
    // entity names only, so every link between the pair goes, whatever its pads or flags.
    const auto before = device.links.size();
    device.links.erase(std::remove_if(device.links.begin(), device.links.end(),
                                      [&](const MediaLink& link) {
                                          return link.source == source && link.sink == sink;
                                      }),
                       device.links.end());
    return static_cast<int>(before - device.links.size());
}

}  // namespace board
