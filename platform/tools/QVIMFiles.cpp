/*
 * Works on trees of files by stepping from one open folder descriptor to the next, so that a path
 * is resolved one component at a time and a symbolic link where a folder should be fails the step
 * instead of being followed. A caller opens its roots with the folder functions, lists the source
 * with ListTree and hands the entries to CopyTree, which relies on their parent-before-child
 * order. CopyTree appends what it makes to a Made list, and RemoveMade reads that list backwards
 * to undo the copy. Failures travel in a FileError holding an errno value and the path concerned.
 * ProcessIsRunning stands apart from this and reads /proc.
 */
#include "platform/tools/QVIMFiles.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/FdIO.h"
#include "platform/FileModes.h"

namespace qvim {

namespace {

// Empty components vanish: "/a//b/" and "a/b" both give {"a", "b"}, and "/" gives an empty list.
// The components "." and ".." are kept, so that walkFolders and IsPlainRelativePath can see and
// refuse them.
std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        if (slash > start) parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

// The default argument reads errno where the call stands, so a call without an explicit error
// belongs directly after the system call that failed. Returning false lets a caller record the
// error and leave in one statement.
bool fail(FileError& why, const std::string& path, int error = errno) {
    why.error = error;
    why.path = path;
    return false;
}

// Looks at the owner's write bit and not at what this process could do, since root could write
// into a folder of mode 0555 all the same. A failing fstat counts as not writable.
bool ownerCanWrite(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && (st.st_mode & S_IWUSR) != 0;
}

// Opens (or with make, makes and opens) the folders of path from "/".
int walkFolders(const std::string& path, bool make, std::vector<std::string>* created, FileError& why) {
    if (path.empty() || path[0] != '/') {
        fail(why, path, EINVAL);
        return -1;
    }
    platform::OwnedFd current(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (current.get() < 0) {
        fail(why, "/");
        return -1;
    }
    std::string sofar;
    for (const std::string& part : components(path)) {
        if (part == "." || part == "..") {
            fail(why, path, EINVAL);
            return -1;
        }
        sofar += "/" + part;
        int next = openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && make) {
            if (!ownerCanWrite(current.get())) {
                fail(why, sofar, EACCES);
                return -1;
            }
            // EEXIST is accepted because another process may make the folder between the openat
            // above and this call. The second openat then decides whether what is there now is a
            // real folder.
            if (mkdirat(current.get(), part.c_str(), 0755) != 0 && errno != EEXIST) {
                fail(why, sofar);
                return -1;
            }
            if (created) created->push_back(sofar);
            next = openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) {
            // ELOOP or ENOTDIR: a link or a file where a folder should be.
            fail(why, sofar);
            return -1;
        }
        platform::OwnedFd opened(next);
        current.swap(opened);
    }
    return current.release();
}

// Appends a folder before descending into it, which is the order CopyTree needs to make folders
// before their contents. Entries gathered before a failure stay in the list.
bool listBelow(int folder, const std::string& prefix, std::vector<Entry>& entries, FileError& why) {
    // closedir also closes the descriptor that fdopendir was given, so the stream gets a duplicate
    // and folder stays open for the fstatat and openat calls below.
    int copy = dup(folder);
    if (copy < 0) return fail(why, prefix);
    DIR* dir = fdopendir(copy);
    if (!dir) {
        close(copy);
        return fail(why, prefix);
    }
    std::vector<std::string> names;
    while (struct dirent* e = readdir(dir)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        names.push_back(e->d_name);
    }
    closedir(dir);
    // readdir promises no order. Sorting makes the order of copying, and with it the progress
    // told, the same each time for the same tree.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string rel = prefix.empty() ? name : prefix + "/" + name;
        struct stat st;
        if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(why, rel);
        // A device, socket or pipe fails the whole listing, so a listed entry is a folder, a link
        // or a regular file, the three kinds CopyTree can make.
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return fail(why, rel, ENOTSUP);
        // Folders and links count as 0 bytes, so the sum of the sizes matches the bytes copyFile
        // adds up, as long as the files do not change in between.
        entries.push_back(Entry{rel, st.st_mode, S_ISREG(st.st_mode) ? st.st_size : 0, st.st_uid, st.st_gid});
        if (S_ISDIR(st.st_mode)) {
            platform::OwnedFd sub(openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sub.get() < 0) return fail(why, rel);
            if (!listBelow(sub.get(), rel, entries, why)) return false;
        }
    }
    return true;
}

// The folder holding rel below root, opened without links; name gets the last component.
int parentOf(int root, const std::string& rel, std::string& name) {
    std::vector<std::string> parts = components(rel);
    // For "a/b/c.txt" name becomes "c.txt" and the result is a descriptor of a/b. For "c.txt"
    // alone it is a duplicate of root, so the caller closes the result in either case without
    // losing root.
    if (parts.empty()) return -1;
    name = parts.back();
    parts.pop_back();
    int current = dup(root);
    for (const std::string& part : parts) {
        int next = openat(current, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(current);
        if (next < 0) return -1;
        current = next;
    }
    return current;
}

// An existing entry the rules do not let the copy replace, enter or re-mode.
bool refused(const CopyRules* rules, const std::string& rel, const struct stat& st, FileError& why) {
    if (!rules || !rules->mayReplace || rules->mayReplace(rel, st)) return false;
    fail(why, rel, EPERM);
    return true;
}

// Changes the owner through the open descriptor, so it reaches the object just made even if the
// name has come to mean something else. Without rules, or with handOver false, it succeeds and
// does nothing.
bool handOver(const CopyRules* rules, int fd) {
    return !rules || !rules->handOver || fchown(fd, rules->uid, rules->gid) == 0;
}

bool copyFile(int source, int destination, const std::string& rel, off_t& done, const std::atomic<bool>& cancel,
              const CopyProgress& progress, FileError& why, const CopyRules* rules) {
    std::string name;
    platform::OwnedFd from(parentOf(source, rel, name));
    platform::OwnedFd to(parentOf(destination, rel, name));
    if (from.get() < 0 || to.get() < 0) return fail(why, rel);
    platform::OwnedFd in(openat(from.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (in.get() < 0 || fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return fail(why, rel, errno ? errno : EINVAL);
    if (!ownerCanWrite(to.get())) return fail(why, rel, EACCES);
    // Whatever is there is replaced; a link there is removed, never followed.
    struct stat existing;
    if (fstatat(to.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(existing.st_mode)) return fail(why, rel, EISDIR);
        if (refused(rules, rel, existing, why)) return false;
        if (unlinkat(to.get(), name.c_str(), 0) != 0) return fail(why, rel);
    }
    // O_EXCL makes this fail if the name has reappeared since the unlink, so the bytes go into a
    // file made here. Mode 0600 keeps other users out until the final mode is set below.
    platform::OwnedFd out(openat(to.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0 || !handOver(rules, out.get())) return fail(why, rel);
    char buffer[65536];
    for (;;) {
        // A cancel ends the loop without an error and the function still returns true. CopyTree
        // then records the partial file in made before it looks at cancel itself, so that
        // RemoveMade finds the file.
        if (cancel.load()) break;
        ssize_t n = read(in.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(why, rel);
        if (n == 0) break;
        if (!platform::WriteAll(out.get(), buffer, static_cast<size_t>(n))) return fail(why, rel);
        // done runs over the whole tree: after a first file of 1000 bytes, a block of 500 bytes
        // from the second is told as 1500.
        done += n;
        if (progress) progress(rel, done, false);
    }
    // The mode is set after the owner and the last write, because both a chown and a write can
    // clear set-ID bits.
    if (fchmod(out.get(), st.st_mode & platform::KeptModeBits()) != 0) return fail(why, rel);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(out.get(), times);
    return true;
}

bool copyLink(int source, int destination, const std::string& rel, FileError& why, const CopyRules* rules) {
    std::string name;
    platform::OwnedFd from(parentOf(source, rel, name));
    platform::OwnedFd to(parentOf(destination, rel, name));
    if (from.get() < 0 || to.get() < 0) return fail(why, rel);
    char target[4096];
    ssize_t n = readlinkat(from.get(), name.c_str(), target, sizeof target - 1);
    if (n < 0) return fail(why, rel);
    target[n] = 0;
    struct stat existing;
    if (fstatat(to.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(existing.st_mode)) return fail(why, rel, EISDIR);
        if (refused(rules, rel, existing, why)) return false;
        if (unlinkat(to.get(), name.c_str(), 0) != 0) return fail(why, rel);
    }
    if (symlinkat(target, to.get(), name.c_str()) != 0) return fail(why, rel);
    return !rules || !rules->handOver ||
           fchownat(to.get(), name.c_str(), rules->uid, rules->gid, AT_SYMLINK_NOFOLLOW) == 0 || fail(why, rel);
}

}  // namespace

// walkFolders asks for the owner's write bit only where it has to make something. An existing
// folder of mode 0555 passes the walk and is refused here.
int OpenOrMakeFolder(const std::string& path, std::vector<std::string>& created, FileError& why) {
    int fd = walkFolders(path, true, &created, why);
    if (fd >= 0 && !ownerCanWrite(fd)) {
        close(fd);
        fail(why, path, EACCES);
        return -1;
    }
    return fd;
}

int OpenFolder(const std::string& path, FileError& why) { return walkFolders(path, false, nullptr, why); }

int OpenOrMakeFolderAsUser(const std::string& path, const platform::UserIdentity& who,
                           std::vector<std::string>& created, FileError& why) {
    if (path.empty() || path[0] != '/' || !IsPlainRelativePath(path.substr(1))) {
        fail(why, path, EINVAL);
        return -1;
    }
    const std::vector<std::string> parts = components(path);
    // The number of leading components that exist, found by trying ever shorter prefixes. For
    // /srv/a/b/c with only /srv/a present it goes 4, 3, 2; then /srv/a opens, and b and c are made
    // below it. An error other than ENOENT ends the search.
    size_t existing = parts.size();
    platform::OwnedFd current;
    for (;;) {
        std::string prefix;
        for (size_t i = 0; i < existing; ++i) prefix += "/" + parts[i];
        if (prefix.empty()) prefix = "/";
        std::string error;
        platform::OwnedFd opened(platform::OpenAsUser(prefix, O_RDONLY | O_DIRECTORY, who.uid, error, true));
        const int openError = errno;
        if (opened.get() >= 0) {
            current.swap(opened);
            if (!platform::UserCanWriteFolder(current.get(), who)) {
                fail(why, prefix, EACCES);
                return -1;
            }
            break;
        }
        if (openError != ENOENT || existing == 0) {
            fail(why, prefix, openError == ENOENT ? EACCES : openError);
            return -1;
        }
        --existing;
    }
    std::string sofar;
    for (size_t i = 0; i < existing; ++i) sofar += "/" + parts[i];
    for (size_t i = existing; i < parts.size(); ++i) {
        sofar += "/" + parts[i];
        const bool made = mkdirat(current.get(), parts[i].c_str(), 0755) == 0;
        if (!made && errno != EEXIST) {
            fail(why, sofar);
            return -1;
        }
        platform::OwnedFd next(openat(current.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st;
        if (next.get() < 0 || fstat(next.get(), &st) != 0) {
            fail(why, sofar);
            return -1;
        }
        // A folder made here goes into created before its owner is changed, so a failing fchown
        // still leaves it listed for the caller to remove.
        if (made) {
            created.push_back(sofar);
            if (fchown(next.get(), who.uid, who.gid) != 0) {
                fail(why, sofar);
                return -1;
            }
        } else if (!platform::UserCanWriteFolder(next.get(), who)) {
            // Made by another in the meantime: only one the user may write.
            fail(why, sofar, EACCES);
            return -1;
        }
        current.swap(next);
    }
    return current.release();
}

bool ListTree(int root, std::vector<Entry>& entries, FileError& why) { return listBelow(root, "", entries, why); }

bool CopyTree(int source, int destination, const std::vector<Entry>& entries, Made& made,
              const CopyProgress& progress, const std::atomic<bool>& cancel, int pauseMs, FileError& why,
              const CopyRules* rules) {
    off_t done = 0;
    for (const Entry& entry : entries) {
        if (cancel.load()) {
            why = FileError{};
            return false;
        }
        if (S_ISDIR(entry.mode)) {
            std::string name;
            platform::OwnedFd to(parentOf(destination, entry.path, name));
            if (to.get() < 0) return fail(why, entry.path);
            if (!ownerCanWrite(to.get())) return fail(why, entry.path, EACCES);
            // The result decides what follows: a folder made here enters made and is handed over,
            // while one that was already there must pass the rules and stays out of made, so
            // undoing the copy does not touch it.
            const bool madeHere = mkdirat(to.get(), name.c_str(), 0700) == 0;
            if (madeHere) {
                made.push_back(entry.path + "/");
            } else if (errno != EEXIST) {
                return fail(why, entry.path);
            }
            platform::OwnedFd folder(openat(to.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (folder.get() < 0) return fail(why, entry.path);
            struct stat existing;
            if (!madeHere && fstat(folder.get(), &existing) == 0 && refused(rules, entry.path + "/", existing, why))
                return false;
            if (madeHere && !handOver(rules, folder.get())) return fail(why, entry.path);
            // Writable by its owner while the copy fills it; the payload's mode after.
            fchmod(folder.get(), (entry.mode & platform::KeptModeBits()) | S_IRWXU);
            continue;
        }
        const bool copied = S_ISLNK(entry.mode) ? copyLink(source, destination, entry.path, why, rules)
                                                : copyFile(source, destination, entry.path, done, cancel, progress, why, rules);
        if (!copied) return false;
        made.push_back(entry.path);
        if (cancel.load()) {
            why = FileError{};
            return false;
        }
        if (progress) progress(entry.path, done, true);
        if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    // Folder modes as in the payload, deepest first, once their contents are in.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (!S_ISDIR(it->mode)) continue;
        std::string name;
        platform::OwnedFd to(parentOf(destination, it->path, name));
        platform::OwnedFd folder(to.get() < 0 ? -1
                                              : openat(to.get(), name.c_str(),
                                                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder.get() >= 0) fchmod(folder.get(), it->mode & platform::KeptModeBits());
    }
    return true;
}

bool RemoveMade(int destination, const Made& made, FileError& why, uid_t onlyOwner) {
    bool ok = true;
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
        std::string rel = *it;
        // The closing slash tells what the entry was when it was recorded. If "a/" was recorded
        // and a is a file by now, the type check below leaves it alone.
        const bool folder = !rel.empty() && rel.back() == '/';
        if (folder) rel.pop_back();
        // The list may have been read back from the installation records, so each path is checked
        // again: "../x" or "/x" would lead out of the destination.
        if (!IsPlainRelativePath(rel)) continue;
        std::string name;
        platform::OwnedFd parent(parentOf(destination, rel, name));
        if (parent.get() < 0) continue;
        struct stat st;
        if (fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // A folder is removed only when the copy left it empty.
        if (S_ISDIR(st.st_mode) != folder) continue;
        if (onlyOwner != static_cast<uid_t>(-1) && st.st_uid != onlyOwner) continue;
        if (unlinkat(parent.get(), name.c_str(), folder ? AT_REMOVEDIR : 0) != 0 &&
            !(folder && (errno == ENOTEMPTY || errno == EEXIST))) {
            ok = fail(why, rel);
        }
    }
    return ok;
}

void RemoveEmptyFolders(const std::vector<std::string>& created) {
    for (auto it = created.rbegin(); it != created.rend(); ++it) {
        const size_t slash = it->rfind('/');
        if (slash == std::string::npos || slash + 1 >= it->size()) continue;
        FileError why;
        platform::OwnedFd parent(walkFolders(slash == 0 ? "/" : it->substr(0, slash), false, nullptr, why));
        if (parent.get() >= 0) unlinkat(parent.get(), it->c_str() + slash + 1, AT_REMOVEDIR);
    }
}

bool ProcessIsRunning(const std::string& name) {
    if (name.empty()) return false;
    DIR* dir = opendir("/proc");
    if (!dir) return false;
    bool found = false;
    auto baseName = [](const std::string& path) {
        const size_t slash = path.rfind('/');
        return slash == std::string::npos ? path : path.substr(slash + 1);
    };
    while (!found) {
        struct dirent* e = readdir(dir);
        if (!e) break;
        if (e->d_name[0] < '1' || e->d_name[0] > '9' || strspn(e->d_name, "0123456789") != strlen(e->d_name)) continue;
        const std::string base = std::string("/proc/") + e->d_name;
        char buffer[4096];
        ssize_t n = readlink((base + "/exe").c_str(), buffer, sizeof buffer - 1);
        if (n > 0) {
            std::string exe(buffer, static_cast<size_t>(n));
            // Linux appends this text to the link when the executable was deleted or replaced
            // while running. Without cutting it off, such a process would not match by its file
            // name.
            const std::string deleted = " (deleted)";
            if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
                exe.erase(exe.size() - deleted.size());
            if (baseName(exe) == name) found = true;
        }
        // The exe link of another user's process may not be readable, so these two serve as well.
        // Linux keeps at most 15 characters in comm, so a longer name has to match by the
        // executable or by cmdline.
        for (const char* file : {"/comm", "/cmdline"}) {
            if (found) break;
            platform::OwnedFd fd(open((base + file).c_str(), O_RDONLY | O_CLOEXEC));
            if (fd.get() < 0) continue;
            n = read(fd.get(), buffer, sizeof buffer - 1);
            if (n <= 0) continue;
            std::string text(buffer, static_cast<size_t>(n));
            // comm ends in a newline and cmdline separates its arguments with NUL bytes. The
            // length 2 keeps the NUL in the search set, where a plain literal would stop before
            // it.
            text = text.substr(0, text.find_first_of(std::string("\n\0", 2)));
            if (baseName(text) == name) found = true;
        }
    }
    closedir(dir);
    return found;
}

bool IsPlainRelativePath(const std::string& path) {
    if (path.empty() || path[0] == '/') return false;
    for (const std::string& part : components(path))
        if (part == "." || part == "..") return false;
    return !components(path).empty();
}

}  // namespace qvim
