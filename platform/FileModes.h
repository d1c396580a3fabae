#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace platform {

// The permission bits that an extraction or a copy keeps of a stored or
// source mode. A process that runs as root (real or effective user id 0)
// makes root-owned files, so there the set-user-ID, set-group-ID and sticky
// bits are dropped (0777); any other process keeps every stored bit (07777).
inline mode_t KeptModeBits() { return getuid() == 0 || geteuid() == 0 ? 0777 : 07777; }

// The process's file-mode mask, read without changing it: umask() can only
// read by setting, and a mask of 0 for that moment would apply to whatever
// another thread creates meanwhile. 022 when it cannot be read.
inline mode_t CurrentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8)) & 0777;
    }
    return 022;
}

// Makes a FIFO with exactly the given mode without touching the process's
// mask (other threads may be creating folders). 0 or the errno.
inline int MakeFifoWithMode(const char* path, mode_t mode) {
    if (mkfifo(path, mode) != 0) return errno == 0 ? -1 : errno;
    // The mask can only have taken bits away; the entry is our new one.
    if ((mode & CurrentUmask()) != 0 && chmod(path, mode) != 0) {
        int err = errno;
        unlink(path);
        return err;
    }
    return 0;
}

// A process running as root makes system folders and files that other
// steps (the signed-library loader, later runs) trust only when nobody but
// root can change them; an inherited umask of 0 would leave every folder it
// makes open to all. So as root write access for group and others is always
// masked; a stricter inherited mask is kept.
inline void MaskGroupAndOtherWritesAsRoot() {
    if (getuid() != 0 && geteuid() != 0) return;
    mode_t inherited = umask(022);
    umask(inherited | 022);
}

}  // namespace platform
