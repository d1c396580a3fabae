#include "platform/Authorization.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "lf/BuildKeys.h"
#include "platform/CodeSignature.h"
#include "platform/FdIO.h"
#include "platform/HelperToolSocket.h"
#include "platform/MainBundle.h"
#include "platform/PlatformSettings.h"
#include "platform/Subprocess.h"

namespace platform {

namespace {

std::string findPkexec() {
    std::string path = PlatformSettings::env("PATH", "/usr/bin:/bin");
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string folder = path.substr(start, end - start);
        if (!folder.empty()) {
            std::string candidate = folder + "/pkexec";
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return "";
}

Subprocess::Options startOptions(uid_t requester) {
    Subprocess::Options options;
    options.nullInput = true;
    if (requester != static_cast<uid_t>(-1))
        options.setEnv.push_back("TRV_REQUESTING_UID=" + std::to_string(requester));
    return options;
}

bool signedByBuild(const std::string& executable) {
    return codesign::VerifyPinned(MainBundle::bundlePathFor(executable), LF_BUILD_CODESIGN_PUBLIC_KEY);
}

void ignoreSignal(int) {}

// A lease's break notice is SIGIO, whose default action ends the process.
void handleLeaseBreaks() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current;
        if (sigaction(SIGIO, nullptr, &current) == 0 && current.sa_handler == SIG_DFL &&
            !(current.sa_flags & SA_SIGINFO)) {
            struct sigaction action;
            memset(&action, 0, sizeof action);
            action.sa_handler = ignoreSignal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            sigaction(SIGIO, &action, nullptr);
        }
    });
}

// What a log may tell of an argument: its option name (letters, digits, "-"
// and "_" after "--", up to the first "="), never its value.
std::string optionName(const std::string& argument) {
    const std::string name = argument.substr(0, argument.find('='));
    bool plain = name.size() > 2 && name.size() <= 64 && name.compare(0, 2, "--") == 0;
    for (char c : name) plain = plain && (isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_');
    return plain ? name : "(no option)";
}

}  // namespace

bool IsAcceptedPipeName(const std::string& name) {
    return !name.empty() && name.size() <= kMaxPipeNameLength && name != "." && name != ".." &&
           name.find('/') == std::string::npos;
}

bool AcceptedInstallerArguments(const std::vector<std::string>& arguments, std::string& refused) {
    static const std::string kPrefix = "--pipename=";
    if (arguments.size() == 1 && arguments[0].compare(0, kPrefix.size(), kPrefix) == 0) {
        if (IsAcceptedPipeName(arguments[0].substr(kPrefix.size()))) return true;
        refused = "argument --pipename does not name a usable pipe";
        return false;
    }
    if (arguments.size() == 1) {
        refused = "argument " + optionName(arguments[0]) + " is not accepted";
        return false;
    }
    std::string names;
    for (size_t i = 0; i < arguments.size() && i < 8; ++i)
        names += (i ? ", " : "") + optionName(arguments[i]);
    if (arguments.size() > 8) names += ", …";
    refused = std::to_string(arguments.size()) + " arguments" + (names.empty() ? "" : " (" + names + ")") +
              " where exactly one --pipename= is accepted";
    return false;
}

pid_t StartSignedInstaller(const std::string& path, const std::vector<std::string>& arguments,
                           uid_t requester, InstallerStart& outcome, std::string& error,
                           const std::function<void()>& afterCheck) {
    outcome = InstallerStart::NotAFile;
    const std::string bundle = MainBundle::bundlePathFor(path);
    if (path.empty() || path[0] != '/' || path.size() <= bundle.size() + 1 ||
        path.compare(0, bundle.size() + 1, bundle + "/") != 0) {
        error = "the executable is not inside a bundle";
        return -1;
    }
    const std::string member = path.substr(bundle.size() + 1);
    OwnedFd file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (file.get() < 0 || fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
        error = "the executable is not a regular file with one link";
        return -1;
    }
    // From before the check until the program runs, nobody may write the file.
    handleLeaseBreaks();
    outcome = InstallerStart::NoLease;
    if (fcntl(file.get(), F_SETLEASE, F_RDLCK) != 0) {
        error = std::string("no read lease on the executable: ") + strerror(errno);
        return -1;
    }
    struct Unlease {
        int fd;
        ~Unlease() { fcntl(fd, F_SETLEASE, F_UNLCK); }
    } unlease{file.get()};

    codesign::SignatureInfo info;
    if (!codesign::VerifyPinnedDescriptor(bundle, member, file.get(), LF_BUILD_CODESIGN_PUBLIC_KEY, info)) {
        outcome = InstallerStart::SignatureInvalid;
        error = "the executable is not the one the bundle's signature seals";
        return -1;
    }
    if (afterCheck) afterCheck();
    // A writer that opened the file since then waits on the broken lease.
    if (fcntl(file.get(), F_GETLEASE) != F_RDLCK) {
        error = "the executable's lease was broken: it is being opened for writing";
        return -1;
    }
    std::vector<std::string> argv{path};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Subprocess::Options options = startOptions(requester);
    options.executableFd = file.get();
    int startError = 0;
    pid_t pid = Subprocess::spawn(argv, options, nullptr, &startError);
    if (pid < 0) {
        outcome = InstallerStart::StartFailed;
        error = std::string("the start failed: ") + strerror(startError);
        return -1;
    }
    outcome = InstallerStart::Started;
    return pid;
}

