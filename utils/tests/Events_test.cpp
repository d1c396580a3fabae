#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "utils/EventUtils.h"
#include "utils/LibraryLog.h"

using AMBRELUtils::EventUtils;

namespace {

struct LogLine {
    int level;
    std::string component, text;
};
std::vector<LogLine> gLines;

void recordLine(int level, const char*, const char* component, const char*, const char*, const char* format,
                ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    gLines.push_back({level, component, buffer});
}

struct CapturedLog {
    CapturedLog() {
        gLines.clear();
        AMBRELUtils::SetLogger(recordLine, nullptr);
    }
    ~CapturedLog() { AMBRELUtils::SetLogger(nullptr, nullptr); }
};

long long elapsedMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since)
        .count();
}

}  // namespace

TEST(Events, SetBeforeWaitCountsOnceAndWaitLeavesEventClear) {
    void* e = EventUtils::CreateEvnt();
    ASSERT_NE(e, nullptr);
    EventUtils::SetEvnt(e);
    EventUtils::SetEvnt(e);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(EventUtils::WaitforEvent(e, 50), 0);
    EXPECT_LT(elapsedMs(t0), 40);
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(EventUtils::WaitforEvent(e, 50), 1);
    EXPECT_GE(elapsedMs(t0), 45);
    // A new event and an event after a time-out are both not signalled.
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(EventUtils::WaitforEvent(e, 0), 1);
    EXPECT_LT(elapsedMs(t0), 20);
    EventUtils::SetEvnt(e);
    EventUtils::ResetEvnt(e);
    EXPECT_EQ(EventUtils::WaitforEvent(e, 0), 1);
    EXPECT_EQ(EventUtils::DestroyEvent(e), 0);
}

TEST(Events, InfiniteWaitReturnsOnSetFromAnotherThread) {
    void* e = EventUtils::CreateEvnt();
    std::thread setter([e] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EventUtils::SetEvnt(e);
    });
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(EventUtils::WaitforEvent(e, -1), 0);
    EXPECT_GE(elapsedMs(t0), 90);
    setter.join();
    EXPECT_EQ(EventUtils::WaitforEvent(e, 0), 1);
    EventUtils::DestroyEvent(e);
}

TEST(Events, NullHandleIsReportedAtErrorLevel) {
    CapturedLog log;
    EXPECT_EQ(EventUtils::WaitforEvent(nullptr, 10), 2);
    EventUtils::SetEvnt(nullptr);
    EventUtils::ResetEvnt(nullptr);
    EXPECT_EQ(EventUtils::DestroyEvent(nullptr), -1);
    ASSERT_EQ(gLines.size(), 4u);
    const char* expected[] = {"NULL AMBREL_Event_t object passed in WaitforEvent ",
                              "NULL AMBREL_Event_t object passed in SetEvnt ",
                              "NULL AMBREL_Event_t object passed in ResetEvnt ",
                              "NULL AMBREL_Event_t object passed in DestroyEvent "};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(gLines[i].level, 50);
        EXPECT_EQ(gLines[i].component, "AMBRELEvents");
        EXPECT_EQ(gLines[i].text, expected[i]);
    }
}

// One set wakes exactly one of two waiters, whether the waiters were already
// asleep (even rounds) or arrive while the set happens (odd rounds).
TEST(Events, OneSetReleasesExactlyOneOfTwoWaiters) {
    void* e = EventUtils::CreateEvnt();
    for (int round = 0; round < 500; ++round) {
        std::atomic<int> done{0};
        std::atomic<int> zeros{0};
        auto waiter = [&] {
            if (EventUtils::WaitforEvent(e, 5000) == 0) ++zeros;
            ++done;
        };
        std::thread a(waiter), b(waiter);
        if (round % 2 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EventUtils::SetEvnt(e);
        while (done.load() == 0) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(done.load(), 1) << "round " << round;
        ASSERT_EQ(zeros.load(), 1) << "round " << round;
        EventUtils::SetEvnt(e);  // releases the other waiter
        a.join();
        b.join();
        ASSERT_EQ(zeros.load(), 2) << "round " << round;
    }
    EventUtils::DestroyEvent(e);
}
