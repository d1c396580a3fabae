#include "download/engine/DLEJobs.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <new>
#include <system_error>
#include <thread>

#include "download/engine/DLETimings.h"
#include "download/engine/DownloadGlobalData.h"
#include "download/engine/dleLogger.h"
#include "download/engine/dleUtilities.h"

namespace {

void sleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Pieces handed to the writer while a segment still arrives.
constexpr uint64_t kPieceBytes = 0x40000;

}  // namespace

// ---------------------------------------------------------------- BaseJob

bool BaseJob::pauseJob() {
    const uint32_t s = state_;
    if (s == STATE_STOPPING || s == STATE_STOPPED || s == STATE_COMPLETE) {
        DLE_INFO("BaseJob::pauseJob: job is either stopped or getting stopped");
        return false;
    }
    state_ = s == STATE_RUNNING ? STATE_PAUSING : STATE_PAUSED;
    return true;
}

bool BaseJob::resumeJob() {
    const uint32_t s = state_;
    if (s == STATE_STOPPING || s == STATE_STOPPED || s == STATE_COMPLETE) {
        DLE_INFO("BaseJob::resumeJob : job is either stopped or getting stopped");
        return false;
    }
    state_ = STATE_RUNNING;
    return true;
}

bool BaseJob::terminateJob() {
    const uint32_t s = state_;
    state_ = (s == STATE_STOPPED || s == STATE_COMPLETE) ? STATE_STOPPED : STATE_STOPPING;
    return true;
}

// ------------------------------------------------------------ DownloadJob

DownloadJob::DownloadJob(uint32_t jobId) : BaseJob(jobId) {}

DownloadJob::~DownloadJob() = default;

bool DownloadJob::initialize(void* globalData, DataSegment* segment, uint64_t bytesAlreadyDownloaded) {
    if (!globalData || !segment) {
        DLE_ERROR("DownloadJob::initialize : invalid parameters");
        return false;
    }
    global_ = static_cast<DownloadGlobalData*>(globalData);
    segment_ = segment;
    bytesDownloaded_ = bytesAlreadyDownloaded;
    bytesHanded_ = bytesAlreadyDownloaded;
    bytesPending_ = 0;
    forceTerminated_ = false;
    return true;
}

void DownloadJob::cancelTransfer() {
    if (http_) http_->cancelCurrentDownload();
}

bool DownloadJob::forceTerminateJob() {
    const uint32_t s = state_;
    if (s != STATE_STOPPED && s != STATE_COMPLETE) {
        DLE_INFO("forcing to terminate the download job (%d)", static_cast<int>(jobId_));
        forceTerminated_ = true;
        cancelTransfer();
    }
    state_ = (s == STATE_STOPPED || s == STATE_COMPLETE) ? STATE_STOPPED : STATE_STOPPING;
    return true;
}

bool DownloadJob::reset() {
    bytesDownloaded_ = 0;
    bytesPending_ = 0;
    bytesHanded_ = 0;
    if (segment_) segment_->resetSegmentInfo();
    forceTerminated_ = false;
    return true;
}

bool DownloadJob::createNewSegment(uint64_t start, uint64_t index, uint64_t size, DataSegment** out) {
    DataSegment* segment = nullptr;
    if (!global_->segmentPool.createNextSegmentInPool(index, &segment)) {
        DLE_ERROR("DownloadJob::getNewSegment : failed to create a new segment");
        return false;
    }
    segment->init(start, size, index);
    *out = segment;
    return segment->allocateSegmentBuffer(size);
}

bool DownloadJob::callPostDownloadIntercept(DataSegment* segment, uint64_t bytes) {
    const int32_t answer =
        global_->callIntercepts(kInterceptSegmentDownloaded, segment->segmentData(), static_cast<uint32_t>(bytes));
    if (answer == 0) return true;
    InternalErrorPacket packet;
    packet.segmentIndex = segment->index();
    if (answer == -3) {
        packet.type = ERROR_HTTP_SERVER_UNREACHABLE;
        packet.code = 418;
        DLE_ERROR("download job: failed to validate the size for the segment(%d)", static_cast<int>(segment->index()));
    } else {
        packet.type = ERROR_SEGMENT_VALIDATION_FAILURE;
        packet.code = 417;
        DLE_ERROR("download job: failed to validate the segment (%d)", static_cast<int>(segment->index()));
    }
    global_->addErrorPacket(packet);
    segment->resetSegmentInfo();
    return false;
}

