#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tarvo {
namespace PackageDownloadManager {

class AssetDownloadManager;
class FileDownloader;

enum PDMWorkflowState : int32_t {
    DOWNLOAD_ASSET_MANIFEST = 0,
    PARSE_ASSET_MANIFEST = 1,
    DOWNLOAD_ASSET_VALIDATION = 2,
    PARSE_ASSET_VALIDATION = 3,
    CHECK_DOWNLOADED_ASSET_BITS = 4,
    START_OVERLAPPED_EXTRACTION = 5,
    DOWNLOAD_ASSET_BITS = 6,
    CLOSE_OVERLAPPED_EXTRACTION = 7,
    VALIDATE_ASSET_SIGNATURE = 8,
    EXECUTE_ASSET = 9,
    WORKFLOW_COMPLETE = 10,
};

class WorkflowGeneratorBase {
public:
    virtual ~WorkflowGeneratorBase() = default;
    virtual bool generateWorkflow(void* data) { return data != nullptr; }
    const std::vector<int32_t>& getStateMachineForExecution() const { return stateList_; }

protected:
    std::vector<int32_t> stateList_;
};

// The state list of each workflow type.
class PDMWorkflowGenerator : public WorkflowGeneratorBase {
public:
    PDMWorkflowGenerator();
    // manager: the AssetDownloadManager whose type picks the list.
    bool generateWorkflow(void* manager) override;

private:
    std::map<int32_t, std::vector<int32_t>> workflows_;
};

class WorkflowManagerBase {
public:
    virtual ~WorkflowManagerBase() = default;
    virtual void execute(int, void*) {}
};

// Runs the handler of one state of a job.
class PDMWorkflowManager : public WorkflowManagerBase {
public:
    void execute(int state, void* data) override;
    // Completion work of the state being executed; advances the list.
    void doStateCompleteWork(AssetDownloadManager* manager);
    static std::string getPackageNameFromPath(const std::string& path);

private:
    void handleDownloadState(AssetDownloadManager* manager, bool (PDMWorkflowManager::*prepare)(AssetDownloadManager*));
    void handlePackageManifestDownload(AssetDownloadManager* manager);
    void handleAssetManifestParsing(AssetDownloadManager* manager);
    void handleAssetValidationDownload(AssetDownloadManager* manager);
    void handleAssetValidationParsing(AssetDownloadManager* manager);
    void handleCheckDownloadedAssetBits(AssetDownloadManager* manager);
    void handleStartOverlappedExtraction(AssetDownloadManager* manager);
    void handleAssetBitsDownload(AssetDownloadManager* manager);
    void handleCloseOverlappedExtraction(AssetDownloadManager* manager);
    void handleAssetSignatureValidation(AssetDownloadManager* manager);
    void handleExecutionOfAsset(AssetDownloadManager* manager);

    bool initializeDownloadForManifest(AssetDownloadManager* manager);
    bool initializeDownloadForValidation(AssetDownloadManager* manager);
    bool initializeDownloadForAsset(AssetDownloadManager* manager);
    bool handleDownloadOfFile(AssetDownloadManager* manager, FileDownloader& downloader);
    void updatePDMProgress(AssetDownloadManager* manager, int percent);

    int32_t currentState_ = -1;
    AssetDownloadManager* data_ = nullptr;
    bool signatureFetched_ = false;
};

// Walks one state list.
class StateExecutor {
public:
    explicit StateExecutor(WorkflowGeneratorBase& generator) : generator_(generator) {}
    // Runs the current state's handler; 1 when the list is finished.
    int execute(WorkflowManagerBase& manager, void* data);
    void moveToNextStateForOutput(int) { ++position_; }
    int getCurrentState(int& state) const;
    // Moves on with each state that finished.
    int32_t position() const { return position_; }

private:
    int32_t position_ = 0;
    WorkflowGeneratorBase& generator_;
};

// Parsing of the manifest and validation documents into the job.
bool parseAssetInfoFromManifest(AssetDownloadManager* manager);
bool parseValidationInfoForAsset(AssetDownloadManager* manager);
// A name that stays one file inside its folder: not empty, ".", ".." or with a "/".
bool UsableFileName(const std::string& name);

}  // namespace PackageDownloadManager
}  // namespace tarvo
