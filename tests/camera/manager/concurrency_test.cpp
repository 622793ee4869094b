// The process-wide camera manager from several threads at once, on whatever devices the machine
// has (usually none): every answer must equal the one a single thread gets; the ThreadSanitizer
// build sees the races that give no wrong answer here. Dropping the manager while others
// discover runs two enumerations at once, which umockdev's preload cannot serve from several
// threads (its path translation aborts), so that case is tested here only.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <LentaraSDK/LentaraSDK.h>
#include "RunTogether.h"
#include "camera/manager/LxCameraManager.h"

namespace {

constexpr int kThreads = 4;

class MachineManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_cameraManager.reset();
        LxDiscoverCameraDevices(m_expected);
        m_cameraManager.reset();
    }
    void TearDown() override { m_cameraManager.reset(); }

    void DiscoverAndCheck(together::WrongAnswers& wrong) const {
        std::vector<std::string> names;
        const int count = LxDiscoverCameraDevices(names);
        if (count != static_cast<int>(m_expected.size()) || names != m_expected) {
            wrong.Add("LxDiscoverCameraDevices gave " + std::to_string(count) + ", " +
                      together::Listed(names) + ", not " + together::Listed(m_expected));
        }
    }

    std::vector<std::string> m_expected;  // the machine's cameras, as one thread lists them
};

TEST_F(MachineManagerTest, FirstAndLaterDiscoveriesFromSeveralThreads) {
    together::WrongAnswers wrong;
    for (int round = 0; round < 10; ++round) {
        m_cameraManager.reset();
        together::RunTogether(kThreads, [&](int) {
            for (int i = 0; i < 3; ++i) {
                DiscoverAndCheck(wrong);
            }
        });
    }
    EXPECT_EQ(wrong.Count(), 0) << wrong.First();
}

TEST_F(MachineManagerTest, CamerasMadeWhileOtherThreadsDiscover) {
    std::vector<std::string> names;
    LxDiscoverCameraDevices(names);
    together::WrongAnswers wrong;
    const int count = static_cast<int>(m_expected.size());
    together::RunTogether(kThreads, [&](int thread) {
        for (int i = 0; i < 10; ++i) {
            if (thread % 2 == 0) {
                DiscoverAndCheck(wrong);
                continue;
            }
            const int index = i % (count + 1);  // the last one is past the end
            std::shared_ptr<LxCamera> camera = LxInitialCameraDevice(index);
            std::string path;
            if (camera) {
                LxGetDevicePath(camera, path);
            }
            const bool right = index < count
                                   ? camera && m_expected[static_cast<size_t>(index)].find(
                                                   " (" + path + ")") != std::string::npos
                                   : !camera;
            if (!right) {
                wrong.Add("LxInitialCameraDevice(" + std::to_string(index) + ") gave [" + path +
                          "]");
            }
        }
    });
    EXPECT_EQ(wrong.Count(), 0) << wrong.First();
}

// The hook the tests use between cases, while other threads discover: each call keeps the
// manager it started on until it returns.
TEST_F(MachineManagerTest, DroppingTheManagerWhileOthersDiscover) {
    together::WrongAnswers wrong;
    together::RunTogether(kThreads, [&](int thread) {
        for (int i = 0; i < 20; ++i) {
            if (thread == 0) {
                m_cameraManager.reset();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            } else {
                DiscoverAndCheck(wrong);
            }
        }
    });
    EXPECT_EQ(wrong.Count(), 0) << wrong.First();
}

}  // namespace
