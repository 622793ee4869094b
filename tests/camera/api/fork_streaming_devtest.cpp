// Children forked while another thread of the parent streams: each opens, streams, grabs from
// and closes a camera of its own through the public interface and ends normally, and closing
// the camera it inherited from the parent neither hangs nor stops the parent's stream.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EmulatedBoard.h"
#include "ForkedChild.h"
#include "PipelineAssertions.h"
#include "TestElements.h"
#include "foundation/LxLogger.h"
#include "legacy/LrLog.h"
#include "tests/camera/manager/discovery_boards.h"
#include <LentaraSDK/LentaraCamSDK.h>
#include <LentaraSDK/LentaraSDK.h>

namespace {

using Camera = std::shared_ptr<LxCamera>;
using namespace std::chrono_literals;

constexpr int kSuccess = static_cast<int>(LX_CAPTURE_RESULT::LX_SUCCESS);
constexpr const char* kCard = "Webcam";
constexpr size_t kFrameBytes = 640 * 480 * 2;

LxFormat Vga() {
    return testgst::Format(640, 480, 30, LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_YUY2);
}

// A new camera object on the board's webcam, opened; null when discovery does not list it.
Camera OpenWebcam() {
    std::vector<std::string> names;
    LxDiscoverCameraDevices(names);  // the count of names
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i].find(kCard) != std::string::npos) {
            Camera camera = LxInitialCameraDevice(static_cast<int>(i));
            return camera && LxOpen(camera) == 0 ? camera : nullptr;
        }
    }
    return nullptr;
}

int Grab(const Camera& camera) {
    std::vector<uint8_t> frame(kFrameBytes);
    int size = 0;
    return LxGetImage(camera, frame.data(), &size, 1000);
}

// Format, start, one frame, stop and close of `camera`; the number of the step that failed, 0
// when none did.
int StreamOnce(const Camera& camera) {
    if (!camera) {
        return 10;
    }
    if (LxSetFormat(camera, Vga()) != 0) {
        return 11;
    }
    if (LxStartStreaming(camera) != 0) {
        return 12;
    }
    if (Grab(camera) != kSuccess) {
        return 13;
    }
    if (LxStopStreaming(camera) != 0) {
        return 14;
    }
    return LxClose(camera) == 0 ? 0 : 15;
}

// A camera of the parent that one thread grabs from until the object ends.
class ParentStream {
public:
    ParentStream() : m_camera(OpenWebcam()) {
        if (m_camera && LxSetFormat(m_camera, Vga()) == 0 && LxStartStreaming(m_camera) == 0) {
            m_thread = std::thread([this] {
                while (!m_stop) {
                    if (Grab(m_camera) == kSuccess) {
                        ++m_frames;
                    }
                }
            });
        }
    }
    ~ParentStream() {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        if (m_camera) {
            LxStopStreaming(m_camera);
            LxClose(m_camera);
        }
    }
    ParentStream(const ParentStream&) = delete;
    ParentStream& operator=(const ParentStream&) = delete;

    bool streaming() const { return m_thread.joinable(); }
    const Camera& camera() const { return m_camera; }
    int frames() const { return m_frames; }

private:
    Camera m_camera;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_frames{0};
};

class ForkStreamingTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("LENTARASDK_CONFIG_PATH",
               (std::string(std::getenv("LENTARA_TEST_DATA")) + "/manager_families").c_str(), 1);
        board::Board description;
        description.usbCameras.push_back(boards::Uvc(0x046d, 0x0825, kCard, "ABCDEFGH12", "1", 0));
        m_board = std::make_unique<board::EmulatedBoard>(description);
    }
    void TearDown() override {
        LxSetLogLevel(LX_LOG_LEVEL::LX_LOG_LEVEL_INFO);
        LcSetLogLevel(LR_LOG_INFO);
        m_board.reset();
        unsetenv("LENTARASDK_CONFIG_PATH");
    }

    testgst::CameraSourceRedirect m_sources;
    std::unique_ptr<board::EmulatedBoard> m_board;
};

// Each round first starts and stops a stream of the parent's own, as a host that opens cameras
// now and then does: GStreamer's threads of that stream then sit idle in GLib's shared pool,
// which is what a child inherits without the threads. The fork comes well after GLib's half
// second in which such a thread still waits on the pool it last worked for (a child forked in
// that half second cannot finish a start: see the module's and the README's fork rules).
// The first variant logs nothing, so that only GStreamer's state is tested; the second logs
// through both interfaces in the child.
TEST_F(ForkStreamingTest, ChildrenForkedWhileAThreadStreamsStreamTheirOwnCamera) {
#ifdef TEST_ALLOCATOR_FORK_UNSAFE
    GTEST_SKIP() << "the sanitizer's allocator is not safe across fork() while other threads "
                    "allocate";
#endif
    const struct {
        const char* name;
        bool logging;
    } variants[] = {{"log levels off", false}, {"logging through both interfaces", true}};
    constexpr int kRounds = 3;
    for (const auto& variant : variants) {
        SCOPED_TRACE(variant.name);
        LxSetLogLevel(variant.logging ? LX_LOG_LEVEL::LX_LOG_LEVEL_INFO
                                      : LX_LOG_LEVEL::LX_LOG_LEVEL_OFF);
        LcSetLogLevel(variant.logging ? LR_LOG_INFO : LR_LOG_OFF);
        ParentStream parent;
        ASSERT_TRUE(parent.streaming());
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            ASSERT_EQ(StreamOnce(OpenWebcam()), 0);
            std::this_thread::sleep_for(800ms);
            const ChildResult end = RunInChild([&] {
                if (variant.logging) {
                    LX_LOG_ERROR("child-before-streaming");
                    LR_ERROR("child-before-streaming");
                }
                const int streamed = StreamOnce(OpenWebcam());
                if (variant.logging) {
                    LX_LOG_ERROR("child-after-streaming {}", streamed);
                    LR_ERROR("child-after-streaming %d", streamed);
                }
                return streamed;
            });
            ExpectEndedNormally(end);
        }
    }
}

// The parent's camera streams in the parent; in the child its pipeline has no threads. Closing
// it there (or destroying it, as a child's exit does with what it inherited) lets go of the
// pipeline without stopping it, and the parent streams on.
TEST_F(ForkStreamingTest, AChildClosesTheCameraItInheritedWithoutWaitingAndTheParentStreamsOn) {
#ifdef TEST_ALLOCATOR_FORK_UNSAFE
    GTEST_SKIP() << "the sanitizer's allocator is not safe across fork() while other threads "
                    "allocate";
#endif
    LxSetLogLevel(LX_LOG_LEVEL::LX_LOG_LEVEL_OFF);
    ParentStream parent;
    ASSERT_TRUE(parent.streaming());
    std::this_thread::sleep_for(200ms);
    const Camera inherited = parent.camera();
    const ChildResult end = RunInChild([&] {
        if (LxStopStreaming(inherited) != 0) {
            return 20;
        }
        return LxClose(inherited) == 0 ? 0 : 21;
    });
    ExpectEndedNormally(end);
    const int before = parent.frames();
    std::this_thread::sleep_for(300ms);
    EXPECT_GT(parent.frames(), before);
}

}  // namespace
