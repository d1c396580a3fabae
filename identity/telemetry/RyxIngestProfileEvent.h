#pragma once

#include <cstdint>
#include <string>

#include "identity/frame/RyxHostRecords.h"
#include "identity/telemetry/RyxIngestEvent.h"
#include "identity/telemetry/RyxIngestTypes.h"

namespace tarvo::ryx::internal {

// The outcome of one request for the user's profile. Never counted as a
// success: every submission the filter lets through is a failure-type record.
class RyxIngestProfileEvent : public RyxIngestEvent {
public:
    RyxIngestProfileEvent(RyxIngestEventSubCategory subCategory, std::string clientId, std::string clientScope,
                          OperatingMode mode, int profileStatus, int statusCode);

    void GetEventInfoJson(Json::Value& data) override;

    // Full: queued while telemetry runs and the filter allows it.
    static void SubmitEvent(RyxIngestEventSubCategory subCategory, std::string clientId, std::string clientScope,
                            OperatingMode mode, int profileStatus, int statusCode);
    // From a profile result: the SDK configuration's client, the result's
    // status as profile status, and the fetch status and mode of the
    // profile result it holds (0 and 0 without one).
    static void SubmitEvent(RyxIngestEventSubCategory subCategory, APIStatusResult<GetRyxProfileResult> result);

    static const char* const kComponentName;

private:
    int32_t mProfileStatus;
    int32_t mStatusCode;
    OperatingMode mMode;
    std::string mOzmClientId;
    std::string mOzmClientScope;
};

}  // namespace tarvo::ryx::internal
