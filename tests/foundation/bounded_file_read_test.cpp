#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/BoundedFileRead.h"

namespace {

constexpr size_t kLimit = 200000;  // past the reader's first buffer, so it has to grow

std::string WriteFile(const std::string& name, size_t size) {
    const std::string path =
        ::testing::TempDir() + "bounded-" + std::to_string(::getpid()) + "-" + name;
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(i * 7);
    }
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

TEST(BoundedFileReadTest, ReadsUpToTheLimitAndRefusesWhatLiesBeyond) {
    struct Case {
        const char* name;
        std::string path;
        BoundedRead result;
        size_t size;      // bytes handed back
        uint64_t stated;  // the file system's size
    };
    const std::string empty = WriteFile("empty", 0);
    const std::string full = WriteFile("full", kLimit);
    const std::string over = WriteFile("over", kLimit + 1);
    const Case cases[] = {
        {"empty file", empty, BoundedRead::Read, 0, 0},
        {"exactly the limit", full, BoundedRead::Read, kLimit, kLimit},
        {"one byte more", over, BoundedRead::TooLarge, 0, kLimit + 1},
        {"a device without a size", "/dev/zero", BoundedRead::TooLarge, 0, 0},
        {"missing", full + ".missing", BoundedRead::NotOpened, 0, 0},
        {"a directory", ::testing::TempDir(), BoundedRead::Failed, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes(3, 0xAA);
        uint64_t stated = 12345;
        EXPECT_EQ(ReadBoundedFile(c.path.c_str(), kLimit, bytes, &stated), c.result);
        EXPECT_EQ(bytes.size(), c.size);
        EXPECT_EQ(stated, c.stated);
    }
    std::vector<uint8_t> bytes;
    ASSERT_EQ(ReadBoundedFile(full.c_str(), kLimit, bytes), BoundedRead::Read);
    EXPECT_EQ(bytes[kLimit - 1], static_cast<uint8_t>((kLimit - 1) * 7));
    EXPECT_EQ(ReadBoundedFile(nullptr, kLimit, bytes), BoundedRead::NotOpened);
    for (const std::string& path : {empty, full, over}) {
        std::remove(path.c_str());
    }
}

}  // namespace
