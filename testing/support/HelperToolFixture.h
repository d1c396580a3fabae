#pragma once

// Helpers for tests that run the privileged helper tool: a signed installer
// bundle in a scratch folder, stopping the tool that serves a socket, the
// test build's pause seam, and a second user made for the test.

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/HelperToolSocket.h"
#include "testing/support/ScratchDir.h"

namespace lftest {

// Signs an application bundle (or file) with the build's code-signing key.
inline bool SignWithBuildKey(const std::string& path) {
    const std::string command = std::string(LF_BINARY_DIR) + "/standins/trv-sign codesign --key " +
                                LF_BINARY_DIR + "/keys/codesign.key --identifier com.tarvo.install --team LFBUILD " +
                                "--authority 'Tarvo Systems, Incorporated (LFBUILD)' '" + path + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

inline std::string HelperToolPath() { return std::string(LF_BINARY_DIR) + "/standins/trv-helper-tool"; }
// The tool built with the seam that pauses it (TRV_HELPER_PAUSE_DIR).
inline std::string HelperToolSeamPath() {
    return std::string(LF_BINARY_DIR) + "/standins/trv-helper-tool-seam";
}

// The seam of trv-helper-tool-seam in a folder: the tool makes
// "<point>.reached" there and waits until "<point>.go" appears.
struct HelperToolPause {
    std::string dir;
    bool reached(const std::string& point, int waitMs = 20000) const {
        struct stat st;
        for (int waited = 0; waited < waitMs; waited += 10) {
            if (stat((dir + "/" + point + ".reached").c_str(), &st) == 0) return true;
            usleep(10000);
        }
        return false;
    }
    void release(const std::string& point) const { WriteFile(dir + "/" + point + ".go", ""); }
};

// A system user of its own for the test (useradd; no home, no login),
// removed with its group at the end. made() is false when this process is
// not root or the user could not be made: such a test skips.
class ScopedUser {
public:
    ScopedUser() : name_("lft" + std::to_string(getpid())) {
        if (geteuid() != 0) return;
        const std::string add = "useradd --system --no-create-home --shell /usr/sbin/nologin --user-group " +
                                name_ + " >/dev/null 2>&1";
        // Another process may hold the password file's lock for a moment.
        for (int i = 0; i < 20 && std::system(add.c_str()) != 0; ++i) usleep(100000);
        struct passwd* entry = getpwnam(name_.c_str());
        if (!entry) return;
        made_ = true;
        uid_ = entry->pw_uid;
        gid_ = entry->pw_gid;
    }
    ~ScopedUser() {
        if (!made_) return;
        const std::string remove = "userdel " + name_ + " >/dev/null 2>&1";
        for (int i = 0; i < 20 && std::system(remove.c_str()) != 0; ++i) usleep(100000);
    }
    ScopedUser(const ScopedUser&) = delete;
    ScopedUser& operator=(const ScopedUser&) = delete;

    bool made() const { return made_; }
    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    bool made_ = false;
    uid_t uid_ = static_cast<uid_t>(-1);
    gid_t gid_ = static_cast<gid_t>(-1);
};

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
