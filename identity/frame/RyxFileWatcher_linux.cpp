#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "identity/frame/RyxFileWatcher.h"
#include "identity/storage/FileHandlingUtils.h"
#include "platform/FdIO.h"

namespace tarvo::ryx::internal {

// The eventfd that Stop writes to end the loop.
struct RyxRunLoopHandle {
    platform::OwnedFd wake{eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    void Signal() const {
        const uint64_t one = 1;
        ssize_t ignored = write(wake.get(), &one, sizeof one);
        (void)ignored;
    }
};

namespace {

const uint32_t kWatchMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB;

}  // namespace

void RyxFileWatcher::StartWatching() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStarting = true;
        mStopRequested = false;
    }
    auto endStart = [this] {
        std::lock_guard<std::mutex> lock(mMutex);
        mStarting = false;
    };
    std::string folder = mPath;
    FileHandlingUtils::RemoveLastPathComponent(folder);
    platform::OwnedFd notify(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    auto handle = std::make_shared<RyxRunLoopHandle>();
    if (folder.empty() || notify.get() < 0 || handle->wake.get() < 0 ||
        inotify_add_watch(notify.get(), folder.c_str(), kWatchMask) < 0) {
        endStart();
        NotifyCaller(kWatchNotStarted, "");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mRunLoop = handle;
        mStarting = false;
        if (mStopRequested) return;
        mWatching = true;
    }

    // Aligned for the kernel's inotify_event records.
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        pollfd fds[2] = {{notify.get(), POLLIN, 0}, {handle->wake.get(), POLLIN, 0}};
        // No time-out: the loop runs until Stop writes the eventfd.
        const int n = poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || fds[1].revents != 0) break;
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) break;
        if (!(fds[0].revents & POLLIN)) continue;
        const ssize_t got = read(notify.get(), buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) break;
        // Events one by one, in the order they came.
        for (ssize_t off = 0; off + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + off);
            off += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->len == 0 || off > got) continue;
            std::string name(event->name);
            std::string eventPath = folder;
            if (FileHandlingUtils::AppendPath(eventPath, name)) OnEventPath(eventPath);
        }
    }
    std::lock_guard<std::mutex> lock(mMutex);
    mWatching = false;
}

void RyxFileWatcher::Stop() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mWatching && mRunLoop) {
        mRunLoop->Signal();
    } else if (mStarting) {
        mStopRequested = true;
    }
}

}  // namespace tarvo::ryx::internal
