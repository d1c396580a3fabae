#include "download/package/PDMWorkflow.h"

#include <algorithm>
#include <cstdint>

#include "download/package/AssetDownloadManager.h"
#include "download/package/LoggerBridge.h"
#include "platform/CodeSignature.h"
#include "utils/FileUtils.h"
#include "utils/HTTPUserAgent.h"
#include "utils/XMLParser1.h"

namespace tarvo {
namespace PackageDownloadManager {

using AMBRELUtils::FileUtils;

namespace {

const char* const kModule = "PDMWorkflowManager";

std::string joinPath(const std::string& folder, const std::string& name) {
    std::string path = folder;
    FileUtils::AppendPath(path, name);
    return path;
}

PDMErrorStruct formatError() { return PDMErrorStruct(ManifestOrValidationInvalid, false); }

}  // namespace

PDMWorkflowGenerator::PDMWorkflowGenerator() {
    workflows_[Package] = {DOWNLOAD_ASSET_MANIFEST,   PARSE_ASSET_MANIFEST, DOWNLOAD_ASSET_VALIDATION,
                           PARSE_ASSET_VALIDATION,    DOWNLOAD_ASSET_BITS,  EXECUTE_ASSET,
                           WORKFLOW_COMPLETE};
    workflows_[SingleFile] = {DOWNLOAD_ASSET_BITS, VALIDATE_ASSET_SIGNATURE, WORKFLOW_COMPLETE};
    workflows_[PackageFromData] = {PARSE_ASSET_MANIFEST,        DOWNLOAD_ASSET_VALIDATION, PARSE_ASSET_VALIDATION,
                                   CHECK_DOWNLOADED_ASSET_BITS, DOWNLOAD_ASSET_BITS,       EXECUTE_ASSET,
                                   WORKFLOW_COMPLETE};
    workflows_[PackageFromDataOverlapped] = {
        PARSE_ASSET_MANIFEST, DOWNLOAD_ASSET_VALIDATION,   PARSE_ASSET_VALIDATION,
        CHECK_DOWNLOADED_ASSET_BITS, START_OVERLAPPED_EXTRACTION, DOWNLOAD_ASSET_BITS,
        CLOSE_OVERLAPPED_EXTRACTION, EXECUTE_ASSET,   WORKFLOW_COMPLETE};
}

bool PDMWorkflowGenerator::generateWorkflow(void* manager) {
    if (!WorkflowGeneratorBase::generateWorkflow(manager)) return false;
    const auto found = workflows_.find(static_cast<AssetDownloadManager*>(manager)->assetInfo.workflowType);
    stateList_ = found == workflows_.end() ? std::vector<int32_t>() : found->second;
    return true;
}

int StateExecutor::getCurrentState(int& state) const {
    const auto& list = generator_.getStateMachineForExecution();
    if (position_ < 0 || static_cast<size_t>(position_) >= list.size()) return 1;
    state = list[static_cast<size_t>(position_)];
    return 0;
}

int StateExecutor::execute(WorkflowManagerBase& manager, void* data) {
    int state = 0;
    if (getCurrentState(state) != 0) return 1;
    manager.execute(state, data);
    return getCurrentState(state) != 0 ? 1 : 0;
}

void PDMWorkflowManager::execute(int state, void* data) {
    currentState_ = state;
    data_ = static_cast<AssetDownloadManager*>(data);
    AssetDownloadManager* m = data_;
    switch (state) {
        case DOWNLOAD_ASSET_MANIFEST: handlePackageManifestDownload(m); break;
        case PARSE_ASSET_MANIFEST: handleAssetManifestParsing(m); break;
        case DOWNLOAD_ASSET_VALIDATION: handleAssetValidationDownload(m); break;
        case PARSE_ASSET_VALIDATION: handleAssetValidationParsing(m); break;
        case CHECK_DOWNLOADED_ASSET_BITS: handleCheckDownloadedAssetBits(m); break;
        case START_OVERLAPPED_EXTRACTION: handleStartOverlappedExtraction(m); break;
        case DOWNLOAD_ASSET_BITS: handleAssetBitsDownload(m); break;
        case CLOSE_OVERLAPPED_EXTRACTION: handleCloseOverlappedExtraction(m); break;
        case VALIDATE_ASSET_SIGNATURE: handleAssetSignatureValidation(m); break;
        case EXECUTE_ASSET: handleExecutionOfAsset(m); break;
        case WORKFLOW_COMPLETE:
            if (m) m->doCompleteWorkForWorkflow();
            doStateCompleteWork(m);
            break;
        default: PDMLog(kPDMWarn, kModule, "Unknown state %d received by PDM workflow Manager", state); break;
    }
}

void PDMWorkflowManager::doStateCompleteWork(AssetDownloadManager* m) {
    switch (currentState_) {
        case DOWNLOAD_ASSET_MANIFEST:
            m->manifestPath = joinPath(m->workingFolder, "manifest.xml");
            m->getFileDownloader().closeDownloader();
            m->updateProgressForState(DOWNLOAD_ASSET_MANIFEST, 100, true);
            PDMLog(kPDMTrace, kModule, "DOWNLOAD_ASSET_MANIFEST done");
            break;
        case PARSE_ASSET_MANIFEST:
            m->validationURL = m->currentAsset->getValidationDataPath();
            m->assetURL = m->currentAsset->getAssetPath();
            PDMLog(kPDMTrace, kModule, "Pasring manifest state done");
            break;
        case DOWNLOAD_ASSET_VALIDATION:
            if (!m->currentAsset->isValidationStringAvailable()) {
                m->validationPath = joinPath(m->workingFolder, "validation.xml");
                m->getFileDownloader().closeDownloader();
                m->updateProgressForState(DOWNLOAD_ASSET_VALIDATION, 100, true);
                PDMLog(kPDMTrace, kModule, "DOWNLOAD_ASSET_VALIDATION state done");
            } else {
                PDMLog(kPDMTrace, kModule, "Skip DOWNLOAD_ASSET_VALIDATION as Validation String Data is available.");
            }
            break;
        case PARSE_ASSET_VALIDATION:
            m->assetFileName = m->assetInfo.targetFileName;
            if (m->assetFileName.empty()) AssetGlobalData::getFileNameFromURL(m->assetURL, m->assetFileName);
            m->assetLocalPath = joinPath(m->workingFolder, m->assetFileName);
            m->currentAsset->setAssetRequiredPaths(m->assetLocalPath, m->assetInfo.operationURL);
            PDMLog(kPDMTrace, kModule, "validation parsing done done");
            break;
        case START_OVERLAPPED_EXTRACTION: PDMLog(kPDMTrace, kModule, "asset overlapped extraction started"); break;
        case DOWNLOAD_ASSET_BITS:
            m->getFileDownloader().closeDownloader();
            m->updateProgressForState(DOWNLOAD_ASSET_BITS, 100, true);
            PDMLog(kPDMTrace, kModule, "Asset download state done");
            break;
        case CLOSE_OVERLAPPED_EXTRACTION: PDMLog(kPDMTrace, kModule, "asset overlapped extraction completed"); break;
        case VALIDATE_ASSET_SIGNATURE: PDMLog(kPDMTrace, kModule, "asset signature validation done"); break;
        case EXECUTE_ASSET:
            m->updateProgressForState(EXECUTE_ASSET, 100, true);
            PDMLog(kPDMTrace, kModule, "asset execution state done");
            break;
        default: break;
    }
    m->getStateExecutor().moveToNextStateForOutput(1);
}

std::string PDMWorkflowManager::getPackageNameFromPath(const std::string& path) {
    if (path.empty()) return std::string();
    std::string name;
    FileUtils::GetFileNameFromPath(path, name);
    return FileUtils::RenameExtension(name, "");
}

void PDMWorkflowManager::handleDownloadState(AssetDownloadManager* m,
                                             bool (PDMWorkflowManager::*prepare)(AssetDownloadManager*)) {
    FileDownloader& downloader = m->getFileDownloader();
    if (!downloader.isDownloaderInitialized()) (this->*prepare)(m);
    if (!handleDownloadOfFile(m, downloader)) {
        m->handleDownloadError();
        return;
    }
    if (downloader.getCurrentState() == DownloaderComplete) doStateCompleteWork(m);
}

void PDMWorkflowManager::handlePackageManifestDownload(AssetDownloadManager* m) {
    handleDownloadState(m, &PDMWorkflowManager::initializeDownloadForManifest);
}

void PDMWorkflowManager::handleAssetBitsDownload(AssetDownloadManager* m) {
    handleDownloadState(m, &PDMWorkflowManager::initializeDownloadForAsset);
}

void PDMWorkflowManager::handleAssetValidationDownload(AssetDownloadManager* m) {
    if (m->currentAsset && m->currentAsset->isValidationStringAvailable()) {
        doStateCompleteWork(m);
        return;
    }
    handleDownloadState(m, &PDMWorkflowManager::initializeDownloadForValidation);
}

void PDMWorkflowManager::handleAssetManifestParsing(AssetDownloadManager* m) {
    if (parseAssetInfoFromManifest(m)) {
        doStateCompleteWork(m);
    } else {
        m->setPDMInErrorState(formatError(), false);
    }
}

void PDMWorkflowManager::handleAssetValidationParsing(AssetDownloadManager* m) {
    if (!parseValidationInfoForAsset(m)) {
        m->setPDMInErrorState(formatError(), false);
        return;
    }
    doStateCompleteWork(m);
    PDMLog(kPDMTrace, kModule, "Download Start %s", getPackageNameFromPath(m->assetLocalPath).c_str());
}

void PDMWorkflowManager::handleCheckDownloadedAssetBits(AssetDownloadManager* m) {
    const std::string path = joinPath(m->workingFolder, m->assetFileName);
    if (m->validator && m->validator->isAssetValid(path)) {
        PDMLog(kPDMInfo, kModule, "Asset is already downloaded and validated at '%s'", path.c_str());
        doStateCompleteWork(m);
        m->updateProgressForState(DOWNLOAD_ASSET_BITS, 100, true);
        doStateCompleteWork(m);
        return;
    }
    FileUtils::DeleteFileAtPath(path);
    doStateCompleteWork(m);
}

void PDMWorkflowManager::handleStartOverlappedExtraction(AssetDownloadManager* m) {
    FileExtractManager& extractor = m->getFileExtractManager();
    extractor.initialize(m->assetURL, m->workingFolder, m->assetFileName);
    FileExtractManager::Job job;
    job.totalSize = m->currentAsset ? m->currentAsset->getAssetSize() : 0;
    // The engine's segments are the validator's (setValidator), so the plan uses the same size.
    if (m->validator && m->validator->getSegmentSize()) job.segmentSize = m->validator->getSegmentSize();
    job.destination = m->assetInfo.extractionFolder;
    job.zipEntryMode = m->assetInfo.zipEntryMode;
    extractor.setJob(job);
    extractor.startManager();
    doStateCompleteWork(m);
}

void PDMWorkflowManager::handleCloseOverlappedExtraction(AssetDownloadManager* m) {
    FileExtractManager& extractor = m->getFileExtractManager();
    const uint32_t state = extractor.getExtractState();
    m->updateExtractionProgress(extractor.getExtractedBytes());
    // An extraction that never started (its state skipped) has nothing to wait for.
    if (state == ExtractFinished || state == ExtractFailed || state == ExtractIdle) doStateCompleteWork(m);
}

void PDMWorkflowManager::handleAssetSignatureValidation(AssetDownloadManager* m) {
    // On this platform a file's code signature travels beside it
    // ("<file>.trvsig"): it is fetched from beside the file's address first.
    if (m->assetInfo.validateSignature && !signatureFetched_) {
        FileDownloader& downloader = m->getFileDownloader();
        if (!downloader.isDownloaderInitialized() && downloader.getCurrentState() == DownloaderClosed) {
            FileUtils::DeleteFileAtPath(platform::codesign::SignatureFileFor(m->assetLocalPath));
            DLEPrefStruct preferences = m->dlePreference;
            preferences.singleStreamDownload = true;
            preferences.skipFinalRename = false;
            downloader.setDownloadPreferences(preferences);
            downloader.setValidator(nullptr);
            downloader.initialize(m->assetURL + ".trvsig", m->workingFolder, m->assetFileName + ".trvsig", "");
        }
        const bool stepped = handleDownloadOfFile(m, downloader);
        if (stepped && downloader.getCurrentState() != DownloaderComplete) return;
        downloader.closeDownloader();
        signatureFetched_ = true;
    }
    if (m->validateAssetSignature(true)) {
        doStateCompleteWork(m);
        return;
    }
    m->setPDMInErrorState(PDMErrorStruct(SignatureInvalid, false), false);
}

void PDMWorkflowManager::handleExecutionOfAsset(AssetDownloadManager* m) {
    if (!m) {
        PDMLog(kPDMError, kModule, "assetDownloadManager parameter is null.");
        return;
    }
    if (!m->currentAsset) {
        PDMLog(kPDMError, kModule, "asset parameter is null.");
        return;
    }
    const std::string name = getPackageNameFromPath(m->assetLocalPath);
    PDMLog(kPDMTrace, kModule, "Download END %s", name.c_str());
    PDMLog(kPDMTrace, kModule, "Extraction Start %s", name.c_str());
    ActionType type = ActionTypeNone;
    int64_t exitCode = 0;
    const int result = m->currentAsset->executeActions(type, exitCode);
    if (result == ActionFailedResult) {
        m->setPDMInErrorState(PDMErrorStruct(type == ActionTypeNone ? UntypedActionFailed : ActionFailed, false),
                              false);
        return;
    }
    if (result == ActionInProgress) return;
    doStateCompleteWork(m);
    PDMLog(kPDMTrace, kModule, "Extraction End %s", name.c_str());
}

namespace {

// A manifest describes a few assets: far less than this.
constexpr uint64_t kManifestMaxBytes = 16ull << 20;

// Validation data holds under 128 bytes per segment of at least 64 KiB:
// 256 bytes per 64 KiB of asset and 64 KiB for the rest of the document.
uint64_t validationMaxBytes(uint64_t assetSize) {
    const uint64_t segments = assetSize / 0x10000 + (assetSize % 0x10000 != 0);
    return 0x10000 + std::min<uint64_t>(segments, (UINT64_MAX - 0x10000) / 256) * 256;
}

}  // namespace

bool PDMWorkflowManager::initializeDownloadForManifest(AssetDownloadManager* m) {
    DLEPrefStruct preferences = m->dlePreference;
    preferences.singleStreamDownload = true;
    FileDownloader& downloader = m->getFileDownloader();
    downloader.setDownloadPreferences(preferences);
    if (!downloader.initialize(m->manifestURL, m->workingFolder, "manifest.xml", "")) return false;
    downloader.setExpectedSize(kManifestMaxBytes, true);
    return true;
}

bool PDMWorkflowManager::initializeDownloadForValidation(AssetDownloadManager* m) {
    DLEPrefStruct preferences = m->dlePreference;
    preferences.singleStreamDownload = true;
    preferences.skipFinalRename = false;
    if (m->assetInfo.addUserAgentHeader) {
        preferences.customHTTPHeaders["User-Agent"] = tarvo::Lumenfield::HTTPUserAgent::getHTTPUserAgentForTRV();
    }
    FileDownloader& downloader = m->getFileDownloader();
    downloader.setDownloadPreferences(preferences);
    if (!downloader.initialize(m->validationURL, m->workingFolder, "validation.xml", "")) return false;
    downloader.setExpectedSize(validationMaxBytes(m->currentAsset ? m->currentAsset->getAssetSize() : 0), true);
    return true;
}

bool PDMWorkflowManager::initializeDownloadForAsset(AssetDownloadManager* m) {
    DLEPrefStruct preferences = m->dlePreference;
    if (m->assetInfo.workflowType == Package && !preferences.singleStreamDownload && m->validator &&
        m->validator->getSegmentCount() == 1) {
        preferences.singleStreamDownload = true;
    }
    FileDownloader& downloader = m->getFileDownloader();
    downloader.setDownloadPreferences(preferences);
    if (!downloader.initialize(m->assetURL, m->workingFolder, m->assetFileName, m->assetHeadCallURL)) return false;
    downloader.setValidator(m->validator.get());
    // The described size is the file's: nothing shorter or longer is the asset.
    const uint64_t size = m->currentAsset ? m->currentAsset->getAssetSize() : m->assetInfo.fileSize;
    downloader.setExpectedSize(size, false);
    if (preferences.singleStreamDownload && size != 0) downloader.setTotalSize(size);
    return true;
}

bool PDMWorkflowManager::handleDownloadOfFile(AssetDownloadManager* m, FileDownloader& downloader) {
    switch (downloader.getCurrentState()) {
        case DownloaderClosed:
        case DownloaderHandleCreated:
        case DownloaderEngineInitialized: return downloader.performPreDownloadSteps();
        case DownloaderReady: return downloader.start();
        case DownloaderDownloading:
            updatePDMProgress(m, static_cast<int>(downloader.getProgressPercentage()));
            return true;
        case DownloaderResumableError:
        case DownloaderFatalError:
            PDMLog(kPDMWarn, kModule, "Manifest file could not be downloaded");
            return false;
        case DownloaderComplete: PDMLog(kPDMTrace, kModule, "Download Complete for the file"); return true;
        default: return true;
    }
}

void PDMWorkflowManager::updatePDMProgress(AssetDownloadManager* m, int percent) {
    m->updateProgressForState(currentState_, percent, false);
    if (currentState_ == DOWNLOAD_ASSET_BITS && m->dlePreference.skipFinalRename) {
        m->updateExtractionProgress(m->getFileExtractManager().getExtractedBytes());
    }
}

bool parseAssetInfoFromManifest(AssetDownloadManager* m) {
    AMBRELUtils::XMLParser1 xml;
    const bool fromData = m->assetInfo.workflowType == PackageFromData ||
                          m->assetInfo.workflowType == PackageFromDataOverlapped;
    if (fromData ? !xml.initWithXMLString(m->operationData) : !xml.initWithXMLPath(m->manifestPath)) {
        if (fromData) {
            PDMLog(kPDMError, kModule, "Could not init xml parser with download manifest XML at %s",
                   m->operationData.c_str());
        } else {
            PDMLog(kPDMError, kModule, "Could not init xml parser with download manifest file at %s",
                   m->manifestPath.c_str());
        }
        return false;
    }
    if (!xml.stringValueForXQuery("//manifest/version", m->manifestVersion)) {
        PDMLog(kPDMError, kModule, "Could not find manifest version");
        return false;
    }
    int count = 0;
    void* list = xml.getNodeListForXQuery("//manifest/asset_list/asset", &count);
    if (!list || count <= 0) {
        PDMLog(kPDMError, kModule, "Could not find the asset info in manifest file");
        return false;
    }
    for (int i = 0; i < count; ++i) {
        std::string assetXml;
        AssetBase* asset = nullptr;
        if (xml.getXMLStringOfNode(xml.getNodeAtIndexFromNodeList(list, i), assetXml)) {
            asset = m->assetFactory.create(assetXml, m->assetInfo.cdnPath);
        }
        if (!asset) {
            PDMLog(kPDMError, kModule, "This asset type is not supported");
            return false;
        }
        m->currentAsset.reset(asset);
        m->setTotalSize(asset->getAssetSize());
    }
    return true;
}

bool parseValidationInfoForAsset(AssetDownloadManager* m) {
    m->validator.reset();
    AssetBase* asset = m->currentAsset.get();
    if (!asset) return false;
    ValidatorBase* validator = asset->isValidationStringAvailable()
                                   ? m->validatorFactory.createFromString(asset->getValidationDataString())
                                   : m->validatorFactory.createFromPath(m->validationPath);
    if (!validator) {
        PDMLog(kPDMWarn, kModule, "Validation data for asset sequence number %u could not be initialized",
               asset->getSequenceNumber());
        return false;
    }
    m->validator.reset(validator);
    if (validator->getFileSize() != asset->getAssetSize()) {
        PDMLog(kPDMError, kModule, "The size of asset does not match with the size in the validator");
        return false;
    }
    if (m->assetURL.compare(0, 4, "http") != 0) m->assetURL = m->baseURL + m->assetURL;
    // The file the asset is kept in must be a plain name inside the job's folder.
    std::string name = m->assetInfo.targetFileName;
    if (name.empty()) AssetGlobalData::getFileNameFromURL(m->assetURL, name);
    if (!UsableFileName(name)) {
        PDMLog(kPDMError, kModule, "The asset address %s names no file to download to", m->assetURL.c_str());
        return false;
    }
    return true;
}

bool UsableFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace PackageDownloadManager
}  // namespace tarvo
