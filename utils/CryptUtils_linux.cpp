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
#include "platform/Subprocess.h"

namespace AMBRELUtils {

namespace {
// The tool answers in well under a second; a tool that hangs must not hang the installer.
constexpr int kToolTimeoutMs = 60000;
}  // namespace

std::string CodeSignToolPath() { return platform::PlatformSettings::get().codesignTool(); }

std::string RunCodeSignTool(const std::string& tool, const std::vector<std::string>& args, const std::string& prefix) {
    struct stat st;
    if (tool.empty() || ::stat(tool.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return "";

    // Standard output and standard error share one pipe; the tool starts
    // through posix_spawn, so the installer's pages are not copied for it.
    std::vector<std::string> argv = {tool};
    argv.insert(argv.end(), args.begin(), args.end());
    platform::Subprocess::Options options;
    options.output = platform::Subprocess::Output::CaptureWithErrors;
    options.nullInput = true;
    int readFd = -1;
    const pid_t pid = platform::Subprocess::spawn(argv, options, &readFd);
    if (pid < 0) return "";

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
        struct pollfd p = {readFd, POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            timedOut = r == 0;
            break;
        }
        ssize_t n = read(readFd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        output.append(buf, static_cast<size_t>(n));
    }
    close(readFd);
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
