#pragma once

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "download/engine/DLELock.h"
#include "download/engine/DataSegment.h"
#include "download/engine/HttpCommunicator.h"
#include "download/engine/InternalErrorPacket.h"

class DownloadGlobalData;

enum JobType : uint32_t { JOB_DOWNLOAD = 0, JOB_FILE_WRITE = 1, JOB_TYPE_END = 2 };

// States shared by jobs and worker threads.
enum DLEJobState : uint32_t {
    STATE_PAUSING = 0,
    STATE_PAUSED = 1,
    STATE_STOPPING = 2,
    STATE_STOPPED = 3,
    STATE_RUNNING = 4,
    STATE_COMPLETE = 5,
    STATE_ERROR = 7,
    STATE_BACKOFF = 8,
};

enum DLEJobResult : int { JOB_FINISHED = 0, JOB_FAILED = 1, JOB_PAUSED = 2, JOB_CANCELLED = 3 };

// One unit of work of a file download. The state is read and written from
// the job's thread and from the threads that pause, resume or stop it.
class BaseJob {
public:
    explicit BaseJob(uint32_t jobId) : jobId_(jobId) {}
    virtual ~BaseJob() = default;
    virtual int execute(unsigned int threadIndex) = 0;
    virtual bool pauseJob();
    virtual bool resumeJob();
    virtual bool terminateJob();
    virtual bool forceTerminateJob() = 0;
    virtual bool reset() = 0;

    // Running unless a pause or stop is already pending.
    bool startRunning();
    uint32_t jobId() const { return jobId_; }
    uint32_t state() const { return state_; }
    void setState(uint32_t state) { state_ = state; }

protected:
    uint32_t jobId_;
    std::atomic<uint32_t> state_{STATE_PAUSED};
};

// Fetches the bytes of one segment over its own HTTP connection.
class DownloadJob : public BaseJob {
public:
    explicit DownloadJob(uint32_t jobId);
    ~DownloadJob() override;

    bool initialize(void* globalData, DataSegment* segment, uint64_t bytesAlreadyDownloaded);
    int execute(unsigned int threadIndex) override;
    bool forceTerminateJob() override;
    bool reset() override;
    bool createNewSegment(uint64_t start, uint64_t index, uint64_t size, DataSegment** out);
    bool callPostDownloadIntercept(DataSegment* segment, uint64_t bytes);

    uint64_t bytesDownloaded() const { return bytesDownloaded_; }
    DataSegment* segment() const { return segment_; }

private:
    void downloadAllPendingBytesForOneSegment(bool& done);
    void downloadAllPendingBytesForWholeFile(bool& done);
    // The head of a single stream's answer against the sizes known: the
    // most it may bring and the size it must end at (0: none); false, with
    // a packet queued, when it declares another file than the one expected.
    bool judgeWholeFileAnswer(uint64_t& cap, uint64_t& exact);
    // False, with a disk-full packet queued, when the data file's volume
    // has no room for bytes more.
    bool roomOnVolume(uint64_t bytes);
    void queueError(InternalErrorTypes type, int64_t code, const std::string& message);
    bool queueWrite(uint64_t bufferOffset, uint64_t count, bool lastPiece);
    void queueHttpError();
    void cancelTransfer();

    std::atomic<bool> forceTerminated_{false};
    unsigned int threadIndex_ = 0;
    DownloadGlobalData* global_ = nullptr;
    DataSegment* segment_ = nullptr;
    uint64_t bytesDownloaded_ = 0;
    std::unique_ptr<HttpCommunicator> http_;
    uint64_t bytesPending_ = 0;
    uint64_t bytesHanded_ = 0;
    // What the job itself found wrong with the answer in this run.
    InternalErrorPacket ownError_;
};

// Writes a piece of a segment buffer into the data file and records it in
// the resume file.
class FileSerializerJob : public BaseJob {
public:
    explicit FileSerializerJob(uint32_t jobId) : BaseJob(jobId) {}

    bool initialize(void* globalData, DataSegment* segment, uint64_t fileOffset, uint64_t byteCount,
                    uint64_t bufferOffset, bool lastPiece);
    int execute(unsigned int threadIndex) override;
    bool forceTerminateJob() override { return true; }
    bool reset() override { return true; }

