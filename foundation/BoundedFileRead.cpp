/*
 * Reads files into memory within a byte limit. ReadBoundedFile checks the stated size, then reads
 * into a buffer that starts small and doubles up to one byte past the limit. ReadBoundedLines
 * splits such a read into lines, and ReadFileRange reads a slice from an offset. All three share
 * FillFrom, which retries reads interrupted by a signal and stops at end of file. Each clears its
 * output first, so only a Read result leaves bytes or lines behind, and each holds its file in a
 * UniqueFD for the length of one call.
 */
#include "foundation/BoundedFileRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>

#include "foundation/UniqueFD.h"

namespace {

// The first buffer for a file that states no size (not regular, so stated stays 0) or only a small
// one; from here the buffer doubles as bytes keep arriving.
constexpr size_t kFirstChunk = 64 * 1024;

// Reads into out[got, size) until it is full or the file ends; false on a read error.
bool FillFrom(int fd, uint8_t* out, size_t size, size_t& got) {
    while (got < size) {
        const ssize_t n = ::read(fd, out + got, size - got);
        // A read cut short by a signal is asked again rather than taken for an error.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        // Zero bytes means end of file: got then stays below size, which is how callers tell a
        // short file from a full buffer.
        if (n == 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

BoundedRead ReadBoundedFile(const char* path, size_t limit, std::vector<uint8_t>& bytes,
                            uint64_t* statedSize) {
    bytes.clear();
    if (statedSize != nullptr) {
        *statedSize = 0;
    }
    if (path == nullptr) {
        return BoundedRead::NotOpened;
    }
    UniqueFD file(::open(path, O_RDONLY | O_CLOEXEC));
    if (!file) {
        return BoundedRead::NotOpened;
    }
    struct stat status {};
    uint64_t stated = 0;
    // Only a regular file's size is used; for a pipe or device the size stays 0, so the read
    // itself has to find out how much there is.
    if (::fstat(file.get(), &status) == 0 && S_ISREG(status.st_mode)) {
        stated = static_cast<uint64_t>(status.st_size);
    }
    if (statedSize != nullptr) {
        *statedSize = stated;
    }
    if (stated > limit) {
        return BoundedRead::TooLarge;
    }
    // One byte past the limit tells a file that is too large; the buffer grows towards that only
    // as bytes arrive, so a small file costs a small buffer.
    const size_t wanted = limit < SIZE_MAX ? limit + 1 : limit;
    // With limit 200000 and stated 0, wanted is 200001 and the first buffer 65536 bytes; a regular
    // file stating 100000 bytes gets 100001 at once, so its read ends with got below the size.
    bytes.resize(static_cast<size_t>(
        std::min<uint64_t>(wanted, std::max<uint64_t>(stated + 1, kFirstChunk))));
    size_t got = 0;
    for (;;) {
        if (!FillFrom(file.get(), bytes.data(), bytes.size(), got)) {
            bytes.clear();
            return BoundedRead::Failed;
        }
        // The file ended, or the byte past the limit came.
        if (got < bytes.size() || bytes.size() == wanted) {
            break;
        }
        // Doubling until past half the target, then jumping to wanted: 65536, 131072, then 200001
        // in the example above, so the buffer never exceeds limit + 1.
        bytes.resize(bytes.size() > wanted / 2 ? wanted : bytes.size() * 2);
    }
    // A buffer of wanted bytes filled completely means the file had at least limit + 1 bytes, even
    // when its stated size was within the limit.
    if (got > limit) {
        bytes.clear();
        return BoundedRead::TooLarge;
    }
    bytes.resize(got);
    return BoundedRead::Read;
}

BoundedRead ReadBoundedLines(const std::string& path, size_t limit,
                             std::vector<std::string>& lines) {
    lines.clear();
    std::vector<uint8_t> bytes;
    const BoundedRead result = ReadBoundedFile(path.c_str(), limit, bytes);
    if (result != BoundedRead::Read) {
        return result;
    }
    const std::string text(bytes.begin(), bytes.end());
    size_t start = 0;
    // Splitting "a\nb" gives "a" and "b", "a\n" gives only "a", "\n\n" gives two empty lines, and
    // an empty file gives none.
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return BoundedRead::Read;
}

BoundedRead ReadFileRange(const char* path, uint64_t offset, size_t size,
                          std::vector<uint8_t>& bytes) {
    bytes.clear();
    if (path == nullptr) {
        return BoundedRead::NotOpened;
    }
    UniqueFD file(::open(path, O_RDONLY | O_CLOEXEC));
    if (!file) {
        return BoundedRead::NotOpened;
    }
    // An offset beyond what off_t can hold lies past the end of any file, so the answer is an
    // empty Read, the same as a range starting after the end.
    if (offset > static_cast<uint64_t>(INT64_MAX)) {
        return BoundedRead::Read;  // past the end of any file
    }
    if (::lseek(file.get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
        return BoundedRead::Failed;
    }
    // The buffer takes all of size up front and is cut to what arrived, so a range crossing the
    // end of file yields only the bytes before it.
    bytes.resize(size);
    size_t got = 0;
    if (!FillFrom(file.get(), bytes.data(), size, got)) {
        bytes.clear();
        return BoundedRead::Failed;
    }
    bytes.resize(got);
    return BoundedRead::Read;
}
