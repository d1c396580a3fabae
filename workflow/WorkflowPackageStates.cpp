// The package-download mode: the expiry and disk-space checks, the download
// state with its own thread driving the package download manager as a
// single-file job, the file actions at its end, and the finish screen.
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "core/AppLog.h"
#include "core/ConfigXml.h"
#include "core/ESDMetaData.h"
#include "core/MessageData.h"
#include "download/engine/dleUtilities.h"
#include "download/package/AssetDownloadHandle.h"
#include "platform/FdIO.h"
#include "utils/EventUtils.h"
#include "utils/FileSystemUtils.h"
#include "utils/FileUtils.h"
#include "utils/QVDAXHelperUtils.h"
#include "utils/StringUtils.h"
#include "workflow/WorkflowManager.h"

namespace pdm = tarvo::PackageDownloadManager;

namespace {

const char* const kComponent = "WorkflowManager";
const int kEventContinue = -1;
const int kEventRetry = 15;
const int kCodeDownloadFailed = 113;
const int kCodeConnectionLost = 119;
const int kCodeNoDiskSpace = 120;
const int kMaxForceRetries = 3;
const useconds_t kPollMicroseconds = 300000;
// Names taken by others between the free-name lookup and the move.
const int kRenameAttempts = 100;

WorkflowManager* self(void* context) { return static_cast<WorkflowManager*>(context); }

// A package size from its decimal text; a negative text reads as 0.
uint64_t sizeFromText(const std::string& text) {
    const long long value = StringUtils::NativeStringToLong(text);
    return value < 0 ? 0 : static_cast<uint64_t>(value);
}

std::string inFolder(const std::string& folder, const std::string& name) {
    std::string path = folder;
    AMBRELUtils::FileUtils::AppendPath(path, name);
    return path;
}

// The last path component of the service's file name; empty when that names
// no file of its own ("", ".", "..", a trailing slash, an embedded NUL).
std::string safeFileName(const std::string& name) {
    const size_t slash = name.rfind('/');
    std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    if (last == "." || last == ".." || last.find('\0') != std::string::npos) last.clear();
    return last;
}

}  // namespace

SinglePackageData* WorkflowManager::packageData() const { return metadata_ ? metadata_->getPackageData() : nullptr; }

int WorkflowManager::checkPackageURLValidity(void* context) {
    WorkflowManager* manager = self(context);
    time_t raw = time(nullptr);
    struct tm local;
    localtime_r(&raw, &local);
    const long long now = static_cast<long long>(mktime(&local));
    const SinglePackageData* package = manager->packageData();
    const long long expiry = StringUtils::NativeStringToLong(package ? package->expiryTimestamp : "") / 1000;
    if (expiry < now) {
        manager->sendMessage(kTargetView, "showPackageExpiredScreen", "");
        manager->waitUserAction();
    }
    return manager->pendingEvent();
}

int WorkflowManager::checkDiskSpaceForPackage(void* context) {
    WorkflowManager* manager = self(context);
    const std::string folder = manager->config_ ? manager->config_->getPackageDownloadLocation() : std::string();
    uint64_t available = 0;
    try {
        FileSystemVolume volume{FileSystemPath(folder)};
        if (!volume.FreeSpaceInBytes(available)) available = 0;
    } catch (const std::exception&) {
        available = 0;  // a folder on no volume has no space
    }
    const SinglePackageData* package = manager->packageData();
    const uint64_t size = sizeFromText(package ? package->downloadFileSize : "");
    const uint64_t required = size + size / 5;
    if (available < required) {
        LF_APPLOG(50, kComponent, "Available disk space %llu is less than required disk space %llu in directory %s",
                  static_cast<unsigned long long>(available), static_cast<unsigned long long>(required),
                  folder.c_str());
        return manager->showErrorAndWait("downloadPackageError", kCodeNoDiskSpace, false);
    }
    return manager->pendingEvent();
}

int WorkflowManager::downloadPackage(void* context) {
    WorkflowManager* manager = self(context);
    if (!manager->secondWorker_.createNativeThread(&WorkflowManager::downloadPackageProc, manager) ||
        manager->secondWorker_.getHandle() == 0) {
        return manager->showErrorAndWait("downloadPackageError", kCodeDownloadFailed, false);
    }
    manager->waitHelperAction();
    // A cancel wakes the wait before the thread has cleaned up; the thread
    // signals once more when it has. Its end is awaited by the join instead
    // of a second wait, as a second signal set before that wait would count
    // only once; whatever it left set is spent here.
    manager->secondWorker_.waitForFinish(nullptr, false);
    AMBRELUtils::EventUtils::ResetEvnt(manager->helperActionEvent_);
    return manager->pendingEvent();
}

