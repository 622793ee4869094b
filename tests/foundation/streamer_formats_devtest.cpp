// Format lists of both streamers on the emulated board: the video node's formats, sizes and
// intervals (UVC cameras and MIPI boards that list from the node), the sensor sub-device's
// media-bus codes (TI and IPU6 boards), and how each list ends when the device fails.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <ostream>
#include <tuple>
#include <vector>

#include <linux/v4l2-subdev.h>

#include "BoardPresets.h"
#include "LogCapture.h"
#include "EmulatedBoard.h"
#include "EndlessEnumerations.h"
#include "foundation/MIPICameraStreamer.h"
#include "foundation/PlatformType.h"
#include "foundation/UVCCameraStreamerLinux.h"

namespace {

// width, height, frame rate, LX_IMAGE_FORMAT
using Entry = std::tuple<int, int, int, int>;

// Builds emulated boards with board::EmulatedBoard and compares each streamer's GetFormatList
// result as (width, height, rate, format) tuples. UVC cases vary one camera's pixel formats,
// frame-size and interval kinds and device capabilities on /dev/video0. MIPI cases use board
// presets whose sensor sub-device lists media-bus codes. Faults are planned on the board per
// device and request: a request failing on a given call, a device that stops answering, or an
// enumeration that never ends. The constants are the LX_IMAGE_FORMAT values as int; kNone is what
// a format without a code of its own lists as.
constexpr int kNone = 0;
constexpr int kYUY2 = 1;
constexpr int kUYVY = 2;
constexpr int kNV12 = 3;
constexpr int kMJPG = 4;

// Flattens each LxFormat for comparison and checks on the way that every entry's reserved field is
// 0.
std::vector<Entry> Entries(const std::vector<LxFormat>& list) {
    std::vector<Entry> entries;
    for (const LxFormat& format : list) {
        EXPECT_EQ(format.reserved, 0);
        entries.emplace_back(format.width, format.height, format.framerate,
                             static_cast<int>(format.format));
    }
    return entries;
}

board::FrameIntervals Intervals(std::vector<board::Fraction> fractions) {
    // Discrete intervals only; the stepwise and continuous kinds come from FrameIntervals' own
    // factories.
    board::FrameIntervals intervals;
    intervals.discrete = std::move(fractions);
    return intervals;
}

board::PixelFormat Pixels(uint32_t fourcc, std::vector<board::FrameSize> sizes) {
    board::PixelFormat format;
    format.fourcc = fourcc;
    format.sizes = std::move(sizes);
    return format;
}

// One UVC camera whose capture node is /dev/video0 with the given formats.
class UvcFormatListTest : public ::testing::Test {
protected:
    // Builds a new board on each call and runs configure before the streamer opens the node, so
    // planned faults apply to this listing. The board stays in m_board after the streamer is gone.
    int List(const std::vector<board::PixelFormat>& formats, std::vector<LxFormat>& list,
             uint32_t deviceCaps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING) {
        board::Board desc;
        desc.usbCameras.push_back(
            board::UvcCamera(0x1209, 0x4c01, "Lentara UVC A", "SN01", "1", 0));
        desc.usbCameras[0].videoNodes[0].formats = formats;
        desc.usbCameras[0].videoNodes[0].deviceCaps = deviceCaps;
        m_board = std::make_unique<board::EmulatedBoard>(desc);
        configure(*m_board);
        cameraInfo info;
        info.devicePath = "/dev/video0";
        UVCCameraStreamerLinux streamer(info);
        return streamer.GetFormatList(list);
    }

