#pragma once

#include <cstdint>

#include "download/engine/DLELock.h"
#include "download/engine/DLEStructs.h"

class DLESegmentMemoryPool;

// One segment of a download: its place in the remote file and the buffer a
// download job fills and the file writer empties. Made only by the
// segment pool; owns its buffer, which it takes from and gives back to the
// pool's spare buffers when it has a pool.
class DataSegment {
public:
    DataSegment(uint64_t startOffset, uint64_t size, uint64_t index, DLESegmentMemoryPool* pool = nullptr);
    ~DataSegment();
    DataSegment(const DataSegment&) = delete;
    DataSegment& operator=(const DataSegment&) = delete;

    void init(uint64_t startOffset, uint64_t size, uint64_t index);
    // A present buffer is kept as it is; size 0 means the segment's size.
    bool allocateSegmentBuffer(uint64_t size = 0);
    void resetSegmentInfo();
    void resetSegment();

    uint64_t size() const { return data_.size; }
    uint64_t index() const { return data_.index; }
    uint8_t* buffer() const { return data_.buffer; }
    uint64_t startOffset() const { return startOffset_; }
    // Last byte of the segment; 0 for a segment to the end of the stream.
    uint64_t endOffset() const { return endOffset_; }
    uint64_t bytesPresent() const { return bytesPresent_; }
    void setBytesPresent(uint64_t bytes) { bytesPresent_ = bytes; }
    // Size, index and buffer, as the segment intercepts receive them.
    const DLESegmentData* segmentData() const { return &data_; }

    DLELock lock;

private:
    DLESegmentMemoryPool* pool_ = nullptr;
    uint64_t bufferSize_ = 0;
    DLESegmentData data_;
    uint64_t startOffset_ = 0;
    uint64_t endOffset_ = 0;
    uint64_t bytesPresent_ = 0;
};