void DownloadJob::queueHttpError() { global_->addErrorPacket(http_->getCurrentError()); }

bool DownloadJob::queueWrite(uint64_t bufferOffset, uint64_t count, bool lastPiece) {
    if (segment_->startOffset() < global_->downloadStartAddress) {
        DLE_ERROR("segment (%d) starts before the download window", static_cast<int>(segment_->index()));
        return false;
    }
    const uint64_t fileOffset = segment_->startOffset() - global_->downloadStartAddress + bufferOffset;
    return global_->createAndAddSerializationJob(segment_, segment_->index(), bufferOffset, count, fileOffset,
                                                 lastPiece);
}

bool BaseJob::startRunning() {
    uint32_t s = state_;
    for (;;) {
        if (s == STATE_PAUSING || s == STATE_STOPPING) return false;
        if (state_.compare_exchange_weak(s, STATE_RUNNING)) return true;
    }
}

int DownloadJob::execute(unsigned int threadIndex) {
    startRunning();
    forceTerminated_ = false;
    ownError_ = InternalErrorPacket();
    threadIndex_ = threadIndex;
    if (!http_) http_ = std::make_unique<HttpCommunicator>(&global_->sessions, &global_->preference);
    if (!http_->init(&global_->sessions, &global_->preference)) queueHttpError();

    // A ranged segment is one with a size: the end offset of a one-byte
    // segment at the start of the file is 0 as well.
    const bool ranged = segment_ && segment_->size() != 0;
    if (ranged && bytesDownloaded_ + segment_->startOffset() > segment_->endOffset()) {
        DLE_INFO("segment (%d)is already downloaded. marking it complete", static_cast<int>(segment_->index()));
        state_ = STATE_STOPPED;
        if (queueWrite(0, segment_->size(), true)) return JOB_FINISHED;
        DLE_ERROR("failed to create a serialization job");
        bytesDownloaded_ = 0;
        segment_->resetSegmentInfo();
        cancelTransfer();
        return JOB_FAILED;
    }

    // A segment still to fill waits while the writer is behind; not counted as this thread's work.
    if (ranged && !global_->singleStream && !segment_->buffer()) {
        global_->waitForWriter([this] { return state_ == STATE_RUNNING; });
    }
    bool done = false;
    global_->setDownloadThreadStartTime(threadIndex);
    if (ranged && !global_->singleStream) {
        downloadAllPendingBytesForOneSegment(done);
    } else {
        downloadAllPendingBytesForWholeFile(done);
    }
    global_->setDownloadThreadEndTime(threadIndex);

    if (done) {
        state_ = STATE_COMPLETE;
        return JOB_FINISHED;
    }
    if (state_ == STATE_PAUSING) {
        DLE_INFO("the download job (%d) is PAUSED", static_cast<int>(jobId_));
        state_ = STATE_STOPPED;
        cancelTransfer();
        return JOB_PAUSED;
    }
    if (state_ == STATE_STOPPING) {
        state_ = STATE_STOPPED;
        DLE_INFO("the download job (%d) is cancelled", static_cast<int>(jobId_));
        cancelTransfer();
        return JOB_CANCELLED;
    }
    state_ = STATE_STOPPED;
    // A failure the job found in the answer itself is judged like one of the transfer.
    const InternalErrorPacket error = ownError_.type != ERROR_NONE ? ownError_ : http_->getCurrentError();
    if (error.code == 12007 || error.code == 12029) {
        DLE_TRACE("the download job (%d) failed to execute. The job state is STOPPED_STATE ", static_cast<int>(jobId_));
    } else {
        DLE_ERROR("the download job (%d) failed to execute. The job state is STOPPED_STATE ", static_cast<int>(jobId_));
    }
    if (DLEErrorHandler::IsErrorCategoryFatal(error.type)) {
        state_ = STATE_ERROR;
        DLE_ERROR("the download job (%d) failed to execute. The job state is ERROR_STATE ", static_cast<int>(jobId_));
    } else if (error.type == ERROR_HTTP_BACKOFF) {
        state_ = STATE_BACKOFF;
        DLE_ERROR("the download job (%d) failed to execute. The job state is PAUSED_STATE ", static_cast<int>(jobId_));
        cancelTransfer();
        return JOB_PAUSED;
    }
    cancelTransfer();
    return JOB_FAILED;
}

