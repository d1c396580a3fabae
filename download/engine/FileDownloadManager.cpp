#include "download/engine/FileDownloadManager.h"

#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "download/engine/DLETimings.h"
#include "download/engine/dleLogger.h"
#include "download/engine/dleUtilities.h"

namespace {

void sleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

const char* kRunningText = "download is in running state. Should be paused before any preference can be set";
const char* kNotInitText = "download yet not initialized";

}  // namespace

FileDownloadManager::FileDownloadManager() { pool_.setGlobalData(&global_); }

FileDownloadManager::~FileDownloadManager() {
    closeDownloader();
    joinMonitor();
}

int FileDownloadManager::initFileDownloader(const DLEInputStruct& input) {
    DLELockGuard hold(apiLock_);
    if (initialized_ || state_ != MANAGER_IDLE) {
        DLE_ERROR("FileDownloadManager::init : already initialized");
        return 30;
    }
    if (!global_.initialize(&input)) return -1;
    deleteOnClose_ = !input.resumeEnabled;
    initialized_ = true;
    DLE_INFO("The file to be downloaded is %s", global_.preference.serverFullPath.c_str());
    DLE_INFO("Going to download the file at %s/%s", global_.preference.targetFolder.c_str(),
             global_.preference.targetFileName.c_str());
    return 0;
}

int FileDownloadManager::registerIntercept(InterceptType type, IDleIntercept* intercept) {
    DLELockGuard hold(apiLock_);
    global_.addDLEIntercept(type, intercept);
    return 0;
}

int FileDownloadManager::getFileSize(uint64_t& size, bool& rangesSupported) {
    DLELockGuard hold(apiLock_);
    if (!initialized_) return -4;
    if (!global_.sizeKnown && !global_.retrieveRemoteFileSize()) return -2;
    size = global_.remoteFileSize;
    rangesSupported = !global_.singleStream;
    return 0;
}

int FileDownloadManager::setPreference(const DLEPrefStruct& preferences) {
    DLELockGuard hold(apiLock_);
    if (!initialized_) {
        global_.setGDEErrorState(kErrorInvalidRequest, kNotInitText, 0, true);
        return -4;
    }
    if (state_ == MANAGER_RUNNING) {
        global_.setGDEErrorState(kErrorInvalidRequest, kRunningText, 0, true);
        return 20;
    }
    if (!global_.setPreference(preferences)) {
        global_.setGDEErrorState(kErrorInvalidRequest, "Invalid preference. Failed to set it", 0, true);
        return -3;
    }
    return 0;
}

int FileDownloadManager::createJobsForFileOnServer() {
    const uint64_t S = global_.preference.prefs.segmentSize;
    const uint64_t B = global_.bytesToDownload;
    const uint64_t A = global_.downloadStartAddress;
    const bool skipRename = global_.preference.prefs.skipFinalRename;
    global_.jobs.clearAllQueues();
    if (B == 0 || global_.singleStream) {
        DataSegment* segment = nullptr;
        if (!global_.segmentPool.reserveSize(1) || !global_.segmentPool.createAndGetSegmentFromPool(0, &segment)) {
            DLE_ERROR("failed to create a new segment");
            return -2;
        }
        segment->init(0, 0, 0);
        global_.nextChunkSlot = 0;
        if (!global_.createAndAddDownloadingJob(segment, 0, 0, false)) return -2;
        global_.segmentCount = 1;
        global_.segmentsLeft = 1;
        DLE_INFO("number of segments created %d", 1);
        return 0;
    }
    // Whole segments, then one of the remainder: a file smaller than a
    // segment is one segment of its own size.
    const uint64_t whole = B / S;
    const uint64_t rest = B - whole * S;
    if (!global_.segmentPool.reserveSize(whole + 1)) return -2;
    int result = 0;
    for (uint64_t i = 0; i < whole; ++i) {
        DataSegment* segment = nullptr;
        if (!global_.segmentPool.createAndGetSegmentFromPool(i, &segment)) {
            DLE_ERROR("failed to create a new segment");
            return -2;
        }
        segment->init(A + i * S, S, i);
        if (!global_.createAndAddDownloadingJob(segment, i, 0, skipRename && i + 5 >= whole)) {
            global_.segmentPool.freeSegmentInPool(i);
            result = -2;
        }
    }
    if (rest > 0) {
        DataSegment* segment = nullptr;
        if (!global_.segmentPool.createAndGetSegmentFromPool(whole, &segment)) {
            DLE_ERROR("failed to create the last segment");
            return -2;
        }
        segment->init(A + whole * S, rest, whole);
        if (!global_.createAndAddDownloadingJob(segment, whole, 0, skipRename)) {
            global_.segmentPool.freeSegmentInPool(whole);
            result = -2;
        }
    }
    global_.segmentCount = whole + (rest > 0 ? 1 : 0);
    global_.segmentsLeft = static_cast<int64_t>(global_.segmentCount);
    DLE_INFO("number of segments created %d", static_cast<int>(global_.segmentCount));
    return result;
}

