/*
 * Checks the pool that holds a download's segments: slots are reserved first, segments are placed
 * in them by index, and buffers are allocated only on request. Multi-stream use reserves the full
 * count up front, while single-stream use starts with one slot and lets the pool double. Other
 * tests cover refused arguments, the lock and the reuse of buffers. The segment pointers handed
 * out still belong to the pool.
 */
#include "download/engine/DLESegmentMemoryPool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <vector>

#include "download/tests/EngineLogScope.h"

namespace {

TEST(SegmentPool, MultiStreamReservesWholeSegmentsPlusOne) {
    dletest::EngineLogScope log;
    const uint64_t fileSize = 5 * 1024 * 1024, segmentSize = 2 * 1024 * 1024;
    DLESegmentMemoryPool pool;
    // 5 MiB divided by 2 MiB gives 2, and the extra slot takes the remainder, which makes 3. The
    // last segment is the smaller of 2 and 5 - 4, so 1 MiB.
    ASSERT_TRUE(pool.reserveSize(fileSize / segmentSize + 1));
    EXPECT_EQ(pool.capacity(), 3u);
    for (uint64_t i = 0; i < 3; ++i) {
        DataSegment* s = nullptr;
        ASSERT_TRUE(pool.createAndGetSegmentFromPool(i, &s));
        const uint64_t size = std::min(segmentSize, fileSize - i * segmentSize);
        s->init(i * segmentSize, size, i);
        EXPECT_EQ(s->buffer(), nullptr);  // buffers come late
        // The end offset is inclusive: segment 0 ends at 2097151 and segment 1 starts at 2097152.
        EXPECT_EQ(s->endOffset(), i * segmentSize + size - 1);
    }
    EXPECT_EQ(pool.segmentAt(2)->size(), 1024u * 1024u);
    EXPECT_EQ(pool.segmentAt(2)->segmentData()->index, 2u);
    // A reservation starts over with empty slots.
    ASSERT_TRUE(pool.reserveSize(1));
    EXPECT_EQ(pool.capacity(), 1u);
    EXPECT_EQ(pool.segmentAt(0), nullptr);
}

TEST(SegmentPool, SingleStreamChunksDoubleTheSlots) {
    dletest::EngineLogScope log;
    DLESegmentMemoryPool pool;
    ASSERT_TRUE(pool.reserveSize(1));
    DataSegment* first = nullptr;
    ASSERT_TRUE(pool.createAndGetSegmentFromPool(0, &first));
    std::vector<uint64_t> capacities{pool.capacity()};
    // Chunks 1, 2, 4 and 8 each find the pool full and double it, to 2, 4, 8 and 16 slots. The
    // chunks between them fit without growth.
    for (uint64_t chunk = 1; chunk <= 9; ++chunk) {
        DataSegment* s = nullptr;
        ASSERT_TRUE(pool.createNextSegmentInPool(chunk, &s)) << chunk;
        s->init(chunk * 0x10000, 0x10000, chunk);
        ASSERT_TRUE(s->allocateSegmentBuffer());
        if (capacities.back() != pool.capacity()) capacities.push_back(pool.capacity());
        // Chunk 0 is never freed, so its pointer can be compared after the loop.
        if (chunk > 1) {
            EXPECT_TRUE(pool.freeSegmentInPool(chunk - 1));  // the writer stored it
        }
    }
    EXPECT_EQ(capacities, (std::vector<uint64_t>{1, 2, 4, 8, 16}));
    EXPECT_EQ(pool.segmentAt(0), first);  // growth keeps slots in place

    DataSegment* s = nullptr;
    // The pool has 16 slots here, and one doubling to 32 is still too few for index 40.
    EXPECT_FALSE(pool.createNextSegmentInPool(40, &s));  // grows once only
    EXPECT_TRUE(log.has("too big index for a basic pool"));
    EXPECT_FALSE(pool.createNextSegmentInPool(3, nullptr));
    EXPECT_FALSE(pool.createNewPool(4));  // never shrinks
}

TEST(SegmentPool, FailuresReleaseTheLock) {
    dletest::EngineLogScope log;
    DLESegmentMemoryPool pool;
    ASSERT_TRUE(pool.reserveSize(2));
    DataSegment* s = nullptr;
    EXPECT_FALSE(pool.createAndGetSegmentFromPool(2, &s));
    EXPECT_FALSE(pool.createAndGetSegmentFromPool(0, nullptr));
    EXPECT_FALSE(pool.freeSegmentInPool(5));
    EXPECT_TRUE(pool.freeSegmentInPool(1));  // an empty slot in range
    // The lock is not recursive: a failure that kept it would hang here.
    auto next = std::async(std::launch::async, [&] {
        DataSegment* t = nullptr;
        return pool.createAndGetSegmentFromPool(1, &t) && t != nullptr;
    });
    ASSERT_EQ(next.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(next.get());
    EXPECT_TRUE(log.has("createAndGetSegmentFromPool : index (2) out of bound (2)"));
    EXPECT_TRUE(log.has("createAndGetSegmentFromPool: null param"));
    EXPECT_TRUE(log.has("freeSegmentInPool : index (5) out of bound (2)"));
}

TEST(SegmentPool, SegmentBuffers) {
    dletest::EngineLogScope log;
    DLESegmentMemoryPool pool;
    ASSERT_TRUE(pool.reserveSize(1));
    DataSegment* s = nullptr;
    ASSERT_TRUE(pool.createAndGetSegmentFromPool(0, &s));
    s->init(100, 16, 0);
    ASSERT_TRUE(s->allocateSegmentBuffer());
    std::memcpy(s->buffer(), "0123456789abcdef", 16);
    uint8_t* buffer = s->buffer();
    // Success here does not mean 64 usable bytes, since the buffer made for 16 bytes stays in use.
    EXPECT_TRUE(s->allocateSegmentBuffer(64));  // a present buffer is kept with its data
    EXPECT_EQ(s->buffer(), buffer);
    EXPECT_EQ(std::memcmp(s->buffer(), "0123456789abcdef", 16), 0);
    // resetSegmentInfo clears the count and keeps the buffer; resetSegment gives the buffer up as
    // well.
    s->setBytesPresent(16);
    s->resetSegmentInfo();
    EXPECT_EQ(s->bytesPresent(), 0u);
    EXPECT_EQ(s->buffer(), buffer);
    s->resetSegment();
    EXPECT_EQ(s->buffer(), nullptr);
    s->init(0, 0, 0);
    EXPECT_EQ(s->endOffset(), 0u);  // to the end of the stream
    // Replacing a slot gives a fresh segment.
    DataSegment* again = nullptr;
    ASSERT_TRUE(pool.createAndGetSegmentFromPool(0, &again));
    EXPECT_EQ(again->buffer(), nullptr);
    EXPECT_EQ(again->size(), 0u);
}

TEST(SegmentPool, AFreedSegmentsBufferServesTheNextSegmentOfItsSize) {
    dletest::EngineLogScope log;
    DLESegmentMemoryPool pool;
    ASSERT_TRUE(pool.reserveSize(3));
    // Uses EXPECT_TRUE because ASSERT_TRUE cannot be used in a lambda that returns a value.
    auto segment = [&](uint64_t index, uint64_t size) {
        DataSegment* s = nullptr;
        EXPECT_TRUE(pool.createAndGetSegmentFromPool(index, &s));
        s->init(index * 64, size, index);
        EXPECT_TRUE(s->allocateSegmentBuffer());
        return s;
    };
    // From here on this is only an address to compare. Once slot 0 is freed, the memory behind it
    // serves another segment.
    uint8_t* first = segment(0, 64)->buffer();
    ASSERT_TRUE(pool.freeSegmentInPool(0));
    EXPECT_EQ(segment(1, 64)->buffer(), first);
    // A last, shorter segment takes a buffer of its own size.
    DataSegment* last = segment(2, 20);
    uint8_t* shorter = last->buffer();
    EXPECT_NE(shorter, first);
    last->resetSegment();  // a segment fetched again gives its buffer back too
    EXPECT_EQ(segment(0, 20)->buffer(), shorter);
}

}  // namespace
