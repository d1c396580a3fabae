#include "testing/harness/ParentHarness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "core/MessageData.h"
#include "platform/HelperToolSocket.h"
#include "platform/PlatformSettings.h"
#include "utils/XMLParser1.h"
#include "utils/CommBridgeImpl.h"

namespace lftest {

namespace {

// The gateway's handler carries no context: each harness takes one of a few
// slots, each with a handler of its own.
constexpr int kSlots = 4;
std::atomic<ParentHarness*> gSlots[kSlots];
std::atomic<int> gCount{0};

template <int N>
void slotHandler(MessageTarget target, const std::string& envelope) {
    if (ParentHarness* self = gSlots[N].load()) self->handle(target, envelope);
}

const MessageGateway::MessageHandler kHandlers[kSlots] = {slotHandler<0>, slotHandler<1>, slotHandler<2>,
                                                          slotHandler<3>};

}  // namespace

ParentHarness::ParentHarness()
    : pipeName_("lfharness" + std::to_string(getpid()) + "x" + std::to_string(gCount++)) {
    for (slot_ = 0; slot_ < kSlots; ++slot_) {
        ParentHarness* none = nullptr;
        if (gSlots[slot_].compare_exchange_strong(none, this)) break;
    }
    gateway_.initialize(pipeName_, slot_ < kSlots ? kHandlers[slot_] : nullptr);
}

ParentHarness::~ParentHarness() {
    if (pid_ <= 0 && connected_) send("quit");
    if (pid_ > 0 && exitStatus_ < 0) {
        if (connected_) send("quit");
        if (waitForExit(std::chrono::seconds(10)) < 0) {
            kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    gateway_.finalize();
    CommBridgeImpl::removePipePair(pipeName_);
    for (const std::string& name : pipeNames_) CommBridgeImpl::removePipePair(name);
    if (slot_ < kSlots) gSlots[slot_] = nullptr;
}

void ParentHarness::handle(MessageTarget target, const std::string& envelope) {
    ParentHarness* self = this;
    // What the helper sent comes for the workflow; the gateway's own notice
    // that the peer is gone (for the view) is no answer.
    if (target == kTargetPeer) {
        self->gateway_.sendIPCMessage(envelope);
    } else if (target == kTargetWorkflow) {
        self->record(envelope);
    } else {
        std::lock_guard<std::mutex> lock(mutex_);
        peerGone_ = true;
        changed_.notify_all();
    }
}

void ParentHarness::record(const std::string& envelope) {
    Answer a{"", "", Clock::now()};
    getMessageFieldValue(envelope, "/BootStrapMsg/MsgName", a.name);
    getMessageFieldValue(envelope, "/BootStrapMsg/MsgData", a.data);
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.push_back(a);
    changed_.notify_all();
}

bool ParentHarness::prepare() { return gateway_.preparePipes(pipeName_); }

bool ParentHarness::start(const std::string& executable, const std::vector<std::string>& extra,
                          std::chrono::milliseconds limit) {
    if (!prepare()) return false;
    pid_ = fork();
    if (pid_ == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        std::vector<std::string> all{executable, "--pipename=" + pipeName_};
        all.insert(all.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(executable.c_str(), argv.data());
        _exit(127);
    }
    if (pid_ < 0) return false;
    return connect(limit);
}

bool ParentHarness::connect(std::chrono::milliseconds limit) {
    // The bridge waits for the peer's end; a helper that ends first would
    // leave it waiting, so its ends are then opened here to let it return.
    std::atomic<int> result{-1};
    std::thread connecting([&] { result = gateway_.connectOverIPC(true) ? 1 : 0; });
    const auto deadline = Clock::now() + limit;
    bool released = false;
    while (result.load() < 0) {
        int status = 0;
        const bool ended = pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_;
        if (ended) exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        if ((ended || Clock::now() > deadline) && !released) {
            for (const char* end : {"_IN", "_OUT"}) {
                int fd = open(("/tmp/" + pipeName_ + end).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) std::thread([fd] { usleep(2000000); close(fd); }).detach();
            }
            released = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    connecting.join();
    connected_ = result.load() == 1 && !released;
    return connected_;
}

bool ParentHarness::startThroughTool(const std::string& executable, std::chrono::milliseconds limit) {
    if (!prepare()) return false;
    AMBRELUtils::XMLParser1 xml;
    void* root = nullptr;
    void* arguments = nullptr;
    void* list = nullptr;
    std::string request;
    if (!xml.initWithXMLString("<action></action>") || !xml.getRootNode(root) ||
        !xml.addChildToNode("actionType", "createProcess", root) ||
        !xml.addChildToNode("actionArgs", "", root, arguments) || !xml.addChildToNode("cmdArgs", "", arguments, list) ||
        !xml.addChildToNode("cmdArg", "--pipename=" + pipeName_, list) ||
        !xml.addChildToNode("processPath", executable, arguments) ||
        !xml.addChildToNode("waitForFinish", "false", arguments) || !xml.getXMLString(request))
        return false;
    std::string error;
    const int fd = platform::helpertool::connectToDaemon(platform::PlatformSettings::get().helperSocket(), error);
    if (fd < 0) return false;
    std::string reply;
    const bool asked = platform::helpertool::writeFrame(fd, request) &&
                       platform::helpertool::readFrame(fd, reply, limit.count()) > 0;
    close(fd);
    if (!asked || reply.find("<result>Success</result>") == std::string::npos) return false;
    return connect(limit);
}

bool ParentHarness::relaunchFromBox(const std::string& data, std::chrono::milliseconds limit) {
    const std::string boxPipe = pipeName_ + "b" + std::to_string(pipeNames_.size());
    if (!gateway_.preparePipes(boxPipe)) return false;
    pipeNames_.push_back(boxPipe);
    std::string nonZQ, source;
    getMessageFieldValue(data, "/messageData/isNonZQ", nonZQ);
    getMessageFieldValue(data, "/messageData/sourceFolder", source);
    const size_t done = answersNamed("launchedSelfFromQVBoxSuccessful").size();
    const size_t failed = answersNamed("launchSelfError").size();
    send("launchSelfFromQVBox",
         getMessageXMLForData({{"pipename", boxPipe}, {"isNonZQ", nonZQ}, {"sourceFolder", source}}));
    bool started = false;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, limit, [&] {
            size_t ok = 0, refused = 0;
            for (const Answer& a : answers_) {
                ok += a.name == "launchedSelfFromQVBoxSuccessful";
                refused += a.name == "launchSelfError";
            }
            started = ok > done;
            return started || refused > failed;
        });
    }
    if (!started) return false;
    gateway_.finalizeAfterSending("quit", "");
    gateway_.initialize(boxPipe, slot_ < kSlots ? kHandlers[slot_] : nullptr);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        peerGone_ = false;
    }
    // The first helper is asked to go; the box copy is another process.
    if (pid_ > 0) waitForExit(std::chrono::seconds(10));
    pid_ = -1;
    return connect(limit);
}

void ParentHarness::send(const std::string& name, const std::string& data) {
    sentAt_ = Clock::now();
    gateway_.sendMessage(kTargetPeer, name, data);
}

std::vector<ParentHarness::Answer> ParentHarness::answers() {
    std::lock_guard<std::mutex> lock(mutex_);
    return answers_;
}

std::vector<ParentHarness::Answer> ParentHarness::answersNamed(const std::string& name) {
    std::vector<Answer> out;
    for (const Answer& a : answers())
        if (a.name == name) out.push_back(a);
    return out;
}

bool ParentHarness::waitFor(const std::string& name, size_t count, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
        size_t n = 0;
        for (const Answer& a : answers_) n += a.name == name;
        return n >= count;
    });
}

int ParentHarness::waitForExit(std::chrono::milliseconds limit) {
    if (exitStatus_ >= 0) return exitStatus_;
    if (pid_ <= 0) {
        // Started by another: only its pipes tell that it has gone.
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, limit, [&] { return peerGone_; });
        return exitStatus_;
    }
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            return exitStatus_;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

}  // namespace lftest