void DownloadJob::downloadAllPendingBytesForOneSegment(bool& done) {
    if (!http_->initHttpDownload(segment_->startOffset() + bytesDownloaded_, segment_->endOffset())) {
        if (!forceTerminated_) queueHttpError();
        DLE_ERROR("downloadAllPendingBytesForOneSegment: failed to init the http downloader for job(%d)",
                  static_cast<int>(jobId_));
        return;
    }
    if (!segment_->allocateSegmentBuffer(segment_->size())) return;
    if (bytesDownloaded_ > segment_->size()) return;
    uint64_t remaining = segment_->size() - bytesDownloaded_;
    if (state_ == STATE_STOPPING || state_ == STATE_STOPPED) return;
    const bool quintor = global_->preference.quintorDownload();
    const uint64_t quintorSize = global_->preference.prefs.quintorReadSize;
    bool stop = false;
    while (state_ == STATE_RUNNING && !done && !stop) {
        if (!quintor) sleepMs(10);
        uint8_t* at = segment_->buffer() + bytesDownloaded_;
        uint64_t got = 0;
        const int answer = quintor ? http_->downloadRemainingDataWithSize(at, got, false, remaining, quintorSize)
                                   : http_->downloadRemainingData(at, got, false, remaining);
        if (got > 0) {
            global_->setDownloadThreadActivity(threadIndex_);
            global_->totalBytesReceived += got;
        }
        if (answer == HTTP_ERROR || answer == HTTP_NOT_INITIALIZED) {
            if (forceTerminated_ || state_ == STATE_PAUSING) break;
            DLE_ERROR("error in downloading by job (%d)", static_cast<int>(jobId_));
            queueHttpError();
            stop = true;
            break;
        }
        bytesDownloaded_ += got;
        bytesPending_ += got;
        remaining -= got;
        if (answer == HTTP_MORE_DATA_AVAILABLE) {
            if (quintor || bytesPending_ < kPieceBytes) continue;
            if (!queueWrite(bytesHanded_, bytesPending_, false)) {
                DLE_ERROR("failed to create a partial serialization job for download job(%d)", static_cast<int>(jobId_));
                done = false;
                stop = true;
                break;
            }
            global_->updateThreadDownloadWork(threadIndex_, bytesPending_);
            bytesHanded_ += bytesPending_;
            bytesPending_ = 0;
            continue;
        }
        // The body ended.
        done = true;
        if (!callPostDownloadIntercept(segment_, bytesDownloaded_)) {
            done = false;
            break;
        }
        const bool queued = quintor ? queueWrite(0, segment_->size(), true) : queueWrite(bytesHanded_, bytesPending_, true);
        if (!queued) {
            DLE_ERROR("failed to create the last chunk serialization job for download job(%d)", static_cast<int>(jobId_));
            done = false;
            break;
        }
        global_->updateThreadDownloadWork(threadIndex_, bytesPending_);
        bytesHanded_ += bytesPending_;
        bytesPending_ = 0;
    }
}

