// Several cameras streamed at once, each from a thread of its own, as a host may do with
// different camera objects: every thread sets a format, starts, grabs and stops its own camera
// over and over, through both interfaces, for long enough that pipelines are built and torn down
// on all threads at the same moments many times; once with the main thread forking children
// beside them (each child logs through both interfaces and exits).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EmulatedBoard.h"
#include "camera/manager/LxCameraManager.h"
#include "ForkedChild.h"
#include "InstantSleep.h"
#include "PipelineAssertions.h"
#include "RunTogether.h"
#include "TestElements.h"
#include "foundation/LxLogger.h"
#include "legacy/LentaraCam.h"
#include "legacy/LrLog.h"
#include "tests/camera/manager/discovery_boards.h"
#include <LentaraSDK/LentaraCamSDK.h>
#include <LentaraSDK/LentaraSDK.h>

namespace {

using Camera = std::shared_ptr<LxCamera>;
using namespace std::chrono_literals;

constexpr int kCameras = 3;
constexpr int kSuccess = static_cast<int>(LX_CAPTURE_RESULT::LX_SUCCESS);
constexpr uint16_t kWidth = 640;
constexpr uint16_t kHeight = 480;
constexpr size_t kFrameBytes = size_t{kWidth} * kHeight * 2;
// Each test cycles for this long: long enough for thousands of pipelines, short enough for the
// sanitizer builds.
constexpr auto kCycleTime = 15s;

std::string Card(int camera) {
    return "Webcam " + std::to_string(camera);
}

// The camera object of the board's camera `camera`, opened; null when discovery does not list
// it or it does not open.
Camera OpenWebcam(int camera) {
    std::vector<std::string> names;
    LxDiscoverCameraDevices(names);
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i].find(Card(camera)) != std::string::npos) {
            Camera made = LxInitialCameraDevice(static_cast<int>(i));
            return made && LxOpen(made) == 0 ? made : nullptr;
        }
    }
    return nullptr;
}

// One round of the current interface: format, start, one frame, stop. The failed step, or ""
// when all succeeded.
std::string CycleCurrent(const Camera& camera) {
    if (LxSetFormat(camera, testgst::Format(kWidth, kHeight, 30,
                                            LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_YUY2)) != 0) {
        return "LxSetFormat";
    }
    if (LxStartStreaming(camera) != 0) {
        return "LxStartStreaming";
    }
    std::vector<uint8_t> frame(kFrameBytes);
    int size = 0;
    const int grabbed = LxGetImage(camera, frame.data(), &size, 1000);
    if (LxStopStreaming(camera) != 0) {
        return "LxStopStreaming";
    }
    if (grabbed != kSuccess || size != static_cast<int>(kFrameBytes)) {
        return "LxGetImage " + std::to_string(grabbed) + ", " + std::to_string(size) + " bytes";
    }
    return "";
}

// The same round through the legacy interface: the capture format starts the stream, the close
// ends it.
std::string CycleLegacy(LentaraCam_t* camera) {
    LrFormat format;
    format.width = kWidth;
    format.height = kHeight;
    format.framerate = 30;
    format.format = LR_IMAGE_FORMAT_YUY2;
    if (LcSetCaptureFormat(camera, format) != 0) {
        return "LcSetCaptureFormat";
    }
    std::vector<uint8_t> frame(kFrameBytes);
    int size = 0;
    const int grabbed = LcGetRawImageCapture(camera, frame.data(), &size, 1000);
    if (LcGstClose(camera) != 0) {
        return "LcGstClose";
    }
    if (grabbed != 0 || size != static_cast<int>(kFrameBytes)) {
        return "LcGetRawImageCapture " + std::to_string(grabbed) + ", " + std::to_string(size) +
               " bytes";
    }
    return "";
}

class ConcurrentStreamsTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("LENTARASDK_CONFIG_PATH",
               (std::string(std::getenv("LENTARA_TEST_DATA")) + "/manager_families").c_str(), 1);
        board::Board description;
        for (int camera = 0; camera < kCameras; ++camera) {
            description.usbCameras.push_back(boards::Uvc(0x046d, 0x0825, Card(camera),
                                                         "SERIAL0000" + std::to_string(camera),
                                                         std::to_string(camera + 1), 2 * camera));
        }
        m_board = std::make_unique<board::EmulatedBoard>(description);
        // The manager keeps the platform it found at its first discovery: start it anew on this
        // board, whatever board an earlier test had.
        m_cameraManager.reset();
        // Thousands of lines on the console and in the legacy log would only slow the rounds.
        LxSetLogLevel(LX_LOG_LEVEL::LX_LOG_LEVEL_ERROR);
        LcSetLogLevel(LR_LOG_ERROR);
    }
    void TearDown() override {
        LxSetLogLevel(LX_LOG_LEVEL::LX_LOG_LEVEL_INFO);
        LcSetLogLevel(LR_LOG_INFO);
        m_board.reset();
        unsetenv("LENTARASDK_CONFIG_PATH");
    }

    // Cycles every camera on a thread of its own until kCycleTime has passed, alternating the
    // interface from round to round, while `beside` runs on the calling thread (it returns when
    // `stop` becomes true). Fails the test on any failed step; each thread must have done a
    // fair number of rounds.
    void CycleAllCameras(const std::function<void(const std::atomic<bool>& stop)>& beside) {
        std::vector<Camera> cameras;
        for (int camera = 0; camera < kCameras; ++camera) {
            cameras.push_back(OpenWebcam(camera));
            ASSERT_TRUE(cameras.back()) << Card(camera);
        }
        std::vector<LentaraCam_t*> legacy;
        for (int camera = 0; camera < kCameras; ++camera) {
            legacy.push_back(LcCreateLentaraCamDevice());
            legacy.back()->selected_dev_idx = 2 * camera;
        }
        together::WrongAnswers wrong;
        std::atomic<bool> stop{false};
        std::vector<int> rounds(kCameras, 0);
        std::thread side([&] { beside(stop); });
        const auto end = std::chrono::steady_clock::now() + kCycleTime;
        together::RunTogether(kCameras, [&](int camera) {
            while (std::chrono::steady_clock::now() < end) {
                const bool current = rounds[camera] % 2 == 0;
                const std::string failed =
                    current ? CycleCurrent(cameras[camera]) : CycleLegacy(legacy[camera]);
                if (!failed.empty()) {
                    wrong.Add(Card(camera) + (current ? " (current interface): " : " (legacy): ") +
                              failed + " in round " + std::to_string(rounds[camera]));
                    break;
                }
                ++rounds[camera];
            }
        });
        stop = true;
        side.join();
        for (LentaraCam_t* camera : legacy) {
            LcReleaseLentaraCamDevice(camera);
        }
        for (const Camera& camera : cameras) {
            EXPECT_EQ(LxClose(camera), 0);
        }
        EXPECT_EQ(wrong.Count(), 0) << wrong.First();
        for (int camera = 0; camera < kCameras; ++camera) {
            EXPECT_GE(rounds[camera], 20) << Card(camera);
        }
    }

    InstantSleep m_sleep;  // the settling pauses after each start
    testgst::CameraSourceRedirect m_sources;
    std::unique_ptr<board::EmulatedBoard> m_board;
};

TEST_F(ConcurrentStreamsTest, ThreeCamerasCycledFromThreeThreadsAtOnce) {
    CycleAllCameras([](const std::atomic<bool>&) {});
}

TEST_F(ConcurrentStreamsTest, ThreeCamerasCycledFromThreeThreadsWhileAnotherThreadForks) {
#ifdef TEST_ALLOCATOR_FORK_UNSAFE
    GTEST_SKIP() << "the sanitizer's allocator is not safe across fork() while other threads "
                    "allocate";
#endif
    int children = 0;
    int hung = 0;
    int failed = 0;
    std::string firstFailure;
    CycleAllCameras([&](const std::atomic<bool>& stop) {
        while (!stop) {
            const ChildResult child = RunInChild([] {
                LX_LOG_ERROR("child of a streaming parent");
                LR_ERROR("child of a streaming parent");
                return 0;
            });
            ++children;
            if (!child.ended) {
                ++hung;
            } else if (!WIFEXITED(child.status) || WEXITSTATUS(child.status) != 0 ||
                       child.report.find("exit-handlers-ran") == std::string::npos) {
                if (failed++ == 0) {
                    firstFailure = "status " + std::to_string(child.status) + ": " + child.report;
                }
            }
            std::this_thread::sleep_for(20ms);
        }
    });
    EXPECT_GT(children, 10);
    EXPECT_EQ(hung, 0) << "of " << children << " children";
    EXPECT_EQ(failed, 0) << "of " << children << " children; the first: " << firstFailure;
}

}  // namespace
