#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "identity/frame/RyxJson.h"
#include "identity/frame/RyxStatusCode.h"
#include "identity/frame/TarvoEndpointConfig.h"
#include "identity/telemetry/RyxIngestTypes.h"

namespace tarvo::ryx::internal {

// Where a new record takes its time, GUID, session id and, when its JSON
// is built, the device identifier. Tests replace them; an empty member
// keeps the SDK's own source.
struct RyxIngestEventSources {
    std::function<std::chrono::system_clock::time_point()> now;
    std::function<std::string()> guid;
    std::function<std::string()> sessionId;
    std::function<std::string()> deviceId;
};

// One telemetry record: the envelope common to every kind, captured when the
// record is made, and the kind's own members (GetEventInfoJson). Every
// member is written as a JSON string.
class RyxIngestEvent {
public:
    virtual ~RyxIngestEvent() = default;

    // The subclass's members, written into the record's data object.
    virtual void GetEventInfoJson(Json::Value& data) = 0;

    // Local time as "%Y-%m-%dT%T", "." and three digits of milliseconds, then "%z".
    static std::string GetEventCurrentTime();

    // Writes the envelope into record; false (after an error line) when
    // neither a device identifier nor a user guid is known, with every other
    // member written all the same.
    bool InitEventJson(Json::Value& record);
    // The envelope and the subclass's members; the result of InitEventJson.
    bool GetRyxIngestEventJson(Json::Value& record);

    std::string GetEnvironmentStr() const;
    static std::string GetPlatform();
    // The event's client scope with ',' as '_'; a given scope with ',' as '|'.
    std::string GetOzmClientScope() const;
    static std::string GetOzmClientScope(std::string scope);
    // The URI without "http(s)://host" and at most one '/' after it.
    static std::string GetApiPathFromURI(std::string uri);

    bool IsFetchStoragePrincipalEvent() const;
    bool IsFetchStorageProxyEvent() const;
    bool IsForceSubmitBeforeClose() const { return mForceSubmitBeforeClose; }
    // Marks the record to go out before the SDK closes.
    void SetForceSubmitBeforeClose() { mForceSubmitBeforeClose = true; }

    // Whether records of this kind may be sent (the blocked-event filter).
    static bool ValidateEvent(const RyxIngestEventSubCategory& subCategory, const RyxStatusCode& status,
                              const int64_t& osError);
    // These two answer false after one error line when the filter fails.
    static bool ValidateEvent(const RyxIngestEventSubCategory& subCategory, const int& status,
                              const std::string& osError);
    static bool ValidateEvent(const RyxIngestEventSubCategory& subCategory, const int& status);

    // Counts one success while telemetry runs.
    static void ReportSuccessEvent(const RyxIngestEventSubCategory& subCategory,
                                   const RyxIngestWorkflow& workflow);

    // Replaces the sources until called again (an empty record restores them all).
    static void SetSourcesForTesting(RyxIngestEventSources sources);

    static const char* const kComponentName;

protected:
    explicit RyxIngestEvent(const RyxIngestEventSubCategory& subCategory);

    std::string mEventTime;
    std::string mEventGuid;
    std::string mSessionId;
    RyxIngestWorkflow mWorkflow = RyxIngestWorkflowNone;
    std::string mDtsStart;
    std::string mDtsEnd;
    std::string mCategory;
    RyxIngestEventType mEventType = RyxIngestEventTypeFailure;
    RyxIngestEventSubType mEventSubType = RyxIngestEventSubType(0);
    RyxIngestEventSubCategory mSubCategory;
    std::string mLanguage;
    std::string mDeviceGuid;
    std::string mZQDDeviceId;
    std::string mErrorDescription;
    uint64_t mEventCount = 1;
    std::string mDeviceName;
    std::string mAppId;
    std::string mAppVersion;
    std::string mOSName;
    std::string mOSVersion;
    std::string mSdkName;
    std::string mSdkVersion;
    std::string mClientScope;
    std::string mClientId;
    TarvoEnvironment mEnvironment = TarvoEnvironmentDiscover;
    bool mForceSubmitBeforeClose = false;
};

}  // namespace tarvo::ryx::internal
