// trv-helper-tool: the privileged helper tool. Started (as root, through the
// installer's blessing) for one installer executable; serves "createProcess"
// requests for that executable on a Unix socket and runs in the background
// until it is stopped.
//
//   trv-helper-tool --installer=<path of the installer executable>
//
// Exit status: 0 serving (or another instance already serves), 1 the socket
// cannot be made, 2 bad arguments.

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "platform/HelperToolSocket.h"
#include "platform/PlatformSettings.h"
#include "platform/tools/HelperToolService.h"

using namespace platform;
using namespace platform::helpertool;

namespace {

std::mutex gLogMutex;
int gLogFd = -1;

void logLine(const std::string& text) {
    if (gLogFd < 0) return;
    char stamp[32] = {};
    time_t now = time(nullptr);
    struct tm tm;
    gmtime_r(&now, &tm);
    strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
    std::string line = std::string(stamp) + " [" + std::to_string(getpid()) + "] " + text + "\n";
    std::lock_guard<std::mutex> lock(gLogMutex);
    ssize_t ignored = write(gLogFd, line.data(), line.size());
    (void)ignored;
}

std::set<uid_t> allowedUids() {
    std::set<uid_t> uids;
    const std::string list = PlatformSettings::get().helperAllowedUids();
    if (list.empty()) {
        uids.insert(0);
        uids.insert(PlatformSettings::get().consoleUid());
        return uids;
    }
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        const std::string item = list.substr(start, end - start);
        char* stop = nullptr;
        errno = 0;
        unsigned long value = strtoul(item.c_str(), &stop, 10);
        if (!item.empty() && item[0] != '-' && errno == 0 && stop && *stop == '\0')
            uids.insert(static_cast<uid_t>(value));
        start = end + 1;
    }
    return uids;
}

void serve(const ServiceConfig* config, int fd) {
    PeerCredentials peer;
    if (!peerCredentials(fd, peer)) {
        close(fd);
        return;
    }
    logLine("connection from uid " + std::to_string(peer.uid) + " pid " + std::to_string(peer.pid));
    std::string request;
    // One request at a time per connection: the answer goes before the next is read.
    while (readFrame(fd, request) == 1) {
        if (!writeFrame(fd, HandleRequest(*config, peer.uid, request))) break;
    }
    close(fd);
}

// The bound, listening socket; -1 with status 0 when another instance answers.
int bindSocket(const std::string& path, int& status) {
    status = 1;
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        std::fprintf(stderr, "trv-helper-tool: unusable socket path %s\n", path.c_str());
        return -1;
    }
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            std::fprintf(stderr, "trv-helper-tool: %s exists and is not a socket\n", path.c_str());
            return -1;
        }
        if (daemonAnswers(path)) {
            status = 0;
            return -1;
        }
        unlink(path.c_str());  // left by an instance that is gone
    }
    memcpy(address.sun_path, path.c_str(), path.size());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Any local user may connect; who may ask is decided per peer.
    mode_t old = umask(0);
    int rc = bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address);
    umask(old);
    if (rc != 0 || listen(fd, 16) != 0) {
        std::fprintf(stderr, "trv-helper-tool: cannot listen on %s: %s\n", path.c_str(), strerror(errno));
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    std::string installer;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--installer=", 0) == 0) {
            installer = arg.substr(12);
        } else {
            std::fprintf(stderr, "usage: trv-helper-tool --installer=<path>\n");
            return 2;
        }
    }
    char resolved[PATH_MAX];
    if (installer.empty() || installer[0] != '/' || !realpath(installer.c_str(), resolved)) {
        std::fprintf(stderr, "trv-helper-tool: the installer executable is missing\n");
        return 2;
    }

    const PlatformSettings& settings = PlatformSettings::get();
    int status = 1;
    int listener = bindSocket(settings.helperSocket(), status);
    if (listener < 0) return status;

    // The caller gets its answer once the socket listens; serving goes on in
    // a new session, detached from the caller's terminal and streams.
    signal(SIGPIPE, SIG_IGN);
    pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid > 0) return 0;
    setsid();
    if (chdir("/") != 0) _exit(1);
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        if (null > STDERR_FILENO) close(null);
    }
    gLogFd = open(settings.helperLog().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);

    static ServiceConfig config;
    config.installer = resolved;
    config.allowedUids = allowedUids();
    config.log = logLine;
    std::string allowed;
    for (uid_t uid : config.allowedUids) allowed += (allowed.empty() ? "" : ",") + std::to_string(uid);
    logLine("serving " + config.installer + " for uids " + allowed + " at " + settings.helperSocket());

    for (;;) {
        int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            logLine(std::string("accept failed: ") + strerror(errno));
            sleep(1);
            continue;
        }
        std::thread(serve, &config, fd).detach();
    }
}
