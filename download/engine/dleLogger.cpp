#include "download/engine/dleLogger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <mutex>

#include "platform/FdIO.h"
#include "platform/PlatformSettings.h"
#include "utils/FileUtils.h"
#include "utils/logging/LogTargetDefault.h"
#include "utils/logging/LogTargetDefaultUtils.h"
#include "utils/logging/LoggingCore.h"

namespace {

const char* kTargetId = "GDE";

std::mutex& logMutex() {
    static std::mutex m;
    return m;
}
std::unique_ptr<ambrel::Logger>& theLogger() {
    static std::unique_ptr<ambrel::Logger> logger;
    return logger;
}
std::unique_ptr<ambrel::LogTargetDefault>& theTarget() {
    static std::unique_ptr<ambrel::LogTargetDefault> target;
    return target;
}

// Walks the folders below the Logs folder without following a link and
// hands the three log folders to the console user, 0755: an elevated helper
// writes this log in the user's home, where the user may plant links.
bool secureFolders(const std::string& logs) {
    platform::OwnedFd current(open(logs.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (current.get() < 0) return false;
    const auto& settings = platform::PlatformSettings::get();
    for (const char* part : {"Lumenfield", "Orvel", "TarvoDownload"}) {
        platform::OwnedFd next(openat(current.get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) return false;
        if (geteuid() == 0 && !settings.consoleUser().empty()) {
            (void)!fchown(next.get(), settings.consoleUid(), settings.consoleGid());
        }
        struct stat st;
        if (fstat(next.get(), &st) == 0 && (geteuid() == 0 || st.st_uid == geteuid())) (void)!fchmod(next.get(), 0755);
        current.swap(next);
    }
    return true;
}

}  // namespace

std::string dleLogger::logFolder() {
    std::string logs;
    if (!AMBRELUtils::FileUtils::GetDirectoryPath(AMBRELUtils::FileUtils::kUserLogs, logs)) return "";
    return logs + "/Lumenfield/Orvel/TarvoDownload";
}

void dleLogger::initLogger() {
    std::lock_guard<std::mutex> hold(logMutex());
    if (theLogger()) return;
    std::string logs;
    bool folderReady = false;
    if (AMBRELUtils::FileUtils::GetDirectoryPath(AMBRELUtils::FileUtils::kUserLogs, logs)) {
        const std::string folder = logs + "/Lumenfield/Orvel/TarvoDownload";
        {
            ambrel::LogUserScope scope;
            folderReady = scope.ok() && ambrel::createDirectoryPath(folder);
        }
        folderReady = folderReady && secureFolders(logs);
        if (folderReady) {
            auto target = std::make_unique<ambrel::LogTargetDefault>(kTargetId);
            if (target->setLogFile("DLM.log", folder.c_str())) {
                target->setLogLevel(30);
                if (ambrel::LoggingCore::getInstance().registerTarget(target.get())) theTarget() = std::move(target);
            }
        }
    }
    // Without a usable folder the logger still exists; its lines go nowhere.
    theLogger() = std::make_unique<ambrel::Logger>(kTargetId);
}

ambrel::Logger* dleLogger::getCurrentLogger() {
    {
        std::lock_guard<std::mutex> hold(logMutex());
        if (theLogger()) return theLogger().get();
    }
    initLogger();
    std::lock_guard<std::mutex> hold(logMutex());
    return theLogger().get();
}

void dleLogger::closeLogger() {
    std::lock_guard<std::mutex> hold(logMutex());
    if (theTarget()) {
        ambrel::LoggingCore::getInstance().unregisterTarget(theTarget().get());
        theTarget().reset();
    }
    theLogger().reset();
}
