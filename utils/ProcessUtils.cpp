#include "utils/ProcessUtils.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/PlatformSettings.h"
#include "platform/PropertyList.h"
#include "platform/Subprocess.h"
#include "utils/CommandLineParser.h"
#include "utils/FileUtils.h"
#include "utils/LibraryLog.h"
#include "utils/URLUtils.h"

namespace AMBRELUtils {

namespace {

const char* const kComponent = "ProcessUtils";

#define PLOG(level, ...) LibLog(static_cast<ambrel::Logger*>(logger), (level), kComponent, __VA_ARGS__)

// Identity a de-elevated child takes before exec.
struct Identity {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
};

enum class ChildFailure : char { None = 0, Identity = 'I', Exec = 'E' };

// fork + exec with the identity dropped in the child (real and effective,
// groups too). Only async-signal-safe calls run between fork and exec; the
// child reports a failure through a close-on-exec pipe.
pid_t spawnAs(const std::string& path, const std::vector<std::string>& arguments, const Identity& who,
              ChildFailure& failure) {
    failure = ChildFailure::None;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        close(fds[0]);
        char code = static_cast<char>(ChildFailure::Identity);
        // Only root may change the group list; another user can only stay itself.
        bool dropped = (geteuid() != 0 || setgroups(who.groups.size(), who.groups.data()) == 0) &&
                       setgid(who.gid) == 0 &&
                       setuid(who.uid) == 0 && getuid() == who.uid && geteuid() == who.uid &&
                       getgid() == who.gid && getegid() == who.gid && (who.uid == 0 || setuid(0) != 0);
        if (dropped) {
            execv(path.c_str(), argv.data());
            code = static_cast<char>(ChildFailure::Exec);
        }
        ssize_t ignored = write(fds[1], &code, 1);
        (void)ignored;
        _exit(127);
    }
    close(fds[1]);
    char code = 0;
    ssize_t n;
    do {
        n = read(fds[0], &code, 1);
    } while (n < 0 && errno == EINTR);
    close(fds[0]);
    if (n == 1) {
        failure = static_cast<ChildFailure>(code);
        int ignored;
        platform::Subprocess::wait(pid, ignored);
        return -1;
    }
    return pid;
}

bool launch(const std::string& path, const std::vector<std::string>& arguments, unsigned long& error, bool wait,
            unsigned long& result, bool bringToFront, void* logger, const Identity* who) {
    if (path.empty()) {
        PLOG(50, "Inside LaunchProcess. Empty process path");
        error = 1;
        return false;
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        PLOG(50, "Inside LaunchProcess. Process does not exists at: %s", path.c_str());
        error = 2;
        return false;
    }
    PLOG(20, "Launch Process at path %s", path.c_str());
    for (size_t i = 0; i < arguments.size(); ++i)
        PLOG(20, "Launch Process With Arg %d : %s", static_cast<int>(i),
             CommandLineParser::loggableArgument(arguments[i]).c_str());
    PLOG(30, "Launch Process With Task ");

    pid_t pid;
    if (who) {
        ChildFailure failure;
        pid = spawnAs(path, arguments, *who, failure);
        if (failure == ChildFailure::Identity) PLOG(40, "Can not change the effective user ID of process.");
    } else {
        std::vector<std::string> argv{path};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        pid = platform::Subprocess::spawn(argv);
    }
    if (pid < 0) {
        error = 3;
        result = 0;
        return false;
    }
    if (bringToFront) {
        // No window server to activate applications on: the launch still counts.
        PLOG(30, "Searching for application with PID %d", static_cast<int>(pid));
        PLOG(40, "Bring to front failed");
    }
    result = 0;
    if (!wait) {
        platform::Subprocess::reapLater(pid);
        return true;
    }
    int status = 0;
    int signal = 0;
    if (!platform::Subprocess::wait(pid, status, &signal)) {
        PLOG(50, "launchedTaskWithLaunchPath. Exception while fetching terminationStatus");
        error = 5;
        return false;
    }
    result = static_cast<unsigned long>(static_cast<long>(status));
    // A program a signal ended gave no exit code: no success list may accept it.
    if (signal != 0) {
        PLOG(50, "Inside LaunchProcess. %s was ended by signal %d", path.c_str(), signal);
        error = 6;
        return false;
    }
    return true;
}

bool readEffectiveUid(const std::string& pid, uid_t& euid) {
    std::ifstream in("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Uid:", 0) != 0) continue;
        unsigned long real = 0, effective = 0;
        if (sscanf(line.c_str() + 4, "%lu %lu", &real, &effective) != 2) return false;
        euid = static_cast<uid_t>(effective);
        return true;
    }
    return false;
}

}  // namespace

bool ProcessUtils::LaunchProcess(const std::string& path, const std::vector<std::string>& arguments,
                                 unsigned long& error, bool wait, unsigned long& result, bool bringToFront, int&,
                                 void* logger) {
    return launch(path, arguments, error, wait, result, bringToFront, logger, nullptr);
}