void DownloadJob::downloadAllPendingBytesForWholeFile(bool& done) {
    DLE_INFO("Inside downloadAllPendingBytesForWholeFile API");
    reset();
    if (!http_->initIndefiniteHttpDownload()) {
        queueHttpError();
        DLE_ERROR("failed to init the http downloader for download job(%d)", static_cast<int>(jobId_));
        return;
    }
    global_->setDownloadThreadActivity(threadIndex_);
    const uint64_t chunk = global_->preference.prefs.segmentSize;
    uint64_t chunkIndex = global_->nextChunkSlot++, chunkStart = 0, filled = 0;
    DataSegment* segment = nullptr;
    if (!createNewSegment(0, chunkIndex, chunk, &segment)) return;
    segment_ = segment;
    const bool quintor = global_->preference.quintorDownload();
    auto lastBytes = std::chrono::steady_clock::now();
    bool timedOut = false;
    // What the answer may hold (0: only what the volume takes) and must
    // hold (0: whatever it brings), once its head is in.
    uint64_t cap = 0, exact = 0;
    bool judged = false;
    for (;;) {
        if (state_ != STATE_RUNNING) break;
        if (!quintor) sleepMs(10);
        uint8_t* at = segment_->buffer() + filled;
        uint64_t got = 0;
        const int answer = http_->downloadRemainingData(at, got, false, chunk - filled);
        global_->setDownloadThreadActivity(threadIndex_);
        if (answer == HTTP_ERROR || answer == HTTP_NOT_INITIALIZED) {
            if (forceTerminated_ || state_ == STATE_PAUSING) break;
            queueHttpError();
            DLE_ERROR("fatal error in downloading by job (%d)", static_cast<int>(jobId_));
            break;
        }
        if (got > 0) {
            lastBytes = std::chrono::steady_clock::now();
            global_->totalBytesReceived += got;
        }
        if (!judged && (got > 0 || answer == HTTP_DOWNLOAD_COMPLETE)) {
            judged = true;
            if (!judgeWholeFileAnswer(cap, exact)) break;
        }
        filled += got;
        bytesDownloaded_ += got;
        if (cap != 0 && chunkStart + filled > cap) {
            // The excess stays in the chunk buffer; nothing of it is written.
            DLE_ERROR("the server sent more than the %llu bytes expected", static_cast<unsigned long long>(cap));
            queueError(ERROR_HTTP_INTERMITTENT, -1, "Could not parse the request/response.");
            break;
        }
        if (answer == HTTP_MORE_DATA_AVAILABLE) {
            if (got == 0 &&
                std::chrono::steady_clock::now() - lastBytes >= std::chrono::seconds(dleTimings().singleStreamStallSeconds)) {
                timedOut = true;
                break;
            }
            if (filled < chunk) continue;
            if (cap == 0 && !roomOnVolume(filled + chunk)) break;
            if (!callPostDownloadIntercept(segment_, filled)) break;
            ++global_->segmentsLeft;
            if (!global_->createAndAddSerializationJob(segment_, chunkIndex, 0, filled, chunkStart, true)) {
                --global_->segmentsLeft;
                DLE_ERROR("failed to create a partial serialization job");
                break;
            }
            global_->updateThreadDownloadWork(threadIndex_, filled);
            // The writer owns the chunk now and frees it once stored.
            segment_ = nullptr;
            chunkStart += filled;
            chunkIndex = global_->nextChunkSlot++;
            filled = 0;
            if (!createNewSegment(chunkStart, chunkIndex, chunk, &segment)) break;
            segment_ = segment;
            continue;
        }
        // The body ended: the last chunk holds what it received.
        if (exact != 0 && chunkStart + filled != exact) {
            DLE_ERROR("the body ended after %llu of the %llu bytes expected",
                      static_cast<unsigned long long>(chunkStart + filled), static_cast<unsigned long long>(exact));
            queueError(ERROR_HTTP_CONNECTION_ERR, -4, "Connection Dropped");
            // As after a connection the transport saw dropped.
            sleepMs(dleTimings().droppedConnectionSleepMs);
            break;
        }
        if (cap == 0 && !roomOnVolume(filled)) break;
        segment_->init(chunkStart, filled, chunkIndex);
        if (!callPostDownloadIntercept(segment_, filled)) break;
        ++global_->segmentsLeft;
        if (!global_->createAndAddSerializationJob(segment_, chunkIndex, 0, filled, chunkStart, true)) {
            --global_->segmentsLeft;
            DLE_ERROR("failed to create the last chunk serialization job");
            break;
        }
        global_->updateThreadDownloadWork(threadIndex_, filled);
        segment_ = nullptr;
        std::string value;
        http_->getResponseHeader("ETag", value);
        if (!value.empty()) {
            DLE_INFO("ETAG header found in the single stream download.");
            global_->setResponseHeader("ETag", value);
        }
        http_->getResponseHeader("Content-Encoding", value);
        if (!value.empty()) {
            DLE_INFO("Encoding found in the single stream download response header.");
            global_->setResponseHeader("Content-Encoding", value);
        }
        done = true;
        break;
    }
    if (timedOut) {
        DLE_ERROR("Inside downloadAllPendingBytesForWholeFile. Single stream call timed-out.");
        InternalErrorPacket packet;
        packet.type = ERROR_HTTP_TIMEOUT;
        packet.code = 60;
        packet.message = "Either the server is not responding or the network bandwidth is too low. Try after some time.";
        global_->addErrorPacket(packet);
        done = false;
    }
    if (done) --global_->segmentsLeft;
}

namespace {

uint64_t saturatingAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// The most an encoded body of a file of n bytes may take: compression
// never grows data by more than a small fraction and its frame.
uint64_t encodedBound(uint64_t n) { return n == 0 ? 0 : saturatingAdd(n, saturatingAdd(n >> 8, 4096)); }

// The smaller of two sizes, 0 meaning none.
uint64_t smallestKnown(uint64_t a, uint64_t b) { return a == 0 ? b : b == 0 ? a : std::min(a, b); }

}  // namespace

