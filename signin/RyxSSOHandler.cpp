#include "signin/RyxSSOHandler.h"

#include <chrono>
#include <vector>

#include "identity/frame/RyxFileLocations.h"
#include "identity/frame/RyxLog.h"
#include "identity/frame/RyxSdkTiming.h"
#include "identity/frame/ThreadWrapper.h"
#include "identity/platform/NamedThread.h"
#include "identity/storage/FileHandlingUtils.h"

namespace tarvo::ryx::internal {

namespace {

using ryxcontroller::AuthCheckTrigger;
using SteadyClock = std::chrono::steady_clock;

const char* const kComponent = "RyxSSOHandler";
const char* const kWatchThreadName = "RyxSSOFileWatchThread";
constexpr unsigned int kDeliveryDelaySeconds = 5;
constexpr std::chrono::milliseconds kStopRepeat{5};
constexpr size_t kLoggedContentChars = 64;

// The process-wide delivery: one pending trigger, at most one runner.
struct DeliveryState {
    std::mutex mutex;
    AuthCheckTrigger pending = ryxcontroller::AuthCheckTriggerNone;
    std::atomic<bool> scheduled{false};
    // The handler whose runner is scheduled; a stopped handler's runner that
    // lost it to a new handler leaves without touching the state.
    const RyxSSOHandler* owner = nullptr;
    SteadyClock::time_point deliveryTime;
    // The first delivery is never delayed.
    SteadyClock::time_point lastDelivery = SteadyClock::time_point::min();
};

// Never destroyed: the current handler, a static too, stops (and takes this
// lock) when the process exits, and a detached runner may still wait on it.
DeliveryState& Delivery() {
    static DeliveryState* const state = new DeliveryState;
    return *state;
}

int64_t SystemNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Any program of the user writes these files: only the length and a
// printable start are logged.
std::string PrintableStart(const std::string& content) {
    std::string out;
    for (size_t i = 0; i < content.size() && i < kLoggedContentChars; ++i) {
        const unsigned char c = static_cast<unsigned char>(content[i]);
        out += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
    }
    return out;
}

std::string FirstPath(uint32_t (*lister)(std::vector<std::string>&), const char* what) {
    std::vector<std::string> paths;
    if (lister(paths) == 0 && !paths.empty()) return paths.front();
    RyxLog(RyxLogError, kComponent, "RyxSSOHandler: no %s path", what);
    return std::string();
}

}  // namespace

std::shared_ptr<RyxSSOHandler> RyxSSOHandler::Create(TriggerCallback onTrigger, StatusChangeHook onStatusChange) {
    static std::mutex currentMutex;
    static std::shared_ptr<RyxSSOHandler> current;
    std::lock_guard<std::mutex> lock(currentMutex);
    if (current && !current->IsStopped()) current->Stop();
    current = std::make_shared<RyxSSOHandler>(std::move(onTrigger), std::move(onStatusChange));
    return current;
}

RyxSSOHandler::RyxSSOHandler(TriggerCallback onTrigger, StatusChangeHook onStatusChange)
    : mOnTrigger(std::move(onTrigger)), mOnStatusChange(std::move(onStatusChange)), mTimeDivisor(RyxSdkTimeDivisor()) {
    mStateFilePath = FirstPath(GetSSOFilePaths, "sign-in state file");
    mStatusFilePath = FirstPath(GetOZMStatusFilePaths, "status file");
    mStopped = true;
}

RyxSSOHandler::~RyxSSOHandler() {
    // The watch task's future would otherwise wait for a loop nobody ends.
    Stop();
}

bool RyxSSOHandler::IsWatchRunning() const {
    return mWatchTask.valid() && mWatchTask.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

void RyxSSOHandler::StartWatching() {
    std::lock_guard<std::mutex> lock(mLifecycleMutex);
    if (!mStateFilePath.empty()) {
        if (IsWatchRunning()) {
            // Replacing its future would wait for a watch that only Stop ends.
            RyxLog(RyxLogInfo, kComponent, "StartWatching: already watching");
        } else {
            const int64_t now = SystemNowMs();
            mLastStateFileChangeMs = now;
            mLastStatusFileChangeMs = now;
            // Cleared before the thread runs, so that its flag test sees only a later Stop.
            mStopped = false;
            mWatchTask = threading::ThreadWrapper::RunAsync([this] { StartSSOFileWatcher(); }, kWatchThreadName);
        }
    }
    mStopped = false;
}

void RyxSSOHandler::StartSSOFileWatcher() {
    RyxLog(RyxLogDebug, kComponent, "StartSSOFileWatcher: watching the shared sign-in files");
    auto watcher = std::make_shared<RyxFileWatcher>(
        mStateFilePath,
        [this](RyxFileWatcher::RyxFileWatcher_Status status, std::string& content) { OnFileChange(status, content); });
    {
        std::lock_guard<std::mutex> lock(mWatcherMutex);
        mFileWatcher = watcher;
    }
    // A Stop from here on is repeated until the watcher's loop has seen it.
    if (mStopped.load()) return;
    watcher->StartWatching();
}

void RyxSSOHandler::OnFileChange(RyxFileWatcher::RyxFileWatcher_Status status, const std::string& content) {
    if (status == RyxFileWatcher::kWatchNotStarted) {
        // Said once whatever the files' times: nothing is watched from now on.
        RyxLog(RyxLogError, kComponent, "OnFileChange: the shared sign-in folder cannot be watched");
        return;
    }
    const bool statusWord =
        content == RyxSharedFileNames::kStatusChanged || content == RyxSharedFileNames::kHookOnly;
    const std::string& path = statusWord ? mStatusFilePath : mStateFilePath;
    std::atomic<int64_t>& lastHandledMs = statusWord ? mLastStatusFileChangeMs : mLastStateFileChangeMs;
    if (path.empty()) return;
    long modifiedSeconds = 0;
    if (!FileHandlingUtils::GetFileLastModifiedTime(path, modifiedSeconds)) return;
    // Handled already, older than the watch, or within the second of the last handled change.
    if (lastHandledMs.load() * 1000 >= static_cast<int64_t>(modifiedSeconds) * 1000000) return;
    if (status == 3) return;
    if (status != RyxFileWatcher::kFileChanged) {
        RyxLog(RyxLogError, kComponent, "OnFileChange: watcher status %d", static_cast<int>(status));
        return;
    }
    if (ProcessSSOFileData(content)) lastHandledMs = static_cast<int64_t>(modifiedSeconds) * 1000;
}

bool RyxSSOHandler::ProcessSSOFileData(const std::string& content) {
    RyxLog(RyxLogDebug, kComponent, "ProcessSSOFileData");
    if (content == RyxSharedFileNames::kSignedIn) {
        RyxLog(RyxLogInfo, kComponent, "ProcessSSOFileData: signed in elsewhere");
        CallbackAsync(ryxcontroller::AuthCheckTriggerSignedInElsewhere, kDeliveryDelaySeconds);
        return true;
    }
    if (content == RyxSharedFileNames::kSignedOut) {
        RyxLog(RyxLogInfo, kComponent, "ProcessSSOFileData: signed out elsewhere");
        CallbackAsync(ryxcontroller::AuthCheckTriggerSignedOutElsewhere, kDeliveryDelaySeconds);
        return true;
    }
    if (content == RyxSharedFileNames::kStatusChanged) {
        RyxLog(RyxLogInfo, kComponent, "ProcessSSOFileData: sign-in status changed");
        RunStatusChangeHook();
        CallbackAsync(ryxcontroller::AuthCheckTriggerStatusChanged, kDeliveryDelaySeconds);
        return true;
    }
    if (content == RyxSharedFileNames::kHookOnly) {
        RyxLog(RyxLogInfo, kComponent, "ProcessSSOFileData: status notice for the hook only");
        RunStatusChangeHook();
        return true;
    }
    RyxLog(RyxLogError, kComponent, "ProcessSSOFileData: unknown content of %zu bytes: \"%s\"", content.size(),
           PrintableStart(content).c_str());
    return false;
}

void RyxSSOHandler::RunStatusChangeHook() {
    if (!mOnStatusChange) return;
    std::shared_ptr<RyxSSOHandler> self = weak_from_this().lock();
    if (!self) return;
    try {
        StartDetachedNamedThread(
            [self] {
                RyxLog(RyxLogInfo, kComponent, "RunStatusChangeHook: calling the status-change hook");
                self->mOnStatusChange();
            },
            "");
    } catch (...) {
        RyxLog(RyxLogError, kComponent, "RunStatusChangeHook: no thread could be started");
    }
}

void RyxSSOHandler::CallbackAsync(AuthCheckTrigger trigger, unsigned int delaySeconds) {
    DeliveryState& delivery = Delivery();
    std::lock_guard<std::mutex> lock(delivery.mutex);
    delivery.pending = trigger;
    if (delivery.scheduled.load() && delivery.owner == this) return;
    std::shared_ptr<RyxSSOHandler> self = weak_from_this().lock();
    if (!self) {
        RyxLog(RyxLogError, kComponent, "CallbackAsync: handler not owned by Create, trigger dropped");
        return;
    }
    const auto now = SteadyClock::now();
    const auto delay = RyxSdkScaledWait(std::chrono::seconds(delaySeconds), mTimeDivisor.load());
    delivery.deliveryTime = delivery.lastDelivery < now - delay ? now : now + delay;
    delivery.scheduled = true;
    delivery.owner = this;
    try {
        StartDetachedNamedThread([self] { RunDelivery(self); }, "");
    } catch (...) {
        RyxLog(RyxLogError, kComponent, "CallbackAsync: no thread could be started");
        delivery.scheduled = false;
        delivery.owner = nullptr;
    }
}

void RyxSSOHandler::RunDelivery(const std::shared_ptr<RyxSSOHandler>& self) {
    DeliveryState& delivery = Delivery();
    std::unique_lock<std::mutex> lock(delivery.mutex);
    for (;;) {
        if (delivery.owner != self.get()) return;
        if (self->mStopped.load()) {
            delivery.scheduled = false;
            delivery.owner = nullptr;
            return;
        }
        const auto now = SteadyClock::now();
        if (now >= delivery.deliveryTime) {
            delivery.lastDelivery = now;
            // Under the delivery lock: Stop cannot return while a delivery runs.
            if (self->mOnTrigger) {
                try {
                    self->mOnTrigger(delivery.pending);
                } catch (...) {
                }
            }
            delivery.scheduled = false;
            delivery.owner = nullptr;
            return;
        }
        self->mDeliveryCondition.wait_until(lock, delivery.deliveryTime);
    }
}

void RyxSSOHandler::Stop() {
    std::lock_guard<std::mutex> lifecycle(mLifecycleMutex);
    mStopped = true;
    if (mWatchTask.valid()) {
        // The watcher ignores a Stop before its loop starts: repeat it until
        // the watch thread has ended.
        for (;;) {
            std::shared_ptr<RyxFileWatcher> watcher;
            {
                std::lock_guard<std::mutex> lock(mWatcherMutex);
                watcher = mFileWatcher;
            }
            if (watcher) watcher->Stop();
            if (mWatchTask.wait_for(kStopRepeat) == std::future_status::ready) break;
        }
        mWatchTask = std::future<void>();
    }
    {
        std::lock_guard<std::mutex> lock(mWatcherMutex);
        mFileWatcher.reset();
    }
    // Under the delivery lock, so that a runner between its flag test and its wait cannot miss it.
    std::lock_guard<std::mutex> lock(Delivery().mutex);
    mDeliveryCondition.notify_all();
}

}  // namespace tarvo::ryx::internal
