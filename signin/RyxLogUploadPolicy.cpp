#include "signin/RyxLogUploadPolicy.h"

#include <sstream>

#include "identity/frame/RyxJson.h"
#include "identity/frame/RyxLog.h"
#include "identity/frame/RyxSdkConstants.h"
#include "identity/telemetry/LogControl.h"

namespace tarvo::ryxcontroller {

namespace {
namespace ri = ryx::internal;
const char* const kComponent = ri::RyxControllerConstants::kControllerComponent;
}  // namespace

LogPostingSettings LogPostingSettingsFromText(const std::string* text) {
    ri::LogControl control;
    if (text) {
        ri::Json::Value root;
        ri::Json::CharReaderBuilder builder;
        std::string errors;
        std::istringstream in(*text);
        bool parsed = false;
        try {
            parsed = ri::Json::parseFromStream(builder, in, &root, &errors);
        } catch (...) {
            parsed = false;
        }
        if (parsed) {
            control.Deserialize(root);
        } else {
            ri::RyxLog(ri::RyxLogError, kComponent, "RecurringLogPosting: the log settings are no JSON, defaults apply");
        }
    }
    LogPostingSettings settings;
    settings.minUploadKiB = control.GetMinFileUploadSize();
    settings.maxUploadKiB = control.GetMaxFileUploadSize();
    settings.uploadIntervalMs = control.GetUploadInterval();
    settings.uploadOnSessionStart = control.GetUploadOnSessionStart();
    if (settings.minUploadKiB < ri::LogControl::kSmallestMinUploadSize) {
        settings.minUploadKiB = ri::LogControl::kSmallestMinUploadSize;
        ri::RyxLog(ri::RyxLogInfo, kComponent, "RecurringLogPosting: minimum upload size raised to %llu",
                   static_cast<unsigned long long>(settings.minUploadKiB));
    }
    if (settings.minUploadKiB > ri::LogControl::kLargestMinUploadSize) {
        settings.minUploadKiB = ri::LogControl::kLargestMinUploadSize;
        ri::RyxLog(ri::RyxLogInfo, kComponent, "RecurringLogPosting: minimum upload size lowered to %llu",
                   static_cast<unsigned long long>(settings.minUploadKiB));
    }
    if (settings.maxUploadKiB > ri::LogControl::kLargestMaxUploadSize) {
        settings.maxUploadKiB = ri::LogControl::kLargestMaxUploadSize;
        ri::RyxLog(ri::RyxLogInfo, kComponent, "RecurringLogPosting: maximum upload size lowered to %llu",
                   static_cast<unsigned long long>(settings.maxUploadKiB));
    }
    if (settings.uploadIntervalMs < ri::LogControl::kSmallestUploadInterval) {
        settings.uploadIntervalMs = ri::LogControl::kSmallestUploadInterval;
        ri::RyxLog(ri::RyxLogInfo, kComponent, "RecurringLogPosting: upload interval raised to %llu ms",
                   static_cast<unsigned long long>(settings.uploadIntervalMs));
    }
    if (settings.uploadIntervalMs > ri::LogControl::kLargestUploadInterval) {
        settings.uploadIntervalMs = ri::LogControl::kLargestUploadInterval;
        ri::RyxLog(ri::RyxLogInfo, kComponent, "RecurringLogPosting: upload interval lowered to %llu ms",
                   static_cast<unsigned long long>(settings.uploadIntervalMs));
    }
    return settings;
}

LogUploadAnswer ClassifyLogUploadAnswer(int httpCode) {
    switch (httpCode) {
        case 200:
        case 201:
        case 204:
            return LogUploadAnswer::Sent;
        case 413:
            return LogUploadAnswer::TooLarge;
        case 401:
            return LogUploadAnswer::Unauthorized;
        default:
            return LogUploadAnswer::Failed;
    }
}

}  // namespace tarvo::ryxcontroller