    uint64_t fileOffset() const { return fileOffset_; }
    uint64_t byteCount() const { return byteCount_; }
    uint64_t bufferOffset() const { return bufferOffset_; }
    bool lastPiece() const { return lastPiece_; }

private:
    DownloadGlobalData* global_ = nullptr;
    DataSegment* segment_ = nullptr;
    bool initialized_ = false;
    uint64_t bufferOffset_ = 0;
    uint64_t byteCount_ = 0;
    uint64_t fileOffset_ = 0;
    bool lastPiece_ = true;
    InternalErrorPacket error_;
};

// One locked queue per job type; owns the queued jobs.
class JobPoolContainer {
public:
    JobPoolContainer() = default;
    ~JobPoolContainer();
    JobPoolContainer(const JobPoolContainer&) = delete;
    JobPoolContainer& operator=(const JobPoolContainer&) = delete;

    bool enqueueJob(BaseJob* job, JobType type);
    bool enqueueJobAtFront(BaseJob* job, JobType type);
    bool popNextJob(BaseJob** out, JobType type);
    uint32_t getJobsCount(JobType type);
    void clearAllQueues();

    // Counts the changes a thread of that type may be waiting for: a job
    // queued, or wake() after a thread's state changed.
    uint64_t changes(JobType type);
    void wake(JobType type);
    // Returns once changes(type) differs from seen, or after the time-out.
    void waitForChange(JobType type, uint64_t seen, uint32_t timeoutMs);

private:
    struct Queue {
        std::deque<BaseJob*> jobs;
        DLELock lock;
        uint64_t changes = 0;
        std::condition_variable changed;
    };
    std::mutex changeMutex_;
    Queue* queueOf(JobType type) { return type < JOB_TYPE_END ? &queues_[type] : nullptr; }
    Queue queues_[JOB_TYPE_END];
};

// A thread that takes jobs of one type and runs them.
class WorkerThread {
public:
    WorkerThread() = default;
    virtual ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    bool init(JobType type, JobPoolContainer* container);
    virtual bool run();
    virtual bool pause();
    virtual bool resume();
    virtual bool terminate();
    virtual int getCurrentJobHealthTime() { return 1; }
    bool cancelCurrentJob();
    bool waitTillTerminate();

    uint32_t state() const { return state_; }
    uint32_t threadIndex() const { return threadIndex_; }
    void setThreadIndex(uint32_t index) { threadIndex_ = index; }
    uint32_t osThreadId() const { return osThreadId_; }

private:
    bool createThread();
    void closeThreadHandle();
    void threadProc();

    bool initialized_ = false;
    DLELock lock_;
    std::thread thread_;
    BaseJob* currentJob_ = nullptr;
    JobType type_ = JOB_DOWNLOAD;
    JobPoolContainer* container_ = nullptr;
    std::atomic<uint32_t> state_{STATE_PAUSED};
    std::atomic<uint32_t> threadIndex_{0};
    std::atomic<uint32_t> osThreadId_{0};
};

// The downloader threads of one file download.
class DLEThreadPool {
public:
    explicit DLEThreadPool(DownloadGlobalData* global = nullptr) : global_(global) {}
    ~DLEThreadPool() { terminateAllThreads(); }
    DLEThreadPool(const DLEThreadPool&) = delete;
    DLEThreadPool& operator=(const DLEThreadPool&) = delete;

    void setGlobalData(DownloadGlobalData* global) { global_ = global; }
    // The queues the threads take jobs from (the session's, unless set).
    void setContainer(JobPoolContainer* container) { container_ = container; }

    bool initThreads(unsigned int n);
    void activateNextThread();
    void deactivateNextThread();
    void activateAllThreads();
    void resumeAllActiveThreads();
    void pauseAllThreads();
    void terminateAllThreads();
    void cancelThreadCurrentJob(unsigned int index);
    uint32_t getActiveThreadCount();
    uint32_t getThreadCount();
    // Index, OS thread id and activity of each thread.
    struct ThreadInfo {
        uint32_t index;
        uint32_t osThreadId;
        bool active;
        uint32_t state;
    };
    std::vector<ThreadInfo> threads();

private:
    struct Entry {
        std::unique_ptr<WorkerThread> thread;
        bool active = false;
    };
    JobPoolContainer* queues();

    uint32_t threadCount_ = 0;
    uint32_t activeCount_ = 0;
    DownloadGlobalData* global_ = nullptr;
    JobPoolContainer* container_ = nullptr;
    DLELock lock_;
    std::atomic<bool> initialized_{false};
    std::map<uint32_t, Entry> threads_;
};
