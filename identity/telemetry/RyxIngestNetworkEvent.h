#pragma once

#include <cstdint>
#include <string>

#include "identity/frame/RyxStatusCode.h"
#include "identity/telemetry/RyxIngestEvent.h"
#include "identity/telemetry/RyxIngestTypes.h"

namespace tarvo::ryx::internal {

// One exchange of the SDK with a service. Failures become records of their
// own; successes are counted and sent later as one aggregated record per
// subcategory.
class RyxIngestNetworkEvent : public RyxIngestEvent {
public:
    RyxIngestNetworkEvent(RyxIngestEventSubCategory subCategory, std::string clientId, std::string clientScope,
                          RyxStatusCode status, int httpStatus, std::string message, int64_t osError,
                          std::string apiPath, std::string requestId, const RyxIngestEventType& type,
                          const uint64_t& count);

    void GetEventInfoJson(Json::Value& data) override;

    // Full: queued while telemetry runs and the filter allows it.
    static void SubmitEvent(RyxIngestEventSubCategory subCategory, std::string clientId, std::string clientScope,
                            RyxStatusCode status, int httpStatus, std::string message, int64_t osError,
                            std::string apiPath, std::string requestId, const RyxIngestEventType& type,
                            const uint64_t& count);
    // With report flag: true queues a failure record, false counts a success.
    static void SubmitEvent(RyxIngestEventSubCategory subCategory, std::string clientId, std::string clientScope,
                            RyxStatusCode status, int httpStatus, std::string message, int64_t osError,
                            std::string apiPath, std::string requestId, bool report);
    // With event type: one record of that type.
    static void SubmitEvent(RyxIngestEventSubCategory subCategory, std::string clientId, std::string clientScope,
                            RyxStatusCode status, int httpStatus, std::string message, int64_t osError,
                            std::string apiPath, std::string requestId, RyxIngestEventType type);
    // Without client: the SDK configuration's client id and scope, then as with report flag.
    static void SubmitEvent(RyxIngestEventSubCategory subCategory, RyxStatusCode status, int httpStatus,
                            std::string message, int64_t osError, std::string apiPath, std::string requestId,
                            bool report);
    // The aggregated record of count successes (the success-count thread).
    static void SubmitSuccessEvent(const RyxIngestEventSubCategory& subCategory, const uint64_t& count);

    static const char* const kComponentName;

private:
    std::string mRequestId;
    std::string mOzmClientId;
    std::string mOzmClientScope;
    int32_t mHttpStatus;
    int64_t mOsError;
    std::string mApiPath;
    RyxStatusCode mStatus;
};

}  // namespace tarvo::ryx::internal
