#include "ui/MainThread.h"

#include <glib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "core/AppLog.h"

namespace {

// A worker waits this long for the main loop before it gives the work up; a
// loop that stalls so long is stuck, not busy.
const std::chrono::seconds kSyncWait(60);

struct Queue {
    std::mutex mutex;
    std::deque<std::function<void()>> work;
    bool scheduled = false;
    std::thread::id mainThread;
    bool bound = false;
};

Queue& queue() {
    static Queue* q = new Queue;  // lives for the process: idle callbacks may outlive statics
    return *q;
}

// One idle source drains the queue, so work runs in hand-over order.
gboolean drain(gpointer) {
    Queue& q = queue();
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> lock(q.mutex);
            if (q.work.empty()) {
                q.scheduled = false;
                return G_SOURCE_REMOVE;
            }
            fn = std::move(q.work.front());
            q.work.pop_front();
        }
        fn();
    }
}

struct SyncCall {
    std::mutex mutex;
    std::condition_variable done;
    enum { kPending, kRunning, kDone, kAbandoned } state = kPending;
};

}  // namespace

void MainThread::bindToCurrentThread() {
    Queue& q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    q.mainThread = std::this_thread::get_id();
    q.bound = true;
}

bool MainThread::isMainThread() {
    if (g_main_context_is_owner(g_main_context_default())) return true;
    Queue& q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    return q.bound && q.mainThread == std::this_thread::get_id();
}

bool MainThread::isBound() {
    Queue& q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    return q.bound;
}

void MainThread::runAsync(std::function<void()> fn) {
    Queue& q = queue();
    bool attach = false;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        q.work.push_back(std::move(fn));
        attach = !q.scheduled;
        q.scheduled = true;
    }
    if (attach) {
        GSource* source = g_idle_source_new();
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        g_source_set_callback(source, &drain, nullptr, nullptr);
        g_source_attach(source, g_main_context_default());
        g_source_unref(source);
    }
}

void MainThread::runAsyncAlone(std::function<void()> fn) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fn)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

bool MainThread::runSync(const std::function<void()>& fn) {
    if (isMainThread()) {
        fn();
        return true;
    }
    auto call = std::make_shared<SyncCall>();
    runAsync([call, &fn] {
        {
            std::lock_guard<std::mutex> lock(call->mutex);
            if (call->state == SyncCall::kAbandoned) return;
            call->state = SyncCall::kRunning;
        }
        fn();
        std::lock_guard<std::mutex> lock(call->mutex);
        call->state = SyncCall::kDone;
        call->done.notify_all();
    });
    std::unique_lock<std::mutex> lock(call->mutex);
    if (!call->done.wait_for(lock, kSyncWait, [&] { return call->state != SyncCall::kPending; })) {
        // Never taken up: it must not run after fn's owner returned.
        call->state = SyncCall::kAbandoned;
        LF_APPLOG(50, "MainThread", "The main loop did not take up work within %d seconds.",
                  static_cast<int>(kSyncWait.count()));
        return false;
    }
    // Taken up: wait for it to end, however long it runs.
    call->done.wait(lock, [&] { return call->state == SyncCall::kDone; });
    return true;
}
