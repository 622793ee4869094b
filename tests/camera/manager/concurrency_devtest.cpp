// The process-wide camera manager used from several threads at once and across fork(): the
// first discovery makes one manager whichever threads race for it, every later discovery and
// every camera creation sees one whole enumeration of the board, and an open camera streams on
// while other threads discover.
#include <gtest/gtest.h>

#include <linux/media.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EmulatedBoard.h"
#include "ForkedChild.h"
#include "RunTogether.h"
#include <LentaraSDK/LentaraSDK.h>
#include "TestElements.h"
#include "camera/manager/LxCameraManager.h"
#include "tests/camera/manager/discovery_boards.h"

namespace {

constexpr int kThreads = 4;

// One MIPI module and two USB cameras.
board::Board ThreeCameraBoard() {
    board::Board description = board::TiBoard();
    description.usbCameras.push_back(
        boards::Uvc(0x2560, 0xc128, "VUR-130 Camera", "AB12CD34EF", "1", 2));
    description.usbCameras.push_back(boards::Uvc(0x046d, 0x0825, "Webcam", "ABCDEFGH12", "2", 4));
    return description;
}

// Waits until another thread's count of finished steps moves on, then for `pause`: a fork made
// next falls at another point of that thread's work each time.
void AfterTheNextStep(const std::atomic<int>& steps, std::chrono::microseconds pause) {
    const int reached = steps.load();
    while (steps.load() == reached) {
        std::this_thread::yield();
    }
    std::this_thread::sleep_for(pause);
}

// Each test starts without a manager, with the configuration that names the VUR family.
class ManagerConcurrencyTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_cameraManager.reset();
        const std::string folder =
            std::string(std::getenv("LENTARA_TEST_DATA")) + "/manager_families";
        setenv("LENTARASDK_CONFIG_PATH", folder.c_str(), 1);
    }
    void TearDown() override {
        m_cameraManager.reset();
        unsetenv("LENTARASDK_CONFIG_PATH");
    }

    // One discovery, its answer checked against the board's list.
    void DiscoverAndCheck(together::WrongAnswers& wrong) const {
        std::vector<std::string> names;
        const int count = LxDiscoverCameraDevices(names);
        if (count != static_cast<int>(m_expected.size()) || names != m_expected) {
            wrong.Add("LxDiscoverCameraDevices gave " + std::to_string(count) + ", " +
                      together::Listed(names));
        }
    }
    // How often the board's media device was asked for its graph: once per manager made.
    size_t GraphReads() const { return m_board.CallCount("/dev/media0", MEDIA_IOC_G_TOPOLOGY); }

    board::Board m_description = ThreeCameraBoard();
    board::EmulatedBoard m_board{m_description};
    const std::vector<std::string> m_expected = {
        m_description.FindVideoNode(0)->card + " (/dev/video0)",
        "VUR-130 Camera-D34EF (/dev/video2)", "Webcam (/dev/video4)"};
    const std::vector<std::string> m_nodes = {"/dev/video0", "/dev/video2", "/dev/video4"};
};

TEST_F(ManagerConcurrencyTest, FirstDiscoveryFromSeveralThreadsMakesOneManager) {
    std::vector<std::string> names;
    ASSERT_EQ(LxDiscoverCameraDevices(names), 3);
    ASSERT_EQ(names, m_expected);
    const size_t readsOfOneManager = GraphReads();
    ASSERT_GT(readsOfOneManager, 0u);

    together::WrongAnswers wrong;
    constexpr int kRounds = 10;
    for (int round = 0; round < kRounds; ++round) {
        m_cameraManager.reset();
        const size_t before = GraphReads();
        together::RunTogether(kThreads, [&](int) { DiscoverAndCheck(wrong); });
        EXPECT_EQ(GraphReads() - before, readsOfOneManager) << "round " << round;
    }
    EXPECT_EQ(wrong.Count(), 0) << wrong.First();
}

TEST_F(ManagerConcurrencyTest, LaterDiscoveriesFromSeveralThreadsEachListTheBoard) {
    std::vector<std::string> names;
    ASSERT_EQ(LxDiscoverCameraDevices(names), 3);
    together::WrongAnswers wrong;
    together::RunTogether(kThreads, [&](int) {
        for (int i = 0; i < 25; ++i) {
            DiscoverAndCheck(wrong);
        }
    });
    EXPECT_EQ(wrong.Count(), 0) << wrong.First();
}

