#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "platform/MountTable.h"
#include "platform/PlatformSettings.h"
#include "ui/chooser/FolderChooser.h"
#include "utils/FileSystemUtils.h"

namespace AMBRELUtils {
namespace UIUtils {

namespace {

bool below(const std::string& path, const char* folder) {
    const std::string prefix = std::string(folder) + "/";
    return path.compare(0, prefix.size(), prefix) == 0;
}

class LinuxVolumeFacts : public VolumeFacts {
public:
    bool isFolder(const std::string& path) override {
        struct stat st;
        return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    bool isPackage(const std::string& path) override { return MacUtils::IsFilePackageAtPath(path); }
    bool fileSystemType(const std::string& path, std::string& type) override {
        platform::MountTable::Mount mount;
        if (!platform::MountTable::mountOf(path, mount)) return false;
        type = mount.fsType;
        return true;
    }
    bool volumeInfo(const std::string& path, bool& removable, bool& writable, bool& unmountable) override {
        struct statvfs st;
        platform::MountTable::Volume volume;
        std::string point;
        if (statvfs(path.c_str(), &st) != 0 || !platform::MountTable::volumeOf(path, volume) ||
            !platform::MountTable::mountPointOf(path, point))
            return false;
        removable = volume.removableKnown && volume.removable;
        writable = (st.f_flag & ST_RDONLY) == 0;
        // Where desktops mount what the user plugs in or attaches.
        unmountable = removable || below(point, "/media") || below(point, "/run/media") || below(point, "/mnt");
        return true;
    }
    std::string homeFolder() override { return platform::PlatformSettings::get().consoleHome(); }
    bool isLocked(const std::string& path, bool& locked) override {
        const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return false;
        int flags = 0;
        const int rc = ioctl(fd, FS_IOC_GETFLAGS, &flags);
        const int error = errno;
        close(fd);
        if (rc == 0) {
            locked = (flags & FS_IMMUTABLE_FL) != 0;
            return true;
        }
        // A file system without such flags cannot lock the folder either.
        if (error == ENOTTY || error == EOPNOTSUPP) {
            locked = false;
            return true;
        }
        return false;
    }
    bool isReadOnly(const std::string& path, bool& readOnly) override {
        struct statvfs st;
        if (statvfs(path.c_str(), &st) != 0) return false;
        readOnly = (st.f_flag & ST_RDONLY) != 0;
        return true;
    }
    bool isCaseSensitive(const std::string& path, bool& sensitive) override {
        return FileSystemUtilsMac::IsCaseSensitive(sensitive, path);
    }
    bool mountPoint(const std::string& path, std::string& point) override { return getVolumeMountPoint(path, point); }
};

}  // namespace

VolumeFacts& VolumeFacts::system() {
    static LinuxVolumeFacts* facts = new LinuxVolumeFacts;
    return *facts;
}

}  // namespace UIUtils
}  // namespace AMBRELUtils
