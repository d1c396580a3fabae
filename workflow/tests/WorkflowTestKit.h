#pragma once

// Test kit of the workflow: a real MessageGateway whose handler records
// every message the workflow sends and answers from a script on a thread
// of its own, as the pipe reader and the view's main thread do.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/MessageData.h"
#include "core/MessageGateway.h"
#include "core/MessageTarget.h"
#include "core/WorkFlowBase.h"

namespace wftest {

struct Sent {
    MessageTarget target;
    std::string name;
    std::string data;
};

class RecordingGateway {
public:
    RecordingGateway() : worker_([this] { deliverLoop(); }) {
        current() = this;
        gateway_.initialize("", &RecordingGateway::handle);
    }
    ~RecordingGateway() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        worker_.join();
        current() = nullptr;
    }
    RecordingGateway(const RecordingGateway&) = delete;
    RecordingGateway& operator=(const RecordingGateway&) = delete;

    MessageGateway* gateway() { return &gateway_; }
    // Where scripted answers and deliver() go.
    void setWorkflow(WorkFlowBase* workflow) {
        std::lock_guard<std::mutex> lock(mutex_);
        workflow_ = workflow;
    }
    // When the workflow sends onName to target, answer with (name, data).
    void answer(MessageTarget target, const std::string& onName, const std::string& name,
                const std::string& data = "") {
        std::lock_guard<std::mutex> lock(mutex_);
        script_.push_back(Script{target, onName, name, data});
    }
    // Hands a message to the workflow from the recorder's own thread.
    void deliver(const std::string& name, const std::string& data = "") {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(Sent{kTargetWorkflow, name, data});
        changed_.notify_all();
    }

    std::vector<Sent> sent() {
        std::lock_guard<std::mutex> lock(mutex_);
        return sent_;
    }
    void clearSent() {
        std::lock_guard<std::mutex> lock(mutex_);
        sent_.clear();
    }
    std::vector<std::string> sentNames() {
        std::vector<std::string> names;
        for (const Sent& s : sent()) names.push_back(std::to_string(s.target) + ":" + s.name);
        return names;
    }
    // True once `count` messages of that name went to that target.
    bool waitFor(MessageTarget target, const std::string& name, size_t count = 1,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return countLocked(target, name) >= count; });
    }
    // True once every queued delivery was handed over.
    bool waitDelivered(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return queue_.empty() && !delivering_; });
    }

private:
    struct Script {
        MessageTarget target;
        std::string onName;
        std::string name;
        std::string data;
    };

    static RecordingGateway*& current() {
        static RecordingGateway* instance = nullptr;
        return instance;
    }

    static void handle(MessageTarget target, const std::string& envelope) {
        // Decoded as the gateway's receiver reads the envelope.
        Sent s{target, "", ""};
        getMessageFieldValue(envelope, "/BootStrapMsg/MsgName", s.name);
        getMessageFieldValue(envelope, "/BootStrapMsg/MsgData", s.data);
        RecordingGateway* self = current();
        if (self) self->record(s);
    }

    void record(const Sent& s) {
        std::lock_guard<std::mutex> lock(mutex_);
        sent_.push_back(s);
        for (const Script& script : script_) {
            if (script.target == s.target && script.onName == s.name) {
                queue_.push_back(Sent{kTargetWorkflow, script.name, script.data});
            }
        }
        changed_.notify_all();
    }

    size_t countLocked(MessageTarget target, const std::string& name) const {
        size_t n = 0;
        for (const Sent& s : sent_)
            if (s.target == target && s.name == name) ++n;
        return n;
    }

    void deliverLoop() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return stop_ || (!queue_.empty() && workflow_); });
            if (stop_) return;
            Sent next = queue_.front();
            queue_.pop_front();
            WorkFlowBase* workflow = workflow_;
            delivering_ = true;
            lock.unlock();
            workflow->handleMessage(next.name, next.data);
            lock.lock();
            delivering_ = false;
            changed_.notify_all();
        }
    }

    MessageGateway gateway_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Sent> sent_;
    std::vector<Script> script_;
    std::deque<Sent> queue_;
    WorkFlowBase* workflow_ = nullptr;
    bool delivering_ = false;
    bool stop_ = false;
    std::thread worker_;
};

}  // namespace wftest
