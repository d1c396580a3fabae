// trv-helper-tool: the privileged helper tool. Started (as root, through the
// installer's blessing) for one installer executable; serves "createProcess"
// requests for that executable on a Unix socket and runs in the background
// until it is stopped.
//
//   trv-helper-tool --installer=<path of the installer executable>
//   trv-helper-tool --start=<path of the installer executable> --pipename=<name>
//
// Exit status: 0 serving (or another instance already serves), 1 the socket
// cannot be made, 2 bad arguments.
//
// The second form is the direct fallback start under pkexec: it starts the
// installer once, under the rules of a request (the one argument, the
// bundle's signature, the start from the checked descriptor), for the user
// pkexec names in PKEXEC_UID, and exits: 0 started, 2 bad arguments, 5 the
// signature does not verify, 7 the start failed.
//
// Serving: a connection from a user who is not allowed is closed at accept;
// at most kMaxConnections are served at once (more are accepted and closed
// at once); a connection that sends no whole request within the idle time
// (TRV_HELPER_IDLE_MS, 30000) is closed.

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "lf/BuildKeys.h"
#include "platform/Authorization.h"
#include "platform/CodeSignature.h"
#include "platform/FileModes.h"
#include "platform/HelperToolSocket.h"
#include "platform/MainBundle.h"
#include "platform/PlatformSettings.h"
#include "standins/helper-tool/HelperToolService.h"

using namespace platform;
using namespace platform::helpertool;

namespace {

const int kMaxConnections = 16;

std::mutex gLogMutex;
int gLogFd = -1;
std::atomic<int> gServing{0};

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

// A refusal of a connection is logged at most once a second, with the
// number left out since, so that a flood of connections cannot fill the log.
void logRefusal(const std::string& text) {
    static std::mutex mutex;
    static auto last = std::chrono::steady_clock::time_point();
    static long long skipped = 0;
    std::string line;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto now = std::chrono::steady_clock::now();
        if (last != std::chrono::steady_clock::time_point() && now - last < std::chrono::seconds(1)) {
            ++skipped;
            return;
        }
        line = text + (skipped ? " (and " + std::to_string(skipped) + " refusals not logged)" : "");
        last = now;
        skipped = 0;
    }
    logLine(line);
}

long long idleMs() {
    const std::string text = PlatformSettings::env("TRV_HELPER_IDLE_MS", "");
    char* end = nullptr;
    long long value = text.empty() ? 0 : strtoll(text.c_str(), &end, 10);
    return value > 0 && end && *end == '\0' ? value : 30000;
}

void serve(const ServiceConfig* config, int fd, PeerCredentials peer, long long idle) {
    logLine("connection from uid " + std::to_string(peer.uid) + " pid " + std::to_string(peer.pid));
    std::string request;
    // One request at a time per connection: the answer goes before the next is read.
    int rc;
    while ((rc = readFrame(fd, request, idle)) == 1) {
        if (!writeFrame(fd, HandleRequest(*config, peer.uid, request))) break;
    }
    if (rc == -2) logLine("closed an idle connection of uid " + std::to_string(peer.uid));
    close(fd);
    --gServing;
}

// Takes a new connection: the peer must be allowed, and a place free.
void admit(const ServiceConfig* config, int fd, long long idle) {
    PeerCredentials peer;
    if (!peerCredentials(fd, peer) || !config->allowedUids.count(peer.uid)) {
        close(fd);
        logRefusal("closed a connection of uid " + std::to_string(peer.uid) + ": user not allowed");
        return;
    }
    if (++gServing > kMaxConnections) {
        --gServing;
        close(fd);
        logRefusal("closed a connection of uid " + std::to_string(peer.uid) + ": " +
                   std::to_string(kMaxConnections) + " connections are served already");
        return;
    }
    // Replies are small: a peer that never reads cannot hold a thread either.
    struct timeval limit = {static_cast<time_t>(idle / 1000), static_cast<suseconds_t>((idle % 1000) * 1000)};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    try {
        std::thread(serve, config, fd, peer, idle).detach();
    } catch (const std::system_error&) {
        close(fd);
        --gServing;
        logLine("could not serve a connection: no thread");
    }
}

