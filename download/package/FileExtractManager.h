#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "download/engine/DLEStructs.h"
#include "utils/zip/UnzipHandler.h"

namespace tarvo {
namespace PackageDownloadManager {

class AssetDownloadManager;

enum ExtractState : uint32_t {
    ExtractIdle = 0,
    ExtractCancelled = 1,
    ExtractRunning = 2,
    ExtractFinished = 3,
    ExtractFailed = 4,
};

// Extracts a zip asset while the engine is still writing it: once the
// archive's end and central directory are on disk it lists the entries and
// hands each to one of three extraction threads as soon as every segment
// holding it has been written. The links the threads record are made together
// once all of them have ended, so that one thread's link cannot change where
// another's leads.
class FileExtractManager {
public:
    static constexpr int kHelperThreads = 3;

    struct EntryRecord {
        uint64_t position = 0;
        uint64_t number = 0;
        int32_t lastSegment = 0;
        uint64_t size = 0;
        bool extracted = false;
        bool dispatched = false;
    };

    FileExtractManager() { reset(); }
    virtual ~FileExtractManager();
    FileExtractManager(const FileExtractManager&) = delete;
    FileExtractManager& operator=(const FileExtractManager&) = delete;

    void setAssetDownloadManager(AssetDownloadManager* manager) { assetDownloadManager_ = manager; }
    void initialize(const std::string& url, const std::string& folder, const std::string& fileName);
    void reset();
    bool startManager();
    void closeExtractor() { extractState_ = ExtractCancelled; }
    void addSegmentInfo(int index);
    bool checkAllSegmentsInRange(int first, int last);
    static ZLibCallbackAction unzipCallback(ZLibCBData* data);

    uint32_t getExtractState() const { return extractState_.load(); }
    uint64_t getExtractedBytes() const { return extractedBytes_.load(); }
    int32_t lastSegment() const { return lastSegment_; }
    uint32_t segmentSize() const { return segmentSize_; }
    // Archive being read: the download folder, the file name and the engine's temporary suffix.
    std::string archivePath() const;

    // Job values the extractor reads; set from the manager before the start.
    struct Job {
        uint64_t totalSize = 0;
        uint32_t segmentSize = 0x200000;
        std::string destination;
        int32_t zipEntryMode = -1;
    };
    void setJob(const Job& job) { job_ = job; }

protected:
    virtual bool createThread();
    void ThreadProc();
    bool populateFileList();

private:
    struct Queue {
        std::mutex lock;
        std::deque<EntryRecord*> records;
    };
    struct HelperContext {
        FileExtractManager* manager = nullptr;
        uint64_t entryReported = 0;
    };

    void FileUnzipHelperThreadProc(Queue& queue, UnzipHandler& reader);
    void runHelpers();
    void addExtracted(uint64_t bytes);
    // The segment holding a byte of the archive; past the end, the last one.
    int32_t segmentOf(uint64_t offset) const;

    std::atomic<bool> centralDirectoryReady_{false};
    std::atomic<bool> zipOpened_{false};
    std::atomic<bool> fileListReady_{false};
    std::atomic<uint32_t> extractState_{ExtractIdle};
    uint32_t segmentSize_ = 0x200000;
    int32_t lastSegment_ = 0;
    std::atomic<uint64_t> extractedBytes_{0};
    std::mutex extractLock_;
    std::set<int> writtenSegments_;
    std::mutex segmentsLock_;
    struct Group {
        bool allDispatched = false;
        std::vector<EntryRecord*> records;
    };
    std::map<int32_t, Group> entriesBySegment_;
    std::vector<std::unique_ptr<EntryRecord>> records_;
    DLEInputStruct inputInfo_;
    AssetDownloadManager* assetDownloadManager_ = nullptr;
    Job job_;
    std::thread managerThread_;
    std::unique_ptr<UnzipHandler> zipReader_;
};

}  // namespace PackageDownloadManager
}  // namespace tarvo
