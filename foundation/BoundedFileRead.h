// A whole file read into memory, never more than its reader can use: the size the file system
// states is checked before anything is read, and the read itself stops one byte past the limit,
// for files whose stated size says nothing (/dev/zero, a pipe, a file that grows meanwhile).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A sysfs attribute is at most one page.
constexpr size_t kSysfsAttributeLimit = 4096;

enum class BoundedRead {
    Read,       // `bytes` holds the whole file
    NotOpened,  // no path, or the file cannot be opened
    Failed,     // a read failed
    TooLarge,   // more than `limit` bytes, by the stated size or by what arrived
};

// Reads the file at `path` into `bytes` (empty unless Read). `statedSize`, when given, receives
// the size the file system states for an opened regular file (0 for anything else), so that a
// refusal can name it. Logs nothing: each caller has its own messages. The file is opened
// close-on-exec, so a program another thread starts meanwhile does not inherit it; after
// NotOpened, errno is the open's.
BoundedRead ReadBoundedFile(const char* path, size_t limit, std::vector<uint8_t>& bytes,
                            uint64_t* statedSize = nullptr);

// The lines of a text file of at most `limit` bytes, as std::getline splits them: without their
// '\n', the last one also when no '\n' ends it, and no empty line after a final '\n'. `lines`
// is empty unless Read.
BoundedRead ReadBoundedLines(const std::string& path, size_t limit,
                             std::vector<std::string>& lines);

// Up to `size` bytes of the file from byte `offset` on; fewer when the file ends before (a
// caller that needs them all compares the size). `bytes` is empty unless Read.
BoundedRead ReadFileRange(const char* path, uint64_t offset, size_t size,
                          std::vector<uint8_t>& bytes);
