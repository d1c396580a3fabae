#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "identity/frame/RyxStatusCode.h"
#include "identity/telemetry/RyxIngestConfig.h"
#include "identity/telemetry/RyxIngestManager.h"
#include "identity/telemetry/RyxIngestTypes.h"

namespace tarvo::ryx::internal {

// The telemetry submitters. Their records are not built yet: each call is
// dropped after the test recorder has seen it.

class RyxIngestNetworkEvent {
public:
    // With report flag: report false counts a success instead of a record.
    static void SubmitEvent(RyxIngestEventSubCategory subCategory, std::string clientId, std::string clientScope,
                            RyxStatusCode status, int httpStatus, std::string message, long long osError,
                            std::string apiPath, std::string requestId, bool report);
    // With event type.
    static void SubmitEvent(RyxIngestEventSubCategory subCategory, std::string clientId, std::string clientScope,
                            RyxStatusCode status, int httpStatus, std::string message, long long osError,
                            std::string apiPath, std::string requestId, RyxIngestEventType type);
    // One aggregated record of count successes, from the success-count thread.
    static void SubmitSuccessEvent(RyxIngestEventSubCategory subCategory, uint64_t count);
};

class RyxIngestWorkflowEvent {
public:
    // One aggregated record of count successes, from the success-count thread.
    static void SubmitSuccessEvent(RyxIngestEventSubCategory subCategory, uint64_t count);
};

class RyxIngestStorageEvent {
public:
    // Coded: every value given.
    static void SubmitEvent(RyxIngestEventSubCategory subCategory, RyxStatusCode status, std::string osError,
                            std::string errorDescription, RyxIngestEventType type, const unsigned long& count,
                            RyxIngestStorageParams params, bool forceSubmit);
    // Short: count 1; an empty osError becomes "-1", or "0" for status 0.
    static void SubmitEvent(RyxIngestEventSubCategory subCategory, RyxStatusCode status, std::string osError,
                            const std::string& errorDescription, const RyxIngestEventType& type,
                            RyxIngestStorageParams params, bool forceSubmit);
    // Operation: subcategory and status by the operation.
    static void SubmitEvent(RyxIngestStorageOp op, std::string osError, bool failed, RyxIngestStorageParams params,
                            bool forceSubmit);
    static void SubmitEvent(RyxIngestStorageOp op, std::string osError, RyxIngestEventSubCategory subCategory,
                            bool failed, RyxIngestStorageParams params, bool forceSubmit);
    // Item: subcategory and status by the stored item's name and the operation.
    static void SubmitEvent(const std::string& itemName, RyxIngestStorageOp op, std::string osError, bool failed,
                            std::string errorDescription, RyxIngestStorageParams params, bool forceSubmit);
    // One aggregated record of count successes, from the success-count thread.
    static void SubmitSuccessEvent(RyxIngestEventSubCategory subCategory, uint64_t count);
};

// What a submitter was called with, for tests that count events. The texts
// are the call's name ("network", "storage", "storage-op", "storage-item",
// and "<kind>-success" for the aggregated records)
// and its arguments in order, each number (enumerations included) in decimal.
struct RyxIngestCall {
    std::string kind;
    std::vector<std::string> arguments;
};
using RyxIngestRecorder = std::function<void(const RyxIngestCall&)>;
// Installs (or, with an empty function, removes) the recorder.
void SetRyxIngestRecorder(RyxIngestRecorder recorder);

}  // namespace tarvo::ryx::internal
