#include "testing/support/Unprivileged.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FdIO.h"

namespace lftest {

uid_t UnprivilegedUid() {
    const struct passwd* pw = getpwnam("nobody");
    return pw ? pw->pw_uid : 65534;
}

gid_t UnprivilegedGid() {
    const struct passwd* pw = getpwnam("nobody");
    return pw ? pw->pw_gid : 65534;
}

std::string RunAsUnprivilegedUser(const std::function<std::string()>& body, bool* ran) {
    *ran = false;
    if (geteuid() != 0) return "";
    const uid_t uid = UnprivilegedUid();
    const gid_t gid = UnprivilegedGid();
    int out[2];
    if (pipe(out) != 0) return "pipe failed";
    pid_t pid = fork();
    if (pid < 0) {
        close(out[0]);
        close(out[1]);
        return "fork failed";
    }
    if (pid == 0) {
        close(out[0]);
        std::string failure;
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0 || getuid() == 0 ||
            geteuid() == 0) {
            failure = "could not drop root";
        } else {
            failure = body();
        }
        (void)platform::WriteAll(out[1], failure.data(), failure.size());
        _exit(failure.empty() ? 0 : 1);
    }
    close(out[1]);
    std::string failure;
    char buf[512];
    for (;;) {
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        failure.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    *ran = true;
    if (failure.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        failure = "the child ended abnormally";
    return failure;
}

}  // namespace lftest
