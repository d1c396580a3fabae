#include "utils/FileSystemUtils.h"

#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <stdexcept>

#include "platform/MountTable.h"
#include "utils/FileUtils.h"

namespace {

std::string withCarriageReturns(std::string text) {
    const std::string token = ":x0D";
    size_t pos = 0;
    while ((pos = text.find(token, pos)) != std::string::npos) {
        text.replace(pos, token.size(), "\r");
        pos += 1;
    }
    return text;
}

}  // namespace

FileSystemPath::FileSystemPath(const std::string& text) : text_(text) {
    while (text_.size() >= 2 && text_.back() == '/') text_.pop_back();
    text_ = withCarriageReturns(text_);
}

FileSystemPath FileSystemPath::Parent() const {
    if (text_.size() >= PATH_MAX) throw std::runtime_error("Unable to get path parent.");
    std::string parent = text_.empty() ? "." : text_;
    AMBRELUtils::FileUtils::GetParentDirectory(parent);
    return FileSystemPath(parent);
}

FileSystemPath& FileSystemPath::AppendUTF8Segment(const std::string& segment) {
    std::string rest = withCarriageReturns(segment);
    size_t start = rest.find_first_not_of('/');
    rest = start == std::string::npos ? "" : rest.substr(start);
    if (text_.empty()) text_ = FileSystemUtils::GetWorkingDirectory().AsNative();
    if (text_.empty() || text_.back() != '/') text_ += "/";
    text_ += rest;
    return *this;
}

FileSystemVolume::FileSystemVolume(const FileSystemPath& path) {
    const std::string& text = path.AsNative();
    const std::string failure = "Unable to locate volume for path. Please verify that path " + text +
                                " is a valid path. Please ensure that if any intermediate directories exist, they "
                                "are valid directories and not files/symlinks";
    if (text.empty() || text[0] != '/') throw std::runtime_error(failure);
    FileSystemPath current = path;
    for (;;) {
        struct statvfs st;
        if (statvfs(current.AsNative().c_str(), &st) == 0) {
            std::string mount;
            if (!platform::MountTable::mountPointOf(current.AsNative(), mount)) throw std::runtime_error(failure);
            mountPoint_ = FileSystemPath(mount).AsNative();
            return;
        }
        if (errno != ENOENT && errno != ENAMETOOLONG && errno != ENOTDIR) throw std::runtime_error(failure);
        FileSystemPath parent = current.Parent();
        if (parent.AsNative() == current.AsNative()) throw std::runtime_error(failure);
        current = parent;
    }
}

namespace {
std::atomic<FileSystemVolume::FreeSpaceQuery> freeSpaceQuery{nullptr};
}  // namespace

void FileSystemVolume::SetFreeSpaceQuery(FreeSpaceQuery query) { freeSpaceQuery = query; }

bool FileSystemVolume::FreeSpaceInBytes(uint64_t& bytes) const {
    if (FreeSpaceQuery query = freeSpaceQuery.load()) return query(mountPoint_, bytes);
    struct statvfs st;
    if (statvfs(mountPoint_.c_str(), &st) != 0) return false;
    bytes = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
    return true;
}

bool FileSystemVolume::FreeSpaceAt(const std::string& path, uint64_t& bytes) {
    // The mount table names absolute paths only.
    const std::string absolute =
        path.empty() || path[0] == '/' ? path : FileSystemUtils::GetWorkingDirectory().AsNative() + "/" + path;
    try {
        return FileSystemVolume(FileSystemPath(absolute)).FreeSpaceInBytes(bytes);
    } catch (const std::exception&) {
        return false;
    }
}

FileSystemPath FileSystemUtils::GetWorkingDirectory() {
    char buf[1024];
    if (!getcwd(buf, sizeof buf)) return FileSystemPath();
    return FileSystemPath(buf);
}

bool FileSystemUtils::IsDirectory(const FileSystemPath& path, bool& isDirectory) {
    struct stat st;
    if (lstat(path.AsNative().c_str(), &st) != 0) return false;
    isDirectory = S_ISDIR(st.st_mode);
    return true;
}

bool FileSystemUtils::ChildrenForDirectory(const FileSystemPath& path, std::vector<FileSystemPath>& children) {
    DIR* dir = opendir(path.AsNative().c_str());
    if (!dir) return false;
    children.clear();
    bool ok = true;
    for (;;) {
        errno = 0;
        struct dirent* entry = readdir(dir);
        if (!entry) {
            ok = errno == 0;
            break;
        }
        if (!strcmp(entry->d_name, ".") || !strcmp(entry->d_name, "..")) continue;
        FileSystemPath child = path;
        children.push_back(child.AppendUTF8Segment(entry->d_name));
    }
    closedir(dir);
    return ok;
}

bool FileSystemUtilsMac::IsCaseSensitive(bool& sensitive, const std::string& path) {
    return AMBRELUtils::FileUtils::isDriveCaseSensitive(path, sensitive);
}

bool FileSystemUtilsMac::SetMode(const FileSystemPath& path, uint16_t mode, bool recursive) {
    struct stat st;
    bool ok;
    if (lstat(path.AsNative().c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        ok = true;
    } else {
        ok = chmod(path.AsNative().c_str(), mode) == 0;
    }
    bool isDirectory = false;
    if (recursive && FileSystemUtils::IsDirectory(path, isDirectory) && isDirectory) {
        std::vector<FileSystemPath> children;
        FileSystemUtils::ChildrenForDirectory(path, children);
        for (const FileSystemPath& child : children) ok = SetMode(child, mode, true) && ok;
    }
    return ok;
}

bool MacUtils::IsFilePackageAtPath(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    FileSystemPath normal(path);
    const std::string& p = normal.AsNative();
    for (const char* ext : {".app", ".bundle", ".framework", ".pkg", ".plugin"}) {
        size_t n = strlen(ext);
        if (p.size() > n && p.compare(p.size() - n, n, ext) == 0) return true;
    }
    return AMBRELUtils::FileUtils::PathExists(p + "/Contents/Info.plist");
}
