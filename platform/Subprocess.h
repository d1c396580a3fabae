#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

// Programs started without a shell: argv[0] is the program; a name without
// "/" is searched in PATH. The child inherits environment, working folder
// and the standard streams unless told otherwise.
struct Subprocess {
    enum class Output { Inherit, Null, Capture, CaptureWithErrors };

    // Starts the program; pid of the child, -1 when it could not be started.
    static pid_t spawn(const std::vector<std::string>& argv, Output output = Output::Inherit,
                       int* readFd = nullptr);
    // Waits for the child; its exit status (the signal number when a signal
    // ended it); false when waiting failed.
    static bool wait(pid_t pid, int& status);
    // Reaps the child on a background thread so it leaves no zombie.
    static void reapLater(pid_t pid);
    // Runs to the end; output holds stdout (and stderr with
    // CaptureWithErrors). False when it could not be started or waited for.
    static bool run(const std::vector<std::string>& argv, int& status, std::string* output = nullptr,
                    bool withErrors = false);
};

}  // namespace platform