    // Hook for planting faults; by default it does nothing.
    std::function<void(board::EmulatedBoard&)> configure = [](board::EmulatedBoard&) {};
    std::unique_ptr<board::EmulatedBoard> m_board;
};

TEST_F(UvcFormatListTest, ListsEveryFormatSizeAndInterval) {
    const std::vector<board::PixelFormat> formats = {
        Pixels(V4L2_PIX_FMT_YUYV,
               {board::FrameSize::Discrete(640, 480, Intervals({{1, 30}, {2, 15}, {1001, 30000}})),
                board::FrameSize::Discrete(1280, 720, Intervals({{1, 60}, {0, 30}}))}),
        Pixels(V4L2_PIX_FMT_UYVY, {board::FrameSize::Discrete(320, 240, Intervals({{1, 30}}))}),
        Pixels(V4L2_PIX_FMT_NV12, {board::FrameSize::Discrete(320, 240, Intervals({{1, 30}}))}),
        Pixels(V4L2_PIX_FMT_MJPEG, {board::FrameSize::Discrete(1920, 1080, Intervals({{1, 30}}))}),
        // Listed, with no code of its own.
        Pixels(V4L2_PIX_FMT_GREY, {board::FrameSize::Discrete(800, 600, Intervals({{1, 15}}))}),
    };
    std::vector<LxFormat> list(2);  // earlier contents go
    ASSERT_EQ(List(formats, list), 0);
    // A rate is denominator over numerator in integer division: {2, 15} gives 7 and {1001, 30000}
    // gives 29. A zero numerator lists 0.
    EXPECT_EQ(Entries(list), (std::vector<Entry>{
                                 {640, 480, 30, kYUY2},
                                 {640, 480, 7, kYUY2},
                                 {640, 480, 29, kYUY2},
                                 {1280, 720, 60, kYUY2},
                                 {1280, 720, 0, kYUY2},  // numerator 0
                                 {320, 240, 30, kUYVY},
                                 {320, 240, 30, kNV12},
                                 {1920, 1080, 30, kMJPG},
                                 {800, 600, 15, kNone},
                             }));
}

// A range of sizes lists its largest size; a range of intervals its highest rate.
TEST_F(UvcFormatListTest, SizeRangesListTheirLargestSize) {
    const std::vector<board::PixelFormat> formats = {
        Pixels(V4L2_PIX_FMT_YUYV, {board::FrameSize::Stepwise(16, 3840, 16, 16, 2160, 8,
                                                              Intervals({{1, 30}, {1, 15}}))}),
        Pixels(V4L2_PIX_FMT_MJPEG,
               {board::FrameSize::Continuous(32, 1920, 32, 1080,
                                             board::FrameIntervals::Continuous({1, 60}, {1, 1}))}),
        Pixels(V4L2_PIX_FMT_NV12,
               {board::FrameSize::Discrete(
                   640, 480, board::FrameIntervals::Stepwise({1, 120}, {1, 10}, {1, 120}))}),
    };
    std::vector<LxFormat> list;
    ASSERT_EQ(List(formats, list), 0);
    // The stepwise size (16..3840 by 16, 16..2160 by 8) lists 3840x2160 once per discrete
    // interval. The continuous interval from 1/60 to 1/1 lists 60, and the stepwise one starting
    // at 1/120 lists 120.
    EXPECT_EQ(Entries(list), (std::vector<Entry>{
                                 {3840, 2160, 30, kYUY2},
                                 {3840, 2160, 15, kYUY2},
                                 {1920, 1080, 60, kMJPG},
                                 {640, 480, 120, kNV12},
                             }));
}

TEST_F(UvcFormatListTest, MultiPlanarNodeListsUnderItsBufferType) {
    std::vector<LxFormat> list;
    // The capabilities offer only multi-planar capture, and the list still fills.
    ASSERT_EQ(List(board::UvcFormats(), list, V4L2_CAP_VIDEO_CAPTURE_MPLANE | V4L2_CAP_STREAMING),
              0);
    EXPECT_FALSE(list.empty());
}

TEST_F(UvcFormatListTest, FailuresKeepWhatWasListed) {
    struct Case {
        const char* name;
        std::function<void(board::EmulatedBoard&)> fault;
        int result;
        size_t entries;
    };
    // UvcFormats: YUYV 640x480 (30, 15) and 1280x720 (30), then MJPG (three entries).
    const Case cases[] = {
        {"capability query fails",
         [](board::EmulatedBoard& b) { b.FailRequest("/dev/video0", VIDIOC_QUERYCAP, EIO); }, -1,
         0},
        {"second format fails",
         [](board::EmulatedBoard& b) { b.FailRequest("/dev/video0", VIDIOC_ENUM_FMT, EIO, 2); }, -1,
         3},
        {"sizes fail: the format lists nothing",
         [](board::EmulatedBoard& b) { b.FailRequest("/dev/video0", VIDIOC_ENUM_FRAMESIZES, EIO); },
         0, 0},
        {"device gone", [](board::EmulatedBoard& b) { b.StopAnswering("/dev/video0"); }, -1, 0},
    };
    // A second VIDIOC_ENUM_FMT failure keeps the first format's three entries and returns -1. When
    // VIDIOC_ENUM_FRAMESIZES fails on every call, the result is still 0 but nothing is listed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        configure = c.fault;
        std::vector<LxFormat> list;
        EXPECT_EQ(List(board::UvcFormats(), list), c.result);
        EXPECT_EQ(list.size(), c.entries);
        // Drops this case's board so the next case builds its own.
        m_board.reset();
    }
}

