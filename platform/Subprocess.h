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

    // How a program is started, beyond its arguments.
    struct Options {
        Output output = Output::Inherit;
        // Standard input from /dev/null.
        bool nullInput = false;
        // "NAME=value" entries that replace NAME in the inherited environment.
        std::vector<std::string> setEnv;
        // When not -1: the bytes of this open file are started
        // (execveat(fd, "", …, AT_EMPTY_PATH)), never a path; argv[0] is then
        // only the name the program sees. A script ("#!") keeps the
        // descriptor open across the start so that its interpreter can read
        // it; otherwise it closes at the start as any close-on-exec one.
        int executableFd = -1;
        // Standard error: inherited, /dev/null, or a pipe of its own whose
        // read end comes back through errorFd.
        enum class Errors { Inherit, Null, Pipe };
        Errors errors = Errors::Inherit;
        // When not empty: the child's working folder.
        std::string workingDirectory;
    };

    // Starts the program; pid of the child, -1 when it could not be started.
    static pid_t spawn(const std::vector<std::string>& argv, Output output = Output::Inherit,
                       int* readFd = nullptr);
    // The same with options. Returns only once the program runs (its exec
    // succeeded) or has failed to start; startError then holds the errno of
    // the failed start (ETXTBSY: the file is open for writing). With
    // Errors::Pipe, errorFd receives the read end of standard error's pipe.
    static pid_t spawn(const std::vector<std::string>& argv, const Options& options, int* readFd = nullptr,
                       int* startError = nullptr, int* errorFd = nullptr);
    // Waits for the child; its exit status, or 128 + the signal when a
    // signal ended it (signal, when given, then holds the signal; else 0);
    // false when waiting failed.
    static bool wait(pid_t pid, int& status, int* signal = nullptr);
    // Reaps the child on a background thread so it leaves no zombie.
    static void reapLater(pid_t pid);
    // Runs to the end; output holds stdout (and stderr with
    // CaptureWithErrors). False when it could not be started or waited for.
    static bool run(const std::vector<std::string>& argv, int& status, std::string* output = nullptr,
                    bool withErrors = false);
};

}  // namespace platform
