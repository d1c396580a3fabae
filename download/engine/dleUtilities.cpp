#include "download/engine/dleUtilities.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>

#include "download/engine/DLEErrorHandler.h"
#include "download/engine/InternalErrorPacket.h"
#include "download/engine/dleLogger.h"
#include "platform/FdIO.h"
#include "utils/FileSystemUtils.h"
#include "utils/FileUtils.h"
#include "utils/logging/LogTargetDefaultUtils.h"

namespace dleUtilities {

namespace {

std::mutex& quotaMutex() {
    static std::mutex m;
    return m;
}
QuotaQuery& quotaQuery() {
    static QuotaQuery query;
    return query;
}

// The folder of path, opened without following a link in its last
// component, and the name inside it.
int openParent(const std::string& path, std::string& name) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        errno = EINVAL;
        return -1;
    }
    return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

int64_t platformFileCode(int errnoValue) {
    switch (errnoValue) {
        case EROFS:
        case EPERM: return kFileCodeNoWritePermission;
        case ENAMETOOLONG:
        case EINVAL: return kFileCodeInvalidFileName;
        case ENOSPC:
        case EDQUOT: return kFileCodeDiskFull;
        default: return errnoValue;
    }
}

bool createFile(const std::string& path, int64_t& err) {
    std::string name;
    platform::OwnedFd folder(openParent(path, name));
    int fd = -1;
    if (folder.get() >= 0) {
        // A fresh file every time: whatever had the name (a file, a link, a
        // FIFO) is removed first and never opened.
        for (int round = 0; round < 3 && fd < 0; ++round) {
            if (unlinkat(folder.get(), name.c_str(), 0) != 0 && errno != ENOENT) break;
            fd = openat(folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd < 0 && errno != EEXIST) break;
        }
    }
    if (fd < 0) {
        const int e = errno;
        err = platformFileCode(e);
        DLE_ERROR("Error creating local file. Error code: %d - message: %s", e, std::strerror(e));
        return false;
    }
    close(fd);
    return true;
}

size_t osStringLength(const std::string& text) { return text.size(); }

bool extendFileSize(const std::string& path, int64_t& err, uint64_t size, bool) {
    int fd = ambrel::openPlainFile(path, O_WRONLY);
    if (fd >= 0 && size <= static_cast<uint64_t>(LLONG_MAX) && ftruncate(fd, static_cast<off_t>(size)) == 0) {
        close(fd);
        return true;
    }
    const int e = errno;
    if (fd >= 0) close(fd);
    err = (e == ENOSPC || e == EDQUOT) ? static_cast<int64_t>(kFileCodeDiskFull)
                                       : DLEErrorHandler::mapMacExceptionIntoFileHandleGDEErrorCodes(path, "", size);
    int64_t ignored = 0;
    deleteFile(path, ignored);
    return false;
}

bool deleteFile(const std::string& path, int64_t& err) {
    if (path.empty()) {
        DLE_ERROR("deleteFile : invalid filePath to delete");
        err = -80;
        return false;
    }
    DLE_INFO("deleteFile : going to delete filePath - %s", path.c_str());
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
        DLE_INFO("File does not exist!");
        return true;
    }
    if (unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    const int e = errno;
    err = platformFileCode(e);
    DLE_ERROR("Failed to delete file at path:%s error:%s", path.c_str(), std::strerror(e));
    return false;
}

void setQuotaQuery(QuotaQuery query) {
    std::lock_guard<std::mutex> hold(quotaMutex());
    quotaQuery() = std::move(query);
}

int util_getAvailableQuotaSize(const std::string& path, uint64_t& available) {
    if (geteuid() == 0 || getuid() == 0) return 0;
    QuotaQuery query;
    {
        std::lock_guard<std::mutex> hold(quotaMutex());
        query = quotaQuery();
    }
    QuotaInfo info;
    const uid_t uid = geteuid();
    errno = 0;
    const int result = query ? query(path, uid, info) : systemQuotaQuery(path, uid, info);
    const int e = errno;
    if (result == 0) return 0;
    if (result == -1) {
        DLE_ERROR("Error util_GetQuotaSize got (%d) while querying isQutoaEnabled. Errorno (%d). error msg -- %s",
                  result, e, std::strerror(e));
        return -1;
    }
    DLE_INFO("isQutoaEnabled %d userID %d ", 1, static_cast<int>(uid));
    if (result != 1) {
        DLE_ERROR("Error util_GetQuotaSize got error (%d) while querying quota information. Errorno (%d). error msg "
                  "-- %s",
                  result, e, std::strerror(e));
        return -1;
    }
    DLE_INFO("dqb_bsoftlimit (%llu) ?", static_cast<unsigned long long>(info.softLimit));
    DLE_INFO("dqb_bhardlimit (%llu) ?", static_cast<unsigned long long>(info.hardLimit));
    DLE_INFO("dqb_curbytes (%llu) ?", static_cast<unsigned long long>(info.usedBytes));
    const uint64_t limit = info.softLimit ? info.softLimit : info.hardLimit;
    if (limit == 0) {
        DLE_INFO("Note there is Quota on system and not configured or zero quotaLimit specified for this user. "
                 "Treating as quota not enabled.");
        return 0;
    }
    available = limit > info.usedBytes ? limit - info.usedBytes : 0;
    DLE_INFO("outAvailableQuotaSize (%llu) ?", static_cast<unsigned long long>(available));
    return 1;
}

bool utilHaveEnoughSpace(const std::string& path, uint64_t bytes, int64_t& err) {
    err = 0;
    uint64_t quota = 0;
    const int quotaResult = util_getAvailableQuotaSize(path, quota);
    if (quotaResult == 1) {
        DLE_INFO("availableQuotaSize ... %llu", static_cast<unsigned long long>(quota));
        if (quota <= bytes) return false;
    } else if (quotaResult == -1) {
        DLE_ERROR("Error util_GetQuotaSize got error.");
        return false;
    }
    uint64_t freeSpace = 0;
    try {
        FileSystemVolume volume{FileSystemPath(path)};
        if (!volume.FreeSpaceInBytes(freeSpace)) freeSpace = 0;
    } catch (const std::exception&) {
        freeSpace = 0;
    }
    DLE_INFO("freeDiskSpace ... %llu", static_cast<unsigned long long>(freeSpace));
    return freeSpace > bytes;
}

bool isFilePresent(const std::string& path) {
    struct stat st;
    if (!path.empty() && lstat(path.c_str(), &st) == 0) return true;
    DLE_INFO("File does not exist at %s", path.c_str());
    return false;
}

bool createDirectory(const std::string& path, int64_t& err) {
    if (path.empty()) {
        err = platformFileCode(EINVAL);
        return false;
    }
    size_t pos = 0;
    while (pos != std::string::npos) {
        const size_t next = path.find('/', pos + 1);
        const std::string partial = path.substr(0, next);
        if (!partial.empty() && partial != "/" && mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
            err = platformFileCode(errno);
            return false;
        }
        pos = next;
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        err = platformFileCode(ENOTDIR);
        return false;
    }
    return true;
}

bool deleteDirectory(const std::string& path, int64_t& err) {
    errno = 0;
    if (!path.empty() && AMBRELUtils::FileUtils::DeleteDirectoryAtPath(path, true, false, nullptr, false, true)) {
        return true;
    }
    const int e = errno ? errno : EIO;
    err = platformFileCode(e);
    DLE_ERROR("Unable to create directory %s. Error is %d and error domain is %s. %s", path.c_str(), e, "POSIX",
              std::strerror(e));
    return false;
}

bool isDirectoryPresent(const std::string& path) {
    struct stat st;
    if (!path.empty() && stat(path.c_str(), &st) == 0) return true;
    DLE_INFO("Unable to detect directory existence for %s", path.c_str());
    return false;
}

bool getInt32FromString(const std::string& text, int32_t& value) {
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    value = static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
    return true;
}

bool getInt64FromString(const std::string& text, size_t length, uint64_t& value) {
    value = 0;
    uint64_t v = 0;
    for (size_t i = 0; i < length; ++i) {
        const char c = i < text.size() ? text[i] : '\0';
        const unsigned digit = static_cast<unsigned>(c - '0');
        if (digit > 9 || v > (UINT64_MAX - digit) / 10) return false;
        v = v * 10 + digit;
    }
    value = v;
    return true;
}

bool getStringFromInt64(uint64_t value, std::string& text) {
    text = std::to_string(value);
    return true;
}

bool utilGetStringFromNativeString(const std::string& native, std::string& text) {
    text = native;
    return true;
}

bool utilGetNativeStringFromString(const std::string& text, std::string& native) {
    native = text;
    return true;
}

bool renameFile(const std::string& newPath, const std::string& oldPath, int64_t& err) {
    if (newPath.empty() || oldPath.empty()) {
        DLE_ERROR("invalid params for renameFile");
        err = -80;
        return false;
    }
    if (rename(oldPath.c_str(), newPath.c_str()) == 0) return true;
    const int e = errno;
    err = platformFileCode(e);
    DLE_ERROR("Failed to rename the file from %s to %s. Error is %d and error domain is %s", oldPath.c_str(),
              newPath.c_str(), e, "POSIX");
    return false;
}

bool CreateFileWithContentAtPath(const std::string& path, const std::string& content) {
    std::string name;
    platform::OwnedFd folder(path.empty() ? -1 : openParent(path, name));
    if (folder.get() < 0) return false;
    std::random_device random;
    for (int round = 0; round < 8; ++round) {
        const std::string temp = "." + name + "." + std::to_string(random()) + ".tmp";
        platform::OwnedFd fd(
            openat(folder.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (fd.get() < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        const bool written = platform::WriteAll(fd.get(), content.data(), content.size()) && fsync(fd.get()) == 0;
        if (written && renameat(folder.get(), temp.c_str(), folder.get(), name.c_str()) == 0) return true;
        unlinkat(folder.get(), temp.c_str(), 0);
        return false;
    }
    return false;
}

namespace {

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" in hex digits.
bool isGuid(const std::string& text) {
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

bool isLeftoverName(const std::string& name) {
    const std::string data = ".zebdownload";
    const std::string resume = data + ".zebd";
    for (const std::string& suffix : {resume, data}) {
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            return isGuid(name.substr(0, name.size() - suffix.size()));
        }
    }
    return false;
}

}  // namespace

std::vector<std::string> removeLeftoverDownloads(const std::string& folder) {
    std::vector<std::string> removed;
    platform::OwnedFd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return removed;
    std::vector<std::string> names;
    {
        platform::OwnedFd listing(dup(dir.get()));
        DIR* d = listing.get() >= 0 ? fdopendir(listing.release()) : nullptr;
        if (!d) return removed;
        while (const dirent* e = readdir(d)) {
            if (isLeftoverName(e->d_name)) names.push_back(e->d_name);
        }
        closedir(d);
    }
    for (const std::string& name : names) {
        // Judged and removed through one open descriptor: a plain file of
        // ours, not held by a download, still the entry of that name.
        platform::OwnedFd fd(openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st, now;
        if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
        if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        if (fstatat(dir.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != st.st_dev ||
            now.st_ino != st.st_ino || unlinkat(dir.get(), name.c_str(), 0) != 0) {
            continue;
        }
        DLE_INFO("removed %s, left by a download that ended without cleaning up", name.c_str());
        removed.push_back(name);
    }
    return removed;
}

bool utilGetUserFolderPath(std::string& path) {
    return AMBRELUtils::FileUtils::GetDirectoryPath(AMBRELUtils::FileUtils::kConsoleUserHome, path);
}

}  // namespace dleUtilities
