#include "identity/telemetry/RyxIngestSubmitters.h"

#include <mutex>
#include <utility>

namespace tarvo::ryx::internal {

namespace {

std::mutex& RecorderMutex() {
    static std::mutex mutex;
    return mutex;
}

RyxIngestRecorder& Recorder() {
    static RyxIngestRecorder recorder;
    return recorder;
}

std::string Flag(bool flag) { return flag ? "true" : "false"; }
std::string Text(long long number) { return std::to_string(number); }

// Hands the call to the recorder, if any; the record itself is dropped.
void Record(const char* kind, std::vector<std::string> arguments) {
    try {
        std::lock_guard<std::mutex> lock(RecorderMutex());
        if (Recorder()) Recorder()(RyxIngestCall{kind, std::move(arguments)});
    } catch (...) {
    }
}

std::vector<std::string> ParamsText(const RyxIngestStorageParams& p) {
    return {p.mZQDInstalledPath, p.mRyxWfInstalledPath, p.mUserAgent,
            Text(p.mInstalledStatus),
            Text(p.mStorageLocation), p.mContentAction};
}

std::vector<std::string> Join(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

}  // namespace

void SetRyxIngestRecorder(RyxIngestRecorder recorder) {
    std::lock_guard<std::mutex> lock(RecorderMutex());
    Recorder() = std::move(recorder);
}

void RyxIngestNetworkEvent::SubmitEvent(RyxIngestEventSubCategory subCategory, std::string clientId,
                                        std::string clientScope, RyxStatusCode status, int httpStatus,
                                        std::string message, long long osError, std::string apiPath,
                                        std::string requestId, bool report) {
    Record("network", {Text(subCategory), clientId, clientScope, Text(status),
                       Text(httpStatus), message, Text(osError), apiPath, requestId, Flag(report)});
}

void RyxIngestNetworkEvent::SubmitEvent(RyxIngestEventSubCategory subCategory, std::string clientId,
                                        std::string clientScope, RyxStatusCode status, int httpStatus,
                                        std::string message, long long osError, std::string apiPath,
                                        std::string requestId, RyxIngestEventType type) {
    Record("network", {Text(subCategory), clientId, clientScope, Text(status),
                       Text(httpStatus), message, Text(osError), apiPath, requestId,
                       Text(type)});
}

void RyxIngestStorageEvent::SubmitEvent(RyxIngestEventSubCategory subCategory, RyxStatusCode status,
                                        std::string osError, std::string errorDescription, RyxIngestEventType type,
                                        const unsigned long& count, RyxIngestStorageParams params,
                                        bool forceSubmit) {
    Record("storage", Join({Text(subCategory), Text(status), osError,
                            errorDescription, Text(type),
                            Text(static_cast<long long>(count))},
                           Join(ParamsText(params), {Flag(forceSubmit)})));
}

void RyxIngestStorageEvent::SubmitEvent(RyxIngestEventSubCategory subCategory, RyxStatusCode status,
                                        std::string osError, const std::string& errorDescription,
                                        const RyxIngestEventType& type, RyxIngestStorageParams params,
                                        bool forceSubmit) {
    if (osError.empty()) osError = status == RyxSuccess ? "0" : "-1";
    SubmitEvent(subCategory, status, osError, errorDescription, RyxIngestEventType(type), 1UL, std::move(params),
                forceSubmit);
}

void RyxIngestStorageEvent::SubmitEvent(RyxIngestStorageOp op, std::string osError, bool failed,
                                        RyxIngestStorageParams params, bool forceSubmit) {
    Record("storage-op", Join({Text(op), osError, Flag(failed)},
                              Join(ParamsText(params), {Flag(forceSubmit)})));
}

void RyxIngestStorageEvent::SubmitEvent(RyxIngestStorageOp op, std::string osError,
                                        RyxIngestEventSubCategory subCategory, bool failed,
                                        RyxIngestStorageParams params, bool forceSubmit) {
    Record("storage-op",
           Join({Text(op), osError, Text(subCategory),
                 Flag(failed)},
                Join(ParamsText(params), {Flag(forceSubmit)})));
}

void RyxIngestStorageEvent::SubmitEvent(const std::string& itemName, RyxIngestStorageOp op, std::string osError,
                                        bool failed, std::string errorDescription, RyxIngestStorageParams params,
                                        bool forceSubmit) {
    Record("storage-item",
           Join({itemName, Text(op), osError, Flag(failed), errorDescription},
                Join(ParamsText(params), {Flag(forceSubmit)})));
}

void RyxIngestNetworkEvent::SubmitSuccessEvent(RyxIngestEventSubCategory subCategory, uint64_t count) {
    Record("network-success", {Text(subCategory), std::to_string(count)});
}

void RyxIngestWorkflowEvent::SubmitSuccessEvent(RyxIngestEventSubCategory subCategory, uint64_t count) {
    Record("workflow-success", {Text(subCategory), std::to_string(count)});
}

void RyxIngestStorageEvent::SubmitSuccessEvent(RyxIngestEventSubCategory subCategory, uint64_t count) {
    Record("storage-success", {Text(subCategory), std::to_string(count)});
}

}  // namespace tarvo::ryx::internal
