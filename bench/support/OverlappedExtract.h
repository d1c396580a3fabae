#pragma once

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "download/package/FileExtractManager.h"

namespace benchtree {

// Extracts a whole archive on the package manager's overlapped road (the
// central directory read first, entries handed to three reader threads), with
// every segment already on disk: what the road costs beyond the download.
inline bool OverlappedExtract(const std::string& archive, const std::string& destination, int32_t entryMode) {
    using namespace tarvo::PackageDownloadManager;
    // The extractor reads the engine's temporary name of the download.
    const std::string temporary = archive + ".zebdownload";
    if (!std::filesystem::exists(temporary) && ::link(archive.c_str(), temporary.c_str()) != 0) return false;
    std::filesystem::create_directories(destination);
    const size_t slash = archive.rfind('/');
    FileExtractManager extractor;
    extractor.initialize("", archive.substr(0, slash), archive.substr(slash + 1));
    FileExtractManager::Job job;
    job.totalSize = std::filesystem::file_size(archive);
    job.destination = destination;
    job.zipEntryMode = entryMode;
    extractor.setJob(job);
    for (uint64_t i = 0; i * job.segmentSize < job.totalSize; ++i) extractor.addSegmentInfo(static_cast<int>(i));
    if (!extractor.startManager()) return false;
    for (;;) {
        const uint32_t state = extractor.getExtractState();
        if (state == ExtractFinished) return true;
        if (state == ExtractFailed) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace benchtree
