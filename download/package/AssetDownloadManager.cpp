/*
 * Runs one download job as a state machine on its own thread and keeps its status, progress and
 * error for callers to poll. The input is stored first; starting the job then generates the
 * states, prepares the folder and names that the workflow type needs, and launches the thread.
 * lock_ covers the state machine and the client's actions, and is held while a state runs.
 * recordLock covers only the progress and error records, so polling does not wait for a state;
 * where both are needed, lock_ is taken first.
 */
#include "download/package/AssetDownloadManager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "download/package/LoggerBridge.h"
#include "download/package/PDMSettings.h"
#include "platform/CodeSignature.h"
#include "utils/CryptUtils.h"
#include "utils/ErrorUtils.h"
#include "utils/FileUtils.h"
#include "utils/StringUtils.h"

namespace tarvo {
namespace PackageDownloadManager {

using AMBRELUtils::FileUtils;

namespace {

const char* const kModule = "PackageDownloadManager";

// The percent of the whole job that a state is worth. The weights of each listed type add up to
// 100, for example 5 + 5 + 70 + 20 for Package, so a new or changed weight must be balanced by the
// others. A state with weight 0 does not move the progress.
int stateWeight(int32_t type, int state) {
    switch (type) {
        case Package:
            switch (state) {
                case DOWNLOAD_ASSET_MANIFEST: return 5;
                case DOWNLOAD_ASSET_VALIDATION: return 5;
                case DOWNLOAD_ASSET_BITS: return 70;
                case EXECUTE_ASSET: return 20;
                default: return 0;
            }
        case SingleFile: return state == DOWNLOAD_ASSET_BITS ? 100 : 0;
        case PackageFromData:
        case PackageFromDataOverlapped:
            if (state == DOWNLOAD_ASSET_VALIDATION) return 5;
            return state == DOWNLOAD_ASSET_BITS ? 95 : 0;
        default: return 0;
    }
}

// A new folder that only the effective user can enter or write: the job later
// loads code that it downloads and extracts there.
bool makePrivateFolder(const std::string& path) {
    // mkdir fails when anything already exists at the path, even a link, so a folder made by
    // someone else is not taken over. The lstat then confirms the type, the owner and that group
    // and others have no rights.
    if (::mkdir(path.c_str(), 0700) != 0) return false;
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 0077) == 0;
}

}  // namespace

AssetGlobalData::~AssetGlobalData() {
    // Only a folder made for a Package job is owned. The other workflows work in the caller's
    // operation folder, which must outlive the job.
    if (ownsWorkingFolder && !workingFolder.empty()) FileUtils::DeleteDirectoryAtPath(workingFolder, true);
}

PDMProgressStruct AssetGlobalData::copyProgress() {
    std::lock_guard<std::mutex> hold(recordLock);
    return progress;
}

PDMErrorStruct AssetGlobalData::copyError() {
    std::lock_guard<std::mutex> hold(recordLock);
    return error;
}

void AssetGlobalData::setTotalSize(uint64_t size) {
    std::lock_guard<std::mutex> hold(recordLock);
    progress.totalSize = size;
}

// Converts the percent of one state into a percent of the job. In a Package job whose manifest and
// validation are done, completedPercent is 10; bits at 50 percent add 70 * 50 / 100 = 35, so 45 is
// shown. When the bits are done, the share is the full 70 and completedPercent becomes 80.
void AssetGlobalData::updateProgressForState(int state, int percent, bool stateDone) {
    const int share = stateWeight(assetInfo.workflowType, state) * (stateDone ? 100 : percent) / 100;
    const int value = completedPercent + share;
    bool raised = false;
    {
        std::lock_guard<std::mutex> hold(recordLock);
        // The shown value only rises: a state that starts over and reports less changes nothing
        // until it passes the old value.
        if (value > progress.progressPercent) {
            progress.progressPercent = value;
            raised = true;
        }
    }
    // Called after recordLock is released, because copyProgress takes that lock again and the
    // mutex is not recursive.
    if (raised) callIntercept(PDMInterceptProgress);
    if (stateDone) completedPercent += share;
}

// The interceptor gets a pointer to a local copy and its size, so the pointer is valid only during
// the call. Types other than error and progress are ignored.
void AssetGlobalData::callIntercept(PDMInterceptType type) {
    if (!assetInfo.intercept) return;
    if (type == PDMInterceptError) {
        const PDMErrorStruct copy = copyError();
        assetInfo.intercept->execute(PDMInterceptError, &copy, sizeof copy);
    } else if (type == PDMInterceptProgress) {
        const PDMProgressStruct copy = copyProgress();
        assetInfo.intercept->execute(PDMInterceptProgress, &copy, sizeof copy);
    }
}

void AssetGlobalData::updateExtractionProgress(uint64_t bytes) {
    std::lock_guard<std::mutex> hold(recordLock);
    progress.extractedBytes = bytes;
}

bool AssetGlobalData::validateAssetSignature(bool checkOnlyWhenAsked) {
    // With checkOnlyWhenAsked, a job whose input did not ask for the check passes without one;
    // otherwise the file is checked whatever the input says. The certificate names and then the
    // key must both match.
    if (checkOnlyWhenAsked && !assetInfo.validateSignature) return true;
    std::string chain;
    if (AMBRELUtils::CryptUtils::GetFileDSCANameChain(assetLocalPath, chain) != 0 ||
        !AMBRELUtils::CryptUtils::VerifyTarvoChainCertificate(chain)) {
        PDMLog(kPDMError, "validateAssetSignature", "The code signature of %s is missing or not the maker's",
               assetLocalPath.c_str());
        return false;
    }
    // A signer name is only text: the signature must also be made with the build's key.
    if (!platform::codesign::VerifyPinned(assetLocalPath, PDMSettings::codeSigningPublicKey())) {
        PDMLog(kPDMError, "validateAssetSignature", "The code signature of %s is not made with the pinned key",
               assetLocalPath.c_str());
        return false;
    }
    return true;
}

// Takes what follows the last slash: "a/b.zip" gives "b.zip", and "a/" gives an empty name and
// still true. Without a slash the name is left as it was.
bool AssetGlobalData::getFileNameFromURL(const std::string& url, std::string& name) {
    const size_t slash = url.rfind('/');
    if (slash == std::string::npos) return false;
    name = url.substr(slash + 1);
    return true;
}

AssetDownloadManager::AssetDownloadManager()
    : executor_(generator_), downloader_(new FileDownloader()), extractor_(new FileExtractManager()) {
    // The downloader gets a plain pointer to the extractor, and the extractor one to this manager,
    // so the destructor has to stop the work before it frees either.
    downloader_->setExtractManager(extractor_.get());
    extractor_->setAssetDownloadManager(this);
}

AssetDownloadManager::~AssetDownloadManager() {
    // Closing a job that still runs or is paused sets the status to Idle, which ends the thread's
    // loop. Without it the join below would wait for the job to end by itself, and a paused job
    // would not.
    closeWorkflow();
    PDMLog(kPDMTrace, kModule, "Workflow closed, waiting for manager thread.");
    if (managerThread_.joinable()) managerThread_.join();
    // A failed job may still hold an engine download, whose threads report to the extractor.
    downloader_->closeDownloader();
    // The explicit resets fix the order of destruction, which would otherwise follow the members'
    // declarations. The working folder is deleted after this, by the destructor of
    // AssetGlobalData.
    extractor_.reset();
    downloader_.reset();
}

void AssetDownloadManager::setStatus(PDMWorkflowStatus status) {
    // The status is kept twice: workflowStatus_ steers the job, and the copy in progress is what
    // pollers see. As this takes recordLock, it must not be called with that lock held.
    workflowStatus_ = status;
    std::lock_guard<std::mutex> hold(recordLock);
    progress.status = status;
}

// The workflows from data need initiatorData in place of an initiator URL; all need an operation
// URL. Refused input returns -10 before anything is stored, so earlier input stays in force.
int AssetDownloadManager::initialize(const PDMInputStruct& input) {
    std::lock_guard<std::mutex> hold(lock_);
    const bool fromData = input.workflowType == PackageFromData || input.workflowType == PackageFromDataOverlapped;
    if (input.initiatorURL.empty() && !fromData) {
        PDMLog(kPDMError, kModule, "Failed to Init PDM instance as the initiator URL is empty");
        return -10;
    }
    if (input.operationURL.empty()) {
        PDMLog(kPDMError, kModule, "Failed to Init PDM instance as the operation URL is empty");
        return -10;
    }
    if (fromData && input.initiatorData.empty()) {
        PDMLog(kPDMError, kModule, "Failed to Init PDM instance as the initiator data is empty");
        return -10;
    }
    assetInfo = input;
    // Kept apart from assetInfo because setDownloadPreference can replace it later.
    dlePreference = input.dlePreference;
    isInitialized = true;
    return 0;
}

// Returns 0 once the thread is started, -40 before initialize, 30 when the status does not allow a
// start and -1 when the preparation fails. Idle, Completed and Failed allow a start; a job that
// ended as CompletedExtracted or CompletedExtractionFailed gets 30, like a running one.
int AssetDownloadManager::startWorkflow() {
    std::unique_lock<std::mutex> hold(lock_);
    if (!isInitialized) return -40;
    auto endedOrIdle = [this] {
        const PDMWorkflowStatus s = workflowStatus_;
        return s == Idle || s == Completed || s == Failed;
    };
    if (!endedOrIdle()) {
        PDMLog(kPDMInfo, kModule, "PDM is either running already or closed");
        return 30;
    }
    if (managerThread_.joinable()) {
        // The thread of the previous run is ending; it must be gone before a new one starts.
        hold.unlock();
        managerThread_.join();
        hold.lock();
        if (!endedOrIdle()) return 30;
    }
    if (!generator_.generateWorkflow(this)) {
        PDMLog(kPDMError, kModule, "Failed to generate workflow");
        return -1;
    }
    if (!setMetaDataForTheWorkflow()) return -1;
    // Set before the thread exists, because ManagerThreadProc returns at once when it finds Idle,
    // Completed or Failed.
    setStatus(Running);
    try {
        managerThread_ = std::thread([this] { ManagerThreadProc(); });
    } catch (const std::exception&) {
        PDMLog(kPDMError, kModule, "Could not make manager thread");
        PDMLog(kPDMError, kModule, "Failed to run the thread for the workflow");
        // Failed is a status that startWorkflow accepts, so the caller can try again.
        setStatus(Failed);
        return -1;
    }
    return 0;
}

bool AssetDownloadManager::setMetaDataForTheWorkflow() {
    const size_t slash = assetInfo.initiatorURL.rfind('/');
    // Everything before the last slash: "a/b/manifest.xml" gives "a/b".
    baseURL = slash == std::string::npos ? std::string() : assetInfo.initiatorURL.substr(0, slash);
    switch (assetInfo.workflowType) {
        case Package: {
            if (ownsWorkingFolder) return true;  // a restarted job keeps its folder
            manifestURL = assetInfo.initiatorURL;
            std::string folder;
            std::string guid;
            if (!FileUtils::GetDirectoryPath(FileUtils::kTemp, folder)) {
                PDMLog(kPDMError, kModule, "Failed to get temp location for download operations");
                return false;
            }
            if (!StringUtils::GUIDString(guid)) {
                PDMLog(kPDMError, kModule, "Failed to generate GUIDString for download operations");
                return false;
            }
            PDMLog(kPDMInfo, kModule, "GUID String generated for download operations is %s", guid.c_str());
            if (!FileUtils::AppendPath(folder, guid)) {
                PDMLog(kPDMError, kModule, "Failed to append GUID String to temp path");
                return false;
            }
            if (!makePrivateFolder(folder)) {
                PDMLog(kPDMError, kModule, "Failed to create directory at %s", folder.c_str());
                return false;
            }
            // Recorded only after the folder was made, so a failure above leaves nothing for the
            // destructor to delete.
            workingFolder = folder;
            ownsWorkingFolder = true;
            return true;
        }
        case SingleFile:
            // A single file's folder is created when it is missing, while the workflows from data
            // below fail without theirs.
            if (!FileUtils::PathExists(assetInfo.operationURL)) {
                PDMLog(kPDMTrace, kModule, "operation location does not exist so making one.");
                if (!FileUtils::CreateDirectoryAtPathEx(assetInfo.operationURL)) {
                    PDMLog(kPDMError, kModule, "Filed to create directory at path: %s", assetInfo.operationURL.c_str());
                    return false;
                }
            }
            assetURL = assetInfo.initiatorURL;
            assetHeadCallURL = assetInfo.headCallURL;
            workingFolder = assetInfo.operationURL;
            assetFileName = assetInfo.targetFileName;
            // The caller's name wins over the one in the address. The result needs no test here,
            // since a name that stays empty goes through the check below too.
            if (assetFileName.empty()) getFileNameFromURL(assetInfo.initiatorURL, assetFileName);
            if (!UsableFileName(assetFileName)) {
                PDMLog(kPDMError, kModule, "The address %s names no file to download to", assetInfo.initiatorURL.c_str());
                return false;
            }
            // AppendPath extends its first argument in place, so the path starts as a copy and
            // workingFolder stays the bare folder.
            assetLocalPath = workingFolder;
            FileUtils::AppendPath(assetLocalPath, assetFileName);
            return true;
        case PackageFromData:
        case PackageFromDataOverlapped:
            if (!FileUtils::PathExists(assetInfo.operationURL)) {
                PDMLog(kPDMTrace, kModule, "operation location does not exist.");
                return false;
            }
            operationData = assetInfo.initiatorData;
            workingFolder = assetInfo.operationURL;
            return true;
        default:
            return true;
    }
}

// Runs the states round by round under lock_ and releases it between rounds. A result of 1 from
// the executor ends the loop and leads to the final status below; a status of Idle, Failed or
// Completed set elsewhere ends the thread and is kept.
void AssetDownloadManager::ManagerThreadProc() {
    PDMWorkflowManager workflowManager;
    std::unique_lock<std::mutex> hold(lock_);
    auto stopped = [this] {
        const PDMWorkflowStatus s = workflowStatus_;
        return s == Failed || s == Idle || s == Completed;
    };
    while (!stopped()) {
        const PDMWorkflowStatus s = workflowStatus_;
        const int32_t before = executor_.position();
        // While the job is paused no state is executed, but the loop keeps polling, so a resume
        // only has to set the status back to Running.
        if (s != Paused && s != PausedOnError && executor_.execute(workflowManager, this) == 1) break;
        // A state that finished is followed at once; one that waits on the
        // engine is asked again after the poll. Client actions get the lock between.
        const bool advanced = executor_.position() != before;
        hold.unlock();
        if (advanced) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        hold.lock();
        // The job may have been closed while the lock was released.
        if (stopped()) return;
    }
    // The last state may have failed the job in the same round that ended the loop; Completed must
    // not overwrite that.
    if (stopped()) return;
    if (assetInfo.workflowType == PackageFromDataOverlapped) {
        updateExtractionProgress(extractor_->getExtractedBytes());
        // A failed extraction gets a status of its own, not Failed, because the download itself
        // went through.
        setStatus(extractor_->getExtractState() == ExtractFailed ? CompletedExtractionFailed : CompletedExtracted);
    } else {
        setStatus(Completed);
    }
}

// Does not wait for the thread, which sees Idle when it next gets the lock; only the destructor or
// a new start joins it. A job that already ended returns 0 and keeps its status.
int AssetDownloadManager::closeWorkflow() {
    std::lock_guard<std::mutex> hold(lock_);
    if (!isInitialized) return -40;
    const PDMWorkflowStatus s = workflowStatus_;
    if (s == Completed || s == Idle || s == Failed || s == CompletedExtracted || s == CompletedExtractionFailed) {
        PDMLog(kPDMTrace, kModule, "PDM is already complete so no need to cancel.");
        return 0;
    }
    // The cancel looks up the current state to decide what to stop, then Idle keeps the thread
    // from running that state again.
    handleClientAction(PDMClientCancel);
    setStatus(Idle);
    return 0;
}

int AssetDownloadManager::resumeWorkflow() {
    std::lock_guard<std::mutex> hold(lock_);
    if (!isInitialized) return -40;
    const PDMWorkflowStatus s = workflowStatus_;
    if (s != Paused && s != PausedOnError) {
        PDMLog(kPDMInfo, kModule,
               "PDM is not paused or paused by error so it might be running/stopped so no need to resume. State is %d",
               static_cast<int>(s));
        return -1;
    }
    handleClientAction(PDMClientResume);
    setStatus(Running);
    // Taken only after setStatus, which locks recordLock itself. Clearing the record keeps pollers
    // from reading the old error once the job runs again.
    std::lock_guard<std::mutex> records(recordLock);
    error = PDMErrorStruct();
    return 0;
}

// Only stores the preference; a resume passes its proxy name and password to the downloader. It
// works before initialize too, but initialize then replaces the value.
int AssetDownloadManager::setDownloadPreference(const DLEPrefStruct& preference) {
    std::lock_guard<std::mutex> hold(lock_);
    dlePreference = preference;
    return 0;
}

// Takes recordLock but not lock_, so it can answer while a state is running.
int AssetDownloadManager::getCurrentProgress(PDMProgressStruct& out) {
    out = copyProgress();
    return 0;
}

int AssetDownloadManager::getCurrentError(PDMErrorStruct& out) {
    out = copyError();
    return 0;
}

// Applies a client action to the downloader and extractor according to the current state; setting
// the job's status is left to the caller. Closing and resuming call it with lock_ held, so the
// state cannot change halfway.
void AssetDownloadManager::handleClientAction(PDMClientAction action) {
    int state = 0;
    if (executor_.getCurrentState(state) != 0) {
        PDMLog(kPDMTrace, kModule, "State machine is going to end so no need to handle any client action on that.");
        return;
    }
    const bool downloadState =
        state == DOWNLOAD_ASSET_MANIFEST || state == DOWNLOAD_ASSET_VALIDATION || state == DOWNLOAD_ASSET_BITS;
    FileDownloader& downloader = *downloader_;
    switch (action) {
        case PDMClientCancel:
            if (downloadState) downloader.closeDownloader();
            // A cancel also stops an extraction that runs beside or after the download.
            if (downloadState || state == START_OVERLAPPED_EXTRACTION || state == CLOSE_OVERLAPPED_EXTRACTION) {
                extractor_->closeExtractor();
            }
            break;
        case PDMClientPause:
            if (!downloadState) break;
            if (downloader.getCurrentState() == DownloaderDownloading) {
                downloader.pause();
            } else {
                PDMLog(kPDMTrace, kModule,
                       "State of file downloader is %d which is not downloading state so not taking any step for "
                       "pausing, just pausing the state machine.",
                       static_cast<int>(downloader.getCurrentState()));
            }
            break;
        case PDMClientResume: {
            // Set from the state at each resume in a download state, so it replaces what
            // setDownloadPreference stored: a single stream for validation, not for the manifest
            // or the bits.
            if (downloadState) dlePreference.singleStreamDownload = state == DOWNLOAD_ASSET_VALIDATION;
            // Handed over before the resume, so credentials changed during a pause are in place
            // when the download goes on.
            downloader.setProxyCredentials(dlePreference.proxyUserName, dlePreference.proxyPassword);
            const uint32_t d = downloader.getCurrentState();
            if (d == DownloaderPaused || d == DownloaderResumableError) {
                downloader.resume();
            } else if (d == DownloaderFatalError) {
                // A fatal error leaves nothing to resume, so the download and the extraction are
                // closed. The thread executes the current state again once the status is Running.
                downloader.closeDownloader();
                extractor_->closeExtractor();
            } else {
                PDMLog(kPDMTrace, kModule,
                       "State of file downloader is %d so not taking any step to resume, just resuming the state "
                       "machine",
                       static_cast<int>(d));
            }
            break;
        }
    }
}

// Turns the engine's error type into the job's. The types in the first group pass unchanged, the
// file problems become TargetFileProblem, and the rest stay DownloadFailed: -45 stays -45, while
// -80 becomes TargetFileProblem. The engine's own type is still added to the message under "G".
void AssetDownloadManager::handleDownloadError() {
    const int32_t engineType = downloader_->getErrorType();
    int32_t type = DownloadFailed;
    switch (engineType) {
        case -4: case -8: case -10: case -15: case -20: case -30: case -45: case -50: case -60:
            type = engineType;
            break;
        case -100:
            PDMLog(kPDMInfo, kModule,
                   "File already exist. This should not happen because packages is downloaded in new GUID folder and "
                   "file is send by client so should not be there already.");
            type = TargetFileProblem;
            break;
        case -70: case -80: case -90:
            type = TargetFileProblem;
            break;
        default:
            break;
    }
    PDMErrorStruct record(static_cast<PDMErrorTypes>(type), downloader_->isErrorResumable());
    AMBRELUtils::ErrorUtils::AddComponentError("G", engineType, record.errorMessage);
    // Must be stored before the call below, which reads it for the "PS" part of the message.
    extendedErrorCode = static_cast<uint32_t>(downloader_->getExtendedErrorCode());
    record.errorDetail = downloader_->currentURL();
    setPDMInErrorState(record, true);
}

void AssetDownloadManager::setPDMInErrorState(const PDMErrorStruct& record, bool withExtendedCode) {
    // A resumable error leaves the thread polling until resumeWorkflow or closeWorkflow is called;
    // any other error ends it.
    setStatus(record.isResumable ? PausedOnError : Failed);
    PDMErrorStruct stored = record;
    if (withExtendedCode) {
        AMBRELUtils::ErrorUtils::AddComponentError("PS", static_cast<int>(extendedErrorCode), stored.errorMessage);
    }
    AMBRELUtils::ErrorUtils::AddComponentError("P", stored.errorType, stored.errorMessage);
    {
        std::lock_guard<std::mutex> hold(recordLock);
        error = stored;
    }
    // Outside the block above, because copyError takes recordLock again.
    callIntercept(PDMInterceptError);
}

}  // namespace PackageDownloadManager
}  // namespace tarvo
