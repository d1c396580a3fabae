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
            RyxIngestConfig::ConvertEnumToStr(p.mInstalledStatus),
            RyxIngestConfig::ConvertEnumToStr(p.mStorageLocation), p.mContentAction};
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
    Record("network", {RyxIngestConfig::ConvertEnumToStr(subCategory), clientId, clientScope, Text(status),
                       Text(httpStatus), message, Text(osError), apiPath, requestId, Flag(report)});
}

void RyxIngestNetworkEvent::SubmitEvent(RyxIngestEventSubCategory subCategory, std::string clientId,
                                        std::string clientScope, RyxStatusCode status, int httpStatus,
                                        std::string message, long long osError, std::string apiPath,
                                        std::string requestId, RyxIngestEventType type) {
    Record("network", {RyxIngestConfig::ConvertEnumToStr(subCategory), clientId, clientScope, Text(status),
                       Text(httpStatus), message, Text(osError), apiPath, requestId,
                       RyxIngestConfig::ConvertEnumToStr(type)});
}

void RyxIngestStorageEvent::SubmitEvent(RyxIngestEventSubCategory subCategory, RyxStatusCode status,
                                        std::string osError, std::string errorDescription, RyxIngestEventType type,
                                        const unsigned long& count, RyxIngestStorageParams params,
                                        bool forceSubmit) {
    Record("storage", Join({RyxIngestConfig::ConvertEnumToStr(subCategory), Text(status), osError,
                            errorDescription, RyxIngestConfig::ConvertEnumToStr(type),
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
    Record("storage-op", Join({RyxIngestConfig::ConvertEnumToStr(op), osError, Flag(failed)},
                              Join(ParamsText(params), {Flag(forceSubmit)})));
}

void RyxIngestStorageEvent::SubmitEvent(RyxIngestStorageOp op, std::string osError,
                                        RyxIngestEventSubCategory subCategory, bool failed,
                                        RyxIngestStorageParams params, bool forceSubmit) {
    Record("storage-op",
           Join({RyxIngestConfig::ConvertEnumToStr(op), osError, RyxIngestConfig::ConvertEnumToStr(subCategory),
                 Flag(failed)},
                Join(ParamsText(params), {Flag(forceSubmit)})));
}

void RyxIngestStorageEvent::SubmitEvent(const std::string& itemName, RyxIngestStorageOp op, std::string osError,
                                        bool failed, std::string errorDescription, RyxIngestStorageParams params,
                                        bool forceSubmit) {
    Record("storage-item",
           Join({itemName, RyxIngestConfig::ConvertEnumToStr(op), osError, Flag(failed), errorDescription},
                Join(ParamsText(params), {Flag(forceSubmit)})));
}

std::string RyxIngestConfig::ConvertEnumToStr(const RyxIngestEventSubCategory& value) { return Text(value); }
std::string RyxIngestConfig::ConvertEnumToStr(const RyxIngestEventType& value) { return Text(value); }
std::string RyxIngestConfig::ConvertEnumToStr(const RyxIngestStorageOp& value) { return Text(value); }
std::string RyxIngestConfig::ConvertEnumToStr(const OperatingMode& value) { return Text(value); }
std::string RyxIngestConfig::ConvertEnumToStr(const ZQDAndRyxWfInstalledStatus& value) { return Text(value); }
std::string RyxIngestConfig::ConvertEnumToStr(const RyxStorageLocation& value) { return Text(value); }

void RyxIngestConfig::UpdateRyxIngestConfig(OperatingMode) {}

void RyxIngestManager::StartIngest(OperatingMode) {}
void RyxIngestManager::Shutdown() {}
bool RyxIngestManager::IngestRunning() { return false; }

}  // namespace tarvo::ryx::internal
