#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "download/engine/DLEStructs.h"

class DLEFileDownloadHandle;
class ValidatorBase;

namespace tarvo {
namespace PackageDownloadManager {

class FileExtractManager;

enum FileDownloaderState : uint32_t {
    DownloaderClosed = 0,
    DownloaderHandleCreated = 1,
    DownloaderEngineInitialized = 2,
    DownloaderReady = 3,
    DownloaderDownloading = 4,
    DownloaderPaused = 5,
    DownloaderResumableError = 7,
    DownloaderFatalError = 8,
    DownloaderComplete = 9,
};

// The package manager's client of the download engine: downloads the job's
// files one after another, checks each segment with the job's validator,
// tells the overlapped extractor which segments are on disk and records the
// engine's errors. All instances of the process share one engine library
// reference, which each instance holds from its first initialize until it is
// destroyed.
class FileDownloader : public IDleIntercept {
public:
    FileDownloader() = default;
    ~FileDownloader() override;
    FileDownloader(const FileDownloader&) = delete;
    FileDownloader& operator=(const FileDownloader&) = delete;

    bool initialize(const std::string& url, const std::string& folder, const std::string& fileName,
                    const std::string& headCallURL);
    void setDownloadPreferences(const DLEPrefStruct& preferences) { preferences_ = preferences; }
    void setValidator(ValidatorBase* validator);
    void setTotalSize(uint64_t size) { totalSize_ = size; }
    // The size the next file must have, or with bound the most it may hold
    // (0: none); initialize forgets it.
    void setExpectedSize(uint64_t size, bool bound) {
        inputInfo_.expectedSize = size;
        inputInfo_.expectedSizeIsBound = bound;
    }
    void setProxyCredentials(const std::string& user, const std::string& password);
    void setExtractManager(FileExtractManager* extractor) { extractManager_ = extractor; }

    bool performPreDownloadSteps();
    bool start();
    bool pause();
    bool resume();
    bool closeDownloader();

    uint32_t getCurrentState() const { return currentState_.load(); }
    bool isDownloaderInitialized() const { return isInitialized_; }
    int32_t getErrorType() const { return errorType_.load(); }
    int64_t getExtendedErrorCode() const { return extendedErrorCode_.load(); }
    bool isErrorResumable() const { return errorResumable_.load(); }
    float getProgressPercentage() const;
    const std::string& currentURL() const { return inputInfo_.serverFullPath; }
    const DLEPrefStruct& preferences() const { return preferences_; }
    ValidatorBase* validator() const { return validator_; }

    // Copies the engine's last error when status is not 0; true for 0.
    bool fetchErrorState(int status);

    int32_t execute(InterceptType type, const void* data, uint32_t size) override;

private:
    DLEFileDownloadHandle* downloadHandle_ = nullptr;
    DLEInputStruct inputInfo_;
    uint64_t totalSize_ = 0;
    std::atomic<uint64_t> downloadedBytes_{0};
    bool isInitialized_ = false;
    bool rangesSupported_ = false;
    std::atomic<uint32_t> currentState_{DownloaderClosed};
    DLEPrefStruct preferences_;
    ValidatorBase* validator_ = nullptr;
    FileExtractManager* extractManager_ = nullptr;
    std::atomic<int32_t> errorType_{0};
    std::atomic<int64_t> extendedErrorCode_{0};
    std::atomic<bool> errorResumable_{false};
    bool holdsLibraryReference_ = false;
};

}  // namespace PackageDownloadManager
}  // namespace tarvo
