// The installer locks with the suite's real ids, held or tested by a second
// process. Never run beside a real installer of the suite: it would hold them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/ConfigXml.h"
#include "core/ESDMetaData.h"
#include "core/MessageData.h"
#include "testing/support/ScratchDir.h"
#include "utils/EventUtils.h"
#include "utils/NativeLock.h"
#include "utils/SystemLevelMutex.h"
#include "workflow/tests/ScriptedWorkflow.h"
#include "workflow/tests/WorkflowTestKit.h"

using wftest::RecordingGateway;
using wftest::ScratchLog;
using wftest::ScriptedWorkflow;

namespace {

const int kBootstrapper = 0x232AEA8;
const int kLightBootstrapper = 0x4394AC9D;

bool mutexHeld(int id) { return AMBRELUtils::SystemLevelMutex::IsLocked(id); }
bool lightBootstrapperHeld() {
    return AMBRELUtils::NativeLock::IsLocked(kLightBootstrapper, 1, AMBRELUtils::kLockTypeTmp, nullptr,
                                             false);
}

// One lock held by wf-lock-tool until this object goes.
class HeldLock {
public:
    HeldLock(const std::string& kind, int id, int initial = 1) {
        const std::string ready = dir_ / "ready";
        std::string command = std::string(WF_LOCK_TOOL) + " hold " + kind + " " + std::to_string(id);
        if (kind == "native") command += " " + std::to_string(initial);
        pipe_ = popen((command + " '" + ready + "'").c_str(), "w");
        for (int i = 0; pipe_ && i < 1000 && access(ready.c_str(), F_OK) != 0; ++i) usleep(10000);
        held_ = access(ready.c_str(), F_OK) == 0;
    }
    ~HeldLock() {
        if (pipe_) pclose(pipe_);
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    bool held() const { return held_; }

private:
    lftest::ScratchDir dir_;
    FILE* pipe_ = nullptr;
    bool held_ = false;
};

// What the tool sees from its own process.
std::string toolSees(const std::string& kindAndId) {
    FILE* out = popen((std::string(WF_LOCK_TOOL) + " test " + kindAndId).c_str(), "r");
    if (!out) return "";
    char line[32] = {};
    std::string text = std::fgets(line, sizeof line, out) ? line : "";
    pclose(out);
    return text;
}

std::string field(const std::string& data, const std::string& xpath) {
    std::string value;
    getMessageFieldValue(data, xpath, value);
    return value;
}

struct LockRun {
    wftest::ScopedMutexSets sets;
    ConfigXml config;
    ESDMetaData metadata{&config};
    RecordingGateway recorder;
    ScriptedWorkflow workflow{&config, recorder.gateway(), &metadata};
    LockRun() { recorder.setWorkflow(&workflow); }
    ~LockRun() {
        workflow.waitForWorkflowThread();
        recorder.waitDelivered();
        recorder.setWorkflow(nullptr);
    }
};

}  // namespace

TEST(InstallerLocks, AHeldLockOfAnotherInstallerLeavesNoLockOfThisRunHeld) {
    struct Case {
        const char* kind;
        int id;
        int initial;
        const char* line;
        int alert;
    } cases[] = {
        {"mutex", kBootstrapper, 1, "Failed to acquire Bootstrapper Lock", 81},
        {"native", kLightBootstrapper, 1, "Failed to acquire LBS Lock", 81},
        {"mutex", 0x12DFD5E, 1, "ORVEL installation is going on", 81},
        {"mutex", 0x7D026448, 1, "MARL workflow is going on", 81},
        {"mutex", 0x66CC2671, 1, "QV workflow is going on", 81},
        {"native", 0x856E61, 255, "ZEB workflow is going on", 82},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ScratchLog log;
        LockRun run;
        HeldLock other(c.kind, c.id, c.initial);
        ASSERT_TRUE(other.held());
        EXPECT_EQ(WorkflowManager::acquireLocks(&run.workflow), 4);
        EXPECT_TRUE(log.has(c.line));
        // Both locks of this run are free again (the one the other holds aside).
        if (c.id != kBootstrapper) {
            EXPECT_FALSE(mutexHeld(kBootstrapper));
        }
        if (c.id != kLightBootstrapper) {
            EXPECT_FALSE(lightBootstrapperHeld());
        }

        AMBRELUtils::EventUtils::SetEvnt(run.workflow.userActionEvent());  // the user has answered
        WorkflowManager::showAnotherInstallerRunningAlert(&run.workflow);
        ASSERT_EQ(run.recorder.sent().size(), 1u);
        const wftest::Sent alert = run.recorder.sent()[0];
        EXPECT_EQ(alert.name, "orvelInstallError");
        EXPECT_EQ(field(alert.data, "/messageData/errorData/errorCode"), std::to_string(c.alert));
        EXPECT_EQ(field(alert.data, "/messageData/errorData/isResumable"), "false");
    }
}

namespace {

// 0 -> 6 -> 37 -> 45 with the alert 10 on event 4, as the install graphs go.
void lockGraph(ScriptedWorkflow& w, std::atomic<bool>* heldAtRelease) {
    w.setState(0, [](ScriptedWorkflow&) { return -1; });
    w.setState(6, [](ScriptedWorkflow& s) { return WorkflowManager::acquireLocks(&s); });
    w.setState(10, [](ScriptedWorkflow& s) { return WorkflowManager::showAnotherInstallerRunningAlert(&s); });
    w.setState(37, [heldAtRelease](ScriptedWorkflow& s) {
        *heldAtRelease = toolSees("mutex " + std::to_string(kBootstrapper)) == "locked\n" &&
                         toolSees("native " + std::to_string(kLightBootstrapper) + " 1") == "locked\n";
        return WorkflowManager::releaseLocks(&s);
    });
    w.setState(45, [](ScriptedWorkflow& s) { return WorkflowManager::terminateState(&s); });
    w.setRows({{0, -1, 6}, {6, 4, 10}, {6, -1, 37}, {37, -1, 45}});
}

}  // namespace

TEST(InstallerLocks, TheAlertEndsOnlyByCancel) {
    LockRun run;
    HeldLock other("mutex", kBootstrapper);
    ASSERT_TRUE(other.held());
    std::atomic<bool> unused{false};
    lockGraph(run.workflow, &unused);
    run.workflow.startWorkflow(true);
    run.recorder.deliver("UILoaded");
    ASSERT_TRUE(run.recorder.waitFor(kTargetView, "orvelInstallError"));
    run.recorder.deliver("retryClicked");
    run.recorder.waitDelivered();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(run.workflow.ran(), (std::vector<int>{0, 6, 10}));
    EXPECT_EQ(run.recorder.sentNames(), (std::vector<std::string>{"0:orvelInstallError"}));
    run.recorder.deliver("cancelClicked");
    run.workflow.waitForWorkflowThread();
    EXPECT_EQ(run.recorder.sentNames(),
              (std::vector<std::string>{"0:orvelInstallError", "0:showQuittingScreen", "0:quit", "2:quit"}));
    EXPECT_FALSE(lightBootstrapperHeld());
}

TEST(InstallerLocks, FreeLocksStayHeldUntilTheyAreReleased) {
    LockRun run;
    std::atomic<bool> heldAtRelease{false};
    lockGraph(run.workflow, &heldAtRelease);
    run.workflow.startWorkflow(true);
    run.recorder.deliver("UILoaded");
    ASSERT_TRUE(run.recorder.waitFor(kTargetPeer, "quit"));
    run.workflow.waitForWorkflowThread();
    EXPECT_EQ(run.workflow.ran(), (std::vector<int>{0, 6, 37, 45}));
    EXPECT_TRUE(heldAtRelease);
    EXPECT_FALSE(mutexHeld(kBootstrapper));
    EXPECT_FALSE(lightBootstrapperHeld());
}

TEST(InstallerLocks, CancelAfterTheLocksReleasesThem) {
    LockRun run;
    run.workflow.setState(0, [](ScriptedWorkflow&) { return -1; });
    run.workflow.setState(6, [](ScriptedWorkflow& s) { return WorkflowManager::acquireLocks(&s); });
    run.workflow.setState(4, [](ScriptedWorkflow& s) { return s.waitForUser(); });
    run.workflow.setRows({{0, -1, 6}, {6, -1, 4}});
    run.workflow.startWorkflow(true);
    run.recorder.deliver("UILoaded");
    for (int i = 0; i < 500 && run.workflow.ran().size() < 3; ++i) usleep(10000);
    EXPECT_TRUE(mutexHeld(kBootstrapper));
    run.recorder.deliver("cancelClicked");
    run.workflow.waitForWorkflowThread();
    EXPECT_FALSE(mutexHeld(kBootstrapper));
    EXPECT_FALSE(lightBootstrapperHeld());
}
