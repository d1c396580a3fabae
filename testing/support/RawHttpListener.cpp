#include "testing/support/RawHttpListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "platform/FdIO.h"

namespace lftest {

namespace {

// How long a connection may stay silent before the listener gives up on it.
constexpr int kReadTimeoutMs = 3000;
// Requests larger than this are cut: the listener is for small wire checks.
constexpr size_t kMaxRequestBytes = 1 << 20;

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The Content-Length of a head, 0 when it has none.
size_t ContentLength(const std::string& head) {
    const std::string lower = Lower(head);
    const size_t at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos) return 0;
    return static_cast<size_t>(std::strtoul(head.c_str() + at + 17, nullptr, 10));
}

// Reads more bytes into buffer; false at the end, on an error or after the time-out.
bool ReadMore(int fd, std::string& buffer) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kReadTimeoutMs) <= 0) return false;
    char chunk[4096];
    ssize_t n;
    do {
        n = ::recv(fd, chunk, sizeof chunk, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
    return true;
}

}  // namespace

std::string RawHttpRequest::requestLine() const { return head.substr(0, head.find("\r\n")); }

std::vector<std::string> RawHttpRequest::headerLines() const {
    std::vector<std::string> lines;
    size_t start = head.find("\r\n");
    while (start != std::string::npos) {
        start += 2;
        const size_t end = head.find("\r\n", start);
        if (end == std::string::npos || end == start) break;
        lines.push_back(head.substr(start, end - start));
        start = end;
    }
    return lines;
}

RawHttpListener::RawHttpListener() = default;

RawHttpListener::~RawHttpListener() { stop(); }

bool RawHttpListener::start() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 16) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(wakeFd_, O_CLOEXEC) != 0) {
        stop();
        return false;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
    return true;
}

void RawHttpListener::stop() {
    if (thread_.joinable()) {
        const char byte = 0;
        platform::WriteAll(wakeFd_[1], &byte, 1);
        thread_.join();
    }
    for (int* fd : {&listenFd_, &wakeFd_[0], &wakeFd_[1]}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

std::string RawHttpListener::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<RawHttpRequest> RawHttpListener::received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

bool RawHttpListener::waitForCount(size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return received_.size() >= count; });
}

void RawHttpListener::serve() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        serveConnection(fd);
        ::close(fd);
    }
}

void RawHttpListener::serveConnection(int fd) {
    std::string buffer;
    size_t headEnd;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (buffer.size() > kMaxRequestBytes || !ReadMore(fd, buffer)) return;
    }
    RawHttpRequest request;
    request.head = buffer.substr(0, headEnd + 4);
    const size_t wanted = std::min(ContentLength(request.head), kMaxRequestBytes);
    request.body = buffer.substr(headEnd + 4);
    while (request.body.size() < wanted && ReadMore(fd, request.body)) {
    }
    if (request.body.size() > wanted) request.body.resize(wanted);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back(request);
    }
    arrived_.notify_all();
    static const char kAnswer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    platform::WriteAll(fd, kAnswer, sizeof kAnswer - 1, true);
}

}  // namespace lftest
