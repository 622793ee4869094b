/*
 * Reads a whole file into the caller's buffer under a byte limit and returns what happened instead
 * of logging it. A regular file is refused by its stated size before any read, and a directory
 * with EISDIR. Anything else is read into a buffer one byte longer than the limit until end of
 * file, so a longer source fills that buffer and is refused.
 */
#include "camera/firmware/FirmwareFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/UniqueFD.h"

FirmwareFileRead ReadFirmwareFile(const std::string& path, size_t limit,
                                  std::vector<uint8_t>& bytes) {
    // The status starts as Failed, so the fstat and read-error paths need only set `error`.
    FirmwareFileRead outcome;
    bytes.clear();
    UniqueFD file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) {
        outcome.status = FirmwareFileStatus::NotOpened;
        outcome.error = errno;
        return outcome;
    }
    struct stat info {};
    if (::fstat(file.get(), &info) < 0) {
        outcome.error = errno;
        return outcome;
    }
    if (S_ISDIR(info.st_mode)) {
        outcome.error = EISDIR;
        return outcome;
    }
    if (S_ISREG(info.st_mode)) {
        outcome.sized = true;
        outcome.statedSize = static_cast<uint64_t>(info.st_size);
        if (outcome.statedSize > limit) {
            outcome.status = FirmwareFileStatus::TooLarge;
            return outcome;
        }
    }
    // One byte more than the limit tells a file that fits exactly from one that goes on.
    bytes.resize(limit + 1);
    size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            outcome.error = errno;
            bytes.clear();
            return outcome;
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<size_t>(got);
    }
    // With a limit of 4096, a file of exactly 4096 bytes leaves `filled` at 4096 and is kept,
    // while a 4097th byte gets it refused.
    if (filled > limit) {
        // The size it stated (if any) was not what it holds.
        outcome.sized = false;
        bytes.clear();
        outcome.status = FirmwareFileStatus::TooLarge;
        return outcome;
    }
    bytes.resize(filled);
    outcome.status = FirmwareFileStatus::Read;
    return outcome;
}