int FileDownloadManager::createJobsForFileOnLocalDisk() {
    const uint64_t S = global_.preference.prefs.segmentSize;
    const uint64_t B = global_.bytesToDownload;
    const uint64_t A = global_.downloadStartAddress;
    const uint64_t whole = B / S;
    const uint64_t rest = B - whole * S;
    const uint64_t count = whole + (rest > 0 ? 1 : 0);
    global_.jobs.clearAllQueues();
    if (count == 0 || !global_.segmentPool.reserveSize(whole + 1)) return -2;
    uint64_t downloaded = 0;
    int64_t jobs = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t size = i < whole ? S : rest;
        uint64_t bytes = 0;
        if (!global_.zebd.getBytesDownloadedForSegment(i, bytes)) return -2;
        // A record past its segment cannot be true: the segment starts over.
        if (bytes > size) bytes = 0;
        if (bytes == size) {
            DLE_INFO("already downloaded bytes for segment %d is %d", static_cast<int>(i), static_cast<int>(bytes));
            downloaded += size;
            continue;
        }
        DataSegment* segment = nullptr;
        if (!global_.segmentPool.createAndGetSegmentFromPool(i, &segment)) return -2;
        segment->init(A + i * S, size, i);
        if (bytes > 0) {
            if (!segment->allocateSegmentBuffer(size)) return -2;
            uint32_t got = 0;
            if (!global_.dataFile.readSegment(i * S, segment->buffer(), static_cast<uint32_t>(bytes), &got) ||
                got != bytes) {
                bytes = 0;
            }
            segment->setBytesPresent(bytes);
            DLE_INFO("partially downloaded bytes for segment %d is %d", static_cast<int>(i), static_cast<int>(bytes));
        }
        if (!global_.createAndAddDownloadingJob(segment, i, bytes, false)) return -2;
        ++jobs;
    }
    global_.segmentCount = count;
    global_.segmentsLeft = jobs;
    global_.progressBytes = downloaded;
    DLEProgressData progress = global_.progress();
    global_.callIntercepts(kInterceptProgress, &progress, sizeof progress);
    DLE_INFO("number of jobs created when resuming from disk  are %d", static_cast<int>(jobs));
    return 0;
}

