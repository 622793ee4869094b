// The routing call against a board's own, newer kernel header: one that already has the routing
// structures, in the later form whose table grew a len_routes field (64 bytes, another request
// number). What the call sends must not change with it.
#include <gtest/gtest.h>

#include <linux/types.h>
#include <linux/v4l2-subdev.h>

#include <sys/ioctl.h>

#include <cstddef>

#ifndef VIDIOC_SUBDEV_G_ROUTING
struct v4l2_subdev_route {
    __u32 sink_pad;
    __u32 sink_stream;
    __u32 source_pad;
    __u32 source_stream;
    __u32 flags;
    __u32 reserved[5];
};

struct v4l2_subdev_routing {
    __u32 which;
    __u32 len_routes;
    __u64 routes;
    __u32 num_routes;
    __u32 reserved[11];
};

#define V4L2_SUBDEV_ROUTE_FL_ACTIVE (1U << 0)
#define VIDIOC_SUBDEV_G_ROUTING _IOWR('V', 38, struct v4l2_subdev_routing)
#endif

#include "foundation/V4L2SubdevRouting.h"

namespace {

TEST(SubdevRoutingHeaders, TheCallKeepsItsOwnLayoutWhateverTheHeaderDefines) {
    EXPECT_EQ(sizeof(LxSubdevRouting), 40u);
    EXPECT_EQ(offsetof(LxSubdevRouting, num_routes), 4u);
    EXPECT_EQ(offsetof(LxSubdevRouting, routes), 8u);
    EXPECT_EQ(kLxSubdevGetRouting, 0xC0285626ul);
    EXPECT_NE(kLxSubdevGetRouting, static_cast<unsigned long>(VIDIOC_SUBDEV_G_ROUTING));

    // The pad format's stream is the word after the format, whichever name the header gives it.
    v4l2_subdev_format format{};
    SubdevFormatStream(format) = 3;
    EXPECT_EQ(format.reserved[0], 3u);
}

}  // namespace
