// The legacy capture pipeline through the exports: the source and chain of every platform (the
// board-only elements are the test stand-ins), frame grabs with each result code, the pipeline
// release, the converting variant, the TI sub-device step and the capture format lists.
#include <gtest/gtest.h>

#include <gst/app/gstappsink.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BoardPresets.h"
#include "EmulatedBoard.h"
#include "InstantSleep.h"
#include "LrLogCapture.h"
#include "PipelineAssertions.h"
#include "TestElements.h"
#include <LentaraSDK/LentaraCamSDK.h>
#include "foundation/IPUSensorMap.h"
#include "foundation/PlatformType.h"
#include "legacy/LentaraCam.h"

namespace {

using Chain = std::vector<std::string>;
using namespace std::chrono_literals;

// Builds the format that every capture call here takes: width, height, frames a second and an
// LR_IMAGE_FORMAT code.
LrFormat Format(uint16_t width, uint16_t height, uint16_t fps, uint32_t format) {
    LrFormat result;
    result.width = width;
    result.height = height;
    result.framerate = fps;
    result.format = format;
    return result;
}

// LENTARA_TEST_DATA, when set, points at the data tree. Otherwise the path is relative, so the
// tests must run from the directory that holds tests/data.
std::string TestData(const std::string& name) {
    const char* root = std::getenv("LENTARA_TEST_DATA");
    return std::string(root != nullptr ? root : "tests/data") + "/" + name;
}

class LegacyCaptureTest : public ::testing::Test {
protected:
    // The test elements are registered before the device exists, so every pipeline it builds can
    // find them. Device index 3 is what makes sources open /dev/video3 in the platform test.
    void SetUp() override {
        testgst::RegisterTestElements();
        ipu::SetSensorFilePathForTesting(TestData("ipu6/zems.xml"));
        m_camera = LcCreateLentaraCamDevice();
        m_camera->selected_dev_idx = 3;
    }
    // The device is released before the sensor path is reset. The nvvidconv converter is made
    // available again because one platform case turns it off and a later test must not inherit
    // that.
    void TearDown() override {
        LcReleaseLentaraCamDevice(m_camera);
        ipu::SetSensorFilePathForTesting("");
        testgst::SetElementAvailable("nvvidconv", true);
    }
    // A MIPI camera of `platform`, as open leaves it.
    void Mipi(int platform) {
        m_camera->platform_type = platform;
        m_camera->mipi_cam_flag = 1;
        m_camera->device_name = "ZEMS-AR0234";
        m_camera->i2c_idx = 4;
    }
    // Looks up an element of the device's current pipeline by its name, so the device must already
    // have a pipeline.
    GstElement* Element(const char* name) {
        return testgst::ElementByName(m_camera->pipeline, name);
    }
    // Size is set to -1 before the call, so a failed grab that leaves it alone also reads as -1.
    // The frame vector must already be large enough, because only its data pointer is passed.
    int Grab(std::vector<uint8_t>& frame, int& size, uint16_t timeout = 1000) {
        size = -1;
        return LcGetRawImageCapture(m_camera, frame.data(), &size, timeout);
    }
    // Every source made from now on delivers `frame` (taken over) as each of its frames.
    void FeedFrames(GBytes* frame) {
        // The shared_ptr takes over the caller's reference and drops it with g_bytes_unref. Each
        // copy captured by the callback keeps the bytes alive for as long as the redirect keeps
        // the callback.
        std::shared_ptr<GBytes> bytes(frame, g_bytes_unref);
        m_sources.Configure(
            [bytes](GstElement* source) { g_object_set(source, "payload", bytes.get(), nullptr); });
    }

