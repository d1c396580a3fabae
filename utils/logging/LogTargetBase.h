#pragma once

#include <cstdarg>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace ambrel {

// A header block handed to logHeader: merged into the target's own header,
// or written as it is.
struct stLogHeader {
    std::string title;
    std::map<std::string, std::string> fields;
    std::string footer;
    bool merge = false;
};

// Abstract log target the core registers and writes to: a log file with its
// level and name. `arguments` is a pointer to a started va_list, or null
// when the format is the message itself. The stream is a file descriptor,
// -1 while closed.
class LogTargetBase {
public:
    LogTargetBase();
    virtual bool SetStreamHandle(int& stream) = 0;
    virtual ~LogTargetBase();
    virtual bool onRegisterTarget() = 0;
    virtual bool onUnregisterTarget() = 0;
    virtual bool writeLog(int level, const char* sessionId, const char* domain, const char* subDomain,
                          const char* component, const char* extra1, const char* extra2, const char* format,
                          va_list* arguments, int64_t timeMs, bool lock) = 0;
    virtual void logHeader(int level, const char* sessionId, const char* domain, const char* subDomain,
                           const char* component, const stLogHeader* header, bool lock) = 0;

    void setDefaultValues();
    bool setIdentifier(const char* s);
    const std::string& getIdentifier() const { return identifier_; }
    int getLogLevel() const { return level_; }
    // Sets the level, then lets the marker files raise it.
    void setLogLevel(int level);
    // Chooses the log file (a bare name) in a folder (default: the user's
    // logs folder + "/Lumenfield/Orvel") and tests that it can be opened.
    bool setLogFile(const char* fileName, const char* folder);
    bool SetStreamPath(const char* fileName);
    // Closes the stream and empties the log file.
    bool cleanFile();

    const std::string& getFileName() const { return fileName_; }
    const std::string& getPath() const { return path_; }

    void incrementRefCount();
    void decrementRefCount();
    int getRefCount() const;

protected:
    void closeStream();

    std::string identifier_;
    std::string separator_;
    std::string fileName_;
    std::string path_;
    int level_ = 30;
    int stream_ = -1;
    bool fileUsable_ = true;
    bool streamOpen_ = false;

private:
    int refCount_ = 0;
    mutable std::mutex refMutex_;
};

}  // namespace ambrel