int FileDownloadManager::startDownload() {
    DLELockGuard hold(apiLock_);
    DLE_INFO("Starting download.");
    startTime_ = std::chrono::steady_clock::now();
    if (!initialized_) {
        global_.setGDEErrorState(kErrorInvalidRequest, kNotInitText, 0, true);
        return -4;
    }
    if (state_ != MANAGER_IDLE && state_ != MANAGER_COMPLETE) {
        global_.setGDEErrorState(kErrorInvalidRequest, kRunningText, 0, true);
        return 30;
    }
    global_.totalBytesReceived = 0;
    if (!global_.initializeFileDownload()) {
        DLE_ERROR("failed to init the global file data for downloading");
        return -1;
    }
    int result = global_.preference.isFreshDownload ? createJobsForFileOnServer() : createJobsForFileOnLocalDisk();
    if (result != 0 && !global_.preference.isFreshDownload) {
        std::map<std::string, std::string> headers;
        global_.createZEBDHeadersMap(headers);
        if (!global_.zebd.resetZEBDFile() || !global_.zebd.writeZEBDMetaInfoString() ||
            !global_.zebd.writeHeaders(headers, global_.bytesToDownload / global_.preference.prefs.segmentSize)) {
            DLE_ERROR("Failed to reset the zebd file");
        }
        global_.preference.isFreshDownload = true;
        result = createJobsForFileOnServer();
    }
    if (result != 0) {
        global_.setGDEErrorState(kErrorJobsFailed, "Failed to create the download jobs for the current file. Some "
                                                   "unknown error.",
                                 0, true, kActionFatal);
        global_.closeDownloadGlobalData();
        return result;
    }
    writer_ = std::make_unique<WorkerThread>();
    if (!writer_->init(JOB_FILE_WRITE, &global_.jobs) || !writer_->run() || !writer_->resume()) {
        DLE_ERROR("failed to init file serializer thread");
        writer_.reset();
        global_.closeDownloadGlobalData();
        return -1;
    }
    DLE_INFO("file serializer thread id is %d", static_cast<int>(writer_->osThreadId()));
    const uint64_t threads =
        std::max<uint64_t>(1, std::min<uint64_t>(global_.preference.prefs.threadCount, global_.segmentCount));
    global_.preference.prefs.threadCount = threads;
    global_.resetFilledSegments(threads);
    for (uint32_t i = 0; i < threads; ++i) global_.markThreadInactive(i);
    DLE_INFO("Number of downloader threads are %d", static_cast<int>(threads));
    global_.callIntercepts(kInterceptThreadsStarting, nullptr, 0);
    if (!pool_.initThreads(static_cast<unsigned int>(threads))) {
        DLE_ERROR("failed to init thread pool");
        writer_->terminate();
        writer_->waitTillTerminate();
        writer_.reset();
        global_.closeDownloadGlobalData();
        return -1;
    }
    if (monitor_.joinable()) {
        DLE_INFO("FileDownloadManager::runThisThread thread is already running. Closing it first");
        monitor_.join();
    }
    finished_ = false;
    deadConnections_ = 0;
    state_ = MANAGER_RUNNING;
    global_.setStatus(kProgressRunning);
    DLE_INFO("starting the mac thread");
    try {
        monitor_ = std::thread([this] { monitor(); });
    } catch (const std::system_error& e) {
        DLE_ERROR("failed to create the file download thread. Fatal Error. %d", e.code().value());
        stopDownloader();
        return -1;
    }
    return 0;
}

void FileDownloadManager::pauseInternal() {
    state_ = MANAGER_PAUSING;
    pool_.pauseAllThreads();
    if (writer_) writer_->pause();
    state_ = MANAGER_PAUSED;
    global_.setStatus(kProgressPaused);
    global_.resetProgressIfSingleStream();
    sendProgress();
}

int FileDownloadManager::pauseDownload() {
    DLELockGuard hold(apiLock_);
    if (!initialized_) return -4;
    if (state_ != MANAGER_RUNNING) {
        DLE_INFO("DLE is not running. so, cannot pause it now");
        return 10;
    }
    pauseInternal();
    return 0;
}

int FileDownloadManager::resumeDownload() {
    if (!initialized_) return -4;
    DLELockGuard hold(apiLock_);
    if (state_ != MANAGER_PAUSING && state_ != MANAGER_PAUSED) {
        DLE_INFO("dle is not paused. So, no need to resume");
        return 0;
    }
    global_.reopenConnection();
    const std::string stored = global_.responseHeader("ETag");
    if (!stored.empty()) {
        std::string now;
        if (!global_.fetchETAGValueFromServer(now)) return -2;
        if (now != stored) {
            DLE_ERROR("The new ETAG (%s) is different from the previous ETAG value (%s). So, the current download is "
                      "invalid.",
                      now.c_str(), stored.c_str());
            global_.setGDEErrorState(kErrorFileChanged,
                                     "The file has changed on the server. Please close this workflow and try again.", 0,
                                     true, kActionRestart);
            return -999;
        }
    }
    state_ = MANAGER_RUNNING;
    pool_.resumeAllActiveThreads();
    if (writer_) writer_->resume();
    global_.setStatus(kProgressRunning);
    return 0;
}

