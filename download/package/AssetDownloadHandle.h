#pragma once

#include <memory>

#include "download/package/PDMStructs.h"

namespace tarvo {
namespace PackageDownloadManager {

class AssetDownloadManager;

// A caller's handle of one package-manager job: initialise with the input,
// start, poll progress and error until the status says the job ended, destroy.
class AssetDownloadHandle {
public:
    AssetDownloadHandle();
    ~AssetDownloadHandle();
    AssetDownloadHandle(const AssetDownloadHandle&) = delete;
    AssetDownloadHandle& operator=(const AssetDownloadHandle&) = delete;

    int32_t initialize(const PDMInputStruct& input);
    int32_t startWorkflow();
    int32_t resumeWorkflow();
    int32_t closeWorkflow();
    int32_t setDownloadPreference(const DLEPrefStruct& preference);
    int32_t getCurrentProgress(PDMProgressStruct& progress);
    int32_t getCurrentError(PDMErrorStruct& error);

private:
    std::unique_ptr<AssetDownloadManager> manager_;
};

}  // namespace PackageDownloadManager
}  // namespace tarvo
