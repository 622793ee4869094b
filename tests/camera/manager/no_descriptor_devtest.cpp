// Discovery in a process that has no file descriptor left: the board cannot be read, and both
// interfaces say so with an error instead of listing a board without cameras. Once descriptors
// are free again, the next discovery lists the board. Each case runs in a child of its own, so
// the descriptors it uses up and the manager it makes stay there.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "EmulatedBoard.h"
#include "ForkedChild.h"
#include "SanitizerBuild.h"
#include <LentaraSDK/LentaraCamSDK.h>
#include <LentaraSDK/LentaraSDK.h>
#include "camera/manager/LxCameraManager.h"
#include "tests/camera/manager/discovery_boards.h"

namespace {

constexpr int kCameras = 3;  // boards::MipiAndTwoUsbCameras

// Takes every descriptor the process may still open (under a lowered limit, so that it is
// quick) and gives them back, and the limit, when it goes.
class AllDescriptorsTaken {
public:
    AllDescriptorsTaken() {
        getrlimit(RLIMIT_NOFILE, &m_limit);
        rlimit lowered = m_limit;
        lowered.rlim_cur = std::min<rlim_t>(m_limit.rlim_cur, 256);
        setrlimit(RLIMIT_NOFILE, &lowered);
        for (int fd; (fd = dup(STDERR_FILENO)) >= 0;) {
            m_taken.push_back(fd);
        }
    }
    ~AllDescriptorsTaken() {
        for (int fd : m_taken) {
            close(fd);
        }
        setrlimit(RLIMIT_NOFILE, &m_limit);
    }
    AllDescriptorsTaken(const AllDescriptorsTaken&) = delete;
    AllDescriptorsTaken& operator=(const AllDescriptorsTaken&) = delete;

private:
    rlimit m_limit{};
    std::vector<int> m_taken;
};

int LxCount() {
    std::vector<std::string> names;
    return LxDiscoverCameraDevices(names);
}

int LegacyCount() {
    LentaraCam_t* camera = LcCreateLentaraCamDevice();
    std::vector<std::string> names{"left over"};
    const int result = LcGetVideoDeviceList(camera, names);
    LcReleaseLentaraCamDevice(camera);
    return result == 0 ? static_cast<int>(names.size()) : result;
}

TEST(NoDescriptorLeftTest, DiscoveryReportsAnErrorAndListsTheBoardOnceDescriptorsAreFree) {
#ifdef TEST_UNDER_SANITIZER
    GTEST_SKIP() << "the sanitizer's runtime needs descriptors of its own for its checks";
#endif
    board::EmulatedBoard board{boards::MipiAndTwoUsbCameras()};
    struct Case {
        const char* discovery;
        bool managerBefore;  // a discovery ran before the descriptors were taken
        int (*count)();
    };
    const Case cases[] = {
        {"the first LxDiscoverCameraDevices", false, LxCount},
        {"a later LxDiscoverCameraDevices", true, LxCount},
        {"LcGetVideoDeviceList", false, LegacyCount},
        {"LcGetVideoDeviceList after a first listing", true, LegacyCount},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.discovery);
        m_cameraManager.reset();
        const ChildResult child = RunInChild([&c] {
            if (c.managerBefore && c.count() != kCameras) {
                ReportFromChild("the board was not listed before the descriptors were taken");
                return 1;
            }
            int whileTaken = 0;
            {
                AllDescriptorsTaken taken;
                whileTaken = c.count();
            }
            const int afterwards = c.count();
            if (whileTaken != -1 || afterwards != kCameras) {
                ReportFromChild("with no descriptor left: " + std::to_string(whileTaken) +
                                ", afterwards: " + std::to_string(afterwards));
                return 1;
            }
            return 0;
        });
        ExpectEndedNormally(child);
    }
    m_cameraManager.reset();
}

}  // namespace