    // The members are built in this order before SetUp runs, so sleeps and log lines are recorded
    // from the device's creation on.
    InstantSleep m_sleep;
    LrLogCapture m_log;
    testgst::CameraSourceRedirect m_sources;
    LentaraCam_t* m_camera = nullptr;
};

TEST_F(LegacyCaptureTest, EachPlatformBuildsItsSourceAndChainAndStreams) {
    // Only the 1920-wide Jetson case expects these NVMM caps.
    const std::string nvmmCaps =
        "video/x-raw(memory:NVMM),format=YUY2,width=1920,height=1080,framerate=30/1";
    struct Case {
        const char* name;
        int platform;  // PLATFORM_NONE: a USB camera
        LrFormat format;
        bool converter;
        Chain requested;
        Chain chain;       // "" stands for the capsfilter the filtered link puts in between
        std::string caps;  // of "capsfilter", when the chain has one
        int frameBytes;
    };
    // Raw formats expect two bytes a pixel, so 1280x720 gives 1843200 bytes. The MJPG case expects
    // 1920*1080/10 = 207360 bytes. On Jetson the cases show the split: widths that are multiples
    // of 64 (1920, 1280, 960) take nvv4l2camerasrc, while 1000 and 800 take v4l2src through NVMM
    // and back.
    const Case cases[] = {
        {"USB camera: v4l2src straight to the appsink",
         PLATFORM_NONE,
         Format(1280, 720, 30, LR_IMAGE_FORMAT_YUY2),
         true,
         {"v4l2src"},
         {"v4l2src", "", "LentaraSDK-sink"},
         "",
         1280 * 720 * 2},
        {"Jetson, width 1920: the camera source in NVMM memory, converted back",
         PLATFORM_JETSON,
         Format(1920, 1080, 30, LR_IMAGE_FORMAT_YUY2),
         true,
         {"nvv4l2camerasrc"},
         {"nvv4l2camerasrc", "capsfilter", "nvvidconv_cpu", "capsfilter_cpu", "LentaraSDK-sink"},
         nvmmCaps,
         1920 * 1080 * 2},
        {"Jetson, width 1280: the camera source too",
         PLATFORM_JETSON,
         Format(1280, 720, 30, LR_IMAGE_FORMAT_UYVY),
         true,
         {"nvv4l2camerasrc"},
         {"nvv4l2camerasrc", "capsfilter", "nvvidconv_cpu", "capsfilter_cpu", "LentaraSDK-sink"},
         "video/x-raw(memory:NVMM),format=UYVY,width=1280,height=720,framerate=30/1",
         1280 * 720 * 2},
        {"Jetson, width 1000: v4l2src through NVMM memory and back",
         PLATFORM_JETSON,
         Format(1000, 600, 30, LR_IMAGE_FORMAT_YUY2),
         true,
         {"v4l2src"},
         {"v4l2src", "capsfilter", "nvvidconv_nvmm", "capsfilter_nvmm", "nvvidconv_cpu",
          "capsfilter_cpu", "LentaraSDK-sink"},
         "video/x-raw,format=YUY2,width=1000,height=600,framerate=30/1",
         1000 * 600 * 2},
        {"Jetson, width 960 (a multiple of 64, not of 128): the camera source",
         PLATFORM_JETSON,
         Format(960, 540, 30, LR_IMAGE_FORMAT_YUY2),
         true,
         {"nvv4l2camerasrc"},
         {"nvv4l2camerasrc", "capsfilter", "nvvidconv_cpu", "capsfilter_cpu", "LentaraSDK-sink"},
         "video/x-raw(memory:NVMM),format=YUY2,width=960,height=540,framerate=30/1",
         960 * 540 * 2},
        {"Jetson, width 800 (a multiple of 32, not of 64): v4l2src",
         PLATFORM_JETSON,
         Format(800, 600, 30, LR_IMAGE_FORMAT_YUY2),
         true,
         {"v4l2src"},
         {"v4l2src", "capsfilter", "nvvidconv_nvmm", "capsfilter_nvmm", "nvvidconv_cpu",
          "capsfilter_cpu", "LentaraSDK-sink"},
         "video/x-raw,format=YUY2,width=800,height=600,framerate=30/1",
         800 * 600 * 2},
        {"Jetson, MJPG: a plain v4l2src",
         PLATFORM_JETSON,
         Format(1920, 1080, 30, LR_IMAGE_FORMAT_MJPG),
         true,
         {"v4l2src"},
         {"v4l2src", "", "LentaraSDK-sink"},
         "",
         1920 * 1080 / 10},
        {"Jetson without the converter: a plain v4l2src",
         PLATFORM_JETSON,
         Format(1920, 1080, 30, LR_IMAGE_FORMAT_YUY2),
         false,
         {"v4l2src"},
         {"v4l2src", "", "LentaraSDK-sink"},
         "",
         1920 * 1080 * 2},
        {"IPU6: icamerasrc addressed by its sensor index",
         PLATFORM_IPU6,
         Format(1280, 720, 30, LR_IMAGE_FORMAT_YUY2),
         true,
         {"icamerasrc"},
         {"icamerasrc", "", "LentaraSDK-sink"},
         "",
         1280 * 720 * 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The converter's availability is set for each case, so only the "without the converter"
        // case takes the plain v4l2src path because of it.
        testgst::SetElementAvailable("nvvidconv", c.converter);
        // Each case has its own redirect, so requested() lists only the sources that this case's
        // set-up asked for.
        testgst::CameraSourceRedirect sources;
        // The device is recreated for every case, so no pipeline, flag or device name carries over
        // from the previous platform.
        LcReleaseLentaraCamDevice(m_camera);
        m_camera = LcCreateLentaraCamDevice();
        m_camera->selected_dev_idx = 3;
        if (c.platform != PLATFORM_NONE) {
            Mipi(c.platform);
        }
        ASSERT_EQ(LcSetCaptureFormat(m_camera, c.format), 0) << m_log.Text();
        EXPECT_EQ(sources.requested(), c.requested);
        EXPECT_EQ(std::string(GST_OBJECT_NAME(m_camera->pipeline)), "camera-pipeline");
        EXPECT_EQ(m_camera->source, sources.source());
        // The chain is walked downstream from the source. Its length is asserted first, so that
        // the indexed comparison below stays inside both vectors.
        const Chain chain = testgst::ChainFrom(sources.source());
        ASSERT_EQ(chain.size(), c.chain.size());
        for (size_t i = 0; i < chain.size(); ++i) {
            if (!c.chain[i].empty()) {
                EXPECT_EQ(chain[i], c.chain[i]);
            }
        }
        if (!c.caps.empty()) {
            EXPECT_TRUE(testgst::HasCaps(Element("capsfilter"), c.caps));
        }
        // The IPU6 source is addressed by its device-name property, with device left unset. Every
        // other source gets the node of device index 3.
        if (c.platform == PLATFORM_IPU6) {
            EXPECT_EQ(testgst::PropertyText(sources.source(), "device-name"), "2");
            EXPECT_EQ(testgst::PropertyText(sources.source(), "device"), "<null>");
        } else {
            EXPECT_EQ(testgst::PropertyText(sources.source(), "device"), "/dev/video3");
        }
        GstElement* sink = Element("LentaraSDK-sink");
        EXPECT_EQ(m_camera->appsink, sink);
        EXPECT_EQ(testgst::PropertyText(sink, "max-buffers"), "6");
        EXPECT_EQ(testgst::PropertyText(sink, "drop"), "true");
        EXPECT_EQ(testgst::PropertyText(sink, "sync"), "false");
        EXPECT_EQ(testgst::PropertyText(sink, "emit-signals"), "true");
        // Started, not waited for, then one pause.
        EXPECT_EQ(m_sleep.Sleeps(), std::vector<std::chrono::nanoseconds>{1s});

        // The frame is sized for the largest case, 1920x1080 at two bytes a pixel, so every case's
        // frame fits.
        std::vector<uint8_t> frame(static_cast<size_t>(1920 * 1080 * 2));
        int size = 0;
        EXPECT_EQ(Grab(frame, size), 0) << m_log.Text();
        EXPECT_EQ(size, c.frameBytes);
        // Closing must clear both the pipeline and the converter pointer, so the next case starts
        // from none.
        EXPECT_EQ(LcGstClose(m_camera), 0);
        EXPECT_EQ(m_camera->pipeline, nullptr);
        EXPECT_EQ(m_camera->nvvidconv_cpu, nullptr);
        // The recorded sleeps are cleared so that the next case again expects exactly one 1 s
        // pause.
        m_sleep.Clear();
    }
}

// The sensor file path names a file that does not exist. The device name then cannot be resolved,
// and the whole set-up reports -1 with three log lines in turn.
TEST_F(LegacyCaptureTest, IPU6SetupWithoutTheSensorFileFails) {
    Mipi(PLATFORM_IPU6);
    ipu::SetSensorFilePathForTesting(TestData("ipu6/missing.xml"));
    EXPECT_EQ(LcSetCaptureFormat(m_camera, Format(1280, 720, 30, LR_IMAGE_FORMAT_YUY2)), -1);
    EXPECT_TRUE(m_log.Contains("Failed to load zems.xml"));
    EXPECT_TRUE(m_log.Contains("Failed to find device-name for Intel platform."));
    EXPECT_TRUE(m_log.Contains("One or more elements could not be created. Exiting."));
}

TEST_F(LegacyCaptureTest, IPU6SensorMapKeysTheWholeBusNumber) {
    // Of this process alone: the program may run beside itself.
    const std::string path =
        ::testing::TempDir() + "legacy-ipu6-sensors-" + std::to_string(getpid()) + ".xml";
    {
        std::ofstream xml(path);
        // Each sensor's index is its position in the file. The first sensor also lists a node
        // whose bus is not a number, beside a valid one.
        xml << R"(<CameraSettings>
              <Sensor name="ZEMS-X1-0"><MediaCtlConfig>
                <videonode name="zems 2-0048"/><videonode name="zems x-0048"/>
              </MediaCtlConfig></Sensor>
              <Sensor name="zems-ar0830"><MediaCtlConfig>
                <videonode name="zems 12-0048"/>
              </MediaCtlConfig></Sensor>
            </CameraSettings>)";
    }
    ipu::SetSensorFilePathForTesting(path);
    struct Case {
        const char* name;
        int bus;
        int index;
    };
    const Case cases[] = {
        {"ZEMS-X1", 2, 0},
        {"zems-ar0830", 12, 1},
        {"zems-ar0830", 2, 0 - 1},  // bus 12 is not bus 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " on bus " + std::to_string(c.bus));
        // Bus 12 must not match a query for bus 2, so the whole bus number is compared and not
        // part of it.
        EXPECT_EQ(m_camera->GetDeviceNameFromIPUCameraMap(c.name, c.bus), c.index);
    }
    EXPECT_TRUE(
        m_log.Contains("No matching sensor found in XML for dev_name: zems-ar0830 and "
                       "i2c_idx: 2"));
    // The map key is the lowercased name joined to the bus, so "ZEMS-X1" on bus 2 is stored as
    // "zems-x1-2".
    EXPECT_EQ(m_camera->ipu_camera_map.count("zems-x1-2"), 1u);
    std::remove(path.c_str());
}

TEST_F(LegacyCaptureTest, AnUnknownFormatCodeBuildsUYVYCapsAfterAWarning) {
    // Format code 9 is not one of the known codes. The caps still get built as UYVY with the given
    // size and rate, and a warning is logged.
    GstCaps* caps = m_camera->CreateCaps(Format(640, 480, 15, 9));
    gchar* text = gst_caps_to_string(caps);
    EXPECT_STREQ(text,
                 "video/x-raw, format=(string)UYVY, width=(int)640, height=(int)480, "
                 "framerate=(fraction)15/1");
    g_free(text);
    gst_caps_unref(caps);
    EXPECT_TRUE(m_log.Contains("[warning] [GetFormatString]"));
    EXPECT_TRUE(m_log.Contains("Unknown format, defaulting to UYVY"));
}

TEST_F(LegacyCaptureTest, GrabsReportEachResultCode) {
    std::vector<uint8_t> frame(640 * 480 * 2);
    int size = 0;
    // No pipeline: the state query fails cleanly.
    EXPECT_EQ(Grab(frame, size), -2);
    EXPECT_TRUE(m_log.Contains("[GetRawImageCapture]"));

    struct Case {
        const char* name;
        testgst::SourceMode mode;
        bool endOfStream;
        int raw;
        int gstBuffer;
        const char* message;
    };
    const Case cases[] = {
        {"a frame", testgst::SourceMode::Frames, false, 0, 0, ""},
        {"timeout", testgst::SourceMode::Frames, false, -1, -1, "Pipeline sample is invaild"},
        {"end of stream", testgst::SourceMode::Frames, true, -4, -4, "Pipeline sample is invaild"},
        {"corrupted buffer", testgst::SourceMode::Corrupted, false, -5, 0, "Buffer is corrupted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The timeout case gets one frame (which completes the state change) and then none.
        const int frames = c.raw == -1 ? 1 : c.raw == -4 ? 0 : -1;
        const int mode = static_cast<int>(c.mode);
        m_sources.Configure([frames, mode](GstElement* source) {
            g_object_set(source, "mode", mode, "stall-after", frames, nullptr);
        });
        // Every case builds a new pipeline, so its source picks up the mode and stall-after just
        // configured.
        ASSERT_EQ(LcSetCaptureFormat(m_camera, Format(640, 480, 30, LR_IMAGE_FORMAT_YUY2)), 0);
        if (c.endOfStream) {
            GstPad* pad = gst_element_get_static_pad(m_camera->appsink, "sink");
            // End of stream is pushed straight into the appsink's sink pad, so the grabs that
            // follow report -4 without any frame arriving.
            gst_pad_send_event(pad, gst_event_new_eos());
            gst_object_unref(pad);
        }
        if (frames == 1) {
            // Taking the one frame first empties the appsink, so the grab below can only time out.
            ASSERT_EQ(Grab(frame, size), 0);
        }
        // Only the timeout case waits briefly: a frame that is to come may come late on a busy
        // machine.
        const uint16_t timeout = c.raw == -1 ? 50 : 5000;
        // The log is cleared so that the message checks see only this grab's lines.
        m_log.Clear();
        EXPECT_EQ(Grab(frame, size, timeout), c.raw);
        if (c.raw == 0) {
            EXPECT_EQ(size, 640 * 480 * 2);
            EXPECT_TRUE(testgst::HoldsPattern(frame.data(), frame.size()));
        } else {
            EXPECT_EQ(size, -1);
            EXPECT_TRUE(m_log.Contains(c.message)) << m_log.Text();
        }
        GstBuffer* buffer = nullptr;
        GstVideoInfo info;
        // The GstBuffer grab shares the raw grab's codes except for a corrupted buffer. There it
        // still returns 0 and hands out the buffer, which the caller must unref.
        EXPECT_EQ(legacy_api_internal::LcGetGstBufferImageCapture(m_camera, buffer, info, timeout),
                  c.gstBuffer);
        if (c.gstBuffer == 0) {
            ASSERT_NE(buffer, nullptr);
            EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&info), 640);
            EXPECT_EQ(GST_VIDEO_INFO_HEIGHT(&info), 480);
            EXPECT_EQ(gst_buffer_get_size(buffer), 640u * 480u * 2u);
            gst_buffer_unref(buffer);  // the caller's reference
        }
        // Each case closes its pipeline, so the next set-up starts without one.
        EXPECT_EQ(LcGstClose(m_camera), 0);
    }
}

