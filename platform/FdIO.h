#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace platform {

// Writes every byte of data to fd, retrying after signals; false on an error
// or when the descriptor takes nothing. With socket set, fd is a connected
// socket written with send(MSG_NOSIGNAL): a peer that went away is an error,
// never a SIGPIPE.
inline bool WriteAll(int fd, const void* data, size_t size, bool socket = false) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = socket ? ::send(fd, p, size, MSG_NOSIGNAL) : ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// One open descriptor, closed when the holder goes (-1: none).
class OwnedFd {
public:
    explicit OwnedFd(int fd = -1) : fd_(fd) {}
    ~OwnedFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace platform
