#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "identity/frame/RyxSDKInterfaceBase.h"
#include "identity/frame/ThreadWrapper.h"
#include "identity/platform/NamedThread.h"
#include "testing/support/ScratchDir.h"

namespace {

using namespace tarvo::ryx::internal;

std::string Comm() {
    const std::string text =
        lftest::ReadFile("/proc/self/task/" + std::to_string(syscall(SYS_gettid)) + "/comm");
    return text.empty() ? text : text.substr(0, text.size() - 1);
}

TEST(SdkNamedThreads, DetachedThreadCarriesTheNameWhileWorking) {
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {{"RecurringSync", "RecurringSync"}, {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNO"}};
    for (const auto& c : cases) {
        auto during = std::make_shared<std::promise<std::string>>();
        StartDetachedNamedThread([during] { during->set_value(Comm()); }, c.name);
        EXPECT_EQ(during->get_future().get(), c.shown);
    }
}

TEST(SdkNamedThreads, NamesAreSetAndRestoredOnTheCallingThread) {
    std::string shownInside, shownAfter, previous, emptyNamed;
    std::thread([&] {
        debugging::ResetThreadName("worker-before");
        previous = debugging::SetThreadName("RecurringSync");
        shownInside = Comm();
        debugging::ResetThreadName(previous);
        shownAfter = Comm();
        debugging::SetThreadName("");
        emptyNamed = Comm();
    }).join();
    EXPECT_EQ(previous, "worker-before");
    EXPECT_EQ(shownInside, "RecurringSync");
    EXPECT_EQ(shownAfter, "worker-before");
    EXPECT_EQ(emptyNamed.size(), 15u);
    EXPECT_EQ(emptyNamed.rfind("TarvoRyxThread", 0), 0u);
}

TEST(SdkNamedThreads, RunAsyncIsReadyWhenTheTaskReturnsOrThrows) {
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    std::string name;
    std::future<void> f = threading::ThreadWrapper::RunAsync(
        [&] {
            name = Comm();
            std::unique_lock<std::mutex> lock(mutex);
            cv.wait(lock, [&] { return release; });
        },
        "RecurringSync");
    ASSERT_TRUE(f.valid());
    EXPECT_EQ(f.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    cv.notify_all();
    EXPECT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(name, "RecurringSync");

    std::future<void> thrown =
        threading::ThreadWrapper::RunAsync([] { throw std::runtime_error("task failed"); }, "Thrower");
    ASSERT_EQ(thrown.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_NO_THROW(thrown.get());
}

TEST(SdkNamedThreads, ProfileReadyCallbackRunsOnAnotherThread) {
    static RyxSDKInterfaceBase host;
    static RyxSDKInterfaceBase empty;
    auto got = std::make_shared<std::promise<std::pair<unsigned long, std::thread::id>>>();
    auto f = got->get_future();
    host.SetCallback([got](unsigned long id) { got->set_value({id, std::this_thread::get_id()}); });
    host.ExecuteProfileReadyCallback(7);
    ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const auto [id, thread] = f.get();
    EXPECT_EQ(id, 7u);
    EXPECT_NE(thread, std::this_thread::get_id());
    // Without a callback the thread does nothing.
    empty.ExecuteProfileReadyCallback(8);
}

}  // namespace
