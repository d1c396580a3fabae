#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "identity/frame/RyxFileWatcher.h"
#include "signin/AuthCheckTrigger.h"

namespace tarvo::ryx::internal {

// Watches the shared sign-in state file and the status file beside it, and
// turns the words other programs of the user write there into delayed,
// coalesced triggers. One handler is current per process.
class RyxSSOHandler : public std::enable_shared_from_this<RyxSSOHandler> {
public:
    using TriggerCallback = std::function<void(ryxcontroller::AuthCheckTrigger)>;
    using StatusChangeHook = std::function<void()>;

    // Stops the current handler's watch, then makes a new handler current.
    static std::shared_ptr<RyxSSOHandler> Create(TriggerCallback onTrigger, StatusChangeHook onStatusChange);

    // Only Create (through make_shared) constructs one: the runners keep
    // their handler alive by shared pointer.
    RyxSSOHandler(TriggerCallback onTrigger, StatusChangeHook onStatusChange);
    ~RyxSSOHandler();
    RyxSSOHandler(const RyxSSOHandler&) = delete;
    RyxSSOHandler& operator=(const RyxSSOHandler&) = delete;

    // Starts the watch thread; only changes made from now on count.
    void StartWatching();
    // Ends the watch (also one that is still starting) and drops a pending
    // delivery. Never called on the watch thread.
    void Stop();
    // The watch thread's body.
    void StartSSOFileWatcher();
    // True when content is one of the four words; acts on it.
    bool ProcessSSOFileData(const std::string& content);
    // Schedules the delivery of trigger, delaySeconds after the last delivery at the earliest.
    void CallbackAsync(ryxcontroller::AuthCheckTrigger trigger, unsigned int delaySeconds);

    // The watch callback: content is the changed file's, as read.
    void OnFileChange(RyxFileWatcher::RyxFileWatcher_Status status, const std::string& content);

    bool IsStopped() const { return mStopped.load(); }
    const std::string& GetStateFilePath() const { return mStateFilePath; }
    const std::string& GetStatusFilePath() const { return mStatusFilePath; }
    // Divides the delivery delay (tests); 0 or 1 keeps real time.
    void SetTimeDivisor(uint32_t divisor) { mTimeDivisor = divisor; }

private:
    static void RunDelivery(const std::shared_ptr<RyxSSOHandler>& self);
    void RunStatusChangeHook();
    bool IsWatchRunning() const;

    std::future<void> mWatchTask;
    std::shared_ptr<RyxFileWatcher> mFileWatcher;  // guarded by mWatcherMutex
    std::atomic<int64_t> mLastStateFileChangeMs{0};
    std::atomic<int64_t> mLastStatusFileChangeMs{0};
    std::string mStateFilePath;
    std::string mStatusFilePath;
    std::condition_variable mDeliveryCondition;
    std::atomic<bool> mStopped{true};
    TriggerCallback mOnTrigger;
    StatusChangeHook mOnStatusChange;
    std::atomic<uint32_t> mTimeDivisor;
    // Orders StartWatching and Stop; the watch thread never takes it.
    std::mutex mLifecycleMutex;
    mutable std::mutex mWatcherMutex;
};

}  // namespace tarvo::ryx::internal
