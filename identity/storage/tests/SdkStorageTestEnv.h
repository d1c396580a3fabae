#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "identity/frame/RYXLibFactory.h"
#include "identity/frame/tests/SdkScratchEnv.h"
#include "identity/telemetry/RyxIngestSubmitters.h"
#include "testing/support/ScratchDir.h"

namespace sdktest {

// Another process that holds an exclusive flock on path (an existing file)
// from construction until destruction.
class LockHolder {
public:
    explicit LockHolder(const std::string& path) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
            if (fd >= 0 && ::flock(fd, LOCK_EX) == 0 && ::write(ready[1], "x", 1) == 1) ::sleep(30);
            ::_exit(0);
        }
        char byte;
        held_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ~LockHolder() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    bool held() const { return held_; }

private:
    pid_t pid_ = -1;
    bool held_ = false;
};

// A copy of a program that the SDK's helper runner will start: the runner
// starts only a file whose folder is closed to group and others, which a
// build folder is not under every umask. Each folder from below base down
// to the copy's is made 0700, and the copy 0700.
inline std::string InstallProgramCopy(const std::string& program, const std::string& base,
                                      const std::string& relativePath) {
    namespace fs = std::filesystem;
    const fs::path target = fs::path(base) / relativePath;
    fs::create_directories(target.parent_path());
    for (fs::path folder = target.parent_path(); folder.string().size() > base.size(); folder = folder.parent_path()) {
        ::chmod(folder.c_str(), 0700);
    }
    ::chmod(base.c_str(), 0700);
    fs::copy_file(program, target, fs::copy_options::overwrite_existing);
    ::chmod(target.c_str(), 0700);
    return target.string();
}

// A console home of its own (so the SDK log is the test's), a fresh SDK
// factory, a scratch folder for the files under test and a record of every
// telemetry call.
class SdkStorageTest : public ::testing::Test {
protected:
    SdkStorageTest() : homeEnv_("TRV_CONSOLE_HOME", home_.path()) {
        tarvo::ryx::internal::RYXLibFactory::ResetState();
        std::filesystem::create_directories(home_.path() + "/Library/Logs/RYX");
        tarvo::ryx::internal::SetRyxIngestRecorder(
            [this](const tarvo::ryx::internal::RyxIngestCall& call) { calls_.push_back(call); });
    }
    ~SdkStorageTest() override {
        tarvo::ryx::internal::SetRyxIngestRecorder(nullptr);
        tarvo::ryx::internal::RYXLibFactory::ResetState();
    }

    // The SDK log of lines written without a domain.
    std::string sdkLog() const { return lftest::ReadFile(home_.path() + "/Library/Logs/RYX/RYXClientDefault.log"); }
    static size_t count(const std::string& text, const std::string& part) { return countOf(text, part); }
    // The first six arguments of a coded storage event: sub-category, status,
    // error code (item), message (detail), event type, count.
    static std::vector<std::string> head(const tarvo::ryx::internal::RyxIngestCall& call) {
        return {call.arguments.begin(), call.arguments.begin() + std::min<size_t>(6, call.arguments.size())};
    }

    lftest::ScratchDir home_;
    lftest::ScopedEnv homeEnv_;
    lftest::ScratchDir dir_;
    std::vector<tarvo::ryx::internal::RyxIngestCall> calls_;
};

}  // namespace sdktest