int FileDownloadManager::stopDownloader() {
    if (!initialized_) return -4;
    state_ = MANAGER_STOPPING;
    pool_.terminateAllThreads();
    int result = 0;
    if (writer_) {
        if (!writer_->terminate()) {
            DLE_ERROR("Failed to terminate the file serializer thread.");
            result = -2;
        }
        DLE_INFO("waiting to terminate file serializer job");
        writer_->waitTillTerminate();
    }
    if (!global_.closeDownloadGlobalData()) {
        DLE_ERROR("failed to close the download global data");
        result = -2;
    }
    state_ = MANAGER_IDLE;
    global_.setStatus(kProgressIdle);
    return result;
}

int FileDownloadManager::closeDownloader() {
    DLELockGuard hold(apiLock_);
    const uint32_t s = state_;
    const bool unfinished = s != MANAGER_COMPLETE && s != MANAGER_IDLE && s != MANAGER_STOPPING &&
                            s != MANAGER_RENAME_FAILED;
    // The monitor leaves at its next tick; nothing it uses goes away before.
    state_ = MANAGER_STOPPING;
    joinMonitor();
    if (unfinished) {
        DLE_INFO("download is not complete and hence stopping the download now");
        stopDownloader();
    }
    state_ = MANAGER_STOPPING;
    pool_.terminateAllThreads();
    if (writer_) {
        writer_->terminate();
        writer_->waitTillTerminate();
        writer_.reset();
    }
    // Without resume data an unfinished download can never be picked up
    // again: its data file would only be left behind.
    if (initialized_ && deleteOnClose_ && s != MANAGER_COMPLETE && !global_.dataPath().empty()) {
        global_.closeDownloadGlobalData();
        int64_t err = 0;
        dleUtilities::deleteFile(global_.dataPath(), err);
    }
    state_ = MANAGER_IDLE;
    global_.setStatus(kProgressIdle);
    initialized_ = false;
    return 0;
}

int FileDownloadManager::getLastError(ErrorStruct& error) {
    error = global_.lastError();
    return 0;
}

int FileDownloadManager::deleteDownloadedFile() {
    DLELockGuard hold(apiLock_);
    global_.cleanupFileDownload();
    joinMonitor();
    state_ = MANAGER_IDLE;
    return 0;
}

void FileDownloadManager::joinMonitor() {
    if (monitor_.joinable() && monitor_.get_id() != std::this_thread::get_id()) monitor_.join();
}

double FileDownloadManager::timeSince() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - startTime_).count();
}

void FileDownloadManager::sendProgress() {
    DLEProgressData progress = global_.progress();
    global_.callIntercepts(kInterceptProgress, &progress, sizeof progress);
}

void FileDownloadManager::sendAnalytics() {
    DLEQueueCounts counts;
    counts.queuedWriteJobs = global_.jobs.getJobsCount(JOB_FILE_WRITE);
    counts.activeThreads = pool_.getActiveThreadCount();
    counts.queuedDownloadJobs = global_.jobs.getJobsCount(JOB_DOWNLOAD);
    global_.callIntercepts(kInterceptQueueCounts, &counts, sizeof counts);
    for (const DLEThreadPool::ThreadInfo& info : pool_.threads()) {
        DLEThreadBytes bytes;
        bytes.threadIndex = info.index;
        bytes.threadId = info.osThreadId;
        bytes.bytesDownloaded = global_.threadActivity(info.index).bytesDownloaded;
        global_.callIntercepts(kInterceptThreadBytes, &bytes, sizeof bytes);
    }
}

