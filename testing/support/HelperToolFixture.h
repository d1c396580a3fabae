#pragma once

// Helpers for tests that run the privileged helper tool: a signed installer
// bundle in a scratch folder, and stopping the tool that serves a socket.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/HelperToolSocket.h"

namespace lftest {

// Signs an application bundle (or file) with the build's code-signing key.
inline bool SignWithBuildKey(const std::string& path) {
    const std::string command = std::string(LF_BINARY_DIR) + "/platform/trv-sign codesign --key " +
                                LF_BINARY_DIR + "/keys/codesign.key --identifier com.tarvo.install --team LFBUILD " +
                                "--authority 'Tarvo Systems, Incorporated (LFBUILD)' '" + path + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

inline std::string HelperToolPath() { return std::string(LF_BINARY_DIR) + "/platform/trv-helper-tool"; }

// Stops the helper tool listening at the socket (found through the peer
// credentials of a connection to it) and waits until it is gone.
inline void StopHelperTool(const std::string& socketPath) {
    std::string error;
    int fd = platform::helpertool::connectToDaemon(socketPath, error);
    if (fd < 0) return;
    platform::helpertool::PeerCredentials peer;
    bool known = platform::helpertool::peerCredentials(fd, peer);
    close(fd);
    // Never this process: a test may answer on the socket itself.
    if (!known || peer.pid <= 1 || peer.pid == getpid()) return;
    kill(peer.pid, SIGTERM);
    // Gone once its socket no longer answers (a zombie still has a pid).
    for (int i = 0; i < 200 && platform::helpertool::daemonAnswers(socketPath); ++i) usleep(10000);
}

}  // namespace lftest
