#include "identity/frame/RyxHostRecords.h"

#include <utility>

namespace tarvo::ryx {

RyxProfile::RyxProfile(const std::string& userProfile, const std::string& profileId,
                       uint64_t currentTimestamp, uint64_t refreshInterval, OperatingMode operatingMode,
                       const std::string& deviceId, uint64_t controlProfileCreationTimestamp)
    : mUserProfile(userProfile),
      mProfileId(profileId),
      mCurrentTimestamp(currentTimestamp),
      mRefreshInterval(refreshInterval),
      mOperatingMode(operatingMode),
      mDeviceId(deviceId),
      mControlProfileCreationTimestamp(controlProfileCreationTimestamp) {}

GetRyxProfileResult::GetRyxProfileResult(const std::string& workflow, const RyxProfile& profile,
                                         std::error_code status)
    : mWorkflow(workflow), mProfile(profile), mStatus(status) {}

WorkflowLog::WorkflowLog(internal::RyxIngestEventType eventType,
                         internal::RyxIngestEventSubCategory subCategory, RyxStatusCode statusCode,
                         const std::string& url, const std::string& osErrorCode, const std::string& errorStr)
    : mEventType(eventType),
      mSubCategory(subCategory),
      mStatusCode(statusCode),
      mUrl(url),
      mOsErrorCode(osErrorCode),
      mErrorStr(errorStr) {}

WorkflowResult::WorkflowResult(const std::string& id, const std::string& instanceId,
                               const std::string& version, const std::string& type,
                               const std::string& response)
    : mId(id), mInstanceId(instanceId), mVersion(version), mType(type), mResponse(response) {}

}  // namespace tarvo::ryx

namespace tarvo::ryx::internal {

GetRyxProfileResultInternal::GetRyxProfileResultInternal(
    std::shared_ptr<tarvo::ryx::GetRyxProfileResult> result, PlimbResponseType responseType)
    : mResult(std::move(result)), mResponseType(responseType) {}

GetRyxProfileResultInternal::GetRyxProfileResultInternal(std::error_code status)
    : mResult(std::make_shared<tarvo::ryx::GetRyxProfileResult>("", RyxProfile(), status)),
      mResponseType(PlimbResponseTypeStatusOnly) {}

}  // namespace tarvo::ryx::internal
