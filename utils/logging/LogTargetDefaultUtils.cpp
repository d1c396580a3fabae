#include "utils/logging/LogTargetDefaultUtils.h"
#include "platform/FdIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/PlatformSettings.h"
#include "utils/FileUtils.h"
#include "utils/OSUtils.h"

namespace ambrel {

namespace {

bool formatLocal(std::string& text, time_t when, const char* pattern) {
    struct tm tmv;
    if (!localtime_r(&when, &tmv)) return false;
    char buf[64];
    size_t n = strftime(buf, sizeof buf, pattern, &tmv);
    if (n == 0) return false;
    text.assign(buf, n);
    return true;
}

size_t lastSlash(const std::string& path) { return path.find_last_of('/'); }

// Index of the "." that starts the extension of the last component, or npos.
size_t extensionDot(const std::string& path) {
    size_t slash = lastSlash(path);
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos) return std::string::npos;
    if (slash != std::string::npos && dot < slash) return std::string::npos;
    return dot;
}

bool makeFolder(const std::string& path, mode_t mode) {
    if (mkdir(path.c_str(), mode) == 0) return true;
    return errno == EEXIST;
}

// Logs folder below a home folder, created inside the login-user scope so
// that a root process never leaves root-owned folders in the user's home.
bool logsFolderOf(const std::string& home, std::string& folder) {
    if (home.empty()) return false;
    LogUserScope scope;
    if (!scope.ok()) return false;
    std::string lib = home;
    if (!appendPath(lib, "Library") || !makeFolder(lib, 0700)) return false;
    std::string logs = lib;
    if (!appendPath(logs, "Logs") || !makeFolder(logs, 0700)) return false;
    folder = logs;
    return true;
}

}  // namespace

bool LogUserScope::ok() const {
    const auto& s = platform::PlatformSettings::get();
    return s.consoleUser().empty() || geteuid() == s.consoleUid();
}

void getCurrentTime(struct timeval& time) { gettimeofday(&time, nullptr); }

bool getOffSetDate(std::string& text, int days) {
    return formatLocal(text, ::time(nullptr) + static_cast<time_t>(days) * 86400, "%Y-%m-%d");
}

bool getDatetime(std::string& text) { return formatLocal(text, ::time(nullptr), "%Y-%m-%d %H-%M-%S"); }

int getLogMessage(char* buffer, size_t size, const char* format, va_list* arguments) {
    if (!arguments || !buffer || size == 0 || !format) return 0;
    return vsnprintf(buffer, size - 1, format, *arguments);
}

std::string getStringFromInt(long long value) { return std::to_string(value); }

bool getUserFolder(std::string& folder) {
    LogUserScope scope;
    if (!scope.ok()) return false;
    std::string home;
    if (AMBRELUtils::FileUtils::GetDirectoryPath(9, home)) folder = home;
    return true;
}

bool getTempPath(std::string& folder) {
    std::string home;
    if (!getUserFolder(home)) return false;
    return logsFolderOf(home, folder);
}

bool getMarkerLogsPath(std::string& folder) {
    std::string home;
    if (!AMBRELUtils::FileUtils::GetDirectoryPath(10, home)) return false;
    return logsFolderOf(home, folder);
}

bool changeFileExtension(std::string& path, const std::string& extension) {
    removeFileExtension(path);
    return addFileExtension(path, extension);
}

bool addFileExtension(std::string& path, const std::string& extension) {
    path += "." + extension;
    return true;
}

bool removeFileExtension(std::string& path) {
    size_t dot = extensionDot(path);
    if (dot != std::string::npos) path.erase(dot);
    return true;
}

bool getFileExtension(const std::string& path, std::string& extension) {
    size_t dot = path.find_last_of('.');
    if (path.empty() || dot == std::string::npos) return false;
    extension = path.substr(dot + 1);
    return true;
}

bool appendPath(std::string& path, const std::string& component) {
    size_t start = component.find_first_not_of('/');
    if (start == std::string::npos) return false;
    std::string base = path;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base.empty()) {
        path = component.substr(start);
    } else if (base == "/") {
        path = "/" + component.substr(start);
    } else {
        path = base + "/" + component.substr(start);
    }
    return true;
}

bool removeLastPathComponent(std::string& path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    size_t slash = lastSlash(path);
    if (slash == std::string::npos) {
        path.clear();
    } else {
        path.erase(slash == 0 ? 1 : slash);
    }
    return true;
}

bool getFilePathBaseName(const std::string& path, std::string& name) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    size_t slash = lastSlash(p);
    name = slash == std::string::npos ? p : p.substr(slash + 1);
    return true;
}

bool isFileName(const std::string& text) {
    std::string name;
    getFilePathBaseName(text, name);
    return !text.empty() && name == text;
}

bool createDirectoryPath(const std::string& path) {
    if (path.empty()) return false;
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        size_t next = path.find('/', pos + 1);
        partial = path.substr(0, next);
        if (!partial.empty() && partial != "/" && !makeFolder(partial, 0755)) return false;
        pos = next;
    }
    return folderExitsAtPath(path);
}

