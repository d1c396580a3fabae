#pragma once

#include <sys/types.h>

namespace lftest {

// Ends with SIGKILL every WebKitWebProcess that parent started (its direct
// children by that program name); the number ended.
int EndWebProcesses(pid_t parent);

}  // namespace lftest
