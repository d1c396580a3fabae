#pragma once

#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>

#include "identity/frame/Logger.h"

namespace tarvo::ryx::internal {

// A destination of SDK log lines with its level, file and time segment.
class LogTargetBase {
public:
    LogTargetBase() { setDefaultValues(); }
    virtual bool SetStreamHandle() = 0;
    virtual ~LogTargetBase();
    virtual bool onRegisterTarget() = 0;
    virtual bool onUnregisterTarget() = 0;
    virtual bool writeCodec(const char* sessionId, const char* codecId, const char* deviceId, const char* osUserId,
                            const char* extra) = 0;
    // args may be null: the format is then the message.
    virtual bool writeLog(Log_Level level, const char* sessionId, const char* domain, const char* subDomain,
                          const char* component, const char* errorId, const char* extra, const char* format,
                          va_list* args, unsigned long long timestamp) = 0;

    void setDefaultValues();
    // The given level, unless the saved log settings of domain (without
    // "OverwriteRyxLogControl.config") or a marker file in the log folder say otherwise.
    void setLogLevel(Log_Level level, const std::string& domain);
    Log_Level getLogLevel() const { return mLevel; }
    void setIdentifier(const std::string& identifier) { mIdentifier = identifier; }
    const std::string& getIdentifier() const { return mIdentifier; }
    long long getTimeFileSegment() const { return mTimeSegment; }
    // fileName must be a bare file name (empty: the current one); an empty
    // folder is the SDK log folder. False, and for a bad name or folder
    // disabled, when the file cannot be used.
    bool setLogFile(const std::string& fileName, const std::string& folder);
    const std::string& getLogFilePath() const { return mLogFilePath; }
    bool isEnabled() const { return mEnabled; }

    int incrementRefCount();
    int decrementRefCount();
    int getRefCount();

protected:
    // Opens path for appending without following a link; a file it creates
    // gets mode 0600 (and, in a root process, the console user as owner).
    // -1 when path is not a regular file that can be opened (read and write).
    static int OpenLogFile(const std::string& path);
    void CloseStream();

    std::string mIdentifier;
    std::string mSeparator;
    std::string mFileName;
    std::string mLogFilePath;
    Log_Level mLevel = LOG_LEVEL_INFO;
    long long mTimeSegment = 1800;
    int mStream = -1;
    bool mEnabled = true;
    bool mRegistered = false;

private:
    int mRefCount = 0;
    std::mutex mRefCountMutex;
};

}  // namespace tarvo::ryx::internal
