/*
 * Describes one byte range of the remote file and manages the buffer for it, taken from the pool
 * if there is one, else from the heap.
 */
#include "download/engine/DataSegment.h"

#include <new>

#include "download/engine/DLESegmentMemoryPool.h"
#include "download/engine/dleLogger.h"

DataSegment::DataSegment(uint64_t startOffset, uint64_t size, uint64_t index, DLESegmentMemoryPool* pool)
    : pool_(pool) {
    init(startOffset, size, index);
}

DataSegment::~DataSegment() { resetSegment(); }

void DataSegment::init(uint64_t startOffset, uint64_t size, uint64_t index) {
    data_.size = size;
    data_.index = index;
    startOffset_ = startOffset;
    // Inclusive: start 0x200000 with size 0x200000 ends at 0x3FFFFF.
    endOffset_ = size == 0 ? 0 : startOffset + size - 1;
}

bool DataSegment::allocateSegmentBuffer(uint64_t size) {
    if (data_.buffer) return true;
    const uint64_t bytes = size ? size : data_.size;
    data_.buffer = pool_ ? pool_->takeBuffer(bytes) : new (std::nothrow) uint8_t[bytes];
    // Kept because the pool finds spares by exact size, so a buffer must go back with the size it
    // was taken with.
    bufferSize_ = bytes;
    if (!data_.buffer) {
        DLE_ERROR("failed to allocate memory for segment buffer of size - %d", static_cast<int>(bytes));
        return false;
    }
    return true;
}

void DataSegment::resetSegmentInfo() { bytesPresent_ = 0; }

void DataSegment::resetSegment() {
    bytesPresent_ = 0;
    if (pool_ && data_.buffer) {
        pool_->giveBackBuffer(data_.buffer, bufferSize_);
    } else {
        delete[] data_.buffer;
    }
    data_.buffer = nullptr;
}
