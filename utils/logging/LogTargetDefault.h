#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "utils/logging/BinaryLock.h"
#include "utils/logging/LogTargetBase.h"

namespace ambrel {

// The log file target: filters by level, masks tokens and credentials,
// formats one line of eleven fields and appends it to the file under the
// file's cross-process writer lock. A grown file is moved into a dated
// segment; old segments are pruned.
class LogTargetDefault : public LogTargetBase {
public:
    explicit LogTargetDefault(const char* identifier);
    ~LogTargetDefault() override;

    bool SetStreamHandle(int& stream) override;
    bool onRegisterTarget() override;
    bool onUnregisterTarget() override;
    bool writeLog(int level, const char* sessionId, const char* domain, const char* subDomain,
                  const char* component, const char* extra1, const char* extra2, const char* format,
                  va_list* arguments, int64_t timeMs, bool lock) override;
    void logHeader(int level, const char* sessionId, const char* domain, const char* subDomain,
                   const char* component, const stLogHeader* header, bool lock) override;
    virtual void WriteStream(const char* text);

    void formatLog(int64_t timeMs, int level, const char* sessionId, const char* domain, const char* subDomain,
                   const char* component, const char* extra1, const char* extra2, const std::string& message,
                   std::string& line);
    void getTimeStr(int64_t timeMs, char* buffer);
    std::string getCurrentThreadID() const;
    static std::string getLogLevelString(int level);
    void hideDataOfXMLTag(const char* message, std::string& out) const;
    static void hideDataOfXMLTagHelper(std::string& text, size_t start, size_t end, size_t openLength);

    // Size check: moves a file past its limit into a dated segment.
    bool SegmentLogFile(bool flag);
    // Deletes stem-named entries of the folder except the current file and
    // the n newest segments of the last n days; always false.
    bool removeLogFilesExceptLastN(int n);

    const std::map<std::string, std::string>& headerFields() const { return headerFields_; }
    // For tests: pretend the last size check happened at `seconds`.
    void setSegmentCheckTime(int64_t seconds) { segmentCheckTime_ = seconds; }

private:
    void initializeXMLTagNameList();
    void initializeHeader();

    // The writer lock keeps processes apart; this keeps the threads of one
    // apart in a way the thread checker also sees.
    std::recursive_mutex threadMutex_;
    std::unique_ptr<BinaryLock> writerLock_;
    std::string headerTitle_;
    std::map<std::string, std::string> headerFields_;
    std::string headerFooter_;
    bool headerPending_ = false;
    bool threadIds_ = true;
    int64_t segmentCheckTime_ = 0;
    int64_t lastLineTime_ = 0;
    std::vector<std::string> maskedTags_;
};

}  // namespace ambrel
