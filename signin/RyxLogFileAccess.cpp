#include "signin/RyxLogFileAccess.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "identity/storage/FileHandlingUtils.h"
#include "platform/FdIO.h"

namespace tarvo::ryxcontroller::logfiles {

namespace {

// No single log file the upload sends comes near this; a larger one is not read.
constexpr size_t kReadLimit = size_t(1) << 30;

bool SplitPath(const std::string& path, std::string& folder, std::string& name) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size()) return false;
    folder = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
    return name != "." && name != "..";
}

int OpenFolder(const std::string& folder) {
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool IsRegularEntry(int folderFd, const std::string& name) {
    struct stat st {};
    return ::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// The entry opened for reading, only when it is a regular file; O_NONBLOCK
// so that a FIFO swapped in cannot hang the open.
int OpenRegular(const std::string& path, struct stat& st) {
    std::string folder, name;
    if (!SplitPath(path, folder, name)) return -1;
    platform::OwnedFd dir(OpenFolder(folder));
    if (dir.get() < 0) return -1;
    platform::OwnedFd fd(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return fd.release();
}

}  // namespace

bool ListRegularFiles(const std::string& folder, const std::vector<std::string>& patterns,
                      std::vector<std::string>& paths) {
    const int fd = OpenFolder(folder);
    if (fd < 0) return false;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const bool matches = std::any_of(patterns.begin(), patterns.end(), [&name](const std::string& pattern) {
            return ryx::internal::FileHandlingUtils::MatchesNamePattern(name, pattern);
        });
        if (matches && IsRegularEntry(::dirfd(dir), name)) names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) paths.push_back(folder + "/" + name);
    return true;
}

bool RegularFileSize(const std::string& path, long long& size) {
    struct stat st {};
    platform::OwnedFd fd(OpenRegular(path, st));
    if (fd.get() < 0) return false;
    size = static_cast<long long>(st.st_size);
    return true;
}

bool ReadRegularFile(const std::string& path, std::string& content) {
    struct stat st {};
    platform::OwnedFd fd(OpenRegular(path, st));
    if (fd.get() < 0) return false;
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    std::string read;
    if (!platform::ReadAll(fd.get(), read, kReadLimit)) return false;
    content += read;
    return true;
}

bool RemoveRegularFile(const std::string& path) {
    std::string folder, name;
    if (!SplitPath(path, folder, name)) return false;
    platform::OwnedFd dir(OpenFolder(folder));
    // unlinkat never follows a link, so even an entry swapped in after the
    // check only loses itself.
    return dir.get() >= 0 && IsRegularEntry(dir.get(), name) && ::unlinkat(dir.get(), name.c_str(), 0) == 0;
}

bool RenameInFolder(const std::string& from, const std::string& to) {
    std::string fromFolder, fromName, toFolder, toName;
    if (!SplitPath(from, fromFolder, fromName) || !SplitPath(to, toFolder, toName) || fromFolder != toFolder)
        return false;
    platform::OwnedFd dir(OpenFolder(fromFolder));
    return dir.get() >= 0 && ::renameat(dir.get(), fromName.c_str(), dir.get(), toName.c_str()) == 0;
}

}  // namespace tarvo::ryxcontroller::logfiles
