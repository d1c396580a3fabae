#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "identity/frame/RyxStatusCode.h"
#include "identity/telemetry/RyxIngestTypes.h"

// The records that cross the SDK's public interface. The SDK creates them and
// hands them out as shared pointers; the host only reads them, apart from the
// web-page answer (WorkflowResult), which the host builds.

namespace tarvo::ryx {

// The result of a public call: the status (0 of RyxStatusCodeCategory until
// an operation sets it) and the value (null until set). Copying shares the value.
template <typename T>
struct APIStatusResult {
    std::error_code status = make_error_code(RyxSuccess);
    std::shared_ptr<T> value;
};

// The cached access token is a text.
template <>
struct APIStatusResult<std::string> {
    std::error_code status = make_error_code(RyxSuccess);
    std::string value;
};

using internal::OperatingMode;

// The user's profile as the host receives it. A default profile has empty
// texts and zero numbers.
class RyxProfile {
public:
    RyxProfile() = default;
    RyxProfile(const std::string& userProfile, const std::string& profileId, uint64_t currentTimestamp,
               uint64_t refreshInterval, OperatingMode operatingMode, const std::string& deviceId,
               uint64_t controlProfileCreationTimestamp);

    // JSON text.
    const std::string& GetUserProfile() const { return mUserProfile; }
    void UpdateUserProfile(const std::string& userProfile) { mUserProfile = userProfile; }
    const std::string& GetRyxProfileId() const { return mProfileId; }
    uint64_t GetCurrentTimestamp() const { return mCurrentTimestamp; }
    // Milliseconds; 0 when none is set.
    uint64_t GetRefreshInterval() const { return mRefreshInterval; }
    OperatingMode GetOperatingMode() const { return mOperatingMode; }
    const std::string& GetDeviceId() const { return mDeviceId; }
    // Larger is newer.
    uint64_t GetControlProfileCreationTimestamp() const { return mControlProfileCreationTimestamp; }

private:
    std::string mUserProfile;
    std::string mProfileId;
    uint64_t mCurrentTimestamp = 0;
    uint64_t mRefreshInterval = 0;
    OperatingMode mOperatingMode = internal::OperatingModeNone;
    std::string mDeviceId;
    uint64_t mControlProfileCreationTimestamp = 0;
};

// The result of a profile fetch.
class GetRyxProfileResult {
public:
    GetRyxProfileResult(const std::string& workflow, const RyxProfile& profile, std::error_code status);

    // A workflow descriptor's JSON text; empty when no page must be shown.
    const std::string& GetWorkflow() const { return mWorkflow; }
    const RyxProfile& GetRyxProfile() const { return mProfile; }
    std::error_code GetProfileFetchStatusCode() const { return mStatus; }

private:
    std::string mWorkflow;
    RyxProfile mProfile;
    std::error_code mStatus;
};

// One event of a sign-in page. An event type of -1 means "none".
class WorkflowLog {
public:
    WorkflowLog(internal::RyxIngestEventType eventType, internal::RyxIngestEventSubCategory subCategory,
                RyxStatusCode statusCode, const std::string& url, const std::string& osErrorCode,
                const std::string& errorStr);

    const internal::RyxIngestEventType& GetIngestEventType() const { return mEventType; }
    const internal::RyxIngestEventSubCategory& GetIngestSubCategory() const { return mSubCategory; }
    const RyxStatusCode& GetRyxStatusCode() const { return mStatusCode; }
    const std::string& GetURl() const { return mUrl; }
    const std::string& GetOsErrorCode() const { return mOsErrorCode; }
    const std::string& GetErrorStr() const { return mErrorStr; }

private:
    internal::RyxIngestEventType mEventType;
    internal::RyxIngestEventSubCategory mSubCategory;
    RyxStatusCode mStatusCode;
    std::string mUrl;
    std::string mOsErrorCode;
    std::string mErrorStr;
};

// The host's answer after a sign-in web page has ended.
class WorkflowResult {
public:
    // The termination URL starts empty, the check flag false and the log empty.
    WorkflowResult(const std::string& id, const std::string& instanceId, const std::string& version,
                   const std::string& type, const std::string& response);

    const std::string& GetId() const { return mId; }
    const std::string& GetInstanceId() const { return mInstanceId; }
    const std::string& GetVersion() const { return mVersion; }
    const std::string& GetType() const { return mType; }
    // For a sign-in page, the redirect address that carries the device token or the code.
    const std::string& GetResponse() const { return mResponse; }
    void SetResponse(const std::string& response) { mResponse = response; }
    const std::string& GetAuthTerminationURL() const { return mAuthTerminationURL; }
    bool GetDeviceTokenInvalidationCheckRequired() const { return mDeviceTokenInvalidationCheckRequired; }
    // In the order of the page's events.
    const std::vector<WorkflowLog>& GetWorkflowLog() const { return mWorkflowLog; }

    // The host fills these from the page's messages.
    void SetAuthTerminationURL(const std::string& url) { mAuthTerminationURL = url; }
    void SetDeviceTokenInvalidationCheckRequired(bool required) {
        mDeviceTokenInvalidationCheckRequired = required;
    }
    void AddWorkflowLog(const WorkflowLog& log) { mWorkflowLog.push_back(log); }

private:
    std::string mId;
    std::string mInstanceId;
    std::string mVersion;
    std::string mType;
    std::string mResponse;
    std::string mAuthTerminationURL;
    bool mDeviceTokenInvalidationCheckRequired = false;
    std::vector<WorkflowLog> mWorkflowLog;
};

}  // namespace tarvo::ryx

namespace tarvo::ryx::internal {

// How the SDK classifies the answer to a latest-profile fetch (0 to 9).
enum PlimbResponseType : uint32_t {
    PlimbResponseTypeWorkflow = 0,   // a page must be shown (the sign-in page)
    PlimbResponseTypeProfile = 1,    // the signed-in user's profile
    PlimbResponseTypeSignedOut = 6,  // nobody signed in, no page to show
    // Carried by a result made from a status alone: settled by the
    // controller's status fallbacks, not by a kind of its own.
    PlimbResponseTypeStatusOnly = 9,
};

// The form in which the profile components hand a latest-profile result to the front.
class GetRyxProfileResultInternal {
public:
    GetRyxProfileResultInternal(std::shared_ptr<tarvo::ryx::GetRyxProfileResult> result,
                                PlimbResponseType responseType);
    // A result with no workflow, a default profile and that fetch status, of kind 9.
    explicit GetRyxProfileResultInternal(std::error_code status);

    // Shared, not copied; may be empty.
    std::shared_ptr<tarvo::ryx::GetRyxProfileResult> GetRyxProfileResult() const { return mResult; }
    PlimbResponseType GetPlimbResponseType() const { return mResponseType; }

private:
    std::shared_ptr<tarvo::ryx::GetRyxProfileResult> mResult;
    PlimbResponseType mResponseType;
};

}  // namespace tarvo::ryx::internal
