// Children forked while another thread of the parent streams: on a GLib whose shared pool a
// child can use, each opens, streams, grabs from and closes a camera of its own through the
// public interface and ends normally; on a GLib whose pool threads are made by a thread the child
// lacks, the start is refused at once, in both interfaces, with a message naming exec. Closing
// the camera it inherited from the parent neither hangs nor stops the parent's stream, and a
// grab from it is refused at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ForkedChild.h"
#include "LogCapture.h"
#include "LrLogCapture.h"
#include "PipelineAssertions.h"
#include "TestElements.h"
#include "WebcamBoard.h"
#include "foundation/CapturePipeline.h"
#include "foundation/LxLogger.h"
#include "legacy/LrLog.h"
#include <LentaraSDK/LentaraCamSDK.h>
#include <LentaraSDK/LentaraSDK.h>

namespace {

using Camera = std::shared_ptr<LxCamera>;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kSuccess = static_cast<int>(LX_CAPTURE_RESULT::LX_SUCCESS);
using webcam::kFrameBytes;
using webcam::LegacyVga;
using webcam::Vga;

// A new camera object on the board's webcam, opened; null when discovery does not list it.
Camera OpenWebcam() {
    return webcam::Open();
}

int Grab(const Camera& camera) {
    std::vector<uint8_t> frame(kFrameBytes);
    int size = 0;
    return LxGetImage(camera, frame.data(), &size, 1000);
}

int LegacyGrab(LentaraCam_t* camera) {
    std::vector<uint8_t> frame(kFrameBytes);
    int size = 0;
    return LcGetRawImageCapture(camera, frame.data(), &size, 1000);
}

// The GLib this run has makes the threads of its shared pool in a thread a forked child lacks.
bool GLibPoolNeedsItsSpawner() {
    return glib_check_version(2, 75, 3) == nullptr;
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

// A camera of the parent, of either interface, that one thread grabs from until the object ends.
class ParentStream {
public:
    explicit ParentStream(bool legacy = false) {
        bool started = false;
        if (legacy) {
            m_legacy = LcCreateLentaraCamDevice();
            started = m_legacy != nullptr && LcSetCaptureFormat(m_legacy, LegacyVga()) == 0;
        } else {
            m_camera = OpenWebcam();
            started =
                m_camera && LxSetFormat(m_camera, Vga()) == 0 && LxStartStreaming(m_camera) == 0;
        }
        if (started) {
            m_thread = std::thread([this] {
                while (!m_stop) {
                    if ((m_legacy != nullptr ? LegacyGrab(m_legacy) : Grab(m_camera)) == kSuccess) {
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
        LcReleaseLentaraCamDevice(m_legacy);
    }
    ParentStream(const ParentStream&) = delete;
    ParentStream& operator=(const ParentStream&) = delete;

    bool streaming() const { return m_thread.joinable(); }
    const Camera& camera() const { return m_camera; }
    LentaraCam_t* legacy() const { return m_legacy; }
    int frames() const { return m_frames; }

private:
    Camera m_camera;
    LentaraCam_t* m_legacy = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_frames{0};
};

class ForkStreamingTest : public ::testing::Test {
protected:
    void TearDown() override {
        capture::SetNewerGLibForTesting(false);
        LxSetLogLevel(LX_LOG_LEVEL::LX_LOG_LEVEL_INFO);
        LcSetLogLevel(LR_LOG_INFO);
    }

    testgst::CameraSourceRedirect m_sources;
    webcam::Board m_board;
};

// Each round first starts and stops a stream of the parent's own, as a host that opens cameras
// now and then does: GStreamer's threads of that stream then sit idle in GLib's shared pool,
// which is what a child inherits without the threads. The fork comes well after the time in
// which such a thread still waits on the pool it last worked for (a child forked within it
// cannot finish a start: see the module's and the README's fork rules).
// The first variant logs nothing, so that only GStreamer's state is tested; the second logs
// through both interfaces in the child.
TEST_F(ForkStreamingTest, ChildrenForkedWhileAThreadStreamsStreamTheirOwnCamera) {
#ifdef TEST_ALLOCATOR_FORK_UNSAFE
    GTEST_SKIP() << "the sanitizer's allocator is not safe across fork() while other threads "
                    "allocate";
#endif
    if (GLibPoolNeedsItsSpawner()) {
        GTEST_SKIP() << "children of this GLib are refused a start: the next test covers them";
    }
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

// Where GLib makes its shared pool's threads in a "pool-spawner" thread, which a child lacks,
// a start in a child would wait for good: both interfaces refuse it at once instead, naming the
// way that works. The testing hook takes that branch on any GLib.
TEST_F(ForkStreamingTest, OnAGLibWhosePoolAChildCannotUseAStartInAChildIsRefusedAtOnce) {
#ifdef TEST_ALLOCATOR_FORK_UNSAFE
    GTEST_SKIP() << "the sanitizer's allocator is not safe across fork() while other threads "
                    "allocate";
#endif
    const struct {
        const char* name;
        bool hook;
    } branches[] = {{"GLib taken as 2.75.3 or later", true}, {"GLib as it runs", false}};
    constexpr const char* kNamesExec = "start it with exec";
    for (const auto& branch : branches) {
        SCOPED_TRACE(branch.name);
        if (!branch.hook && !GLibPoolNeedsItsSpawner()) {
            continue;  // this GLib's children stream: the test above
        }
        // The parent has streamed; it streams no more at the fork, so that the child's own
        // pipeline is not at the mercy of a GStreamer lock a parent thread held at that moment.
        ASSERT_EQ(StreamOnce(OpenWebcam()), 0);
        const ChildResult end = RunInChild([&] {
            capture::SetNewerGLibForTesting(branch.hook);
            LogCapture log;
            LrLogCapture lrLog;
            const Camera camera = OpenWebcam();
            if (!camera || LxSetFormat(camera, Vga()) != 0) {
                return 10;
            }
            Clock::time_point begun = Clock::now();
            if (LxStartStreaming(camera) == 0) {
                return 11;
            }
            // Well before the state change's own limit of 3 s.
            if (Clock::now() - begun > 2s) {
                return 12;
            }
            if (!log.Contains(kNamesExec)) {
                return 13;
            }
            LxClose(camera);
            LentaraCam_t* legacy = LcCreateLentaraCamDevice();
            begun = Clock::now();
            const int legacyStart = LcSetCaptureFormat(legacy, LegacyVga());
            const Clock::duration legacyTook = Clock::now() - begun;
            LcReleaseLentaraCamDevice(legacy);
            if (legacyStart == 0) {
                return 14;
            }
            // A start that goes ahead takes a second before it answers.
            if (legacyTook > 900ms) {
                return 15;
            }
            return lrLog.Contains(kNamesExec) ? 0 : 16;
        });
        ExpectEndedNormally(end);
    }
}

// The fork itself runs no GLib code of the library: a child that never streams (one that only
// execs, say) finds GLib's shared pool as the parent left it. A fork handler that changed the pool
// took GLib's own lock there, which a parent thread could hold at that moment: the child then
// never came back from fork().
TEST_F(ForkStreamingTest, AChildThatDoesNotStreamFindsGLibsSharedPoolAsTheParentLeftIt) {
#ifdef TEST_ALLOCATOR_FORK_UNSAFE
    GTEST_SKIP() << "the sanitizer's allocator is not safe across fork() while other threads "
                    "allocate";
#endif
    LxSetLogLevel(LX_LOG_LEVEL::LX_LOG_LEVEL_OFF);
    ASSERT_EQ(StreamOnce(OpenWebcam()), 0);
    std::this_thread::sleep_for(800ms);  // the stream's pool threads are idle by now
    ASSERT_GT(g_thread_pool_get_num_unused_threads(), 0u);
    const gint keep = g_thread_pool_get_max_unused_threads();
    ASSERT_NE(keep, 0);
    const ChildResult end = RunInChild([keep] {
        const gint found = g_thread_pool_get_max_unused_threads();
        ReportFromChild("idle threads kept: " + std::to_string(found));
        return found == keep ? 0 : 40;
    });
    ExpectEndedNormally(end);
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

namespace {

// A grab from a camera the parent streams from answers an error at once, in both interfaces,
// and leaves the parent's stream as it was: the pipeline is not asked for its state (which, with
// its threads in the parent, could wait past the grab's timeout or hand out an old frame).
TEST_F(ForkStreamingTest, AGrabFromAnInheritedCameraFailsAtOnceAndTheParentStreamsOn) {
#ifdef TEST_ALLOCATOR_FORK_UNSAFE
    GTEST_SKIP() << "the sanitizer's allocator is not safe across fork() while other threads "
                    "allocate";
#endif
    LxSetLogLevel(LX_LOG_LEVEL::LX_LOG_LEVEL_OFF);
    LcSetLogLevel(LR_LOG_OFF);
    const struct {
        const char* name;
        bool legacy;
        int refused;
    } interfaces[] = {
        {"current interface", false, static_cast<int>(LX_CAPTURE_RESULT::LX_OTHER_ERROR)},
        {"legacy interface", true, -4}};
    for (const auto& interface : interfaces) {
        SCOPED_TRACE(interface.name);
        ParentStream parent(interface.legacy);
        ASSERT_TRUE(parent.streaming());
        std::this_thread::sleep_for(200ms);
        const ChildResult end = RunInChild([&] {
            for (int grab = 0; grab < 20; ++grab) {
                const Clock::time_point begun = Clock::now();
                const int result =
                    interface.legacy ? LegacyGrab(parent.legacy()) : Grab(parent.camera());
                if (result != interface.refused) {
                    ReportFromChild("grab " + std::to_string(grab) + " answered " +
                                    std::to_string(result));
                    return 30;
                }
                if (Clock::now() - begun > 500ms) {
                    return 31;
                }
            }
            // A child of the child is as far from the parent's stream: refused as well.
            const pid_t grandchild = fork();
            if (grandchild == 0) {
                _exit((interface.legacy ? LegacyGrab(parent.legacy()) : Grab(parent.camera())) ==
                              interface.refused
                          ? 0
                          : 32);
            }
            int status = 0;
            if (grandchild < 0 || waitpid(grandchild, &status, 0) != grandchild ||
                !WIFEXITED(status)) {
                return 33;
            }
            return WEXITSTATUS(status);
        });
        ExpectEndedNormally(end);
        const int before = parent.frames();
        std::this_thread::sleep_for(300ms);
        EXPECT_GT(parent.frames(), before);
    }
}

}  // namespace