bool fileExistsAtPath(const std::string& path) {
    bool isFolder = false;
    return AMBRELUtils::FileUtils::PathExists(path, isFolder) && !isFolder;
}

bool folderExitsAtPath(const std::string& path) {
    bool isFolder = false;
    return AMBRELUtils::FileUtils::PathExists(path, isFolder) && isFolder;
}

bool getFileSize(const std::string& path, uint64_t& size) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool copyContentOfFileToFile(const std::string& source, const std::string& destination, bool skipCheck) {
    if (!skipCheck && !prepareLogPathForWrite(destination)) return false;
    int in = openPlainFile(source, O_RDONLY);
    if (in < 0) return false;
    bool created = false;
    int out = openLogFile(destination, true, created);
    if (out < 0) {
        close(in);
        return false;
    }
    char block[4096];
    bool ok = true;
    for (;;) {
        ssize_t n = read(in, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (!platform::WriteAll(out, block, static_cast<size_t>(n))) {
            ok = false;
            break;
        }
        if (n < static_cast<ssize_t>(sizeof block)) break;
    }
    close(in);
    if (close(out) != 0) ok = false;
    // A partial segment would let the caller empty the log and lose lines.
    return ok;
}

bool appendTimeStampToFile(std::string& path) {
    size_t dot = extensionDot(path);
    std::string extension = dot == std::string::npos ? "" : path.substr(dot + 1);
    std::string stamp;
    getDatetime(stamp);
    removeFileExtension(path);
    path += " " + stamp + "." + extension;
    return true;
}

bool utilGetCurrentOSVersion(int& major, int& minor, int& patch) {
    AMBRELUtils::OSUtils::OSVersion v;
    AMBRELUtils::OSUtils::GetCurrentOSVersion(v);
    major = static_cast<int>(v.major);
    minor = static_cast<int>(v.minor);
    patch = static_cast<int>(v.patch);
    return true;
}

bool prepareLogPathForWrite(const std::string& path) {
    using AMBRELUtils::FileUtils;
    switch (FileUtils::CheckFileType(path, true, true)) {
        case FileUtils::kNoLink: return true;
        case FileUtils::kSymbolicLink: return unlink(path.c_str()) == 0 || errno == ENOENT;
        default: return false;
    }
}

namespace {

// The folder of path, opened as openLogFolder does, and the name in it:
// every later step goes through the one descriptor, so the folder cannot
// change under the check.
int openFolderOf(const std::string& path, std::string& name) {
    size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) {
        errno = EISDIR;
        return -1;
    }
    return openLogFolder(folder);
}

int openPlainAt(int folder, const std::string& name, int flags, mode_t mode) {
    int fd = openat(folder, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) return -1;
    struct stat st;
    int status = fcntl(fd, F_GETFL);
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || status < 0 ||
        fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

}  // namespace

int openLogFolder(const std::string& folder) {
    const auto& s = platform::PlatformSettings::get();
    if (geteuid() == 0 && s.consoleUid() != 0 && !folder.empty() && folder[0] == '/') {
        // Root writing into another user's folders: that user may have put a
        // link anywhere on the way.
        std::string error;
        return platform::OpenWithoutLinks(folder, O_RDONLY | O_DIRECTORY, error);
    }
    return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int openPlainFile(const std::string& path, int flags, mode_t mode) {
    std::string name;
    int folder = openFolderOf(path, name);
    if (folder < 0) return -1;
    int fd = openPlainAt(folder, name, flags, mode);
    int err = errno;
    close(folder);
    errno = err;
    return fd;
}

int openLogFile(const std::string& path, bool truncate, bool& created) {
    created = false;
    std::string name;
    int folder = openFolderOf(path, name);
    if (folder < 0) return -1;
    int fd = -1;
    // The second round follows the replacement of what was not a plain file.
    for (int round = 0; round < 2 && fd < 0; ++round) {
        fd = openPlainAt(folder, name, O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) {
            created = true;
            break;
        }
        if (errno != EEXIST) break;
        fd = openPlainAt(folder, name, O_WRONLY | O_APPEND, 0);
        if (fd >= 0) break;
        // A link, a FIFO, a socket, a device or a file with more names: not
        // the log. It is removed as a link at the log path is.
        struct stat st;
        if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode) ||
            (S_ISREG(st.st_mode) && st.st_nlink == 1))
            break;
        if (unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) break;
    }
    close(folder);
    if (fd < 0) return -1;
    if (truncate && ftruncate(fd, 0) != 0) {
        close(fd);
        return -1;
    }
    if (created) {
        if (fchmod(fd, 0644) != 0) {
            std::fprintf(stderr, "\n Error Set File permissions. errno = %s", std::strerror(errno));
        }
        const auto& s = platform::PlatformSettings::get();
        if (geteuid() == 0 && s.consoleUid() != 0) {
            if (fchown(fd, s.consoleUid(), s.consoleGid()) != 0) {
                std::fprintf(stderr, "\n Error Set File permissions. errno = %s", std::strerror(errno));
            }
        }
    }
    return fd;
}

}  // namespace ambrel
