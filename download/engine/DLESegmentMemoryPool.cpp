/*
 * Keeps a download's segments in an array of slots and recycles their buffers. The slots change
 * under lock_, the list of spares under spareMutex_. Deleting a segment gives its buffer back
 * while lock_ is held, so the order is lock_ first, then spareMutex_. The pool needs slots from
 * reserveSize or createNewPool before a segment can be put in it.
 */
#include "download/engine/DLESegmentMemoryPool.h"

#include <iterator>
#include <new>

#include "download/engine/dleLogger.h"

namespace {

// Spare buffers kept: more than the segments any thread count holds at once.
constexpr size_t kSpareBuffers = 128;

}  // namespace

DLESegmentMemoryPool::~DLESegmentMemoryPool() { freeAllAvailableSegment(); }

uint8_t* DLESegmentMemoryPool::takeBuffer(uint64_t size) {
    {
        std::lock_guard<std::mutex> hold(spareMutex_);
        // Searched from the back, so the buffer given back last is used first; only an exact size
        // matches. A reverse iterator's base() lies one past its element, hence std::next: with
        // three spares and a match on the last, std::next(it).base() is index 2.
        for (auto it = spares_.rbegin(); it != spares_.rend(); ++it) {
            if (it->first != size) continue;
            uint8_t* buffer = it->second;
            spares_.erase(std::next(it).base());
            return buffer;
        }
    }
    return new (std::nothrow) uint8_t[size];
}

void DLESegmentMemoryPool::giveBackBuffer(uint8_t* buffer, uint64_t size) {
    {
        std::lock_guard<std::mutex> hold(spareMutex_);
        if (spares_.size() < kSpareBuffers) {
            spares_.emplace_back(size, buffer);
            return;
        }
    }
    delete[] buffer;
}

void DLESegmentMemoryPool::freeAllLocked() {
    // Each deleted segment hands its buffer to the spares, so spareMutex_ must not be held here.
    for (uint64_t i = 0; i < capacity_; ++i) delete slots_[i];
    delete[] slots_;
    slots_ = nullptr;
    capacity_ = 0;
}

bool DLESegmentMemoryPool::growLocked(uint64_t n) {
    // Shrinking would drop segments that the pool still owns.
    if (n < capacity_) return false;
    // The trailing () sets the new slots to null, so empty slots can be deleted like filled ones.
    DataSegment** grown = new (std::nothrow) DataSegment*[n]();
    if (!grown) {
        DLE_ERROR("failed to allocate memory of size (%d) in the segment Pool", static_cast<int>(n));
        return false;
    }
    for (uint64_t i = 0; i < capacity_; ++i) grown[i] = slots_[i];
    delete[] slots_;
    slots_ = grown;
    capacity_ = n;
    return true;
}

bool DLESegmentMemoryPool::replaceLocked(uint64_t index, DataSegment** out) {
    // The old segment goes first, so its buffer is already a spare when the new one asks for
    // memory. If the allocation fails, the slot stays null.
    delete slots_[index];
    slots_[index] = nullptr;
    DataSegment* segment = new (std::nothrow) DataSegment(0, 0, 0, this);
    if (!segment) return false;
    slots_[index] = segment;
    *out = segment;
    return true;
}

bool DLESegmentMemoryPool::reserveSize(uint64_t n) {
    DLELockGuard hold(lock_);
    freeAllLocked();
    return growLocked(n);
}

bool DLESegmentMemoryPool::createNewPool(uint64_t n) {
    DLELockGuard hold(lock_);
    return growLocked(n);
}

bool DLESegmentMemoryPool::createAndGetSegmentFromPool(uint64_t index, DataSegment** out) {
    DLELockGuard hold(lock_);
    if (index >= capacity_) {
        DLE_ERROR("createAndGetSegmentFromPool : index (%d) out of bound (%d)", static_cast<int>(index),
                  static_cast<int>(capacity_));
        return false;
    }
    if (!out) {
        DLE_ERROR("createAndGetSegmentFromPool: null param");
        return false;
    }
    return replaceLocked(index, out);
}

bool DLESegmentMemoryPool::createNextSegmentInPool(uint64_t index, DataSegment** out) {
    DLELockGuard hold(lock_);
    // With 8 slots, indexes 8 to 15 fit after one doubling; index 16 is refused below.
    if (index >= capacity_ && !growLocked(capacity_ * 2)) return false;
    if (index >= capacity_) {
        DLE_ERROR("too big index for a basic pool");
        return false;
    }
    if (!out) {
        DLE_ERROR("createNextSegmentInPool: null param");
        return false;
    }
    return replaceLocked(index, out);
}

bool DLESegmentMemoryPool::freeSegmentInPool(uint64_t index) {
    DLELockGuard hold(lock_);
    if (index >= capacity_) {
        DLE_ERROR("freeSegmentInPool : index (%d) out of bound (%d)", static_cast<int>(index),
                  static_cast<int>(capacity_));
        return false;
    }
    delete slots_[index];
    slots_[index] = nullptr;
    return true;
}

void DLESegmentMemoryPool::freeAllAvailableSegment() {
    {
        // This scope ends before the spares are cleared, by when the segments' buffers have joined
        // them.
        DLELockGuard hold(lock_);
        freeAllLocked();
    }
    // A closed download keeps no memory; a new one in the same session starts with reserveSize.
    std::lock_guard<std::mutex> hold(spareMutex_);
    for (auto& spare : spares_) delete[] spare.second;
    spares_.clear();
}

uint64_t DLESegmentMemoryPool::capacity() {
    DLELockGuard hold(lock_);
    return capacity_;
}

DataSegment* DLESegmentMemoryPool::segmentAt(uint64_t index) {
    DLELockGuard hold(lock_);
    return index < capacity_ ? slots_[index] : nullptr;
}
