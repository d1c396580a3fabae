#include "platform/Subprocess.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

extern char** environ;

namespace platform {

namespace {

// The environment of the child: the inherited one with each NAME of setEnv replaced.
std::vector<std::string> childEnvironment(const std::vector<std::string>& setEnv) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        bool replaced = false;
        for (const std::string& entry : setEnv) {
            const size_t eq = entry.find('=');
            if (eq != std::string::npos && std::strncmp(*e, entry.c_str(), eq + 1) == 0) replaced = true;
        }
        if (!replaced) env.emplace_back(*e);
    }
    env.insert(env.end(), setEnv.begin(), setEnv.end());
    return env;
}

std::vector<char*> pointers(const std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (const std::string& t : texts) out.push_back(const_cast<char*>(t.c_str()));
    out.push_back(nullptr);
    return out;
}

bool isScript(int fd) {
    char head[2] = {};
    ssize_t n;
    do {
        n = pread(fd, head, sizeof head, 0);
    } while (n < 0 && errno == EINTR);
    return n == 2 && head[0] == '#' && head[1] == '!';
}

// fork and execveat of an open file. Between fork and exec only calls that
// are safe in the child of a threaded process; a close-on-exec pipe tells a
// failed start (the errno comes back on it) from a program that runs.
pid_t spawnDescriptor(const std::vector<char*>& args, const std::vector<char*>& envp,
                      const Subprocess::Options& options, int outputFd, int errorFd, int& startError) {
    const bool script = isScript(options.executableFd);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        startError = errno;
        return -1;
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        if (options.nullInput) {
            int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (null >= 0) dup2(null, STDIN_FILENO);
        }
        if (options.output == Subprocess::Output::Null) {
            int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
            if (null >= 0) dup2(null, STDOUT_FILENO);
        } else if (outputFd >= 0) {
            dup2(outputFd, STDOUT_FILENO);
            if (options.output == Subprocess::Output::CaptureWithErrors) dup2(outputFd, STDERR_FILENO);
        }
        if (options.errors == Subprocess::Options::Errors::Null) {
            int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
            if (null >= 0) dup2(null, STDERR_FILENO);
        } else if (errorFd >= 0) {
            dup2(errorFd, STDERR_FILENO);
        }
        if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) {
            int code = errno;
            ssize_t ignored = write(report[1], &code, sizeof code);
            (void)ignored;
            _exit(127);
        }
        if (script) fcntl(options.executableFd, F_SETFD, 0);
        syscall(SYS_execveat, options.executableFd, "", args.data(), envp.data(), AT_EMPTY_PATH);
        int code = errno;
        ssize_t ignored = write(report[1], &code, sizeof code);
        (void)ignored;
        _exit(127);
    }
    close(report[1]);
    if (pid < 0) {
        startError = errno;
        close(report[0]);
        return -1;
    }
    int code = 0;
    ssize_t n;
    do {
        n = read(report[0], &code, sizeof code);
    } while (n < 0 && errno == EINTR);
    close(report[0]);
    if (n > 0) {
        startError = code;
        int ignored = 0;
        while (waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
        }
        return -1;
    }
    return pid;
}

}  // namespace

pid_t Subprocess::spawn(const std::vector<std::string>& argv, Output output, int* readFd) {
    Options options;
    options.output = output;
    return spawn(argv, options, readFd);
}

pid_t Subprocess::spawn(const std::vector<std::string>& argv, const Options& options, int* readFd,
                        int* startError, int* errorFd) {
    int ignoredError = 0;
    int& error = startError ? *startError : ignoredError;
    error = 0;
    if (argv.empty() || (argv[0].empty() && options.executableFd < 0)) {
        error = EINVAL;
        return -1;
    }
    // Built before any fork: the child of a threaded process must not allocate.
    std::vector<char*> args = pointers(argv);
    std::vector<std::string> env;
    std::vector<char*> envp;
    if (options.setEnv.empty()) {
        for (char** e = environ; e && *e; ++e) envp.push_back(*e);
        envp.push_back(nullptr);
    } else {
        env = childEnvironment(options.setEnv);
        envp = pointers(env);
    }

    int fds[2] = {-1, -1};
    const bool capture = options.output == Output::Capture || options.output == Output::CaptureWithErrors;
    if (capture && pipe2(fds, O_CLOEXEC) != 0) {
        error = errno;
        return -1;
    }
    int errFds[2] = {-1, -1};
    const bool errorPipe = options.errors == Options::Errors::Pipe;
    if (errorPipe && pipe2(errFds, O_CLOEXEC) != 0) {
        error = errno;
        if (capture) {
            close(fds[0]);
            close(fds[1]);
        }
        return -1;
    }
    pid_t pid = -1;
    // A program open at a descriptor starts through its /proc link: the same
    // open file, but started by posix_spawn, which does not copy this
    // process's page tables as fork does. A script's interpreter needs the
    // descriptor itself, so a script, or a system without /proc, takes fork.
    std::string descriptorPath;
    if (options.executableFd >= 0 && !isScript(options.executableFd)) {
        descriptorPath = "/proc/self/fd/" + std::to_string(options.executableFd);
        if (access(descriptorPath.c_str(), X_OK) != 0) descriptorPath.clear();
    }
    if (options.executableFd >= 0 && descriptorPath.empty()) {
        pid = spawnDescriptor(args, envp, options, fds[1], errFds[1], error);
    } else {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (options.nullInput)
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (capture) {
            posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
            if (options.output == Output::CaptureWithErrors)
                posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
        } else if (options.output == Output::Null) {
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        }
        if (errorPipe) {
            posix_spawn_file_actions_adddup2(&actions, errFds[1], STDERR_FILENO);
        } else if (options.errors == Options::Errors::Null) {
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        }
        if (!options.workingDirectory.empty())
            posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
        int rc = !descriptorPath.empty()
                     ? posix_spawn(&pid, descriptorPath.c_str(), &actions, nullptr, args.data(), envp.data())
                 : argv[0].find('/') == std::string::npos
                     ? posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data())
                     : posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            error = rc;
            pid = -1;
        }
    }
    if (capture) {
        close(fds[1]);
        if (pid < 0 || !readFd) {
            close(fds[0]);
        } else {
            *readFd = fds[0];
        }
    }
    if (errorPipe) {
        close(errFds[1]);
        if (pid < 0 || !errorFd) {
            close(errFds[0]);
        } else {
            *errorFd = errFds[0];
        }
    }
    return pid;
}

bool Subprocess::wait(pid_t pid, int& status, int* signal) {
    int raw = 0;
    pid_t r;
    do {
        r = waitpid(pid, &raw, 0);
    } while (r < 0 && errno == EINTR);
    if (r != pid) return false;
    const int killedBy = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : killedBy ? 128 + killedBy : 0;
    if (signal) *signal = killedBy;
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
