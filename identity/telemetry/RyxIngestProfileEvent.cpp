#include "identity/telemetry/RyxIngestProfileEvent.h"

#include <memory>
#include <utility>

#include "identity/frame/RyxLog.h"
#include "identity/frame/RyxSdkConstants.h"
#include "identity/telemetry/RyxIngestConfig.h"
#include "identity/telemetry/RyxIngestManager.h"
#include "identity/telemetry/RyxIngestSubmitters.h"

namespace tarvo::ryx::internal {

const char* const RyxIngestProfileEvent::kComponentName = "RyxIngestProfileEvent";

namespace {
using Keys = RyxIngestConstants;
}

RyxIngestProfileEvent::RyxIngestProfileEvent(RyxIngestEventSubCategory subCategory, std::string clientId,
                                             std::string clientScope, OperatingMode mode, int profileStatus,
                                             int statusCode)
    : RyxIngestEvent(subCategory),
      mProfileStatus(profileStatus),
      mStatusCode(statusCode),
      mMode(mode),
      mOzmClientId(std::move(clientId)),
      mOzmClientScope(std::move(clientScope)) {
    mWorkflow = RyxIngestWorkflowProfile;
    mEventSubType = RyxIngestEventSubTypeInteractive;
}

void RyxIngestProfileEvent::GetEventInfoJson(Json::Value& data) {
    data[Keys::mClientId] = mOzmClientId;
    data[Keys::mClientScope] = GetOzmClientScope(mOzmClientScope);
    data[Keys::mOperatingMode] = RyxIngestConfig::ConvertEnumToStr(mMode);
    data[Keys::mProfileStatus] = std::to_string(mProfileStatus);
    data[Keys::mStatusCode] = std::to_string(mStatusCode);
    data[Keys::mValue] = RyxIngestConfig::ConvertEnumToStr(RyxIngestEventValue(mSubCategory == 2 ? 7 : 8));
    RyxLog(RyxLogError, kComponentName, "Profile event of %s, %s: status %d",
           RyxIngestConfig::ConvertEnumToStr(mSubCategory).c_str(), mEventGuid.c_str(), mStatusCode);
}

void RyxIngestProfileEvent::SubmitEvent(RyxIngestEventSubCategory subCategory, std::string clientId,
                                        std::string clientScope, OperatingMode mode, int profileStatus,
                                        int statusCode) {
    if (!RyxIngestManager::IngestRunning()) return;
    if (!ValidateEvent(subCategory, statusCode)) return;
    QueueRyxIngestEvent(std::make_shared<RyxIngestProfileEvent>(subCategory, std::move(clientId),
                                                                std::move(clientScope), mode, profileStatus,
                                                                statusCode));
}

void RyxIngestProfileEvent::SubmitEvent(RyxIngestEventSubCategory subCategory,
                                        APIStatusResult<GetRyxProfileResult> result) {
    const int profileStatus = result.status.value();
    RecordRyxIngestCall("profile", {std::to_string(subCategory), std::to_string(profileStatus),
                                    result.value ? "result" : "no result"});
    std::string clientId;
    std::string clientScope;
    GetConfiguredOzmClient(clientId, clientScope);
    int statusCode = 0;
    OperatingMode mode = OperatingModeNone;
    if (result.value) {
        statusCode = result.value->GetProfileFetchStatusCode().value();
        mode = result.value->GetRyxProfile().GetOperatingMode();
    }
    SubmitEvent(subCategory, std::move(clientId), std::move(clientScope), mode, profileStatus, statusCode);
}

}  // namespace tarvo::ryx::internal
