#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace AMBRELUtils {

// Starting, finding and ending processes. Launch error codes: 1 empty path,
// 2 nothing at the path, 3 the process could not be created, 4 the launch
// failed unexpectedly, 5 waiting for the exit status failed, 6 a waited-for
// program was ended by a signal (result then 128 + the signal). The error
// output is written only on failure; callers preset it to 0.
class ProcessUtils {
public:
    static bool LaunchProcess(const std::string& path, const std::vector<std::string>& arguments,
                              unsigned long& error, bool wait, unsigned long& result, bool bringToFront,
                              int& unused, void* logger = nullptr);
    // Runs the program as the console user (real and effective ids); when
    // the identity cannot be dropped nothing is launched.
    static bool LaunchProcessDeElevated(const std::string& path, const std::vector<std::string>& arguments,
                                        unsigned long& error, bool wait, unsigned long& result, bool bringToFront,
                                        void* logger = nullptr);
    // Runs the program as that user (real and effective ids, those groups);
    // when the identity cannot be taken nothing is launched.
    static bool LaunchProcessAsUser(const std::string& path, const std::vector<std::string>& arguments, uid_t uid,
                                    gid_t gid, const std::vector<gid_t>& groups, unsigned long& error, bool wait,
                                    unsigned long& result);
    static int KillAllProcessInstances(const std::string& name, const std::string& prefix, bool byPathOnly,
                                       unsigned int*& userFilter, void* logger = nullptr);
    // Number of processes killed, or -1 when the process table could not be
    // read or any kill failed (failedName then names the last such process).
    static int KillAllProcessInstancesEx(const std::string& name, std::string& failedName, const std::string& prefix,
                                         bool byPathOnly, unsigned int*& userFilter, void* logger = nullptr);
    static bool LaunchAppViaOpen(const std::string& appPath, const std::vector<std::string>& arguments,
                                 void* logger = nullptr);
    static bool OpenURL(const std::string& address, bool addTracking);
    static bool isCurrentProcess64bit() { return true; }
};

}  // namespace AMBRELUtils
