#pragma once

// A real MessageGateway whose handler records every message (target, name,
// data) synchronously on the sender's thread, as the run's delivery is, and
// can answer a message from a hook on that thread.

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/MessageData.h"
#include "core/MessageGateway.h"
#include "core/MessageTarget.h"

namespace lftest {

struct SentMessage {
    MessageTarget target;
    std::string name;
    std::string data;
};

class RecordingGateway {
public:
    RecordingGateway() {
        current() = this;
        gateway_.initialize("", &RecordingGateway::handle);
    }
    ~RecordingGateway() { current() = nullptr; }
    RecordingGateway(const RecordingGateway&) = delete;
    RecordingGateway& operator=(const RecordingGateway&) = delete;

    MessageGateway* gateway() { return &gateway_; }
    // Runs on the sender's thread after each message is recorded.
    void onSend(std::function<void(const SentMessage&)> hook) {
        std::lock_guard<std::mutex> lock(mutex_);
        hook_ = std::move(hook);
    }
    std::vector<SentMessage> sent() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return sent_;
    }
    std::vector<std::string> names(MessageTarget target = kTargetWorkflow) const {
        std::vector<std::string> out;
        for (const SentMessage& s : sent())
            if (s.target == target) out.push_back(s.name);
        return out;
    }
    size_t count(const std::string& name) const {
        const std::vector<std::string> all = names();
        return static_cast<size_t>(std::count(all.begin(), all.end(), name));
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        sent_.clear();
    }

private:
    static RecordingGateway*& current() {
        static RecordingGateway* instance = nullptr;
        return instance;
    }
    static void handle(MessageTarget target, const std::string& envelope) {
        SentMessage s{target, "", ""};
        getMessageFieldValue(envelope, "/BootStrapMsg/MsgName", s.name);
        getMessageFieldValue(envelope, "/BootStrapMsg/MsgData", s.data);
        RecordingGateway* self = current();
        if (!self) return;
        std::function<void(const SentMessage&)> hook;
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->sent_.push_back(s);
            hook = self->hook_;
        }
        if (hook) hook(s);
    }

    MessageGateway gateway_;
    mutable std::mutex mutex_;
    std::vector<SentMessage> sent_;
    std::function<void(const SentMessage&)> hook_;
};

}  // namespace lftest
