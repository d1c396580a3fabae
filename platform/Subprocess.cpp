#include "platform/Subprocess.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace platform {

pid_t Subprocess::spawn(const std::vector<std::string>& argv, Output output, int* readFd) {
    if (argv.empty() || argv[0].empty()) return -1;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int fds[2] = {-1, -1};
    const bool capture = output == Output::Capture || output == Output::CaptureWithErrors;
    if (capture) {
        if (pipe2(fds, O_CLOEXEC) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            return -1;
        }
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        if (output == Output::CaptureWithErrors) posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    } else if (output == Output::Null) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    int rc = argv[0].find('/') == std::string::npos
                 ? posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ)
                 : posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (capture) {
        close(fds[1]);
        if (rc != 0 || !readFd) {
            close(fds[0]);
        } else {
            *readFd = fds[0];
        }
    }
    return rc == 0 ? pid : -1;
}

bool Subprocess::wait(pid_t pid, int& status) {
    int raw = 0;
    pid_t r;
    do {
        r = waitpid(pid, &raw, 0);
    } while (r < 0 && errno == EINTR);
    if (r != pid) return false;
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    return true;
}

void Subprocess::reapLater(pid_t pid) {
    std::thread([pid] {
        int ignored;
        wait(pid, ignored);
    }).detach();
}

bool Subprocess::run(const std::vector<std::string>& argv, int& status, std::string* output, bool withErrors) {
    int fd = -1;
    Output mode = output ? (withErrors ? Output::CaptureWithErrors : Output::Capture) : Output::Inherit;
    pid_t pid = spawn(argv, mode, output ? &fd : nullptr);
    if (pid < 0) return false;
    if (output) {
        output->clear();
        char buf[4096];
        for (;;) {
            ssize_t n = read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            output->append(buf, static_cast<size_t>(n));
        }
        close(fd);
    }
    return wait(pid, status);
}

}  // namespace platform
