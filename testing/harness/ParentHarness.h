#pragma once

// Plays the parent of an elevated helper over the real pipes: makes the
// FIFO pair as the parent does (MessageGateway::preparePipes), starts
// "Install --pipename=<name>", connects as the parent and records every
// message the helper sends, with the time it arrived.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core/MessageGateway.h"

namespace lftest {

class ParentHarness {
public:
    using Clock = std::chrono::steady_clock;
    struct Answer {
        std::string name;
        std::string data;
        Clock::time_point at;
    };

    // The pipe name is unique to this process and object. At most four
    // harnesses live at a time in one process.
    ParentHarness();
    // Sends "quit" to a helper still running, waits for it (killing it
    // after a while) and removes the pipes.
    ~ParentHarness();
    ParentHarness(const ParentHarness&) = delete;
    ParentHarness& operator=(const ParentHarness&) = delete;

    // Starts the executable with "--pipename=<name>" (and extra arguments)
    // and connects; false when the helper ended or did not connect in time.
    bool start(const std::string& executable, const std::vector<std::string>& extra = {},
               std::chrono::milliseconds limit = std::chrono::seconds(30));
    // For a helper that someone else starts: the pipes are made first, then
    // connect waits for the helper to open them.
    bool prepare();
    bool connect(std::chrono::milliseconds limit = std::chrono::seconds(30));
    void send(const std::string& name, const std::string& data = "");

    std::vector<Answer> answers();
    std::vector<Answer> answersNamed(const std::string& name);
    // True once count messages of that name arrived.
    bool waitFor(const std::string& name, size_t count = 1,
                 std::chrono::milliseconds limit = std::chrono::seconds(30));
    // The helper's exit status (its exit code), or -1 when it did not end in time.
    int waitForExit(std::chrono::milliseconds limit);

    const std::string& pipeName() const { return pipeName_; }
    pid_t pid() const { return pid_; }
    Clock::time_point sentAt() const { return sentAt_; }

    // The gateway's handler (on the bridge's reader thread or the sender's).
    void handle(MessageTarget target, const std::string& envelope);

private:
    void record(const std::string& envelope);

    int slot_ = 0;
    std::string pipeName_;
    MessageGateway gateway_;
    pid_t pid_ = -1;
    int exitStatus_ = -1;
    bool connected_ = false;
    Clock::time_point sentAt_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Answer> answers_;
};

}  // namespace lftest
