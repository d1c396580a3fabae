#include "platform/VerifiedCopy.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/CodeSignature.h"
#include "platform/FileModes.h"

namespace platform {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Deeper trees are refused: the walks recurse once per level.
constexpr int kMaxDepth = 64;

std::string why(const std::string& what, int error = errno) { return what + ": " + std::strerror(error); }

// The names in an open folder, "." and ".." left out.
bool namesIn(int folder, std::vector<std::string>& names) {
    const int copy = ::dup(folder);
    DIR* dir = copy < 0 ? nullptr : ::fdopendir(copy);
    if (!dir) {
        if (copy >= 0) ::close(copy);
        return false;
    }
    while (struct dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    }
    ::closedir(dir);
    return true;
}

// A root process keeps no folder of the copy open to group or others: the
// seal does not cover folder modes.
mode_t folderMode(mode_t mode) {
    mode &= KeptModeBits();
    if (::geteuid() == 0) mode &= ~static_cast<mode_t>(S_IWGRP | S_IWOTH);
    return mode;
}

bool copyFile(int from, int to, const std::string& name, const std::string& rel, std::string& error) {
    // O_NONBLOCK: an entry swapped for a FIFO must not hang the open.
    OwnedFd in(::openat(from, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "cannot read " + rel + " as a regular file";
        return false;
    }
    OwnedFd out(::openat(to, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) {
        error = why("cannot make " + rel);
        return false;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = why("cannot read " + rel);
            return false;
        }
        if (n == 0) break;
        if (!WriteAll(out.get(), buffer, static_cast<size_t>(n))) {
            error = why("cannot write " + rel);
            return false;
        }
    }
    if (::fchmod(out.get(), st.st_mode & KeptModeBits()) != 0) {
        error = why("cannot set the mode of " + rel);
        return false;
    }
    return true;
}

bool copyEntry(int from, int to, const std::string& name, const std::string& rel, int depth, std::string& error);

bool copyFolder(int from, int to, const std::string& name, const std::string& rel, mode_t mode, int depth,
                std::string& error) {
    if (depth > kMaxDepth) {
        error = "folders nested too deep: " + rel;
        return false;
    }
    OwnedFd source(::openat(from, name.c_str(), kFolderFlags));
    if (source.get() < 0 || ::mkdirat(to, name.c_str(), 0700) != 0) {
        error = why("cannot copy the folder " + rel);
        return false;
    }
    OwnedFd target(::openat(to, name.c_str(), kFolderFlags));
    std::vector<std::string> names;
    if (target.get() < 0 || !namesIn(source.get(), names)) {
        error = why("cannot copy the folder " + rel);
        return false;
    }
    for (const auto& child : names) {
        if (!copyEntry(source.get(), target.get(), child, rel + "/" + child, depth + 1, error)) return false;
    }
    if (::fchmod(target.get(), folderMode(mode)) != 0) {
        error = why("cannot set the mode of " + rel);
        return false;
    }
    return true;
}

bool copyEntry(int from, int to, const std::string& name, const std::string& rel, int depth, std::string& error) {
    struct stat st;
    if (::fstatat(from, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        error = why("cannot examine " + rel);
        return false;
    }
    if (S_ISDIR(st.st_mode)) return copyFolder(from, to, name, rel, st.st_mode, depth, error);
    if (S_ISREG(st.st_mode)) return copyFile(from, to, name, rel, error);
    if (S_ISLNK(st.st_mode)) {
        std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
        const ssize_t n = ::readlinkat(from, name.c_str(), &target[0], target.size());
        if (n < 0 || static_cast<size_t>(n) >= target.size()) {
            error = "cannot read the link " + rel;
            return false;
        }
        target.resize(static_cast<size_t>(n));
        if (::symlinkat(target.c_str(), to, name.c_str()) != 0) {
            error = why("cannot make the link " + rel);
            return false;
        }
        return true;
    }
    error = "not a file, folder or link: " + rel;
    return false;
}

// Removes name below the open folder and, for a folder, everything in it;
// links are unlinked, never followed. True when nothing is left of it.
bool removeEntry(int folder, const std::string& name) {
    struct stat st;
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (S_ISDIR(st.st_mode)) {
        OwnedFd inner(::openat(folder, name.c_str(), kFolderFlags));
        std::vector<std::string> names;
        if (inner.get() >= 0 && namesIn(inner.get(), names)) {
            for (const auto& child : names) removeEntry(inner.get(), child);
        }
        return ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
    }
    return ::unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT;
}

// Removes name below folder only while it is still the folder open at fd
// (a name swapped by someone else is left alone).
void removeIfSame(int folder, const std::string& name, int fd) {
    struct stat named, opened;
    if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || ::fstat(fd, &opened) != 0 ||
        named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
        return;
    removeEntry(folder, name);
}

int renameNoReplace(int fromFolder, const std::string& from, int toFolder, const std::string& to) {
    if (::renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    return errno;
}

std::string randomSuffix() {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[8] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(::random());
    }
    std::string text;
    for (unsigned char b : bytes) text += kLetters[b % (sizeof kLetters - 1)];
    return text;
}

bool splitPath(const std::string& path, std::string& folder, std::string& name) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const size_t slash = p.rfind('/');
    if (p.empty() || p[0] != '/' || slash == std::string::npos || slash + 1 >= p.size()) return false;
    folder = slash == 0 ? "/" : p.substr(0, slash);
    name = p.substr(slash + 1);
    return name != "." && name != "..";
}

// Whether the folder open at parent holds name as a bundle: a folder with a
// Contents folder (not a link) in it.
bool isBundle(int parent, const std::string& name) {
    OwnedFd folder(::openat(parent, name.c_str(), kFolderFlags));
    struct stat st;
    return folder.get() >= 0 && ::fstatat(folder.get(), "Contents", &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(st.st_mode);
}

// Verify with the pinned key as signer; error says what failed.
bool verifiedWith(const std::string& path, const std::string& shown, const std::string& pinnedKey,
                  std::string& error) {
    codesign::SignatureInfo info;
    const codesign::Status status = codesign::Verify(path, info);
    if (status == codesign::Status::Valid && codesign::SameKey(info.keyText, pinnedKey)) return true;
    error = shown + (status == codesign::Status::NotSigned    ? " is not signed"
                     : status == codesign::Status::SealBroken ? ": a sealed file is missing, added or changed"
                     : status == codesign::Status::Valid      ? " is not signed with the pinned key"
                                                              : " has an invalid signature");
    return false;
}

bool closedToOthers(const struct stat& st) { return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0; }

// Every entry below the open folder is root's alone.
bool treeIsRoots(int folder, const std::string& rel, std::string& error, int depth = 0) {
    if (depth > kMaxDepth) {
        error = "folders nested too deep: " + rel;
        return false;
    }
    std::vector<std::string> names;
    if (!namesIn(folder, names)) {
        error = "cannot list " + rel;
        return false;
    }
    for (const auto& name : names) {
        const std::string childRel = rel + "/" + name;
        struct stat st;
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            (S_ISLNK(st.st_mode) ? st.st_uid != 0 : !closedToOthers(st))) {
            error = childRel + " is not root's alone";
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            OwnedFd inner(::openat(folder, name.c_str(), kFolderFlags));
            if (inner.get() < 0 || !treeIsRoots(inner.get(), childRel, error, depth + 1)) {
                if (error.empty()) error = "cannot open " + childRel;
                return false;
            }
        }
    }
    return true;
}

}  // namespace

VerifiedCopy::~VerifiedCopy() { Remove(); }

void VerifiedCopy::Remove() {
    if (parent_.get() >= 0 && stage_.get() >= 0) removeIfSame(parent_.get(), stageName_, stage_.get());
    if (privateParent_.get() >= 0 && parent_.get() >= 0) {
        removeIfSame(privateParent_.get(), privateName_, parent_.get());
    }
    OwnedFd().swap(stage_);
    OwnedFd().swap(parent_);
    OwnedFd().swap(privateParent_);
    stageName_.clear();
    privateName_.clear();
    verified_ = false;
}

std::string VerifiedCopy::path() const {
    return verified_ && stage_.get() >= 0 ? DescriptorPath(stage_.get()) + "/" + name_ : std::string();
}

bool VerifiedCopy::Make(const std::string& source, int stageParent, const std::string& pinnedKey,
                        std::string& error) {
    Remove();
    OwnedFd parent(::fcntl(stageParent, F_DUPFD_CLOEXEC, 0));
    parent_.swap(parent);
    if (parent_.get() < 0) {
        error = why("no folder for the stage");
        return false;
    }
    const bool made = make(source, stageParent, pinnedKey, error);
    if (!made) Remove();
    return made;
}

bool VerifiedCopy::MakePrivate(const std::string& source, const std::string& parentPath,
                               const std::string& pinnedKey, std::string& error) {
    Remove();
    OwnedFd outer(OpenWithoutLinks(parentPath, O_RDONLY | O_DIRECTORY, error));
    if (outer.get() < 0) return false;
    std::string name;
    OwnedFd folder;
    for (int attempt = 0; attempt < 16 && folder.get() < 0; ++attempt) {
        name = "lfverified." + randomSuffix();
        if (::mkdirat(outer.get(), name.c_str(), 0700) != 0) {
            if (errno == EEXIST) continue;
            error = why("cannot make a private folder in " + parentPath);
            return false;
        }
        OwnedFd opened(::openat(outer.get(), name.c_str(), kFolderFlags));
        folder.swap(opened);
    }
    if (folder.get() < 0) {
        error = "cannot make a private folder in " + parentPath;
        return false;
    }
    const bool made = Make(source, folder.get(), pinnedKey, error);
    // The private folder goes with the stage (now, or when the copy is removed).
    privateParent_.swap(outer);
    privateName_ = name;
    if (!made) {
        parent_.swap(folder);
        Remove();
    }
    return made;
}

bool VerifiedCopy::make(const std::string& source, int stageParent, const std::string& pinnedKey,
                        std::string& error) {
    std::string folderPath;
    if (!splitPath(source, folderPath, name_)) {
        error = source + " does not name a package";
        return false;
    }
    OwnedFd folder(OpenWithoutLinks(folderPath, O_RDONLY | O_DIRECTORY, error));
    if (folder.get() < 0) return false;
    struct stat st;
    if (::fstatat(folder.get(), name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))) {
        error = source + " is not a file or folder reached without links";
        return false;
    }
    signature_ = S_ISDIR(st.st_mode) && isBundle(folder.get(), name_) ? "" : name_ + ".trvsig";