int WorkflowManager::showDownloadFinishScreen(void* context) {
    WorkflowManager* manager = self(context);
    const SinglePackageData* package = manager->packageData();
    manager->sendMessage(kTargetView, "showDownloadFinishScreen",
                         getMessageXMLForData("packageName", package ? package->packageName : ""));
    manager->waitUserAction();
    return manager->pendingEvent();
}

void WorkflowManager::downloadPackageProc(void* context) {
    WorkflowManager* manager = self(context);
    std::string tempName;
    try {
        StringUtils::GUIDString(tempName);
        manager->runPackageDownload(tempName);
    } catch (const std::exception& e) {
        LF_APPLOG(60, kComponent, "The package download thread stopped: %s", e.what());
        manager->performDownloadCancelCleanup(tempName);
        manager->setHelperActionEvent();
    }
}

void WorkflowManager::runPackageDownload(const std::string& tempName) {
    SinglePackageData* package = packageData();
    const std::string folder = config_ ? config_->getPackageDownloadLocation() : std::string();
    LF_APPLOG(30, kComponent, "Starting the download for package %s", package ? package->downloadFileName.c_str() : "");
    // A run killed earlier left its temporary file under a GUID's name.
    if (!folder.empty()) {
        for (const std::string& name : dleUtilities::removeLeftoverDownloads(folder)) {
            LF_APPLOG(30, kComponent, "Removed the leftover download %s", name.c_str());
        }
    }

    pdm::PDMInputStruct input;
    input.workflowType = pdm::SingleFile;
    input.initiatorURL = package ? package->downloadUrl : "";
    input.headCallURL = package ? package->headUrl : "";
    input.operationURL = folder;
    input.targetFileName = tempName;
    input.reservedOption = false;
    input.validateSignature = false;
    input.fileSize = sizeFromText(package ? package->downloadFileSize : "");
    input.dlePreference.useQuintorDownload = true;
    input.dlePreference.proxyUserName = config_ ? config_->getValueForKey("proxyUserName") : "";
    input.dlePreference.proxyPassword = config_ ? config_->getValueForKey("proxyPassword") : "";
    input.dlePreference.singleStreamDownload = true;
    input.dlePreference.skipUrlEscaping = true;

    std::unique_ptr<pdm::AssetDownloadHandle> handle(new pdm::AssetDownloadHandle());
    bool started = false;
    if (!package || tempName.empty() || handle->initialize(input) != 0) {
        LF_APPLOG(50, kComponent, "Failed to initialize download engine");
    } else if (handle->startWorkflow() != 0) {
        LF_APPLOG(50, kComponent, "Failed to start download engine");
    } else {
        started = true;
    }
    if (!started) {
        showErrorAndWait("downloadPackageError", kCodeDownloadFailed, false);
        setHelperActionEvent();
        return;
    }

    int forceRetries = 0;
    int percentAtForceRetry = -1;
    bool resumedByUser = false;
    for (;;) {
        usleep(kPollMicroseconds);
        pdm::PDMErrorStruct error;
        handle->getCurrentError(error);
        const int code = QV::getPDMErrorCode(error);
        pdm::PDMProgressStruct progress;
        handle->getCurrentProgress(progress);

        if (cancelled_) {
            handle->closeWorkflow();
            performDownloadCancelCleanup(tempName);
            setHelperActionEvent();
            return;
        }
        bool forceRetry = false;
        if (progress.status == pdm::Running && code == 0) {
            if (progress.progressPercent != percentAtForceRetry) forceRetries = 0;
            normalizeAndUpdateProgress(static_cast<float>(progress.progressPercent), -1, "");
            continue;
        } else if (progress.status == pdm::Completed) {
            // The retry answer that resumed the job left pending event 15,
            // which would download the package once more.
            if (resumedByUser) pendingEvent_ = kEventContinue;
            if (!performDownloadCompleteAction(tempName)) {
                downloadRetriedAfter113_ = false;
                downloadRetriedAfter119_ = false;
                downloadSingleStream_ = false;
                showErrorAndWait("downloadPackageError", kCodeDownloadFailed, false);
                setHelperActionEvent();
                return;
            }
            LF_APPLOG(20, kComponent, "Package download completed");
            return;
        } else if (progress.status == pdm::Failed) {
            error.isResumable = false;
        } else if (progress.status == pdm::PausedOnError || progress.status == pdm::Running) {
            if (code == kCodeConnectionLost && forceRetries >= kMaxForceRetries) error.isResumable = false;
            if (error.isResumable) {
                LF_APPLOG(50, kComponent, "Retryable error '%d' occurred while download", code);
                if (code == kCodeConnectionLost) {
                    forceRetry = true;
                } else {
                    showErrorAndWait("downloadPackageError", code, true);
                    if (!cancelled_) {
                        // The job's own preferences with the fresh credentials:
                        // the download address must stay as it was signed.
                        DLEPrefStruct preference = input.dlePreference;
                        preference.proxyUserName = config_ ? config_->getValueForKey("proxyUserName") : "";
                        preference.proxyPassword = config_ ? config_->getValueForKey("proxyPassword") : "";
                        handle->setDownloadPreference(preference);
                        LF_APPLOG(20, kComponent, "Resuming package download");
                        handle->resumeWorkflow();
                        resumedByUser = true;
                    }
                    continue;
                }
            }
        } else if (code == kCodeConnectionLost && forceRetries < kMaxForceRetries) {
            forceRetry = true;
        } else {
            continue;
        }
        if (forceRetry) {
            percentAtForceRetry = progress.progressPercent;
            ++forceRetries;
            sleep(static_cast<unsigned>(forceRetries));
            LF_APPLOG(20, kComponent, "Attempting a force retry for the '%d' time", forceRetries);
            handle->resumeWorkflow();
            continue;
        }

        LF_APPLOG(60, kComponent, "Fatal Error '%d' occurred while download", code);
        LF_APPLOG(20, kComponent, "Closing package download");
        handle->closeWorkflow();
        performDownloadCancelCleanup(tempName);
        endPackageDownloadOnFatalError(code);
        return;
    }
}

