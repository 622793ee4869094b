// Sub-device routing (VIDIOC_SUBDEV_G_ROUTING) for kernel headers that predate it, and the
// stream number of a pad format on headers of either age.
//
// The routing structures went into linux/v4l2-subdev.h only with the stream-aware sub-device API;
// the headers this project builds against do not have them. The definitions below are the
// 40-byte layout of the routing table and the request number that goes with it. When a newer
// kernel header already defines the request, its own structures are used instead; a route is
// 40 bytes in both, the table may be larger there, so only the route size is checked then.
#pragma once

#include <linux/types.h>
#include <linux/v4l2-subdev.h>

#include <sys/ioctl.h>

#ifndef VIDIOC_SUBDEV_G_ROUTING
#define LENTARA_OWN_SUBDEV_ROUTING 1

// The route is in use (the only flag the reader needs).
#define V4L2_SUBDEV_ROUTE_FL_ACTIVE (1U << 0)

// One route through a sub-device: a stream of a sink pad to a stream of a source pad.
struct v4l2_subdev_route {
    __u32 sink_pad;
    __u32 sink_stream;
    __u32 source_pad;
    __u32 source_stream;
    __u32 flags;
    __u32 reserved[5];
};

// The routing table of a sub-device. Called with num_routes 0 and no array, the driver reports
// the number of routes (failing with ENOSPC when there are any); called again with an array of
// that many entries, it fills them.
struct v4l2_subdev_routing {
    __u32 which;       // V4L2_SUBDEV_FORMAT_ACTIVE or V4L2_SUBDEV_FORMAT_TRY
    __u32 num_routes;  // in: entries of `routes`; out: routes the driver has
    __u64 routes;      // user pointer to an array of v4l2_subdev_route
    __u32 reserved[6];
};

#define VIDIOC_SUBDEV_G_ROUTING _IOWR('V', 38, struct v4l2_subdev_routing)

static_assert(sizeof(struct v4l2_subdev_routing) == 40, "v4l2_subdev_routing must be 40 bytes");
static_assert(VIDIOC_SUBDEV_G_ROUTING == 0xC0285626, "VIDIOC_SUBDEV_G_ROUTING request number");

#endif  // VIDIOC_SUBDEV_G_ROUTING

static_assert(sizeof(struct v4l2_subdev_route) == 40, "v4l2_subdev_route must be 40 bytes");

// The stream of a v4l2_subdev_format. Headers with routing name the word after the format
// `stream`; older ones call it reserved[0], and drivers read it at that place either way.
inline __u32& SubdevFormatStream(struct v4l2_subdev_format& format) {
#ifdef LENTARA_OWN_SUBDEV_ROUTING
    return format.reserved[0];
#else
    return format.stream;
#endif
}
