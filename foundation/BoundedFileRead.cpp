#include "foundation/BoundedFileRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "foundation/UniqueFD.h"

namespace {

constexpr size_t kFirstChunk = 64 * 1024;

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
    bytes.resize(static_cast<size_t>(
        std::min<uint64_t>(wanted, std::max<uint64_t>(stated + 1, kFirstChunk))));
    size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (bytes.size() == wanted) {
                break;
            }
            bytes.resize(bytes.size() > wanted / 2 ? wanted : bytes.size() * 2);
        }
        const ssize_t n = ::read(file.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            bytes.clear();
            return BoundedRead::Failed;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    if (got > limit) {
        bytes.clear();
        return BoundedRead::TooLarge;
    }
    bytes.resize(got);
    return BoundedRead::Read;
}
