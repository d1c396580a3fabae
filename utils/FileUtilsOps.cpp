#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/MountTable.h"
#include "platform/FdIO.h"
#include "platform/FileModes.h"
#include "platform/PlatformSettings.h"
#include "utils/FileUtils.h"
#include "utils/LibraryLog.h"

namespace fs = std::filesystem;

namespace AMBRELUtils {

namespace {

const char* const kComponent = "FileUtils";

#define FLOG(logger, level, ...) LibLog((logger), (level), kComponent, __VA_ARGS__)

bool isLink(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

mode_t defaultFileMode() { return 0666 & ~platform::CurrentUmask(); }

// Copies one item (a file with its mode and times, a link as a link, a
// folder with everything below; a root process drops the set-ID bits of the
// modes). merge: existing folders are entered and existing files or links
// replaced; otherwise an existing destination fails.
bool copyItem(const std::string& source, const std::string& destination, bool merge) {
    struct stat st;
    if (lstat(source.c_str(), &st) != 0) return false;
    struct stat existing;
    bool destinationExists = lstat(destination.c_str(), &existing) == 0;
    if (destinationExists && !merge) {
        errno = EEXIST;
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        if (destinationExists && !S_ISDIR(existing.st_mode) && unlink(destination.c_str()) != 0) return false;
        if ((!destinationExists || !S_ISDIR(existing.st_mode)) && mkdir(destination.c_str(), 0700) != 0) return false;
        DIR* dir = opendir(source.c_str());
        if (!dir) return false;
        bool ok = true;
        while (struct dirent* entry = readdir(dir)) {
            if (!strcmp(entry->d_name, ".") || !strcmp(entry->d_name, "..")) continue;
            ok = copyItem(source + "/" + entry->d_name, destination + "/" + entry->d_name, merge) && ok;
        }
        closedir(dir);
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        chmod(destination.c_str(), st.st_mode & platform::KeptModeBits());
        utimensat(AT_FDCWD, destination.c_str(), times, 0);
        return ok;
    }
    if (destinationExists && merge) {
        std::error_code ec;
        if (S_ISDIR(existing.st_mode) ? (fs::remove_all(destination, ec), bool(ec)) : unlink(destination.c_str()) != 0)
            return false;
    }
    if (S_ISLNK(st.st_mode)) {
        std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        ssize_t n = readlink(source.c_str(), target.data(), target.size() - 1);
        if (n < 0) return false;
        target[static_cast<size_t>(n)] = 0;
        return symlink(target.data(), destination.c_str()) == 0;
    }
    if (!S_ISREG(st.st_mode)) {
        errno = ENOTSUP;
        return false;
    }
    int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    int out = open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        close(in);
        return false;
    }
    bool ok = true;
    char buf[65536];
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        if (!platform::WriteAll(out, buf, static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ok = fchmod(out, st.st_mode & platform::KeptModeBits()) == 0 && ok;
    futimens(out, times);
    ok = close(out) == 0 && ok;
    close(in);
    if (!ok) unlink(destination.c_str());
    return ok;
}

bool convertToUtf8(const std::string& bytes, const char* from, std::string& out) {
    iconv_t cd = iconv_open("UTF-8", from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string result;
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char buf[4096];
    bool ok = true;
    while (inLeft > 0) {
        char* o = buf;
        size_t outLeft = sizeof buf;
        size_t rc = iconv(cd, &in, &inLeft, &o, &outLeft);
        result.append(buf, sizeof buf - outLeft);
        if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
            ok = false;
            break;
        }
    }
    iconv_close(cd);
    if (ok) out = result;
    return ok;
}

// The encoding guess for text that is not UTF-8: a UTF-16 byte-order mark,
// else Latin-1 (every byte sequence is valid Latin-1).
bool decodeOtherEncoding(const std::string& bytes, std::string& text) {
    if (bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF')))
        return convertToUtf8(bytes, "UTF-16", text);
    return convertToUtf8(bytes, "ISO-8859-1", text);
}

// The two spellings a special path is compared in: the absolute path in its
// normal form (no "." components, no repeated or trailing "/", ".." taken
// lexically), and the same with its longest existing part resolved as the
// system resolves it (links, and ".." after a link).
struct Spellings {
    std::string plain;
    std::string resolved;
};

Spellings spellingsOf(const std::string& path) {
    std::string absolute = path;
    if (absolute.empty() || absolute[0] != '/') {
        std::vector<char> cwd(PATH_MAX + 1);
        if (getcwd(cwd.data(), cwd.size())) absolute = std::string(cwd.data()) + "/" + absolute;
    }
    Spellings out;
    out.plain = absolute;
    FileUtils::ConvertPathToOSPath(out.plain);
    out.resolved = out.plain;
    std::string existing = absolute, rest;
    for (;;) {
        if (char* real = realpath(existing.c_str(), nullptr)) {
            out.resolved = std::string(real) + "/" + rest;
            free(real);
            FileUtils::ConvertPathToOSPath(out.resolved);
            break;
        }
        std::string parent = existing;
        if (!FileUtils::GetParentDirectory(parent) || parent == existing) break;
        rest = existing.substr(parent.size()) + "/" + rest;
        existing = parent;
    }
    return out;
}

// Home folders of every user the system knows, and the console user's.
std::vector<std::string> homeFolders() {
    static std::mutex passwdLock;  // the walk of the user database is process-wide state
    std::vector<std::string> homes;
    {
        std::lock_guard<std::mutex> guard(passwdLock);
        setpwent();
        struct passwd pw;
        struct passwd* entry = nullptr;
        std::vector<char> buf(16384);
        while (getpwent_r(&pw, buf.data(), buf.size(), &entry) == 0 && entry) {
            if (entry->pw_dir && *entry->pw_dir) homes.push_back(entry->pw_dir);
        }
        endpwent();
    }
    homes.push_back(platform::PlatformSettings::get().consoleHome());
    return homes;
}

}  // namespace

bool FileUtils::PathExists(const std::string& path, ambrel::Logger*) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

bool FileUtils::PathExists(const std::string& path, bool& isDirectory, ambrel::Logger*) {
    struct stat st;
    bool found = stat(path.c_str(), &st) == 0;
    isDirectory = found && S_ISDIR(st.st_mode);
    return found;
}

bool FileUtils::GetVolumePath(const std::string& path, std::string& volume) {
    if (path.empty() || path[0] != '/') return false;
    std::string current = path;
    for (;;) {
        struct statvfs st;
        if (statvfs(current.c_str(), &st) == 0) return platform::MountTable::mountPointOf(current, volume);
        if (errno != ENOENT && errno != ENAMETOOLONG) return false;
        std::string parent = current;
        if (!GetParentDirectory(parent) || parent == current) return false;
        current = parent;
    }
}

bool FileUtils::IsVolumeRoot(const std::string& path, ambrel::Logger*) {
    std::string volume;
    return GetVolumePath(path, volume) && volume == path;
}

bool FileUtils::isDriveCaseSensitive(const std::string& path, bool& sensitive) {
    // The volume's answer comes from the platform settings; a missing path has no volume to ask.
    if (!PathExists(path)) return false;
    sensitive = platform::PlatformSettings::get().caseSensitive();
    return true;
}

int FileUtils::CheckFileType(const std::string& path, bool checkParents, bool checkHardLinks) {
    struct stat st;
    bool found = lstat(path.c_str(), &st) == 0;
    if (found && S_ISLNK(st.st_mode)) return kSymbolicLink;
    if (checkHardLinks && found && st.st_nlink > 1) return kHardLinked;
    if (!checkParents) return kNoLink;
    std::string current = path;
    for (;;) {
        std::string parent = current;
        if (!GetParentDirectory(parent) || parent == current || parent == "/var") return kNoLink;
        if (isLink(parent)) return kLinkedParent;
        current = parent;
    }
}

bool FileUtils::CreateDirectoryAtPathEx(const std::string& path, ambrel::Logger* logger, bool shouldSetPermission) {
    bool setOwner = false;
    uid_t owner = 0;
    gid_t group = 0;
    if (shouldSetPermission) {
        std::string ancestor = GetExistentParentDirectory(path);
        FLOG(logger, 30, " shouldSetPermission is true, parent folder found  =  %s ", ancestor.c_str());
        struct stat st;
        if (lstat(ancestor.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
            FLOG(logger, 30, "shouldSetPermission is true,owner =%d,group =%d", static_cast<int>(st.st_uid),
                 static_cast<int>(st.st_gid));
            setOwner = true;
            owner = st.st_uid;
            group = st.st_gid;
        }
    }
    // The missing folders, outermost first.
    std::vector<std::string> missing;
    std::string current = path;
    struct stat st;
    int err = 0;
    while (!current.empty() && stat(current.c_str(), &st) != 0) {
        missing.push_back(current);
        std::string parent = current;
        if (!GetParentDirectory(parent) || parent == current) break;
        current = parent;
    }
    if (missing.empty() && !S_ISDIR(st.st_mode)) err = ENOTDIR;
    for (auto it = missing.rbegin(); err == 0 && it != missing.rend(); ++it) {
        if (mkdir(it->c_str(), shouldSetPermission ? 0775 : 0777) != 0) {
            if (errno != EEXIST) err = errno;
            continue;
        }
        if (shouldSetPermission) {
            chmod(it->c_str(), 0775);
            if (setOwner) lchown(it->c_str(), owner, group);
        }
    }
    if (path.empty()) err = ENOENT;
    if (err != 0) {
        FLOG(logger, 50, "Failed to create directory at path ex %s ", path.c_str());
        return false;
    }
    return true;
}

bool FileUtils::CreateDirectoryAtPath(const std::string& path, bool shouldSetPermission, ambrel::Logger* logger) {
    return CreateDirectoryAtPathEx(path, logger, shouldSetPermission);
}

bool FileUtils::CreateDirectoryAtPath(int type, std::string& path, bool setPermissions) {
    if (!GetDirectoryPath(type, path)) return false;
    if (PathExists(path)) return true;
    const bool userMakerFolder = type == kUserTarvo || type == kUserTarvoAmbrel;
    if (!CreateDirectoryAtPathEx(path, nullptr, setPermissions && !userMakerFolder)) return false;
    if (userMakerFolder && setPermissions && !isLink(path)) {
        chmod(path.c_str(), 0755);
        const auto& settings = platform::PlatformSettings::get();
        if (!settings.consoleUser().empty()) lchown(path.c_str(), settings.consoleUid(), settings.consoleGid());
    }
    return true;
}

bool FileUtils::CopyFileFromSourceToDestination(const std::string& source, const std::string& destination,
                                                bool overwrite, bool, bool, ambrel::Logger* logger) {
    bool isDirectory = false;
    if (overwrite && PathExists(source, isDirectory) && !isDirectory && !DeleteFileAtPath(destination)) {
        FLOG(logger, 50, "Unable to delete destination file '%s'.", destination.c_str());
        return false;
    }
    std::string parent = destination;
    if (GetParentDirectory(parent)) CreateDirectoryAtPathEx(parent, nullptr, false);
    if (!copyItem(source, destination, false)) {
        FLOG(logger, 50, "Error Failed to copy src file '%s' to dst file '%s'.", source.c_str(), destination.c_str());
        return false;
    }
    return true;
}

bool FileUtils::CopyFileToDirectory(const std::string& source, const std::string& folder, bool overwrite, bool flag1,
                                    bool flag2, ambrel::Logger* logger) {
    std::string name;
    GetFileNameFromPath(source, name);
    std::string destination = folder;
    if (name.empty() || !AppendPath(destination, name)) return false;
    return CopyFileFromSourceToDestination(source, destination, overwrite, flag1, flag2, logger);
}

bool FileUtils::utilCopySrcFolderToDstFolder(const std::string& source, const std::string& destination, bool, bool) {
    struct stat st;
    if (stat(source.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || destination.empty()) return false;
    std::string parent = destination;
    if (GetParentDirectory(parent)) CreateDirectoryAtPathEx(parent, nullptr, false);
    return copyItem(source, destination, true);
}

bool FileUtils::RenamePathToPath(const std::string& from, const std::string& to, bool, ambrel::Logger* logger) {
    if (rename(from.c_str(), to.c_str()) == 0) return true;
    int err = errno;
    FLOG(logger, 50, "Failed to rename Error code (%d:%s) the directory from %s to %s.", err, strerror(err),
         from.c_str(), to.c_str());
    return false;
}

bool FileUtils::DeleteFileAtPath(const std::string& path, bool, ambrel::Logger*) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return true;
    return remove(path.c_str()) == 0;
}

bool FileUtils::DeleteDirectoryAtPath(const std::string& path, const std::vector<std::string>&, bool recursive,
                                      bool flag, ambrel::Logger* logger, bool logSuccess, bool refuseSpecialPaths) {
    return DeleteDirectoryAtPath(path, recursive, flag, logger, logSuccess, refuseSpecialPaths);
}

bool FileUtils::DeleteDirectoryAtPath(const std::string& path, bool recursive, bool, ambrel::Logger* logger,
                                      bool logSuccess, bool refuseSpecialPaths) {
    if (path.empty()) return false;
    if (refuseSpecialPaths && IsOSSpecialPath(path, nullptr)) {
        FLOG(logger, 40, "Directory to delete: %s is a special path, skipping.", path.c_str());
        return false;
    }
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        FLOG(logger, 40, "Failed to remove file. Error: %s", strerror(errno));
        return false;
    }
    if (!recursive && S_ISDIR(st.st_mode)) {
        std::error_code ec;
        if (!fs::is_empty(path, ec) || ec) return false;
    }
    std::error_code ec;
    fs::remove_all(path, ec);  // links are removed, never followed
    if (ec) {
        FLOG(logger, 40, "Failed to remove file. Error: %s", ec.message().c_str());
        return false;
    }
    if (logSuccess)
        FLOG(logger, 30, "Successfully deleted directory from path: %s. Recursive: %d", path.c_str(), recursive ? 1 : 0);
    return true;
}

bool FileUtils::IsOSSpecialPath(const std::string& path, ambrel::Logger* logger) {
    if (path.empty()) return false;  // names no folder
    // Compared in every spelling: "/usr/", "/./usr", a link to a
    // special folder and the folder itself are one folder.
    const Spellings spelling = spellingsOf(path);
    if (IsVolumeRoot(path) || IsVolumeRoot(spelling.plain) || IsVolumeRoot(spelling.resolved)) {
        FLOG(logger, 40, "Path %s is a special path: Volume Root", path.c_str());
        return true;
    }
    auto matches = [&](const std::string& entry) {
        if (entry.empty()) return false;
        const Spellings e = spellingsOf(entry);
        for (const std::string* a : {&spelling.plain, &spelling.resolved})
            for (const std::string* b : {&e.plain, &e.resolved})
                if (*a == *b) return true;
        return false;
    };
    std::vector<std::string> list;
    GetTarvoSpecialPaths(list);
    for (const std::string& entry : list) {
        if (matches(entry)) {
            FLOG(logger, 40, "Path %s is a special path: System path", path.c_str());
            return true;
        }
    }
    for (const std::string& home : homeFolders()) {
        if (matches(home)) {
            FLOG(logger, 40, "Path %s is a special path: Home folder", path.c_str());
            return true;
        }
    }
    return false;
}

bool FileUtils::GetTarvoSpecialPaths(std::vector<std::string>& list) {
    const auto& settings = platform::PlatformSettings::get();
    // The macOS layout lives under the system root; the Unix folders are the machine's own.
    for (const char* p : {"/Applications", "/Library", "/Library/Application Support", "/Library/Preferences",
                          "/System", "/Users"})
        list.push_back(settings.underRoot(p));
    for (const char* p : {"/usr", "/var", "/bin", "/sbin", "/etc", "/private", "/usr/local"}) list.push_back(p);
    std::string home;
    GetDirectoryPath(kUserHome, home);
    list.push_back(home);
    // Linux's own system folders the macOS list has no name for.
    for (const char* p : {"/home", "/root", "/lib", "/opt"}) list.push_back(p);
    return true;
}

bool FileUtils::GetFilePathsWithExtensionAtPath(const std::string& folder, const std::string& extension,
                                                std::vector<std::string>& paths, bool recursive, ambrel::Logger*) {
    const std::string suffix = (!extension.empty() && extension[0] == '.') ? extension : "." + extension;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::string relative = fs::path(it->path()).lexically_relative(folder).string();
        std::string full = folder;
        AppendPath(full, relative);
        std::error_code dirEc;
        if (!recursive && it->is_directory(dirEc)) {
            it.disable_recursion_pending();
            continue;
        }
        if (relative.size() > suffix.size() &&
            relative.compare(relative.size() - suffix.size(), suffix.size(), suffix) == 0)
            paths.push_back(full);
    }
    return true;
}

bool FileUtils::CreateFileWithContentAtPath(const std::string& path, const std::string& content,
                                            ambrel::Logger*, bool allowLinks) {
    if (path.empty()) return false;
    if (!allowLinks) {
        int type = CheckFileType(path, true, false);
        if (type == kLinkedParent) return false;
        if (type != kNoLink && !DeleteFileAtPath(path)) return false;
    }
    // A temporary file in the same folder, renamed over the path.
    std::string temp = path + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back(0);
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = platform::WriteAll(fd, content.data(), content.size()) && fchmod(fd, defaultFileMode()) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(name.data(), path.c_str()) == 0;
    if (!ok) unlink(name.data());
    return ok;
}

bool FileUtils::LoadContentOfFileAtPath(const std::string& path, std::string& content, ambrel::Logger*) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string bytes;
    char buf[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        bytes.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    if (!ok) return false;
    if (StringUtils::IsValidUTF8(bytes)) {
        content = bytes;
        return true;
    }
    std::string text;
    if (!decodeOtherEncoding(bytes, text)) return false;
    content = text;
    return true;
}

bool FileUtils::GetFileSize(const std::string& path, uint64_t& size) {
    size = 0;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return false;
    size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool FileUtils::FlushFileBuffers(const std::string&) { return true; }

bool FileUtils::SetWorkingDirectory(const std::string& path) { return chdir(path.c_str()) == 0; }

std::string FileUtils::GetUniquifiedFileInDirectory(const std::string& folder, const std::string& name) {
    std::string result = folder;
    AppendPath(result, name);
    size_t dot = name.rfind('.');
    std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    std::string extension = dot == std::string::npos ? "" : name.substr(dot);
    // A dangling link counts as taken: the caller must never write through it.
    struct stat st;
    for (long n = 1; lstat(result.c_str(), &st) == 0 && n != INT_MAX; ++n) {
        result = folder;
        AppendPath(result, base + "(" + std::to_string(n) + ")" + extension);
    }
    return result;
}

}  // namespace AMBRELUtils
