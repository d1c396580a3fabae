#include "identity/telemetry/LogControl.h"

#include "identity/platform/StringUtils.h"

namespace tarvo::ryx::internal {

const char* const LogControl::kLevelMember = "level";

void LogControl::Deserialize(Json::Value& logControl) {
    // Compared in this order; the first match wins.
    static const struct {
        const char* name;
        uint32_t level;
    } kLevels[] = {{"all", 0},   {"debug", 20}, {"error", 50}, {"fatal", 60},
                   {"info", 30}, {"none", 70},  {"trace", 10}, {"warn", 40}};
    try {
        mLevelName = logControl.isObject() ? logControl.get(kLevelMember, "").asString() : std::string();
    } catch (const std::exception&) {
        mLevelName.clear();
    }
    for (const auto& entry : kLevels) {
        if (StringUtils::CompareStr(mLevelName, entry.name)) {
            mLogLevel = entry.level;
            return;
        }
    }
    mLogLevel = 30;
    mLevelName = "info";
}

}  // namespace tarvo::ryx::internal
