#pragma once

// Test kit of the workflow: a real MessageGateway whose handler records
// every message the workflow sends and answers from a script on a thread
// of its own, as the pipe reader and the view's main thread do.

#include <sys/ipc.h>
#include <sys/sem.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/ApplicationContext.h"
#include "core/MessageData.h"
#include "core/MessageGateway.h"
#include "core/MessageTarget.h"
#include "core/WorkFlowBase.h"
#include "testing/support/ScratchDir.h"
#include "workflow/WorkflowServices.h"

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
    // Messages to the peer also go over the gateway's pipes once it is connected.
    void sendPeerMessagesOverPipes() { overPipes_ = true; }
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
        if (!self) return;
        if (target == kTargetWorkflow) {
            // From a real peer over the pipes: handed to the workflow as the run does.
            self->deliver(s.name, s.data);
            return;
        }
        self->record(s);
        if (target == kTargetPeer && self->overPipes_) self->gateway_.sendIPCMessage(envelope);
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
    std::atomic<bool> overPipes_{false};
    std::thread worker_;
};

// The peer process played inside the test: a second gateway connected on
// the helper's side of the recorder's pipes. leave() closes its end, as a
// helper that is killed does.
class LocalPeer {
public:
    explicit LocalPeer(RecordingGateway& recorder) : parent_(*recorder.gateway()) {
        peer_.initialize(parent_.getPipeName(), &LocalPeer::ignore);
        if (!parent_.preparePipes()) return;
        std::thread helper([this] { peerConnected_ = peer_.connectOverIPC(false); });
        parentConnected_ = parent_.connectOverIPC(true);
        helper.join();
        // A helper says something once it runs; until then the bridge takes
        // an empty pipe for one that is still being opened.
        if (connected()) peer_.sendIPCMessage("<BootStrapMsg><MsgName>running</MsgName><MsgData/></BootStrapMsg>");
    }
    ~LocalPeer() {
        peer_.finalize();
        parent_.finalize();
    }
    LocalPeer(const LocalPeer&) = delete;
    LocalPeer& operator=(const LocalPeer&) = delete;

    bool connected() const { return parentConnected_ && peerConnected_; }
    void leave() { peer_.finalize(); }

private:
    static void ignore(MessageTarget, const std::string&) {}

    MessageGateway& parent_;
    MessageGateway peer_;
    bool parentConnected_ = false;
    bool peerConnected_ = false;
};

// The run's log in a scratch home for the scope: what the states log.
class ScratchLog {
public:
    // The context opens the log of the console user when it is made.
    // The context opens the console user's log when it is made.
    ScratchLog() : home_("TRV_CONSOLE_HOME", home.path()) { ApplicationContext::getInstance(); }
    ~ScratchLog() { ApplicationContext::deleteInstance(); }
    ScratchLog(const ScratchLog&) = delete;
    ScratchLog& operator=(const ScratchLog&) = delete;

    std::string text() const {
        return lftest::ReadFile(home / "Library/Logs/Lumenfield/Orvel/TarvoDownload/QVInstaller.log");
    }
    bool has(const std::string& line) const { return text().find(line) != std::string::npos; }
    size_t count(const std::string& line) const {
        size_t n = 0;
        const std::string all = text();
        for (size_t at = all.find(line); at != std::string::npos; at = all.find(line, at + 1)) ++n;
        return n;
    }

    lftest::ScratchDir home;

private:
    lftest::ScopedEnv home_;
};

// The installers' mutexes keep their System V sets after their last user;
// the sets that did not exist before the scope are removed after it.
class ScopedMutexSets {
public:
    ScopedMutexSets() {
        for (int id : {0x232AEA8, 0x12DFD5E, 0x7D026448, 0x66CC2671}) ids_.push_back({id, exists(id)});
    }
    ~ScopedMutexSets() {
        for (const auto& entry : ids_) {
            if (entry.second) continue;
            int set = semget(ftok("/tmp", entry.first), 0, 0);
            if (set != -1) semctl(set, 0, IPC_RMID);
        }
    }
    ScopedMutexSets(const ScopedMutexSets&) = delete;
    ScopedMutexSets& operator=(const ScopedMutexSets&) = delete;

private:
    static bool exists(int id) { return semget(ftok("/tmp", id), 0, 0) != -1; }
    std::vector<std::pair<int, bool>> ids_;
};

// Puts the real services back when the test ends, whatever it replaced.
struct ServicesScript {
    ServicesScript() = default;
    ~ServicesScript() { workflowServices() = defaultWorkflowServices(); }
    ServicesScript(const ServicesScript&) = delete;
    ServicesScript& operator=(const ServicesScript&) = delete;
};

}  // namespace wftest