bool FileDownloadManager::waitUnlessStopping(uint64_t seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (state_ == MANAGER_STOPPING || state_ == MANAGER_IDLE) return false;
        sleepMs(50);
    }
    return true;
}

void FileDownloadManager::failWith(const ErrorStruct& error) {
    global_.setStatus(kProgressFailed);
    global_.setLastError(error);
    sendProgress();
    ErrorStruct copy = error;
    global_.callIntercepts(kInterceptError, &copy, sizeof copy);
    state_ = MANAGER_FAILED;
    finished_ = true;
}

void FileDownloadManager::detectAndFixGDEErrors() {
    ErrorStruct error;
    InternalErrorTypes type = ERROR_NONE;
    const uint32_t action = global_.handleNextError(error, type);
    if (action == kActionNone) return;
    global_.resetProgressIfSingleStream();
    switch (action) {
        case kActionPauseAndReport:
            pauseInternal();
            global_.removeErrorPacketsOfType(type);
            global_.setLastError(error);
            {
                ErrorStruct copy = error;
                global_.callIntercepts(kInterceptError, &copy, sizeof copy);
            }
            return;
        case kActionRetry:
            DLE_INFO("some intermittent error. Retrying now. Error code is %d and error type is %d",
                     static_cast<int>(error.extendedErrorCode), static_cast<int>(error.errorType));
            return;
        case kActionFatal: {
            const std::string stored = global_.responseHeader("ETag");
            const bool single = global_.singleStream;
            std::string now;
            const bool changed = !single && global_.fetchETAGValueFromServer(now) && now != stored;
            stopDownloader();
            if (!single) {
                if (changed) {
                    global_.cleanupFileDownload();
                    error.errorType = kErrorFileChanged;
                    error.errorAction = kActionRestart;
                    error.isResumable = false;
                    error.errorMessage = "Bits have changed on the server. All files should be downloaded again now";
                }
            }
            DLE_ERROR("Fatal error has occurred. Error code is %d and error type is %d",
                      static_cast<int>(error.extendedErrorCode), static_cast<int>(error.errorType));
            break;
        }
        case kActionFatalDeleteFiles:
            DLE_ERROR("Fatal termination error has occurred. Error code is %d and error type is %d. Downloaded files "
                      "would be cleaned now",
                      static_cast<int>(error.extendedErrorCode), static_cast<int>(error.errorType));
            stopDownloader();
            global_.cleanupFileDownload();
            break;
        case kActionWaitAndResume:
            if (!waitUnlessStopping(error.waitSeconds)) return;
            DLE_INFO("some intermittent error. Retrying now (after wait). Error code is %d and error type is %d",
                     static_cast<int>(error.extendedErrorCode), static_cast<int>(error.errorType));
            pool_.resumeAllActiveThreads();
            return;
        case kActionRetryLimitExceeded:
            error.isResumable = false;
            DLE_ERROR("Number of retry exceeds the limit. The error is considered as fatal now. The error type is %d "
                      "and error code is %d",
                      static_cast<int>(error.errorType), static_cast<int>(error.extendedErrorCode));
            stopDownloader();
            break;
        default: return;
    }
    failWith(error);
}

void FileDownloadManager::detectDeadConnections() {
    const int64_t now = nowSeconds();
    for (const DLEThreadPool::ThreadInfo& info : pool_.threads()) {
        if (!info.active) continue;
        const ThreadActivity activity = global_.threadActivity(info.index);
        if (!activity.active) continue;
        const int64_t since = activity.lastActivityTime ? activity.lastActivityTime : activity.jobStartTime;
        const int64_t idle = now - since;
        if (idle >= static_cast<int64_t>(dleTimings().deadConnectionSeconds)) {
            DLE_ERROR("Canceling the job for thread %d. The thread seems to be hanged since no activity for the last "
                      "%ld seconds. time reported is %ld",
                      static_cast<int>(info.index), static_cast<long>(idle), static_cast<long>(since));
            pool_.cancelThreadCurrentJob(info.index);
            ++deadConnections_;
        } else {
            deadConnections_ = 0;
        }
    }
    if (deadConnections_ >= 101) {
        DLE_ERROR("dead connections count reached maximum limit of %d", 100);
        InternalErrorPacket packet;
        packet.type = ERROR_DEAD_CONNECTIONS;
        packet.code = 503;
        packet.message = "Dead connections maximum limit reached. Either the server is not responding or the network "
                         "bandwidth is too low. Try after some time.";
        global_.addErrorPacket(packet);
        deadConnections_ = 0;
    }
}

