// The ioctl answers of the emulated nodes. Runs on umockdev's worker thread: every access to node
// state holds the board's mutex, which is dropped while a plugged-in model runs.
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <linux/uvcvideo.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/V4L2SubdevRouting.h"
#include "BoardState.h"

namespace board {
namespace {

using Lock = std::unique_lock<std::mutex>;

// The arguments of one call. Resolved client memory stays referenced until the call is
// completed, so umockdev copies what the handler wrote back into the client.
class IoctlArgs {
public:
    // Keeps the client's argument block. Value reads it as a plain number, while Struct treats its
    // first bytes as a pointer to resolve.
    explicit IoctlArgs(UMockdevIoctlClient* client) : arg_(umockdev_ioctl_client_get_arg(client)) {}

    // The argument itself, for requests that pass a value rather than a pointer.
    unsigned long Value() const {
        // The value starts at zero and at most sizeof(unsigned long) bytes are copied, so an
        // argument shorter than that leaves the remaining bytes zero.
        unsigned long value = 0;
        std::memcpy(&value, arg_->data,
                    std::min(sizeof(value), static_cast<std::size_t>(arg_->data_len)));
        return value;
    }

    // The structure the argument points to; null (error EFAULT) when it cannot be read.
    template <typename T>
    T* Struct(int& error) {
        // Resolves the pointer held at offset 0 of the argument and remembers the result as top_.
        // Pointer and PointerValue read members of this structure, so Struct must run before
        // either of them.
        UMockdevIoctlData* data = Resolve(arg_, 0, sizeof(T), error);
        top_ = data;
        return data != nullptr ? reinterpret_cast<T*>(data->data) : nullptr;
    }

    // The block of `len` bytes a pointer at `offset` of the structure points to. Null pointers
    // and unreadable memory give null with error EFAULT.
    uint8_t* Pointer(std::size_t offset, std::size_t len, int& error) {
        // Offsets are measured inside the structure from the last Struct call. Without one, top_
        // is null and Resolve reports EFAULT.
        UMockdevIoctlData* data = Resolve(top_, offset, len, error);
        return data != nullptr ? data->data : nullptr;
    }

    // The same for a pointer inside a block resolved before (the buffers of I2C messages).
    uint8_t* PointerIn(const uint8_t* block, std::size_t offset, std::size_t len, int& error) {
        // Only blocks returned by an earlier Resolve are in held_, so a block from anywhere else
        // gives EFAULT.
        for (const auto& held : held_) {
            if (held->data == block) {
                UMockdevIoctlData* data = Resolve(held.get(), offset, len, error);
                return data != nullptr ? data->data : nullptr;
            }
        }
        error = EFAULT;
        return nullptr;
    }

    // A pointer member's value, to tell a null pointer from a real one.
    uint64_t PointerValue(std::size_t offset) const {
        // The value starts at zero and only sizeof(void*) bytes are copied, so with 4-byte
        // pointers the upper half stays zero and the test against zero still works.
        uint64_t value = 0;
        std::memcpy(&value, top_->data + offset, sizeof(void*));
        return value;
    }

private:
    UMockdevIoctlData* Resolve(UMockdevIoctlData* parent, std::size_t offset, std::size_t len,
                               int& error) {
        // EFAULT is set up front so every early return reports it; it is cleared only once a block
        // has been resolved.
        error = EFAULT;
        // The whole pointer member must lie inside the parent block. Zero lengths are refused
        // here, so callers skip empty blocks before they ask.
        if (parent == nullptr || len == 0 ||
            offset + sizeof(void*) > static_cast<std::size_t>(parent->data_len)) {
            return nullptr;
        }
        uint64_t address = 0;
        std::memcpy(&address, parent->data + offset, sizeof(void*));
        // A null pointer is answered with EFAULT without asking umockdev to resolve it.
        if (address == 0) {
            return nullptr;
        }
        // Any GError from the resolve is dropped; the caller sees every failure as EFAULT.
        GErrorSlot failure;
        UMockdevIoctlData* data = umockdev_ioctl_data_resolve(parent, offset, len, failure.Out());
        if (data == nullptr) {
            return nullptr;
        }
        // Every resolved block is held until the arguments object goes away. This lets PointerIn
        // find it again as a parent for nested pointers.
        held_.emplace_back(data);
        error = 0;
        return data;
    }

