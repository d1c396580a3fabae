// The states that start the helper process: the elevation through the
// authorization stand-in, starts and connections scripted where the machine
// cannot fail on demand, and the relaunch from the box with real pipes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/ConfigXml.h"
#include "core/ESDMetaData.h"
#include "core/MessageData.h"
#include "core/MessageGateway.h"
#include "testing/support/ScratchDir.h"
#include "utils/QVBSUtils.h"
#include "workflow/tests/ScriptedWorkflow.h"
#include "workflow/tests/WorkflowTestKit.h"

using wftest::RecordingGateway;
using wftest::ScratchLog;
using wftest::ScriptedWorkflow;
using wftest::ServicesScript;

namespace {

std::string field(const std::string& data, const std::string& xpath) {
    std::string value;
    getMessageFieldValue(data, xpath, value);
    return value;
}

struct ElevationRun {
    ServicesScript services;
    ConfigXml config;
    ESDMetaData metadata{&config};
    RecordingGateway recorder;
    std::unique_ptr<ScriptedWorkflow> workflow;

    explicit ElevationRun(ApplicationMode mode = kModeProductInstall) { reset(mode); }
    void reset(ApplicationMode mode) {
        workflow.reset(new ScriptedWorkflow(&config, recorder.gateway(), &metadata, mode));
        recorder.setWorkflow(workflow.get());
    }
    ~ElevationRun() {
        workflow->waitForWorkflowThread();
        recorder.waitDelivered();
        recorder.setWorkflow(nullptr);
    }
    // 0 -> state -> 45, the state bound to its real handler.
    void graph(int state, int (*handler)(void*)) {
        workflow->setState(0, [](ScriptedWorkflow&) { return -1; });
        workflow->setState(state, [handler](ScriptedWorkflow& w) { return handler(&w); });
        workflow->setState(45, [](ScriptedWorkflow& w) { return WorkflowManager::terminateState(&w); });
        workflow->setRows({{0, -1, state}, {state, -1, 45}});
    }
    void start() {
        workflow->startWorkflow(true);
        recorder.deliver("UILoaded");
    }
    wftest::Sent lastTo(MessageTarget target, const std::string& name) {
        wftest::Sent found{target, "", ""};
        for (const wftest::Sent& s : recorder.sent())
            if (s.target == target && s.name == name) found = s;
        return found;
    }
};

struct ElevateCall {
    bool flag;
    std::string folder;
};
std::vector<ElevateCall> g_elevations;
bool recordElevation(MessageGateway&, bool flag, const std::string& folder) {
    g_elevations.push_back({flag, folder});
    return true;
}
bool connected(MessageGateway&, bool) { return true; }
bool neverConnects(MessageGateway&, bool) { return false; }
bool cannotStart(MessageGateway&, bool, const std::string&, const std::string&, bool) { return false; }
bool started(MessageGateway&, bool, const std::string&, const std::string&, bool) { return true; }

}  // namespace

