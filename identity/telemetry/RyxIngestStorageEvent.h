#pragma once

#include <string>

#include "identity/frame/RyxStatusCode.h"
#include "identity/telemetry/RyxIngestEvent.h"
#include "identity/telemetry/RyxIngestTypes.h"

namespace tarvo::ryx::internal {

// An operation of the SDK's secure storage and of the code around it.
// Storage code only calls the submitters, which map the operation to a
// subcategory and status, count successes and queue failure records.
class RyxIngestStorageEvent : public RyxIngestEvent {
public:
    RyxIngestStorageEvent(RyxIngestEventSubCategory subCategory, RyxStatusCode status, std::string osError,
                          std::string errorDescription, const RyxIngestEventType& type, const unsigned long& count,
                          RyxIngestStorageParams params);

    void GetEventInfoJson(Json::Value& data) override;

    // Coded: every value given.
    static void SubmitEvent(RyxIngestEventSubCategory subCategory, RyxStatusCode status, std::string osError,
                            std::string errorDescription, RyxIngestEventType type, const unsigned long& count,
                            RyxIngestStorageParams params, bool forceSubmit);
    // Short: count 1; an empty osError becomes "-1", or "0" for status 0.
    static void SubmitEvent(RyxIngestEventSubCategory subCategory, RyxStatusCode status, std::string osError,
                            const std::string& errorDescription, const RyxIngestEventType& type,
                            RyxIngestStorageParams params, bool forceSubmit);
    // Operation: subcategory and status by the operation; a success is only counted.
    static void SubmitEvent(RyxIngestStorageOp op, std::string osError, bool failed, RyxIngestStorageParams params,
                            bool forceSubmit);
    static void SubmitEvent(RyxIngestStorageOp op, std::string osError, RyxIngestEventSubCategory subCategory,
                            bool failed, RyxIngestStorageParams params, bool forceSubmit);
    // Item: subcategory and status by the stored item's name and the
    // operation; a success is only counted.
    static void SubmitEvent(const std::string& itemName, RyxIngestStorageOp op, std::string osError, bool failed,
                            std::string errorDescription, RyxIngestStorageParams params, bool forceSubmit);
    // The aggregated record of count successes (the success-count thread);
    // a single device-token read is not reported.
    static void SubmitSuccessEvent(const RyxIngestEventSubCategory& subCategory, const unsigned long& count);

    // The kind of data a storage subcategory concerns; 0 outside the table.
    static RyxIngestEventValue GetRyxIngestEventValue(RyxIngestEventSubCategory subCategory);

    static const char* const kComponentName;

private:
    RyxStatusCode mStatus;
    std::string mOsError;
    RyxIngestStorageParams mParams;
};

}  // namespace tarvo::ryx::internal
