#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <cstring>

#include "foundation/IoctlHelpers.h"

namespace {

// Drivers may fill a text field to its last byte; the text then ends at the field, not at
// whatever follows it in memory.
TEST(DriverText, BoundedByTheField) {
    struct {
        v4l2_capability cap;
        char after[8];
    } block;
    std::memset(&block, 'x', sizeof(block));
    std::memcpy(block.cap.card, "Full", 4);
    EXPECT_EQ(StringFromField(block.cap.card),
              "Full" + std::string(sizeof(block.cap.card) - 4, 'x'));
    EXPECT_EQ(StringFromField(block.cap.driver).size(), sizeof(block.cap.driver));

    block.cap.bus_info[3] = '\0';
    EXPECT_EQ(StringFromField(block.cap.bus_info), "xxx");
}

}  // namespace
