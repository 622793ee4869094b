// The MIPI streamer's pipelines per platform, the IPU6 sensor map and the dma-buf hand-out. The
// board-only elements are the stand-ins registered by the test support under their own names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "foundation/LxLogger.h"
#include "foundation/MIPICameraStreamer.h"
#include "PipelineAssertions.h"
#include "foundation/PlatformType.h"
#include "TestElements.h"

using testgst::Format;

namespace {

// Builds MIPICameraStreamer pipelines from the elements the test support registers and checks, per
// platform constant, which source factory is requested, how the chain is linked and what caps each
// capsfilter holds. Each pipeline check ends by streaming one frame end to end. The IPU6 tests
// point the streamer's sensor map at XML files under the test data root, and check how a sensor
// name and an I2C bus become the icamerasrc index, how the map is kept once read and how
// unreadable maps are retried. The dma-buf tests drive GetImageFd and ReleaseImageFd through
// CameraSourceRedirect's source modes. The result constants are the enum values as int, since the
// grab calls return int.
constexpr int kSuccess = static_cast<int>(LX_CAPTURE_RESULT::LX_SUCCESS);
constexpr int kOther = static_cast<int>(LX_CAPTURE_RESULT::LX_OTHER_ERROR);
constexpr int kCorrupted = static_cast<int>(LX_CAPTURE_RESULT::LX_BUFFER_CORRUPTED);
constexpr LX_IMAGE_FORMAT kYUY2 = LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_YUY2;
constexpr LX_IMAGE_FORMAT kMJPG = LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_MJPG;

// Describes a CSI-2 camera on the given platform. The device name and i2cBus 4 together are the
// key that the zems.xml map resolves to index 2, as the IPU6 tests expect.
cameraInfo MipiCamera(int platform) {
    cameraInfo info;
    info.interfaceType = static_cast<int>(LX_CAMERA_INTERFACE_TYPE::INTERFACE_MIPI_CSI2);
    info.devicePath = "/dev/video3";  // not opened by the test source
    info.deviceName = "ZEMS-AR0234";
    info.platformType = platform;
    info.i2cBus = 4;
    return info;
}

// Resolves a file under the directory named by the environment variable when it is set, else under
// tests/data relative to the working directory; e.g. ipu6/zems.xml becomes
// tests/data/ipu6/zems.xml.
std::string TestData(const std::string& name) {
    const char* root = std::getenv("LENTARA_TEST_DATA");
    return std::string(root != nullptr ? root : "tests/data") + "/" + name;
}

class MipiPipelineTest : public ::testing::Test {
protected:
    // Every streamer made in this fixture reads its sensor map from zems.xml unless a test sets
    // another path.
    void SetUp() override {
        MIPICameraStreamer::SetIPUSensorMapPathForTesting(TestData("ipu6/zems.xml"));
    }
    // Undoes what single tests change: the map path, the converter that the Jetson cases switch
    // off, and the trace log level. This runs even after a fatal assertion, so nothing leaks into
    // the next test.
    void TearDown() override {
        MIPICameraStreamer::SetIPUSensorMapPathForTesting("");
        testgst::SetElementAvailable("nvvidconv", true);
        LxSetLogLevel(LX_LOG_LEVEL::LX_LOG_LEVEL_INFO);
    }
    // Looks only in the fixture's own redirected pipeline; tests that make their own
    // CameraSourceRedirect look up elements through that one instead.
    GstElement* Element(const char* name) {
        return testgst::ElementByName(m_sources.pipeline(), name);
    }
    // Starts the built pipeline and grabs one frame: the chain negotiates end to end.
    ::testing::AssertionResult Streams(MIPICameraStreamer& streamer, int frameBytes) {
        // On a start failure the captured log goes into the assertion message, so the reason shows
        // in the test output.
        if (streamer.StartStreaming() != 0) {
            return ::testing::AssertionFailure() << "start failed: " << m_log.Text();
        }
        std::vector<uint8_t> frame(static_cast<size_t>(frameBytes));
        int size = -1;
        // The buffer holds exactly one frame, so any size other than frameBytes means the chain
        // negotiated another format or resolution.
        int result = streamer.GetImageChecked(frame.data(), frame.size(), &size, 1000);
        if (result != kSuccess || size != frameBytes) {
            return ::testing::AssertionFailure() << "grab " << result << ", size " << size;
        }
        return ::testing::AssertionSuccess();
    }