int AuthorizationObtainAdminRight(AuthorizationRef& ref) {
    ref.way = AuthorizationRef::Way::None;
    const std::string mode = PlatformSettings::get().authMode();
    if (mode == "grant") {
        ref.way = AuthorizationRef::Way::Direct;
        return kAuthorizationSuccess;
    }
    if (mode == "deny") return kAuthorizationDenied;
    if (mode == "cancel") return kAuthorizationCanceled;
    if (!mode.empty()) return kAuthorizationInternal;
    if (geteuid() == 0) {
        ref.way = AuthorizationRef::Way::Direct;
        return kAuthorizationSuccess;
    }
    const std::string pkexec = findPkexec();
    if (pkexec.empty()) return kAuthorizationInteractionNotAllowed;
    // polkit asks the user now and keeps the answer for the commands that follow.
    int status = 0;
    if (!Subprocess::run({pkexec, "/bin/true"}, status)) return kAuthorizationInternal;
    if (status == 0) {
        ref.way = AuthorizationRef::Way::Pkexec;
        return kAuthorizationSuccess;
    }
    if (status == 126) return kAuthorizationCanceled;
    if (status == 127) return kAuthorizationDenied;
    return kAuthorizationInternal;
}

bool BlessHelperTool(const AuthorizationRef& ref, const std::string& installer, std::string& error) {
    const PlatformSettings& settings = PlatformSettings::get();
    if (helpertool::daemonAnswers(settings.helperSocket())) return true;
    std::vector<std::string> argv;
    if (ref.way == AuthorizationRef::Way::Pkexec) {
        argv.push_back(findPkexec());
    } else if (ref.way != AuthorizationRef::Way::Direct) {
        error = "no administrator rights";
        return false;
    }
    argv.push_back(settings.helperTool());
    argv.push_back("--installer=" + installer);
    // The tool returns once its socket is bound (it runs on in the background).
    pid_t pid = Subprocess::spawn(argv, startOptions(static_cast<uid_t>(-1)));
    int status = -1;
    if (pid < 0 || !Subprocess::wait(pid, status)) {
        error = "could not start " + settings.helperTool();
        return false;
    }
    if (status != 0) {
        error = settings.helperTool() + " ended with status " + std::to_string(status);
        return false;
    }
    if (!helpertool::daemonAnswers(settings.helperSocket())) {
        error = "the helper tool does not answer at " + settings.helperSocket();
        return false;
    }
    return true;
}

int AuthorizationExecuteWithPrivileges(const AuthorizationRef& ref, const std::string& path,
                                       const std::vector<std::string>& arguments, std::string* why) {
    std::string ignored;
    std::string& reason = why ? *why : ignored;
    if (ref.way == AuthorizationRef::Way::None) {
        reason = "no administrator rights";
        return kAuthorizationInternal;
    }
    if (!AcceptedInstallerArguments(arguments, reason)) return kAuthorizationInvalidSet;
    if (!signedByBuild(path)) {
        reason = "the installer's code signature does not verify";
        return kAuthorizationToolExecuteFailure;
    }
    if (ref.way == AuthorizationRef::Way::Pkexec) {
        // pkexec clears the environment and starts by path: the helper tool,
        // as root, makes the same start from the descriptor (pkexec tells it
        // the calling user in PKEXEC_UID) and ends once the installer runs.
        std::vector<std::string> argv{findPkexec(), PlatformSettings::get().helperTool(), "--start=" + path};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        pid_t pid = Subprocess::spawn(argv, startOptions(static_cast<uid_t>(-1)));
        int status = -1;
        if (pid < 0 || !Subprocess::wait(pid, status) || status != 0) {
            reason = "the helper tool did not start the installer";
            return kAuthorizationToolExecuteFailure;
        }
        return kAuthorizationSuccess;
    }
    // The pipes were made by this process's effective user.
    InstallerStart outcome;
    pid_t pid = StartSignedInstaller(path, arguments, geteuid(), outcome, reason);
    if (pid < 0) return kAuthorizationToolExecuteFailure;
    Subprocess::reapLater(pid);
    return kAuthorizationSuccess;
}

}  // namespace platform
