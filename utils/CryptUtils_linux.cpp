// Runs the code-signing tool and collects the lines of its output that
// begin with a prefix.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "platform/PlatformSettings.h"

namespace AMBRELUtils {

namespace {
// The tool answers in well under a second; a tool that hangs must not hang the installer.
constexpr int kToolTimeoutMs = 60000;
}  // namespace

std::string CodeSignToolPath() { return platform::PlatformSettings::get().codesignTool(); }

std::string RunCodeSignTool(const std::string& tool, const std::vector<std::string>& args, const std::string& prefix) {
    struct stat st;
    if (tool.empty() || ::stat(tool.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return "";

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return "";
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(tool.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return "";
    }
    if (pid == 0) {
        // Standard output and standard error share one pipe.
        dup2(fds[1], STDOUT_FILENO);
        dup2(fds[1], STDERR_FILENO);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, STDIN_FILENO);
        execv(tool.c_str(), argv.data());
        _exit(127);
    }
    close(fds[1]);

    std::string output;
    char buf[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kToolTimeoutMs);
    bool timedOut = false;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        struct pollfd p = {fds[0], POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            timedOut = r == 0;
            break;
        }
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        output.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (timedOut) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut) return "";

    std::string joined;
    std::istringstream lines(output);
    std::string line;
    bool first = true;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.compare(0, prefix.size(), prefix) != 0) continue;
        if (!first) joined += "{|}";
        joined += line.substr(prefix.size());
        first = false;
    }
    return joined;
}

}  // namespace AMBRELUtils
