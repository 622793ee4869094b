// Media-device life cycle on plain files: no emulated board needed for the descriptor rules.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "MediaDevice.h"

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
        device.unlock();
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

}  // namespace
