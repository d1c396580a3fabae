#include "download/engine/DLEErrorHandler.h"

#include <algorithm>
#include <ctime>
#include <random>

#include "download/engine/dleLogger.h"
#include "download/engine/dleUtilities.h"

namespace {

// A count below this allows another retry (twelve in all).
constexpr uint32_t kRetryBudget = 13;
constexpr uint32_t kBackoffBudget = 3;
constexpr uint32_t kSegmentValidationBudget = 11;

uint32_t clockSeededRandom() {
    std::minstd_rand generator(static_cast<std::minstd_rand::result_type>(std::time(nullptr)));
    return static_cast<uint32_t>(generator());
}

}  // namespace

DLEErrorHandler::DLEErrorHandler()
    : intermittentTypes_{ERROR_HTTP_TIMEOUT, ERROR_HTTP_INTERMITTENT, ERROR_HTTP_SERVICE_UNAVAILABLE,
                         ERROR_HTTP_CONNECTION_ERR},
      random_(clockSeededRandom) {}

uint32_t DLEErrorHandler::backoffWait(uint32_t count) {
    const uint32_t r = random_();
    return count == 1 ? 10 + r % 5 : 30 + r % 10;
}

uint32_t DLEErrorHandler::processErrorPacket(const InternalErrorPacket& packet) {
    lastError_.extendedErrorCode = packet.code;
    lastError_.errorMessage = packet.message;
    lastError_.isResumable = true;
    lastError_.errorAction = kActionPauseAndReport;
    // A wait belongs to the error that asked for it, never to a later one.
    lastError_.waitSeconds = 0;
    uint32_t& count = retryCounts_[packet.type];
    ++count;

    uint32_t action = kActionPauseAndReport;
    auto fatal = [&](int32_t publicType) {
        lastError_.errorType = publicType;
        lastError_.isResumable = false;
        action = kActionFatal;
    };
    // The intermittent kinds get their budget back after an overshoot.
    auto retryWithin = [&](int32_t publicType, const char* name) {
        lastError_.errorType = publicType;
        if (count < kRetryBudget) {
            action = kActionRetry;
        } else {
            DLE_INFO("Retry count overshoot for %s - %d", name, static_cast<int>(count));
            count = 0;
        }
    };

    switch (packet.type) {
        case ERROR_NONE:
            lastError_.errorType = 0;
            action = kActionNone;
            break;
        case ERROR_PLATFORM:
            getErrorPktFromPlatformErrorCodes(packet.code, lastError_, "");
            break;
        case ERROR_ACCESS_DENIED: lastError_.errorType = -20; break;
        case ERROR_DISK_FULL: lastError_.errorType = -30; break;
        case ERROR_HTTP_NOT_FOUND: fatal(-4); break;
        case ERROR_HTTP_SERVER_UNREACHABLE:
            // One budget for the whole download: the count is never given back.
            lastError_.errorType = -50;
            if (count < kRetryBudget) {
                action = kActionRetry;
            } else {
                DLE_INFO("Retry count overshoot for ERROR_HTTP_SERVER_UNREACHABLE - %d", static_cast<int>(count));
            }
            break;
        case ERROR_HTTP_CONNECTION_ERR: retryWithin(-45, "ERROR_HTTP_CONNECTION_ERR"); break;
        case ERROR_HTTP_TIMEOUT: retryWithin(-45, "http_timeout_error"); break;
        case ERROR_HTTP_AUTHENTICATION:
            fatal(-7);
            DLE_INFO("Setting Fatal error for status code 401");
            break;
        case ERROR_HTTP_PROXY_AUTHENTICATION: lastError_.errorType = -8; break;
        case ERROR_HTTP_SERVICE_UNAVAILABLE:
        case ERROR_HTTP_INTERMITTENT: retryWithin(-40, "ERROR_HTTP_INTERMITTENT"); break;
        case ERROR_HTTP_BACKOFF:
            lastError_.errorType = -40;
            if (count < kBackoffBudget) {
                const uint32_t wait = backoffWait(count);
                lastError_.waitSeconds = std::max<uint64_t>(wait, packet.retryAfterSeconds);
                action = kActionWaitAndResume;
                DLE_INFO("Retrying in http_backoff_error. Retry Count- %d, Retry Val- %d", static_cast<int>(count),
                         static_cast<int>(lastError_.waitSeconds));
            } else {
                DLE_INFO("Retry count overshoot for http_backoff_error - %d", static_cast<int>(count));
                count = 0;
            }
            break;
        case ERROR_DEAD_CONNECTIONS: lastError_.errorType = -45; break;
        case ERROR_SEGMENT_VALIDATION_FAILURE: {
            lastError_.errorType = -60;
            uint32_t& failures = segmentFailures_[packet.segmentIndex];
            ++failures;
            if (failures < kSegmentValidationBudget) {
                action = kActionRetry;
            } else {
                DLE_INFO("Retry count overshoot for ERROR_SEGMENT_VALIDATION_FAILURE - %d", static_cast<int>(failures));
                failures = 0;
                action = kActionFatal;
            }
            break;
        }
        default: fatal(-40); break;
    }
    lastError_.errorAction = action;
    return action;
}

void DLEErrorHandler::getLastErrorPacket(ErrorStruct& record) const { record = lastError_; }

void DLEErrorHandler::getErrorPktFromPlatformErrorCodes(int64_t code, ErrorStruct& record, const std::string& path) {
    record.extendedErrorCode = code;
    record.errorAction = kActionPauseAndReport;
    record.isResumable = true;
    switch (code) {
        case kFileCodeAccessDenied:
        case kFileCodeNoWritePermission:
            record.errorType = -20;
            record.errorMessage =
                "Access is denied to read or write the file (or directory) at the given location: " + path;
            break;
        case kFileCodeInvalidFileName:
            record.errorType = -80;
            record.errorMessage =
                "The path used is invalid or unavailable and hence operation is not permitted at this path:" + path;
            break;
        case kFileCodeDiskFull:
            record.errorType = -30;
            record.errorMessage = "The disk is full to create file at:" + path;
            break;
        default:
            record.errorType = -70;
            record.errorMessage = "There is some error in handling the file system.";
            record.isResumable = false;
            break;
    }
}

void DLEErrorHandler::resetErrorStates() { retryCounts_.clear(); }

void DLEErrorHandler::resetIntermitentErrors() {
    if (retryCounts_.empty()) return;
    for (InternalErrorTypes type : intermittentTypes_) {
        auto it = retryCounts_.find(type);
        if (it == retryCounts_.end()) continue;
        DLE_TRACE("resetting intermitent error %d from to %d to 0", static_cast<int>(type),
                  static_cast<int>(it->second));
        retryCounts_.erase(it);
    }
}

bool DLEErrorHandler::IsErrorCategoryFatal(InternalErrorTypes type) {
    return type == ERROR_FATAL || type == ERROR_HTTP_FATAL || type == ERROR_HTTP_NOT_FOUND ||
           type == ERROR_HTTP_AUTHENTICATION;
}

int64_t DLEErrorHandler::mapMacExceptionIntoFileHandleGDEErrorCodes(const std::string& path, const std::string&,
                                                                    uint64_t bytesNeeded) {
    int64_t err = 0;
    if (!dleUtilities::utilHaveEnoughSpace(path, bytesNeeded, err)) return kFileCodeDiskFull;
    DLE_INFO("some exception has come");
    return kFileCodeOtherFailure;
}
