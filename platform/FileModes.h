#pragma once

#include <sys/types.h>
#include <unistd.h>

namespace platform {

// The permission bits that an extraction or a copy keeps of a stored or
// source mode. A process that runs as root (real or effective user id 0)
// makes root-owned files, so there the set-user-ID, set-group-ID and sticky
// bits are dropped (0777); any other process keeps every stored bit (07777).
inline mode_t KeptModeBits() { return getuid() == 0 || geteuid() == 0 ? 0777 : 07777; }

}  // namespace platform
