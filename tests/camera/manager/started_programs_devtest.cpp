// Programs the host starts with posix_spawn (which runs no fork handler) while other threads
// discover cameras and make camera objects: the files discovery reads are opened close-on-exec,
// so no started program inherits one. A file opened without it leaks only while it is being
// read, into a few starts of thousands, so the test starts many.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EmulatedBoard.h"
#include "ForkedChild.h"
#include "SanitizerBuild.h"
#include <LentaraSDK/LentaraSDK.h>
#include "camera/manager/LxCameraManager.h"
#include "tests/camera/manager/discovery_boards.h"

namespace {

constexpr int kThreads = 3;
constexpr int kStarts = 3000 / kSanitizerRepeatDivisor;

// The census program built beside the test programs.
std::string CensusProgram() {
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0) {
        return "";
    }
    const std::string path(self, static_cast<size_t>(length));
    return path.substr(0, path.rfind('/')) + "/support/descriptor_census";
}

// Starts the census with posix_spawn and an empty environment; its lines, or "" when it could
// not be started or did not end well.
std::string CensusOfAStartedProgram(const std::string& program) {
    char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
    char* const envp[] = {nullptr};
    int status = -1;
    const std::string census = OutputOfASpawnedProgram(program.c_str(), argv, envp, status);
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "";
    }
    return census.empty() ? "\n" : census;
}

// The census lines that name a file of the (emulated) sysfs or the configuration file: what
// discovery and camera construction read.
std::vector<std::string> FilesOfDiscovery(const std::string& census) {
    std::vector<std::string> found;
    size_t start = 0;
    while (start < census.size()) {
        size_t end = census.find('\n', start);
        end = end == std::string::npos ? census.size() : end;
        const std::string line = census.substr(start, end - start);
        if (line.find("/sys/") != std::string::npos ||
            line.find("LxConfig.conf") != std::string::npos) {
            found.push_back(line);
        }
        start = end + 1;
    }
    return found;
}

// Discovery reads each USB camera's serial, a camera object its uevent.
TEST(StartedProgramsTest, InheritNoFileThatDiscoveryReads) {
    board::EmulatedBoard board{boards::MipiAndTwoUsbCameras()};
    m_cameraManager.reset();
    const std::string program = CensusProgram();
    ASSERT_NE(CensusOfAStartedProgram(program), "") << "cannot start " << program;
    std::vector<std::string> names;
    ASSERT_EQ(LxDiscoverCameraDevices(names), 3);

    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&stop, t] {
            while (!stop) {
                std::vector<std::string> found;
                LxDiscoverCameraDevices(found);
                LxInitialCameraDevice(1 + t % 2);
            }
        });
    }
    int leaked = 0;
    int failedStarts = 0;
    std::string first;
    for (int start = 0; start < kStarts; ++start) {
        const std::string census = CensusOfAStartedProgram(program);
        if (census.empty()) {
            ++failedStarts;
            continue;
        }
        const std::vector<std::string> files = FilesOfDiscovery(census);
        if (!files.empty()) {
            ++leaked;
            if (first.empty()) {
                first = files.front();
            }
        }
    }
    stop = true;
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failedStarts, 0);
    EXPECT_EQ(leaked, 0) << "of " << kStarts << " started programs; the first inherited " << first;
}

}  // namespace
