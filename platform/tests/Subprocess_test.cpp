/*
 * Starts small shell programs through Subprocess and checks what comes back: output and error
 * pipes, the working folder, start failures and the way a program ended. A caller reads the pipes
 * to their end, which also closes them, and then waits for the process to collect its status.
 */
#include "platform/Subprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/FdIO.h"
#include "testing/support/ScratchDir.h"

namespace {

// Takes over the descriptor and closes it. The end comes only when no process holds the writing
// side any more.
std::string ReadToEnd(int fd) {
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    close(fd);
    return text;
}

// Standard error on a pipe of its own or on /dev/null, and a working folder,
// both for a program started by path and for one started from its descriptor.
TEST(Subprocess, SeparateErrorsAndWorkingFolder) {
    lftest::ScratchDir dir;
    const std::vector<std::string> argv{"/bin/sh", "-c", "pwd; echo oops >&2"};
    for (bool byDescriptor : {false, true}) {
        // With -1 the program is found by its path in argv; otherwise the open descriptor is run
        // and argv only supplies the arguments.
        platform::OwnedFd program(byDescriptor ? open("/bin/sh", O_RDONLY | O_CLOEXEC) : -1);
        for (auto errors : {platform::Subprocess::Options::Errors::Pipe, platform::Subprocess::Options::Errors::Null}) {
            platform::Subprocess::Options options;
            options.output = platform::Subprocess::Output::Capture;
            options.errors = errors;
            options.workingDirectory = dir.path();
            options.executableFd = program.get();
            int out = -1;
            int err = -1;
            const pid_t pid = platform::Subprocess::spawn(argv, options, &out, nullptr, &err);
            ASSERT_GT(pid, 0);
            // Cutting to the folder's length drops the newline pwd adds. Both sides are made
            // canonical because the temporary folder may itself lie behind a link.
            EXPECT_EQ(std::filesystem::canonical(ReadToEnd(out).substr(0, dir.path().size())),
                      std::filesystem::canonical(dir.path()));
            if (errors == platform::Subprocess::Options::Errors::Pipe) {
                EXPECT_EQ(ReadToEnd(err), "oops\n");
            } else {
                // Errors sent to /dev/null have no pipe, so the caller's variable keeps its -1 and
                // there is nothing to close.
                EXPECT_EQ(err, -1);
            }
            int status = -1;
            ASSERT_TRUE(platform::Subprocess::wait(pid, status));
            EXPECT_EQ(status, 0);
        }
    }
}

TEST(Subprocess, AMissingWorkingFolderFailsTheStart) {
    platform::OwnedFd program(open("/bin/true", O_RDONLY | O_CLOEXEC));
    platform::Subprocess::Options options;
    options.executableFd = program.get();
    options.workingDirectory = "/nonexistent-" + std::to_string(getpid());
    int error = 0;
    // The folder is entered on the new process's side, yet its failure has to reach the caller as
    // a failed start with the errno, not as a child that exits early.
    EXPECT_EQ(platform::Subprocess::spawn({"true"}, options, nullptr, &error), -1);
    EXPECT_EQ(error, ENOENT);
}

TEST(Subprocess, WaitTellsASignalFromAnExit) {
    // "exit 130" and death by SIGINT both give the status 130, since 128 + 2 = 130. Only the
    // separate signal value, 0 or 2, tells them apart.
    const struct {
        const char* script;
        int status;
        int signal;
    } cases[] = {
        {"exit 2", 2, 0},
        {"exit 130", 130, 0},
        {"kill -INT $$", 128 + SIGINT, SIGINT},
        {"kill -KILL $$", 128 + SIGKILL, SIGKILL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const pid_t pid = platform::Subprocess::spawn({"/bin/sh", "-c", c.script});
        ASSERT_GT(pid, 0);
        int status = -1;
        // Starts at -1 so that the 0 expected after a normal exit must have been written by wait.
        int signal = -1;
        ASSERT_TRUE(platform::Subprocess::wait(pid, status, &signal));
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(signal, c.signal);
    }
}

}  // namespace
