#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "identity/frame/LogTargetBase.h"

namespace tarvo::ryx::internal {

// The SDK's log file: one key=value line per message, redacted, rotated by
// age and size.
class LogTargetDefault : public LogTargetBase {
public:
    explicit LogTargetDefault(const std::string& identifier);
    bool SetStreamHandle() override;
    ~LogTargetDefault() override;
    bool onRegisterTarget() override;
    bool onUnregisterTarget() override;
    bool writeCodec(const char* sessionId, const char* codecId, const char* deviceId, const char* osUserId,
                    const char* extra) override;
    bool writeLog(Log_Level level, const char* sessionId, const char* domain, const char* subDomain,
                  const char* component, const char* errorId, const char* extra, const char* format,
                  va_list* args, unsigned long long timestamp) override;

    bool SetStreamPath();
    // "%Y-%m-%dT%X:mmm%z" of timestamp (milliseconds, 0 for now); the
    // seconds of that time become the last-line time.
    std::string getTimeStr(unsigned long long timestamp);
    static unsigned long long getCurrentThreadID();
    // Copies the file to its time-stamped name and empties it; with the write mutex held.
    bool SegmentLogFile();
    std::string formatLog(const char* sessionId, const char* subDomain, const char* component, const char* errorId,
                          std::string message, unsigned long long timestamp);
    std::string formatCodec(const char* sessionId, const char* codecId, const char* deviceId, const char* osUserId,
                            const char* extra);
    std::string getFormattedLogfromKeyValuePairs(const std::vector<std::pair<std::string, std::string>>& pairs) const;

    // The message as written: tokens and passwords replaced.
    static std::string RedactMessage(std::string message);

private:
    bool WriteStream(const std::string& line);
    bool cleanFile();
    // Rotates when the segment is old enough and, unless timeOnly, the file large enough.
    void RotateIfDue(bool timeOnly);

    unsigned long long mSegmentStart = 0;
    unsigned long long mLastLineTime = 0;
    std::mutex mWriteMutex;
};

}  // namespace tarvo::ryx::internal
