#include <sys/quota.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "download/engine/dleUtilities.h"
#include "platform/MountTable.h"

namespace dleUtilities {

namespace {

// Errors that mean the volume keeps no user quotas: quotas off, no quota
// support in the kernel or the file system, or no block device behind it.
bool meansNoQuota(int e) {
    return e == ESRCH || e == ENOSYS || e == ENOTSUP || e == EOPNOTSUPP || e == ENOTBLK || e == ENODEV ||
           e == ENOENT;
}

// The device of the mount holding path (or its nearest existing parent).
bool deviceOf(const std::string& path, std::string& device) {
    std::string existing = path;
    struct stat st;
    while (!existing.empty() && stat(existing.c_str(), &st) != 0) {
        const size_t slash = existing.find_last_of('/');
        existing = slash == std::string::npos || slash == 0 ? "/" : existing.substr(0, slash);
        if (existing == "/") break;
    }
    std::string mountPoint;
    if (!platform::MountTable::mountPointOf(existing.empty() ? "/" : existing, mountPoint)) return false;
    for (const auto& mount : platform::MountTable::read()) {
        if (mount.mountPoint == mountPoint) device = mount.source;
    }
    return !device.empty();
}

}  // namespace

int systemQuotaQuery(const std::string& path, uid_t uid, QuotaInfo& info) {
    std::string device;
    // A mount without a device file (overlay, tmpfs, network shares) keeps
    // no quota that quotactl can read.
    if (!deviceOf(path, device) || device[0] != '/') return 0;
    struct if_dqinfo state;
    if (quotactl(QCMD(Q_GETINFO, USRQUOTA), device.c_str(), 0, reinterpret_cast<caddr_t>(&state)) != 0) {
        return meansNoQuota(errno) ? 0 : -1;
    }
    struct dqblk quota;
    if (quotactl(QCMD(Q_GETQUOTA, USRQUOTA), device.c_str(), static_cast<int>(uid),
                 reinterpret_cast<caddr_t>(&quota)) != 0) {
        return meansNoQuota(errno) ? 0 : -2;
    }
    info.softLimit = static_cast<uint64_t>(quota.dqb_bsoftlimit) * QIF_DQBLKSIZE;
    info.hardLimit = static_cast<uint64_t>(quota.dqb_bhardlimit) * QIF_DQBLKSIZE;
    info.usedBytes = static_cast<uint64_t>(quota.dqb_curspace);
    return 1;
}

}  // namespace dleUtilities
