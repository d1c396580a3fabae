#pragma once

#include <cstdint>

#include "download/engine/DLELock.h"
#include "download/engine/DataSegment.h"

// The segments of one download, indexed by segment number. Every operation
// runs under the pool lock; the writer frees slots while downloader threads
// create and fill others.
class DLESegmentMemoryPool {
public:
    DLESegmentMemoryPool() = default;
    ~DLESegmentMemoryPool();
    DLESegmentMemoryPool(const DLESegmentMemoryPool&) = delete;
    DLESegmentMemoryPool& operator=(const DLESegmentMemoryPool&) = delete;

    // Drops every segment and makes n empty slots.
    bool reserveSize(uint64_t n);
    // Grows to n slots, keeping the segments in their places.
    bool createNewPool(uint64_t n);
    // A fresh segment in slot index, replacing the one there.
    bool createAndGetSegmentFromPool(uint64_t index, DataSegment** out);
    // As above, doubling the slots once when index is past them.
    bool createNextSegmentInPool(uint64_t index, DataSegment** out);
    bool freeSegmentInPool(uint64_t index);
    void freeAllAvailableSegment();

    uint64_t capacity();
    // The segment in a slot, or null.
    DataSegment* segmentAt(uint64_t index);

private:
    bool growLocked(uint64_t n);
    bool replaceLocked(uint64_t index, DataSegment** out);
    void freeAllLocked();

    uint64_t capacity_ = 0;
    DataSegment** slots_ = nullptr;
    DLELock lock_;
};
