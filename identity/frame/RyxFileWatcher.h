#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace tarvo::ryx::internal {

// The handle through which Stop ends a running watch loop.
struct RyxRunLoopHandle;

// Watches one file: the folder that holds it is watched, and a change of the
// file itself or of ".tarvostatusnotification" beside it reaches the
// callback with the changed file's content.
class RyxFileWatcher {
public:
    enum RyxFileWatcher_Status : int32_t {
        kFileChanged = 0,      // the content was read
        kWatchNotStarted = 1,  // the watch could not be started
        kFileUnreadable = 2,   // a change was seen, the content could not be read
    };
    using Callback = std::function<void(RyxFileWatcher_Status, std::string&)>;

    // The status-notification file's name.
    static const char* const kStatusNotificationFileName;

    RyxFileWatcher(std::string path, Callback callback);
    ~RyxFileWatcher();
    RyxFileWatcher(const RyxFileWatcher&) = delete;
    RyxFileWatcher& operator=(const RyxFileWatcher&) = delete;

    // Turns the calling thread into the watch loop until Stop; a watch that
    // cannot start reports status 1 once and returns.
    void StartWatching();
    // Ends a running loop, or one that is starting; a Stop before
    // StartWatching is called has no effect.
    void Stop();

    // Reads the changed file (changedPath, else the watched one) and calls the
    // callback; a file that cannot be read turns status 0 into 2.
    void NotifyCaller(RyxFileWatcher_Status status, std::string changedPath) const;
    // The watch loop's decision for one event path.
    void OnEventPath(const std::string& eventPath) const;

    const std::string& GetPath() const { return mPath; }

private:
    std::string mPath;
    Callback mCallback;
    bool mWatching = false;
    std::mutex mMutex;
    std::shared_ptr<RyxRunLoopHandle> mRunLoop;
    // A watch between StartWatching's start and its running loop, and a Stop seen then.
    bool mStarting = false;
    bool mStopRequested = false;
};

}  // namespace tarvo::ryx::internal