    // Lives for the whole test, so every source factory the streamer asks for is recorded and
    // redirected.
    testgst::CameraSourceRedirect m_sources;
    LogCapture m_log;
};

TEST_F(MipiPipelineTest, TIAndOtherBoardsUseV4l2srcOnTheVideoNode) {
    // Trace level is needed for the builder tag and the caps dump that the log checks below look
    // for.
    LxSetLogLevel(LX_LOG_LEVEL::LX_LOG_LEVEL_TRACE);
    struct Case {
        int platform;
        const char* builder;
    };
    // Only PLATFORM_TI expects a builder of its own; IMX, NONE and the unknown value 42 all expect
    // the generic one.
    const Case cases[] = {
        {PLATFORM_TI, "TISetFormat"},
        {PLATFORM_IMX, "GenericSetFormat"},
        {PLATFORM_NONE, "GenericSetFormat"},
        {42, "GenericSetFormat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.platform);
        // A fresh redirect per case, so requested() holds only this case's factories.
        testgst::CameraSourceRedirect sources;
        m_log.Clear();
        MIPICameraStreamer streamer(MipiCamera(c.platform));
        ASSERT_EQ(streamer.SetFormat(Format(1280, 720, 60, kYUY2)), 0);
        EXPECT_EQ(sources.requested(), std::vector<std::string>{"v4l2src"});
        EXPECT_EQ(std::string(GST_OBJECT_NAME(sources.pipeline())), "mipi-m_pipeline");
        // Three elements linked in this order; the v4l2src source is named mipi-source.
        EXPECT_EQ(testgst::ChainFrom(sources.source()),
                  (std::vector<std::string>{"mipi-source", "capsfilter", "sink"}));
        EXPECT_EQ(testgst::PropertyText(sources.source(), "device"), "/dev/video3");
        EXPECT_TRUE(
            testgst::HasCaps(testgst::ElementByName(sources.pipeline(), "capsfilter"),
                             "video/x-raw,format=YUY2,width=1280,height=720,framerate=60/1"));
        EXPECT_TRUE(testgst::IsCaptureAppSink(testgst::ElementByName(sources.pipeline(), "sink")));
        // Each builder tags its trace lines with its own name, so the log shows which builder ran
        // for the platform.
        EXPECT_TRUE(m_log.Contains(std::string("[trace] [") + c.builder + "]"));
        EXPECT_TRUE(m_log.Contains("GstCaps: video/x-raw, format=(string)YUY2, width=(int)1280"));
        // YUY2 has two bytes per pixel: 1280*720*2 = 1843200.
        EXPECT_TRUE(Streams(streamer, 1280 * 720 * 2));
    }
}

TEST_F(MipiPipelineTest, JetsonChainFollowsWidthAndConverter) {
    const std::string yuy2 = "video/x-raw,format=YUY2";
    struct Case {
        const char* name;
        LxFormat format;
        bool converter;
        bool cameraSource;
        std::vector<std::string> requested;
        std::vector<std::string> chain;
        std::string caps;  // of "capsfilter"
        std::string nvmmCaps;
        std::string cpuCaps;
        int frameBytes;
    };
    const std::string caps1920 = "video/x-raw,format=YUY2,width=1920,height=1080,framerate=30/1";
    const std::string caps1000 = "video/x-raw,format=YUY2,width=1000,height=600,framerate=30/1";
    // YUY2 widths divisible by 64 (1920 = 30*64, 960 = 15*64) take nvv4l2camerasrc with NVMM caps
    // and one converter to system memory. Widths 1000 and 800 (800/64 = 12.5) take v4l2src with
    // system caps, then convert into NVMM and back out. Without nvvidconv no converter stage is
    // added, and MJPG always goes through v4l2src with JPEG caps.
    const Case cases[] = {
        {"width a multiple of 64: the camera source, converted to system memory",
         Format(1920, 1080, 30, kYUY2),
         true,
         true,
         {"nvv4l2camerasrc"},
         {"nvv4l2camerasrc", "capsfilter", "nvvidconv_cpu", "capsfilter_cpu", "sink"},
         "video/x-raw(memory:NVMM),format=YUY2,width=1920,height=1080,framerate=30/1",
         "",
         yuy2,
         1920 * 1080 * 2},
        {"other width: v4l2src through NVMM memory and back",
         Format(1000, 600, 30, kYUY2),
         true,
         true,
         {"v4l2src"},
         {"v4l2src", "capsfilter", "nvvidconv_nvmm", "capsfilter_nvmm", "nvvidconv_cpu",
          "capsfilter_cpu", "sink"},
         caps1000,
         "video/x-raw(memory:NVMM),format=YUY2",
         yuy2,
         1000 * 600 * 2},
        {"camera source missing: v4l2src through NVMM memory",
         Format(1920, 1080, 30, kYUY2),
         true,
         false,
         {"nvv4l2camerasrc", "v4l2src"},
         {"v4l2src", "capsfilter", "nvvidconv_nvmm", "capsfilter_nvmm", "nvvidconv_cpu",
          "capsfilter_cpu", "sink"},
         caps1920,
         "video/x-raw(memory:NVMM),format=YUY2",
         yuy2,
         1920 * 1080 * 2},
        {"width 960, a multiple of 64 though not of 128: the camera source",
         Format(960, 540, 30, kYUY2),
         true,
         true,
         {"nvv4l2camerasrc"},
         {"nvv4l2camerasrc", "capsfilter", "nvvidconv_cpu", "capsfilter_cpu", "sink"},
         "video/x-raw(memory:NVMM),format=YUY2,width=960,height=540,framerate=30/1",
         "",
         yuy2,
         960 * 540 * 2},
        {"width 800, a multiple of 32 only: v4l2src",
         Format(800, 600, 30, kYUY2),
         true,
         true,
         {"v4l2src"},
         {"v4l2src", "capsfilter", "nvvidconv_nvmm", "capsfilter_nvmm", "nvvidconv_cpu",
          "capsfilter_cpu", "sink"},
         "video/x-raw,format=YUY2,width=800,height=600,framerate=30/1",
         "video/x-raw(memory:NVMM),format=YUY2",
         yuy2,
         800 * 600 * 2},
        {"no converter, camera source",
         Format(1920, 1080, 30, kYUY2),
         false,
         true,
         {"nvv4l2camerasrc"},
         {"nvv4l2camerasrc", "capsfilter", "sink"},
         caps1920,
         "",
         "",
         1920 * 1080 * 2},
        {"no converter, other width",
         Format(1000, 600, 30, kYUY2),
         false,
         true,
         {"v4l2src"},
         {"v4l2src", "capsfilter", "sink"},
         caps1000,
         "",
         "",
         1000 * 600 * 2},
        {"MJPG is taken by v4l2src straight to the appsink",
         Format(1920, 1080, 30, kMJPG),
         true,
         true,
         {"v4l2src"},
         {"v4l2src", "capsfilter", "sink"},
         "image/jpeg,width=1920,height=1080,framerate=30/1",
         "",
         "",
         1920 * 1080 / 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before SetFormat, because that call decides from it whether the converter stages are
        // added.
        testgst::SetElementAvailable("nvvidconv", c.converter);
        testgst::CameraSourceRedirect sources;
        if (!c.cameraSource) {
            // An empty redirect leaves the camera source unavailable. The builder still asks for
            // it and then falls back to v4l2src, which is why requested lists both.
            sources.Redirect("nvv4l2camerasrc", "");
        }
        MIPICameraStreamer streamer(MipiCamera(PLATFORM_JETSON));
        ASSERT_EQ(streamer.SetFormat(c.format), 0) << m_log.Text();
        GstElement* pipeline = sources.pipeline();
        EXPECT_EQ(sources.requested(), c.requested);
        EXPECT_EQ(std::string(GST_OBJECT_NAME(pipeline)), "mipi-m_pipeline");
        EXPECT_EQ(testgst::ChainFrom(sources.source()), c.chain);
        EXPECT_EQ(testgst::PropertyText(sources.source(), "device"), "/dev/video3");
        EXPECT_TRUE(testgst::HasCaps(testgst::ElementByName(pipeline, "capsfilter"), c.caps));
        // An empty string marks a case with no such capsfilter to check.
        if (!c.nvmmCaps.empty()) {
            EXPECT_TRUE(
                testgst::HasCaps(testgst::ElementByName(pipeline, "capsfilter_nvmm"), c.nvmmCaps));
        }
        if (!c.cpuCaps.empty()) {
            EXPECT_TRUE(
                testgst::HasCaps(testgst::ElementByName(pipeline, "capsfilter_cpu"), c.cpuCaps));
        }
        EXPECT_TRUE(testgst::IsCaptureAppSink(testgst::ElementByName(pipeline, "sink")));
        // frameBytes is the exact grab size: width*height*2 for YUY2, and a tenth of width*height
        // for MJPG, e.g. 1920*1080/10 = 207360.
        EXPECT_TRUE(Streams(streamer, c.frameBytes));
    }
}

// With both sources redirected to nothing, SetFormat fails inside the Jetson builder. A later
// StartStreaming then fails because no pipeline was kept.
TEST_F(MipiPipelineTest, JetsonWithoutAnySourceFailsToCreate) {
    m_sources.Redirect("nvv4l2camerasrc", "");
    m_sources.Redirect("v4l2src", "");
    MIPICameraStreamer streamer(MipiCamera(PLATFORM_JETSON));
    EXPECT_EQ(streamer.SetFormat(Format(1920, 1080, 30, kYUY2)), -1);
    EXPECT_TRUE(m_log.Contains("[JetsonSetFormat]"));
    EXPECT_TRUE(m_log.Contains("Failed to create elements"));
    EXPECT_EQ(streamer.StartStreaming(), -1);
}

TEST_F(MipiPipelineTest, BuildersReportTheirOwnFailures) {
    struct Case {
        int platform;
        const char* builder;
        const char* sourceFactory;
    };
    // IPU6 fails only once icamerasrc is removed. The other three fail without v4l2src: at width
    // 1000, which is not a multiple of 64, the Jetson builder also goes to v4l2src.
    const Case cases[] = {
        {PLATFORM_TI, "TISetFormat", "v4l2src"},
        {PLATFORM_IMX, "GenericSetFormat", "v4l2src"},
        {PLATFORM_JETSON, "JetsonSetFormat", "v4l2src"},
        {PLATFORM_IPU6, "IntelSetFormat", "icamerasrc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.builder);
        // One streamer serves both failures, so the second SetFormat runs after the first one left
        // no pipeline. StartStreaming after both still fails.
        MIPICameraStreamer streamer(MipiCamera(c.platform));
        {
            testgst::CameraSourceRedirect sources;
            sources.Redirect(c.sourceFactory, "");
            m_log.Clear();
            EXPECT_EQ(streamer.SetFormat(Format(1000, 600, 30, kYUY2)), -1);
            EXPECT_TRUE(m_log.Contains(std::string("[") + c.builder + "]"));
            EXPECT_TRUE(m_log.Contains("Failed to create elements"));
        }
        {
            testgst::CameraSourceRedirect sources;
            // The source offers only audio caps. Creating the elements succeeds, but linking to
            // the video capsfilter fails, and the log gives a message of its own for it.
            sources.Configure([](GstElement* source) {
                g_object_set(source, "offer-caps", "audio/x-raw", nullptr);
            });
            m_log.Clear();
            EXPECT_EQ(streamer.SetFormat(Format(1000, 600, 30, kYUY2)), -1);
            EXPECT_TRUE(m_log.Contains(std::string("[") + c.builder + "]"));
            EXPECT_TRUE(m_log.Contains("Failed to link elements"));
        }
        EXPECT_EQ(streamer.StartStreaming(), -1);
    }
}

TEST_F(MipiPipelineTest, IPU6SourceIsAddressedByItsSensorIndex) {
    LxSetLogLevel(LX_LOG_LEVEL::LX_LOG_LEVEL_TRACE);
    MIPICameraStreamer streamer(MipiCamera(PLATFORM_IPU6));
    ASSERT_EQ(streamer.SetFormat(Format(1280, 720, 30, kYUY2)), 0);
    EXPECT_EQ(m_sources.requested(), std::vector<std::string>{"icamerasrc"});
    EXPECT_EQ(std::string(GST_OBJECT_NAME(m_sources.pipeline())), "mipi-m_pipeline");
    EXPECT_EQ(testgst::ChainFrom(m_sources.source()),
              (std::vector<std::string>{"mipi-icamerasrc", "capsfilter", "sink"}));
    // device-name carries the index resolved from zems.xml for this camera's name on bus 4. device
    // stays unset, which PropertyText shows as <null>.
    EXPECT_EQ(testgst::PropertyText(m_sources.source(), "device-name"), "2");
    EXPECT_EQ(testgst::PropertyText(m_sources.source(), "device"), "<null>");
    EXPECT_TRUE(testgst::HasCaps(Element("capsfilter"),
                                 "video/x-raw,format=YUY2,width=1280,height=720,framerate=30/1"));
    EXPECT_TRUE(testgst::IsCaptureAppSink(Element("sink")));
    EXPECT_TRUE(m_log.Contains("[trace] [IntelSetFormat]"));
    EXPECT_TRUE(m_log.Contains("GstCaps: video/x-raw"));
    EXPECT_TRUE(Streams(streamer, 1280 * 720 * 2));
}

TEST_F(MipiPipelineTest, IPU6SensorMapKeysProductAndBus) {
    MIPICameraStreamer streamer(MipiCamera(PLATFORM_IPU6));
    struct Case {
        const char* name;
        int bus;
        int index;
    };
    const Case cases[] = {
        {"ZEMS-AR0234", 4, 2},  // counted among every Sensor, the unmatched one included
        {"zems-ar0234", 4, 2},
        {"zems-ar0830", 3, 3},    // two Sensors give the key: the later one wins
        {"ZEMS-AR0234", 6, -1},   // only the first MediaCtlConfig is read
        {"ov5640", 5, -1},        // not a kit module's Sensor
        {"ZEMS-AR0234", 12, -1},  // no node of the Sensor is on bus 12
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " on bus " + std::to_string(c.bus));
        m_log.Clear();
        // The first lookup reads the map, and later lookups use what it holds. A miss returns -1
        // and logs both the name and the bus.
        EXPECT_EQ(streamer.GetDeviceNameFromIPUCameraMap(c.name, c.bus), c.index);
        if (c.index < 0) {
            EXPECT_TRUE(
                m_log.Contains(std::string("No matching sensor found in XML for devName: ") +
                               c.name + " and i2cIdx: " + std::to_string(c.bus)));
        }
    }
    // The node whose bus is not a digit was left out; the rest of its Sensor was still read.
    MIPICameraStreamer fresh(MipiCamera(PLATFORM_IPU6));
    m_log.Clear();
    // A new streamer reads the map itself, so the skipped node's message lands again in the
    // cleared capture.
    EXPECT_EQ(fresh.CreateIPUCameraMapFromXML(), 0);
    EXPECT_TRUE(m_log.Contains("Failed to read the I2C bus of videonode zems x-0010"));

    // Read once: the file is not consulted again.
    MIPICameraStreamer::SetIPUSensorMapPathForTesting(TestData("ipu6/missing.xml"));
    // streamer already holds its map from the lookups above, so it never opens the missing file
    // and still answers 2. fresh likewise keeps the map from its earlier read.
    EXPECT_EQ(streamer.GetDeviceNameFromIPUCameraMap("ZEMS-AR0234", 4), 2);
    EXPECT_EQ(fresh.CreateIPUCameraMapFromXML(), 0);
}

TEST_F(MipiPipelineTest, IPU6SensorMapTakesVeryLongSensorNames) {
    // Long enough to overflow the stack of a recursive pattern match.
    const std::string longProduct = "zems-" + std::string(27000, 'a');
    // The process id in the file name keeps parallel runs from sharing the file.
    const std::string path =
        ::testing::TempDir() + "ipu6-long-" + std::to_string(getpid()) + ".xml";
    // Three Sensors. Index 0 is the long product plus a -2 suffix, with a node on bus 3. Index 1
    // is a name of 27000 dashes with no config. Index 2 holds the kit product name between a
    // prefix and a trailing dash, with a node on bus 4.
    std::ofstream(path) << "<CameraSettings><Sensor name=\"" << longProduct << "-2\">"
                        << "<MediaCtlConfig><videonode name=\"zems 3-0048\"/></MediaCtlConfig>"
                        << "</Sensor><Sensor name=\"" << std::string(27000, '-') << "\"/>"
                        << "<Sensor name=\"x-zems-AR0234-\"><MediaCtlConfig>"
                        << "<videonode name=\"zems 4-0010\"/></MediaCtlConfig></Sensor>"
                        << "</CameraSettings>";
    MIPICameraStreamer::SetIPUSensorMapPathForTesting(path);
    MIPICameraStreamer streamer(MipiCamera(PLATFORM_IPU6));
    // The long product is found at index 0 although its Sensor name goes on past it.
    EXPECT_EQ(streamer.GetDeviceNameFromIPUCameraMap(longProduct, 3), 0);
    // Index 2 shows the dash-only Sensor still took index 1, and that case and surrounding text do
    // not stop the match.
    EXPECT_EQ(streamer.GetDeviceNameFromIPUCameraMap("ZEMS-AR0234", 4), 2);
    std::remove(path.c_str());
}

TEST_F(MipiPipelineTest, IPU6MapThatCannotBeReadIsRetriedAtTheNextFormat) {
    MIPICameraStreamer streamer(MipiCamera(PLATFORM_IPU6));
    struct Case {
        const char* file;
        const char* message;
    };
    const Case cases[] = {
        {"ipu6/missing.xml", "Failed to load zems.xml"},
        {"ipu6/no-sensors.xml", "No sensors found in XML"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        testgst::CameraSourceRedirect sources;
        MIPICameraStreamer::SetIPUSensorMapPathForTesting(TestData(c.file));
        m_log.Clear();
        // The pipeline is still built; the source gets -1 and reports the camera itself.
        ASSERT_EQ(streamer.SetFormat(Format(1280, 720, 30, kYUY2)), 0);
        EXPECT_TRUE(m_log.Contains(c.message));
        // -1 is what device-name gets when the map could not be read.
        EXPECT_EQ(testgst::PropertyText(sources.source(), "device-name"), "-1");
    }
    testgst::CameraSourceRedirect sources;
    MIPICameraStreamer::SetIPUSensorMapPathForTesting(TestData("ipu6/zems.xml"));
    // The failed reads were not kept, so this SetFormat reads the now readable map and resolves 2
    // on the same streamer.
    ASSERT_EQ(streamer.SetFormat(Format(1280, 720, 30, kYUY2)), 0);
    EXPECT_EQ(testgst::PropertyText(sources.source(), "device-name"), "2");
}

TEST(MipiFormatList, SubdevBoardsWithoutTheSensorNodeListNothing) {
    // Each platform gets a video node that does not exist and no sub-device, so there is nothing
    // to list from.
    for (int platform : {PLATFORM_TI, PLATFORM_IPU6, PLATFORM_IMX, PLATFORM_JETSON}) {
        SCOPED_TRACE(platform);
        cameraInfo info = MipiCamera(platform);
        info.devicePath = "/nonexistent/video0";
        info.subdevPath = "";
        MIPICameraStreamer streamer(info);
        // Three default entries that the failing call must still clear.
        std::vector<LxFormat> list(3);
        EXPECT_EQ(streamer.GetFormatList(list), -1);
        EXPECT_TRUE(list.empty());
    }
}

// ---------------------------------------------------------------------------------------------
// Frames as dma-buf descriptors.

class DmaBufTest : public ::testing::Test {
protected:
    // Sets the source mode before SetFormat builds the pipeline. Returns SetFormat's error if it
    // fails, else StartStreaming's result.
    int Start(testgst::SourceMode mode) {
        m_sources.SetMode(mode);
        int built = m_streamer->SetFormat(Format(640, 480, 30, kYUY2));
        return built != 0 ? built : m_streamer->StartStreaming();
    }
    // The byte every position of a dma-buf frame holds, or -1 when they differ.
    static int FrameValue(int fd, size_t size) {
        // A read-only shared mapping of the descriptor itself, so it shows the memory the
        // descriptor refers to, even after the pipeline is gone.
        void* data = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        if (data == MAP_FAILED) {
            return -1;
        }
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        // A uniform frame gives 0 to 255. An all-zero frame gives 0, which the GT 0 checks reject
        // just like -1.
        int value = bytes[0];
        for (size_t i = 1; i < size; ++i) {
            if (bytes[i] != value) {
                value = -1;
                break;
            }
        }
        munmap(data, size);
        return value;
    }

    // One 640x480 YUY2 frame: 640*480*2 = 614400 bytes.
    static constexpr size_t kFrameBytes = 640 * 480 * 2;
    testgst::CameraSourceRedirect m_sources;
    LogCapture m_log;
    // Held by pointer so a test can destroy the streamer and show that handed-out descriptors
    // outlive it.
    std::unique_ptr<MIPICameraStreamer> m_streamer =
        std::make_unique<MIPICameraStreamer>(MipiCamera(PLATFORM_IMX));
};

TEST_F(DmaBufTest, DescriptorOutlivesPipelineAndStreamerUntilReleased) {
    int fd = -1;
    // Before SetFormat there is no pipeline. The call fails with LX_OTHER_ERROR, and its log
    // leaves out the LxSetFormat hint.
    EXPECT_EQ(m_streamer->GetImageFd(&fd, 100), kOther);
    EXPECT_TRUE(m_log.Contains("[GetImageFd]"));
    EXPECT_TRUE(m_log.Contains("Pipeline not initialized"));
    EXPECT_FALSE(m_log.Contains("please call LxSetFormat first"));

    ASSERT_EQ(Start(testgst::SourceMode::DmaBuf), 0);
    int first = -1;
    int second = -1;
    ASSERT_EQ(m_streamer->GetImageFd(&first, 1000), kSuccess);
    ASSERT_EQ(m_streamer->GetImageFd(&second, 1000), kSuccess);
    // Positive and different: each call hands out a descriptor of its own.
    EXPECT_GT(first, 0);
    EXPECT_NE(first, second);
    const int firstValue = FrameValue(first, kFrameBytes);
    const int secondValue = FrameValue(second, kFrameBytes);
    EXPECT_GT(firstValue, 0);
    EXPECT_GT(secondValue, 0);
    EXPECT_NE(firstValue, secondValue);  // two frames, not one frame twice

    // A copy of a dma-buf frame reads the same memory.
    std::vector<uint8_t> copy(kFrameBytes);
    int size = -1;
    // A copy from a dma-buf pipeline maps the frame and fills all 614400 bytes.
    ASSERT_EQ(m_streamer->GetImageChecked(copy.data(), copy.size(), &size, 1000), kSuccess);
    EXPECT_EQ(size, static_cast<int>(kFrameBytes));

    // Destroys the streamer and its pipeline; both descriptors must still map the same frame
    // bytes.
    m_streamer.reset();
    EXPECT_EQ(FrameValue(first, kFrameBytes), firstValue);
    EXPECT_EQ(FrameValue(second, kFrameBytes), secondValue);

    MIPICameraStreamer other(MipiCamera(PLATFORM_IMX));
    // A streamer that never handed the descriptor out can still release it.
    EXPECT_EQ(other.ReleaseImageFd(first), 0);
    // fcntl failing shows the descriptor is really closed.
    EXPECT_EQ(fcntl(first, F_GETFD), -1);
    EXPECT_EQ(other.ReleaseImageFd(second), 0);
    m_log.Clear();
    // Releasing an already closed descriptor fails, and the log names it.
    EXPECT_EQ(other.ReleaseImageFd(second), -1);
    EXPECT_TRUE(m_log.Contains("Can't close dmaBufferFd "));
}

TEST_F(DmaBufTest, FramesThatAreNoDmaBufOrCorruptedAreRefused) {
    struct Case {
        testgst::SourceMode mode;
        const char* message;
        const char* level;
    };
    const Case cases[] = {
        {testgst::SourceMode::Frames, "Buffer is not dmabuf", "[warning] [GetImageFd]"},
        {testgst::SourceMode::Corrupted, "Buffer has error flag", "[error] [GetImageFd]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Start runs again for each case on the same streamer, rebuilding the pipeline in the new
        // source mode.
        ASSERT_EQ(Start(c.mode), 0);
        m_log.Clear();
        // -7 is a sentinel: a refused frame must leave fd untouched.
        int fd = -7;
        // A non-dma-buf frame and an error-flagged one both give LX_BUFFER_CORRUPTED, but they are
        // logged at different levels.
        EXPECT_EQ(m_streamer->GetImageFd(&fd, 1000), kCorrupted);
        EXPECT_EQ(fd, -7);
        EXPECT_TRUE(m_log.Contains(c.message));
        EXPECT_TRUE(m_log.Contains(c.level));
    }
}

// Memory whose descriptor is gone: the duplicate fails and is reported as a failure, and a copy
// of the frame cannot map it.
TEST_F(DmaBufTest, DescriptorThatCannotBeDuplicatedOrMappedIsAFailure) {
    ASSERT_EQ(Start(testgst::SourceMode::StaleDmaBuf), 0);
    int fd = -7;
    EXPECT_EQ(m_streamer->GetImageFd(&fd, 1000), kOther);
    EXPECT_EQ(fd, -7);
    // The log names the exact descriptor that failed to duplicate.
    EXPECT_TRUE(m_log.Contains("Failed to duplicate DMA buffer fd " +
                               std::to_string(testgst::kStaleDescriptor)));

    std::vector<uint8_t> frame(kFrameBytes, 0xEE);
    int size = -1;
    EXPECT_EQ(m_streamer->GetImageChecked(frame.data(), frame.size(), &size, 1000), kOther);
    // size keeps -1: the output size is written only when the copy succeeds.
    EXPECT_EQ(size, -1);
    EXPECT_TRUE(m_log.Contains("Failed to map buffer"));
}

TEST(DmaBufRelease, RefusesDescriptorsThatAreNotHandedOut) {
    LogCapture log;
    MIPICameraStreamer streamer(MipiCamera(PLATFORM_IMX));
    // The test needs descriptor 0 open so it can check that a refused release leaves it alone.
    // open returns the lowest free descriptor, which is 0 when standard input is closed.
    if (fcntl(0, F_GETFD) < 0) {
        ASSERT_EQ(open("/dev/null", O_RDONLY), 0);  // standard input closed: give it a node
    }
    // 0 is open but was never handed out, and -1 is no descriptor; both give -1 with the same log
    // text.
    for (int fd : {0, -1}) {
        SCOPED_TRACE(fd);
        log.Clear();
        EXPECT_EQ(streamer.ReleaseImageFd(fd), -1);
        EXPECT_TRUE(log.Contains("Invalid dmaBufferFd "));
    }
    // Descriptor 0 is still open: the refused release did not close it.
    EXPECT_NE(fcntl(0, F_GETFD), -1);
}

}  // namespace
