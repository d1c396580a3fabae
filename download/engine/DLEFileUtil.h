#pragma once

#include <cstdint>
#include <string>

#include "download/engine/DLELock.h"
#include "download/engine/InternalErrorPacket.h"

// Positioned reads and writes of one existing file (a download's data file
// or its resume file), serialised by one lock so that writer and downloader
// threads may share it. Failures are kept as an ERROR_PLATFORM packet.
class DLEFileUtil {
public:
    DLEFileUtil() = default;
    ~DLEFileUtil();
    DLEFileUtil(const DLEFileUtil&) = delete;
    DLEFileUtil& operator=(const DLEFileUtil&) = delete;

    // Opens the existing file for reading and writing; one retry after
    // 500 ms. Only a plain file with one name is opened, never through a
    // link. The mode is not used.
    bool init(const std::string& path, int fileMode = 0);
    bool writeSegment(uint64_t offset, const uint8_t* data, uint32_t length);
    // Reads length bytes; past the end of the file the rest is zero bytes.
    // bytesRead, when given, receives the bytes the file really held.
    bool readSegment(uint64_t offset, uint8_t* data, uint32_t length, uint32_t* bytesRead = nullptr);
    // From offset to the end, in a new buffer of length + 1 bytes ending in
    // a zero byte; the caller frees it with delete[].
    bool readCompleteFile(uint8_t** buffer, uint64_t& length, uint64_t offset = 0);
    InternalErrorPacket getLastError();
    // Flushes and closes; always true.
    bool closeFile();

    bool isOpen() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }

private:
    void recordFailure(int errnoValue, const std::string& message);

    int fd_ = -1;
    DLELock lock_;
    InternalErrorPacket lastError_;
    std::string path_;
};
