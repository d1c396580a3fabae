#pragma once

#include <atomic>
#include <cstdint>
#include <deque>

#include "utils/NativeCriticalSection.h"
#include "utils/NativeThread.h"
#include "workflow/analytics/AnalyticsEvent.h"

namespace ambrel {
class Logger;
}

namespace AnalyticsFramework {

class AnalyticsManager;

// The background sender: one thread that takes queued records first in,
// first out, sends them through the manager (in batch mode every queued
// record of the first one's project together) and removes them.
class AsynchEventProcessor {
public:
    enum : int32_t { kStateStopRequested = 3, kStateRunning = 4, kStateFinished = 5 };

    explicit AsynchEventProcessor(AnalyticsManager* manager);
    // Sends everything still queued, then ends the thread.
    ~AsynchEventProcessor();
    AsynchEventProcessor(const AsynchEventProcessor&) = delete;
    AsynchEventProcessor& operator=(const AsynchEventProcessor&) = delete;

    bool setLogger(void* logger);
    // False when the thread or its wake event does not exist; the caller keeps the record.
    bool addEvent(AnalyticsData* data);
    static void MainThreadProc(void* argument);

    int32_t state() const { return state_.load(); }

private:
    void run();

    std::atomic<int32_t> state_{kStateRunning};
    std::atomic<ambrel::Logger*> logger_{nullptr};
    std::deque<AnalyticsData*> queue_;
    AMBRELUtils::NativeCriticalSection queueLock_;
    AMBRELUtils::NativeThread thread_{false};
    bool started_ = false;
    AnalyticsManager* manager_;
    void* wakeEvent_;
};

}  // namespace AnalyticsFramework