void WorkflowManager::endPackageDownloadOnFatalError(int code) {
    std::atomic<bool>* retried = code == kCodeDownloadFailed    ? &downloadRetriedAfter113_
                                 : code == kCodeConnectionLost ? &downloadRetriedAfter119_
                                                               : nullptr;
    if (retried && !retried->load()) {
        LF_APPLOG(30, kComponent, "Download for current package failed with error %d, retrying once more with single stream",
                  code);
        *retried = true;
        downloadSingleStream_ = true;
        pendingEvent_ = kEventRetry;
        setHelperActionEvent();
        return;
    }
    downloadRetriedAfter113_ = false;
    downloadRetriedAfter119_ = false;
    downloadSingleStream_ = false;
    showErrorAndWait("downloadPackageError", code, false);
    setHelperActionEvent();
}

bool WorkflowManager::performDownloadCompleteAction(const std::string& tempName) {
    SinglePackageData* package = packageData();
    const std::string folder = config_ ? config_->getPackageDownloadLocation() : std::string();
    const std::string name = safeFileName(package ? package->downloadFileName : "");
    if (name.empty()) {
        LF_APPLOG(50, kComponent, "The package's file name names no file; the download is kept as %s",
                  tempName.c_str());
        return false;
    }
    const std::string from = inFolder(folder, tempName);
    // The free name is looked up, then taken without replacing: a file that
    // appeared in between sends the move on to the next free name.
    std::string finalPath;
    int rc = EEXIST;
    for (int attempt = 0; attempt < kRenameAttempts && rc == EEXIST; ++attempt) {
        finalPath = AMBRELUtils::FileUtils::GetUniquifiedFileInDirectory(folder, name);
        rc = platform::RenameNoReplace(from, finalPath);
    }
    if (rc != 0) {
        LF_APPLOG(50, kComponent, "Failed to move the downloaded package from %s to %s: %s", from.c_str(),
                  finalPath.c_str(), StringUtils::GetLastErrorString(rc).c_str());
        return false;
    }
    std::string finalName = name;
    AMBRELUtils::FileUtils::GetFileNameFromPath(finalPath, finalName);
    if (package) package->downloadFileName = finalName;
    setHelperActionEvent();
    return true;
}

void WorkflowManager::performDownloadCancelCleanup(const std::string& tempName) {
    if (tempName.empty()) return;
    const std::string path =
        inFolder(config_ ? config_->getPackageDownloadLocation() : std::string(), tempName);
    const std::string engineFile = path + ".zebdownload";
    AMBRELUtils::FileUtils::DeleteFileAtPath(path);
    AMBRELUtils::FileUtils::DeleteFileAtPath(engineFile);
    AMBRELUtils::FileUtils::DeleteFileAtPath(engineFile + ".zebd");
    LF_APPLOG(30, kComponent, "Path for deleting file %s", engineFile.c_str());
}
