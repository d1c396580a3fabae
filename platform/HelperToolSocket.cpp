/*
 * Carries length-prefixed messages over a Unix stream socket and connects to a daemon whose
 * identity the kernel confirms. A frame is a 4-byte length in network byte order followed by that
 * many bytes; writeFrame and readFrame both hold it to kMaxFrame. connectToDaemon returns a
 * descriptor, which the caller closes, only after peerCredentials has shown an accepted user.
 */
#include "platform/HelperToolSocket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "platform/FdIO.h"

namespace platform {
namespace helpertool {

namespace {

using Clock = std::chrono::steady_clock;

// 1 read all, 0 closed before the first byte, -1 error or closed midway, -2
// the deadline passed first (no deadline when limited is false).
int readAll(int fd, char* bytes, size_t size, bool limited, Clock::time_point deadline) {
    size_t got = 0;
    while (got < size) {
        if (limited) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return -2;
            struct pollfd p = {fd, POLLIN, 0};
            // One wait lasts at most 60 seconds, which also keeps the value within int; the loop
            // then works out the rest anew, so 90000 ms becomes waits of 60000 and about 30000.
            int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left, 60000)));
            if (ready < 0 && errno != EINTR) return -1;
            if (ready <= 0) continue;
        }
        // MSG_DONTWAIT keeps a recv that finds nothing after poll from blocking past the deadline;
        // EAGAIN then goes back to the clock check.
        ssize_t n = recv(fd, bytes + got, size - got, limited ? MSG_DONTWAIT : 0);
        if (n < 0 && (errno == EINTR || (limited && (errno == EAGAIN || errno == EWOULDBLOCK)))) continue;
        if (n < 0) return -1;
        if (n == 0) return got == 0 ? 0 : -1;
        got += static_cast<size_t>(n);
    }
    return 1;
}

}  // namespace

bool peerCredentials(int fd, PeerCredentials& peer) {
    struct ucred cred;
    socklen_t length = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred) return false;
    peer.pid = cred.pid;
    peer.uid = cred.uid;
    peer.gid = cred.gid;
    return true;
}

int connectToDaemon(const std::string& socketPath, std::string& error) {
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The path has to be shorter than sun_path so that a zero byte from the memset remains to end
    // it.
    if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path) {
        error = "unusable socket path " + socketPath;
        return -1;
    }
    memcpy(address.sun_path, socketPath.c_str(), socketPath.size());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = strerror(errno);
        return -1;
    }
    if (connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0) {
        error = std::string("no helper tool at ") + socketPath + ": " + strerror(errno);
        close(fd);
        return -1;
    }
    // Requests go to a privileged tool only: whoever else listens there is not it.
    PeerCredentials peer;
    // Besides root, a listener under the caller's own effective user is accepted.
    if (!peerCredentials(fd, peer) || (peer.uid != 0 && peer.uid != geteuid())) {
        error = "the process at " + socketPath + " is not the helper tool";
        close(fd);
        return -1;
    }
    return fd;
}

// True also means that the listener passed the credential check; no frame is sent.
bool daemonAnswers(const std::string& socketPath) {
    std::string error;
    int fd = connectToDaemon(socketPath, error);
    if (fd < 0) return false;
    close(fd);
    return true;
}

bool writeFrame(int fd, const std::string& text) {
    if (text.size() > kMaxFrame) return false;
    // "hello" goes out as the bytes 00 00 00 05 and then its five characters.
    uint32_t length = htonl(static_cast<uint32_t>(text.size()));
    return WriteAll(fd, &length, sizeof length, true) && WriteAll(fd, text.data(), text.size(), true);
}

int readFrame(int fd, std::string& text, long long timeoutMs) {
    const bool limited = timeoutMs >= 0;
    // One deadline covers length and body together, so a slow peer gets no fresh allowance for the
    // body. A negative timeout waits without limit, and 0 gives -2 before anything is read.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limited ? timeoutMs : 0);
    uint32_t length = 0;
    int rc = readAll(fd, reinterpret_cast<char*>(&length), sizeof length, limited, deadline);
    if (rc <= 0) return rc;
    length = ntohl(length);
    // The length comes from the peer, so it is limited before memory is set aside for it.
    if (length > kMaxFrame) return -1;
    std::string body(length, '\0');
    // A close between length and body makes readAll return 0, which becomes -1 here because 0
    // tells the caller that the stream ended between frames. A zero length skips the read and
    // yields an empty text.
    if (length > 0 && (rc = readAll(fd, &body[0], length, limited, deadline)) != 1) return rc == -2 ? -2 : -1;
    text.swap(body);
    return 1;
}

}  // namespace helpertool
}  // namespace platform