    // The raw argument block of the call.
    UMockdevIoctlData* arg_;
    // The structure resolved by the last Struct call; null until then.
    UMockdevIoctlData* top_ = nullptr;
    // References to every block resolved during this call, in the order they were resolved.
    std::vector<GObjectPtr<UMockdevIoctlData>> held_;
};

// The outcome of an answer: ioctl result and errno.
struct Answer {
    // A result of -1 with a nonzero error is a failure; successful answers keep error 0.
    long result = 0;
    int error = 0;
};
// The standard failure answer: result -1 and the given errno.
Answer Fail(int error) {
    return {-1, error};
}

// The target is zero-filled and at most N-1 bytes are copied, so it always ends in a NUL. For
// example, a 40-character name in a 32-byte field keeps 31 characters.
template <std::size_t N>
void CopyText(char (&target)[N], const std::string& text) {
    std::memset(target, 0, N);
    std::strncpy(target, text.c_str(), N - 1);
}
template <std::size_t N>
void CopyText(__u8 (&target)[N], const std::string& text) {
    std::memset(target, 0, N);
    std::memcpy(target, text.data(), std::min(text.size(), N - 1));
}

// ---- controls (video nodes and sub-devices) ----

Control* FindControl(NodeState& node, uint32_t id) {
    // A node without a control table has no controls, so every lookup ends in EINVAL upstream.
    if (node.controls == nullptr) {
        return nullptr;
    }
    // This is a linear search; if ids repeat, the first entry with the id wins.
    for (Control& control : *node.controls) {
        if (control.id == id) {
            return &control;
        }
    }
    return nullptr;
}

// Only numeric control types are limited to range and step; values of other types are stored as
// given.
int32_t ClampToControl(const Control& control, int32_t value) {
    if (control.type != V4L2_CTRL_TYPE_INTEGER && control.type != V4L2_CTRL_TYPE_BOOLEAN &&
        control.type != V4L2_CTRL_TYPE_MENU && control.type != V4L2_CTRL_TYPE_INTEGER_MENU) {
        return value;
    }
    // The work is done in 64 bits so that offset plus half a step cannot overflow. The value is
    // rounded to the nearest step counted from the minimum and pulled back one step if that passes
    // the maximum. With min 0, max 10, step 4: a value of 9 gives (9+2)/4*4 = 8, and a value of 10
    // gives 12, which is above 10, so it becomes 8.
    int64_t clamped = std::clamp<int64_t>(value, control.minimum, control.maximum);
    if (control.step > 1) {
        const int64_t offset = clamped - control.minimum;
        clamped = control.minimum + (offset + control.step / 2) / control.step * control.step;
        if (clamped > control.maximum) {
            clamped -= control.step;
        }
    }
    return static_cast<int32_t>(clamped);
}

// A plugged-in control model takes precedence over the node's table for every control request. The
// board lock is dropped only for the model call and is held again before returning.
Answer ControlIoctl(NodeState& node, unsigned long request, IoctlArgs& args, Lock& lock) {
    int error = 0;
    if (request == VIDIOC_QUERYCTRL) {
        auto* query = args.Struct<v4l2_queryctrl>(error);
        if (query == nullptr) {
            return Fail(error);
        }
        // The model is read into a local before unlocking, so the call does not read node state
        // while the lock is down.
        if (auto model = node.controlModel) {
            lock.unlock();
            const int result = model->QueryControl(*query);
            lock.lock();
            // The model returns 0 or an errno value, which becomes the answer's error.
            return result == 0 ? Answer{} : Fail(result);
        }
        const Control* found = nullptr;
        // With the next-control flag, the answer is the control with the smallest id above the
        // masked id, whatever the table order. With ids 5, 9, 7 in that order, a query for 5 with
        // the flag set gets 7. Masked id 0 gives the smallest id.
        if (query->id & V4L2_CTRL_FLAG_NEXT_CTRL) {
            const uint32_t after =
                query->id & ~(V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND);
            // Over the node's own table: `found` must point into it, not into a copy.
            if (node.controls != nullptr) {
                for (const Control& control : *node.controls) {
                    if (control.id > after && (found == nullptr || control.id < found->id)) {
                        found = &control;
                    }
                }
            }
        } else {
            found = FindControl(node, query->id);
        }
        if (found == nullptr) {
            return Fail(EINVAL);
        }
        // The whole structure is cleared first, so reserved fields and anything not set below read
        // as zero.
        std::memset(query, 0, sizeof(*query));
        query->id = found->id;
        query->type = found->type;
        CopyText(query->name, found->name);
        query->minimum = found->minimum;
        query->maximum = found->maximum;
        query->step = found->step;
        query->default_value = found->defaultValue;
        query->flags = found->flags;
        return {};
    }

    // Only G_CTRL and S_CTRL reach this point, and both use v4l2_control.
    auto* control = args.Struct<v4l2_control>(error);
    if (control == nullptr) {
        return Fail(error);
    }
    if (auto model = node.controlModel) {
        lock.unlock();
        int result = 0;
        // The caller's value is overwritten only when the model reports success.
        if (request == VIDIOC_G_CTRL) {
            int32_t value = 0;
            result = model->GetControl(control->id, value);
            if (result == 0) {
                control->value = value;
            }
        } else {
            result = model->SetControl(control->id, control->value);
        }
        lock.lock();
        return result == 0 ? Answer{} : Fail(result);
    }
    Control* found = FindControl(node, control->id);
    if (found == nullptr) {
        return Fail(EINVAL);
    }
    if (request == VIDIOC_G_CTRL) {
        // A write-only control refuses reads with EACCES.
        if (found->flags & V4L2_CTRL_FLAG_WRITE_ONLY) {
            return Fail(EACCES);
        }
        control->value = found->value;
        return {};
    }
    // When a control is both disabled and read-only, disabled wins: it gives EINVAL, while
    // read-only alone gives EACCES.
    if (found->flags & (V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_DISABLED)) {
        return Fail(found->flags & V4L2_CTRL_FLAG_DISABLED ? EINVAL : EACCES);
    }
    // The clamped value is stored and also written back, so the caller sees the value that was
    // applied rather than the one it asked for.
    found->value = ClampToControl(*found, control->value);
    control->value = found->value;
    return {};
}

// These three requests go to ControlIoctl on both video and sub-device nodes.
bool IsControlRequest(unsigned long request) {
    return request == VIDIOC_G_CTRL || request == VIDIOC_S_CTRL || request == VIDIOC_QUERYCTRL;
}

// Used by media nodes and by video nodes that answer only the device-info request.
Answer DeviceInfo(const MediaDeviceInfo& info, IoctlArgs& args) {
    int error = 0;
    auto* out = args.Struct<media_device_info>(error);
    if (out == nullptr) {
        return Fail(error);
    }
    std::memset(out, 0, sizeof(*out));
    CopyText(out->driver, info.driver);
    CopyText(out->model, info.model);
    CopyText(out->serial, info.serial);
    CopyText(out->bus_info, info.busInfo);
    out->media_version = info.mediaVersion;
    out->hw_revision = info.hwRevision;
    out->driver_version = info.driverVersion;
    return {};
}

// ---- video nodes ----

uint32_t BufferType(uint32_t caps) {
    // Multi-planar capture is checked before single-planar capture, then metadata capture. Caps
    // with none of these give 0.
    if (caps & V4L2_CAP_VIDEO_CAPTURE_MPLANE) {
        return V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE;
    }
    if (caps & V4L2_CAP_VIDEO_CAPTURE) {
        return V4L2_BUF_TYPE_VIDEO_CAPTURE;
    }
    if (caps & V4L2_CAP_META_CAPTURE) {
        return V4L2_BUF_TYPE_META_CAPTURE;
    }
    return 0;
}

// Returns the first format with the fourcc, or null when the node has none.
const PixelFormat* FindFormat(const VideoNode& node, uint32_t fourcc) {
    for (const PixelFormat& format : node.formats) {
        if (format.fourcc == fourcc) {
            return &format;
        }
    }
    return nullptr;
}

// A discrete size must match exactly. Other sizes must lie within their bounds, and stepwise sizes
// must also be on the step grid counted from the minimum, with a step of 0 accepting any value.
// With min width 640 and step 16, 656 is covered but 650 is not. Any other type is covered
// anywhere inside its bounds.
bool Covers(const FrameSize& size, uint32_t width, uint32_t height) {
    if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        return size.width == width && size.height == height;
    }
    if (width < size.minWidth || width > size.maxWidth || height < size.minHeight ||
        height > size.maxHeight) {
        return false;
    }
    if (size.type == V4L2_FRMSIZE_TYPE_STEPWISE) {
        return (size.stepWidth == 0 || (width - size.minWidth) % size.stepWidth == 0) &&
               (size.stepHeight == 0 || (height - size.minHeight) % size.stepHeight == 0);
    }
    return true;
}

// The table position an enumeration's `index` answers: past the end of a table of `size` entries
// the node answers with the last entry when `request` is to be answered endlessly.
uint32_t TableIndex(const NodeState& node, unsigned long request, uint32_t index,
                    std::size_t size) {
    // For example, with 3 entries and index 7 on an endless request, entry 2 is answered. An empty
    // table returns the index unchanged, so the call still fails.
    if (index >= size && size > 0 && node.endless.count(request) != 0) {
        return static_cast<uint32_t>(size - 1);
    }
    return index;
}

// Video nodes handle capability, format, size, interval and extension-unit queries here, and fall
// through to the shared control handler.
Answer VideoIoctl(NodeState& node, unsigned long request, IoctlArgs& args, Lock& lock) {
    const VideoNode& video = node.video;
    int error = 0;
    // Such a node answers only the device-info request and refuses every other request with
    // ENOTTY.
    if (video.mediaInfoOnly) {
        return request == MEDIA_IOC_DEVICE_INFO ? DeviceInfo(*video.mediaInfoOnly, args)
                                                : Fail(ENOTTY);
    }
    switch (request) {
        case VIDIOC_QUERYCAP: {
            auto* cap = args.Struct<v4l2_capability>(error);
            if (cap == nullptr) {
                return Fail(error);
            }
            std::memset(cap, 0, sizeof(*cap));
            CopyText(cap->driver, video.driver);
            CopyText(cap->card, video.card);
            CopyText(cap->bus_info, video.busInfo);
            cap->version = video.version;
            cap->device_caps = video.deviceCaps;
            // capabilities carries the device caps plus V4L2_CAP_DEVICE_CAPS, which tells V4L2
            // callers that device_caps is filled.
            cap->capabilities = video.deviceCaps | V4L2_CAP_DEVICE_CAPS;
            return {};
        }
        case VIDIOC_ENUM_FMT: {
            auto* desc = args.Struct<v4l2_fmtdesc>(error);
            if (desc == nullptr) {
                return Fail(error);
            }
            // The endless mapping is applied before the bounds check. The requested buffer type
            // must match the one derived from the node's caps.
            const uint32_t entry = TableIndex(node, request, desc->index, video.formats.size());
            if (desc->type != BufferType(video.deviceCaps) || entry >= video.formats.size()) {
                return Fail(EINVAL);
            }
            const PixelFormat& format = video.formats[entry];
            // The caller's own index and type are saved before clearing, so in endless mode the
            // reply echoes the requested index, not the table entry that was used.
            const uint32_t index = desc->index, type = desc->type;
            std::memset(desc, 0, sizeof(*desc));
            desc->index = index;
            desc->type = type;
            desc->pixelformat = format.fourcc;
            desc->flags = format.flags;
            CopyText(desc->description, format.description);
            return {};
        }
        case VIDIOC_ENUM_FRAMESIZES: {
            auto* size = args.Struct<v4l2_frmsizeenum>(error);
            if (size == nullptr) {
                return Fail(error);
            }
            const PixelFormat* format = FindFormat(video, size->pixel_format);
            if (format == nullptr) {
                return Fail(EINVAL);
            }
            const uint32_t entry = TableIndex(node, request, size->index, format->sizes.size());
            if (entry >= format->sizes.size()) {
                return Fail(EINVAL);
            }
            const FrameSize& described = format->sizes[entry];
            // The frame-size structure is not cleared; only its type and the matching union member
            // are written.
            size->type = described.type;
            if (described.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                size->discrete = {described.width, described.height};
            } else {
                size->stepwise = {described.minWidth,  described.maxWidth,  described.stepWidth,
                                  described.minHeight, described.maxHeight, described.stepHeight};
            }
            return {};
        }
        case VIDIOC_ENUM_FRAMEINTERVALS: {
            auto* interval = args.Struct<v4l2_frmivalenum>(error);
            if (interval == nullptr) {
                return Fail(error);
            }
            const PixelFormat* format = FindFormat(video, interval->pixel_format);
            if (format == nullptr) {
                return Fail(EINVAL);
            }
            // The first size entry that covers the requested width and height supplies the
            // intervals.
            auto size = std::find_if(
                format->sizes.begin(), format->sizes.end(),
                [&](const FrameSize& s) { return Covers(s, interval->width, interval->height); });
            if (size == format->sizes.end()) {
                return Fail(EINVAL);
            }
            const FrameIntervals& intervals = size->intervals;
            interval->type = intervals.type;
            if (intervals.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
                const uint32_t entry =
                    TableIndex(node, request, interval->index, intervals.discrete.size());
                if (entry >= intervals.discrete.size()) {
                    return Fail(EINVAL);
                }
                const Fraction& f = intervals.discrete[entry];
                interval->discrete = {f.numerator, f.denominator};
                return {};
            }
            // Stepwise and continuous intervals have only index 0.
            if (interval->index != 0) {
                return Fail(EINVAL);
            }
            interval->stepwise.min = {intervals.min.numerator, intervals.min.denominator};
            interval->stepwise.max = {intervals.max.numerator, intervals.max.denominator};
            interval->stepwise.step = {intervals.step.numerator, intervals.step.denominator};
            return {};
        }
        case UVCIOC_CTRL_QUERY: {
            auto* query = args.Struct<uvc_xu_control_query>(error);
            if (query == nullptr) {
                return Fail(error);
            }
            auto model = node.extensionUnit;
            if (!model) {
                // Without an extension-unit model, a uvcvideo node answers ENOENT and any other
                // driver answers ENOTTY.
                return Fail(video.driver == "uvcvideo" ? ENOENT : ENOTTY);
            }
            uint8_t* data = nullptr;
            // A query with size 0 resolves no buffer and hands the model a null data pointer.
            if (query->size > 0) {
                data = args.Pointer(offsetof(uvc_xu_control_query, data), query->size, error);
                if (data == nullptr) {
                    return Fail(error);
                }
            }
            // The query fields are copied before unlocking. data still points into client memory
            // that args holds until the call completes, so the model writes straight into it.
            const uvc_xu_control_query copy = *query;
            lock.unlock();
            const int result =
                model->HandleQuery(copy.unit, copy.selector, copy.query, copy.size, data);
            lock.lock();
            return result == 0 ? Answer{} : Fail(result);
        }
        default:
            break;
    }
    // Requests the switch does not handle may still be control requests, which are shared with
    // sub-devices.
    if (IsControlRequest(request)) {
        return ControlIoctl(node, request, args, lock);
    }
    return Fail(ENOTTY);
}

// ---- media nodes ----

Answer Topology(NodeState& node, IoctlArgs& args) {
    int error = 0;
    auto* topo = args.Struct<media_v2_topology>(error);
    if (topo == nullptr) {
        return Fail(error);
    }
    MediaTopology& graph = node.topology;
    // topologyCalls counts from 0, and calls past the end of versions reuse the last one. With
    // versions {1, 5}, calls 0, 1 and 2 report 1, 5 and 5.
    const std::size_t call = graph.topologyCalls++;
    const uint64_t version = graph.versions[std::min(call, graph.versions.size() - 1)];

    // The kernel fills the counts always and an array only when its pointer is set; an array
    // smaller than the graph fails the whole call with ENOSPC.
    struct Array {
        std::size_t pointerOffset;
        uint32_t capacity;
        const void* records;
        std::size_t count;
        std::size_t recordSize;
    };
    const Array arrays[] = {
        {offsetof(media_v2_topology, ptr_entities), topo->num_entities, graph.entities.data(),
         graph.entities.size(), sizeof(media_v2_entity)},
        {offsetof(media_v2_topology, ptr_interfaces), topo->num_interfaces, graph.interfaces.data(),
         graph.interfaces.size(), sizeof(media_v2_interface)},
        {offsetof(media_v2_topology, ptr_pads), topo->num_pads, graph.pads.data(),
         graph.pads.size(), sizeof(media_v2_pad)},
        {offsetof(media_v2_topology, ptr_links), topo->num_links, graph.links.data(),
         graph.links.size(), sizeof(media_v2_link)},
    };
    // Every array is checked before any is written, so an ENOSPC answer leaves all caller arrays
    // untouched.
    for (const Array& array : arrays) {
        if (args.PointerValue(array.pointerOffset) != 0 && array.capacity < array.count) {
            return Fail(ENOSPC);
        }
    }
    for (const Array& array : arrays) {
        // A null pointer, or a graph part with no records, writes nothing for that array.
        if (args.PointerValue(array.pointerOffset) == 0 || array.count == 0) {
            continue;
        }
        // Only the bytes of the graph's own records are resolved and copied, not the caller's
        // whole capacity.
        uint8_t* target = args.Pointer(array.pointerOffset, array.count * array.recordSize, error);
        if (target == nullptr) {
            return Fail(error);
        }
        std::memcpy(target, array.records, array.count * array.recordSize);
    }
    // The counts are always set to the real sizes, so a call with null pointers learns how large
    // each array must be.
    topo->topology_version = version;
    topo->num_entities = static_cast<uint32_t>(graph.entities.size());
    topo->num_interfaces = static_cast<uint32_t>(graph.interfaces.size());
    topo->num_pads = static_cast<uint32_t>(graph.pads.size());
    topo->num_links = static_cast<uint32_t>(graph.links.size());
    // The override replaces all four counts with one value after the arrays have been filled from
    // the real sizes.
    if (node.reportedTopologyRecords) {
        topo->num_entities = topo->num_interfaces = topo->num_pads = topo->num_links =
            *node.reportedTopologyRecords;
    }
    topo->reserved1 = topo->reserved2 = topo->reserved3 = topo->reserved4 = 0;
    return {};
}

Answer SetupLink(NodeState& node, IoctlArgs& args) {
    int error = 0;
    auto* desc = args.Struct<media_link_desc>(error);
    if (desc == nullptr) {
        return Fail(error);
    }
    MediaTopology& graph = node.topology;
    // dataLinks is keyed by source entity, source pad index, sink entity and sink pad index, and
    // maps to the link's position in graph.links.
    auto found = graph.dataLinks.find(
        {desc->source.entity, desc->source.index, desc->sink.entity, desc->sink.index});
    if (found == graph.dataLinks.end()) {
        return Fail(EINVAL);
    }
    media_v2_link& link = graph.links[found->second];
    const bool enable = desc->flags & MEDIA_LNK_FL_ENABLED;
    const bool enabled = link.flags & MEDIA_LNK_FL_ENABLED;
    // A request that changes nothing succeeds, even on an immutable link.
    if (enable == enabled) {
        return {};
    }
    // Immutable links refuse any real change of state.
    if (link.flags & MEDIA_LNK_FL_IMMUTABLE) {
        return Fail(EINVAL);
    }
    // Only the enabled bit is changed; every other link flag is kept.
    link.flags = (link.flags & ~MEDIA_LNK_FL_ENABLED) | (enable ? MEDIA_LNK_FL_ENABLED : 0);
    return {};
}

// Media requests never call a model, so they run with the board lock held throughout.
Answer MediaIoctl(NodeState& node, unsigned long request, IoctlArgs& args) {
    switch (request) {
        case MEDIA_IOC_DEVICE_INFO:
            return DeviceInfo(node.media.info, args);
        case MEDIA_IOC_G_TOPOLOGY:
            return Topology(node, args);
        case MEDIA_IOC_SETUP_LINK:
            return SetupLink(node, args);
        default:
            return Fail(ENOTTY);
    }
}

// ---- sub-devices ----

const MbusCode* FindCode(const SubdevNode& subdev, uint32_t pad, uint32_t code) {
    // Both pad and code must match; the first such entry is returned.
    for (const MbusCode& entry : subdev.codes) {
        if (entry.pad == pad && entry.code == code) {
            return &entry;
        }
    }
    return nullptr;
}

// The room the caller gives in a routing call: num_routes in the first form, len_routes later.
uint32_t RoutingRoom(const LxSubdevRouting& routing) {
    return routing.num_routes;
}
uint32_t RoutingRoom(const LxSubdevRoutingWithLength& routing) {
    return routing.len_routes;
}

// VIDIOC_SUBDEV_G_ROUTING in one of its two forms; a sub-device refuses the form it does not
// take with ENOTTY, as a kernel refuses an unknown request number.
template <typename Table>
Answer Routing(NodeState& node, IoctlArgs& args, RoutingForm form) {
    // Routes are answered in the form the sub-device is set up for.
    const SubdevNode& subdev = node.subdev;
    int error = 0;
    auto* routing = args.Struct<Table>(error);
    if (routing == nullptr) {
        return Fail(error);
    }
    // The routing structure is resolved before the node is checked, so an unreadable argument
    // gives EFAULT even on a node that has no routes.
    if (!subdev.routes || subdev.routingForm != form) {
        return Fail(ENOTTY);
    }
    const std::vector<SubdevRoute>& routes = *subdev.routes;
    // reportedRoutes, when set, changes only the count reported back; the records written always
    // come from the real routes.
    const uint32_t count = node.reportedRoutes.value_or(static_cast<uint32_t>(routes.size()));
    const uint32_t room = RoutingRoom(*routing);
    // In the first form nothing is written when the room is too small. For example, with 3 routes
    // and num_routes 2, the caller gets num_routes 3 and ENOSPC.
    if (form == RoutingForm::First && room < count) {
        // The kernel hands the struct back on ENOSPC, so the caller learns the count.
        routing->num_routes = count;
        return Fail(ENOSPC);
    }
    // The later form fills what fits and reports the count either way.
    const std::size_t filled = std::min<std::size_t>(room, routes.size());
    // For example, with room for 2 and 3 routes, two records are written and num_routes is set to
    // 3.
    if (filled > 0) {
        uint8_t* target =
            args.Pointer(offsetof(Table, routes), filled * sizeof(v4l2_subdev_route), error);
        if (target == nullptr) {
            return Fail(error);
        }
        for (std::size_t i = 0; i < filled; ++i) {
            // Each record is zero-initialized, so its reserved fields go to the client as zero.
            v4l2_subdev_route route{};
            route.sink_pad = routes[i].sinkPad;
            route.sink_stream = routes[i].sinkStream;
            route.source_pad = routes[i].sourcePad;
            route.source_stream = routes[i].sourceStream;
            route.flags = routes[i].flags;
            std::memcpy(target + i * sizeof(route), &route, sizeof(route));
        }
    }
    routing->num_routes = count;
    return {};
}

// Sub-device nodes handle formats, routing and mbus enumeration here, and fall through to the
// shared control handler.
Answer SubdevIoctl(NodeState& node, unsigned long request, IoctlArgs& args, Lock& lock) {
    SubdevNode& subdev = node.subdev;
    int error = 0;
    switch (request) {
        case VIDIOC_SUBDEV_G_FMT:
        case VIDIOC_SUBDEV_S_FMT: {
            auto* format = args.Struct<v4l2_subdev_format>(error);
            if (format == nullptr) {
                return Fail(error);
            }
            // Formats are stored per which, pad and stream.
            const auto key =
                std::make_tuple(format->which, format->pad, SubdevFormatStream(*format));
            if (request == VIDIOC_SUBDEV_S_FMT) {
                // S_FMT stores the format exactly as given and leaves the caller's structure
                // unchanged.
                node.subdevFormats[key] = format->format;
                return {};
            }
            auto found = node.subdevFormats.find(key);
            // A TRY read with no TRY format stored falls back to the ACTIVE format for the same
            // pad and stream.
            if (found == node.subdevFormats.end() && format->which == V4L2_SUBDEV_FORMAT_TRY) {
                found = node.subdevFormats.find(std::make_tuple(
                    V4L2_SUBDEV_FORMAT_ACTIVE, format->pad, SubdevFormatStream(*format)));
            }
            if (found == node.subdevFormats.end()) {
                return Fail(EINVAL);
            }
            format->format = found->second;
            return {};
        }
        case kLxSubdevGetRouting:
            return Routing<LxSubdevRouting>(node, args, RoutingForm::First);
        case kLxSubdevGetRoutingWithLength:
            return Routing<LxSubdevRoutingWithLength>(node, args, RoutingForm::WithLength);
        case VIDIOC_SUBDEV_ENUM_MBUS_CODE: {
            auto* code = args.Struct<v4l2_subdev_mbus_code_enum>(error);
            if (code == nullptr) {
                return Fail(error);
            }
            // The index counts only the codes on the requested pad, in table order. With codes
            // (pad 0, A), (pad 1, B), (pad 0, C), pad 0 index 1 answers C.
            std::vector<uint32_t> onPad;
            for (const MbusCode& entry : subdev.codes) {
                if (entry.pad == code->pad) {
                    onPad.push_back(entry.code);
                }
            }
            const uint32_t entry = TableIndex(node, request, code->index, onPad.size());
            if (entry >= onPad.size()) {
                return Fail(EINVAL);
            }
            code->code = onPad[entry];
            return {};
        }
        case VIDIOC_SUBDEV_ENUM_FRAME_SIZE: {
            auto* size = args.Struct<v4l2_subdev_frame_size_enum>(error);
            if (size == nullptr) {
                return Fail(error);
            }
            // Frame sizes belong to one pad and code pair; an unknown pair is EINVAL.
            const MbusCode* code = FindCode(subdev, size->pad, size->code);
            if (code == nullptr) {
                return Fail(EINVAL);
            }
            const uint32_t entry = TableIndex(node, request, size->index, code->sizes.size());
            if (entry >= code->sizes.size()) {
                return Fail(EINVAL);
            }
            const MbusFrameSize& described = code->sizes[entry];
            // Only the four bounds are written; the other fields of the caller's structure are
            // left as they were.
            size->min_width = described.minWidth;
            size->max_width = described.maxWidth;
            size->min_height = described.minHeight;
            size->max_height = described.maxHeight;
            return {};
        }
        case VIDIOC_SUBDEV_ENUM_FRAME_INTERVAL: {
            auto* interval = args.Struct<v4l2_subdev_frame_interval_enum>(error);
            if (interval == nullptr) {
                return Fail(error);
            }
            const MbusCode* code = FindCode(subdev, interval->pad, interval->code);
            if (code == nullptr) {
                return Fail(EINVAL);
            }
            // The first size range that contains the width and height decides. An index past that
            // range's intervals fails even if a later range would cover it.
            for (const MbusFrameSize& size : code->sizes) {
                if (interval->width >= size.minWidth && interval->width <= size.maxWidth &&
                    interval->height >= size.minHeight && interval->height <= size.maxHeight) {
                    const uint32_t entry =
                        TableIndex(node, request, interval->index, size.intervals.size());
                    if (entry >= size.intervals.size()) {
                        return Fail(EINVAL);
                    }
                    const Fraction& f = size.intervals[entry];
                    interval->interval = {f.numerator, f.denominator};
                    return {};
                }
            }
            return Fail(EINVAL);
        }
        default:
            break;
    }
    if (IsControlRequest(request)) {
        return ControlIoctl(node, request, args, lock);
    }
    return Fail(ENOTTY);
}

// ---- I2C adapters ----

// The i2c-dev limits: at most 42 messages a transfer and 8192 bytes a message.
constexpr uint32_t kMaxMessages = 42;
constexpr uint16_t kMaxMessageLength = 8192;

// Validates the whole transfer against the caller's memory, builds model messages, runs the bus
// model unlocked, and then copies read data back.
Answer I2cTransfer(NodeState& node, IoctlArgs& args, Lock& lock) {
    int error = 0;
    auto* transfer = args.Struct<i2c_rdwr_ioctl_data>(error);
    if (transfer == nullptr) {
        return Fail(error);
    }
    // The count is checked before any memory is resolved.
    const uint32_t count = transfer->nmsgs;
    if (count > kMaxMessages) {
        return Fail(EINVAL);
    }
    // i2c-dev refuses an empty transfer and a null message array alike with EINVAL.
    if (count == 0 || args.PointerValue(offsetof(i2c_rdwr_ioctl_data, msgs)) == 0) {
        return Fail(EINVAL);
    }
    uint8_t* rawMessages =
        args.Pointer(offsetof(i2c_rdwr_ioctl_data, msgs), count * sizeof(i2c_msg), error);
    if (rawMessages == nullptr) {
        return Fail(error);
    }
    // The messages are copied out of client memory, so length and flags are read from one
    // snapshot.
    std::vector<i2c_msg> messages(count);
    std::memcpy(messages.data(), rawMessages, count * sizeof(i2c_msg));
    std::vector<uint8_t*> buffers(count, nullptr);
    std::vector<I2cBusModel::Message> model(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (messages[i].len > kMaxMessageLength) {
            return Fail(EINVAL);
        }
        model[i].address = messages[i].addr;
        model[i].flags = messages[i].flags;
        // A zero-length message resolves no buffer and gives the model empty data.
        if (messages[i].len == 0) {
            continue;
        }
        // Each buffer pointer sits inside the message array rather than the top structure, so it
        // is resolved through that block at message i's buf member.
        buffers[i] = args.PointerIn(rawMessages, i * sizeof(i2c_msg) + offsetof(i2c_msg, buf),
                                    messages[i].len, error);
        if (buffers[i] == nullptr) {
            return Fail(error);
        }
        // Read messages give the model a zero-filled buffer of the requested length; write
        // messages carry the caller's bytes.
        if (messages[i].flags & I2C_M_RD) {
            model[i].data.assign(messages[i].len, 0);
        } else {
            model[i].data.assign(buffers[i], buffers[i] + messages[i].len);
        }
    }
    // The bus is checked only after every message has passed validation, so a bad buffer gives
    // EFAULT before a missing bus gives ENXIO.
    auto bus = node.bus;
    if (!bus) {
        return Fail(ENXIO);
    }
    lock.unlock();
    const int result = bus->Transfer(model);
    lock.lock();
    if (result != 0) {
        return Fail(result);
    }
    // Only the leading messages marked transferred count, and the count stops at the first one
    // that is not. Read data is copied back truncated to the smaller of the caller's length and
    // the model's data. If 2 of 3 messages are marked transferred, the result is 2.
    uint32_t moved = 0;
    for (; moved < count && model[moved].transferred; ++moved) {
        if ((messages[moved].flags & I2C_M_RD) && buffers[moved] != nullptr) {
            std::memcpy(buffers[moved], model[moved].data.data(),
                        std::min<std::size_t>(messages[moved].len, model[moved].data.size()));
        }
    }
    return {static_cast<long>(moved), 0};
}

Answer I2cIoctl(NodeState& node, unsigned long request, IoctlArgs& args, Lock& lock) {
    I2cSettings& settings = node.i2cSettings;
    // The raw argument is read for every request, but only the requests that pass a value use it.
    const unsigned long value = args.Value();
    switch (request) {
        case I2C_RDWR:
            return I2cTransfer(node, args, lock);
        case I2C_RETRIES:
            settings.retries = value;
            break;
        case I2C_TIMEOUT:
            // Timeouts above the largest signed 32-bit value are refused.
            if (value > 0x7fffffff) {
                return Fail(EINVAL);
            }
            settings.timeout = value;
            break;
        case I2C_SLAVE:
        case I2C_SLAVE_FORCE:
            // The address limit follows the ten-bit mode set by an earlier I2C_TENBIT: the largest
            // ten-bit address, otherwise the largest seven-bit one.
            if (value > (settings.tenBit ? 0x3ffUL : 0x7fUL)) {
                return Fail(EINVAL);
            }
            settings.slaveAddress = static_cast<long>(value);
            break;
        case I2C_TENBIT:
            settings.tenBit = value != 0;
            break;
        case I2C_FUNCS: {
            int error = 0;
            // I2C_FUNCS passes a pointer to an unsigned long that receives the function mask.
            auto* funcs = args.Struct<unsigned long>(error);
            if (funcs == nullptr) {
                return Fail(error);
            }
            *funcs = I2C_FUNC_I2C | I2C_FUNC_10BIT_ADDR | I2C_FUNC_SMBUS_EMUL;
            return {};
        }
        default:
            return Fail(ENOTTY);
    }
    // Only successful setting requests are logged here; transfers, function queries and failures
    // return earlier.
    settings.log.push_back(request);
    return {};
}

// Failure injection: the first armed rule that applies decides.
bool InjectedFailure(NodeState& node, unsigned long request, int& error) {
    // stopAfter counts down on every request of any kind. When it reaches 0, this call and every
    // later one fail with stopError. With stopAfter 2, calls one and two pass and call three
    // fails. While the stop rule fires, the fault rules are not consulted and their counters do
    // not advance.
    if (node.stopArmed) {
        if (node.stopAfter == 0) {
            error = node.stopError;
            return true;
        }
        --node.stopAfter;
    }
    bool fail = false;
    // Every matching rule counts the call, even after an earlier rule has decided, so each rule's
    // count stays exact. onlyCall 0 fails every matching call, and n fails only the nth.
    for (FaultRule& rule : node.faults) {
        if (rule.request != request) {
            continue;
        }
        ++rule.seen;
        if (!fail && (rule.onlyCall == 0 || rule.onlyCall == rule.seen)) {
            fail = true;
            error = rule.error;
        }
    }
    return fail;
}

}  // namespace

