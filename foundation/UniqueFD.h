// Move-only owners of a file descriptor and of a directory stream. Wrap the result of open(),
// socket(), opendir() and the like at once, so that every return path closes it.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

// Owns one file descriptor; -1 means none. Any value of 0 or more is a descriptor (a process
// started with its standard input closed hands out 0).
class UniqueFD {
public:
    UniqueFD() = default;
    explicit UniqueFD(int fd) : m_fd(fd) {}
    ~UniqueFD() { reset(); }

    UniqueFD(const UniqueFD&) = delete;
    UniqueFD& operator=(const UniqueFD&) = delete;
    UniqueFD(UniqueFD&& other) noexcept : m_fd(other.release()) {}
    UniqueFD& operator=(UniqueFD&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }

    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }
    explicit operator bool() const { return isValid(); }

    // Gives the descriptor up without closing it; the caller owns it from now on.
    int release() { return std::exchange(m_fd, -1); }

    // Closes the descriptor held (if any) and takes `fd`. Returns 0, or -errno when close()
    // failed. close() is not retried on EINTR: Linux has released the descriptor by then and a
    // retry could close a number another thread has just been given.
    int reset(int fd = -1) {
        int result = 0;
        int old = std::exchange(m_fd, fd);
        if (old >= 0 && ::close(old) < 0) {
            result = -errno;
        }
        return result;
    }

private:
    int m_fd = -1;
};

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Owns a directory stream from opendir(); empty when opendir() failed.
using UniqueDir = std::unique_ptr<DIR, DirCloser>;
