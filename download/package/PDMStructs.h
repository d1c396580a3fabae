#pragma once

#include <cstdint>
#include <string>

#include "download/engine/DLEStructs.h"
#include "utils/PDMErrorStruct.h"

namespace tarvo {
namespace PackageDownloadManager {

enum PDMWorkflowType : int32_t {
    Package = 0,
    SingleFile = 1,
    PackageFromData = 2,
    PackageFromDataOverlapped = 3,
};

// One bit each; the manager holds exactly one.
enum PDMWorkflowStatus : uint32_t {
    Paused = 1,
    PausedOnError = 2,
    Failed = 4,
    Idle = 8,
    Running = 16,
    Completed = 32,
    CompletedExtractionFailed = 64,
    CompletedExtracted = 128,
};

enum PDMInterceptType : int32_t {
    PDMInterceptProgress = 0,
    PDMInterceptError = 1,
};

// Progress and error callback of a job, called on the manager thread with the
// manager's PDMProgressStruct or PDMErrorStruct and its sizeof.
class IPDMIntercept {
public:
    virtual ~IPDMIntercept() = default;
    virtual void execute(PDMInterceptType type, const void* data, uint32_t size) = 0;
};

struct PDMAssetInfo {
    int32_t workflowType = SingleFile;
    std::string cdnPath;
    std::string initiatorURL;
    std::string headCallURL;
    std::string initiatorData;
    std::string operationURL;
    std::string targetFileName;
    std::string extractionFolder;
    int32_t zipEntryMode = -1;
    bool reservedOption = true;
    bool validateSignature = true;
    bool addUserAgentHeader = false;
    IPDMIntercept* intercept = nullptr;  // not owned
    uint64_t fileSize = 0;
};

struct PDMInputStruct : PDMAssetInfo {
    DLEPrefStruct dlePreference;
};

struct PDMProgressStruct {
    int32_t progressPercent = -1;
    uint64_t totalSize = 0;
    PDMWorkflowStatus status = Idle;
    uint64_t extractedBytes = 0;
};

}  // namespace PackageDownloadManager
}  // namespace tarvo
