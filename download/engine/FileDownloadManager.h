/*
 * Ties one download's parts together: the manager owns the shared state, the thread pool, the
 * writer and the monitor thread, and the handle below gives clients a narrow view of it. The
 * manager is also the analyzer's owner, so the analyzer reads byte counts, thread counts and
 * backlog, and moves threads in and out, through overrides that only pass the request on to
 * global_ or pool_. Handle calls are forwarded unchanged, and their int results come straight from
 * the manager.
 */
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "download/engine/DLEAnalyzer.h"
#include "download/engine/DLEJobs.h"
#include "download/engine/DLELock.h"
#include "download/engine/DLEStructs.h"
#include "download/engine/DownloadGlobalData.h"

// Manager states; the progress status uses the same numbers.
enum ManagerState : uint32_t {
    // The numbers are also what progress reports carry, so a new state needs a fresh number;
    // shifting these would change the meaning of reported values.
    MANAGER_PAUSING = 0,
    MANAGER_PAUSED = 1,
    MANAGER_STOPPING = 2,
    MANAGER_IDLE = 3,
    MANAGER_RUNNING = 4,
    MANAGER_COMPLETE = 5,
    MANAGER_RENAME_FAILED = 6,
    MANAGER_FAILED = 7,
};

// The engine behind one file-downloader handle: the shared state, the
// downloader pool, the file writer and the monitor thread that reports,
// judges errors, cancels hung connections, adapts and finishes the file.
class FileDownloadManager : public IDLEAnalyzerOwner {
public:
    FileDownloadManager();
    ~FileDownloadManager() override;
    FileDownloadManager(const FileDownloadManager&) = delete;
    FileDownloadManager& operator=(const FileDownloadManager&) = delete;

    int initFileDownloader(const DLEInputStruct& input);
    int registerIntercept(InterceptType type, IDleIntercept* intercept);
    int getFileSize(uint64_t& size, bool& rangesSupported);
    int setPreference(const DLEPrefStruct& preferences);
    int startDownload();
    int pauseDownload();
    int resumeDownload();
    int closeDownloader();
    int getLastError(ErrorStruct& error);
    int deleteDownloadedFile();

    uint32_t state() const { return state_; }
    // Hands out the live state, not a snapshot; the reference is valid only as long as the
    // manager.
    DownloadGlobalData& globalData() { return global_; }

private:
    int createJobsForFileOnServer();
    int createJobsForFileOnLocalDisk();
    int stopDownloader();
    void pauseInternal();
    void joinMonitor();
    void monitor();
    void sendProgress();
    void sendAnalytics();
    void detectAndFixGDEErrors();
    void detectDeadConnections();
    void finishFile();
    void failWith(const ErrorStruct& error);
    bool waitUnlessStopping(uint64_t seconds);
    double timeSince() const;

    // IDLEAnalyzerOwner
    uint64_t bytesDownloaded() override { return global_.totalBytesReceived; }
    uint32_t activeThreadCount() override { return pool_.getActiveThreadCount(); }
    uint32_t threadLimit() override { return static_cast<uint32_t>(global_.preference.prefs.threadCount); }
    // The job limit is the writer's backlog: segments waiting to be written
    // are held in memory, while queued download jobs are only planned work.
    uint32_t queuedDownloadJobs() override { return global_.jobs.getJobsCount(JOB_FILE_WRITE); }
    bool rampUpThreads() override { return global_.preference.rampUpThreads; }
    void activateThread() override { pool_.activateNextThread(); }
    void deactivateThread() override { pool_.deactivateNextThread(); }
    void sendIntercept(InterceptType type, const void* data, uint32_t size) override {
        global_.callIntercepts(type, data, size);
    }

    // Declared first and therefore destroyed last. A std::thread that is still joinable when
    // destroyed ends the process through std::terminate, so it has to be joined before the members
    // go.
    std::thread monitor_;
    bool deleteOnClose_ = false;
    std::atomic<bool> initialized_{false};
    DLELock apiLock_;
    uint32_t deadConnections_ = 0;
    // Members are destroyed in reverse order: writer_ first, then pool_, then this state. Keep it
    // declared above them, so that it still exists while they are torn down.
    DownloadGlobalData global_;
    DLEThreadPool pool_;
    std::unique_ptr<WorkerThread> writer_;
    std::chrono::steady_clock::time_point startTime_;
    // Atomic because state() reads it without taking apiLock_.
    std::atomic<uint32_t> state_{MANAGER_IDLE};
    std::atomic<bool> finished_{false};
};

// The client's handle of one file download; every member forwards to the
// manager it owns.
class DLEFileDownloadHandle {
public:
    // The manager is created with the handle and the pointer is never reassigned, so the
    // forwarding members need no null check.
    DLEFileDownloadHandle() : manager_(new FileDownloadManager()) {}
    ~DLEFileDownloadHandle() { delete manager_; }
    // A copied handle would delete the same manager a second time.
    DLEFileDownloadHandle(const DLEFileDownloadHandle&) = delete;
    DLEFileDownloadHandle& operator=(const DLEFileDownloadHandle&) = delete;

    int initFileDownloader(const DLEInputStruct& input) { return manager_->initFileDownloader(input); }
    int registerIntercept(InterceptType type, IDleIntercept* intercept) {
        return manager_->registerIntercept(type, intercept);
    }
    int getFileSize(uint64_t& size, bool& rangesSupported) { return manager_->getFileSize(size, rangesSupported); }
    int setPreference(const DLEPrefStruct& preferences) { return manager_->setPreference(preferences); }
    int startDownload() { return manager_->startDownload(); }
    int pauseDownload() { return manager_->pauseDownload(); }
    int resumeDownload() { return manager_->resumeDownload(); }
    int getLastError(ErrorStruct& error) { return manager_->getLastError(error); }
    int closeDownloader() { return manager_->closeDownloader(); }

    FileDownloadManager* manager() { return manager_; }

private:
    FileDownloadManager* manager_;
};
