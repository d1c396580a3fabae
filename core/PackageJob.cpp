#include "core/PackageJob.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "download/package/AssetDownloadHandle.h"
#include "utils/FileUtils.h"
#include "utils/StringUtils.h"

using namespace tarvo::PackageDownloadManager;

TempWorkFolder::TempWorkFolder() {
    for (int attempt = 0; attempt < 4 && path_.empty(); ++attempt) {
        std::string guid;
        if (!AMBRELUtils::StringUtils::GUIDString(guid) || guid.empty()) continue;
        const std::string candidate = "/tmp/" + guid;
        // mkdir never follows or reuses what is already there.
        if (::mkdir(candidate.c_str(), 0700) == 0) path_ = candidate;
        else if (errno != EEXIST) break;
    }
}

TempWorkFolder::~TempWorkFolder() { remove(); }

void TempWorkFolder::remove() {
    if (path_.empty()) return;
    AMBRELUtils::FileUtils::DeleteDirectoryAtPath(path_, true);
    path_.clear();
}

PackageJobResult RunPackageJob(const PDMInputStruct& input) {
    PackageJobResult result;
    AssetDownloadHandle handle;
    result.startResult = handle.initialize(input);
    if (result.startResult != 0) {
        result.initializeFailed = true;
        return result;
    }
    result.startResult = handle.startWorkflow();
    if (result.startResult != 0) return result;
    for (;;) {
        PDMProgressStruct progress;
        handle.getCurrentProgress(progress);
        handle.getCurrentError(result.error);
        result.status = progress.status;
        if (progress.status == PausedOnError || progress.status == Failed || progress.status == Completed) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    handle.getCurrentError(result.error);
    handle.closeWorkflow();
    return result;
}