void FileDownloadManager::finishFile() {
    sendProgress();
    sendAnalytics();
    if (global_.resumeFileInUse() && !global_.zebd.deleteZEBDFile()) {
        DLE_ERROR("[WARN]: Failed to delete the zebd file. May be due to some unclosed handle.");
    }
    finished_ = true;
    bool ok = false;
    if (global_.singleStream && global_.responseHeader("Content-Encoding") == "gzip") {
        DLE_INFO("gzip encoding received in respose header. Going to unzip...");
        ok = global_.unzipTemporaryDownloadedFile("");
    } else {
        DLE_INFO("No encoding received in respose header. Going to rename...");
        global_.dataFile.closeFile();
        for (int attempt = 1; attempt <= 5 && !ok; ++attempt) {
            global_.setLastError(ErrorStruct());
            ok = global_.renameTemporaryDownloadedFile("");
            // A name taken by another file will not come free by waiting.
            if (ok || global_.lastError().errorType == kErrorTargetExists) break;
            DLE_ERROR("Renaming the file failed... retrying attempt: (%d)", attempt);
            sleepMs(dleTimings().renameRetryMs);
        }
    }
    if (!ok) {
        DLE_ERROR("An error has occurred while renaming the temporary named downloaded file.");
        global_.setStatus(kProgressRenameFailed);
        sendProgress();
        ErrorStruct error = global_.lastError();
        global_.callIntercepts(kInterceptError, &error, sizeof error);
        state_ = MANAGER_RENAME_FAILED;
        return;
    }
    const std::string path = global_.finalPath();
    global_.callIntercepts(kInterceptDownloadComplete, path.c_str(), static_cast<uint32_t>(path.size()));
    global_.setStatus(kProgressComplete);
    state_ = MANAGER_COMPLETE;
    sendProgress();
    DLE_INFO("File download complete: %s size: %llu Bytes, Time Taken:%lf milliseconds ", path.c_str(),
             static_cast<unsigned long long>(global_.bytesToDownload), timeSince());
}

void FileDownloadManager::monitor() {
    const uint32_t threads = pool_.getThreadCount();
    if (global_.preference.rampUpThreads) {
        for (uint32_t i = 0; i < (threads + 1) / 2; ++i) pool_.activateNextThread();
    } else {
        pool_.activateAllThreads();
    }
    DLEAnalyzer analyzer(this);
    const bool newAlgorithm = global_.preference.prefs.useNewAdaptiveAlgorithm;
    for (uint32_t tick = 0;; tick = (tick + 1) % 100) {
        const uint32_t s = state_;
        if (s == MANAGER_STOPPING || s == MANAGER_IDLE || finished_) break;
        sleepMs(10);
        if (tick % 20 == 0) sendProgress();
        if (tick == 10) sendAnalytics();
        uint32_t pausing = MANAGER_PAUSING;
        state_.compare_exchange_strong(pausing, MANAGER_PAUSED);
        if (state_ == MANAGER_PAUSED) {
            sleepMs(100);
            continue;
        }
        if (global_.segmentsLeft > 0) {
            if (tick == 0 || tick == 50) detectAndFixGDEErrors();
            if (finished_ || state_ != MANAGER_RUNNING) continue;
            if (tick == 20) detectDeadConnections();
            const bool step = newAlgorithm ? (tick == 33 || tick == 66 || tick == 99) : tick == 50;
            if (step && !global_.singleStream) analyzer.runAdaptiveStep();
        } else {
            finishFile();
            break;
        }
    }
}