TEST(ElevationStates, ARefusedElevationIsResumableAndRetryElevatesAgain) {
    ScratchLog log;
    lftest::ScratchDir dir;
    lftest::ScopedEnv deny("TRV_AUTH_MODE", "deny");
    lftest::ScopedEnv socket("TRV_HELPER_SOCKET", dir / "helper.sock");
    ElevationRun run;
    run.graph(1, &WorkflowManager::launchAndElevateSelf);
    run.start();
    ASSERT_TRUE(run.recorder.waitFor(kTargetView, "orvelInstallError"));
    const wftest::Sent error = run.lastTo(kTargetView, "orvelInstallError");
    EXPECT_EQ(field(error.data, "/messageData/errorData/errorCode"), "24");
    EXPECT_EQ(field(error.data, "/messageData/errorData/isResumable"), "true");
    run.recorder.deliver("retryClicked");
    ASSERT_TRUE(run.recorder.waitFor(kTargetView, "orvelInstallError", 2));
    run.recorder.deliver("cancelClicked");
    run.workflow->waitForWorkflowThread();
    EXPECT_EQ(run.workflow->ran(), (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(log.count("Failed to launch self in elevated mode."), 2u);
    EXPECT_EQ(access((dir / "helper.sock").c_str(), F_OK), -1);  // no helper tool was started
}

TEST(ElevationStates, FailedStartsAndConnectionsWaitForTheUser) {
    struct Case {
        const char* what;
        int state;
        int (*handler)(void*);
        bool startFails;
        const char* message;
        const char* code;
        const char* resumable;
        const char* line;
    } cases[] = {
        {"elevated helper never opens its pipes", 1, &WorkflowManager::launchAndElevateSelf, false,
         "genericError", "1", "false", "Failed to connect over IPC."},
        {"helper without elevation cannot start", 2, &WorkflowManager::launchSelfAsHelper, true,
         "launchSelfError", "1", "false", "Failed to launch self"},
        {"helper without elevation never connects", 2, &WorkflowManager::launchSelfAsHelper, false,
         "genericError", "1", "false", "Failed to connect over IPC."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchLog log;
        ElevationRun run(kModeUpdate);
        run.config.setValueForKey("skipUpdateInfo", "true");
        workflowServices().elevateAndLaunchSelf = &recordElevation;
        workflowServices().connectOverIPC = &neverConnects;
        workflowServices().launchSelf = c.startFails ? &cannotStart : &started;
        run.graph(c.state, c.handler);
        run.start();
        ASSERT_TRUE(run.recorder.waitFor(kTargetView, c.message));
        const wftest::Sent error = run.lastTo(kTargetView, c.message);
        EXPECT_EQ(field(error.data, "/messageData/errorData/errorCode"), c.code);
        EXPECT_EQ(field(error.data, "/messageData/errorData/isResumable"), c.resumable);
        run.recorder.deliver("retryClicked");  // states 1 and 2 run again
        ASSERT_TRUE(run.recorder.waitFor(kTargetView, c.message, 2));
        run.recorder.deliver("cancelClicked");
        run.workflow->waitForWorkflowThread();
        EXPECT_EQ(run.workflow->ran(), (std::vector<int>{0, c.state, c.state}));
        EXPECT_TRUE(log.has(c.line));
    }
}

TEST(ElevationStates, TheElevationIsAskedForWithTheModesFlagAndFolder) {
    std::string self;
    ASSERT_TRUE(getAppSelfDirectory(self));
    struct Case {
        ApplicationMode mode;
        bool outsideFamily;
        bool needsDesktopApp;
        bool flag;
        bool folder;
    } cases[] = {
        {kModeProductInstall, true, false, true, true}, {kModeProductInstall, true, true, false, true},
        {kModeSuiteInstall, false, false, false, true}, {kModeKOVProductInstall, true, false, true, false},
        {kModeUninstall, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        g_elevations.clear();
        ElevationRun run(c.mode);
        run.metadata.isNonZQ = c.outsideFamily;
        run.metadata.isZQDRequired = c.needsDesktopApp;
        workflowServices().elevateAndLaunchSelf = &recordElevation;
        workflowServices().connectOverIPC = &connected;
        EXPECT_EQ(WorkflowManager::launchAndElevateSelf(run.workflow.get()), -1);
        ASSERT_EQ(g_elevations.size(), 1u);
        EXPECT_EQ(g_elevations[0].flag, c.flag);
        EXPECT_EQ(g_elevations[0].folder, c.folder ? self : "");
        EXPECT_TRUE(run.recorder.sent().empty());
    }
}

TEST(ElevationStates, AnUpdateEndsItsHelperWithoutElevationFirst) {
    for (const char* skip : {"false", "true"}) {
        SCOPED_TRACE(skip);
        ElevationRun run(kModeUpdate);
        run.config.setValueForKey("skipUpdateInfo", skip);
        run.reset(kModeUpdate);
        workflowServices().elevateAndLaunchSelf = &recordElevation;
        workflowServices().connectOverIPC = &connected;
        EXPECT_EQ(WorkflowManager::launchAndElevateSelf(run.workflow.get()), -1);
        EXPECT_EQ(run.recorder.sentNames(), std::string(skip) == "false" ? std::vector<std::string>{"2:quit"}
                                                                         : std::vector<std::string>{});
    }
}

namespace {

// One helper side in a forked process: its gateway and what it received.
struct PeerSide {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> got;
    MessageGateway gateway;

    bool waitFor(const std::string& name, std::string* data = nullptr) {
        for (int i = 0; i < 2000; ++i) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                for (const auto& m : got) {
                    if (m.first != name) continue;
                    if (data) *data = m.second;
                    return true;
                }
            }
            usleep(5000);
        }
        return false;
    }
};
PeerSide* g_peer = nullptr;

void peerHandler(MessageTarget target, const std::string& envelope) {
    if (target == kTargetPeer) {
        g_peer->gateway.sendIPCMessage(envelope);
        return;
    }
    std::string name, data;
    getMessageFieldValue(envelope, "/BootStrapMsg/MsgName", name);
    getMessageFieldValue(envelope, "/BootStrapMsg/MsgData", data);
    std::lock_guard<std::mutex> lock(g_peer->mutex);
    g_peer->got.push_back({name, data});
}

// The copy in the box: connects on the new pipes, notes "hello", ends on "quit".
int runBoxCopy(const std::string& pipeName, const std::string& out) {
    PeerSide side;
    g_peer = &side;
    side.gateway.initialize(pipeName, peerHandler);
    if (!side.gateway.connectOverIPC(false)) return 20;
    if (!side.waitFor("hello")) return 21;
    lftest::WriteFile(out + "/box.hello", "hello");
    if (!side.waitFor("quit")) return 22;
    side.gateway.finalize();
    lftest::WriteFile(out + "/box.done", "0");
    return 0;
}

// The first helper: on "launchSelfFromQVBox" starts the box copy on the
// pipes named there, confirms, and ends on "quit".
int runFirstHelper(const std::string& pipeName, const std::string& out) {
    PeerSide side;
    g_peer = &side;
    side.gateway.initialize(pipeName, peerHandler);
    if (!side.gateway.connectOverIPC(false)) return 10;
    std::string request;
    if (!side.waitFor("launchSelfFromQVBox", &request)) return 11;
    lftest::WriteFile(out + "/request", request);
    const std::string newName = field(request, "/messageData/pipename");
    if (fork() == 0) _exit(runBoxCopy(newName, out));
    side.gateway.sendMessage(kTargetPeer, "launchedSelfFromQVBoxSuccessful", "");
    if (!side.waitFor("quit")) return 12;
    side.gateway.finalize();
    return 0;
}

}  // namespace

TEST(ElevationStates, TheBoxCopyTakesOverOnPipesThisProcessMade) {
#ifdef __SANITIZE_THREAD__
    GTEST_SKIP() << "its helpers are forks of this threaded process that start threads, "
                    "which ThreadSanitizer does not follow";
#endif
    lftest::ScratchDir out;
    ElevationRun run;
    MessageGateway& gateway = *run.recorder.gateway();
    const std::string firstName = gateway.getPipeName();
    ASSERT_TRUE(gateway.preparePipes());
    const pid_t first = fork();
    if (first == 0) _exit(runFirstHelper(firstName, out.path()));
    ASSERT_TRUE(gateway.connectOverIPC(true));
    run.recorder.sendPeerMessagesOverPipes();

    run.metadata.isNonZQ = true;
    EXPECT_EQ(WorkflowManager::launchSelfFromQVBox(run.workflow.get()), -1);
    int status = -1;
    ASSERT_EQ(waitpid(first, &status, 0), first);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;  // it got "quit"

    // The new pipes are this user's, closed to everyone else.
    const std::string newName = gateway.getPipeName();
    EXPECT_NE(newName, firstName);
    for (const char* end : {"_IN", "_OUT"}) {
        struct stat st;
        ASSERT_EQ(lstat(("/tmp/" + newName + end).c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_uid, geteuid());
    }
    EXPECT_EQ(access(("/tmp/" + firstName + "_IN").c_str(), F_OK), -1);  // the old pair is gone
    const std::string request = lftest::ReadFile(out / "request");
    std::string self;
    getAppSelfDirectory(self);
    EXPECT_EQ(field(request, "/messageData/pipename"), newName);
    EXPECT_EQ(field(request, "/messageData/isNonZQ"), "true");
    EXPECT_EQ(field(request, "/messageData/sourceFolder"), self);

    // The next request is served by the box copy; the old helper's end was no error.
    run.workflow->sendMessage(kTargetPeer, "hello", "");
    for (int i = 0; i < 1000 && lftest::ReadFile(out / "box.hello").empty(); ++i) usleep(10000);
    EXPECT_EQ(lftest::ReadFile(out / "box.hello"), "hello");
    WorkflowManager::terminateState(run.workflow.get());  // "quit" to the box copy
    for (int i = 0; i < 1000 && lftest::ReadFile(out / "box.done").empty(); ++i) usleep(10000);
    EXPECT_EQ(lftest::ReadFile(out / "box.done"), "0");
    gateway.finalize();
    for (const wftest::Sent& s : run.recorder.sent()) EXPECT_NE(s.name, "genericError");
}
