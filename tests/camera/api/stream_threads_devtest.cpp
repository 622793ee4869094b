// A stream start that cannot get a thread for its streaming task, in both interfaces: it fails at
// once with a message saying so (it used to wait for ever in the task's join), and the same camera
// streams once threads can be made again. Once through the library's testing hook, once at the
// process's real limit of threads (RLIMIT_NPROC, in a child that is no longer root).
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ForkedChild.h"
#include "LogCapture.h"
#include "LrLogCapture.h"
#include "TestElements.h"
#include "WebcamBoard.h"
#include "foundation/CapturePipeline.h"
#include <LentaraSDK/LentaraCamSDK.h>
#include <LentaraSDK/LentaraSDK.h>

namespace {

using Camera = std::shared_ptr<LxCamera>;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kSuccess = static_cast<int>(LX_CAPTURE_RESULT::LX_SUCCESS);
constexpr const char* kNoThread = "no thread could be started for the stream";

// How the process is kept from making threads, and let make them again.
struct Limit {
    const char* name;
    std::function<void(bool)> set;  // true: no thread can be made
};

// One camera of an interface: its start (the legacy one is the format call, which starts the
// stream), a grab and the end of its stream.
struct Streamer {
    const char* name;
    std::function<bool()> open;
    std::function<int()> start;
    std::function<int()> grab;
    std::function<void()> close;
    std::function<bool(const std::string&)> logged;
};

class StreamThreadsTest : public ::testing::Test {
protected:
    void TearDown() override { capture::SetThreadsFailForTesting(false); }

    Streamer Current() {
        return {"current interface",
                [this] {
                    m_camera = webcam::Open();
                    return m_camera && LxSetFormat(m_camera, webcam::Vga()) == 0;
                },
                [this] { return LxStartStreaming(m_camera); },
                [this] {
                    std::vector<uint8_t> frame(webcam::kFrameBytes);
                    int size = 0;
                    return LxGetImage(m_camera, frame.data(), &size, 1000);
                },
                [this] {
                    LxStopStreaming(m_camera);
                    LxClose(m_camera);
                    m_camera.reset();
                },
                [this](const std::string& text) { return m_log.Contains(text); }};
    }
    Streamer Legacy() {
        return {"legacy interface",
                [this] {
                    m_legacy = LcCreateLentaraCamDevice();
                    return m_legacy != nullptr;
                },
                [this] { return LcSetCaptureFormat(m_legacy, webcam::LegacyVga()); },
                [this] {
                    std::vector<uint8_t> frame(webcam::kFrameBytes);
                    int size = 0;
                    return LcGetRawImageCapture(m_legacy, frame.data(), &size, 1000);
                },
                [this] {
                    LcReleaseLentaraCamDevice(m_legacy);
                    m_legacy = nullptr;
                },
                [this](const std::string& text) { return m_lrLog.Contains(text); }};
    }

    // Starts `streamer` with no thread to be had, then again with threads; the number of the
    // step that went wrong, 0 when none did. `opened` runs after the camera opened; a false
    // answer ends it there. The message is looked for when `message`.
    static int StartWithoutAndWithThreads(const Streamer& streamer, const Limit& limit,
                                          bool message = true,
                                          const std::function<bool()>& opened = nullptr) {
        if (!streamer.open()) {
            return 1;
        }
        if (opened && !opened()) {
            return 100;
        }
        limit.set(true);
        const Clock::time_point begun = Clock::now();
        const int refused = streamer.start();
        const Clock::duration took = Clock::now() - begun;
        limit.set(false);
        if (refused == 0) {
            return 2;
        }
        // Well before the state change's own 3 s limit.
        if (took > 2s) {
            return 3;
        }
        if (message && !streamer.logged(kNoThread)) {
            return 4;
        }
        if (streamer.start() != 0) {
            return 5;
        }
        if (streamer.grab() != kSuccess) {
            return 6;
        }
        streamer.close();
        return 0;
    }

    testgst::CameraSourceRedirect m_sources;
    webcam::Board m_board;
    LogCapture m_log;
    LrLogCapture m_lrLog;
    Camera m_camera;
    LentaraCam_t* m_legacy = nullptr;
};

TEST_F(StreamThreadsTest, AStartWithNoThreadFailsAtOnceAndTheCameraStreamsOnceThreadsCanBeMade) {
    const Limit hook{"testing hook", capture::SetThreadsFailForTesting};
    for (const Streamer& streamer : {Current(), Legacy()}) {
        SCOPED_TRACE(streamer.name);
        EXPECT_EQ(StartWithoutAndWithThreads(streamer, hook), 0) << m_log.Text() << m_lrLog.Text();
    }
}

// The process's own limit of processes and threads, which root is not held to: the child gives
// up root once its camera is open and keeps its hard limit, so that it can raise the soft one
// again. (The messages are the hook's test's: the log capture's file stays root's.)
TEST_F(StreamThreadsTest, AtTheProcessLimitOfThreadsAStartFailsAtOnceAndWorksAgainBelowIt) {
#ifdef TEST_ALLOCATOR_FORK_UNSAFE
    GTEST_SKIP() << "the sanitizer's allocator is not safe across fork() while other threads "
                    "allocate";
#endif
    const Limit nproc{"RLIMIT_NPROC", [](bool none) {
                          rlimit limit{};
                          getrlimit(RLIMIT_NPROC, &limit);
                          limit.rlim_cur = none ? 1 : limit.rlim_max;
                          setrlimit(RLIMIT_NPROC, &limit);
                      }};
    for (const Streamer& streamer : {Current(), Legacy()}) {
        SCOPED_TRACE(streamer.name);
        const ChildResult end = RunInChild([&] {
            return StartWithoutAndWithThreads(streamer, nproc, false,
                                              [] { return getuid() != 0 || setuid(65534) == 0; });
        });
        ExpectEndedNormally(end);
    }
}

}  // namespace
