// A whole file read into memory, never more than its reader can use: the size the file system
// states is checked before anything is read, and the read itself stops one byte past the limit,
// for files whose stated size says nothing (/dev/zero, a pipe, a file that grows meanwhile).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum class BoundedRead {
    Read,       // `bytes` holds the whole file
    NotOpened,  // no path, or the file cannot be opened
    Failed,     // a read failed
    TooLarge,   // more than `limit` bytes, by the stated size or by what arrived
};

// Reads the file at `path` into `bytes` (empty unless Read). `statedSize`, when given, receives
// the size the file system states for an opened regular file (0 for anything else), so that a
// refusal can name it. Logs nothing: each caller has its own messages.
BoundedRead ReadBoundedFile(const char* path, size_t limit, std::vector<uint8_t>& bytes,
                            uint64_t* statedSize = nullptr);
