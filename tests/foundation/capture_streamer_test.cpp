// The frame path both streamers share: pipeline lifecycle, every grab result, the capacity
// check, the caps of each format and what a failed format switch leaves behind. The pipelines
// are the streamers' own; only the camera source is the test source.
#include <gtest/gtest.h>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TSAN_BUILD_BY_FEATURE 1
#endif
#endif
#ifndef TSAN_BUILD_BY_FEATURE
#define TSAN_BUILD_BY_FEATURE 0
#endif

#include <chrono>
#include <memory>
#include <vector>

#include "foundation/CapturePipeline.h"
#include "foundation/LxSleep.h"
#include "LogCapture.h"
#include "foundation/MIPICameraStreamer.h"
#include "PipelineAssertions.h"
#include "foundation/PlatformType.h"
#include "TestElements.h"
#include "foundation/UVCCameraStreamerLinux.h"

using testgst::Format;

namespace {

constexpr int kSuccess = static_cast<int>(LX_CAPTURE_RESULT::LX_SUCCESS);
constexpr int kTimeout = static_cast<int>(LX_CAPTURE_RESULT::LX_TIMEOUT);
constexpr int kOccupied = static_cast<int>(LX_CAPTURE_RESULT::LX_CAM_OCCUPIED);
constexpr int kOther = static_cast<int>(LX_CAPTURE_RESULT::LX_OTHER_ERROR);
constexpr int kCorrupted = static_cast<int>(LX_CAPTURE_RESULT::LX_BUFFER_CORRUPTED);

constexpr LX_IMAGE_FORMAT kYUY2 = LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_YUY2;
constexpr size_t kVgaYuy2Bytes = 640 * 480 * 2;

cameraInfo TestCamera() {
    cameraInfo info;
    info.devicePath = "/nonexistent/lentara-video";  // the pipeline's source never opens it
    info.platformType = PLATFORM_IMX;
    return info;
}

struct UVCStreamer {
    static std::unique_ptr<CameraStreamer> Make() {
        return std::make_unique<UVCCameraStreamerLinux>(TestCamera());
    }
};
struct MIPIStreamer {
    static std::unique_ptr<CameraStreamer> Make() {
        return std::make_unique<MIPICameraStreamer>(TestCamera());
    }
};

// Every wait of the library goes through the sleep point: while one of these lives, the settle
// wait after the state change is recorded instead of slept.
std::vector<std::chrono::nanoseconds> s_sleeps;
void RecordSleep(std::chrono::nanoseconds duration) {
    s_sleeps.push_back(duration);
}
class InstantSleeps {
public:
    InstantSleeps() : m_previous(LxSetSleepHook(&RecordSleep)) { s_sleeps.clear(); }
    ~InstantSleeps() { LxSetSleepHook(m_previous); }
    InstantSleeps(const InstantSleeps&) = delete;
    InstantSleeps& operator=(const InstantSleeps&) = delete;

private:
    LxSleepHook m_previous;
};

template <typename Kind>
class StreamerTest : public ::testing::Test {
protected:
    int Start(LxFormat format) {
        int built = m_streamer->SetFormat(format);
        return built != 0 ? built : m_streamer->StartStreaming();
    }
    int Grab(uint16_t timeout) {
        return m_streamer->GetImageChecked(m_frame.data(), m_frame.size(), &m_size, timeout);
    }
    // Takes every frame already queued, so the next grab waits for a new one.
    void Drain() {
        while (Grab(0) == kSuccess) {
        }
    }

