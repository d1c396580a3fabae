#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "identity/frame/RyxLog.h"
#include "identity/platform/HelperProcess.h"
#include "identity/storage/FileHandlingUtils.h"
#include "platform/FdIO.h"
#include "platform/PlatformSettings.h"
#include "platform/Subprocess.h"

namespace tarvo::ryx::internal {

namespace {

const char kComponent[] = "OSUtils";
const long long kDefaultWaitMs = 120000;

long long WaitLimitMs() {
    const std::string text = platform::PlatformSettings::env("TRV_RYXU_WAIT_MS");
    if (text.empty()) return kDefaultWaitMs;
    char* end = nullptr;
    const long long ms = std::strtoll(text.c_str(), &end, 10);
    return (end && *end == '\0' && ms > 0) ? ms : kDefaultWaitMs;
}

// Owned by root or the calling user and writable by nobody else: no other
// user can change or swap the program the helper runs as.
bool Trusted(const struct stat& st) {
    return (st.st_uid == 0 || st.st_uid == geteuid()) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Opens the executable through its checked folder; -1 (with a log line) when
// either is missing or not ours to trust. folder receives the folder's path.
int OpenTrustedExecutable(const std::string& executable, std::string& folder) {
    folder = executable;
    std::string name;
    FileHandlingUtils::GetFilePathBaseName(executable, name);
    if (executable.find('/') == std::string::npos) {
        folder = ".";
    } else {
        FileHandlingUtils::RemoveLastPathComponent(folder);
        if (folder.empty()) folder = ".";
    }
    platform::OwnedFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (dir.get() < 0 || fstat(dir.get(), &st) != 0) return -1;
    if (!Trusted(st)) {
        RyxLog(RyxLogError, kComponent, "The helper's folder is writable by other users; not started");
        return -1;
    }
    const int fd = ::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !Trusted(st)) {
        RyxLog(RyxLogError, kComponent, "The helper is not a regular file of a trusted owner; not started");
        ::close(fd);
        return -1;
    }
    return fd;
}

long long RemainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? left.count() : 0;
}

// Reads both pipes together to their end; false when the deadline came first.
bool ReadBoth(int outFd, int errFd, std::string& out, std::string& err,
              std::chrono::steady_clock::time_point deadline) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* buffers[2] = {&out, &err};
    char chunk[65536];
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        const long long left = RemainingMs(deadline);
        if (left == 0) return false;
        const int n = poll(fds, 2, static_cast<int>(left > INT32_MAX ? INT32_MAX : left));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (got <= 0) {
                fds[i].fd = -1;  // the end of this stream
                continue;
            }
            buffers[i]->append(chunk, static_cast<size_t>(got));
        }
    }
    return true;
}

// Waits for the child until the deadline; false (the child not reaped) when it came first.
bool WaitUntil(pid_t pid, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        int raw = 0;
        const pid_t r = waitpid(pid, &raw, WNOHANG);
        if (r == pid) return true;
        if (r < 0 && errno != EINTR) return true;  // nothing left to reap
        if (RemainingMs(deadline) == 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void KillAndReap(pid_t pid) {
    kill(pid, SIGKILL);
    int ignored = 0;
    platform::Subprocess::wait(pid, ignored);
}

}  // namespace

uint32_t CreateNewProcess(const std::string& executable, const std::vector<std::string>& arguments,
                          SecureStorageStatus& status, std::string& value, HelperAnswerPairs* pairs,
                          bool waitForAnswer, bool) {
    if (executable.empty()) return 1;
    try {
        std::string folder;
        platform::OwnedFd program(OpenTrustedExecutable(executable, folder));
        if (program.get() < 0) return 1;

        std::vector<std::string> argv{executable};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        platform::Subprocess::Options options;
        options.executableFd = program.get();
        options.nullInput = true;

        if (!waitForAnswer) {
            options.output = platform::Subprocess::Output::Null;
            options.errors = platform::Subprocess::Options::Errors::Null;
            options.workingDirectory = folder;
            const pid_t pid = platform::Subprocess::spawn(argv, options);
            if (pid < 0) return 1;
            platform::Subprocess::reapLater(pid);
            return 0;
        }

        options.output = platform::Subprocess::Output::Capture;
        options.errors = platform::Subprocess::Options::Errors::Pipe;
        int outFd = -1;
        int errFd = -1;
        const pid_t pid = platform::Subprocess::spawn(argv, options, &outFd, nullptr, &errFd);
        if (pid < 0) return 1;
        platform::OwnedFd outHolder(outFd);
        platform::OwnedFd errHolder(errFd);
        const long long limit = WaitLimitMs();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
        std::string out;
        std::string err;
        if (!ReadBoth(outFd, errFd, out, err, deadline) || !WaitUntil(pid, deadline)) {
            KillAndReap(pid);
            RyxLog(RyxLogError, kComponent, "The helper did not finish within %lld ms and was stopped", limit);
            return 1;
        }
        RyxLog(RyxLogInfo, kComponent, "The helper wrote %zu bytes of output", out.size());
        if (!err.empty()) RyxLog(RyxLogError, kComponent, "The helper reported: %s", err.c_str());
        return ParseHelperAnswer(out, status, value, pairs);
    } catch (...) {
        return 1;
    }
}

}  // namespace tarvo::ryx::internal
