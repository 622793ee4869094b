// Media-device life cycle on plain files: no emulated board needed for the descriptor rules.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "MediaChain.h"
#include "foundation/MediaDevice.h"

namespace fs = std::filesystem;
using libcamera::MediaDevice;

namespace {

bool IsOpen(int fd) {
    return ::fcntl(fd, F_GETFD) >= 0;
}

class MediaDeviceFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_path = fs::temp_directory_path() /
                 ("lentara-media-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::ofstream(m_path) << "not a media node";
    }
    void TearDown() override { fs::remove(m_path); }
    fs::path m_path;
};

// A process started with its standard input closed is handed descriptor 0 by the first open.
TEST_F(MediaDeviceFileTest, DescriptorZeroIsAnOpenNode) {
    int savedStdin = ::dup(0);
    ASSERT_GE(savedStdin, 0);
    ::close(0);
    {
        MediaDevice device(m_path.string());
        ASSERT_EQ(device.open(), 0);
        EXPECT_EQ(device.fd.get(), 0);
        EXPECT_EQ(device.open(), -EBUSY);
        EXPECT_EQ(device.fd.get(), 0);
        EXPECT_TRUE(device.lock());
        EXPECT_TRUE(device.unlock());
        device.close();
        EXPECT_EQ(device.fd.get(), -1);
        EXPECT_FALSE(IsOpen(0));
        EXPECT_FALSE(device.lock());

        ASSERT_TRUE(device.acquire());
        EXPECT_EQ(device.fd.get(), 0);
        EXPECT_FALSE(device.acquire());
    }
    EXPECT_FALSE(IsOpen(0)) << "the destructor leaves an acquired node open";
    ::dup2(savedStdin, 0);
    ::close(savedStdin);
}

// The lock keeps other processes out until it is given up; giving it up says whether it was.
TEST_F(MediaDeviceFileTest, UnlockLetsAnotherProcessLock) {
    // Whether a forked process gets the lock on its own open of the node (exit status 1 if so).
    auto otherProcessLocks = [this] {
        pid_t child = ::fork();
        if (child == 0) {
            MediaDevice other(m_path.string());
            _exit(other.open() == 0 && other.lock() ? 1 : 0);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        return WIFEXITED(status) && WEXITSTATUS(status) == 1;
    };
    MediaDevice device(m_path.string());
    EXPECT_FALSE(device.unlock()) << "a node that is not open has no lock to give up";
    ASSERT_EQ(device.open(), 0);
    ASSERT_TRUE(device.lock());
    EXPECT_FALSE(otherProcessLocks());
    EXPECT_TRUE(device.unlock());
    EXPECT_TRUE(otherProcessLocks());
    device.close();
    EXPECT_FALSE(device.unlock());
}

TEST_F(MediaDeviceFileTest, ReleaseClosesAndAllowsAnotherAcquire) {
    MediaDevice device(m_path.string());
    ASSERT_TRUE(device.acquire());
    int fd = device.fd.get();
    device.release();
    EXPECT_FALSE(device.acquired);
    EXPECT_FALSE(IsOpen(fd));
    EXPECT_TRUE(device.acquire());
}

TEST_F(MediaDeviceFileTest, PopulateFailures) {
    MediaDevice missing((m_path.string() + ".missing"));
    EXPECT_EQ(missing.populate(), -ENOENT);

    // Opens, but answers no media ioctl: -EINVAL, empty graph, node closed again.
    MediaDevice plain(m_path.string());
    EXPECT_EQ(plain.populate(), -EINVAL);
    EXPECT_FALSE(plain.valid);
    EXPECT_TRUE(plain.entities.empty());
    EXPECT_FALSE(plain.fd.isValid());

    // Populating an acquired device reports it busy and keeps the node open.
    ASSERT_TRUE(plain.acquire());
    EXPECT_EQ(plain.populate(), -EBUSY);
    EXPECT_TRUE(plain.fd.isValid());
}

// An entity without a node opens "/dev/" itself, which is a folder (the emulated board cannot
// show this: its preload takes "/dev/" for a node of its own).
TEST(MediaSubdevNodeless, OpensTheDevFolderAndFails) {
    MediaDevice device("/dev/media-none");
    media_v2_entity record{};
    libcamera::MediaEntity nodeless(&device, &record, nullptr);
    v4l2_mbus_framefmt format{};
    v4l2_subdev_route* routes = nullptr;
    unsigned count = 0;

    testing::internal::CaptureStdout();
    EXPECT_EQ(device.v4l2_subdev_get_format(&nodeless, &format, 0, 0, V4L2_SUBDEV_FORMAT_ACTIVE),
              -EISDIR);
    EXPECT_EQ(device.v4l2_subdev_get_routing(&nodeless, &routes, &count), -EISDIR);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "deviceNode: \nopen failed: Is a directory\nopen failed: Is a directory\n");
    EXPECT_EQ(device.v4l2_subdev_set_format(&nodeless, LxFormat{}, 0, 0, V4L2_SUBDEV_FORMAT_ACTIVE),
              -1);
}

TEST(MediaGraphWalk, AGraphTooDeepForAnyCapturePathIsNotFollowed) {
    {
        MediaDevice device("/dev/media-none");
        mediachain::BuildChain(device, 10);
        EXPECT_EQ(device.getSensorEntityIdxByEntity("zems", device.entities.front()),
                  static_cast<int>(device.entities.back()->id));
    }
    // Deep enough to exhaust the stack of a walk that recursed once per entity.
    MediaDevice device("/dev/media-none");
    mediachain::BuildChain(device, 100000);
    testing::internal::CaptureStdout();
    EXPECT_EQ(device.getSensorEntityIdxByEntity("zems", device.entities.front()), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "Media graph deeper than 64 entities, walk stopped at bridge 65"),
              std::string::npos);
}

}  // namespace