    testgst::CameraSourceRedirect m_sources;
    LogCapture m_log;
    std::unique_ptr<CameraStreamer> m_streamer = Kind::Make();
    std::vector<uint8_t> m_frame = std::vector<uint8_t>(4 * kVgaYuy2Bytes);
    int m_size = -1;
};

using StreamerKinds = ::testing::Types<UVCStreamer, MIPIStreamer>;
TYPED_TEST_SUITE(StreamerTest, StreamerKinds);

TYPED_TEST(StreamerTest, GrabsWholeFramesFromSetFormatToStop) {
    CameraStreamer& streamer = *this->m_streamer;
    EXPECT_EQ(this->Grab(100), kOther);
    EXPECT_EQ(streamer.StartStreaming(), -1);
    EXPECT_EQ(this->m_log.Count("Pipeline not initialized, please call LxSetFormat first"), 2);

    ASSERT_EQ(streamer.SetFormat(Format(640, 480, 30, kYUY2)), 0);
    EXPECT_EQ(this->Grab(100), kOther);
    EXPECT_TRUE(this->m_log.Contains("[error] [GetImageChecked]"));
    EXPECT_TRUE(this->m_log.Contains("Pipeline is GST_STATE_NULL"));

    ASSERT_EQ(streamer.StartStreaming(), 0);
    std::vector<uint8_t>& frame = this->m_frame;
    int size = -1;
    ASSERT_EQ(streamer.GetImage(frame.data(), &size, 1000), kSuccess);
    ASSERT_EQ(size, static_cast<int>(kVgaYuy2Bytes));
    EXPECT_TRUE(testgst::HoldsPattern(frame.data(), kVgaYuy2Bytes));

    size = -1;
    EXPECT_EQ(streamer.GetImageChecked(frame.data(), kVgaYuy2Bytes, &size, 1000), kSuccess);
    EXPECT_EQ(size, static_cast<int>(kVgaYuy2Bytes));

    // A buffer one byte short gets nothing, not a partial frame.
    std::fill(frame.begin(), frame.end(), 0xEE);
    size = -1;
    this->m_log.Clear();
    EXPECT_EQ(streamer.GetImageChecked(frame.data(), kVgaYuy2Bytes - 1, &size, 1000), kOther);
    EXPECT_EQ(size, -1);
    EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](uint8_t b) { return b == 0xEE; }));
    EXPECT_TRUE(this->m_log.Contains(
        "Failed to copy frame: 614400 bytes do not fit the buffer of 614399 bytes"))
        << this->m_log.Text();
    // No buffer at all holds nothing either.
    EXPECT_EQ(streamer.GetImage(nullptr, &size, 1000), kOther);
    EXPECT_EQ(size, -1);

    EXPECT_EQ(streamer.StopStreaming(), 0);
    EXPECT_EQ(streamer.StopStreaming(), -1);
    EXPECT_TRUE(this->m_log.Contains("[warning] [StopStreaming]"));
    EXPECT_TRUE(this->m_log.Contains("Pipeline not initialized (already stopped)"));
    EXPECT_EQ(this->Grab(100), kOther);
}

// A driver that hands out more than the format holds (a changed mode, padding): the copy is
// bounded by the format set, whatever room the caller's buffer has.
TYPED_TEST(StreamerTest, AFrameLargerThanTheFormatSetIsNotWritten) {
    std::shared_ptr<GBytes> vga(testgst::PatternBytes(kVgaYuy2Bytes), g_bytes_unref);
    this->m_sources.Configure(
        [vga](GstElement* source) { g_object_set(source, "payload", vga.get(), nullptr); });
    ASSERT_EQ(this->Start(Format(320, 240, 30, kYUY2)), 0);
    std::vector<uint8_t>& frame = this->m_frame;
    std::fill(frame.begin(), frame.end(), 0xEE);
    int size = -1;
    EXPECT_EQ(this->m_streamer->GetImage(frame.data(), &size, 1000), kOther);
    EXPECT_EQ(size, -1);
    EXPECT_EQ(this->Grab(1000), kOther);  // room for four VGA frames
    EXPECT_EQ(this->m_size, -1);
    EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](uint8_t b) { return b == 0xEE; }));
    EXPECT_EQ(
        this->m_log.Count(
            "Failed to copy frame: 614400 bytes do not fit the 153600 bytes of the format set"),
        2)
        << this->m_log.Text();
}

TYPED_TEST(StreamerTest, EveryFormatNegotiatesItsCapsAndStreams) {
    struct Case {
        LX_IMAGE_FORMAT format;
        const char* caps;
        int frameBytes;
    };
    const Case cases[] = {
        {kYUY2, "video/x-raw,format=YUY2,width=320,height=240,framerate=15/1", 320 * 240 * 2},
        {LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_UYVY,
         "video/x-raw,format=UYVY,width=320,height=240,framerate=15/1", 320 * 240 * 2},
        {LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_NV12,
         "video/x-raw,format=NV12,width=320,height=240,framerate=15/1", 320 * 240 * 3 / 2},
        {LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_MJPG, "image/jpeg,width=320,height=240,framerate=15/1",
         320 * 240 / 10},
        // A device's unknown pixel format is listed as NONE; asking for it builds UYVY caps.
        {LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_NONE,
         "video/x-raw,format=UYVY,width=320,height=240,framerate=15/1", 320 * 240 * 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caps);
        ASSERT_EQ(this->Start(Format(320, 240, 15, c.format)), 0);
        EXPECT_TRUE(testgst::HasCaps(
            testgst::ElementByName(this->m_sources.pipeline(), "capsfilter"), c.caps));
        EXPECT_EQ(this->Grab(1000), kSuccess);
        EXPECT_EQ(this->m_size, c.frameBytes);
    }
}

