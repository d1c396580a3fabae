/*
 * Opens paths one component at a time so that no symbolic link is followed, and renames without
 * replacing a target. Both open functions split the path and share WalkWithoutLinks, which holds
 * the current folder open and opens the next name relative to it; one starts at "/", the other at
 * a folder the caller supplies. OwnedFd closes the intermediate descriptors on every way out, and
 * the last one is released to the caller.
 */
#include "platform/FdIO.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>

#include <cstring>
#include <vector>

namespace platform {

namespace {

// Empty components vanish, so "/a//b/" gives "a" and "b"; "." and ".." are kept for the walk to
// refuse.
std::vector<std::string> PathParts(const std::string& path) {
    std::vector<std::string> parts;
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The walk below base; shown is what error texts name base by.
int WalkWithoutLinks(int base, const std::string& shown, const std::string& path,
                     const std::vector<std::string>& parts, int flags, std::string& error,
                     const std::function<bool(const struct stat& st, bool last)>& check,
                     const std::function<bool(int folder, const std::string& name, bool last)>& make) {
    // The walk closes each folder it leaves, so it starts from a duplicate and the caller's base
    // stays open. With no parts the loop does not run and this duplicate is the result.
    OwnedFd current(::dup(base));
    if (current.get() < 0) {
        error = std::string("cannot walk ") + path + ": " + std::strerror(errno);
        return -1;
    }
    struct stat st;
    std::string reached = shown;
    for (size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        if (parts[i] == "." || parts[i] == "..") {
            error = path + " is not a plain path";
            return -1;
        }
        // O_NOFOLLOW covers just the final name of an openat call, which is why each component
        // gets a call of its own.
        const int mode =
            last ? flags | O_NOFOLLOW | O_CLOEXEC : O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        OwnedFd next(::openat(current.get(), parts[i].c_str(), mode));
        if (next.get() < 0 && errno == ENOENT && make) {
            if (!make(current.get(), parts[i], last)) {
                error = reached + "/" + parts[i] + " cannot be made: " + std::strerror(errno);
                return -1;
            }
            // The new entry is opened with the same mode and then passes through fstat and check
            // like an existing one, so a link put there in the meantime is still refused.
            OwnedFd made(::openat(current.get(), parts[i].c_str(), mode));
            next.swap(made);
        }
        if (next.get() < 0 || ::fstat(next.get(), &st) != 0) {
            error = path + " is not reached without links: " + std::strerror(errno);
            return -1;
        }
        reached += "/" + parts[i];
        if (check && !check(st, last)) {
            error = reached + " is refused";
            return -1;
        }
        // next now holds the parent and closes it at the end of this round, so a deep path does
        // not pile up descriptors.
        current.swap(next);
    }
    return current.release();
}

}  // namespace

int OpenWithoutLinks(const std::string& path, int flags, std::string& error,
                     const std::function<bool(const struct stat& st, bool last)>& check) {
    if (path.empty() || path[0] != '/') {
        error = path + " is not an absolute path";
        return -1;
    }
    const std::vector<std::string> parts = PathParts(path);
    OwnedFd root(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (root.get() < 0 || ::fstat(root.get(), &st) != 0) {
        error = std::string("cannot open /: ") + std::strerror(errno);
        return -1;
    }
    // "/" is checked here because the walk shows check just the entries below its base; for the
    // path "/" it is also the last entry.
    if (check && !check(st, parts.empty())) {
        error = "/ is refused";
        return -1;
    }
    return WalkWithoutLinks(root.get(), "", path, parts, flags, error, check, nullptr);
}

int OpenBelowWithoutLinks(int base, const std::string& relative, int flags, std::string& error,
                          const std::function<bool(const struct stat& st, bool last)>& check,
                          const std::function<bool(int folder, const std::string& name, bool last)>& make) {
    if (!relative.empty() && relative[0] == '/') {
        error = relative + " is not a relative path";
        return -1;
    }
    return WalkWithoutLinks(base, ".", relative, PathParts(relative), flags, error, check, make);
}

std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

int RenameNoReplace(const std::string& from, const std::string& to) {
#ifdef SYS_renameat2
    if (syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // Just these two errors lead to the hard-link fallback; any other, EEXIST included, is the
    // answer.
    if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
    // A file system without the flag: a hard link fails on an existing name too.
    if (link(from.c_str(), to.c_str()) != 0) return errno;
    // The old name goes only after the new one exists, so the file has a name throughout.
    unlink(from.c_str());
    return 0;
}

}  // namespace platform