TEST(UvcFormatListNode, NodeThatCannotBeOpenedListsNothing) {
    board::Board desc;
    desc.usbCameras.push_back(board::UvcCamera(0x1209, 0x4c01, "Lentara UVC A", "SN01", "1", 0));
    // The node is a directory, so opening it as a capture device fails.
    desc.usbCameras[0].videoNodes[0].presence = board::Presence::Directory;
    board::EmulatedBoard emulated(desc);
    cameraInfo info;
    info.devicePath = "/dev/video0";
    UVCCameraStreamerLinux streamer(info);
    // One entry goes in and none come out: the list is cleared on failure.
    std::vector<LxFormat> list(1);
    EXPECT_EQ(streamer.GetFormatList(list), -1);
    EXPECT_TRUE(list.empty());
}

// ---- MIPI ----

board::MbusCode Code(uint32_t code, std::vector<board::MbusFrameSize> sizes) {
    board::MbusCode entry;
    // Every code is listed on pad 0.
    entry.pad = 0;
    entry.code = code;
    entry.sizes = std::move(sizes);
    return entry;
}

// Both paths are given, so each platform could list from either the node or the sub-device; which
// one it uses is what the tests check.
cameraInfo MipiCamera(int platform) {
    cameraInfo info;
    info.interfaceType = static_cast<int>(LX_CAMERA_INTERFACE_TYPE::INTERFACE_MIPI_CSI2);
    info.devicePath = "/dev/video0";
    info.subdevPath = "/dev/v4l-subdev0";
    info.platformType = platform;
    return info;
}

TEST(MipiFormatList, EachPlatformListsFromItsDevice) {
    struct Case {
        int platform;
        board::Board (*preset)(const std::vector<std::string>&);
        std::vector<Entry> expected;
    };
    // SensorCodes on the sub-device, MipiCaptureFormats on the video node.
    const std::vector<Entry> fromSubdev = {{1920, 1080, 30, kUYVY},
                                           {1920, 1080, 60, kUYVY},
                                           {1280, 720, 60, kUYVY},
                                           {640, 480, 30, kYUY2}};
    const std::vector<Entry> fromNode = {{1920, 1080, 30, kUYVY}, {1920, 1080, 60, kUYVY},
                                         {1280, 720, 60, kUYVY},  {1920, 1080, 30, kYUY2},
                                         {1920, 1080, 60, kYUY2}, {1280, 720, 60, kYUY2}};
    // TI and IPU6 list from the sensor sub-device, and IMX and Jetson from the video node, whose
    // list has more entries in a different order.
    const Case cases[] = {
        {PLATFORM_TI, board::TiBoard, fromSubdev},
        {PLATFORM_IPU6, board::Ipu6Board, fromSubdev},
        {PLATFORM_IMX, board::ImxBoard, fromNode},
        {PLATFORM_JETSON, board::JetsonBoard, fromNode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.platform);
        board::EmulatedBoard emulated(c.preset({"zems 2-0048"}));
        MIPICameraStreamer streamer(MipiCamera(c.platform));
        std::vector<LxFormat> list;
        ASSERT_EQ(streamer.GetFormatList(list), 0);
        EXPECT_EQ(Entries(list), c.expected);
    }
}

