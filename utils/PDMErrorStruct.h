#pragma once

#include <cstdint>
#include <string>

namespace tarvo {
namespace PackageDownloadManager {

// Error types of the package download manager; the values are fixed because
// callers map them to installer error codes.
enum PDMErrorTypes : int32_t {
    None = 0,
    ManifestOrValidationInvalid = -3,
    TargetFileProblem = -190,
    UntypedActionFailed = -201,
    DownloadFailed = -210,
    SignatureInvalid = -220,
    ActionFailed = -230,
};

// The manager's error record. Download failures carry the engine's own
// (negative) error types in errorType as well.
struct PDMErrorStruct {
    PDMErrorStruct(PDMErrorTypes type = None, bool resumable = true, const std::string& message = std::string())
        : errorType(type), isResumable(resumable), errorMessage(message) {}

    PDMErrorTypes errorType;
    bool isResumable;          // the job is paused and may be resumed
    std::string errorMessage;  // component trail, newest entry first
    std::string errorDetail;   // for download failures the address of the file that failed
};

}  // namespace PackageDownloadManager
}  // namespace tarvo