TYPED_TEST(StreamerTest, ReportsTimeoutOccupiedAndReadyPipelines) {
    this->m_sources.Configure([](GstElement* source) {
        g_object_set(source, "stall-after", 3, nullptr);  // the camera stops delivering
    });
    ASSERT_EQ(this->Start(Format(640, 480, 30, kYUY2)), 0);
    EXPECT_EQ(this->Grab(0), kSuccess);
    this->Drain();
    this->m_log.Clear();
    EXPECT_EQ(this->Grab(20), kTimeout);
    EXPECT_TRUE(this->m_log.Contains("Failed to pull sample"));

    GstElement* pipeline = this->m_sources.pipeline();
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    this->m_log.Clear();
    EXPECT_EQ(this->Grab(20), kOccupied);
    EXPECT_TRUE(this->m_log.Contains("[info] [GetImageChecked]"));
    EXPECT_TRUE(this->m_log.Contains("Pipeline in live mode (no preroll)"));
    EXPECT_TRUE(this->m_log.Contains("Pipeline is GST_STATE_PAUSED"));

    // READY is logged and still pulled from; nothing comes.
    gst_element_set_state(pipeline, GST_STATE_READY);
    this->m_log.Clear();
    EXPECT_EQ(this->Grab(20), kTimeout);
    EXPECT_TRUE(this->m_log.Contains("[error] [GetImageChecked]"));
    EXPECT_TRUE(this->m_log.Contains("Pipeline is GST_STATE_READY"));
    EXPECT_TRUE(this->m_log.Contains("Failed to pull sample"));
    EXPECT_EQ(this->m_streamer->StopStreaming(), 0);
}

TYPED_TEST(StreamerTest, CorruptedFrameIsReported) {
    this->m_sources.SetMode(testgst::SourceMode::Corrupted);
    ASSERT_EQ(this->Start(Format(640, 480, 30, kYUY2)), 0);
    EXPECT_EQ(this->Grab(1000), kCorrupted);
    EXPECT_EQ(this->m_size, -1);
    EXPECT_TRUE(this->m_log.Contains("Buffer has error flag"));
}

// 4295 ms is 4,295,000,000 ns: in 32 bits that wraps to 32 us, far shorter than the wait for the
// next frame of a 5 fps camera.
TYPED_TEST(StreamerTest, TimeoutBeyondFourSecondsWaitsForTheNextFrame) {
    ASSERT_EQ(this->Start(Format(640, 480, 5, kYUY2)), 0);
    this->Drain();
    EXPECT_EQ(this->Grab(4295), kSuccess) << this->m_log.Text();
}

