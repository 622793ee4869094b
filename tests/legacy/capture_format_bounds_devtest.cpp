// The legacy capture format list on a driver that never ends one of its enumerations: the walk
// stops at the same bounds as the current list, with a warning, and keeps what was listed.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include <linux/v4l2-subdev.h>
#include <linux/videodev2.h>

#include "BoardPresets.h"
#include "EmulatedBoard.h"
#include "EndlessEnumerations.h"
#include "LrLogCapture.h"
#include <LentaraSDK/LentaraCamSDK.h>
#include "foundation/PlatformType.h"
#include "legacy/LentaraCam.h"

namespace {

using board::EndlessEnumeration;

class LegacyFormatListBounds : public ::testing::TestWithParam<EndlessEnumeration> {
protected:
    void SetUp() override { m_camera = LcCreateLentaraCamDevice(); }
    void TearDown() override { LcReleaseLentaraCamDevice(m_camera); }

    LentaraCam_t* m_camera = nullptr;
};

TEST_P(LegacyFormatListBounds, EndlessEnumerationsStopAtABound) {
    const EndlessEnumeration& c = GetParam();
    board::Board desc = board::TiBoard({"zems 2-0048"});
    desc.usbCameras.push_back(board::UvcCamera(0x1209, 0x4c01, "Lentara UVC A", "SN1", "1", 4));
    board::EmulatedBoard emulated(desc);
    m_camera->selected_dev_idx = 4;
    if (c.subdev) {
        m_camera->mipi_cam_flag = 1;
        m_camera->platform_type = PLATFORM_TI;
        m_camera->subdev = "/dev/v4l-subdev0";
    }
    const std::string node = c.subdev ? "/dev/v4l-subdev0" : "/dev/video4";
    std::vector<LrFormat> complete;
    ASSERT_EQ(LcGetCaptureFormatList(m_camera, complete), 0);
    ASSERT_GE(complete.size(), 2u);

    emulated.AnswerEndlessly(node, c.request);
    LrLogCapture log;
    std::vector<LrFormat> list;
    EXPECT_EQ(LcGetCaptureFormatList(m_camera, list), 0);
    EXPECT_EQ(list.size(), c.entries);
    EXPECT_TRUE(log.Contains("[GetCaptureFormatList][") &&
                log.Contains("Failed to list every format of " + node + ": it lists " + c.bound +
                             "; the list ends there"))
        << log.Text();
    // What the device listed before it went on and on is all there.
    ASSERT_GE(list.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(list[i].width, complete[i].width);
        EXPECT_EQ(list[i].height, complete[i].height);
        EXPECT_EQ(list[i].framerate, complete[i].framerate);
        EXPECT_EQ(list[i].format, complete[i].format);
    }
}

INSTANTIATE_TEST_SUITE_P(EachEnumeration, LegacyFormatListBounds,
                         ::testing::ValuesIn(board::EndlessEnumerations()),
                         [](const ::testing::TestParamInfo<EndlessEnumeration>& info) {
                             return info.param.name;
                         });

}  // namespace