bool DownloadJob::judgeWholeFileAnswer(uint64_t& cap, uint64_t& exact) {
    std::string encoding, length;
    http_->getResponseHeader("Content-Encoding", encoding);
    http_->getResponseHeader("Content-Length", length);
    uint64_t declared = 0;
    const bool hasDeclared = HttpAnswer::parseDecimal(length, declared);
    const DLEPreference& pref = global_->preference;
    const uint64_t head = global_->sizeKnown ? global_->remoteFileSize : 0;
    const uint64_t client = pref.expectedSize;
    exact = 0;
    if (encoding == "gzip") {
        // The sizes known are of the file, the body is its gzip form, which
        // the session inflates: the inflation holds the file to them.
        cap = smallestKnown(encodedBound(client), encodedBound(head));
    } else {
        if (hasDeclared && !global_->declaredSizeAgrees(declared)) {
            queueError(ERROR_HTTP_FATAL, 0, global_->declaredSizeText(declared));
            return false;
        }
        exact = client != 0 && !pref.expectedSizeIsBound ? client : head;
        cap = smallestKnown(client, head);
    }
    if (hasDeclared) cap = smallestKnown(cap, declared);
    return true;
}

bool DownloadJob::roomOnVolume(uint64_t bytes) {
    int64_t err = 0;
    if (dleUtilities::utilHaveEnoughSpace(global_->dataPath(), bytes, err)) return true;
    DLE_ERROR("no room for the next %llu bytes of the single stream at %s", static_cast<unsigned long long>(bytes),
              global_->dataPath().c_str());
    queueError(ERROR_PLATFORM, kFileCodeDiskFull, "");
    return false;
}

void DownloadJob::queueError(InternalErrorTypes type, int64_t code, const std::string& message) {
    ownError_ = InternalErrorPacket();
    ownError_.type = type;
    ownError_.code = code;
    ownError_.message = message;
    global_->addErrorPacket(ownError_);
}

// ------------------------------------------------------ FileSerializerJob

bool FileSerializerJob::initialize(void* globalData, DataSegment* segment, uint64_t fileOffset, uint64_t byteCount,
                                   uint64_t bufferOffset, bool lastPiece) {
    if (!globalData || !segment) {
        DLE_ERROR("DownloadJob::initialize : invalid parameters");
        initialized_ = false;
        return false;
    }
    global_ = static_cast<DownloadGlobalData*>(globalData);
    segment_ = segment;
    fileOffset_ = fileOffset;
    byteCount_ = byteCount;
    bufferOffset_ = bufferOffset;
    lastPiece_ = lastPiece;
    initialized_ = true;
    return true;
}

int FileSerializerJob::execute(unsigned int) {
    if (!initialized_) return JOB_FAILED;
    state_ = STATE_RUNNING;
    const bool written = byteCount_ == 0 ||
                         global_->dataFile.writeSegment(fileOffset_, segment_->buffer() + bufferOffset_,
                                                        static_cast<uint32_t>(byteCount_));
    if (!written) {
        error_ = global_->dataFile.getLastError();
        error_.segmentIndex = segment_->index();
        global_->addErrorPacket(error_);
        DLE_ERROR("the fileS job (%d) failed to execute ", static_cast<int>(jobId_));
        return JOB_FAILED;
    }
    if (global_->resumeFileInUse()) global_->zebd.updateZEBDSegmentData(segment_->index(), bufferOffset_ + byteCount_);
    if (lastPiece_) {
        const int32_t answer = global_->callIntercepts(kInterceptSegmentWritten, segment_->segmentData(), 24);
        if (answer != 0) {
            InternalErrorPacket packet;
            packet.type = ERROR_SEGMENT_VALIDATION_FAILURE;
            packet.code = 417;
            packet.segmentIndex = segment_->index();
            global_->addErrorPacket(packet);
            DLE_ERROR("failed to validate the segment (%d)", static_cast<int>(segment_->index()));
            segment_->resetSegment();
            if (!global_->createAndAddDownloadingJob(segment_, segment_->index(), 0, true)) {
                DLE_ERROR("failed to create a new downloading job. Fatal Error");
            }
            if (global_->resumeFileInUse()) global_->zebd.updateZEBDSegmentData(segment_->index(), 0);
        } else {
            global_->addStoredSegment(segment_->size());
            const uint64_t index = segment_->index();
            global_->segmentPool.freeSegmentInPool(index);
            --global_->segmentsLeft;
            segment_ = nullptr;
        }
        // After its buffer went back, so that the next segment takes that one.
        global_->segmentStored();
    }
    state_ = STATE_COMPLETE;
    return JOB_FINISHED;
}

