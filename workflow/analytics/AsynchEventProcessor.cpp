#include "workflow/analytics/AsynchEventProcessor.h"

#include <chrono>
#include <thread>
#include <vector>

#include "utils/EventUtils.h"
#include "utils/logging/Logger.h"
#include "workflow/analytics/AnalyticsFrameworkManager.h"

namespace AnalyticsFramework {

AsynchEventProcessor::AsynchEventProcessor(AnalyticsManager* manager)
    : manager_(manager), wakeEvent_(AMBRELUtils::EventUtils::CreateEvnt()) {
    // The manager is stored before the thread can read it.
    started_ = wakeEvent_ && thread_.createNativeThread(&AsynchEventProcessor::MainThreadProc, this);
}

AsynchEventProcessor::~AsynchEventProcessor() {
    ambrel::Logger* log = logger_.load();
    if (log) log->info("Waiting for the async thread to get the task completed");
    if (started_) {
        state_ = kStateStopRequested;
        AMBRELUtils::EventUtils::SetEvnt(wakeEvent_);
        while (state_.load() != kStateFinished) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The thread touches nothing after state 5; joining only reclaims it.
        int status = 0;
        thread_.waitForFinish(&status, false);
        started_ = false;
    }
    if (log) log->debug("Cleaning up the event queue");
    if (wakeEvent_) AMBRELUtils::EventUtils::DestroyEvent(wakeEvent_);
    wakeEvent_ = nullptr;
    // What is left stays in the manager's map and goes with it.
    AMBRELUtils::AutoAcquireCriticalSection scope(queueLock_);
    queue_.clear();
    manager_ = nullptr;
}

bool AsynchEventProcessor::setLogger(void* logger) {
    logger_ = static_cast<ambrel::Logger*>(logger);
    return true;
}

bool AsynchEventProcessor::addEvent(AnalyticsData* data) {
    if (!data || !data->event) return false;
    if (!started_ || !wakeEvent_) {
        if (ambrel::Logger* log = logger_.load()) {
            log->info("Thread is not live or event is not created. So event will NOT not be sent");
        }
        return false;
    }
    {
        AMBRELUtils::AutoAcquireCriticalSection scope(queueLock_);
        queue_.push_back(data);
    }
    AMBRELUtils::EventUtils::SetEvnt(wakeEvent_);
    return true;
}

void AsynchEventProcessor::MainThreadProc(void* argument) { static_cast<AsynchEventProcessor*>(argument)->run(); }

void AsynchEventProcessor::run() {
    for (;;) {
        bool empty;
        {
            AMBRELUtils::AutoAcquireCriticalSection scope(queueLock_);
            empty = queue_.empty();
        }
        if (empty && state_.load() == kStateStopRequested) {
            if (ambrel::Logger* log = logger_.load()) {
                log->info("Async thread is completed. Now exiting from function.");
            }
            // The hand-over: the destructor may go on from here.
            state_ = kStateFinished;
            return;
        }
        if (empty) {
            if (AMBRELUtils::EventUtils::WaitforEvent(wakeEvent_, -1) == 2) {
                if (ambrel::Logger* log = logger_.load()) log->warn("", "failure in WaitforEvent");
            }
            continue;
        }

        std::vector<AnalyticsData*> batch;
        {
            AMBRELUtils::AutoAcquireCriticalSection scope(queueLock_);
            batch.push_back(queue_.front());
            queue_.pop_front();
            if (manager_->isBatchMode()) {
                std::deque<AnalyticsData*> rest;
                for (AnalyticsData* record : queue_) {
                    if (record->project == batch.front()->project) {
                        batch.push_back(record);
                    } else {
                        rest.push_back(record);
                    }
                }
                queue_.swap(rest);
            }
        }

        ambrel::Logger* log = logger_.load();
        if (!manager_->isBatchMode()) {
            AnalyticsData* record = batch.front();
            if (!record->getShouldSend()) {
                if (log) log->info("Event with guid '%s' has been discarded. So it won't be sent", record->event->guid.c_str());
                continue;
            }
            if (log) log->info("Event with guid '%s' is being sent", record->event->guid.c_str());
        }
        // Failures are handled inside sendEvents.
        manager_->sendEvents(batch);
        for (AnalyticsData* record : batch) manager_->removeEvent(record->guidKey);
    }
}

}  // namespace AnalyticsFramework