// Cameras made while other threads make cameras and discover: each is the camera of its index
// in the board's list, and an index past the end gives none.
TEST_F(ManagerConcurrencyTest, CamerasMadeFromSeveralThreadsAreTheCamerasOfTheirIndex) {
    std::vector<std::string> names;
    ASSERT_EQ(LxDiscoverCameraDevices(names), 3);
    together::WrongAnswers wrong;
    together::RunTogether(kThreads, [&](int thread) {
        for (int round = 0; round < 8; ++round) {
            if (thread % 2 == 1) {
                DiscoverAndCheck(wrong);
            }
            for (int index = 0; index <= 3; ++index) {
                std::shared_ptr<LxCamera> camera = LxInitialCameraDevice(index);
                std::string path;
                if (camera) {
                    LxGetDevicePath(camera, path);
                }
                const std::string expected = index < 3 ? m_nodes[static_cast<size_t>(index)] : "";
                if (path != expected) {
                    wrong.Add("LxInitialCameraDevice(" + std::to_string(index) + ") gave [" + path +
                              "], not [" + expected + "]");
                }
            }
        }
    });
    EXPECT_EQ(wrong.Count(), 0) << wrong.First();
}

TEST_F(ManagerConcurrencyTest, DiscoveryWhileAnotherThreadGrabsFrames) {
    testgst::CameraSourceRedirect sources;
    std::vector<std::string> names;
    ASSERT_EQ(LxDiscoverCameraDevices(names), 3);
    std::shared_ptr<LxCamera> camera = LxInitialCameraDevice(2);
    ASSERT_TRUE(camera);
    ASSERT_EQ(LxOpen(camera), 0);
    std::vector<LxFormat> formats;
    ASSERT_EQ(LxGetFormatList(camera, formats), 0);
    const LxFormat* vga = nullptr;
    for (const LxFormat& format : formats) {
        if (format.width == 640 && format.height == 480 &&
            format.format == LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_YUY2) {
            vga = &format;
        }
    }
    ASSERT_NE(vga, nullptr);
    ASSERT_EQ(LxSetFormat(camera, *vga), 0);
    ASSERT_EQ(LxStartStreaming(camera), 0);

    constexpr int kFrameBytes = 640 * 480 * 2;
    std::atomic<bool> stop{false};
    std::atomic<int> grabbed{0};
    together::WrongAnswers failedGrabs;
    std::thread grabber([&] {
        std::vector<uint8_t> frame(kFrameBytes);
        while (!stop.load()) {
            int size = 0;
            const int result = LxGetImage(camera, frame.data(), &size, 1000);
            if (result != static_cast<int>(LX_CAPTURE_RESULT::LX_SUCCESS) || size != kFrameBytes ||
                frame[1] != testgst::PatternByte(1)) {
                failedGrabs.Add("LxGetImage gave " + std::to_string(result) + " with " +
                                std::to_string(size) + " bytes");
            } else {
                grabbed.fetch_add(1);
            }
        }
    });
    together::WrongAnswers wrong;
    together::RunTogether(kThreads - 1, [&](int) {
        for (int i = 0; i < 10; ++i) {
            DiscoverAndCheck(wrong);
        }
    });
    // Frames went on arriving after the discoveries.
    const int seen = grabbed.load();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (grabbed.load() < seen + 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop = true;
    grabber.join();
    EXPECT_GE(grabbed.load(), seen + 2);
    EXPECT_EQ(failedGrabs.Count(), 0) << failedGrabs.First();
    EXPECT_EQ(wrong.Count(), 0) << wrong.First();
    EXPECT_EQ(LxStopStreaming(camera), 0);
    EXPECT_EQ(LxClose(camera), 0);
}

// Children forked while another thread of the parent discovers run a discovery of their own
// and end.
TEST_F(ManagerConcurrencyTest, ChildForkedWhileAnotherThreadDiscoversDiscoversAndEnds) {
#ifdef TEST_ALLOCATOR_FORK_UNSAFE
    GTEST_SKIP() << "the sanitizer's allocator is not safe across fork() while other threads "
                    "allocate";
#endif
    std::vector<std::string> names;
    ASSERT_EQ(LxDiscoverCameraDevices(names), 3);
    std::atomic<bool> stop{false};
    std::atomic<int> discoveries{0};
    together::WrongAnswers wrong;
    std::thread discoverer([&] {
        while (!stop.load()) {
            DiscoverAndCheck(wrong);
            discoveries.fetch_add(1);
        }
    });
    constexpr int kChildren = 6;
    for (int child = 0; child < kChildren; ++child) {
        // Fork at another point of the parent's discovery each time.
        AfterTheNextStep(discoveries, std::chrono::microseconds(700 * child));
        const ChildResult result = RunInChild([this] {
            std::vector<std::string> found;
            const int count = LxDiscoverCameraDevices(found);
            if (found != m_expected) {
                ReportFromChild("LxDiscoverCameraDevices gave " + std::to_string(count) + ", " +
                                together::Listed(found));
                return 1;
            }
            return 0;
        });
        SCOPED_TRACE("child " + std::to_string(child));
        ExpectEndedNormally(result);
    }
    stop = true;
    discoverer.join();
    EXPECT_EQ(wrong.Count(), 0) << wrong.First();
}

// Children forked while another thread of the parent makes cameras (each USB camera's build reads
// its speed through libusb) make a USB camera of their own and end: no child inherits a camera
// build, and so no libusb call, half done.
TEST_F(ManagerConcurrencyTest, ChildrenForkedWhileAnotherThreadMakesCamerasMakeOneAndEnd) {
#ifdef TEST_ALLOCATOR_FORK_UNSAFE
    GTEST_SKIP() << "the sanitizer's allocator is not safe across fork() while other threads "
                    "allocate";
#endif
    std::vector<std::string> names;
    ASSERT_EQ(LxDiscoverCameraDevices(names), 3);
    std::atomic<bool> stop{false};
    std::atomic<int> built{0};
    together::WrongAnswers wrong;
    std::thread builder([&] {
        for (int round = 0; !stop.load(); ++round) {
            const int index = 1 + round % 2;  // the two USB cameras
            std::shared_ptr<LxCamera> camera = LxInitialCameraDevice(index);
            std::string path;
            if (camera) {
                LxGetDevicePath(camera, path);
            }
            if (path != m_nodes[static_cast<size_t>(index)]) {
                wrong.Add("LxInitialCameraDevice(" + std::to_string(index) + ") gave [" + path +
                          "]");
            }
            built.fetch_add(1);
        }
    });
    constexpr int kChildren = 40;
    int hung = 0;
    for (int child = 0; child < kChildren; ++child) {
        AfterTheNextStep(built, std::chrono::microseconds(300 * (child % 8)));
        const ChildResult result = RunInChild([this] {
            std::shared_ptr<LxCamera> camera = LxInitialCameraDevice(2);
            std::string path;
            if (camera) {
                LxGetDevicePath(camera, path);
            }
            if (path != m_nodes[2]) {
                ReportFromChild("LxInitialCameraDevice(2) gave [" + path + "]");
                return 1;
            }
            return 0;
        });
        SCOPED_TRACE("child " + std::to_string(child));
        hung += result.ended ? 0 : 1;
        ExpectEndedNormally(result);
    }
    stop = true;
    builder.join();
    EXPECT_EQ(hung, 0);
    EXPECT_EQ(wrong.Count(), 0) << wrong.First();
}

// A camera build that waits for the console (its error line goes to a standard output nobody
// reads) does not hold a fork up: fork() comes back within its limit, and the child, which gets an
// empty manager slot, lists the board and makes a camera.
TEST_F(ManagerConcurrencyTest, AForkWhileACameraBuildWaitsForTheConsoleIsBoundedAndTheChildWorks) {
#ifdef TEST_ALLOCATOR_FORK_UNSAFE
    GTEST_SKIP() << "the sanitizer's allocator is not safe across fork() while other threads "
                    "allocate";
#endif
    std::vector<std::string> names;
    ASSERT_EQ(LxDiscoverCameraDevices(names), 3);
    std::atomic<bool> stop{false};
    ChildResult result;
    {
        StalledStdout stalled;
        std::thread builder([&] {
            while (!stop.load()) {
                LxInitialCameraDevice(3);  // "Device index out of range", logged inside the build
            }
        });
        EXPECT_TRUE(stalled.WaitUntilFull());
        const auto before = std::chrono::steady_clock::now();
        result = RunInChild([this, before] {
            const auto forked = std::chrono::steady_clock::now() - before;
            ReportFromChild(
                "fork-ms " +
                std::to_string(
                    std::chrono::duration_cast<std::chrono::milliseconds>(forked).count()));
            // Like a new process: the first discovery makes the manager.
            std::vector<std::string> found;
            LxDiscoverCameraDevices(found);
            std::shared_ptr<LxCamera> camera = LxInitialCameraDevice(2);
            std::string path;
            if (camera) {
                LxGetDevicePath(camera, path);
            }
            if (path != m_nodes[2] || found != m_expected) {
                ReportFromChild("LxInitialCameraDevice(2) gave [" + path + "], the list " +
                                together::Listed(found));
                return 1;
            }
            return 0;
        });
        stalled.Release();
        stop = true;
        builder.join();
    }
    ExpectEndedNormally(result);
    const size_t at = result.report.find("fork-ms ");
    ASSERT_NE(at, std::string::npos) << result.report;
    EXPECT_LT(std::stoi(result.report.substr(at + 8)), 3000) << "fork() waited for the output";
}

}  // namespace
