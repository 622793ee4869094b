// The whole of a firmware file in memory, read no further than the device it is meant for can
// hold. A regular file is refused by its size before anything is read; anything else (a device
// such as /dev/zero, a pipe, a file that grows meanwhile) is read up to one byte past the limit,
// so that an endless source ends the read instead of the memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class FirmwareFileStatus {
    Read,       // `bytes` holds the whole file
    NotOpened,  // the file cannot be opened (`error`)
    TooLarge,   // more than the limit (`statedSize` when the file states a size)
    Failed,     // the read failed (`error`; EISDIR for a directory)
};

struct FirmwareFileRead {
    FirmwareFileStatus status = FirmwareFileStatus::Failed;
    int error = 0;            // errno of NotOpened and Failed
    bool sized = false;       // a regular file, whose size was looked at first
    uint64_t statedSize = 0;  // its size then
};

// Reads the file at `path` into `bytes` (emptied first) when it holds at most `limit` bytes.
// Logs nothing: each caller has its own messages.
FirmwareFileRead ReadFirmwareFile(const std::string& path, size_t limit,
                                  std::vector<uint8_t>& bytes);
