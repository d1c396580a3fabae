/*
 * Holds the state that the parts of one download share and carries it from the request to the
 * finished file. initialize checks the input and opens the session; initializeFileDownload then
 * learns the remote size, fixes the byte range and prepares the data file and its resume file.
 * After that, download and write jobs pass through the queues, while a count of filled segments
 * holds the downloaders to the writer's pace. Errors are collected as packets and judged later.
 * Separate locks guard the error packets, the last error with the thread records, the intercepts
 * and the filled count.
 */
#include "download/engine/DownloadGlobalData.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "download/engine/HttpAnswer.h"
#include "download/engine/HttpCommunicator.h"
#include "download/engine/dleLogger.h"
#include "download/engine/dleUtilities.h"
#include "platform/FdIO.h"
#include "utils/FileSystemUtils.h"

namespace {

// Seconds of the steady clock, which changes of the system time do not move. Only differences
// between two readings have a meaning.
int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void sleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

DownloadGlobalData::~DownloadGlobalData() { closeDownloadGlobalData(); }

bool DownloadGlobalData::initialize(const DLEInputStruct* input) {
    // The preference is filled before the session is set up, because the session is handed a
    // pointer to it and keeps working with this same object.
    if (!input || !preference.init(input)) {
        setGDEErrorState(kErrorInvalidRequest, "Input parameter structure contains invalid values as preference", 0,
                         true);
        DLE_ERROR("failed to init the pref of GDE");
        return false;
    }
    ErrorStruct error;
    if (!sessions.init(&preference, error)) {
        setLastError(error);
        DLE_ERROR("failed to init the http session");
        return false;
    }
    initialized = true;
    return true;
}

bool DownloadGlobalData::setPreference(const DLEPrefStruct& preferences) { return preference.setPreference(preferences); }

// Asks the server for the file's size and ETag and decides from the answer between segments and a
// single stream. Only errors judged as retry are tried again, up to 5 tries in all and only while
// less than 121 seconds have passed. sizeKnown is set near the end, so a failed call leaves the
// question to be asked again.
bool DownloadGlobalData::retrieveRemoteFileSize() {
    HttpCommunicator http(&sessions, &preference);
    http.init(&sessions, &preference);
    DLEErrorHandler handler;
    const int64_t start = nowSeconds();
    uint64_t size = 0;
    int tries = 0;
    for (;;) {
        ++tries;
        if (http.getRemoteFileSize(size)) break;
        const InternalErrorPacket packet = http.getCurrentError();
        const uint32_t action = handler.processErrorPacket(packet);
        const int64_t elapsed = nowSeconds() - start;
        // The time is looked at between tries and does not cut a running request short: a try that
        // fails after 130 seconds is the last, even if it was the first.
        if (action == kActionRetry && tries < 5 && elapsed < 121) {
            DLE_INFO("some intermittent error while fetching remote file size. Retrying now. Error code is %d and "
                     "error type is %d",
                     static_cast<int>(packet.code), static_cast<int>(packet.type));
            sleepMs(100);
            // The failed request is dropped and the communicator set up anew, so that the next try
            // does not go on with the old one's state.
            http.cancelCurrentDownload();
            http.init(&sessions, &preference);
            continue;
        }
        if (action == kActionRetry) {
            DLE_ERROR("Retry Count: %d reached for retriving file size and total time taken in seconds is %d", tries,
                      static_cast<int>(elapsed));
        }
        DLE_ERROR("failed to retrieve the server file Size");
        ErrorStruct error;
        handler.getLastErrorPacket(error);
        setLastError(error);
        return false;
    }
    // A size of 0 means the server named none, so there is nothing to compare yet; the download
    // then runs as a single stream.
    if (size != 0 && !declaredSizeAgrees(size)) {
        setGDEErrorState(kErrorFatalHttp, declaredSizeText(size), 0, false, kActionFatal);
        return false;
    }
    remoteFileSize = size;
    std::string etag;
    http.getResponseHeader("ETag", etag);
    // A missing ETag is recorded as the last error but does not end the call; the empty value is
    // stored and the download goes on.
    if (etag.empty()) {
        DLE_ERROR("failed to retrieve the ETAG header from the head request");
        ErrorStruct error;
        handler.getLastErrorPacket(error);
        setLastError(error);
    }
    setResponseHeader("ETag", etag);
    const std::string text = "The value of ETAG for the file is " + etag;
    // The size passed is the text's length without its closing null character, so a receiver must
    // not count on the null being included.
    callIntercepts(kInterceptETag, text.c_str(), static_cast<uint32_t>(text.size()));
    sizeKnown = true;
    if (size == 0) {
        DLE_INFO("Zero file size obtained from server. Changing to single stream");
        singleStream = true;
    } else {
        // Segments need a server that answers byte ranges; without that the whole file has to come
        // in one stream.
        singleStream = !http.checkByteRangeAcceptanceByServer(size, false);
    }
    preference.isSingleStreamFileDownload = singleStream;
    return true;
}

// Turns the wanted start and length into downloadStartAddress and bytesToDownload, which the
// resume headers and the file's extension rely on. It therefore runs after singleStream and
// remoteFileSize are settled.
bool DownloadGlobalData::validateFilePartDownloadPreference() {
    const uint64_t start = preference.prefs.downloadStartAddress;
    const uint64_t bytes = preference.prefs.bytesToDownload;
    DLE_INFO("Validating preference for startAddress=%llu and bytesToDownload=%llu for fileSize=%llu",
             static_cast<unsigned long long>(start), static_cast<unsigned long long>(bytes),
             static_cast<unsigned long long>(remoteFileSize));
    if (start == 0 && bytes == 0) {
        downloadStartAddress = 0;
        bytesToDownload = remoteFileSize;
        return true;
    }
    // A single stream can only bring the file from its first byte to its end, so a range passes
    // only if it is exactly the whole file.
    if (singleStream) {
        if (start == 0 && bytes == remoteFileSize) {
            downloadStartAddress = 0;
            bytesToDownload = bytes;
            return true;
        }
        setGDEErrorState(kErrorPartialNotSupported, "File part download is not supported by the server", 0, true);
        return false;
    }
    // A length of 0 means up to the end: in a file of 1000 bytes, start 400 gives 600. A start at
    // or past the end gives 0 here instead of a wrapped subtraction, and is refused below.
    const uint64_t length = bytes == 0 ? (start < remoteFileSize ? remoteFileSize - start : 0) : bytes;
    // Compared with the rest of the file and not as start + length, which could overflow. With
    // 1000 bytes and start 400, a length of 600 passes and 601 is refused.
    if (start >= remoteFileSize || length == 0 || length > remoteFileSize - start) {
        setGDEErrorState(kErrorInvalidRequest, "File Part to be downloaded doesn't falls in the range of File size", 0,
                         true);
        return false;
    }
    downloadStartAddress = start;
    bytesToDownload = length;
    return true;
}

// The facts that must be the same for stored segments to be usable again. The same map is written
// to a new resume file and compared with an old one, so a key has to keep its exact spelling,
// mixed case included, or existing resume files no longer match.
void DownloadGlobalData::createZEBDHeadersMap(std::map<std::string, std::string>& headers) {
    headers["FILE_SIZE"] = std::to_string(remoteFileSize);
    headers["SEGMENT_SIZE"] = std::to_string(preference.prefs.segmentSize);
    headers["ETAG"] = responseHeader("ETag");
    headers["SERVER_PATH"] = preference.serverFullPath;
    headers["DOWNLOAD_START_ADDRESS"] = std::to_string(downloadStartAddress);
    headers["NO_Of_BYTES_TO_DOWNLOAD"] = std::to_string(bytesToDownload);
}

bool DownloadGlobalData::validateZEBDHeaders(const std::map<std::string, std::string>& stored) {
    std::map<std::string, std::string> now;
    createZEBDHeadersMap(now);
    // A key absent from the resume file reads as an empty string, so it fails against a number
    // without a special case.
    auto value = [&](const char* key) {
        auto it = stored.find(key);
        return it == stored.end() ? std::string() : it->second;
    };
    // Another ETag or address can mean other content, and segments of two contents must not be
    // mixed in one file.
    if (value("ETAG") != now["ETAG"] || value("SERVER_PATH") != now["SERVER_PATH"]) {
        DLE_INFO("Either ETAG value or server URL is changed from the last download. Hence download will resume from "
                 "start again");
        return false;
    }
    if (value("FILE_SIZE") != now["FILE_SIZE"]) {
        DLE_INFO("File size has changed. Restarting the download");
        return false;
    }
    // Stored segments are known by number, and a number stands for another place in the file once
    // the segment size differs.
    if (value("SEGMENT_SIZE") != now["SEGMENT_SIZE"]) {
        DLE_INFO("segment size has changed. Restarting the download");
        return false;
    }
    if (value("NO_Of_BYTES_TO_DOWNLOAD") != now["NO_Of_BYTES_TO_DOWNLOAD"]) {
        DLE_INFO("NoOfBytesToDownload has changed. Restarting the download");
        return false;
    }
    if (value("DOWNLOAD_START_ADDRESS") != now["DOWNLOAD_START_ADDRESS"]) {
        DLE_INFO("start address of downloading has changed now. Restarting the download");
        return false;
    }
    return true;
}

// Brings the download to the point where jobs can be queued. The order matters: connection, size,
// byte range, resume check, file creation, opening. It can run again after
// closeDownloadGlobalData, since initialized stays set and the connection is reopened here.
bool DownloadGlobalData::initializeFileDownload() {
    if (!initialized) {
        DLE_ERROR("DownloadGlobalData::initializeFileDownload : not initialized");
        return false;
    }
    // A download started again after a stop reads the proxy settings afresh.
    if (!sessions.getProxyManager()) sessions.openHTTPConnection();
    // A single stream wanted by the client needs no size request: the size counts as 0 and the
    // ETag as empty. The compression header has to be in the map before the header list is rebuilt
    // from it.
    if (preference.prefs.singleStreamDownload) {
        singleStream = true;
        preference.isSingleStreamFileDownload = true;
        remoteFileSize = 0;
        setResponseHeader("ETag", "");
        if (preference.prefs.addCompressionHeader) {
            preference.prefs.customHTTPHeaders["Accept-Encoding"] = "gzip";
            preference.constructCustomHTTPHeaders();
            DLE_INFO("Preference: Preference is set for adding compression header");
        }
        DLE_INFO("Preference: Client has set the preference for single stream download");
    } else if (!sizeKnown && !retrieveRemoteFileSize()) {
        return false;
    }
    if (preference.prefs.noRetryOnSpecificHttpErrors) {
        preference.noRetryOnHttpErrors = true;
        DLE_INFO("Preference: Client has set the preference for No Retrial on Specific HTTP Errors");
    }
    const uint64_t cap = preference.prefs.maxRetryAfterSeconds;
    // 0 and 60 leave the preference's value as it is, so only a differing limit is copied and
    // logged.
    if (cap != 0 && cap != 60) {
        preference.maxRetryAfterSeconds = cap;
        DLE_INFO("Preference: Max Retry-After seconds Val = %lu", static_cast<unsigned long>(cap));
    }
    // Run before the resume check, because validateZEBDHeaders compares the range that is fixed
    // here.
    if (!validateFilePartDownloadPreference()) return false;

    dataPath_ = preference.targetFolder + preference.tempFileName;
    resumePath_ = dataPath_ + ".zebd";
    // Resume data records segments, so a single stream has none to use.
    const bool useResume = preference.resumeEnabled && !singleStream;
    resumeInUse_ = false;
    preference.isFreshDownload = true;
    // The resume file counts only if the data file is there too, and every check has to pass. Each
    // step runs only while ok holds, so the first failure decides. The resume file is then closed
    // and deleted, and isFreshDownload, still true, leads into the fresh start below.
    if (useResume && dleUtilities::isFilePresent(resumePath_)) {
        int64_t err = 0;
        bool ok = dleUtilities::isFilePresent(dataPath_);
        if (ok && !zebd.init(resumePath_)) {
            DLE_ERROR("failed to init zebd file in write mode.");
            ok = false;
        }
        if (ok && !zebd.validateZEBDFile()) {
            DLE_ERROR("zebd file is not valid. And download should begin from beginning.");
            ok = false;
        }
        std::map<std::string, std::string> headers;
        if (ok && !zebd.readHeaders(headers)) {
            DLE_ERROR("Failed to get the headers from the zebd file.");
            ok = false;
        }
        if (ok && !validateZEBDHeaders(headers)) {
            DLE_ERROR("Headers are invalid in ZEBD file. The download would resume from start now.");
            ok = false;
        }
        if (ok) {
            preference.isFreshDownload = false;
            resumeInUse_ = true;
        } else {
            zebd.close();
            dleUtilities::deleteFile(resumePath_, err);
        }
    }

    if (preference.isFreshDownload) {
        int64_t err = 0;
        const std::string folder = preference.targetFolder;
        // An empty folder means that the names are used as they stand, so there is nothing to
        // create. directoryCreated is set only when the folder is made here, which keeps
        // cleanupFileDownload from removing one that was there before.
        if (!folder.empty() && !dleUtilities::isDirectoryPresent(folder)) {
            if (!dleUtilities::createDirectory(folder, err)) {
                InternalErrorPacket packet;
                packet.type = ERROR_PLATFORM;
                packet.code = err;
                addErrorPacket(packet);
                ErrorStruct error;
                DLEErrorHandler::getErrorPktFromPlatformErrorCodes(err, error, folder);
                setLastError(error);
                DLE_ERROR("failed to create a dir - %s on local disk.", folder.c_str());
                return false;
            }
            directoryCreated = true;
        }
        if (!dleUtilities::isFilePresent(dataPath_)) {
            bool created = false;
            // The first try is immediate; the second waits 500 ms and the third 1000 ms more,
            // which gives a passing hindrance time to clear.
            const uint32_t waits[] = {0, 500, 1000};
            for (int attempt = 0; attempt < 3 && !created; ++attempt) {
                sleepMs(waits[attempt]);
                created = dleUtilities::createFile(dataPath_, err);
                if (!created) {
                    DLE_ERROR("Failed to create a file on local disk at %s. Try count: %d.", dataPath_.c_str(),
                              attempt + 1);
                }
            }
            if (!created) {
                DLE_ERROR("failed to create a file on local disk at %s.", dataPath_.c_str());
                ErrorStruct error;
                DLEErrorHandler::getErrorPktFromPlatformErrorCodes(err, error, dataPath_);
                setLastError(error);
                return false;
            }
            fileCreated = true;
        }
        // A file longer than the volume can hold would only fail on its
        // last writes: it is not started.
        const bool room = dleUtilities::utilHaveEnoughSpace(dataPath_, bytesToDownload, err);
        // With too little room the loop below is skipped and extended stays false, so this code
        // reaches the common failure branch and is reported as a full disk.
        if (!room) err = kFileCodeDiskFull;
        bool extended = false;
        // Up to four tries, with a growing pause after each failure: 500, 1000, 1500 and 2000 ms.
        for (int attempt = 1; room && attempt <= 4 && !extended; ++attempt) {
            extended = dleUtilities::extendFileSize(dataPath_, err, bytesToDownload, false);
            if (!extended) {
                sleepMs(500 * attempt);
                // A failed extension removes the file: it is made again for the next try.
                if (!dleUtilities::isFilePresent(dataPath_)) dleUtilities::createFile(dataPath_, err);
            }
        }
        if (!extended) {
            int64_t ignored = 0;
            // A file without its full length is of no use to a later start, so it is removed. The
            // result goes into a separate variable to keep err for the report.
            dleUtilities::deleteFile(dataPath_, ignored);
            DLE_ERROR("failed to extend the file size of %s upto %llu.", dataPath_.c_str(),
                      static_cast<unsigned long long>(bytesToDownload));
            ErrorStruct error;
            DLEErrorHandler::getErrorPktFromPlatformErrorCodes(err, error, dataPath_);
            setLastError(error);
            return false;
        }
        if (useResume) {
            std::map<std::string, std::string> headers;
            createZEBDHeadersMap(headers);
            // Whole segments only, as the division rounds down: 0x500000 bytes in segments of
            // 0x200000 give 2.
            const uint64_t n = bytesToDownload / preference.prefs.segmentSize;
            zebd.close();
            // The steps run in this order and stop at the first failure: the file must exist
            // before it is opened, and the meta information goes in before the headers. Failure
            // here is not fatal; resumeInUse_ just stays false.
            if (dleUtilities::createFile(resumePath_, err) && zebd.init(resumePath_) && zebd.writeZEBDMetaInfoString() &&
                zebd.writeHeaders(headers, n)) {
                resumeInUse_ = true;
            } else {
                DLE_ERROR("failed to create the zebd file. The download goes on without resume data");
                zebd.close();
            }
        }
    }
    if (!dataFile.init(dataPath_)) {
        DLE_ERROR("failed to init the file handle for the output file");
        ErrorStruct error;
        DLEErrorHandler::getErrorPktFromPlatformErrorCodes(dataFile.getLastError().code, error, dataPath_);
        setLastError(error);
        return false;
    }
    // Starts at zero for a resumed download too, so bytes already stored are not counted by this
    // method.
    progressBytes = 0;
    status = kProgressIdle;
    {
        DLELockGuard hold(errorLock_);
        errorHandler_.resetErrorStates();
    }
    return true;
}

// An expected size of 0 accepts whatever the server declares. With 1000 expected, a declared 900
// passes if 1000 is only a bound, and is refused if it is exact.
bool DownloadGlobalData::declaredSizeAgrees(uint64_t declared) const {
    const uint64_t expected = preference.expectedSize;
    if (expected == 0) return true;
    if (preference.expectedSizeIsBound ? declared <= expected : declared == expected) return true;
    DLE_ERROR("the server declared %llu bytes, %llu expected", static_cast<unsigned long long>(declared),
              static_cast<unsigned long long>(expected));
    return false;
}

std::string DownloadGlobalData::declaredSizeText(uint64_t declared) const {
    return "the server declared " + std::to_string(declared) + " bytes, " + std::to_string(preference.expectedSize) +
           " expected";
}

bool DownloadGlobalData::addDLEIntercept(InterceptType type, IDleIntercept* intercept) {
    if (!intercept) {
        setGDEErrorState(kErrorInvalidRequest, "target object is null", 0, true);
        DLE_ERROR("DownloadGlobalData::addDLEIntercept : invalid param. intercept is null");
        return false;
    }
    DLELockGuard hold(interceptLock_);
    // Only the pointer is stored and nothing here deletes it, so the receiver must live as long as
    // intercepts can be called. Receivers run in the order they were added.
    intercepts_[type].push_back(intercept);
    return true;
}

// Returns the answer of the last receiver called, or 0 if the type has none. The lock is held
// during the calls, so a slow receiver also holds up intercepts from other threads.
int32_t DownloadGlobalData::callIntercepts(InterceptType type, const void* data, uint32_t size) {
    DLELockGuard hold(interceptLock_);
    auto it = intercepts_.find(type);
    if (it == intercepts_.end()) return 0;
    int32_t answer = 0;
    for (IDleIntercept* intercept : it->second) {
        answer = intercept->execute(type, data, size);
        if (answer == -5) break;
    }
    return answer;
}

// Makes a job for a segment and queues it at the back, or at the front if it has to come before
// the waiting ones. The job belongs to the queue once it is accepted; until then each failure path
// deletes it.
bool DownloadGlobalData::createAndAddDownloadingJob(DataSegment* segment, uint64_t index, uint64_t bytesAlready,
                                                    bool atFront) {
    auto* job = new (std::nothrow) DownloadJob(static_cast<uint32_t>(index));
    if (!job) return false;
    if (!job->initialize(this, segment, bytesAlready)) {
        delete job;
        return false;
    }
    const bool queued = atFront ? jobs.enqueueJobAtFront(job, JOB_DOWNLOAD) : jobs.enqueueJob(job, JOB_DOWNLOAD);
    if (!queued) {
        delete job;
        DLE_ERROR("DownloadGlobalData::createAndAddDownloadingJob : failed to create a job");
    }
    return queued;
}

// Raises the count of segments that are filled but not yet written. segmentStored lowers it and
// wakes the threads held in waitForWriter.
void DownloadGlobalData::segmentFilled() {
    std::lock_guard<std::mutex> hold(filledMutex_);
    ++filledSegments_;
}

void DownloadGlobalData::segmentStored() {
    {
        std::lock_guard<std::mutex> hold(filledMutex_);
        // Stops at 0, so a store that arrives after resetFilledSegments cannot take the count
        // below it.
        if (filledSegments_ > 0) --filledSegments_;
    }
    filledStored_.notify_all();
}

void DownloadGlobalData::resetFilledSegments(uint64_t threads) {
    std::lock_guard<std::mutex> hold(filledMutex_);
    // The bound follows the thread count: 4 threads allow 8 filled segments, and 0 threads count
    // as 1, giving 2.
    filledSegments_ = 0;
    // Twice the threads: the writer stores one while the downloader that filled it fetches the next.
    filledBound_ = 2 * std::max<uint64_t>(1, threads);
}

// Holds the caller while the writer is behind, which limits the memory held in filled buffers. The
// bound is a soft one: several threads can pass at 7 of 8 and each fill a segment afterwards.
// running is called with filledMutex_ held, so it must not call segmentFilled or segmentStored.
void DownloadGlobalData::waitForWriter(const std::function<bool()>& running) {
    std::unique_lock<std::mutex> hold(filledMutex_);
    // The time-out only bounds how late a pause or stop is seen.
    while (filledSegments_ >= filledBound_ && running()) {
        filledStored_.wait_for(hold, std::chrono::milliseconds(100));
    }
}

// Queues the writing of one piece of a segment. A segment may be written in several pieces, but
// only the last one counts as a filled segment, which keeps the count in segments whatever the
// number of pieces.
bool DownloadGlobalData::createAndAddSerializationJob(DataSegment* segment, uint64_t jobId, uint64_t bufferOffset,
                                                      uint64_t byteCount, uint64_t fileOffset, bool lastPiece) {
    if (!segment) {
        DLE_ERROR("JobPoolContainer::createAndAddSerializationJob : invalid param");
        return false;
    }
    auto* job = new (std::nothrow) FileSerializerJob(static_cast<uint32_t>(jobId));
    if (!job) return false;
    if (!job->initialize(this, segment, fileOffset, byteCount, bufferOffset, lastPiece)) {
        delete job;
        return false;
    }
    // Counted before the writer can see it, so that its store never comes first.
    if (lastPiece) segmentFilled();
    if (!jobs.enqueueJob(job, JOB_FILE_WRITE)) {
        // Takes the count back, as no writer will ever store this piece; otherwise downloaders
        // would wait for it.
        if (lastPiece) segmentStored();
        delete job;
        DLE_ERROR("DownloadGlobalData::createAndAddSerializationJob : failed to create a job");
        return false;
    }
    return true;
}

void DownloadGlobalData::addErrorPacket(const InternalErrorPacket& packet) {
    DLELockGuard hold(errorLock_);
    // Packets are grouped by type, since handleNextError judges one type at a time.
    errorPackets_[packet.type].push_back(packet);
}

size_t DownloadGlobalData::queuedErrorCount() {
    DLELockGuard hold(errorLock_);
    size_t n = 0;
    for (const auto& entry : errorPackets_) n += entry.second.size();
    return n;
}

// Judges the queued packets of the first type that has some and returns the resulting action.
// Later answers replace earlier ones, except that pause or fatal ends the loop: answers of none,
// retry, fatal, retry give fatal, and the fourth packet is never judged. If nothing calls for
// action, error and type are left untouched.
uint32_t DownloadGlobalData::handleNextError(ErrorStruct& error, InternalErrorTypes& type) {
    DLELockGuard hold(errorLock_);
    auto it = errorPackets_.begin();
    while (it != errorPackets_.end() && it->second.empty()) it = errorPackets_.erase(it);
    if (it == errorPackets_.end()) return kActionNone;
    uint32_t answer = kActionNone;
    for (const InternalErrorPacket& packet : it->second) {
        const uint32_t judged = errorHandler_.processErrorPacket(packet);
        if (judged == kActionNone) continue;
        answer = judged;
        errorHandler_.getLastErrorPacket(error);
        type = packet.type;
        if (judged == kActionPauseAndReport || judged == kActionFatal) break;
    }
    // The whole group goes, including packets that an early break left unjudged.
    errorPackets_.erase(it);
    return answer;
}

void DownloadGlobalData::removeErrorPacketsOfType(InternalErrorTypes type) {
    DLELockGuard hold(errorLock_);
    errorPackets_.erase(type);
}

void DownloadGlobalData::setGDEErrorState(int32_t type, const std::string& text, int64_t code, bool resumable,
                                          uint32_t action) {
    DLELockGuard hold(stateLock_);
    // Starts from an empty record, so that a waiting time from an earlier error does not stay
    // beside the new one.
    lastError_ = ErrorStruct();
    lastError_.errorType = type;
    lastError_.errorMessage = text;
    lastError_.extendedErrorCode = code;
    lastError_.isResumable = resumable;
    lastError_.errorAction = action;
}

ErrorStruct DownloadGlobalData::lastError() {
    DLELockGuard hold(stateLock_);
    return lastError_;
}

void DownloadGlobalData::setLastError(const ErrorStruct& error) {
    DLELockGuard hold(stateLock_);
    lastError_ = error;
}

DLEProgressData DownloadGlobalData::progress() {
    DLEProgressData data;
    data.bytesDownloaded = progressBytes;
    data.status = status;
    return data;
}

void DownloadGlobalData::setStatus(uint32_t value) { status = value; }

void DownloadGlobalData::zeroProgress() { progressBytes = 0; }

void DownloadGlobalData::setDownloadThreadActivity(unsigned int index) {
    DLELockGuard hold(stateLock_);
    activity_[index].lastActivityTime = nowSeconds();
}

// Opens a new job in the thread's record. lastActivityTime goes back to 0, so activity of the
// previous job is not taken for this one's; bytesDownloaded is kept and adds up over the thread's
// jobs.
void DownloadGlobalData::setDownloadThreadStartTime(unsigned int index) {
    DLELockGuard hold(stateLock_);
    ThreadActivity& a = activity_[index];
    a.jobStartTime = nowSeconds();
    a.lastActivityTime = 0;
    a.active = true;
}

void DownloadGlobalData::setDownloadThreadEndTime(unsigned int index) {
    DLELockGuard hold(stateLock_);
    ThreadActivity& a = activity_[index];
    a.jobEndTime = nowSeconds();
    a.active = false;
}

// Unlike setDownloadThreadEndTime, leaves jobEndTime as it was.
void DownloadGlobalData::markThreadInactive(unsigned int index) {
    DLELockGuard hold(stateLock_);
    activity_[index].active = false;
}

ThreadActivity DownloadGlobalData::threadActivity(unsigned int index) {
    DLELockGuard hold(stateLock_);
    return activity_[index];
}

void DownloadGlobalData::updateThreadDownloadWork(unsigned int index, uint64_t bytes) {
    DLELockGuard hold(stateLock_);
    activity_[index].bytesDownloaded += bytes;
}

void DownloadGlobalData::addStoredSegment(uint64_t bytes) {
    progressBytes += bytes;
    // Only progress that stays gives the retry budget back: pieces of a
    // segment that is then fetched again would let a server that always
    // cuts its answers short keep the download retrying for ever.
    if (!singleStream && bytes > 0) {
        DLELockGuard hold(errorLock_);
        errorHandler_.resetIntermitentErrors();
    }
}

std::string DownloadGlobalData::finalPath() const { return preference.targetFolder + preference.targetFileName; }

std::string DownloadGlobalData::responseHeader(const std::string& name) {
    DLELockGuard hold(stateLock_);
    auto it = responseHeaders_.find(name);
    return it == responseHeaders_.end() ? "" : it->second;
}

void DownloadGlobalData::setResponseHeader(const std::string& name, const std::string& value) {
    DLELockGuard hold(stateLock_);
    responseHeaders_[name] = value;
}

// Gives the finished file its name without overwriting another. An empty name means the target
// name from the preferences.
bool DownloadGlobalData::renameTemporaryDownloadedFile(const std::string& name) {
    // Once the status is complete, the file already bears its target name, so a further call
    // renames it from there and not from the temporary name.
    const std::string source = preference.targetFolder +
                               (status == kProgressComplete ? preference.targetFileName : preference.tempFileName);
    const std::string target = preference.targetFolder + (name.empty() ? preference.targetFileName : name);
    if (dleUtilities::isFilePresent(target)) {
        setGDEErrorState(kErrorTargetExists, "Failed to rename the file as there is already another file with that "
                                             "name present",
                         0, true, kActionPauseAndReport);
        DLE_ERROR("Failed to rename the file as there is already another file with that name present");
        return false;
    }
    // Comes after the check for an existing target, so a name conflict is reported even when the
    // client does the rename itself.
    if (preference.prefs.skipFinalRename) return true;
    const int rc = platform::RenameNoReplace(source, target);
    if (rc == 0) return true;
    // A file can appear under the target name after the check above; the rename itself refuses to
    // replace it, and the result is reported in the same way.
    if (rc == EEXIST) {
        setGDEErrorState(kErrorTargetExists, "Failed to rename the file as there is already another file with that "
                                             "name present",
                         0, true, kActionPauseAndReport);
        return false;
    }
    DLE_ERROR("Failed to rename file %s to %s with error code %lu.", source.c_str(), target.c_str(),
              static_cast<unsigned long>(rc));
    InternalErrorPacket packet;
    packet.type = ERROR_PLATFORM;
    packet.code = dleUtilities::platformFileCode(rc);
    addErrorPacket(packet);
    ErrorStruct error;
    DLEErrorHandler::getErrorPktFromPlatformErrorCodes(packet.code, error, target);
    setLastError(error);
    return false;
}

// Inflates the downloaded gzip file into the target name in place of a rename. The compressed file
// is deleted only after success, so a failure leaves it on disk.
bool DownloadGlobalData::unzipTemporaryDownloadedFile(const std::string& name) {
    const std::string target = preference.targetFolder + (name.empty() ? preference.targetFileName : name);
    if (dleUtilities::isFilePresent(target)) {
        setGDEErrorState(kErrorTargetExists,
                         "Failed to unzip the file as there is already another file with that name present", 0, true);
        DLE_ERROR("Failed to unzip the file as there is already another file with that name present");
        return false;
    }
    // Closed before the file is read by its path and later deleted.
    dataFile.closeFile();
    // The inflated file holds no more than the client's size, or with none
    // than the volume has free; an exact size must be met.
    uint64_t limit = preference.expectedSize;
    if (limit == 0) {
        // Opening the volume can throw; as with a failed query, the limit then goes back to 0 and
        // the inflation is still tried.
        try {
            FileSystemVolume volume{FileSystemPath(preference.targetFolder.empty() ? "." : preference.targetFolder)};
            if (!volume.FreeSpaceInBytes(limit)) limit = 0;
        } catch (const std::exception&) {
            limit = 0;
        }
    }
    uint64_t inflated = 0;
    bool ok = dleInflateGzipFile(dataPath_, target, limit, &inflated);
    // Only an exact size is compared here; a bound is already served by the limit. With 1000
    // expected and 990 inflated, the output is deleted so that a short file does not keep the
    // target name.
    if (ok && preference.expectedSize != 0 && !preference.expectedSizeIsBound && inflated != preference.expectedSize) {
        DLE_ERROR("the inflated response holds %llu bytes, %llu expected", static_cast<unsigned long long>(inflated),
                  static_cast<unsigned long long>(preference.expectedSize));
        int64_t ignored = 0;
        dleUtilities::deleteFile(target, ignored);
        ok = false;
    }
    if (!ok) {
        DLE_ERROR("Failed in Unzipping the gzipped http response");
        setGDEErrorState(-70, "Failed in Unzipping the gzipped http response", 0, true);
        return false;
    }
    int64_t err = 0;
    dleUtilities::deleteFile(dataPath_, err);
    DLE_INFO("successfully unzipped the gzip response");
    return true;
}

void DownloadGlobalData::resetProgressIfSingleStream() {
    // A single stream has no resume data and begins again at its first byte, so keeping the old
    // count would count those bytes twice.
    if (singleStream) progressBytes = 0;
}

bool DownloadGlobalData::reopenConnection() { return sessions.openHTTPConnection(); }

// Asks for the ETag with a communicator of its own and in a single try. True means that the
// request succeeded; whether the header was present is not checked.
bool DownloadGlobalData::fetchETAGValueFromServer(std::string& etag) {
    HttpCommunicator http(&sessions, &preference);
    http.init(&sessions, &preference);
    const std::string path = preference.headCallPath.empty() ? preference.path : preference.headCallPath;
    if (!http.createAndSendRequest(path)) return false;
    http.getResponseHeader("ETag", etag);
    return true;
}

// Removes what the download left on disk. Both files are closed before they are deleted, and the
// folder comes last because the files lie in it. Failures are only logged and the answer is always
// true.
bool DownloadGlobalData::cleanupFileDownload() {
    DLE_INFO("cleaning the output file");
    dataFile.closeFile();
    int64_t err = 0;
    if (!dataPath_.empty() && !dleUtilities::deleteFile(dataPath_, err)) {
        DLE_ERROR("failed to delete the output file - %s", dataPath_.c_str());
    }
    zebd.close();
    if (!resumePath_.empty() && !dleUtilities::deleteFile(resumePath_, err)) {
        DLE_ERROR("[WARN] failed to delete the zebd file");
    }
    if (directoryCreated && !dleUtilities::deleteDirectory(preference.targetFolder, err)) {
        DLE_ERROR("failed to clean up the created output directory - %s", preference.targetFolder.c_str());
    }
    return true;
}

// Releases everything the download holds; the destructor calls it too, so it can run a second
// time. Queued jobs refer to segments, so the queues are emptied before the pool frees them. For
// the same reason no thread may still be working on a segment here.
bool DownloadGlobalData::closeDownloadGlobalData() {
    jobs.clearAllQueues();
    segmentPool.freeAllAvailableSegment();
    dataFile.closeFile();
    zebd.close();
    sessions.close();
    {
        DLELockGuard hold(errorLock_);
        errorPackets_.clear();
    }
    // Makes the next initializeFileDownload ask the server again, as the file may have changed by
    // then.
    sizeKnown = false;
    return true;
}
