#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "identity/frame/RyxFileWatcher.h"
#include "testing/support/ScratchDir.h"

namespace {

using namespace tarvo::ryx::internal;
using Status = RyxFileWatcher::RyxFileWatcher_Status;
using Clock = std::chrono::steady_clock;

// Collects the watcher's callbacks.
struct Recorder {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::pair<Status, std::string>> calls;

    RyxFileWatcher::Callback callback() {
        return [this](Status status, std::string& content) {
            std::lock_guard<std::mutex> lock(mutex);
            calls.emplace_back(status, content);
            cv.notify_all();
        };
    }
    // Waits for a call with status and content; the waited time, or -1.
    bool waitFor(Status status, const std::string& content, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, limit, [&] {
            for (const auto& c : calls)
                if (c.first == status && c.second == content) return true;
            return false;
        });
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls.size();
    }
};

// Starts a watch on its own thread and waits until it runs.
class SdkFileWatch : public ::testing::Test {
protected:
    void Start() {
        watcher_ = std::make_unique<RyxFileWatcher>(dir_ / "f", recorder_.callback());
        thread_ = std::thread([this] { watcher_->StartWatching(); });
        // The loop is running once a change of the watched file is seen.
        for (int i = 0; i < 200; ++i) {
            lftest::WriteFile(dir_ / "f", "ready");
            if (recorder_.waitFor(RyxFileWatcher::kFileChanged, "ready", std::chrono::milliseconds(20))) break;
        }
        // The rest of that write's events come and go before the test begins.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::lock_guard<std::mutex> lock(recorder_.mutex);
        recorder_.calls.clear();
    }
    ~SdkFileWatch() override {
        if (watcher_) watcher_->Stop();
        if (thread_.joinable()) thread_.join();
    }

    lftest::ScratchDir dir_;
    Recorder recorder_;
    std::unique_ptr<RyxFileWatcher> watcher_;
    std::thread thread_;
};

TEST_F(SdkFileWatch, ChangesOfTheFileAndTheStatusFileAreReported) {
    Start();
    lftest::WriteFile(dir_ / "other", "x");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(recorder_.count(), 0u);

    lftest::WriteFile(dir_ / ".tarvostatusnotification", "x");
    EXPECT_TRUE(recorder_.waitFor(RyxFileWatcher::kFileChanged, "x", std::chrono::milliseconds(500)));

    lftest::WriteFile(dir_ / "f", "content");
    EXPECT_TRUE(recorder_.waitFor(RyxFileWatcher::kFileChanged, "content", std::chrono::milliseconds(500)));

    ASSERT_EQ(std::remove((dir_ / "f").c_str()), 0);
    EXPECT_TRUE(recorder_.waitFor(RyxFileWatcher::kFileUnreadable, "", std::chrono::milliseconds(500)));
}

TEST_F(SdkFileWatch, StopFromAnotherThreadEndsTheWatch) {
    Start();
    const auto start = Clock::now();
    watcher_->Stop();
    thread_.join();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
}

TEST_F(SdkFileWatch, AStopBeforeTheStartIsLost) {
    RyxFileWatcher early(dir_ / "f", recorder_.callback());
    early.Stop();
    std::thread t([&] { early.StartWatching(); });
    // The watch still runs: it reports a change.
    bool seen = false;
    for (int i = 0; i < 100 && !seen; ++i) {
        lftest::WriteFile(dir_ / "f", "late");
        seen = recorder_.waitFor(RyxFileWatcher::kFileChanged, "late", std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(seen);
    early.Stop();
    t.join();
}

TEST(SdkFileWatchStart, AMissingFolderIsReportedOnce) {
    Recorder recorder;
    RyxFileWatcher watcher("/nonexistent-" + std::to_string(getpid()) + "/f", recorder.callback());
    watcher.StartWatching();
    ASSERT_EQ(recorder.count(), 1u);
    EXPECT_EQ(recorder.calls[0].first, RyxFileWatcher::kWatchNotStarted);
    EXPECT_EQ(recorder.calls[0].second, "");
}

TEST(SdkFileWatchStart, AStopWhileStartingEndsThatWatch) {
    lftest::ScratchDir dir;
    Recorder recorder;
    RyxFileWatcher watcher(dir / "f", recorder.callback());
    // Stopped over and over from the moment the watch is called.
    std::atomic<bool> done{false};
    std::thread stopper([&] {
        while (!done) watcher.Stop();
    });
    std::thread t([&] {
        watcher.StartWatching();
        done = true;
    });
    t.join();
    stopper.join();
    SUCCEED();
}

}  // namespace
