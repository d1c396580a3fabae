#include "download/package/FileExtractManager.h"

#include <algorithm>
#include <chrono>
#include <sstream>

#include "download/package/LoggerBridge.h"
#include "utils/zip/UnzipHandler.h"

namespace tarvo {
namespace PackageDownloadManager {

namespace {

const char* const kModule = "FileExtractManager";

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// An entry name that stays below the destination on its face: not absolute, no
// ".." component. The readers check again before they write.
bool plainEntryName(const std::string& name) {
    if (name.empty() || name[0] == '/') return false;
    std::istringstream parts(name);
    std::string part;
    while (std::getline(parts, part, '/')) {
        if (part == "..") return false;
    }
    return true;
}

}  // namespace

FileExtractManager::~FileExtractManager() {
    extractState_ = ExtractCancelled;
    if (managerThread_.joinable()) managerThread_.join();
}

void FileExtractManager::initialize(const std::string& url, const std::string& folder, const std::string& fileName) {
    reset();
    inputInfo_.serverFullPath = url;
    inputInfo_.targetFolder = folder;
    inputInfo_.targetFileName = fileName;
}

void FileExtractManager::reset() {
    if (managerThread_.joinable()) {
        extractState_ = ExtractCancelled;
        managerThread_.join();
    }
    centralDirectoryReady_ = false;
    zipOpened_ = false;
    fileListReady_ = false;
    extractState_ = ExtractIdle;
    segmentSize_ = 0x200000;
    lastSegment_ = 0;
    extractedBytes_ = 0;
    {
        std::lock_guard<std::mutex> hold(segmentsLock_);
        writtenSegments_.clear();
    }
    entriesBySegment_.clear();
    records_.clear();
}

std::string FileExtractManager::archivePath() const {
    std::string path = inputInfo_.targetFolder;
    if (!path.empty() && path.back() != '/') path += '/';
    return path + inputInfo_.targetFileName + ".zebdownload";
}

bool FileExtractManager::startManager() { return createThread(); }

bool FileExtractManager::createThread() {
    try {
        managerThread_ = std::thread([this] { ThreadProc(); });
    } catch (const std::exception&) {
        return false;
    }
    return managerThread_.joinable();
}

void FileExtractManager::addSegmentInfo(int index) {
    std::lock_guard<std::mutex> hold(segmentsLock_);
    writtenSegments_.insert(index);
}

bool FileExtractManager::checkAllSegmentsInRange(int first, int last) {
    if (first > last) return true;
    std::lock_guard<std::mutex> hold(segmentsLock_);
    for (int i = first; i <= last; ++i) {
        if (!writtenSegments_.count(i)) return false;
    }
    return true;
}

ZLibCallbackAction FileExtractManager::unzipCallback(ZLibCBData* data) {
    if (!data || !data->context) return kZLibContinue;
    auto* context = static_cast<HelperContext*>(data->context);
    if (!context->manager) return kZLibContinue;
    context->entryReported += data->count;
    context->manager->addExtracted(data->count);
    return kZLibContinue;
}

void FileExtractManager::addExtracted(uint64_t bytes) {
    if (bytes == 0) return;
    std::lock_guard<std::mutex> hold(extractLock_);
    extractedBytes_ += bytes;
}

bool FileExtractManager::populateFileList() {
    std::string destination = job_.destination;
    if (destination.empty() || destination.back() != '/') destination += '/';
    // Nothing is made when the entries cannot fit.
    if (!zipReader_->entriesFitFreeSpace(job_.destination.c_str())) return false;
    struct Listed {
        std::unique_ptr<EntryRecord> record;
        uint64_t headerOffset;
    };
    std::vector<Listed> files;
    // Every entry's local header, folders too: where the entry before it ends.
    std::vector<uint64_t> headers;
    for (bool more = zipReader_->gotoFirstFile(); more; more = zipReader_->gotoNextFile()) {
        UZ_FileInfo info{};
        if (!zipReader_->getFileInfo(info)) return false;
        const std::string name = info.name;
        const std::string fullPath = destination + name;
        if (plainEntryName(name)) {
            zipReader_->createFilePath(fullPath.c_str());
            if (info.isFolder) {
                zipReader_->createFolder(fullPath.c_str());
                zipReader_->setAttribute(fullPath.c_str(), static_cast<unsigned long>(info.mode));
            }
        }
        headers.push_back(info.localHeaderOffset);
        if (info.isFolder) continue;
        auto record = std::make_unique<EntryRecord>();
        if (!zipReader_->getFileOffset(record->position, record->number)) return false;
        record->size = info.uncompressedSize;
        files.push_back({std::move(record), info.localHeaderOffset});
    }
    // The central directory's order says nothing of where the data lies: an
    // entry ends at the next higher local header of the file, the highest at
    // the end of the file.
    std::sort(headers.begin(), headers.end());
    for (Listed& file : files) {
        const int32_t first = segmentOf(file.headerOffset);
        const auto next = std::upper_bound(headers.begin(), headers.end(), file.headerOffset);
        file.record->lastSegment = next == headers.end() ? lastSegment_ : std::max(first, segmentOf(*next));
        entriesBySegment_[first].records.push_back(file.record.get());
        records_.push_back(std::move(file.record));
    }
    fileListReady_ = true;
    return true;
}

int32_t FileExtractManager::segmentOf(uint64_t offset) const {
    return static_cast<int32_t>(std::min<uint64_t>(offset / segmentSize_, static_cast<uint64_t>(lastSegment_)));
}

void FileExtractManager::ThreadProc() {
    PDMLog(kPDMTrace, kModule, "Starting the overlapped extraction.");
    uint32_t expected = ExtractIdle;
    if (!extractState_.compare_exchange_strong(expected, ExtractRunning)) return;
    segmentSize_ = job_.segmentSize ? job_.segmentSize : 0x200000;
    lastSegment_ = job_.totalSize ? static_cast<int32_t>((job_.totalSize - 1) / segmentSize_) : 0;
    zipReader_ = std::make_unique<UnzipHandler>();
    zipReader_->logger = LoggerBridge::GetInstance().getLoggerPtr();
    zipReader_->contentEncoding = job_.zipEntryMode;
    const std::string archive = archivePath();
    for (;;) {
        const uint32_t state = extractState_.load();
        if (state == ExtractCancelled || state == ExtractFinished || state == ExtractFailed) break;
        if (!checkAllSegmentsInRange(lastSegment_ > 0 ? lastSegment_ - 1 : 0, lastSegment_)) {
            sleepMs(100);
            continue;
        }
        if (!zipOpened_) {
            if (!zipReader_->openZip2(archive.c_str())) {
                sleepMs(10);
                continue;
            }
            zipOpened_ = true;
            PDMLog(kPDMTrace, kModule, "zip central directory marker is downloaded.");
        }
        if (!centralDirectoryReady_) {
            const auto first = static_cast<int>(zipReader_->getcentralOffset() / segmentSize_);
            if (!checkAllSegmentsInRange(first, lastSegment_)) {
                sleepMs(10);
                continue;
            }
            centralDirectoryReady_ = true;
            PDMLog(kPDMTrace, kModule, "zip central directory and filelist are downloaded ");
        }
        if (!populateFileList()) {
            PDMLog(kPDMError, kModule, "failed to list the entries of zip file %s", archive.c_str());
            extractState_ = ExtractFailed;
            break;
        }
        PDMLog(kPDMTrace, kModule, "zip file list is populated");
        runHelpers();
        break;
    }
    zipReader_->closeZip();
}

void FileExtractManager::runHelpers() {
    const std::string archive = archivePath();
    Queue queues[kHelperThreads];
    std::unique_ptr<UnzipHandler> readers[kHelperThreads];
    std::thread helpers[kHelperThreads];
    int started = 0;
    for (; started < kHelperThreads; ++started) {
        readers[started] = std::make_unique<UnzipHandler>();
        try {
            helpers[started] = std::thread([this, &queues, &readers, started] {
                FileUnzipHelperThreadProc(queues[started], *readers[started]);
            });
        } catch (const std::exception&) {
            extractState_ = ExtractFailed;
            break;
        }
    }
    for (bool pending = true; pending;) {
        const uint32_t state = extractState_.load();
        if (state == ExtractFailed || state == ExtractCancelled) break;
        pending = false;
        for (auto& [first, group] : entriesBySegment_) {
            if (group.allDispatched) continue;
            group.allDispatched = true;
            for (EntryRecord* record : group.records) {
                if (record->dispatched) continue;
                group.allDispatched = false;
                pending = true;
                if (!checkAllSegmentsInRange(first, record->lastSegment)) continue;
                Queue& queue = queues[record->number % kHelperThreads];
                std::lock_guard<std::mutex> hold(queue.lock);
                queue.records.push_back(record);
                record->dispatched = true;
            }
        }
        if (pending) sleepMs(10);
    }
    PDMLog(kPDMTrace, kModule, "All are added and waiting for helper threads to complete");
    for (int i = 0; i < started; ++i) {
        {
            std::lock_guard<std::mutex> hold(queues[i].lock);
            queues[i].records.push_back(nullptr);
        }
        helpers[i].join();
    }
    PDMLog(kPDMTrace, kModule, "All helper threads have completed");
    uint32_t state = extractState_.load();
    if (state != ExtractFailed && state != ExtractCancelled) {
        // Every reader's links are judged against all link entries of the
        // archive; made only now, none can be followed by another reader.
        for (int i = 0; i < started; ++i) readers[i]->handleSymlinks();
        extractState_.compare_exchange_strong(state, ExtractFinished);
    }
    for (int i = 0; i < started; ++i) readers[i]->closeZip();
}

void FileExtractManager::FileUnzipHelperThreadProc(Queue& queue, UnzipHandler& reader) {
    const std::string archive = archivePath();
    PDMLog(kPDMTrace, kModule, "Starting helper thread function for unzipping %s at %s", archive.c_str(),
           job_.destination.c_str());
    reader.logger = LoggerBridge::GetInstance().getLoggerPtr();
    reader.contentEncoding = job_.zipEntryMode;
    if (!reader.openZip2(archive.c_str())) {
        extractState_ = ExtractFailed;
        PDMLog(kPDMError, kModule, "failed to open zip file %s in seperate thread", archive.c_str());
        return;
    }
    HelperContext context;
    context.manager = this;
    reader.setCallback(&FileExtractManager::unzipCallback, &context);
    const char* destination = job_.destination.c_str();
    for (;;) {
        const uint32_t state = extractState_.load();
        if (state == ExtractCancelled || state == ExtractFailed) break;
        EntryRecord* record = nullptr;
        bool empty = false;
        {
            std::lock_guard<std::mutex> hold(queue.lock);
            empty = queue.records.empty();
            if (!empty) {
                record = queue.records.front();
                queue.records.pop_front();
            }
        }
        if (empty) {
            sleepMs(10);
            continue;
        }
        if (!record) break;
        context.entryReported = 0;
        record->extracted = reader.gotoFile(record->position, record->number) &&
                            reader.unzipFile(destination, false, UnzipHandler::kEntryMode, true);
        if (!record->extracted) {
            sleepMs(100);
            PDMLog(kPDMWarn, kModule, "Error in extracting file position %lu numfile %lu with end segment %lu (retrying)",
                   static_cast<unsigned long>(record->position), static_cast<unsigned long>(record->number),
                   static_cast<unsigned long>(record->lastSegment));
            context.entryReported = 0;
            record->extracted = reader.gotoFile(record->position, record->number) &&
                                reader.unzipFile(destination, false, UnzipHandler::kEntryMode, true);
        }
        if (!record->extracted) {
            PDMLog(kPDMError, kModule, "Error in extracting file position %lu numfile %lu with end segment %lu",
                   static_cast<unsigned long>(record->position), static_cast<unsigned long>(record->number),
                   static_cast<unsigned long>(record->lastSegment));
            extractState_ = ExtractFailed;
            break;
        }
        // Only some entry kinds report their bytes as they go: credit the rest.
        if (record->size > context.entryReported) addExtracted(record->size - context.entryReported);
    }
    PDMLog(kPDMTrace, kModule, "Ending helper thread function for unzipping");
}

}  // namespace PackageDownloadManager
}  // namespace tarvo