TEST(MipiFormatList, SubdevCodesSizeRangesAndFailures) {
    board::Board desc = board::TiBoard({"zems 2-0048"});
    // FindSubdev locates the preset's sensor by name, so its codes can be replaced before the
    // board is emulated.
    desc.FindSubdev("zems 2-0048")->codes = {
        Code(MEDIA_BUS_FMT_UYVY8_2X8, {board::MbusFrameSize::Fixed(1280, 720, {60, 30})}),
        Code(MEDIA_BUS_FMT_JPEG_1X8, {{640, 3840, 480, 2160, {{1, 15}}}}),  // a range: its max
        Code(MEDIA_BUS_FMT_SBGGR8_1X8, {board::MbusFrameSize::Fixed(800, 600, {10})}),
        Code(MEDIA_BUS_FMT_YUYV8_2X8, {board::MbusFrameSize::Fixed(640, 480, {30})}),
    };
    board::EmulatedBoard emulated(desc);
    MIPICameraStreamer streamer(MipiCamera(PLATFORM_TI));
    std::vector<LxFormat> list;
    ASSERT_EQ(streamer.GetFormatList(list), 0);
    // A fixed size lists once per rate, 60 then 30. The JPEG range lists 3840x2160. SBGGR8 has no
    // code of its own and lists as kNone.
    EXPECT_EQ(Entries(list), (std::vector<Entry>{
                                 {1280, 720, 60, kUYVY},
                                 {1280, 720, 30, kUYVY},
                                 {3840, 2160, 15, kMJPG},
                                 {800, 600, 10, kNone},
                                 {640, 480, 30, kYUY2},
                             }));

    // A failure other than the end of the codes fails the list and keeps what came before.
    emulated.FailRequest("/dev/v4l-subdev0", VIDIOC_SUBDEV_ENUM_MBUS_CODE, EIO, 2);
    EXPECT_EQ(streamer.GetFormatList(list), -1);
    EXPECT_EQ(list.size(), 2u);
}

// A driver that never ends one of its enumerations (it answers every index) ends the walk at a
// bound far above any real device, with a warning: the list keeps what was listed and counts as
// complete. Each enumeration of both sources, one at a time.
using board::EndlessEnumeration;

// Each parameter names the request that is answered endlessly and whether it goes to the
// sub-device. It also gives the entry count expected at the bound and the bound text in the
// warning.
class FormatListBounds : public ::testing::TestWithParam<EndlessEnumeration> {};

TEST_P(FormatListBounds, EndlessEnumerationsStopAtABound) {
    const EndlessEnumeration& c = GetParam();
    // Sub-device cases use the TI preset and a MIPI streamer. The others use a board with one UVC
    // camera and the UVC streamer, and both read their paths from the same cameraInfo.
    board::Board desc = c.subdev ? board::TiBoard({"zems 2-0048"}) : board::Board{};
    if (!c.subdev) {
        desc.usbCameras.push_back(
            board::UvcCamera(0x1209, 0x4c01, "Lentara UVC A", "SN01", "1", 0));
    }
    board::EmulatedBoard emulated(desc);
    const cameraInfo info = MipiCamera(PLATFORM_TI);
    const std::string node = c.subdev ? info.subdevPath : info.devicePath;
    std::unique_ptr<CameraStreamer> streamer;
    if (c.subdev) {
        streamer = std::make_unique<MIPICameraStreamer>(info);
    } else {
        streamer = std::make_unique<UVCCameraStreamerLinux>(info);
    }
    // A normal listing comes first, as the reference for the entries that precede the endless
    // answers.
    std::vector<LxFormat> complete;
    ASSERT_EQ(streamer->GetFormatList(complete), 0);

    // From here on, the chosen request on that node answers every index.
    emulated.AnswerEndlessly(node, c.request);
    // The capture starts after the reference listing, so only the bounded listing's warning is
    // searched.
    LogCapture log;
    std::vector<LxFormat> list;
    EXPECT_EQ(streamer->GetFormatList(list), 0);
    EXPECT_EQ(list.size(), c.entries);
    EXPECT_TRUE(log.Contains("Failed to list every format of " + node + ": it lists " + c.bound +
                             "; the list ends there"))
        << log.Text();
    // What the device listed before it went on and on is all there.
    ASSERT_GE(list.size(), 2u);
    EXPECT_EQ(Entries({list.begin(), list.begin() + 2}),
              Entries({complete.begin(), complete.begin() + 2}));
}

INSTANTIATE_TEST_SUITE_P(EachEnumeration, FormatListBounds,
                         ::testing::ValuesIn(board::EndlessEnumerations()),
                         [](const ::testing::TestParamInfo<EndlessEnumeration>& info) {
                             return info.param.name;
                         });

}  // namespace
