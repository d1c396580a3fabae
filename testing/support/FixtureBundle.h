#pragma once

// Fixture bundles for tests that run the installer program itself: a copy of
// the build's Install.app in a folder of its own, with whatever products and
// resources a test puts beside it, signed with the build's keys.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <json/json.h>

#include "testing/support/ScratchDir.h"

namespace lftest {

// The sample bundles as the build lays them out and signs them.
inline std::string BuiltProductBundle() { return std::string(LF_BINARY_DIR) + "/bundle"; }
inline std::string BuiltSuiteBundle() { return std::string(LF_BINARY_DIR) + "/samples/suite"; }

// The "MemberPath" entries of a bundle's resources/AppInfo.json, in order:
// the list its signer used. Empty when the file does not read.
inline std::vector<std::string> SignedMemberPaths(const std::string& bundleFolder) {
    Json::Value root;
    std::istringstream in(ReadFile(bundleFolder + "/resources/AppInfo.json"));
    std::string errors;
    if (!Json::parseFromStream(Json::CharReaderBuilder(), in, &root, &errors)) return {};
    std::vector<std::string> paths;
    for (const auto& member : root["MemberGUIDS"]) paths.push_back(member["MemberPath"].asString());
    return paths;
}

// Paths below folder, relative to it.
inline std::vector<std::string> RelativeTo(const std::string& folder, const std::vector<std::string>& paths) {
    std::vector<std::string> relative;
    for (const auto& p : paths)
        relative.push_back(p.compare(0, folder.size() + 1, folder + "/") == 0 ? p.substr(folder.size() + 1) : p);
    return relative;
}

struct ProgramRun {
    int exitCode = -1;  // -1: killed after the time limit, or not an exit
    std::string out;
};

// Runs a program with its standard output captured (standard error goes to
// the null device) and the test's environment. Waits for the output to end,
// which includes programs that the program itself started and that keep
// the output open; a run past the limit is killed.
inline ProgramRun RunProgram(const std::string& path, const std::vector<std::string>& args, int limitSeconds = 90) {
    ProgramRun run;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return run;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        std::vector<char*> argv;
        std::vector<std::string> all{path};
        all.insert(all.end(), args.begin(), args.end());
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    char buf[4096];
    bool killed = false;
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            run.out.append(buf, static_cast<size_t>(n));
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!killed && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    return run;
}

class FixtureBundle {
public:
    // The bundle folder is made inside parent.
    explicit FixtureBundle(const std::string& parent, const std::string& name = "bundle") : folder_(parent + "/" + name) {
        namespace fs = std::filesystem;
        fs::create_directories(folder_);
        fs::copy(std::string(LF_BINARY_DIR) + "/bundle/Install.app", app(),
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }

    // Everything of a bundle folder (a built sample), modes kept.
    void CopyFrom(const std::string& bundleFolder) const {
        namespace fs = std::filesystem;
        fs::copy(bundleFolder, folder_,
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks | fs::copy_options::overwrite_existing);
    }

    const std::string& folder() const { return folder_; }
    std::string app() const { return folder_ + "/Install.app"; }
    std::string executable() const { return app() + "/Contents/MacOS/Install"; }
    std::string operator/(const std::string& rel) const { return folder_ + "/" + rel; }

    void Write(const std::string& rel, const std::string& content) const {
        std::filesystem::create_directories(std::filesystem::path(*this / rel).parent_path());
        WriteFile(*this / rel, content);
    }

    // The build's signing: code signatures and resources/AppInfo.json.
    void Sign() const {
        const std::string bin = LF_BINARY_DIR;
        const std::string command = std::string("'") + LF_CMAKE_COMMAND + "' -DLF_BUNDLE_DIR='" + folder_ +
                                    "' -DLF_KEY_DIR='" + bin + "/keys' -DTRV_SIGN='" + bin +
                                    "/standins/trv-sign' -DTRV_CODESIGN='" + bin + "/standins/trv-codesign'" +
                                    " -DTRV_APPINFO='" + bin + "/core/trv-appinfo' -P '" + LF_SOURCE_DIR +
                                    "/cmake/LfSignBundle.cmake' >/dev/null 2>&1";
        if (system(command.c_str()) != 0) throw std::runtime_error("signing the fixture bundle failed");
    }

    ProgramRun Run(const std::vector<std::string>& args) const { return RunProgram(executable(), args); }

private:
    std::string folder_;
};

}  // namespace lftest
