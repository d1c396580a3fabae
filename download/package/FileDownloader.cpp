#include "download/package/FileDownloader.h"

#include <mutex>

#include "download/engine/DLELibrary.h"
#include "download/package/FileExtractManager.h"
#include "download/package/LoggerBridge.h"
#include "utils/validators/ValidatorBase.h"

namespace tarvo {
namespace PackageDownloadManager {

namespace {

const char* const kModule = "PDMWorkflowManager";

// The process-wide engine library reference and the number of downloaders holding it.
struct LibraryReference {
    std::mutex lock;  // "PDMWorkflowManager::FileDownloader::gdeLibRef"
    DLELibraryStruct* gdeLibRef = nullptr;
    uint32_t count = 0;
};

LibraryReference& library() {
    static LibraryReference* reference = new LibraryReference();  // outlives every static downloader
    return *reference;
}

}  // namespace

FileDownloader::~FileDownloader() {
    closeDownloader();
    if (!holdsLibraryReference_) return;
    LibraryReference& lib = library();
    std::lock_guard<std::mutex> hold(lib.lock);
    if (lib.count > 0 && --lib.count == 0 && lib.gdeLibRef) closeDLELibRef(lib.gdeLibRef);
}

bool FileDownloader::initialize(const std::string& url, const std::string& folder, const std::string& fileName,
                                const std::string& headCallURL) {
    inputInfo_.serverFullPath = url;
    inputInfo_.targetFolder = folder;
    inputInfo_.targetFileName = fileName;
    inputInfo_.serverFullPathForHeadCall = headCallURL;
    setExpectedSize(0, false);
    if (holdsLibraryReference_) return true;
    LibraryReference& lib = library();
    std::lock_guard<std::mutex> hold(lib.lock);
    if (!lib.gdeLibRef) {
        const int rc = createDLELibRef(lib.gdeLibRef);
        if (rc != 0 && rc != 30) return false;
    }
    ++lib.count;
    holdsLibraryReference_ = true;
    return true;
}

void FileDownloader::setValidator(ValidatorBase* validator) {
    if (validator == validator_) return;
    validator_ = validator;
    if (validator_) preferences_.segmentSize = validator_->getSegmentSize();
}

void FileDownloader::setProxyCredentials(const std::string& user, const std::string& password) {
    preferences_.proxyUserName = user;
    preferences_.proxyPassword = password;
    if (downloadHandle_) downloadHandle_->setPreference(preferences_);
}

bool FileDownloader::performPreDownloadSteps() {
    uint32_t state = currentState_.load();
    if (state == DownloaderClosed) {
        DLELibraryStruct* ref = nullptr;
        {
            std::lock_guard<std::mutex> hold(library().lock);
            ref = library().gdeLibRef;
        }
        const int rc = createFileDownloader(ref, downloadHandle_);
        if (rc != 0) {
            errorType_ = rc;
            extendedErrorCode_ = 0;
            errorResumable_ = false;
            return false;
        }
        currentState_ = state = DownloaderHandleCreated;
    }
    if (state >= DownloaderReady) {
        isInitialized_ = true;
        return true;
    }
    if (state == DownloaderHandleCreated) {
        inputInfo_.resumeEnabled = true;
        inputInfo_.preferences = preferences_;
        for (InterceptType type : {kInterceptProgress, kInterceptSegmentDownloaded, kInterceptSegmentWritten,
                                   kInterceptError}) {
            downloadHandle_->registerIntercept(type, this);
        }
        if (!fetchErrorState(downloadHandle_->initFileDownloader(inputInfo_))) return false;
        currentState_ = DownloaderEngineInitialized;
    }
    if (!preferences_.singleStreamDownload &&
        !fetchErrorState(downloadHandle_->getFileSize(totalSize_, rangesSupported_))) {
        return false;
    }
    currentState_ = DownloaderReady;
    isInitialized_ = true;
    return true;
}

bool FileDownloader::start() {
    if (!isInitialized_) return false;
    downloadedBytes_ = 0;
    // Set before the engine starts: its first callbacks may already report an end.
    currentState_ = DownloaderDownloading;
    if (fetchErrorState(downloadHandle_->startDownload())) return true;
    uint32_t expected = DownloaderDownloading;
    currentState_.compare_exchange_strong(expected, DownloaderReady);
    return false;
}

bool FileDownloader::pause() {
    if (!isInitialized_) {
        PDMLog(kPDMInfo, kModule, "FileDownload is not initialized. So, cannot pause it");
        return false;
    }
    if (fetchErrorState(downloadHandle_->pauseDownload())) {
        PDMLog(kPDMInfo, kModule, "Download Paused");
        currentState_ = DownloaderPaused;
        return true;
    }
    PDMLog(kPDMInfo, kModule, "Could not pause the download");
    return false;
}

bool FileDownloader::resume() {
    if (!isInitialized_) {
        PDMLog(kPDMInfo, kModule, "Download could not be resumed isInitialize=false");
        return false;
    }
    currentState_ = DownloaderDownloading;
    if (fetchErrorState(downloadHandle_->resumeDownload())) {
        PDMLog(kPDMTrace, kModule, "Download Resumed");
        return true;
    }
    PDMLog(kPDMWarn, kModule, "Download could not be resumed");
    currentState_ = errorResumable_ ? DownloaderResumableError : DownloaderFatalError;
    return false;
}

bool FileDownloader::closeDownloader() {
    if (!isInitialized_ && currentState_ == DownloaderClosed) return false;
    if (downloadHandle_) {
        downloadHandle_->closeDownloader();
        closeFileDownloader(downloadHandle_);
    }
    downloadHandle_ = nullptr;
    isInitialized_ = false;
    currentState_ = DownloaderClosed;
    totalSize_ = 0;
    return true;
}

float FileDownloader::getProgressPercentage() const {
    if (!isInitialized_ || totalSize_ == 0) return 0.0f;
    return static_cast<float>(static_cast<double>(downloadedBytes_.load()) * 100.0 / static_cast<double>(totalSize_));
}

bool FileDownloader::fetchErrorState(int status) {
    if (status == 0) return true;
    ErrorStruct error;
    if (downloadHandle_) downloadHandle_->getLastError(error);
    errorType_ = error.errorType != 0 ? error.errorType : status;
    extendedErrorCode_ = error.extendedErrorCode;
    errorResumable_ = error.isResumable;
    return false;
}

int32_t FileDownloader::execute(InterceptType type, const void* data, uint32_t size) {
    if (!data || size == 0) return -7;
    switch (type) {
        case kInterceptSegmentDownloaded: {
            // The size given is the byte count the segment's buffer holds.
            if (!validator_) return 0;
            const auto* segment = static_cast<const DLESegmentData*>(data);
            const auto length = size;
            const auto index = static_cast<uint32_t>(segment->index);
            if (!validator_->isSegmentSizeValid(length, index)) {
                PDMLog(kPDMError, kModule, "Segment %d of size %d does not match requiredSize", index, length);
                return -3;
            }
            if (!validator_->isSegmentValid(segment->buffer, length, index)) {
                PDMLog(kPDMError, kModule, "Segment %d of size %d is Invalid", index, length);
                return -5;
            }
            return 0;
        }
        case kInterceptSegmentWritten:
            if (extractManager_ && size == sizeof(DLESegmentData)) {
                extractManager_->addSegmentInfo(static_cast<int>(static_cast<const DLESegmentData*>(data)->index));
            }
            return 0;
        case kInterceptError: {
            if (size != sizeof(ErrorStruct)) return 0;
            const auto* error = static_cast<const ErrorStruct*>(data);
            errorType_ = error->errorType;
            extendedErrorCode_ = error->extendedErrorCode;
            errorResumable_ = error->isResumable;
            if (error->isResumable) {
                PDMLog(kPDMWarn, kModule,
                       "A user retryable error has occured while downloading the file. errotType = %d "
                       "extendedErrorCode = %d",
                       error->errorType, static_cast<int>(error->extendedErrorCode));
                currentState_ = DownloaderResumableError;
            } else {
                PDMLog(kPDMError, kModule, "Fatal error has occured. errotType = %d extendedErrorCode = %d",
                       error->errorType, static_cast<int>(error->extendedErrorCode));
                currentState_ = DownloaderFatalError;
            }
            return 0;
        }
        case kInterceptProgress: {
            if (size != sizeof(DLEProgressData)) return 0;
            const auto* progress = static_cast<const DLEProgressData*>(data);
            downloadedBytes_ = progress->bytesDownloaded;
            if (progress->status == kProgressComplete) currentState_ = DownloaderComplete;
            return 0;
        }
        default:
            return 0;
    }
}

}  // namespace PackageDownloadManager
}  // namespace tarvo