TYPED_TEST(StreamerTest, FailedSetFormatLeavesNoPipelineBehind) {
    struct Case {
        const char* name;
        std::function<void(testgst::CameraSourceRedirect&)> breakSource;
        const char* message;
    };
    const Case cases[] = {
        {"no source element",
         [](testgst::CameraSourceRedirect& sources) { sources.Redirect("v4l2src", ""); },
         "Failed to create elements"},
        {"source that cannot feed the caps",
         [](testgst::CameraSourceRedirect& sources) {
             sources.Configure([](GstElement* source) {
                 g_object_set(source, "offer-caps", "audio/x-raw", nullptr);
             });
         },
         "Failed to link elements"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testgst::CameraSourceRedirect sources;  // a fresh maker per case
        ASSERT_EQ(this->Start(Format(640, 480, 30, kYUY2)), 0);
        GstElement* running = sources.source();
        c.breakSource(sources);
        this->m_log.Clear();
        EXPECT_EQ(this->m_streamer->SetFormat(Format(320, 240, 30, kYUY2)), -1);
        EXPECT_TRUE(this->m_log.Contains(c.message));
        // The running pipeline was stopped and released before the new one was attempted.
        EXPECT_EQ(testgst::StateOf(running), GST_STATE_NULL);
        EXPECT_EQ(GST_OBJECT_PARENT(running), nullptr);
        EXPECT_EQ(this->m_streamer->StartStreaming(), -1);
        EXPECT_TRUE(
            this->m_log.Contains("Pipeline not initialized, please call LxSetFormat first"));
        EXPECT_EQ(this->Grab(10), kOther);
    }
}

TYPED_TEST(StreamerTest, SourceThatCannotStartFailsTheStartAndTheGrab) {
    this->m_sources.Configure(
        [](GstElement* source) { g_object_set(source, "fail-start", TRUE, nullptr); });
    ASSERT_EQ(this->m_streamer->SetFormat(Format(640, 480, 30, kYUY2)), 0);
    EXPECT_EQ(this->m_streamer->StartStreaming(), -1);
    EXPECT_TRUE(this->m_log.Contains(
        "[error] Failed to set pipeline to PLAYING state after format switch."));
    // The failed state change is what a grab then finds.
    EXPECT_EQ(this->Grab(100), kOther);
    EXPECT_TRUE(this->m_log.Contains("Failed to get pipeline state"));
}

TYPED_TEST(StreamerTest, NewFormatAndDestructionReleaseTheRunningPipeline) {
    ASSERT_EQ(this->Start(Format(640, 480, 30, kYUY2)), 0);
    GstElement* first = this->m_sources.source();
    ASSERT_EQ(this->m_streamer->SetFormat(Format(320, 240, 30, kYUY2)), 0);
    EXPECT_EQ(testgst::StateOf(first), GST_STATE_NULL);
    EXPECT_EQ(GST_OBJECT_PARENT(first), nullptr);
    GstElement* second = this->m_sources.source();
    ASSERT_NE(second, first);
    EXPECT_EQ(testgst::StateOf(this->m_sources.pipeline()), GST_STATE_NULL);

    ASSERT_EQ(this->m_streamer->StartStreaming(), 0);
    EXPECT_EQ(testgst::StateOf(second), GST_STATE_PLAYING);
    this->m_streamer.reset();
    EXPECT_EQ(testgst::StateOf(second), GST_STATE_NULL);
    EXPECT_EQ(GST_OBJECT_PARENT(second), nullptr);
}

TYPED_TEST(StreamerTest, StartWaitsForTheCameraToSettleThroughTheSleepPoint) {
    InstantSleeps sleeps;
    ASSERT_EQ(this->Start(Format(640, 480, 30, kYUY2)), 0);
    ASSERT_EQ(s_sleeps.size(), 1u);
    EXPECT_EQ(s_sleeps[0], std::chrono::milliseconds(300));
    EXPECT_EQ(this->Grab(2000), kSuccess);
    // A start that fails before the camera streams does not wait.
    this->m_streamer->StopStreaming();
    s_sleeps.clear();
    EXPECT_EQ(this->m_streamer->StartStreaming(), -1);
    EXPECT_TRUE(s_sleeps.empty());
}

// A camera that negotiates and never delivers: the start waits out the state change, and a
// grab on the half-started pipeline reports it as a timeout. One streamer suffices: both run
// the same start and state check.
TEST(CaptureStart, CameraThatNeverDeliversFailsTheStartAndTheGrab) {
    testgst::CameraSourceRedirect sources;
    sources.SetMode(testgst::SourceMode::Silent);
    LogCapture log;
    UVCCameraStreamerLinux streamer(TestCamera());
    ASSERT_EQ(streamer.SetFormat(Format(640, 480, 30, kYUY2)), 0);
    EXPECT_EQ(streamer.StartStreaming(), -1);
    EXPECT_TRUE(log.Contains("[error] [StartStreaming]"));
    EXPECT_TRUE(log.Contains("Failed to start streaming"));
    std::vector<uint8_t> frame(kVgaYuy2Bytes);
    int size = -1;
    EXPECT_EQ(streamer.GetImage(frame.data(), &size, 100), kTimeout);
    EXPECT_TRUE(log.Contains("[warning] [GetImage]"));
    EXPECT_TRUE(log.Contains("Pipeline state change is asynchronous"));
}

TEST(CaptureCaps, EachImageFormatHasItsCaps) {
    gst_init(nullptr, nullptr);
    struct Case {
        int format;
        const char* caps;
    };
    const Case cases[] = {
        {0, "video/x-raw,format=UYVY,width=1280,height=720,framerate=60/1"},
        {1, "video/x-raw,format=YUY2,width=1280,height=720,framerate=60/1"},
        {2, "video/x-raw,format=UYVY,width=1280,height=720,framerate=60/1"},
        {3, "video/x-raw,format=NV12,width=1280,height=720,framerate=60/1"},
        {4, "image/jpeg,width=1280,height=720,framerate=60/1"},
        {9, "video/x-raw,format=UYVY,width=1280,height=720,framerate=60/1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        GstCapsHandle caps =
            capture::CreateCaps(Format(1280, 720, 60, static_cast<LX_IMAGE_FORMAT>(c.format)));
        GstCapsHandle expected(gst_caps_from_string(c.caps));
        EXPECT_TRUE(gst_caps_is_equal(caps.get(), expected.get()))
            << gst_caps_to_string(caps.get());
    }
}

TEST(UVCStreamerPipeline, IsV4l2srcCapsfilterAppsinkOnTheNode) {
    testgst::CameraSourceRedirect sources;
    cameraInfo info = TestCamera();
    info.devicePath = "/dev/video7";
    UVCCameraStreamerLinux streamer(info);
    ASSERT_EQ(streamer.SetFormat(Format(1920, 1080, 30, kYUY2)), 0);

    EXPECT_EQ(sources.requested(), std::vector<std::string>{"v4l2src"});
    GstElement* pipeline = sources.pipeline();
    ASSERT_NE(pipeline, nullptr);
    EXPECT_EQ(std::string(GST_OBJECT_NAME(pipeline)), "uvc-m_pipeline");
    EXPECT_EQ(testgst::ChainFrom(sources.source()),
              (std::vector<std::string>{"uvc-source", "capsfilter", "sink"}));
    EXPECT_EQ(testgst::PropertyText(sources.source(), "device"), "/dev/video7");
    EXPECT_TRUE(testgst::HasCaps(testgst::ElementByName(pipeline, "capsfilter"),
                                 "video/x-raw,format=YUY2,width=1920,height=1080,framerate=30/1"));
    EXPECT_TRUE(testgst::IsCaptureAppSink(testgst::ElementByName(pipeline, "sink")));
    EXPECT_EQ(testgst::StateOf(pipeline), GST_STATE_NULL);

    // UVC cameras hand out no dma-buf descriptors.
    int fd = -7;
    EXPECT_EQ(streamer.GetImageFd(&fd, 100), kOther);
    EXPECT_EQ(fd, -7);
    EXPECT_EQ(streamer.ReleaseImageFd(5), -1);
}

}  // namespace

namespace {

// GStreamer takes a reference to a streaming task for the thread it asks for, and keeps it when
// no thread can be made: the pipeline's stop frees the task all the same (and does not wait for
// a task function that never ran).
TEST(CaptureStart, ATaskThatGotNoThreadIsFreedWhenItsPipelineStops) {
#if defined(__SANITIZE_THREAD__) || TSAN_BUILD_BY_FEATURE
    // The test source's last reference drops on a thread of GLib's, whose reference counting the
    // thread sanitizer does not see: it takes the element's end for a race with its making.
    GTEST_SKIP() << "the thread sanitizer does not see GLib's reference counting";
#endif
    testgst::CameraSourceRedirect sources;
    GstElementHandle pipeline = capture::NewPipeline("no-thread");
    GstElementHandle source = capture::MakeCameraSource("v4l2src", "source");
    GstElementHandle sink = MakeElement("fakesink", "sink");
    ASSERT_TRUE(pipeline && source && sink);
    gst_bin_add_many(GST_BIN(pipeline.get()), source.get(), sink.get(), nullptr);
    ASSERT_TRUE(gst_element_link(source.get(), sink.get()));
    capture::SetThreadsFailForTesting(true);
    const GstStateChangeReturn started = gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    capture::SetThreadsFailForTesting(false);
    EXPECT_EQ(started, GST_STATE_CHANGE_FAILURE);
    // The task, from the message that announced it; the messages' references go with them.
    GstTask* task = nullptr;
    bool freed = false;
    GstBus* bus = gst_element_get_bus(pipeline.get());
    while (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_STREAM_STATUS)) {
        GstStreamStatusType type = GST_STREAM_STATUS_TYPE_CREATE;
        GstElement* owner = nullptr;
        gst_message_parse_stream_status(message, &type, &owner);
        const GValue* object = gst_message_get_stream_status_object(message);
        if (task == nullptr && type == GST_STREAM_STATUS_TYPE_CREATE && object != nullptr &&
            G_VALUE_HOLDS(object, GST_TYPE_TASK)) {
            task = GST_TASK(g_value_get_object(object));
            g_object_weak_ref(
                G_OBJECT(task), [](gpointer flag, GObject*) { *static_cast<bool*>(flag) = true; },
                &freed);
        }
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    ASSERT_NE(task, nullptr);
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    EXPECT_TRUE(freed);
}

}  // namespace
