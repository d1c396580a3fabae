#pragma once

#include <sys/types.h>

#include <string>

namespace platform {
namespace helpertool {

// The privileged helper tool's channel: a Unix stream socket carrying one
// frame per message, a 32-bit length in network byte order, then the XML text.
const size_t kMaxFrame = 1024 * 1024;

struct PeerCredentials {
    pid_t pid = -1;
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);
};

// The kernel's record of the process at the other end of a connected socket.
bool peerCredentials(int fd, PeerCredentials& peer);

// Connects to the helper tool; -1 (error says why) when nobody answers or the
// one answering is neither root nor this process's own user.
int connectToDaemon(const std::string& socketPath, std::string& error);
// Whether a helper tool answers at the socket.
bool daemonAnswers(const std::string& socketPath);

bool writeFrame(int fd, const std::string& text);
// 1 a frame, 0 the peer closed the connection, -1 a failed read or a frame
// longer than kMaxFrame, -2 the whole frame did not arrive within timeoutMs
// (when not negative; negative waits without limit).
int readFrame(int fd, std::string& text, long long timeoutMs = -1);

}  // namespace helpertool
}  // namespace platform
