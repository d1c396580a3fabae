#pragma once

#include <cstdint>
#include <string>

#include "identity/frame/RyxJson.h"

namespace tarvo::ryx::internal {

// The server's log settings. Only the level is read so far.
class LogControl {
public:
    // Reads the level name of the log-control object (letter case ignored);
    // a missing, unknown or non-text name gives 30. Writes no log line: the
    // logger reads this record while it holds its own lock.
    void Deserialize(Json::Value& logControl);
    uint32_t GetLogLevel() const { return mLogLevel; }
    const std::string& GetLevelName() const { return mLevelName; }

    // The member that holds the level name.
    static const char* const kLevelMember;

private:
    uint32_t mLogLevel = 30;
    std::string mLevelName = "info";
};

}  // namespace tarvo::ryx::internal
