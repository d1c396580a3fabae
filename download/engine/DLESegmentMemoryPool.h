#pragma once

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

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

    // A buffer of that size: a spare one given back earlier, else a new one;
    // null without memory. Spares outlive the segments until freeAllAvailableSegment.
    uint8_t* takeBuffer(uint64_t size);
    void giveBackBuffer(uint8_t* buffer, uint64_t size);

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
    // Its own lock: segments give their buffers back under the pool lock.
    std::mutex spareMutex_;
    std::vector<std::pair<uint64_t, uint8_t*>> spares_;
};