    // The stage: a new folder of ours that nobody else can enter.
    for (int attempt = 0; attempt < 16 && stage_.get() < 0; ++attempt) {
        stageName_ = "." + name_ + ".stage-" + randomSuffix();
        if (::mkdirat(stageParent, stageName_.c_str(), 0700) != 0) {
            if (errno == EEXIST) continue;
            error = why("cannot make a stage for " + name_);
            stageName_.clear();
            return false;
        }
        OwnedFd opened(::openat(stageParent, stageName_.c_str(), kFolderFlags));
        struct stat stage;
        if (opened.get() < 0 || ::fstat(opened.get(), &stage) != 0 || stage.st_uid != ::geteuid() ||
            ::fchmod(opened.get(), 0700) != 0) {
            error = why("cannot open the stage for " + name_);
            return false;
        }
        stage_.swap(opened);
    }
    if (stage_.get() < 0) {
        error = "cannot make a stage for " + name_;
        return false;
    }
    if (!copyEntry(folder.get(), stage_.get(), name_, source, 0, error)) return false;
    if (!signature_.empty()) {
        // The signature beside it is a file of its own, never a link.
        struct stat sig;
        if (::fstatat(folder.get(), signature_.c_str(), &sig, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(sig.st_mode) ||
            !copyEntry(folder.get(), stage_.get(), signature_, folderPath + "/" + signature_, 0, error)) {
            error = source + " is not signed";
            return false;
        }
    }
    if (!verifiedWith(DescriptorPath(stage_.get()) + "/" + name_, source, pinnedKey, error)) return false;
    verified_ = true;
    return true;
}

bool VerifiedCopy::Place(int targetFolder, std::string& error) {
    if (!verified_) {
        error = "nothing verified to place";
        Remove();
        return false;
    }
    std::vector<std::string> names{name_};
    if (!signature_.empty()) names.push_back(signature_);
    for (const auto& n : names) {
        if (!removeEntry(targetFolder, n)) {
            error = why("cannot remove the old " + n);
            Remove();
            return false;
        }
    }
    std::vector<std::string> placed;
    for (const auto& n : names) {
        const int failed = renameNoReplace(stage_.get(), n, targetFolder, n);
        if (failed != 0) {
            error = why("cannot put " + n + " in place", failed);
            // What this attempt placed goes again: none of a package or all of it.
            for (const auto& p : placed) removeEntry(targetFolder, p);
            Remove();
            return false;
        }
        placed.push_back(n);
    }
    Remove();
    return true;
}

bool InstallVerified(const std::string& source, const std::string& targetFolder, const std::string& pinnedKey,
                     std::string& error) {
    std::string reached;
    OwnedFd folder(::open("/", kFolderFlags));
    size_t start = 1;
    while (folder.get() >= 0 && start < targetFolder.size()) {
        size_t end = targetFolder.find('/', start);
        if (end == std::string::npos) end = targetFolder.size();
        const std::string part = targetFolder.substr(start, end - start);
        start = end + 1;
        if (part.empty()) continue;
        reached += "/" + part;
        if (part == "." || part == "..") {
            error = targetFolder + " is not a plain path";
            return false;
        }
        if (::mkdirat(folder.get(), part.c_str(), 0755) != 0 && errno != EEXIST) {
            error = why("cannot make " + reached);
            return false;
        }
        OwnedFd next(::openat(folder.get(), part.c_str(), kFolderFlags));
        if (next.get() < 0) {
            error = why(reached + " is not a folder reached without links");
            return false;
        }
        folder.swap(next);
    }
    if (folder.get() < 0 || targetFolder.empty() || targetFolder[0] != '/') {
        error = targetFolder + " is not an absolute folder";
        return false;
    }
    VerifiedCopy copy;
    return copy.Make(source, folder.get(), pinnedKey, error) && copy.Place(folder.get(), error);
}

bool OnlyRootCanChangePackage(const std::string& path, std::string& error) {
    std::string folderPath, name;
    if (!splitPath(path, folderPath, name)) {
        error = path + " does not name a package";
        return false;
    }
    OwnedFd folder(OpenWithoutLinks(folderPath, O_RDONLY | O_DIRECTORY, error, [](const struct stat& st, bool) {
        return st.st_uid == 0 && S_ISDIR(st.st_mode) &&
               ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0);
    }));
    if (folder.get() < 0) return false;
    struct stat st;
    if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !closedToOthers(st) ||
        (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))) {
        error = path + " is not root's alone";
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        OwnedFd inner(::openat(folder.get(), name.c_str(), kFolderFlags));
        if (inner.get() < 0 || !treeIsRoots(inner.get(), path, error)) {
            if (error.empty()) error = "cannot open " + path;
            return false;
        }
    }
    if (!S_ISDIR(st.st_mode) || !isBundle(folder.get(), name)) {
        const std::string signature = name + ".trvsig";
        struct stat sig;
        if (::fstatat(folder.get(), signature.c_str(), &sig, AT_SYMLINK_NOFOLLOW) == 0 &&
            (!S_ISREG(sig.st_mode) || !closedToOthers(sig))) {
            error = folderPath + "/" + signature + " is not root's alone";
            return false;
        }
    }
    return true;
}

bool VerifyPackage(const std::string& path, const std::string& privateParent, const std::string& pinnedKey,
                   VerifiedCopy& copy, std::string& use, std::string& error) {
    use.clear();
    std::string notRoots;
    if (::geteuid() != 0 || OnlyRootCanChangePackage(path, notRoots)) {
        if (!verifiedWith(path, path, pinnedKey, error)) return false;
        use = path;
        return true;
    }
    if (!copy.MakePrivate(path, privateParent, pinnedKey, error)) return false;
    use = copy.path();
    return true;
}

}  // namespace platform
