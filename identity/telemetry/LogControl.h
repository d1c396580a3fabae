#pragma once

#include <cstdint>
#include <string>

#include "identity/frame/RyxJson.h"
#include "identity/frame/RyxSdkConstants.h"
#include "identity/frame/RyxSdkTiming.h"

namespace tarvo::ryx::internal {

// The server's log settings: the SDK log level and the bounds of the log upload.
class LogControl {
public:
    // Fixed bounds of the log upload; neither read from the server nor saved.
    static constexpr uint64_t kSmallestUploadInterval = 1800000;
    static constexpr uint64_t kSmallestMinUploadSize = 0;
    static constexpr uint64_t kLargestMaxUploadSize = 2000;
    // The upload deadlines are steady-clock time points: no longer interval.
    static constexpr uint64_t kLargestUploadInterval = kRyxSdkLongestIntervalMs;
    // The largest minimum whose count of bytes fits 64 bits.
    static constexpr uint64_t kLargestMinUploadSize = (uint64_t{1} << 54) - 1;

    // Reads the log-control object over the current fields. A member of the
    // wrong type restores the fallback values (the level name stays as read)
    // and, when writeErrorLine, writes one error line. The logger passes
    // false: it reads its saved file while it holds the logger lock.
    void Deserialize(Json::Value& logControl, bool writeErrorLine = true);

    // The six saved members, level name first.
    Json::Value ToJson() const;

    uint32_t GetLogLevel() const { return mLogLevel; }
    const std::string& GetLevelName() const { return mLevelName; }
    uint64_t GetMinFileUploadSize() const { return mMinUploadSize; }
    uint64_t GetMaxFileUploadSize() const { return mMaxUploadSize; }
    uint64_t GetUploadInterval() const { return mUploadInterval; }
    bool GetUploadOnSessionStart() const { return mUploadOnSessionStart; }
    bool GetSecondFlag() const { return mSecondFlag; }

private:
    void SetFallbackValues();

    uint32_t mLogLevel = 30;
    std::string mLevelName = kRyxDefaultLogLevelName;
    uint64_t mMinUploadSize = 500;
    uint64_t mMaxUploadSize = 1000;
    uint64_t mUploadInterval = 86400000;
    bool mUploadOnSessionStart = true;
    bool mSecondFlag = true;
};

}  // namespace tarvo::ryx::internal
