#include "utils/NativeThread.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "utils/NativeCriticalSection.h"

using AMBRELUtils::NativeThread;

namespace {

void addOne(void* arg) { ++*static_cast<std::atomic<int>*>(arg); }
void sleepLong(void*) {
    for (int i = 0; i < 100; ++i) usleep(100000);
}
void throwing(void*) { throw 42; }

}  // namespace

TEST(NativeThread, NullFunctionStartsNothing) {
    NativeThread t(false);
    EXPECT_FALSE(t.createNativeThread(nullptr, nullptr, nullptr));
    EXPECT_EQ(t.getHandle(), pthread_t(0));
    EXPECT_FALSE(t.waitForFinish(nullptr, false));
}

TEST(NativeThread, JoinableThreadRunsAndIsJoined) {
    std::atomic<int> count{0};
    NativeThread t(false);
    pthread_t out = 0;
    ASSERT_TRUE(t.createNativeThread(addOne, &count, &out));
    EXPECT_EQ(out, t.getHandle());
    int status = -1;
    EXPECT_TRUE(t.waitForFinish(&status, false));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(count.load(), 1);
    EXPECT_EQ(t.getHandle(), pthread_t(0));
}

TEST(NativeThread, CancelOfSleepingThreadClearsHandleAtOnce) {
    NativeThread t(false);
    ASSERT_TRUE(t.createNativeThread(sleepLong, nullptr));
    usleep(20000);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(t.waitForFinish(nullptr, true));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
    EXPECT_EQ(t.getHandle(), pthread_t(0));
    usleep(50000);  // let the cancelled thread unwind before the test ends
}

TEST(NativeThread, ExceptionDoesNotLeaveTheThread) {
    NativeThread t(false);
    ASSERT_TRUE(t.createNativeThread(throwing, nullptr));
    EXPECT_TRUE(t.waitForFinish(nullptr, false));
}

TEST(NativeThread, DetachedThreadCannotBeJoined) {
    std::atomic<int> count{0};
    NativeThread t(true);
    ASSERT_TRUE(t.createNativeThread(addOne, &count));
    int status = 0;
    EXPECT_FALSE(t.waitForFinish(&status, false));
    EXPECT_NE(status, 0);
    while (count.load() == 0) usleep(1000);
}

TEST(CriticalSection, NamedSectionIsRecursiveAndFreeAfterMatchingLeaves) {
    AMBRELUtils::NativeCriticalSection named("test.section");
    named.enter();
    named.enter();
    named.leave();
    named.leave();
    std::atomic<bool> got{false};
    std::thread other([&] {
        AMBRELUtils::AutoAcquireCriticalSection guard(named);
        got = true;
    });
    other.join();
    EXPECT_TRUE(got.load());
}

TEST(CriticalSection, GuardExcludesOtherThreads) {
    AMBRELUtils::NativeCriticalSection unnamed;
    int counter = 0;
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            AMBRELUtils::AutoAcquireCriticalSection guard(unnamed);
            ++counter;
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 40000);
}