#ifdef LF_HELPER_TEST_SEAM
// The test build's seam: at a point, "<TRV_HELPER_PAUSE_DIR>/<point>.reached"
// appears and the tool waits (at most 30 s) until the test makes
// "<point>.go", which it then removes.
void pauseAt(const char* point) {
    const std::string dir = PlatformSettings::env("TRV_HELPER_PAUSE_DIR", "");
    if (dir.empty()) return;
    const std::string reached = dir + "/" + point + ".reached";
    const std::string go = dir + "/" + point + ".go";
    int fd = open(reached.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
    struct stat st;
    for (int i = 0; i < 3000 && stat(go.c_str(), &st) != 0; ++i) usleep(10000);
    unlink(go.c_str());
    unlink(reached.c_str());
}
#endif

// The --start form (the fallback under pkexec).
int startOnce(const std::string& installer, const std::vector<std::string>& arguments) {
    std::string refused;
    if (!AcceptedInstallerArguments(arguments, refused)) {
        std::fprintf(stderr, "trv-helper-tool: %s\n", refused.c_str());
        return kBadRequest;
    }
    char resolved[PATH_MAX];
    if (installer.empty() || installer[0] != '/' || !realpath(installer.c_str(), resolved)) {
        std::fprintf(stderr, "trv-helper-tool: the installer executable is missing\n");
        return kBadRequest;
    }
    if (!codesign::VerifyPinned(MainBundle::bundlePathFor(resolved), LF_BUILD_CODESIGN_PUBLIC_KEY)) {
        std::fprintf(stderr, "trv-helper-tool: the installer's code signature does not verify\n");
        return kSignatureInvalid;
    }
    // pkexec names the user who asked; run directly, it is the caller.
    uid_t requester = getuid();
    const std::string named = PlatformSettings::env("PKEXEC_UID", "");
    char* end = nullptr;
    unsigned long value = named.empty() ? 0 : strtoul(named.c_str(), &end, 10);
    if (!named.empty() && named[0] != '-' && end && *end == '\0') requester = static_cast<uid_t>(value);
    InstallerStart outcome;
    std::string error;
    if (StartSignedInstaller(resolved, arguments, requester, outcome, error) < 0) {
        std::fprintf(stderr, "trv-helper-tool: %s\n", error.c_str());
        return outcome == InstallerStart::SignatureInvalid ? kSignatureInvalid : kStartFailed;
    }
    return 0;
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
    platform::MaskGroupAndOtherWritesAsRoot();
    std::string installer;
    if (argc >= 2 && std::string(argv[1]).rfind("--start=", 0) == 0)
        return startOnce(std::string(argv[1]).substr(8), std::vector<std::string>(argv + 2, argv + argc));
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--installer=", 0) == 0) {
            installer = arg.substr(12);
        } else {
            std::fprintf(stderr,
                         "usage: trv-helper-tool --installer=<path>\n"
                         "       trv-helper-tool --start=<path> --pipename=<name>\n");
            return 2;
        }
    }
    char resolved[PATH_MAX];
    if (installer.empty() || installer[0] != '/' || !realpath(installer.c_str(), resolved)) {
        std::fprintf(stderr, "trv-helper-tool: the installer executable is missing\n");
        return 2;
    }

    const PlatformSettings& settings = PlatformSettings::get();
    signal(SIGPIPE, SIG_IGN);
    // The caller gets its answer once the socket listens; serving goes on in
    // a new session, detached from the caller's terminal and streams. The
    // server binds the socket itself, so that its peers see its own pid.
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return 1;
    pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid > 0) {
        close(ready[1]);
        unsigned char status = 1;
        ssize_t n;
        do {
            n = read(ready[0], &status, 1);
        } while (n < 0 && errno == EINTR);
        return n == 1 ? status : 1;
    }
    close(ready[0]);
    setsid();
    int status = 1;
    int listener = bindSocket(settings.helperSocket(), status);
    unsigned char answer = static_cast<unsigned char>(listener < 0 ? status : 0);
    ssize_t written = write(ready[1], &answer, 1);
    close(ready[1]);
    if (listener < 0 || written != 1) _exit(listener < 0 ? status : 1);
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
#ifdef LF_HELPER_TEST_SEAM
    config.pause = pauseAt;
#endif
    std::string allowed;
    for (uid_t uid : config.allowedUids) allowed += (allowed.empty() ? "" : ",") + std::to_string(uid);
    logLine("serving " + config.installer + " for uids " + allowed + " at " + settings.helperSocket());

    const long long idle = idleMs();
    for (;;) {
        int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            logLine(std::string("accept failed: ") + strerror(errno));
            sleep(1);
            continue;
        }
        admit(&config, fd, idle);
    }
}
