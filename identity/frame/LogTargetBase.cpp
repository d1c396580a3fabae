#include "identity/frame/LogTargetBase.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "identity/frame/RyxJson.h"
#include "identity/platform/OSUtils.h"
#include "identity/storage/FileHandlingUtils.h"
#include "identity/telemetry/LogControl.h"
#include "identity/telemetry/LogControlFile.h"
#include "platform/PlatformSettings.h"

namespace tarvo::ryx::internal {

namespace {

const char kDefaultLogFileName[] = "RYXClientDefault.log";
const char kOverwriteLogControl[] = "OverwriteRyxLogControl.config";

bool Exists(const std::string& folder, const std::string& name) {
    std::string path = folder;
    return FileHandlingUtils::AppendPath(path, name) && FileHandlingUtils::FileExistsAtPath(path);
}

// The saved log level of domain; false when there is none that parses.
bool ReadLogControlLevel(const std::string& folder, const std::string& domain, Log_Level& level) {
    try {
        std::string path = folder;
        std::string text;
        if (!FileHandlingUtils::AppendPath(path, LogControlFileName(domain)) ||
            !FileHandlingUtils::ReadContentOfFile(path, text))
            return false;
        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        Json::Value value;
        std::string errors;
        if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) return false;
        LogControl control;
        control.Deserialize(value, false);
        level = static_cast<Log_Level>(control.GetLogLevel());
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

LogTargetBase::~LogTargetBase() { CloseStream(); }

void LogTargetBase::setDefaultValues() {
    mSeparator = " ";
    mFileName = kDefaultLogFileName;
    mLogFilePath.clear();
    mLevel = LOG_LEVEL_INFO;
    mTimeSegment = 1800;
    mEnabled = true;
    mRegistered = false;
}

void LogTargetBase::setLogLevel(Log_Level level, const std::string& domain) {
    mLevel = level;
    std::string folder;
    if (GetTempPathForWritingLogs(folder) != 0 && folder.empty()) return;
    const bool overwrite = Exists(folder, kOverwriteLogControl);
    if (!domain.empty() && !overwrite) {
        Log_Level saved = mLevel;
        if (ReadLogControlLevel(folder, domain, saved)) {
            mLevel = saved;
            return;
        }
    }
    std::string trace = mFileName;
    std::string debug = mFileName;
    FileHandlingUtils::ChangeFileExtension(trace, "trace");
    FileHandlingUtils::ChangeFileExtension(debug, "debug");
    if (Exists(folder, trace)) {
        mLevel = LOG_LEVEL_TRACE;
    } else if (Exists(folder, debug)) {
        if (mLevel > LOG_LEVEL_DEBUG) mLevel = LOG_LEVEL_DEBUG;
    } else if (Exists(folder, "qup.trace")) {
        mLevel = LOG_LEVEL_TRACE;
    } else if (Exists(folder, "qup.debug")) {
        if (mLevel > LOG_LEVEL_DEBUG) mLevel = LOG_LEVEL_DEBUG;
    }
}

bool LogTargetBase::setLogFile(const std::string& fileName, const std::string& folder) {
    const std::string name = fileName.empty() ? mFileName : fileName;
    if (!FileHandlingUtils::IsFileName(name)) {
        mEnabled = false;
        return false;
    }
    std::string path;
    if (folder.empty()) {
        // The log folder is made (0700, the console user's) when missing.
        if (GetTempPathForWritingLogs(path) != 0 && path.empty()) {
            mEnabled = false;
            return false;
        }
        if (!FileHandlingUtils::FolderExistsAtPath(path)) {
            mEnabled = false;
            return false;
        }
    } else {
        path = folder;
    }
    if (!FileHandlingUtils::AppendPath(path, name)) {
        mEnabled = false;
        return false;
    }
    CloseStream();
    mLogFilePath = path;
    FileHandlingUtils::GetFilePathBaseName(path, mFileName);
    if (mRegistered) {
        mEnabled = SetStreamHandle();
    } else {
        const int probe = OpenLogFile(mLogFilePath);
        mEnabled = probe >= 0;
        if (probe >= 0) ::close(probe);
    }
    return mEnabled;
}

int LogTargetBase::OpenLogFile(const std::string& path) {
    // A root process gives a file it makes to the console user, who keeps writing it.
    bool created = false;
    const int fd = OpenOrCreateFile(path, O_RDWR | O_APPEND, 0600, false, &created);
    if (fd < 0) return -1;
    // Only the user may read or forge the sign-in lines.
    if (created && fchmod(fd, 0600) != 0)
        std::fprintf(stderr, "\n Error Set File permissions. errno = %s", std::strerror(errno));
    return fd;
}

void LogTargetBase::CloseStream() {
    if (mStream >= 0) ::close(mStream);
    mStream = -1;
}

int LogTargetBase::incrementRefCount() {
    std::lock_guard<std::mutex> lock(mRefCountMutex);
    return ++mRefCount;
}

int LogTargetBase::decrementRefCount() {
    std::lock_guard<std::mutex> lock(mRefCountMutex);
    return --mRefCount;
}

int LogTargetBase::getRefCount() {
    std::lock_guard<std::mutex> lock(mRefCountMutex);
    return mRefCount;
}

}  // namespace tarvo::ryx::internal