// ------------------------------------------------------- JobPoolContainer

JobPoolContainer::~JobPoolContainer() { clearAllQueues(); }

bool JobPoolContainer::enqueueJob(BaseJob* job, JobType type) {
    Queue* q = queueOf(type);
    if (!job || !q) {
        DLE_ERROR("JobPoolContainer::enqueueJob : invalid parameters. ");
        return false;
    }
    {
        DLELockGuard hold(q->lock);
        q->jobs.push_back(job);
    }
    wake(type);
    return true;
}

bool JobPoolContainer::enqueueJobAtFront(BaseJob* job, JobType type) {
    Queue* q = queueOf(type);
    if (!job || !q) {
        DLE_ERROR("JobPoolContainer::enqueueJobAtFront : invalid parameters. ");
        return false;
    }
    {
        DLELockGuard hold(q->lock);
        q->jobs.push_front(job);
    }
    wake(type);
    return true;
}

bool JobPoolContainer::popNextJob(BaseJob** out, JobType type) {
    Queue* q = queueOf(type);
    if (!out || !q) {
        DLE_ERROR("JobPoolContainer::popNextJob : invalid parameters. ");
        return false;
    }
    DLELockGuard hold(q->lock);
    if (q->jobs.empty()) return false;
    *out = q->jobs.front();
    q->jobs.pop_front();
    return true;
}

uint32_t JobPoolContainer::getJobsCount(JobType type) {
    Queue* q = queueOf(type);
    if (!q) return 0;
    DLELockGuard hold(q->lock);
    return static_cast<uint32_t>(q->jobs.size());
}

uint64_t JobPoolContainer::changes(JobType type) {
    Queue* q = queueOf(type);
    std::lock_guard<std::mutex> hold(changeMutex_);
    return q ? q->changes : 0;
}

void JobPoolContainer::wake(JobType type) {
    Queue* q = queueOf(type);
    if (!q) return;
    {
        std::lock_guard<std::mutex> hold(changeMutex_);
        ++q->changes;
    }
    q->changed.notify_all();
}

void JobPoolContainer::waitForChange(JobType type, uint64_t seen, uint32_t timeoutMs) {
    Queue* q = queueOf(type);
    if (!q) return;
    std::unique_lock<std::mutex> hold(changeMutex_);
    q->changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return q->changes != seen; });
}

void JobPoolContainer::clearAllQueues() {
    for (Queue& q : queues_) {
        std::deque<BaseJob*> jobs;
        {
            DLELockGuard hold(q.lock);
            jobs.swap(q.jobs);
        }
        for (BaseJob* job : jobs) delete job;
    }
}

// ----------------------------------------------------------- WorkerThread

WorkerThread::~WorkerThread() { closeThreadHandle(); }

bool WorkerThread::init(JobType type, JobPoolContainer* container) {
    if (type >= JOB_TYPE_END || !container) {
        DLE_ERROR("WorkerThread::init : invalid paramters");
        return false;
    }
    type_ = type;
    container_ = container;
    initialized_ = true;
    return true;
}

bool WorkerThread::run() {
    if (!initialized_) {
        DLE_ERROR("Thread is not initialized, so it cannot run");
        return false;
    }
    state_ = STATE_PAUSED;
    return createThread();
}

bool WorkerThread::createThread() {
    if (thread_.joinable()) {
        DLE_INFO("thread (%d) is already running. Closing it first", static_cast<int>(threadIndex_));
        waitTillTerminate();
        state_ = STATE_PAUSED;
    }
    try {
        thread_ = std::thread([this] { threadProc(); });
    } catch (const std::system_error& e) {
        DLE_ERROR("failed to create a new thread. Fatal Error. %d", e.code().value());
        return false;
    }
    threadIndex_ = 0;
    return true;
}

bool WorkerThread::pause() {
    const uint32_t s = state_;
    if (!initialized_ || s == STATE_STOPPED || s == STATE_STOPPING) {
        DLE_INFO("thread is either stopped or not initialized");
        return false;
    }
    state_ = STATE_PAUSING;
    DLE_TRACE("pausing the thread (%d)", static_cast<int>(threadIndex_));
    container_->wake(type_);
    DLELockGuard hold(lock_);
    if (currentJob_) currentJob_->pauseJob();
    return true;
}

