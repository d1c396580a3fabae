#include "platform/Authorization.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "lf/BuildKeys.h"
#include "platform/CodeSignature.h"
#include "platform/HelperToolSocket.h"
#include "platform/MainBundle.h"
#include "platform/PlatformSettings.h"
#include "platform/Subprocess.h"

extern char** environ;

namespace platform {

namespace {

std::string findPkexec() {
    std::string path = PlatformSettings::env("PATH", "/usr/bin:/bin");
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string folder = path.substr(start, end - start);
        if (!folder.empty()) {
            std::string candidate = folder + "/pkexec";
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return "";
}

// Forks and execs argv with the environment plus one extra entry; the child
// gets /dev/null as standard input. -1 when it could not be started (a
// close-on-exec pipe tells a failed exec from a started program).
pid_t spawnWith(const std::vector<std::string>& argv, const std::string& extraEnv) {
    if (argv.empty() || argv[0].empty()) return -1;
    std::vector<std::string> env;
    const std::string key = extraEnv.substr(0, extraEnv.find('=') + 1);
    for (char** e = environ; e && *e; ++e) {
        if (!key.empty() && std::strncmp(*e, key.c_str(), key.size()) == 0) continue;
        env.emplace_back(*e);
    }
    if (!extraEnv.empty()) env.push_back(extraEnv);
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        int null = open("/dev/null", O_RDONLY);
        if (null >= 0) dup2(null, STDIN_FILENO);
        execve(args[0], args.data(), envp.data());
        int code = errno;
        ssize_t ignored = write(report[1], &code, sizeof code);
        (void)ignored;
        _exit(127);
    }
    close(report[1]);
    if (pid < 0) {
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
        int ignored = 0;
        waitpid(pid, &ignored, 0);
        return -1;
    }
    return pid;
}

bool signedByBuild(const std::string& executable) {
    return codesign::VerifyPinned(MainBundle::bundlePathFor(executable), LF_BUILD_CODESIGN_PUBLIC_KEY);
}

}  // namespace

pid_t SpawnWithRequester(const std::vector<std::string>& argv, uid_t requester) {
    return spawnWith(argv, requester == static_cast<uid_t>(-1)
                               ? std::string()
                               : "TRV_REQUESTING_UID=" + std::to_string(requester));
}

int AuthorizationObtainAdminRight(AuthorizationRef& ref) {
    ref.way = AuthorizationRef::Way::None;
    const std::string mode = PlatformSettings::get().authMode();
    if (mode == "grant") {
        ref.way = AuthorizationRef::Way::Direct;
        return kAuthorizationSuccess;
    }
    if (mode == "deny") return kAuthorizationDenied;
    if (mode == "cancel") return kAuthorizationCanceled;
    if (!mode.empty()) return kAuthorizationInternal;
    if (geteuid() == 0) {
        ref.way = AuthorizationRef::Way::Direct;
        return kAuthorizationSuccess;
    }
    const std::string pkexec = findPkexec();
    if (pkexec.empty()) return kAuthorizationInteractionNotAllowed;
    // polkit asks the user now and keeps the answer for the commands that follow.
    int status = 0;
    if (!Subprocess::run({pkexec, "/bin/true"}, status)) return kAuthorizationInternal;
    if (status == 0) {
        ref.way = AuthorizationRef::Way::Pkexec;
        return kAuthorizationSuccess;
    }
    if (status == 126) return kAuthorizationCanceled;
    if (status == 127) return kAuthorizationDenied;
    return kAuthorizationInternal;
}

bool BlessHelperTool(const AuthorizationRef& ref, const std::string& installer, std::string& error) {
    const PlatformSettings& settings = PlatformSettings::get();
    if (helpertool::daemonAnswers(settings.helperSocket())) return true;
    std::vector<std::string> argv;
    if (ref.way == AuthorizationRef::Way::Pkexec) {
        argv.push_back(findPkexec());
    } else if (ref.way != AuthorizationRef::Way::Direct) {
        error = "no administrator rights";
        return false;
    }
    argv.push_back(settings.helperTool());
    argv.push_back("--installer=" + installer);
    // The tool returns once its socket is bound (it runs on in the background).
    pid_t pid = spawnWith(argv, "");
    int status = -1;
    if (pid < 0 || !Subprocess::wait(pid, status)) {
        error = "could not start " + settings.helperTool();
        return false;
    }
    if (status != 0) {
        error = settings.helperTool() + " ended with status " + std::to_string(status);
        return false;
    }
    if (!helpertool::daemonAnswers(settings.helperSocket())) {
        error = "the helper tool does not answer at " + settings.helperSocket();
        return false;
    }
    return true;
}

int AuthorizationExecuteWithPrivileges(const AuthorizationRef& ref, const std::string& path,
                                       const std::vector<std::string>& arguments) {
    if (ref.way == AuthorizationRef::Way::None) return kAuthorizationInternal;
    if (!signedByBuild(path)) return kAuthorizationToolExecuteFailure;
    // The pipes were made by this process's effective user.
    std::vector<std::string> argv;
    uid_t requester = geteuid();
    if (ref.way == AuthorizationRef::Way::Pkexec) {
        // pkexec clears the environment: the requesting user goes through env(1).
        argv = {findPkexec(), "/usr/bin/env", "TRV_REQUESTING_UID=" + std::to_string(requester)};
        requester = static_cast<uid_t>(-1);
    }
    argv.push_back(path);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    pid_t pid = SpawnWithRequester(argv, requester);
    if (pid < 0) return kAuthorizationToolExecuteFailure;
    Subprocess::reapLater(pid);
    return kAuthorizationSuccess;
}

}  // namespace platform
