// The worker's loop: retry, the generic error, cancel and a second start.
// Workflows open the installers' shared locks, so these run one at a time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "core/ApplicationContext.h"
#include "core/ConfigXml.h"
#include "core/ESDMetaData.h"
#include "testing/support/ScratchDir.h"
#include "utils/XMLParser1.h"
#include "utils/logging/Logger.h"
#include "workflow/AnalyticsManager.h"
#include "workflow/tests/ScriptedWorkflow.h"
#include "workflow/tests/WorkflowTestKit.h"

using wftest::RecordingGateway;
using wftest::ScriptedWorkflow;
using wftest::ServicesScript;

namespace {

// The run's log at debug level in a scratch home, for the scope.
struct DebugLog {
    lftest::ScratchDir home;
    lftest::ScopedEnv env{"TRV_CONSOLE_HOME", home.path()};
    DebugLog() {
        std::filesystem::create_directories(home / "Library/Logs");
        lftest::WriteFile(home / "Library/Logs/qup.debug", "");
        ApplicationContext::getInstance();
    }
    ~DebugLog() { ApplicationContext::deleteInstance(); }
    // Everything logged so far (closes the log).
    std::string text() {
        ApplicationContext::deleteInstance();
        return lftest::ReadFile(home / "Library/Logs/Lumenfield/Orvel/TarvoDownload/QVInstaller.log");
    }
};

size_t count(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

struct FrameRun {
    ConfigXml config;
    ESDMetaData metadata{&config};
    RecordingGateway recorder;
    ScriptedWorkflow workflow;

    explicit FrameRun(AnalyticsManager* analytics = nullptr)
        : workflow(&config, recorder.gateway(), &metadata, kModeProductInstall, analytics) {
        recorder.setWorkflow(&workflow);
    }
    ~FrameRun() {
        workflow.waitForWorkflowThread();
        recorder.waitDelivered();
        recorder.setWorkflow(nullptr);
    }
    void start() {
        workflow.startWorkflow(true);
        recorder.deliver("UILoaded");
    }
};

std::string field(const std::string& data, const std::string& xpath) {
    AMBRELUtils::XMLParser1 parser;
    std::string value;
    if (parser.initWithXMLString(data)) parser.stringValueForXQuery(xpath, value);
    return value;
}

}  // namespace

TEST(WorkflowFrame, ARetryRunsTheSameStateAgainAfterTellingTheView) {
    DebugLog log;
    ambrel::Logger analyticsLog("frame-test");
    AnalyticsManager analytics(kModeProductInstall, &analyticsLog, nullptr, nullptr, nullptr);
    FrameRun run(&analytics);
    int calls = 0;
    run.workflow.setState(0, [&](ScriptedWorkflow&) { return ++calls == 1 ? 15 : -1; });
    run.workflow.setState(45, [](ScriptedWorkflow& w) { return WorkflowManager::terminateState(&w); });
    run.workflow.setRows({{0, -1, 45}});
    run.start();
    ASSERT_TRUE(run.recorder.waitFor(kTargetView, "quit"));
    run.workflow.waitForWorkflowThread();
    EXPECT_EQ(run.workflow.ran(), (std::vector<int>{0, 0, 45}));
    std::vector<wftest::Sent> sent = run.recorder.sent();
    ASSERT_GE(sent.size(), 1u);
    EXPECT_EQ(sent[0].name, "isRetryDone");
    EXPECT_EQ(sent[0].data, "");
    // The end of the run: the view first, then the helper.
    EXPECT_EQ(run.recorder.sentNames(), (std::vector<std::string>{"0:isRetryDone", "0:quit", "2:quit"}));
    // Tracked once, for the round that moved on: not for the retry.
    const std::string text = log.text();
    EXPECT_EQ(count(text, "Sent state transition event with current state: 0, current state pos: 1."), 1u) << text;
    EXPECT_EQ(count(text, "Sent state transition event with current state: 45, current state pos: 0."), 1u);
    EXPECT_EQ(count(text, "Sent state transition event"), 2u);
}

TEST(WorkflowFrame, AnEventWithoutARowShowsTheGenericErrorAndWaitsForTheUser) {
    FrameRun run;
    run.workflow.setState(0, [](ScriptedWorkflow&) { return 99; });
    run.workflow.setState(1, [](ScriptedWorkflow&) { return -1; });
    run.workflow.setRows({{0, -1, 1}});
    run.start();
    ASSERT_TRUE(run.recorder.waitFor(kTargetView, "genericError"));
    const std::string data = run.recorder.sent().back().data;
    EXPECT_EQ(field(data, "/messageData/errorData/errorCode"), "1");
    EXPECT_EQ(field(data, "/messageData/errorData/isResumable"), "false");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(run.workflow.ran(), (std::vector<int>{0}));
    EXPECT_TRUE(run.workflow.isRunning());  // waiting for the user
    run.recorder.deliver("cancelClicked");  // the error screen's answer
    run.workflow.waitForWorkflowThread();
    EXPECT_EQ(run.workflow.ran(), (std::vector<int>{0}));
    EXPECT_EQ(run.recorder.sentNames(),
              (std::vector<std::string>{"0:genericError", "0:showQuittingScreen", "0:quit", "2:quit"}));
}

TEST(WorkflowFrame, AHandlerThatThrowsEndsInTheGenericErrorToo) {
    FrameRun run;
    run.workflow.setState(0, [](ScriptedWorkflow&) -> int { throw std::runtime_error("refused"); });
    run.workflow.setState(1, [](ScriptedWorkflow&) { return -1; });
    run.workflow.setRows({{0, -1, 1}});
    run.start();
    ASSERT_TRUE(run.recorder.waitFor(kTargetView, "genericError"));
    run.recorder.deliver("cancelClicked");
    run.workflow.waitForWorkflowThread();
    EXPECT_EQ(run.workflow.ran(), (std::vector<int>{0}));
    EXPECT_EQ(run.recorder.sentNames(),
              (std::vector<std::string>{"0:genericError", "0:showQuittingScreen", "0:quit", "2:quit"}));
}

TEST(WorkflowFrame, APackageDownloadWithoutAPackageStopsAtTheExpiredScreen) {
    // The real graph: with the network there the package download passes its
    // proxy, network and feature states and reaches the package check (26),
    // where a missing package reads as expired.
    ServicesScript script;
    wftest::ScopedMutexSets sets;
    workflowServices().checkNetworkStatus = [](const std::string&, const std::string&) { return 0u; };
    ConfigXml config;
    ESDMetaData metadata(&config);
    RecordingGateway recorder;
    WorkflowManager workflow(&config, kModeNimboPackageDownload, recorder.gateway(), nullptr, &metadata);
    recorder.setWorkflow(&workflow);
    workflow.startWorkflow(true);
    recorder.deliver("UILoaded");
    ASSERT_TRUE(recorder.waitFor(kTargetView, "showPackageExpiredScreen"));
    EXPECT_EQ(workflow.stateMachine().getCurrentState(), 26);
    recorder.deliver("cancelClicked");
    workflow.waitForWorkflowThread();
    recorder.waitDelivered();
    recorder.setWorkflow(nullptr);
    EXPECT_EQ(recorder.sentNames(), (std::vector<std::string>{"2:setProxyCredentials", "0:showPackageExpiredScreen",
                                                              "0:showQuittingScreen", "0:quit", "2:quit"}));
}

TEST(WorkflowFrame, CancelEndsAWaitAndTakesTheCancelRoad) {
    FrameRun run;
    run.workflow.setState(0, [](ScriptedWorkflow& w) { return w.waitForUser(); });
    run.workflow.setState(1, [](ScriptedWorkflow&) { return -1; });
    run.workflow.setRows({{0, -1, 1}});
    run.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    run.recorder.deliver("cancelClicked");
    ASSERT_TRUE(run.recorder.waitFor(kTargetPeer, "quit"));
    run.workflow.waitForWorkflowThread();
    EXPECT_EQ(run.workflow.ran(), (std::vector<int>{0}));  // the loop left before state 1
    EXPECT_EQ(run.recorder.sentNames(),
              (std::vector<std::string>{"0:showQuittingScreen", "0:quit", "2:quit"}));
    EXPECT_TRUE(run.workflow.isCancelled());
    EXPECT_FALSE(run.recorder.gateway()->isActive());
}

TEST(WorkflowFrame, RetryWhileAnotherInstallerRunsChangesNothing) {
    FrameRun run;
    std::atomic<int> returned{-100};
    run.workflow.setState(0, [](ScriptedWorkflow&) { return -1; });
    run.workflow.setState(10, [&](ScriptedWorkflow& w) {
        returned = w.waitForUser();
        return returned.load();
    });
    run.workflow.setRows({{0, -1, 10}});
    run.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(run.workflow.stateMachine().getCurrentState(), 10);
    run.recorder.deliver("retryClicked");
    ASSERT_TRUE(run.recorder.waitDelivered());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(returned.load(), -100);  // still waiting
    EXPECT_EQ(run.workflow.pendingEvent(), -1);
    EXPECT_TRUE(run.recorder.sent().empty());
    run.recorder.deliver("cancelClicked");
    run.workflow.waitForWorkflowThread();
}

TEST(WorkflowFrame, ASecondStartThrowsAndLeavesTheFirstRunAlone) {
    DebugLog log;
    FrameRun run;
    run.workflow.setState(0, [](ScriptedWorkflow& w) { return w.waitForUser(); });
    run.workflow.setState(45, [](ScriptedWorkflow& w) { return WorkflowManager::terminateState(&w); });
    run.workflow.setRows({{0, -1, 45}});
    run.start();
    EXPECT_THROW(run.workflow.startWorkflow(true), std::exception);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    run.recorder.deliver("keepUninstallPreferencesClicked");  // wakes the first run's wait
    ASSERT_TRUE(run.recorder.waitFor(kTargetPeer, "quit"));
    run.workflow.waitForWorkflowThread();
    EXPECT_EQ(run.workflow.ran(), (std::vector<int>{0, 45}));
    // One warning line, naming the running thread.
    const std::string text = log.text();
    const size_t at = text.find("StartWorkflow: thread (");
    ASSERT_NE(at, std::string::npos) << text;
    const std::string line = text.substr(text.rfind('\n', at) + 1, text.find('\n', at) - text.rfind('\n', at) - 1);
    EXPECT_NE(line.find("| [WARN] |"), std::string::npos) << line;
    EXPECT_NE(line.find(") is already running"), std::string::npos) << line;
    EXPECT_EQ(count(text, "is already running"), 1u);
}
