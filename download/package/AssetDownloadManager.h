#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "download/package/Assets.h"
#include "download/package/FileDownloader.h"
#include "download/package/FileExtractManager.h"
#include "download/package/PDMStructs.h"
#include "download/package/PDMWorkflow.h"
#include "utils/validators/ValidatorFactory.h"

namespace tarvo {
namespace PackageDownloadManager {

// The data of one job, read and written by its states.
class AssetGlobalData {
public:
    AssetGlobalData() = default;
    virtual ~AssetGlobalData();
    AssetGlobalData(const AssetGlobalData&) = delete;
    AssetGlobalData& operator=(const AssetGlobalData&) = delete;

    void updateProgressForState(int state, int percent, bool stateDone);
    void callIntercept(PDMInterceptType type);
    void updateExtractionProgress(uint64_t bytes);
    bool validateAssetSignature(bool checkOnlyWhenAsked);
    static bool getFileNameFromURL(const std::string& url, std::string& name);
    bool IsDataInitialized() const { return isInitialized; }

    // Records shared with the getters, copied under recordLock.
    PDMProgressStruct copyProgress();
    PDMErrorStruct copyError();
    void setTotalSize(uint64_t size);

    int32_t completedPercent = 0;
    bool isInitialized = false;
    PDMProgressStruct progress;
    uint32_t extendedErrorCode = 0;
    PDMErrorStruct error;
    PDMAssetInfo assetInfo;
    DLEPrefStruct dlePreference;
    std::string baseURL;
    std::string workingFolder;
    std::string manifestURL;
    std::string manifestVersion;
    std::string manifestPath;
    std::string operationData;
    std::string validationURL;
    std::string validationPath;
    std::string assetURL;
    std::string assetHeadCallURL;
    std::string assetFileName;
    std::string assetLocalPath;
    AssetFactory assetFactory;
    ValidatorFactory validatorFactory;
    std::unique_ptr<ValidatorBase> validator;
    std::unique_ptr<AssetBase> currentAsset;

protected:
    std::mutex recordLock;
    bool ownsWorkingFolder = false;
};

enum PDMClientAction { PDMClientPause = 0, PDMClientResume = 1, PDMClientCancel = 2 };

// The object behind one AssetDownloadHandle: prepares the job's folders, runs
// its states on the manager thread (100 ms ticks), turns client calls into
// pause, resume and cancel of the current state and keeps the job's progress
// and error record.
class AssetDownloadManager : public AssetGlobalData {
public:
    AssetDownloadManager();
    ~AssetDownloadManager() override;

    int initialize(const PDMInputStruct& input);
    int startWorkflow();
    int resumeWorkflow();
    int closeWorkflow();
    int setDownloadPreference(const DLEPrefStruct& preference);
    int getCurrentProgress(PDMProgressStruct& out);
    int getCurrentError(PDMErrorStruct& out);

    AssetGlobalData& getAssetGlobalData() { return *this; }
    StateExecutor& getStateExecutor() { return executor_; }
    FileDownloader& getFileDownloader() { return *downloader_; }
    FileExtractManager& getFileExtractManager() { return *extractor_; }
    void handleDownloadError();
    void setPDMInErrorState(const PDMErrorStruct& record, bool withExtendedCode);
    void doCompleteWorkForWorkflow() {}
    PDMWorkflowStatus status() const { return workflowStatus_.load(); }

private:
    bool setMetaDataForTheWorkflow();
    void setStatus(PDMWorkflowStatus status);
    void handleClientAction(PDMClientAction action);
    void ManagerThreadProc();

    PDMWorkflowGenerator generator_;
    std::thread managerThread_;
    StateExecutor executor_;
    std::unique_ptr<FileDownloader> downloader_;
    std::unique_ptr<FileExtractManager> extractor_;
    std::atomic<PDMWorkflowStatus> workflowStatus_{Idle};
    std::mutex lock_;
};

}  // namespace PackageDownloadManager
}  // namespace tarvo
