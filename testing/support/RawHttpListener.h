#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lftest {

// One request exactly as it came over the wire.
struct RawHttpRequest {
    // The request line and header lines with their CR LF, up to and
    // including the empty line.
    std::string head;
    // The bytes after the head that its Content-Length announced (fewer when
    // the peer stopped sending).
    std::string body;

    // The request line, without CR LF.
    std::string requestLine() const;
    // The header lines in the order sent, without CR LF.
    std::vector<std::string> headerLines() const;
};

// A bare HTTP listener on 127.0.0.1 with an ephemeral port, for checks of
// what a client puts on the wire: header order and case, request targets and
// methods that an HTTP library would normalise or refuse. Every connection
// carries one request, answered with a fixed 200 "ok" and closed.
class RawHttpListener {
public:
    RawHttpListener();
    ~RawHttpListener();
    RawHttpListener(const RawHttpListener&) = delete;
    RawHttpListener& operator=(const RawHttpListener&) = delete;

    // False when the socket could not be bound.
    bool start();
    void stop();

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by the path.
    std::string url(const std::string& path) const;

    std::vector<RawHttpRequest> received() const;
    // Blocks until count requests have arrived; false after the time-out.
    bool waitForCount(size_t count, int timeoutMs) const;

private:
    void serve();
    void serveConnection(int fd);

    int listenFd_ = -1;
    int wakeFd_[2] = {-1, -1};
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<RawHttpRequest> received_;
};

}  // namespace lftest
