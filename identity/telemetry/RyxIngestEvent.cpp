#include "identity/telemetry/RyxIngestEvent.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>
#include <regex>
#include <utility>

#include "identity/frame/HttpUtils.h"
#include "identity/frame/RYXConfigSettings.h"
#include "identity/frame/RYXLibFactory.h"
#include "identity/frame/RYXZQDDataHelper.h"
#include "identity/frame/RyxLog.h"
#include "identity/frame/RyxSdkConstants.h"
#include "identity/frame/SessionIdGenerator.h"
#include "identity/platform/OSUtils.h"
#include "identity/telemetry/RyxIngestConfig.h"
#include "identity/telemetry/RyxIngestEventCountMonitor.h"
#include "identity/telemetry/RyxIngestFilterEvent.h"
#include "identity/telemetry/RyxIngestManager.h"

namespace tarvo::ryx::internal {

const char* const RyxIngestEvent::kComponentName = "RyxIngestEvent";

namespace {

using Keys = RyxIngestConstants;

std::mutex& SourcesMutex() {
    static std::mutex mutex;
    return mutex;
}

RyxIngestEventSources& TestSources() {
    static RyxIngestEventSources sources;
    return sources;
}

// A copy of the sources, the SDK's own where a test has put none.
RyxIngestEventSources Sources() {
    RyxIngestEventSources sources;
    {
        std::lock_guard<std::mutex> lock(SourcesMutex());
        sources = TestSources();
    }
    if (!sources.now) sources.now = [] { return std::chrono::system_clock::now(); };
    if (!sources.guid) sources.guid = [] { return HttpUtils::GenerateRandomGuid(); };
    if (!sources.sessionId) {
        sources.sessionId = [] {
            return std::string(RYXLibFactory::GetSessionIdGenerator()->GetSessionId());
        };
    }
    if (!sources.deviceId) sources.deviceId = [] { return RYXLibFactory::GetInstance()->GetDeviceID(); };
    return sources;
}

std::string FormatEventTime(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto seconds = floor<std::chrono::seconds>(when);
    const auto millis = duration_cast<microseconds>(when - seconds).count() / 1000;
    const std::time_t whole = system_clock::to_time_t(seconds);
    std::tm local{};
    localtime_r(&whole, &local);
    char date[32] = {};
    char offset[8] = {};
    char fraction[8] = {};
    std::strftime(date, sizeof(date), "%Y-%m-%dT%T", &local);
    std::strftime(offset, sizeof(offset), "%z", &local);
    std::snprintf(fraction, sizeof(fraction), ".%03d", static_cast<int>(millis));
    return std::string(date) + fraction + offset;
}

std::string Replaced(std::string text, char from, char to) {
    std::replace(text.begin(), text.end(), from, to);
    return text;
}

// The filter's answer; a failure inside it blocks the record.
bool AllowedOrFalse(const RyxIngestEventSubCategory& subCategory, int status,
                    const std::string& osError) noexcept {
    try {
        return RyxIngestFilterEvent::GetInstance()->IsEventAllowed(subCategory, RyxStatusCode(status),
                                                                   osError);
    } catch (...) {
        RyxLog(RyxLogError, RyxIngestEvent::kComponentName, "The event filter failed for status %d", status);
        return false;
    }
}

}  // namespace

RyxIngestEvent::RyxIngestEvent(const RyxIngestEventSubCategory& subCategory) : mSubCategory(subCategory) {
    const RyxIngestEventSources sources = Sources();
    RYXLibFactory* factory = RYXLibFactory::GetInstance();
    const RYXConfigSettings* config = factory->GetRYXConfigSettings();
    const std::optional<AppRuntimeConfig> runtime = factory->GetRYXAppRuntimeConfigSettings();

    mEventTime = FormatEventTime(sources.now());
    mDeviceName = factory->GetDeviceName();
    if (config) {
        mAppId = config->GetRYXAppId();
        mAppVersion = config->GetAppVersion();
        mClientScope = config->GetOZMClientScope();
        mClientId = config->GetOZMClientId();
    }
    GetOSName(mOSName);
    GetOSVersion(mOSVersion);
    mSdkName = kRyxIngestSdkName;
    mSdkVersion = kRyxIngestSdkVersion;
    mEventCount = 1;
    mEventGuid = sources.guid();
    const std::string session = sources.sessionId();
    mSessionId = session.substr(0, session.find('.'));
    if (RYXZQDDataHelper::GetZQDDeviceID(mZQDDeviceId) != 0) mZQDDeviceId.clear();
    mWorkflow = RyxIngestWorkflowNone;
    mEventType = RyxIngestEventTypeFailure;
    mDtsStart = mEventTime;
    mDtsEnd = mEventTime;
    mCategory = kRyxIngestCategory;
    mLanguage = runtime ? runtime->locale : std::string(Keys::mFallbackRuntimeLocale);
    mEnvironment = config ? config->GetEnvironment() : TarvoEnvironmentDiscover;
    mErrorDescription.clear();
    mForceSubmitBeforeClose = false;
}

std::string RyxIngestEvent::GetEventCurrentTime() { return FormatEventTime(Sources().now()); }

bool RyxIngestEvent::InitEventJson(Json::Value& record) {
    mDeviceGuid = Sources().deviceId();
    record[Keys::mEventTime] = mEventTime;
    record[Keys::mEventProject] = Keys::mTarvoProject;
    record[Keys::mEventEnvironment] = GetEnvironmentStr();
    record[Keys::mEventIngestType] = kRyxIngestIngestType;

    Json::Value& data = record[Keys::mEventData];
    data[Keys::mGuid] = mEventGuid;
    data[Keys::mSessionGuid] = mSessionId;
    data[Keys::mWorkflow] = RyxIngestConfig::ConvertEnumToStr(mWorkflow);
    data[Keys::mDtsStart] = mDtsStart;
    data[Keys::mDtsEnd] = mDtsEnd;
    data[Keys::mCategory] = mCategory;
    data[Keys::mSubcategory] = RyxIngestConfig::ConvertEnumToStr(mSubCategory);
    data[Keys::mType] = RyxIngestConfig::ConvertEnumToStr(mEventType);
    data[Keys::mSubType] = RyxIngestConfig::ConvertEnumToStr(mEventSubType);
    data[Keys::mLanguage] = mLanguage;
    const std::string userGuid = RyxIngestConfig::GetInstance()->GetUserGuid();
    if (!userGuid.empty()) data[Keys::mUserGuid] = userGuid;
    if (!mDeviceGuid.empty()) data[Keys::mDeviceGuid] = mDeviceGuid;
    if (!mZQDDeviceId.empty()) data[Keys::mZQDDeviceId] = mZQDDeviceId;
    data[Keys::mDevice] = mDeviceName;
    data[Keys::mAppName] = mAppId;
    data[Keys::mAppVersion] = mAppVersion;
    data[Keys::mPlatform] = GetPlatform();
    data[Keys::mOsVersion] = mOSVersion;
    data[Keys::mEnvName] = mSdkName;
    data[Keys::mEnvVersion] = mSdkVersion;
    data[Keys::mEventCount] = std::to_string(mEventCount);
    if (!mErrorDescription.empty()) data[Keys::mErrorDesc] = Replaced(mErrorDescription, ',', ';');

    if (!mDeviceGuid.empty() || !userGuid.empty()) return true;
    RyxLog(RyxLogError, kComponentName, "Neither a device identifier nor a user guid for event %s",
           mEventGuid.c_str());
    return false;
}

bool RyxIngestEvent::GetRyxIngestEventJson(Json::Value& record) {
    const bool complete = InitEventJson(record);
    GetEventInfoJson(record[Keys::mEventData]);
    return complete;
}

std::string RyxIngestEvent::GetEnvironmentStr() const {
    for (const auto& row : kRyxIngestEnvironmentTexts) {
        if (row.value == mEnvironment) return row.text;
    }
    RyxLog(RyxLogError, kComponentName, "No text for environment %d", static_cast<int>(mEnvironment));
    return kRyxIngestEnvironmentFallback;
}

std::string RyxIngestEvent::GetPlatform() { return kRyxIngestPlatform; }

std::string RyxIngestEvent::GetOzmClientScope() const { return Replaced(mClientScope, ',', '_'); }

std::string RyxIngestEvent::GetOzmClientScope(std::string scope) {
    return Replaced(std::move(scope), ',', '|');
}

std::string RyxIngestEvent::GetApiPathFromURI(std::string uri) {
    static const std::regex prefix("^(http|https)://[^/]+[/]?");
    return std::regex_replace(uri, prefix, "", std::regex_constants::format_first_only);
}

bool RyxIngestEvent::IsFetchStoragePrincipalEvent() const {
    return mSubCategory == RyxIngestEventSubCategory(410);
}

bool RyxIngestEvent::IsFetchStorageProxyEvent() const {
    return mSubCategory == RyxIngestEventSubCategory(411) || mSubCategory == RyxIngestEventSubCategory(412);
}

bool RyxIngestEvent::ValidateEvent(const RyxIngestEventSubCategory& subCategory, const RyxStatusCode& status,
                                   const int64_t& osError) {
    return RyxIngestFilterEvent::GetInstance()->IsEventAllowed(subCategory, status, std::to_string(osError));
}

bool RyxIngestEvent::ValidateEvent(const RyxIngestEventSubCategory& subCategory, const int& status,
                                   const std::string& osError) {
    return AllowedOrFalse(subCategory, status, osError);
}

bool RyxIngestEvent::ValidateEvent(const RyxIngestEventSubCategory& subCategory, const int& status) {
    static const std::string kNoOsError = "0";
    return AllowedOrFalse(subCategory, status, kNoOsError);
}

void RyxIngestEvent::ReportSuccessEvent(const RyxIngestEventSubCategory& subCategory,
                                        const RyxIngestWorkflow& workflow) {
    if (!RyxIngestManager::IngestRunning()) return;
    RyxIngestEventCountMonitor::GetInstance()->IncrementSuccessEventCount(subCategory, workflow);
}

void RyxIngestEvent::SetSourcesForTesting(RyxIngestEventSources sources) {
    std::lock_guard<std::mutex> lock(SourcesMutex());
    TestSources() = std::move(sources);
}

}  // namespace tarvo::ryx::internal