// userData is the node the handler was registered for. The function always returns TRUE, so
// umockdev treats every request as handled.
gboolean HandleNodeIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer userData) {
    auto* node = static_cast<NodeState*>(userData);
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    Answer answer;
    {
        // The inner scope ends after completion, so args keeps the client memory referenced until
        // umockdev has copied the results back.
        IoctlArgs args(client);
        // The board mutex is held for failure injection, dispatch and logging. The handlers drop
        // it only around model calls.
        Lock lock(node->board.load(std::memory_order_acquire)->mutex);
        int injected = 0;
        if (InjectedFailure(*node, request, injected)) {
            answer = Fail(injected);
        } else {
            switch (node->kind) {
                case NodeKind::Video:
                    answer = VideoIoctl(*node, request, args, lock);
                    break;
                case NodeKind::Media:
                    answer = MediaIoctl(*node, request, args);
                    break;
                case NodeKind::Subdev:
                    answer = SubdevIoctl(*node, request, args, lock);
                    break;
                case NodeKind::I2c:
                    answer = I2cIoctl(*node, request, args, lock);
                    break;
                case NodeKind::Usb:
                    // USB nodes answer every request with ENOTTY.
                    answer = Fail(ENOTTY);
                    break;
            }
        }
        // Every call is logged with its errno, injected failures included.
        node->log.push_back({request, answer.error});
        lock.unlock();
        // The client is completed only after the lock has been released.
        umockdev_ioctl_client_complete(client, answer.result, answer.error);
    }
    return TRUE;
}

}  // namespace board