bool ProcessUtils::LaunchProcessDeElevated(const std::string& path, const std::vector<std::string>& arguments,
                                           unsigned long& error, bool wait, unsigned long& result,
                                           bool bringToFront, void* logger) {
    PLOG(30, "Launching process in de elevated mode %s", path.c_str());
    const auto& settings = platform::PlatformSettings::get();
    const std::string& user = settings.consoleUser();
    if (user.empty() || user == "loginwindow") return false;

    Identity who{settings.consoleUid(), settings.consoleGid(), {}};
    int count = 64;
    who.groups.resize(count);
    if (getgrouplist(user.c_str(), who.gid, who.groups.data(), &count) < 0) {
        who.groups.resize(count);
        if (getgrouplist(user.c_str(), who.gid, who.groups.data(), &count) < 0) count = 0;
    }
    who.groups.resize(count > 0 ? count : 0);
    if (who.groups.empty()) who.groups.push_back(who.gid);

    bool ok = launch(path, arguments, error, wait, result, bringToFront, logger, &who);
    if (!ok) PLOG(50, "Launching the Process failed.");
    return ok;
}

bool ProcessUtils::LaunchProcessAsUser(const std::string& path, const std::vector<std::string>& arguments, uid_t uid,
                                       gid_t gid, const std::vector<gid_t>& groups, unsigned long& error, bool wait,
                                       unsigned long& result) {
    Identity who{uid, gid, groups};
    if (who.groups.empty()) who.groups.push_back(gid);
    return launch(path, arguments, error, wait, result, false, nullptr, &who);
}

int ProcessUtils::KillAllProcessInstances(const std::string& name, const std::string& prefix, bool byPathOnly,
                                          unsigned int*& userFilter, void* logger) {
    std::string failed;
    return KillAllProcessInstancesEx(name, failed, prefix, byPathOnly, userFilter, logger);
}

int ProcessUtils::KillAllProcessInstancesEx(const std::string& name, std::string& failedName,
                                            const std::string& prefix, bool byPathOnly, unsigned int*& userFilter,
                                            void*) {
    if (byPathOnly && prefix.empty()) return 0;
    std::vector<std::string> pids;
    if (DIR* dir = opendir("/proc")) {
        while (struct dirent* entry = readdir(dir)) {
            if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9' &&
                strspn(entry->d_name, "0123456789") == strlen(entry->d_name))
                pids.push_back(entry->d_name);
        }
        closedir(dir);
    }
    if (pids.empty()) return -1;

    bool anyFailed = false;
    int chosen = 0;
    for (const std::string& pid : pids) {
        std::vector<char> buf(4096);
        ssize_t n = readlink(("/proc/" + pid + "/exe").c_str(), buf.data(), buf.size() - 1);
        if (n <= 0) continue;
        std::string path(buf.data(), static_cast<size_t>(n));
        static const std::string kDeleted = " (deleted)";
        if (path.size() > kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
            path.erase(path.size() - kDeleted.size());
        std::string processName;
        FileUtils::GetFileNameFromPath(path, processName);
        if (!byPathOnly && processName != name) continue;

        if (userFilter) {
            uid_t euid;
            if (!readEffectiveUid(pid, euid) || euid != *userFilter) continue;
        } else if (!prefix.empty() && path.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        ++chosen;
        if (kill(static_cast<pid_t>(std::strtol(pid.c_str(), nullptr, 10)), SIGKILL) != 0) {
            anyFailed = true;
            failedName = processName;
        }
    }
    return anyFailed ? -1 : chosen;
}

bool ProcessUtils::LaunchAppViaOpen(const std::string& appPath, const std::vector<std::string>& arguments,
                                    void* logger) {
    std::vector<std::string> argv;
    std::string bundleExecutable;
    struct stat st;
    if (appPath.size() > 4 && appPath.compare(appPath.size() - 4, 4, ".app") == 0 && stat(appPath.c_str(), &st) == 0 &&
        S_ISDIR(st.st_mode)) {
        // A bundle is opened by running its own executable.
        std::string name = FileUtils::RenameExtension(appPath.substr(appPath.rfind('/') + 1), "");
        platform::PlistValue info;
        if (platform::PropertyList::readFile(appPath + "/Contents/Info.plist", info)) {
            const platform::PlistValue* executable = info.get("CFBundleExecutable");
            if (executable && executable->isString() && !executable->text.empty() &&
                executable->text.find('/') == std::string::npos)
                name = executable->text;
        }
        argv.push_back(appPath + "/Contents/MacOS/" + name);
    } else {
        argv.push_back(platform::PlatformSettings::get().openTool());
        argv.push_back(appPath);
    }
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    PLOG(20, "Launching App using command -  %s ", argv[0].c_str());
    for (size_t i = 1; i < argv.size(); ++i) PLOG(20, " %s", argv[i].c_str());
    pid_t pid = platform::Subprocess::spawn(argv, platform::Subprocess::Output::Null);
    if (pid > 0) platform::Subprocess::reapLater(pid);
    return true;
}

bool ProcessUtils::OpenURL(const std::string& address, bool addTracking) {
    if (address.empty()) return false;
    std::string url = address;
    if (addTracking) url = URLUtils::addQueryParamsToUrl(url, {{"mv", "product"}, {"mv2", "orvc"}}, false);
    // Only a text with a scheme is an address; anything else never reaches the opener.
    size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0 || !isalpha(static_cast<unsigned char>(url[0])) ||
        url.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+.-") < colon)
        return false;
    int status = 0;
    return platform::Subprocess::run({platform::PlatformSettings::get().openTool(), url}, status) && status == 0;
}

}  // namespace AMBRELUtils