TEST_F(LegacyCaptureTest, AFrameLargerThanTheFormatSetIsNotWritten) {
    // A driver that hands out more than the format holds (padding, a changed mode), from the
    // first frame on.
    FeedFrames(testgst::PatternBytes(320 * 240 * 2 + 64));
    ASSERT_EQ(LcSetCaptureFormat(m_camera, Format(320, 240, 30, LR_IMAGE_FORMAT_UYVY)), 0);
    // The vector is filled with 0x5A and has room for the oversized frame. An unchanged vector
    // therefore shows that the size check alone kept the copy out: 153664 delivered bytes against
    // 153600 for 320x240 at two bytes a pixel.
    std::vector<uint8_t> frame(320 * 240 * 2 + 64, 0x5A);
    int size = 0;
    EXPECT_EQ(Grab(frame, size), -4);
    EXPECT_EQ(size, -1);
    EXPECT_EQ(frame, std::vector<uint8_t>(frame.size(), 0x5A));
    EXPECT_TRUE(m_log.Contains("Failed to copy frame: 153664 bytes do not fit the 153600 bytes"));
}

// A camera in another mode than the one asked for: its JPEG frames declare their own size, and
// the decoder puts out that size whatever the caps before it said. The caller's buffer is the
// documented one, two bytes a pixel of the format set.
TEST_F(LegacyCaptureTest, ConvertingMJPGDeliversTheSizeSetOnly) {
    struct Case {
        const char* name;
        int jpegWidth;
        int jpegHeight;
        int result;
    };
    const Case cases[] = {
        {"a JPEG of the size set", 640, 480, 0},
        // The decoded frame cannot take the appsink's size: the stream fails before any frame
        // reaches the appsink, and the pipeline with it.
        {"a larger JPEG", 1280, 720, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The encoded JPEG's reference passes to FeedFrames, which drops it once the sources no
        // longer need it.
        GBytes* jpeg = testgst::EncodeJpeg(c.jpegWidth, c.jpegHeight);
        ASSERT_NE(jpeg, nullptr);
        FeedFrames(jpeg);
        ASSERT_EQ(
            LcSetCaptureFormatVideoConvert(m_camera, Format(640, 480, 30, LR_IMAGE_FORMAT_MJPG)), 0)
            << m_log.Text();
        // The appsink is fixed to RGB16 at the size set, so a decoded frame of any other size
        // cannot reach it.
        EXPECT_TRUE(testgst::HasCaps(Element("LentaraSDK-sink"),
                                     "video/x-raw,format=RGB16,width=640,height=480"));
        std::vector<uint8_t> frame(640 * 480 * 2, 0x5A);
        int size = 0;
        m_log.Clear();
        EXPECT_EQ(Grab(frame, size), c.result) << m_log.Text();
        if (c.result == 0) {
            EXPECT_EQ(size, 640 * 480 * 2);
        } else {
            EXPECT_EQ(size, -1);
            // The 0x5A fill shows that the failed grab wrote nothing into the caller's buffer.
            EXPECT_EQ(frame, std::vector<uint8_t>(frame.size(), 0x5A));
        }
        EXPECT_EQ(LcGstClose(m_camera), 0);
    }
}

TEST_F(LegacyCaptureTest, ANewFormatStopsAndReleasesTheOldPipelineFirst) {
    ASSERT_EQ(LcSetCaptureFormat(m_camera, Format(640, 480, 30, LR_IMAGE_FORMAT_YUY2)), 0);
    GstElement* first = m_sources.source();
    ASSERT_NE(GST_OBJECT_PARENT(first), nullptr);
    ASSERT_EQ(LcSetCaptureFormat(m_camera, Format(1280, 720, 30, LR_IMAGE_FORMAT_YUY2)), 0);
    // The second format gets a new source, and the first one must already be stopped and cut loose
    // from its pipeline.
    EXPECT_NE(m_sources.source(), first);
    // Stopped before the new pipeline was built; its pipeline goes with its last reference.
    EXPECT_EQ(testgst::StateOf(first), GST_STATE_NULL);
    EXPECT_TRUE(testgst::LeavesItsPipeline(first));
    // The sleeps come in this order: 1 s after the first start, 1.5 s while the old pipeline is
    // replaced, then 1 s after the new start.
    EXPECT_EQ(m_sleep.Sleeps(), (std::vector<std::chrono::nanoseconds>{1s, 1500ms, 1s}));
    std::vector<uint8_t> frame(1280 * 720 * 2);
    int size = 0;
    EXPECT_EQ(Grab(frame, size), 0);
    EXPECT_EQ(size, 1280 * 720 * 2);
    // After the release a grab finds no pipeline.
    EXPECT_EQ(LcGstClose(m_camera), 0);
    // A second close with no pipeline still returns 0.
    EXPECT_EQ(LcGstClose(m_camera), 0);
    EXPECT_EQ(Grab(frame, size), -2);
}

TEST_F(LegacyCaptureTest, ConvertingVariantDeliversRGB16) {
    struct Case {
        const char* name;
        LrFormat format;
        Chain chain;
    };
    const Case cases[] = {
        {"raw",
         Format(640, 480, 30, LR_IMAGE_FORMAT_YUY2),
         {"v4l2src", "capsfilter", "videoconvert_sw", "LentaraSDK-sink"}},
        {"MJPG is decoded first",
         Format(640, 480, 30, LR_IMAGE_FORMAT_MJPG),
         {"v4l2src", "capsfilter", "jpegdec", "videoconvert_sw", "LentaraSDK-sink"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(LcSetCaptureFormatVideoConvert(m_camera, c.format), 0) << m_log.Text();
        // Raw input goes through the software converter only. MJPG gets jpegdec before the
        // converter.
        EXPECT_EQ(testgst::ChainFrom(m_sources.source()), c.chain);
        // The device keeps a pointer to the converter element, which must be the one in the chain.
        EXPECT_EQ(m_camera->video_converter, Element("videoconvert_sw"));
        EXPECT_EQ(LcGstClose(m_camera), 0);
    }
    std::vector<uint8_t> frame(640 * 480 * 2);
    int size = 0;
    // UYVY arrives converted, still at two bytes a pixel: 640*480*2.
    ASSERT_EQ(LcSetCaptureFormatVideoConvert(m_camera, Format(640, 480, 30, LR_IMAGE_FORMAT_UYVY)),
              0);
    EXPECT_EQ(Grab(frame, size), 0);
    EXPECT_EQ(size, 640 * 480 * 2);

    // A MIPI camera needs the board's converter.
    m_camera->mipi_cam_flag = 1;
    m_log.Clear();
    EXPECT_EQ(LcSetCaptureFormatVideoConvert(m_camera, Format(640, 480, 30, LR_IMAGE_FORMAT_UYVY)),
              -1);
    EXPECT_TRUE(m_log.Contains("One or more elements could not be created. Exiting."));
}

// ---- on the emulated board ---------------------------------------------------------------------

TEST_F(LegacyCaptureTest, TIBoardsSetTheFormatAlongTheRouteToTheSensor) {
    // The emulated board holds one sensor, "zems 2-0048". Setting the format must reach the
    // sensor, the bridge and the receiver with the same width, height and bus code.
    board::Board desc = board::TiBoard({"zems 2-0048"});
    board::EmulatedBoard emulated(desc);
    m_camera->platform_type = PLATFORM_TI;
    m_camera->selected_dev_idx = 0;
    m_camera->device_path = "/dev/video0";
    ASSERT_EQ(LcSetCaptureFormat(m_camera, Format(1280, 720, 30, LR_IMAGE_FORMAT_YUY2)), 0);
    EXPECT_TRUE(m_log.Contains("Find video entity: "));
    for (const char* entity : {"zems 2-0048", "csi2-bridge.0", "csi2rx.0"}) {
        SCOPED_TRACE(entity);
        // Each entity is read back on pad 0 and stream 0, in its active format.
        v4l2_mbus_framefmt format{};
        ASSERT_TRUE(emulated.SubdevFormat(board::DevicePath(*desc.FindSubdev(entity)), 0, 0,
                                          V4L2_SUBDEV_FORMAT_ACTIVE, format));
        EXPECT_EQ(format.width, 1280u);
        EXPECT_EQ(format.height, 720u);
        EXPECT_EQ(format.code, 0x2008u);
    }

    // A sensor that refuses the format is logged; the capture set-up goes on.
    emulated.FailRequest(board::DevicePath(*desc.FindSubdev("zems 2-0048")), VIDIOC_SUBDEV_S_FMT,
                         EINVAL);
    m_log.Clear();
    EXPECT_EQ(LcSetCaptureFormat(m_camera, Format(640, 480, 30, LR_IMAGE_FORMAT_YUY2)), 0);
    EXPECT_TRUE(m_log.Contains("Failed to set format for entity: "));
}

TEST_F(LegacyCaptureTest, FormatListsOfTheNodeAndOfTheSensor) {
    board::Board desc = board::TiBoard({"zems 2-0048"});
    // The UVC camera owns node 4, matching selected_dev_idx 4 below. An NV12 size range and a UYVY
    // size with a zero-numerator interval are added after its own formats.
    board::UsbCamera usb = board::UvcCamera(0x1209, 0x4c01, "Lentara UVC A", "SN1", "1", 4);
    // A range of sizes is read from its range fields; an interval of numerator 0 gives 0 fps.
    board::PixelFormat nv12;
    nv12.fourcc = V4L2_PIX_FMT_NV12;
    nv12.description = "NV12";
    nv12.sizes = {
        board::FrameSize::Stepwise(64, 1920, 16, 64, 1080, 8, board::FrameIntervals::Fps({30}))};
    usb.videoNodes[0].formats.push_back(nv12);
    board::PixelFormat uyvy;
    uyvy.fourcc = V4L2_PIX_FMT_UYVY;
    uyvy.sizes = {board::FrameSize::Discrete(320, 240, {})};
    uyvy.sizes[0].intervals.discrete = {{0, 30}};
    usb.videoNodes[0].formats.push_back(uyvy);
    desc.usbCameras.push_back(usb);
    board::EmulatedBoard emulated(desc);

    // The vector starts with two entries. The checks below read its front as the node's first
    // format, YUY2 at width 640.
    std::vector<LrFormat> list(2);
    m_camera->selected_dev_idx = 4;
    ASSERT_EQ(LcGetCaptureFormatList(m_camera, list), 0);
    ASSERT_GE(list.size(), 3u);
    // The added formats come last and in the order they were added: NV12 second to last, listed at
    // its range maximum 1920x1080, and UYVY last with 0 fps.
    const LrFormat& range = list[list.size() - 2];
    EXPECT_EQ(range.width, 1920);
    EXPECT_EQ(range.height, 1080);
    EXPECT_EQ(range.framerate, 30);
    EXPECT_EQ(range.format, static_cast<uint32_t>(LR_IMAGE_FORMAT_NV12));
    EXPECT_EQ(list.back().framerate, 0);
    EXPECT_EQ(list.back().format, static_cast<uint32_t>(LR_IMAGE_FORMAT_UYVY));
    EXPECT_EQ(list.front().format, static_cast<uint32_t>(LR_IMAGE_FORMAT_YUY2));
    EXPECT_EQ(list.front().width, 640);
    // Listing a UYVY format sets uyvy_bus_code. The flag is cleared before the sensor list, so
    // that list must set it again on its own.
    EXPECT_TRUE(m_camera->uyvy_bus_code);

    // A TI MIPI camera lists its sensor's media-bus codes.
    m_camera->uyvy_bus_code = false;
    Mipi(PLATFORM_TI);
    m_camera->subdev = "/dev/v4l-subdev0";
    ASSERT_EQ(LcGetCaptureFormatList(m_camera, list), 0);
    // The sensor lists four entries: the first is UYVY at 1920 and 30 fps, the last is YUY2.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].width, 1920);
    EXPECT_EQ(list[0].framerate, 30);
    EXPECT_EQ(list[0].format, static_cast<uint32_t>(LR_IMAGE_FORMAT_UYVY));
    EXPECT_EQ(list[3].format, static_cast<uint32_t>(LR_IMAGE_FORMAT_YUY2));
    EXPECT_TRUE(m_camera->uyvy_bus_code);

    m_camera->subdev = "/dev/v4l-subdev42";
    // A sub-device that cannot be opened returns -1 and leaves the list empty.
    EXPECT_EQ(LcGetCaptureFormatList(m_camera, list), -1);
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(m_log.Contains("Unable to open /dev/v4l-subdev42 for capture device"));
}

// An NV12 frame takes one and a half bytes a pixel: a frame of exactly that size is handed out,
// one larger (though smaller than two bytes a pixel) is not written.
TEST_F(LegacyCaptureTest, AnNV12FrameIsLimitedToOneAndAHalfBytesAPixel) {
    // NV12 at 320x240 is 115200 bytes. 115264 is still below the 153600 bytes of two bytes a
    // pixel, so only the NV12 bound refuses it.
    constexpr size_t kNV12Bytes = 320 * 240 * 3 / 2;
    for (size_t delivered : {kNV12Bytes, kNV12Bytes + 64}) {
        SCOPED_TRACE(delivered);
        // The source delivers the size from its first frame: a probe added once the pipeline
        // plays could let a frame of the format's own size through before it.
        FeedFrames(testgst::PatternBytes(delivered));
        ASSERT_EQ(LcSetCaptureFormat(m_camera, Format(320, 240, 30, LR_IMAGE_FORMAT_NV12)), 0);
        std::vector<uint8_t> frame(320 * 240 * 2, 0x5A);
        int size = 0;
        if (delivered == kNV12Bytes) {
            EXPECT_EQ(Grab(frame, size), 0) << m_log.Text();
            EXPECT_EQ(size, static_cast<int>(kNV12Bytes));
        } else {
            EXPECT_NE(Grab(frame, size), 0);
            EXPECT_EQ(size, -1);
            EXPECT_EQ(frame, std::vector<uint8_t>(frame.size(), 0x5A));
        }
        EXPECT_EQ(LcGstClose(m_camera), 0);
    }
}

// A paused pipeline is a failed grab (-2); one whose start never completes, because the camera
// never delivers, is a timeout (-1) once the state query gives up.
TEST_F(LegacyCaptureTest, APausedOrUnsettledPipelineGivesItsOwnCode) {
    std::vector<uint8_t> frame(640 * 480 * 2);
    int size = 0;
    ASSERT_EQ(LcSetCaptureFormat(m_camera, Format(640, 480, 30, LR_IMAGE_FORMAT_YUY2)), 0);
    ASSERT_EQ(Grab(frame, size), 0);
    gst_element_set_state(m_camera->pipeline, GST_STATE_PAUSED);
    m_log.Clear();
    // A pipeline paused by hand fails the grab with -2, logged at error level with its state name.
    EXPECT_EQ(Grab(frame, size, 50), -2);
    EXPECT_EQ(size, -1);
    EXPECT_TRUE(m_log.Contains("[error] [GetRawImageCapture][")) << m_log.Text();
    EXPECT_TRUE(m_log.Contains("] Pipeline is GST_STATE_PAUSED"));
    EXPECT_EQ(LcGstClose(m_camera), 0);

    // A silent source never delivers, so starting never completes and the grab's state query ends
    // in ASYNC, which gives -1.
    m_sources.SetMode(testgst::SourceMode::Silent);
    ASSERT_EQ(LcSetCaptureFormat(m_camera, Format(640, 480, 30, LR_IMAGE_FORMAT_YUY2)), 0);
    m_log.Clear();
    EXPECT_EQ(Grab(frame, size, 50), -1);
    EXPECT_EQ(size, -1);
    EXPECT_TRUE(m_log.Contains("] GST_STATE_CHANGE_ASYNC: ")) << m_log.Text();
    EXPECT_EQ(LcGstClose(m_camera), 0);
}

// A streaming pipeline whose last state change did not end in SUCCESS gets the answer of the full
// state query, even though it is PLAYING with nothing pending; one that did goes on silently.
TEST_F(LegacyCaptureTest, APlayingPipelineIsAnsweredAsItsLastStateChangeEnded) {
    std::vector<uint8_t> frame(640 * 480 * 2);
    int size = 0;
    ASSERT_EQ(LcSetCaptureFormat(m_camera, Format(640, 480, 30, LR_IMAGE_FORMAT_YUY2)), 0);
    ASSERT_EQ(Grab(frame, size), 0);
    struct Case {
        GstStateChangeReturn lastReturn;
        int result;
        const char* line;  // the line's level and text; none for ""
        const char* text;
    };
    const Case cases[] = {
        {GST_STATE_CHANGE_NO_PREROLL, 0, "[debug] [GetRawImageCapture][",
         "] GST_STATE_CHANGE_NO_PREROLL: "},
        {GST_STATE_CHANGE_FAILURE, -2, "[error] [GetRawImageCapture][",
         "] GST_STATE_CHANGE_FAILURE: "},
        {GST_STATE_CHANGE_SUCCESS, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(gst_element_state_change_return_get_name(c.lastReturn));
        // The pipeline's last state-change return is written under its object lock. The device's
        // cached state is then rewound, so that the grab must query the pipeline again.
        GST_OBJECT_LOCK(m_camera->pipeline);
        GST_STATE_RETURN(m_camera->pipeline) = c.lastReturn;
        GST_OBJECT_UNLOCK(m_camera->pipeline);
        m_camera->state = GST_STATE_NULL;
        m_camera->pending_state = GST_STATE_PLAYING;
        m_log.Clear();
        EXPECT_EQ(Grab(frame, size), c.result);
        // Whatever the last return was, the grab leaves the cached state at PLAYING with nothing
        // pending.
        EXPECT_EQ(m_camera->state, GST_STATE_PLAYING);
        EXPECT_EQ(m_camera->pending_state, GST_STATE_VOID_PENDING);
        if (*c.line != '\0') {
            EXPECT_TRUE(m_log.Contains(c.line)) << m_log.Text();
            EXPECT_TRUE(m_log.Contains(c.text)) << m_log.Text();
        } else {
            EXPECT_EQ(size, 640 * 480 * 2);
            EXPECT_EQ(m_log.Text(), "");
        }
    }
    EXPECT_EQ(LcGstClose(m_camera), 0);
}

// The state check of both grabs waits up to 3 s for a state change in progress before it reports
// the pipeline unsettled.
TEST_F(LegacyCaptureTest, TheGrabWaitsThreeSecondsForAStateChange) {
    std::vector<uint8_t> frame(640 * 480 * 2);
    int size = 0;
    GstBuffer* buffer = nullptr;
    GstVideoInfo info;
    const struct {
        const char* name;
        std::function<int()> grab;
    } grabs[] = {
        {"raw", [&] { return Grab(frame, size, 50); }},
        {"GstBuffer",
         [&] {
             return legacy_api_internal::LcGetGstBufferImageCapture(m_camera, buffer, info, 50);
         }},
    };
    for (const auto& g : grabs) {
        SCOPED_TRACE(g.name);
        // The probe pipeline stands in for the device's pipeline. The close at the end of each
        // pass clears the pointer, so the next pass starts from null.
        m_camera->pipeline = testgst::NewStateProbe();
        m_log.Clear();
        EXPECT_EQ(g.grab(), -1);
        // The state query waits 3 s no matter what, even though the grab itself was given 50 ms.
        // Exactly one query is recorded.
        EXPECT_EQ(testgst::StateQueryTimeouts(m_camera->pipeline),
                  std::vector<GstClockTime>{3 * GST_SECOND});
        EXPECT_TRUE(m_log.Contains("] GST_STATE_CHANGE_ASYNC: ")) << m_log.Text();
        EXPECT_EQ(LcGstClose(m_camera), 0);
    }
    // The GstBuffer grab that failed handed out no buffer.
    EXPECT_EQ(buffer, nullptr);
}

}  // namespace