bool WorkerThread::resume() {
    const uint32_t s = state_;
    if (!initialized_ || s == STATE_STOPPED || s == STATE_STOPPING) {
        DLE_INFO("thread is either stopped or not initialized");
        return false;
    }
    state_ = STATE_RUNNING;
    DLE_TRACE("running the thread (%d)", static_cast<int>(threadIndex_));
    container_->wake(type_);
    DLELockGuard hold(lock_);
    if (currentJob_) currentJob_->resumeJob();
    return true;
}

bool WorkerThread::terminate() {
    if (!initialized_ || state_ == STATE_STOPPED) return true;
    state_ = STATE_STOPPING;
    container_->wake(type_);
    DLELockGuard hold(lock_);
    if (currentJob_) currentJob_->terminateJob();
    return true;
}

bool WorkerThread::cancelCurrentJob() {
    DLELockGuard hold(lock_);
    if (currentJob_) currentJob_->forceTerminateJob();
    return true;
}

bool WorkerThread::waitTillTerminate() {
    if (!initialized_) return true;
    state_ = STATE_STOPPING;
    container_->wake(type_);
    {
        DLELockGuard hold(lock_);
        if (currentJob_) currentJob_->terminateJob();
    }
    for (int polls = 1;; ++polls) {
        {
            DLELockGuard hold(lock_);
            if (!currentJob_ || currentJob_->state() == STATE_STOPPED || currentJob_->state() == STATE_COMPLETE) break;
            if (polls == 300) {
                DLE_INFO("forcing the job (%d) to terminate.", static_cast<int>(currentJob_->jobId()));
                currentJob_->forceTerminateJob();
            }
            if (polls >= 1000) {
                DLE_ERROR("job (%d) is still not terminated. Closing the thread handle now",
                          static_cast<int>(currentJob_->jobId()));
                break;
            }
        }
        sleepMs(10);
    }
    closeThreadHandle();
    return true;
}

void WorkerThread::closeThreadHandle() {
    if (!thread_.joinable()) return;
    state_ = STATE_STOPPING;
    DLE_TRACE("trying to close the thread handle (%d)", static_cast<int>(threadIndex_));
    try {
        thread_.join();
    } catch (const std::system_error&) {
        DLE_ERROR("failed to join with the current worker thread (%d)", static_cast<int>(threadIndex_));
        thread_.detach();
    }
    state_ = STATE_STOPPED;
}

void WorkerThread::threadProc() {
    osThreadId_ = static_cast<uint32_t>(syscall(SYS_gettid));
    auto giveBack = [this](BaseJob* job) {
        // A job goes back to the queue of its own kind, at the front: a write
        // job run by a downloader could free a segment under the writer.
        container_->enqueueJobAtFront(job, type_);
        DLELockGuard hold(lock_);
        currentJob_ = nullptr;
    };
    for (;;) {
        // Read before the state and the queue: a change after this ends the wait below at once.
        const uint64_t seen = container_->changes(type_);
        const uint32_t s = state_;
        if (s == STATE_STOPPING || s == STATE_STOPPED) break;
        if (s == STATE_PAUSING) {
            uint32_t expected = STATE_PAUSING;
            state_.compare_exchange_strong(expected, STATE_PAUSED);
            continue;
        }
        if (s == STATE_PAUSED) {
            container_->waitForChange(type_, seen, 100);
            continue;
        }
        BaseJob* job = nullptr;
        bool runIt = false;
        {
            DLELockGuard hold(lock_);
            if (!container_->popNextJob(&job, type_)) job = nullptr;
            currentJob_ = job;
            // Marked running under the lock: a pause or stop that comes
            // before execute looks at it then still reaches the job.
            runIt = job && state_ == STATE_RUNNING;
            if (runIt) job->setState(STATE_RUNNING);
        }
        if (!job) {
            container_->waitForChange(type_, seen, 100);
            continue;
        }
        if (!runIt) {
            giveBack(job);
            continue;
        }
        const int result = job->execute(threadIndex_);
        switch (result) {
            case JOB_FINISHED: {
                {
                    DLELockGuard hold(lock_);
                    currentJob_ = nullptr;
                }
                delete job;
                break;
            }
            case JOB_FAILED:
                job->reset();
                if (job->state() == STATE_ERROR) {
                    DLE_ERROR("WorkerThread::ThreadProc Current job is in Error State which is not recoverable");
                    {
                        DLELockGuard hold(lock_);
                        currentJob_ = nullptr;
                    }
                    delete job;
                } else {
                    giveBack(job);
                }
                break;
            case JOB_PAUSED:
                if (job->state() == STATE_BACKOFF) state_ = STATE_PAUSED;
                giveBack(job);
                break;
            default: giveBack(job); break;
        }
    }
    BaseJob* held = nullptr;
    {
        DLELockGuard hold(lock_);
        held = currentJob_;
        currentJob_ = nullptr;
    }
    if (held) container_->enqueueJobAtFront(held, type_);
}

