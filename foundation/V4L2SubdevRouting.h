// Sub-device routing (VIDIOC_SUBDEV_G_ROUTING) under our own names, and the stream number of a
// pad format, for kernel headers of any age.
//
// The routing structures went into linux/v4l2-subdev.h only with the stream-aware sub-device API,
// and later kernels changed the routing table again (a len_routes field, a larger struct, another
// request number); a kernel takes one of the two forms and refuses the other's request number.
// Both forms are defined here, with request numbers computed from these definitions, so that what
// is sent never changes with the header the library was built against; the caller tries one form
// and falls back to the other. A route is the same 40 bytes in every header.
#pragma once

#include <linux/types.h>
#include <linux/v4l2-subdev.h>

#include <sys/ioctl.h>

#include <cstddef>

#ifndef VIDIOC_SUBDEV_G_ROUTING
// One route through a sub-device: a stream of a sink pad to a stream of a source pad.
struct v4l2_subdev_route {
    __u32 sink_pad;
    __u32 sink_stream;
    __u32 source_pad;
    __u32 source_stream;
    __u32 flags;
    __u32 reserved[5];
};
#endif

#ifndef V4L2_SUBDEV_ROUTE_FL_ACTIVE
// The route is in use (the only flag the reader needs).
#define V4L2_SUBDEV_ROUTE_FL_ACTIVE (1U << 0)
#endif

// The routing table of a sub-device, in its first form (40 bytes). Called with num_routes 0 and
// no array, the driver reports the number of routes (failing with ENOSPC when there are any);
// called again with an array of that many entries, it fills them.
struct LxSubdevRouting {
    __u32 which;       // V4L2_SUBDEV_FORMAT_ACTIVE or V4L2_SUBDEV_FORMAT_TRY
    __u32 num_routes;  // in: entries of `routes`; out: routes the driver has
    __u64 routes;      // user pointer to an array of v4l2_subdev_route
    __u32 reserved[6];
};

constexpr unsigned long kLxSubdevGetRouting = _IOWR('V', 38, struct LxSubdevRouting);

static_assert(sizeof(struct LxSubdevRouting) == 40, "the routing table must be 40 bytes");
static_assert(kLxSubdevGetRouting == 0xC0285626, "VIDIOC_SUBDEV_G_ROUTING request number");

// The later form (64 bytes): the caller states the room of its array in len_routes, the driver
// fills at most that many entries and reports the number of routes it has in num_routes (a call
// without room succeeds and only reports the count).
struct LxSubdevRoutingWithLength {
    __u32 which;       // V4L2_SUBDEV_FORMAT_ACTIVE or V4L2_SUBDEV_FORMAT_TRY
    __u32 len_routes;  // in: entries of `routes`
    __u64 routes;      // user pointer to an array of v4l2_subdev_route
    __u32 num_routes;  // out: routes the driver has
    __u32 reserved[11];
};

constexpr unsigned long kLxSubdevGetRoutingWithLength =
    _IOWR('V', 38, struct LxSubdevRoutingWithLength);

static_assert(sizeof(struct LxSubdevRoutingWithLength) == 64,
              "the later routing table must be 64 bytes");
static_assert(kLxSubdevGetRoutingWithLength == 0xC0405626,
              "VIDIOC_SUBDEV_G_ROUTING request number of the later table");
static_assert(sizeof(struct v4l2_subdev_route) == 40, "v4l2_subdev_route must be 40 bytes");

// The stream of a v4l2_subdev_format: the word right after the format. Headers with routing name
// it `stream`, older ones reserved[0]; drivers read it at that place either way.
inline __u32& SubdevFormatStream(struct v4l2_subdev_format& format) {
    static_assert(offsetof(struct v4l2_subdev_format, format) + sizeof(format.format) + 4 <=
                      sizeof(struct v4l2_subdev_format),
                  "no stream word after the format");
    return *reinterpret_cast<__u32*>(reinterpret_cast<unsigned char*>(&format.format) +
                                     sizeof(format.format));
}
