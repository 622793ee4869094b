// The camera object's life through the exports: create, open a listed node, close, release.
#include <gtest/gtest.h>

#include <cstring>

#include "LegacyCameraFixture.h"

namespace {

using OpenCloseTest = LegacyCameraTest;

TEST_F(OpenCloseTest, OpensAUsbNodeReadsItsNameAndClosesIt) {
    LentaraCam_t* camera = OpenCamera(LegacyModule::UsbRez);
    char name[64] = {};
    EXPECT_EQ(LcGetLentaraCamDeviceName(camera, name), 0);
    EXPECT_STREQ(name, kUsbCard);
    EXPECT_EQ(camera->fd.isValid(), true);
    EXPECT_EQ(LcClose(camera), 0);
    EXPECT_FALSE(camera->fd.isValid());
}

}  // namespace
