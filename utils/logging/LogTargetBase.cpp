#include "utils/logging/LogTargetBase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/PlatformSettings.h"
#include "utils/logging/LogTargetDefaultUtils.h"

namespace ambrel {

namespace {

// Something other than a folder exists there (a folder of a marker's name does not count).
bool markerExists(const std::string& folder, const std::string& name) {
    std::string p = folder;
    return appendPath(p, name) && fileExistsAtPath(p);
}

// The default log folders belong to the console user and are not writable
// by others, even when a root process makes them.
void handToConsoleUser(const std::string& folder) {
    int fd = openLogFolder(folder);
    if (fd < 0) return;
    const auto& s = platform::PlatformSettings::get();
    if (geteuid() == 0) (void)!fchown(fd, s.consoleUid(), s.consoleGid());
    (void)!fchmod(fd, 0755);
    close(fd);
}

}  // namespace

LogTargetBase::LogTargetBase() { setDefaultValues(); }

LogTargetBase::~LogTargetBase() { closeStream(); }

void LogTargetBase::setDefaultValues() {
    separator_ = " | ";
    fileName_ = "AMBREL.log";
    path_.clear();
    fileUsable_ = true;
    setLogLevel(30);
    refCount_ = 0;
    streamOpen_ = false;
}

bool LogTargetBase::setIdentifier(const char* s) {
    if (!s) return false;
    identifier_ = s;
    return true;
}

void LogTargetBase::incrementRefCount() {
    std::lock_guard<std::mutex> g(refMutex_);
    ++refCount_;
}

void LogTargetBase::decrementRefCount() {
    std::lock_guard<std::mutex> g(refMutex_);
    if (refCount_ > 0) --refCount_;
}

int LogTargetBase::getRefCount() const {
    std::lock_guard<std::mutex> g(refMutex_);
    return refCount_;
}

void LogTargetBase::setLogLevel(int level) {
    level_ = level;
    std::string folder;
    if (!getMarkerLogsPath(folder) && !getTempPath(folder)) return;
    std::string stem = fileName_;
    removeFileExtension(stem);
    if (markerExists(folder, stem + ".trace")) {
        level_ = 10;
        return;
    }
    if (markerExists(folder, stem + ".debug")) {
        if (level > 20) level_ = 20;
        return;
    }
    if (markerExists(folder, "qup.trace")) {
        level_ = 10;
        return;
    }
    if (markerExists(folder, "qup.debug") && level > 20) level_ = 20;
}

bool LogTargetBase::setLogFile(const char* fileName, const char* folder) {
    std::string dir;
    if (!folder || !*folder) {
        std::string logs;
        if (!getTempPath(logs)) {
            fileUsable_ = false;
            return false;
        }
        std::string top = logs;
        appendPath(top, "Lumenfield");
        dir = top;
        appendPath(dir, "Orvel");
        if (!folderExitsAtPath(dir)) {
            bool made;
            {
                LogUserScope scope;
                made = scope.ok() && createDirectoryPath(dir);
            }
            if (made) {
                handToConsoleUser(top);
                handToConsoleUser(dir);
            }
        }
    } else {
        dir = folder;
    }
    path_ = dir;
    if (fileName && *fileName) {
        if (!isFileName(fileName) || !appendPath(path_, fileName)) {
            fileUsable_ = false;
            return false;
        }
    } else if (!appendPath(path_, fileName_)) {
        fileUsable_ = false;
        return false;
    }
    getFilePathBaseName(path_, fileName_);
    if (streamOpen_) {
        fileUsable_ = SetStreamHandle(stream_);
    } else {
        int probe = -1;
        fileUsable_ = SetStreamHandle(probe);
        if (probe >= 0) close(probe);
    }
    return fileUsable_;
}

bool LogTargetBase::SetStreamPath(const char* fileName) {
    std::string logs;
    if (!getTempPath(logs)) return false;
    if (fileName) appendPath(logs, fileName);
    path_ = logs;
    return true;
}

void LogTargetBase::closeStream() {
    if (stream_ >= 0) {
        close(stream_);
        stream_ = -1;
    }
}

bool LogTargetBase::cleanFile() {
    closeStream();
    if (!prepareLogPathForWrite(path_)) return false;
    bool created = false;
    int fd = openLogFile(path_, true, created);
    if (fd < 0) return false;
    close(fd);
    return true;
}

}  // namespace ambrel
