#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <functional>
#include <string>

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

// Reads fd to its end into out, retrying after signals; false on an error or
// when more than limit bytes come.
inline bool ReadAll(int fd, std::string& out, size_t limit) {
    char buffer[65536];
    out.clear();
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (out.size() + static_cast<size_t>(n) > limit) return false;
        out.append(buffer, static_cast<size_t>(n));
    }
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
    // Gives the descriptor up to the caller.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void swap(OwnedFd& other) {
        const int fd = fd_;
        fd_ = other.fd_;
        other.fd_ = fd;
    }

private:
    int fd_;
};

// Opens an absolute path by walking it from "/" one component at a time,
// every folder with O_DIRECTORY|O_NOFOLLOW and the last component with
// flags|O_NOFOLLOW|O_CLOEXEC: a symbolic link anywhere on the way, or a "."
// or ".." component, refuses it. check, when set, sees the fstat of "/", of
// each folder below it and (last true) of the opened entry, and refuses the
// open by answering false. The descriptor, or -1 with error saying why.
int OpenWithoutLinks(const std::string& path, int flags, std::string& error,
                     const std::function<bool(const struct stat& st, bool last)>& check = nullptr);

// The same walk from the open folder base (kept open) along a relative path;
// check sees each entry below base. make, when set, is called for an entry
// that is missing, with the descriptor of its folder, its name and whether
// it is the last: it makes the entry (answering false refuses the walk, with
// errno saying why), and the walk then opens it as if it had been there.
int OpenBelowWithoutLinks(int base, const std::string& relative, int flags, std::string& error,
                          const std::function<bool(const struct stat& st, bool last)>& check = nullptr,
                          const std::function<bool(int folder, const std::string& name, bool last)>& make = nullptr);

// A path that names the open descriptor itself (for an interface that takes
// only paths, such as dlopen): opening it reaches the descriptor's file even
// when its path has changed since.
std::string DescriptorPath(int fd);

// Renames without ever replacing what is at the target: 0, EEXIST, or errno.
int RenameNoReplace(const std::string& from, const std::string& to);

}  // namespace platform
