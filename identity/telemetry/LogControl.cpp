#include "identity/telemetry/LogControl.h"

#include "identity/frame/RyxLog.h"
#include "identity/frame/RyxSdkConstants.h"
#include "identity/platform/StringUtils.h"

namespace tarvo::ryx::internal {

namespace {
using K = RyxServerSettingsConstants;
}  // namespace

void LogControl::SetFallbackValues() {
    mLogLevel = 30;
    mMinUploadSize = 500;
    mMaxUploadSize = 1000;
    mUploadInterval = 86400000;
    mUploadOnSessionStart = true;
    mSecondFlag = true;
}

void LogControl::Deserialize(Json::Value& logControl, bool writeErrorLine) {
    try {
        mLevelName = logControl.get(K::kLogLevel, "").asString();
        bool matched = false;
        for (const auto& entry : kRyxLogLevelNames) {
            if (StringUtils::CompareStr(mLevelName, entry.text)) {
                mLogLevel = static_cast<uint32_t>(entry.value);
                matched = true;
                break;
            }
        }
        if (!matched) {
            mLogLevel = 30;
            mLevelName = kRyxDefaultLogLevelName;
        }
        mMinUploadSize = logControl.get(K::kLogMinUploadSize, Json::UInt64(mMinUploadSize)).asUInt64();
        mMaxUploadSize = logControl.get(K::kLogMaxUploadSize, Json::UInt64(mMaxUploadSize)).asUInt64();
        mUploadInterval = logControl.get(K::kLogUploadInterval, Json::UInt64(mUploadInterval)).asUInt64();
        mUploadOnSessionStart = logControl.get(K::kLogUploadOnSessionStart, mUploadOnSessionStart).asBool();
        mSecondFlag = logControl.get(K::kLogSecondFlag, mSecondFlag).asBool();
    } catch (const Json::LogicError& error) {
        SetFallbackValues();
        if (writeErrorLine)
            RyxLog(RyxLogError, K::kLogControlComponent, "Log control not read, defaults apply: %s", error.what());
    }
}

Json::Value LogControl::ToJson() const {
    Json::Value object(Json::objectValue);
    object[K::kLogLevel] = mLevelName;
    object[K::kLogMinUploadSize] = Json::UInt64(mMinUploadSize);
    object[K::kLogMaxUploadSize] = Json::UInt64(mMaxUploadSize);
    object[K::kLogUploadInterval] = Json::UInt64(mUploadInterval);
    object[K::kLogUploadOnSessionStart] = mUploadOnSessionStart;
    object[K::kLogSecondFlag] = mSecondFlag;
    return object;
}

}  // namespace tarvo::ryx::internal
