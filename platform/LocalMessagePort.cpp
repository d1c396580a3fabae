#include "platform/LocalMessagePort.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace platform {

namespace {

// Abstract address: a leading zero byte, then the name without a terminator.
bool makeAddress(const std::string& name, sockaddr_un& addr, socklen_t& len) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (name.empty() || name.size() + 1 > sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return true;
}

}  // namespace

LocalMessagePort::LocalMessagePort(const std::string& name) {
    sockaddr_un addr;
    socklen_t len = 0;
    if (!makeAddress(name, addr, len)) return;
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return;
    int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
        bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
        close(fd);
        return;
    }
    fd_ = fd;
}

LocalMessagePort::~LocalMessagePort() { invalidate(); }

void LocalMessagePort::invalidate() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

bool LocalMessagePort::receive(int32_t& id) {
    while (fd_ >= 0) {
        int32_t value = 0;
        iovec iov{&value, sizeof value};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        ssize_t n = recvmsg(fd_, &msg, MSG_DONTWAIT | MSG_TRUNC);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bool allowed = false;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
                ucred cred;
                std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
                allowed = cred.uid == 0 || cred.uid == getuid() || cred.uid == geteuid();
            }
        }
        if (!allowed || n != static_cast<ssize_t>(sizeof value) || (msg.msg_flags & MSG_TRUNC)) continue;
        id = value;
        return true;
    }
    return false;
}

bool SendLocalPortMessage(const std::string& name, int32_t id) {
    sockaddr_un addr;
    socklen_t len = 0;
    if (!makeAddress(name, addr, len)) return false;
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ssize_t n = sendto(fd, &id, sizeof id, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr), len);
    close(fd);
    return n == static_cast<ssize_t>(sizeof id);
}

}  // namespace platform
