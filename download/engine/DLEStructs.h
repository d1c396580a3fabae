#pragma once

#include <cstdint>
#include <map>
#include <string>

// Records and callback types of the download engine's public interface,
// passed by value between the engine and its clients.

struct DLEPrefStruct {
    bool useNewAdaptiveAlgorithm = false;
    bool useQuintorDownload = false;
    bool skipFinalRename = false;
    uint64_t quintorReadSize = 0x20000;
    std::string proxyUserName;
    std::string proxyPassword;
    std::string serverUserName;
    std::string serverPassword;
    uint64_t segmentSize = 0x200000;
    uint64_t threadCount = 0;
    uint64_t downloadStartAddress = 0;
    uint64_t bytesToDownload = 0;  // 0: to the end of the file
    bool singleStreamDownload = false;
    bool addCompressionHeader = true;
    std::map<std::string, std::string> customHTTPHeaders;
    bool noRetryOnSpecificHttpErrors = false;
    uint64_t maxRetryAfterSeconds = 60;
    bool replaceCustomHeaders = false;
    bool skipUrlEscaping = false;
};

// One file download.
struct DLEInputStruct {
    std::string serverFullPath;
    std::string serverFullPathForHeadCall;
    std::string targetFolder;
    std::string targetFileName;
    std::string userAgent;
    std::string referer;
    DLEPrefStruct preferences;
    bool rampUpThreads = true;
    bool resumeEnabled = true;
    // The size the client knows the file to have (0: none). A single stream
    // keeps no more than it, and the download is complete only at it.
    uint64_t expectedSize = 0;
    // expectedSize is only the most the file may hold (a manifest, the
    // validation data), not its exact size.
    bool expectedSizeIsBound = false;
};

// The last error of a download.
struct ErrorStruct {
    int32_t errorType = 0;
    int64_t extendedErrorCode = 0;
    std::string errorMessage;
    uint64_t waitSeconds = 0;
    bool isResumable = true;
    uint32_t errorAction = 0;
};

enum InterceptType : int32_t {
    kInterceptETag = 1,
    kInterceptSegmentDownloaded = 2,
    kInterceptSegmentWritten = 3,
    kInterceptDownloadComplete = 4,
    kInterceptThreadsStarting = 6,
    kInterceptError = 7,
    kInterceptProgress = 8,
    kInterceptQueueCounts = 9,
    kInterceptThreadBytes = 10,
    kInterceptAnalyzer = 11,
};

// Status reported by the progress intercept.
enum DLEProgressStatus : uint32_t {
    kProgressPaused = 1,
    kProgressIdle = 3,
    kProgressRunning = 4,
    kProgressComplete = 5,
    kProgressRenameFailed = 6,
    kProgressFailed = 7,
};

// Data of the progress intercept.
struct DLEProgressData {
    uint64_t bytesDownloaded = 0;
    uint32_t reserved = 0;
    uint32_t status = kProgressIdle;
};

// Data of the queue-count intercept.
struct DLEQueueCounts {
    uint32_t queuedWriteJobs = 0;
    uint32_t activeThreads = 0;
    uint32_t queuedDownloadJobs = 0;
};

// Data of the per-thread intercept.
struct DLEThreadBytes {
    uint32_t threadIndex = 0;
    uint32_t threadId = 0;
    uint64_t bytesDownloaded = 0;
};

// What the segment intercepts see of a segment.
struct DLESegmentData {
    uint64_t size = 0;
    uint64_t index = 0;
    uint8_t* buffer = nullptr;
};

// A client callback registered per intercept type. Receivers check the size
// they are given against the sizeof of the record they expect. An answer of
// -5 stops the calls to later intercepts of the same type.
class IDleIntercept {
public:
    virtual ~IDleIntercept() = default;
    virtual int32_t execute(InterceptType type, const void* data, uint32_t size) = 0;
};

// Opaque library reference.
struct DLELibraryStruct {
    void* reserved = nullptr;
};
