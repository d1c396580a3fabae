#include "platform/OpenAsUser.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "platform/FdIO.h"
#include "platform/PlatformSettings.h"

namespace platform {

bool LookUpUser(uid_t uid, UserIdentity& who) {
    struct passwd entry;
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
    who.uid = uid;
    who.gid = entry.pw_gid;
    int count = 64;
    who.groups.assign(static_cast<size_t>(count), 0);
    if (getgrouplist(entry.pw_name, entry.pw_gid, who.groups.data(), &count) < 0) {
        who.groups.assign(static_cast<size_t>(count), 0);
        if (getgrouplist(entry.pw_name, entry.pw_gid, who.groups.data(), &count) < 0) count = 0;
    }
    who.groups.resize(static_cast<size_t>(count));
    if (who.groups.empty()) who.groups.push_back(who.gid);
    return true;
}

uid_t RequestingUser() {
    const std::string text = PlatformSettings::env("TRV_REQUESTING_UID");
    if (text.empty()) return getuid();
    char* end = nullptr;
    errno = 0;
    const unsigned long value = strtoul(text.c_str(), &end, 10);
    if (errno || !end || *end || text[0] < '0' || text[0] > '9' || value >= static_cast<uid_t>(-1))
        return static_cast<uid_t>(-1);
    return static_cast<uid_t>(value);
}

bool RequestingIdentity(UserIdentity& who) {
    const uid_t uid = RequestingUser();
    if (uid == static_cast<uid_t>(-1)) return false;
    if (LookUpUser(uid, who)) return true;
    if (uid != geteuid()) return false;
    who.uid = uid;
    who.gid = getegid();
    who.groups = {who.gid};
    return true;
}

int OpenAsUser(const std::string& path, int flags, uid_t user, std::string& error, bool withoutLinks) {
    if (user == geteuid()) {
        if (withoutLinks) return OpenWithoutLinks(path, flags, error);
        const int fd = open(path.c_str(), flags);
        if (fd < 0) error = path + ": " + strerror(errno);
        return fd;
    }
    UserIdentity who;
    if (!LookUpUser(user, who)) {
        error = "the requesting user is unknown";
        return -1;
    }
    int channel[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) return -1;
    pid_t pid = fork();
    if (pid < 0) {
        close(channel[0]);
        close(channel[1]);
        return -1;
    }
    if (pid == 0) {
        close(channel[0]);
        int fd = -1;
        int why = EPERM;
        if (setgroups(who.groups.size(), who.groups.data()) == 0 && setresgid(who.gid, who.gid, who.gid) == 0 &&
            setresuid(user, user, user) == 0) {
            std::string ignored;
            fd = withoutLinks ? OpenWithoutLinks(path, flags, ignored) : open(path.c_str(), flags);
            why = errno;
        }
        char byte = fd >= 0 ? 0 : static_cast<char>(why > 0 && why < 128 ? why : EACCES);
        struct iovec io = {&byte, 1};
        char control[CMSG_SPACE(sizeof(int))] = {};
        struct msghdr message = {};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        if (fd >= 0) {
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            struct cmsghdr* header = CMSG_FIRSTHDR(&message);
            header->cmsg_level = SOL_SOCKET;
            header->cmsg_type = SCM_RIGHTS;
            header->cmsg_len = CMSG_LEN(sizeof(int));
            memcpy(CMSG_DATA(header), &fd, sizeof fd);
        }
        ssize_t ignored = sendmsg(channel[1], &message, MSG_NOSIGNAL);
        (void)ignored;
        _exit(0);
    }
    close(channel[1]);
    char byte = 0;
    struct iovec io = {&byte, 1};
    char control[CMSG_SPACE(sizeof(int))] = {};
    struct msghdr message = {};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    int fd = -1;
    ssize_t n;
    do {
        n = recvmsg(channel[0], &message, MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    struct cmsghdr* header = n == 1 ? CMSG_FIRSTHDR(&message) : nullptr;
    if (header && header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS)
        memcpy(&fd, CMSG_DATA(header), sizeof fd);
    close(channel[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (fd < 0) {
        errno = n == 1 && byte ? byte : EACCES;
        error = path + ": " + strerror(errno) + " for the requesting user";
    }
    return fd;
}

bool UserCanWriteFolder(int fd, const UserIdentity& who) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (who.uid == 0) return true;
    const mode_t need = S_IWOTH | S_IXOTH;
    if (st.st_uid == who.uid) return ((st.st_mode >> 6) & need) == need;
    if (std::find(who.groups.begin(), who.groups.end(), st.st_gid) != who.groups.end())
        return ((st.st_mode >> 3) & need) == need;
    return (st.st_mode & need) == need;
}

}  // namespace platform