// ---------------------------------------------------------- DLEThreadPool

JobPoolContainer* DLEThreadPool::queues() { return container_ ? container_ : &global_->jobs; }

bool DLEThreadPool::initThreads(unsigned int n) {
    terminateAllThreads();
    DLELockGuard hold(lock_);
    for (unsigned int i = 0; i < n; ++i) {
        auto thread = std::make_unique<WorkerThread>();
        sleepMs(10);
        if (!thread->init(JOB_DOWNLOAD, queues()) || !thread->run()) {
            DLE_ERROR("Failed to create a new worker thead .");
            for (auto& entry : threads_) entry.second.thread->terminate();
            for (auto& entry : threads_) entry.second.thread->waitTillTerminate();
            threads_.clear();
            threadCount_ = activeCount_ = 0;
            initialized_ = false;
            return false;
        }
        thread->setThreadIndex(i);
        threads_[i] = Entry{std::move(thread), false};
    }
    threadCount_ = n;
    activeCount_ = 0;
    initialized_ = true;
    return true;
}

void DLEThreadPool::activateNextThread() {
    DLE_TRACE("inside activate next thread api");
    DLELockGuard hold(lock_);
    for (auto& entry : threads_) {
        if (entry.second.active) continue;
        DLE_INFO("activating a thread - %d", static_cast<int>(entry.first));
        entry.second.thread->resume();
        entry.second.active = true;
        ++activeCount_;
        return;
    }
}

void DLEThreadPool::deactivateNextThread() {
    DLELockGuard hold(lock_);
    for (auto it = threads_.rbegin(); it != threads_.rend(); ++it) {
        if (!it->second.active) continue;
        DLE_INFO("deactivating a thread - %d", static_cast<int>(it->first));
        it->second.thread->pause();
        it->second.active = false;
        --activeCount_;
        return;
    }
}

void DLEThreadPool::activateAllThreads() {
    DLELockGuard hold(lock_);
    for (auto& entry : threads_) {
        entry.second.thread->resume();
        entry.second.active = true;
    }
    activeCount_ = static_cast<uint32_t>(threads_.size());
    DLE_INFO("thread count is %d and active thread count is %d", static_cast<int>(threadCount_),
             static_cast<int>(activeCount_));
}

void DLEThreadPool::resumeAllActiveThreads() {
    DLELockGuard hold(lock_);
    for (auto& entry : threads_) {
        if (entry.second.active) entry.second.thread->resume();
    }
}

void DLEThreadPool::pauseAllThreads() {
    if (!initialized_) return;
    DLELockGuard hold(lock_);
    for (auto& entry : threads_) entry.second.thread->pause();
    for (;;) {
        bool all = true;
        for (auto& entry : threads_) {
            const uint32_t s = entry.second.thread->state();
            if (s != STATE_PAUSED && s != STATE_STOPPED) all = false;
        }
        if (all) return;
        sleepMs(10);
    }
}

void DLEThreadPool::terminateAllThreads() {
    if (!initialized_) return;
    DLELockGuard hold(lock_);
    for (auto& entry : threads_) entry.second.thread->terminate();
    for (auto& entry : threads_) entry.second.thread->waitTillTerminate();
    threads_.clear();
    threadCount_ = activeCount_ = 0;
    initialized_ = false;
}

void DLEThreadPool::cancelThreadCurrentJob(unsigned int index) {
    DLELockGuard hold(lock_);
    auto it = threads_.find(index);
    if (it != threads_.end()) it->second.thread->cancelCurrentJob();
}

uint32_t DLEThreadPool::getActiveThreadCount() {
    DLELockGuard hold(lock_);
    return activeCount_;
}

uint32_t DLEThreadPool::getThreadCount() {
    DLELockGuard hold(lock_);
    return threadCount_;
}

std::vector<DLEThreadPool::ThreadInfo> DLEThreadPool::threads() {
    DLELockGuard hold(lock_);
    std::vector<ThreadInfo> out;
    for (auto& entry : threads_) {
        out.push_back({entry.first, entry.second.thread->osThreadId(), entry.second.active,
                       entry.second.thread->state()});
    }
    return out;
}
