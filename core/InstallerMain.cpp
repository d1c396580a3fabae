#include "core/InstallerMain.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "core/AppLog.h"
#include "core/ApplicationContext.h"
#include "core/QVBSException.h"
#include "core/QVDAXInterfaceHelper.h"
#include "installed/ZQAppsLib.h"
#include "platform/FileModes.h"
#include "platform/InterruptSignals.h"

namespace {

// Standard error goes to the null device for the whole run; the original
// descriptor comes back on every return path.
class StderrToNull {
public:
    StderrToNull() {
        // Close-on-exec: programs the run starts must not inherit the real standard error.
        saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        std::fflush(stderr);
        int null = open("/dev/null", O_WRONLY | O_APPEND | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, STDERR_FILENO);
            close(null);
        }
    }
    ~StderrToNull() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }

private:
    int saved_ = -1;
};

void printExitCode(int code) {
    std::fprintf(stdout, "Exit Code: %d          \n", code);
    std::fflush(stdout);
}

// Ends the run after a failure: the log line is written by a context, so
// one is made again when the failure already destroyed it.
int endWithError(int code, bool logSomethingBad) {
    try {
        ApplicationContext& context = ApplicationContext::getInstance();
        if (logSomethingBad) LF_APPLOG(50, "main", "Something bad occured.");
        printExitCode(code);
        context.finalize();
    } catch (...) {
    }
    ApplicationContext::deleteInstance();
    return code;
}

int runInstaller(int count, char** args) {
    // The installed-products library sits above lf_installed, so its language
    // check reaches the uninstall check through this hook.
    ZQAppsLib::SetProductLanguageCheck(&tarvo::QVDAXInterfaceHelper::installedInLanguage);
    try {
        bool quitNow = false;
        ApplicationContext& context = ApplicationContext::getInstance();
        if (context.initialize(count, args, quitNow)) {
            if (quitNow) {
                ApplicationContext::deleteInstance();
                return 0;
            }
            context.startWorkflow();
            context.finalize();
            int code = context.getExitCode();
            ApplicationContext::deleteInstance();
            return code;
        }
        ApplicationContext::deleteInstance();
    } catch (const QVBSException& e) {
        int code = e.getCode() == 0 ? 1 : e.getCode();
        return endWithError(code, false);
    } catch (...) {
        return endWithError(1, true);
    }
    return endWithError(1, true);
}

}  // namespace

int processStatusForExitCode(int code) { return code >= 0 && code <= 255 ? code : 1; }

int InstallerMain(int count, char** args) {
    platform::MaskGroupAndOtherWritesAsRoot();
    StderrToNull quiet;
    platform::WatchInterrupts(&ApplicationContext::interrupt);
    const int code = runInstaller(count, args);
    platform::StopWatchingInterrupts();
    // An interrupted run ends as shells report a signal, whatever its view
    // recorded: never 0.
    if (const int signal = platform::InterruptSignal()) {
        std::fprintf(stdout, "Interrupted by signal %d.\n", signal);
        std::fflush(stdout);
        return 128 + signal;
    }
    return processStatusForExitCode(code);
}
