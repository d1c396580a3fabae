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
    // As the elevation does: the pipes are made, then the helper tool at its
    // socket (TRV_HELPER_SOCKET) is asked to start the installer executable
    // with "--pipename=<name>", and the helper is awaited on the pipes.
    bool startThroughTool(const std::string& executable, std::chrono::milliseconds limit = std::chrono::seconds(30));
    // As the parent relaunches from the engine's box: a new pipe pair is
    // made, "launchSelfFromQVBox" is sent with its name in place of the
    // data's "pipename", and on "launchedSelfFromQVBoxSuccessful" the helper
    // gets "quit" and the harness connects to the box copy on the new pipes.
    // False when the helper refused or the copy did not connect.
    bool relaunchFromBox(const std::string& data, std::chrono::milliseconds limit = std::chrono::seconds(30));
    void send(const std::string& name, const std::string& data = "");

    std::vector<Answer> answers();
    std::vector<Answer> answersNamed(const std::string& name);
    // True once count messages of that name arrived.
    bool waitFor(const std::string& name, size_t count = 1,
                 std::chrono::milliseconds limit = std::chrono::seconds(30));
    // The helper's exit status (its exit code), or -1 when it did not end in
    // time; for a helper someone else started, -1 once its pipes closed (or
    // the time ran out).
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
    std::vector<std::string> pipeNames_;  // every pair made, removed at the end
    MessageGateway gateway_;
    pid_t pid_ = -1;
    int exitStatus_ = -1;
    bool connected_ = false;
    bool peerGone_ = false;
    Clock::time_point sentAt_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Answer> answers_;
};

}  // namespace lftest
