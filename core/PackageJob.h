#pragma once

#include <string>

#include "download/package/PDMStructs.h"

// A private working folder "/tmp/" + a fresh GUID, made 0700 for the
// effective user (never an existing path) and removed with its content when
// this goes.
class TempWorkFolder {
public:
    TempWorkFolder();
    ~TempWorkFolder();
    TempWorkFolder(const TempWorkFolder&) = delete;
    TempWorkFolder& operator=(const TempWorkFolder&) = delete;

    // "" when no folder could be made.
    const std::string& path() const { return path_; }
    void remove();
    // Hands the folder to the caller, who removes it.
    void release() { path_.clear(); }

private:
    std::string path_;
};

// Runs one package-manager job to its end on the calling thread: initialize,
// startWorkflow, then every 100 ms progress and error until the status is
// 2, 4 or 32. The manager's time-outs and retries bound the wait.
struct PackageJobResult {
    // Not 0: initialize or startWorkflow refused the job with this result.
    int startResult = 0;
    tarvo::PackageDownloadManager::PDMWorkflowStatus status = tarvo::PackageDownloadManager::Idle;
    tarvo::PackageDownloadManager::PDMErrorStruct error;
    // Which of the two calls refused: true for initialize.
    bool initializeFailed = false;
};
PackageJobResult RunPackageJob(const tarvo::PackageDownloadManager::PDMInputStruct& input);
