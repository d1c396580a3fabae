#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "download/engine/DLEErrorHandler.h"
#include "download/engine/DLEFileUtil.h"
#include "download/engine/DLEGlobalSessionsContainer.h"
#include "download/engine/DLEJobs.h"
#include "download/engine/DLEPreference.h"
#include "download/engine/DLESegmentMemoryPool.h"
#include "download/engine/DLEStructs.h"
#include "download/engine/InternalErrorPacket.h"
#include "download/engine/ZEBDFileManager.h"

// The engine's error types of the public error record.
enum ErrorTypes : int32_t {
    kErrorInvalidRequest = -10,
    kErrorJobsFailed = -9,
    kErrorPartialNotSupported = -15,
    kErrorFileChanged = -55,
    kErrorFatalHttp = -40,
    kErrorTargetExists = -100,
};

// What one downloader thread has been doing.
struct ThreadActivity {
    int64_t jobStartTime = 0;
    int64_t lastActivityTime = 0;
    int64_t jobEndTime = 0;
    uint32_t reserved = 0;
    bool active = false;
    bool flag1 = false;
    bool flag2 = false;
    uint64_t bytesDownloaded = 0;
};

// The state that every thread of one file download shares.
class DownloadGlobalData {
public:
    DownloadGlobalData() = default;
    ~DownloadGlobalData();
    DownloadGlobalData(const DownloadGlobalData&) = delete;
    DownloadGlobalData& operator=(const DownloadGlobalData&) = delete;

    bool initialize(const DLEInputStruct* input);
    bool initializeFileDownload();
    bool retrieveRemoteFileSize();
    bool validateFilePartDownloadPreference();
    bool validateZEBDHeaders(const std::map<std::string, std::string>& headers);
    void createZEBDHeadersMap(std::map<std::string, std::string>& headers);
    bool addDLEIntercept(InterceptType type, IDleIntercept* intercept);
    int32_t callIntercepts(InterceptType type, const void* data, uint32_t size);
    bool setPreference(const DLEPrefStruct& preferences);
    bool createAndAddDownloadingJob(DataSegment* segment, uint64_t index, uint64_t bytesAlready, bool atFront);
    bool createAndAddSerializationJob(DataSegment* segment, uint64_t jobId, uint64_t bufferOffset, uint64_t byteCount,
                                      uint64_t fileOffset, bool lastPiece);
    void addErrorPacket(const InternalErrorPacket& packet);
    uint32_t handleNextError(ErrorStruct& error, InternalErrorTypes& type);
    void removeErrorPacketsOfType(InternalErrorTypes type);
    size_t queuedErrorCount();
    void setGDEErrorState(int32_t type, const std::string& text, int64_t code, bool resumable, uint32_t action = 0);
    void setDownloadThreadActivity(unsigned int index);
    void setDownloadThreadStartTime(unsigned int index);
    void setDownloadThreadEndTime(unsigned int index);
    void updateThreadDownloadWork(unsigned int index, uint64_t bytes);
    // The writer stored a segment's last piece: its bytes count as progress.
    void addStoredSegment(uint64_t bytes);
    void markThreadInactive(unsigned int index);
    ThreadActivity threadActivity(unsigned int index);
    bool renameTemporaryDownloadedFile(const std::string& name);
    bool unzipTemporaryDownloadedFile(const std::string& name);
    void resetProgressIfSingleStream();
    bool reopenConnection();
    bool cleanupFileDownload();
    bool closeDownloadGlobalData();
    // Whether a size the server declares can be the client's file; a
    // refusal is logged.
    bool declaredSizeAgrees(uint64_t declared) const;
    std::string declaredSizeText(uint64_t declared) const;
    // The ETag the server gives now (HEAD on the head-call path); false when it cannot be had.
    bool fetchETAGValueFromServer(std::string& etag);

    ErrorStruct lastError();
    void setLastError(const ErrorStruct& error);
    DLEProgressData progress();
    void setStatus(uint32_t status);
    void zeroProgress();

    std::string dataPath() const { return dataPath_; }
    std::string resumePath() const { return resumePath_; }
    std::string finalPath() const;
    std::string responseHeader(const std::string& name);
    void setResponseHeader(const std::string& name, const std::string& value);
    bool resumeFileInUse() const { return resumeInUse_; }

    // Segments downloaded whole whose last piece the writer has not stored:
    // a downloader starts its next segment only while fewer than twice the
    // thread count wait, so that memory stays bounded when the writer falls behind.
    void segmentFilled();
    void segmentStored();
    // At the start of a download, with its thread count.
    void resetFilledSegments(uint64_t threads);
    // Until the writer has room or running() turns false.
    void waitForWriter(const std::function<bool()>& running);

    JobPoolContainer jobs;
    DLEPreference preference;
    DLEFileUtil dataFile;
    DLEGlobalSessionsContainer sessions;
    DLESegmentMemoryPool segmentPool;
    ZEBDFileManager zebd;

    bool initialized = false;
    bool directoryCreated = false;
    bool fileCreated = false;
    bool sizeKnown = false;
    uint64_t remoteFileSize = 0;
    uint64_t downloadStartAddress = 0;
    uint64_t bytesToDownload = 0;
    uint64_t segmentCount = 0;
    bool singleStream = false;

    std::atomic<uint64_t> totalBytesReceived{0};
    std::atomic<int64_t> segmentsLeft{0};
    std::atomic<uint64_t> progressBytes{0};
    std::atomic<uint32_t> status{kProgressIdle};
    // Slot numbers of single-stream chunks: a stream that starts over takes
    // new ones, so that no chunk still waiting for the writer is replaced.
    std::atomic<uint64_t> nextChunkSlot{0};

private:
    std::mutex filledMutex_;
    std::condition_variable filledStored_;
    uint64_t filledSegments_ = 0;
    uint64_t filledBound_ = 2;
    DLEErrorHandler errorHandler_;
    ErrorStruct lastError_;
    std::map<int32_t, std::list<InternalErrorPacket>> errorPackets_;
    DLELock errorLock_;
    DLELock interceptLock_;
    DLELock stateLock_;
    std::map<int32_t, std::vector<IDleIntercept*>> intercepts_;
    std::map<std::string, std::string> responseHeaders_;
    std::map<unsigned int, ThreadActivity> activity_;
    std::string dataPath_;
    std::string resumePath_;
    bool resumeInUse_ = false;
};
