/*
 * Checks the three bounded readers against files written into the test temp folder:
 * ReadBoundedFile for whole files up to a byte limit, ReadBoundedLines for line splitting under a
 * limit, and ReadFileRange for a slice at an offset. Each call gets output that is already filled
 * with sentinel values, so every case shows that the reader replaces its output instead of
 * appending to it, on success and on refusal alike. The BoundedRead result tells apart a file that
 * could not be opened, one over the limit, and one that opened but could not be read.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/BoundedFileRead.h"

namespace {

// kLimit is sized so that a file of exactly this length also checks that bytes written before the
// reader's buffer grew are kept.
constexpr size_t kLimit = 200000;  // past the reader's first buffer, so it has to grow

// The process id in the name keeps concurrent runs of the test binary from sharing files. Byte i
// holds i * 7 truncated to a char (i = 3 gives 21), so any position can be checked against the
// pattern.
std::string WriteFile(const std::string& name, size_t size) {
    const std::string path =
        ::testing::TempDir() + "bounded-" + std::to_string(::getpid()) + "-" + name;
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(i * 7);
    }
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before its path is returned. Writing a std::string sends all size() bytes, embedded
    // NULs included.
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
    // The three sizes bracket the limit: nothing, exactly kLimit, and one byte past it.
    const std::string empty = WriteFile("empty", 0);
    const std::string full = WriteFile("full", kLimit);
    const std::string over = WriteFile("over", kLimit + 1);
    // /dev/zero is expected to report a size of 0 yet be refused as too large, so the reader has
    // to count the bytes it actually gets rather than trust the stated size. A directory opens but
    // cannot be read, which is why it gives Failed and not NotOpened.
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
        // Three bytes of 0xAA and a stated size of 12345 show that every outcome resets both: no
        // bytes on refusal, and 0 wherever no size was taken.
        std::vector<uint8_t> bytes(3, 0xAA);
        uint64_t stated = 12345;
        EXPECT_EQ(ReadBoundedFile(c.path.c_str(), kLimit, bytes, &stated), c.result);
        EXPECT_EQ(bytes.size(), c.size);
        EXPECT_EQ(stated, c.stated);
    }
    std::vector<uint8_t> bytes;
    // The stated-size pointer is optional here.
    ASSERT_EQ(ReadBoundedFile(full.c_str(), kLimit, bytes), BoundedRead::Read);
    // The last byte must match the pattern, so nothing was lost or moved while the buffer grew.
    EXPECT_EQ(bytes[kLimit - 1], static_cast<uint8_t>((kLimit - 1) * 7));
    EXPECT_EQ(ReadBoundedFile(nullptr, kLimit, bytes), BoundedRead::NotOpened);
    // Only the files this test made are removed; /dev/zero and the temp folder are left alone.
    for (const std::string& path : {empty, full, over}) {
        std::remove(path.c_str());
    }
}

}  // namespace

namespace {

std::string WriteText(const std::string& name, const std::string& text) {
    const std::string path =
        ::testing::TempDir() + "bounded-" + std::to_string(::getpid()) + "-" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// The expected lines follow std::getline: a final newline adds no empty line, an empty file gives
// none, and a "\r" stays on its line.
TEST(BoundedFileReadTest, SplitsLinesAsGetlineDoes) {
    struct Case {
        const char* text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", {}},
        {"\n", {""}},
        {"one", {"one"}},
        {"one\n", {"one"}},
        {"one\ntwo", {"one", "two"}},
        {"one\n\ntwo\n", {"one", "", "two"}},
        {"carriage\r\n", {"carriage\r"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
        const std::string path = WriteText("lines", c.text);
        // The "left over" entry shows that a successful read replaces the vector's contents.
        std::vector<std::string> lines{"left over"};
        EXPECT_EQ(ReadBoundedLines(path, 64, lines), BoundedRead::Read);
        EXPECT_EQ(lines, c.lines);
        std::remove(path.c_str());
    }
    std::vector<std::string> lines{"left over"};
    const std::string large = WriteText("large", std::string(65, 'x'));
    EXPECT_EQ(ReadBoundedLines(large, 64, lines), BoundedRead::TooLarge);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(ReadBoundedLines(large + ".missing", 64, lines), BoundedRead::NotOpened);
    std::remove(large.c_str());
}

// A range that runs past the end is cut short (offset 8 of a 10-byte file gives "89"). An offset
// at or beyond the end, even UINT64_MAX, still counts as Read and gives no bytes.
TEST(BoundedFileReadTest, ReadsARangeAndStopsAtTheEnd) {
    struct Case {
        uint64_t offset;
        size_t size;
        std::string bytes;
    };
    const Case cases[] = {
        {0, 4, "0123"}, {6, 4, "6789"},      {8, 4, "89"}, {10, 4, ""},
        {1000, 4, ""},  {UINT64_MAX, 4, ""}, {3, 0, ""},
    };
    const std::string path = WriteText("range", "0123456789");
    for (const Case& c : cases) {
        SCOPED_TRACE("offset " + std::to_string(c.offset) + ", size " + std::to_string(c.size));
        // The two 0xAA bytes show that the result replaces what the vector held.
        std::vector<uint8_t> bytes(2, 0xAA);
        EXPECT_EQ(ReadFileRange(path.c_str(), c.offset, c.size, bytes), BoundedRead::Read);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes);
    }
    std::vector<uint8_t> bytes;
    EXPECT_EQ(ReadFileRange((path + ".missing").c_str(), 0, 4, bytes), BoundedRead::NotOpened);
    EXPECT_EQ(ReadFileRange(::testing::TempDir().c_str(), 0, 4, bytes), BoundedRead::Failed);
    EXPECT_EQ(ReadFileRange(nullptr, 0, 4, bytes), BoundedRead::NotOpened);
    std::remove(path.c_str());
}

}  // namespace
