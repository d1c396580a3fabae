#include "identity/telemetry/RyxIngestNetworkEvent.h"

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "identity/frame/RyxLog.h"
#include "identity/frame/RyxSdkConstants.h"
#include "identity/telemetry/RyxIngestConfig.h"
#include "identity/telemetry/RyxIngestManager.h"
#include "identity/telemetry/RyxIngestSubmitters.h"

namespace tarvo::ryx::internal {

const char* const RyxIngestNetworkEvent::kComponentName = "RyxIngestNetworkEvent";

namespace {

using Keys = RyxIngestConstants;

// Measured first, so an error text of any length is kept whole.
std::string ErrorDescription(int httpStatus, const std::string& message) {
    const int length = std::snprintf(nullptr, 0, kRyxIngestNetworkErrorFormat, httpStatus, message.c_str());
    if (length <= 0) return std::string();
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    std::snprintf(buffer.data(), buffer.size(), kRyxIngestNetworkErrorFormat, httpStatus, message.c_str());
    return std::string(buffer.data(), static_cast<size_t>(length));
}

std::vector<std::string> CallText(RyxIngestEventSubCategory subCategory, const std::string& clientId,
                                  const std::string& clientScope, RyxStatusCode status, int httpStatus,
                                  const std::string& message, int64_t osError, const std::string& apiPath,
                                  const std::string& requestId, std::string last) {
    return {std::to_string(subCategory), clientId, clientScope, std::to_string(status), std::to_string(httpStatus),
            message, std::to_string(osError), apiPath, requestId, std::move(last)};
}

}  // namespace

RyxIngestNetworkEvent::RyxIngestNetworkEvent(RyxIngestEventSubCategory subCategory, std::string clientId,
                                             std::string clientScope, RyxStatusCode status, int httpStatus,
                                             std::string message, int64_t osError, std::string apiPath,
                                             std::string requestId, const RyxIngestEventType& type,
                                             const uint64_t& count)
    : RyxIngestEvent(subCategory),
      mRequestId(std::move(requestId)),
      mOzmClientId(std::move(clientId)),
      mOzmClientScope(std::move(clientScope)),
      mHttpStatus(httpStatus),
      mOsError(osError),
      mApiPath(std::move(apiPath)),
      mStatus(status) {
    mWorkflow = RyxIngestWorkflowNetwork;
    mEventType = type;
    mEventSubType = RyxIngestEventSubTypeTransport;
    mEventCount = count;
    mErrorDescription = ErrorDescription(httpStatus, message);
}

void RyxIngestNetworkEvent::GetEventInfoJson(Json::Value& data) {
    data[Keys::mRequestId] = mRequestId;
    data[Keys::mClientId] = mOzmClientId;
    data[Keys::mClientScope] = GetOzmClientScope(mOzmClientScope);
    data[Keys::mOperatingMode] = RyxIngestConfig::ConvertEnumToStr(RyxIngestConfig::GetInstance()->GetOperatingMode());
    data[Keys::mStatusCode] = std::to_string(static_cast<uint32_t>(mStatus));
    data[Keys::mOsErrorCode] = std::to_string(mOsError);
    data[Keys::mAPIPath] = mApiPath;
    if (mEventType != RyxIngestEventTypeFailure) return;
    RyxLog(RyxLogError, kComponentName, "Network event %s of %s: status %u, OS error %lld", mEventGuid.c_str(),
           RyxIngestConfig::ConvertEnumToStr(mSubCategory).c_str(), static_cast<unsigned>(mStatus),
           static_cast<long long>(mOsError));
}

void RyxIngestNetworkEvent::SubmitEvent(RyxIngestEventSubCategory subCategory, std::string clientId,
                                        std::string clientScope, RyxStatusCode status, int httpStatus,
                                        std::string message, int64_t osError, std::string apiPath,
                                        std::string requestId, const RyxIngestEventType& type,
                                        const uint64_t& count) {
    if (!RyxIngestManager::IngestRunning()) return;
    if (!ValidateEvent(subCategory, status, osError)) return;
    QueueRyxIngestEvent(std::make_shared<RyxIngestNetworkEvent>(
        subCategory, std::move(clientId), std::move(clientScope), status, httpStatus, std::move(message), osError,
        std::move(apiPath), std::move(requestId), type, count));
}

void RyxIngestNetworkEvent::SubmitEvent(RyxIngestEventSubCategory subCategory, std::string clientId,
                                        std::string clientScope, RyxStatusCode status, int httpStatus,
                                        std::string message, int64_t osError, std::string apiPath,
                                        std::string requestId, bool report) {
    RecordRyxIngestCall("network", CallText(subCategory, clientId, clientScope, status, httpStatus, message, osError,
                                            apiPath, requestId, report ? "true" : "false"));
    if (!report) {
        ReportSuccessEvent(subCategory, RyxIngestWorkflowNetwork);
        return;
    }
    SubmitEvent(subCategory, std::move(clientId), std::move(clientScope), status, httpStatus, std::move(message),
                osError, std::move(apiPath), std::move(requestId), RyxIngestEventTypeFailure, uint64_t(1));
}

void RyxIngestNetworkEvent::SubmitEvent(RyxIngestEventSubCategory subCategory, std::string clientId,
                                        std::string clientScope, RyxStatusCode status, int httpStatus,
                                        std::string message, int64_t osError, std::string apiPath,
                                        std::string requestId, RyxIngestEventType type) {
    RecordRyxIngestCall("network", CallText(subCategory, clientId, clientScope, status, httpStatus, message, osError,
                                            apiPath, requestId, std::to_string(type)));
    SubmitEvent(subCategory, std::move(clientId), std::move(clientScope), status, httpStatus, std::move(message),
                osError, std::move(apiPath), std::move(requestId), type, uint64_t(1));
}

void RyxIngestNetworkEvent::SubmitEvent(RyxIngestEventSubCategory subCategory, RyxStatusCode status, int httpStatus,
                                        std::string message, int64_t osError, std::string apiPath,
                                        std::string requestId, bool report) {
    std::string clientId;
    std::string clientScope;
    GetConfiguredOzmClient(clientId, clientScope);
    SubmitEvent(subCategory, std::move(clientId), std::move(clientScope), status, httpStatus, std::move(message),
                osError, std::move(apiPath), std::move(requestId), report);
}

void RyxIngestNetworkEvent::SubmitSuccessEvent(const RyxIngestEventSubCategory& subCategory, const uint64_t& count) {
    RecordRyxIngestCall("network-success", {std::to_string(subCategory), std::to_string(count)});
    std::string clientId;
    std::string clientScope;
    GetConfiguredOzmClient(clientId, clientScope);
    SubmitEvent(subCategory, std::move(clientId), std::move(clientScope), RyxSuccess, 200, std::string(), 0,
                std::string(), std::string(), RyxIngestEventTypeSuccess, count);
}

}  // namespace tarvo::ryx::internal
