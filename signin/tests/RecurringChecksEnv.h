#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "identity/frame/IRyxProfileManager.h"
#include "identity/frame/RYXLibFactory.h"
#include "signin/tests/ControllerTestEnv.h"

namespace tarvo::ryxcontroller {

// The recurring checks' state as the task sees it, for tests that drive it.
class RecurringChecksProbe {
public:
    static void SetSignInState(RyxController& c, int32_t state) { c.mSignInState.store(state); }
    static void SetOpenWorkflows(RyxController& c, int32_t count) { c.mOpenWorkflowCount.store(count); }
    static void SetTimeDivisor(RyxController& c, uint32_t divisor) { c.mCheckTimeDivisor.store(divisor); }
    static std::shared_ptr<ryx::internal::RyxSSOHandler> Handler(RyxController& c) {
        std::lock_guard<std::mutex> lock(c.mSSOHandlerMutex);
        return c.mSSOHandler;
    }
};

}  // namespace tarvo::ryxcontroller

namespace recurringtest {

namespace ri = tarvo::ryx::internal;
using tarvo::ryx::GetProfileType;

// Polls until done() holds or timeoutMs has passed; true when it held.
template <typename Done>
bool WaitUntil(Done done, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The threads of this process whose name starts with prefix (names are cut to 15 characters).
inline int ThreadsNamed(const std::string& prefix) {
    int count = 0;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return -1;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream in(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(in, name);
        if (name.compare(0, prefix.size(), prefix) == 0) ++count;
    }
    closedir(dir);
    return count;
}

// A latest-profile source that records every fetch and answers with a
// status-only result, which moves no sign-in state.
class ScriptedProfiles : public ri::IRyxProfileManager {
public:
    struct Fetch {
        bool hadResult = false;
        std::string resultId;
        std::string response;
        GetProfileType type = tarvo::ryx::GetProfileTypeAuthenticated;
        std::chrono::steady_clock::time_point at;
    };

    std::shared_ptr<const tarvo::ryx::GetRyxProfileResult> GetPrefetchedProfile() override { return nullptr; }
    std::shared_ptr<const tarvo::ryx::GetRyxProfileResult> GetCachedProfile() override { return nullptr; }
    std::shared_ptr<ri::GetRyxProfileResultInternal> GetLatestProfile(
        std::unique_ptr<tarvo::ryx::WorkflowResult> workflowResult, tarvo::ryx::GetLatestCallSequence,
        GetProfileType profileType) override {
        Fetch fetch;
        fetch.hadResult = workflowResult != nullptr;
        if (workflowResult) {
            fetch.resultId = workflowResult->GetId();
            fetch.response = workflowResult->GetResponse();
        }
        fetch.type = profileType;
        fetch.at = std::chrono::steady_clock::now();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            fetches_.push_back(fetch);
        }
        tarvo::ryx::RyxProfile profile("", "refreshed", 0, 0, ri::OperatingMode(1), "", 0);
        return std::make_shared<ri::GetRyxProfileResultInternal>(
            std::make_shared<tarvo::ryx::GetRyxProfileResult>("", profile,
                                                             tarvo::ryx::make_error_code(tarvo::ryx::RyxSuccess)),
            ri::PlimbResponseType(3));
    }

    std::vector<Fetch> fetches() {
        std::lock_guard<std::mutex> lock(mutex_);
        return fetches_;
    }
    bool waitForFetches(size_t count, int timeoutMs) {
        return WaitUntil([&] { return fetches().size() >= count; }, timeoutMs);
    }

private:
    std::mutex mutex_;
    std::vector<Fetch> fetches_;
};

// Another program of the user writing one of the shared files: a child
// process writes a scratch file beside it, gives it the modification time
// and renames it into place, so the watch sees exactly one change.
inline void ChildWrite(const std::string& path, const std::string& content, time_t modified, bool asFolder = false) {
    const std::string scratch = path + ".w" + std::to_string(getpid());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (asFolder) {
            if (mkdir(scratch.c_str(), 0700) != 0) _exit(1);
        } else {
            const int fd = open(scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0 || write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) _exit(1);
            close(fd);
        }
        const timespec times[2] = {{modified, 0}, {modified, 0}};
        if (utimensat(AT_FDCWD, scratch.c_str(), times, 0) != 0) _exit(1);
        _exit(rename(scratch.c_str(), path.c_str()) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << path;
}

// True once an inotify descriptor of this process holds a watch.
inline bool WatchIsArmed() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fdinfo", error)) {
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        if (text.str().find("inotify wd:") != std::string::npos) return true;
    }
    return false;
}

}  // namespace recurringtest
