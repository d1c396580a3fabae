#include "installed/TallyiPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "installed/PayloadDB.h"
#include "platform/PlatformSettings.h"
#include "utils/FileUtils.h"
#include "utils/StringUtils.h"

namespace {

constexpr size_t kMaxPath = 1024;

bool lstatIs(const std::string& path, mode_t type) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && (type == 0 || (st.st_mode & S_IFMT) == type);
}

// Owner and mode are changed through a descriptor opened without following
// links, so a link planted at the path never redirects a privileged change.
// ownerGroup < 0 leaves the owner alone.
void secureAccess(const std::string& path, bool folder, mode_t mode, long ownerGroup) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) == 0) {
        const gid_t group = static_cast<gid_t>(ownerGroup);
        if (ownerGroup >= 0 && geteuid() == 0 && (st.st_uid != 0 || st.st_gid != group) && fchown(fd, 0, group) != 0) {
            // the mode below still applies
        }
        fchmod(fd, mode);
    }
    close(fd);
}

}  // namespace

bool tallyiDbPath(std::string& path) {
    std::string folder;
    if (!AMBRELUtils::FileUtils::GetDirectoryPath(AMBRELUtils::FileUtils::kLocalAppSupport2, folder)) return false;
    path = folder + "/Tarvo";
    return true;
}

bool tallyiPathAppend(const std::string& base, const std::string& name, std::string& out) {
    if (base.size() + name.size() > kMaxPath) return false;
    std::string result = base;
    if (result.empty() || result.back() != '/') result += '/';
    const size_t start = name.find_first_not_of('/');
    if (start != std::string::npos) result += name.substr(start);
    out = result;
    return true;
}

bool tallyiPathParent(const std::string& path, std::string& parent) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const size_t slash = p.rfind('/');
    if (slash == std::string::npos) return false;
    parent = slash == 0 ? "/" : p.substr(0, slash);
    return parent != p;
}

bool tallyiPathExists(const std::string& path) { return lstatIs(path, 0); }
bool tallyiFileExists(const std::string& path) { return lstatIs(path, S_IFREG); }
bool tallyiDirectoryExists(const std::string& path) { return lstatIs(path, S_IFDIR); }

uint32_t tallyiCreateDirectory(const std::string& path) {
    if (geteuid() != 0) return kPDBAccessDenied;
    if (mkdir(path.c_str(), 0777) != 0) {
        if (errno == EACCES || errno == EPERM) return kPDBAccessDenied;
        if (errno == ENAMETOOLONG) return kPDBBadArgument;
        if (errno == EEXIST) return tallyiDirectoryExists(path) ? kPDBSuccess : kPDBIOError;
        return kPDBIOError;
    }
    // Group-writable as with umask 002, without touching the process umask.
    secureAccess(path, true, 0775, -1);
    return kPDBSuccess;
}

uint32_t tallyiCreatePath(const std::string& path) {
    if (tallyiPathExists(path)) return tallyiDirectoryExists(path) ? kPDBSuccess : kPDBIOError;
    std::string parent;
    if (!tallyiPathParent(path, parent)) return kPDBIOError;
    const uint32_t result = tallyiCreatePath(parent);
    return result != kPDBSuccess ? result : tallyiCreateDirectory(path);
}

void tallyiSetDbAccess(const std::string& folder, const std::string& fileName) {
    // The admin group of the database files; 0 unless the machine says otherwise.
    const long adminGroup = StringUtils::UTF8ToLong(platform::PlatformSettings::env("TRV_DB_ADMIN_GID", "0"));
    std::string file;
    secureAccess(folder, true, 0755, adminGroup);
    if (tallyiPathAppend(folder, fileName, file)) secureAccess(file, false, 0644, adminGroup);
}
