// A host that leaves through exit() while other threads of it still work in the library, through
// either interface: each short process starts threads that discover, make and open cameras or
// log, and ends after a moment while they run on. Everything those threads use (the loggers,
// the manager, the regular expressions and tables of discovery) outlives exit, so every process
// ends normally. A fault here shows in a few processes of a few hundred, so each case runs many.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EmulatedBoard.h"
#include "ForkedChild.h"
#include "SanitizerBuild.h"
#include <LentaraSDK/LentaraCamSDK.h>
#include <LentaraSDK/LentaraSDK.h>
#include "camera/manager/LxCameraManager.h"
#include "legacy/LrLog.h"
#include "tests/camera/manager/discovery_boards.h"

namespace {

[[noreturn]] void DiscoverForEver() {
    for (;;) {
        std::vector<std::string> names;
        LxDiscoverCameraDevices(names);
    }
}

[[noreturn]] void OpenAndCloseForEver() {
    for (;;) {
        std::vector<std::string> names;
        LxDiscoverCameraDevices(names);
        for (int index = 0; index < 2; ++index) {
            std::shared_ptr<LxCamera> camera = LxInitialCameraDevice(index);
            if (camera && LxOpen(camera) == 0) {
                LxClose(camera);
            }
        }
    }
}

[[noreturn]] void LegacyDiscoverForEver() {
    LentaraCam_t* camera = LcCreateLentaraCamDevice();
    for (;;) {
        std::vector<std::string> names;
        LcGetVideoDeviceList(camera, names);
    }
}

[[noreturn]] void LegacyLogForEver() {
    for (int i = 0;; ++i) {
        lrlog->error("[%s][%d] exit-while-logging %d", __func__, __LINE__, i);
    }
}

// Runs `processes` children. Each starts the workers, lets them run for a moment that changes
// from one child to the next (up to 3 ms), then returns from its body, so that it leaves through
// exit() while they work. Gives a description of the children that did not end normally.
std::string ExitWhileWorking(void (*work)(), int workers, int processes) {
    int failed = 0;
    std::string first;
    for (int process = 0; process < processes; ++process) {
        const auto moment = std::chrono::microseconds(300 * (process % 11));
        const ChildResult child = RunInChild([work, workers, moment] {
            for (int worker = 0; worker < workers; ++worker) {
                std::thread(work).detach();
            }
            std::this_thread::sleep_for(moment);
            return 0;
        });
        if (child.ended && WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) {
            continue;
        }
        ++failed;
        if (first.empty()) {
            first = !child.ended ? "hung"
                    : WIFSIGNALED(child.status)
                        ? std::string("killed by ") + strsignal(WTERMSIG(child.status))
                        : "exit status " + std::to_string(WEXITSTATUS(child.status));
        }
    }
    return failed == 0 ? std::string()
                       : std::to_string(failed) + " of " + std::to_string(processes) +
                             " processes failed, the first " + first;
}

TEST(ExitWhileWorkingTest, EveryProcessEndsNormally) {
#ifdef TEST_UNDER_SANITIZER
    // Each child is forked while the emulated board's threads allocate, and ends by exit() while
    // its own threads run: the sanitizer's allocator is not safe across such a fork, and its
    // check at exit reports what the board's threads, absent in the child, held.
    GTEST_SKIP() << "the sanitizer's runtime is not safe across fork() while other threads "
                    "allocate";
#endif
    board::EmulatedBoard board{boards::MipiAndTwoUsbCameras()};
    m_cameraManager.reset();
    struct Case {
        const char* work;
        void (*body)();
        int workers;
        int processes;
    };
    const Case cases[] = {
        {"discovering cameras", DiscoverForEver, 3, 300},
        {"making, opening and closing cameras", OpenAndCloseForEver, 3, 200},
        // One thread: with several discovering at once, the emulated board's own path lookups
        // now and then fail an assertion of theirs and abort the process.
        {"discovering through the legacy interface", LegacyDiscoverForEver, 1, 200},
        {"logging through the legacy interface", LegacyLogForEver, 3, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.work);
        EXPECT_EQ(ExitWhileWorking(c.body, c.workers, c.processes), "");
    }
    m_cameraManager.reset();
}

}  // namespace
