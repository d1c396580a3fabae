/*
 * Scans the numeric entries of /proc, reads parent and name from each status file, and sends
 * SIGKILL to the matching direct children of the given process.
 */
#include "testing/viewtester/WebProcesses.h"

#include <dirent.h>
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace lftest {

namespace {

// The parent and the command name (at most 15 characters) of a process.
bool statusOf(const std::string& pid, pid_t& parent, std::string& name) {
    std::ifstream status("/proc/" + pid + "/status");
    // Stays -1 when the process ended before its status file was opened, so the caller skips it.
    parent = -1;
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, 5, "Name:") == 0) name = line.substr(line.find_first_not_of(" \t", 5));
        if (line.compare(0, 5, "PPid:") == 0) parent = static_cast<pid_t>(std::atol(line.c_str() + 5));
    }
    return parent >= 0;
}

}  // namespace

int EndWebProcesses(pid_t parent) {
    DIR* proc = opendir("/proc");
    if (!proc) return 0;
    int ended = 0;
    while (dirent* entry = readdir(proc)) {
        const std::string pid = entry->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        pid_t ppid = -1;
        std::string name;
        if (!statusOf(pid, ppid, name) || ppid != parent) continue;
        // The kernel cuts command names to 15 characters, so the 16-character WebKitWebProcess
        // shows up without its last letter.
        if (name.compare(0, 15, "WebKitWebProces") != 0) continue;
        if (kill(static_cast<pid_t>(std::atol(pid.c_str())), SIGKILL) == 0) ++ended;
    }
    closedir(proc);
    return ended;
}

}  // namespace lftest
