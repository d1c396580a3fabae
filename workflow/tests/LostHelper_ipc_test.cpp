// A helper that goes away while a state waits for it: the state ends as a
// failed operation of its own, and no wait on the helper outlives it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "core/MessageData.h"
#include "testing/support/MachOImage.h"
#include "workflow/tests/ScriptedWorkflow.h"
#include "workflow/tests/StatesKit.h"
#include "workflow/tests/WorkflowTestKit.h"

namespace {

using namespace std::chrono_literals;

class LostHelper : public wftest::StatesTest {
protected:
    LostHelper() {
        daxtest::MakeDirs(DesktopCommon() + "/QVBox");
        lftest::WriteFile(DesktopCommon() + "/QVBox/QVIM.dylib", lftest::imageWithVersion("5.4.0"));
        metadata_.minimumSupportedRuntimeVersion = "5.4.0";
        AddProduct("P");
        metadata_.setCurrentProduct(*metadata_.begin());
    }

    // Runs state as state 0 of a graph that ends in terminateState, until it
    // has sent request to the helper; then the helper goes.
    bool RunUntilTheHelperGoes(ApplicationMode mode, int (*state)(void*), const char* request, bool viewAnswers) {
        wftest::ScriptedWorkflow w(&config_, recorder_.gateway(), &metadata_, mode);
        recorder_.setWorkflow(&w);
        // The silent view answers the error with cancel at once.
        if (viewAnswers && !answering_) recorder_.answer(kTargetView, "genericError", "cancelClicked");
        answering_ = answering_ || viewAnswers;
        recorder_.sendPeerMessagesOverPipes();
        wftest::LocalPeer peer(recorder_);
        EXPECT_TRUE(peer.connected());
        w.setState(0, [state](wftest::ScriptedWorkflow& self) { return state(&self); });
        w.setState(45, [](wftest::ScriptedWorkflow& self) { return WorkflowManager::terminateState(&self); });
        w.setRows({{0, -1, 45}});
        w.startWorkflow(true);
        recorder_.deliver("UILoaded");
        EXPECT_TRUE(recorder_.waitFor(kTargetPeer, request)) << request;
        peer.leave();
        EXPECT_TRUE(recorder_.waitFor(kTargetView, "genericError", 1, 5s)) << request;
        if (!viewAnswers) {
            // A window waits on its error screen until the user quits.
            std::this_thread::sleep_for(300ms);
            EXPECT_TRUE(w.isRunning()) << request;
            EXPECT_FALSE(recorder_.waitFor(kTargetView, "quit", 1, 0ms)) << request;
            recorder_.deliver("cancelClicked");
        }
        const bool ended = recorder_.waitFor(kTargetView, "quit", 1, 5s);
        if (!ended) recorder_.deliver("qvCancelComplete");  // lets a wait that outlived the helper go
        w.waitForWorkflowThread();
        recorder_.waitDelivered();
        recorder_.setWorkflow(nullptr);
        EXPECT_TRUE(w.isCancelled()) << request;
        EXPECT_EQ(w.ran(), (std::vector<int>{0})) << request;  // the cancel road, not state 45
        return ended;
    }

    bool answering_ = false;
};

// Each state that waits on the helper, with the silent view's answer.
TEST_F(LostHelper, AStateWhoseHelperGoesEndsTheRunWithTheGenericError) {
    const struct {
        ApplicationMode mode;
        int (*state)(void*);
        const char* request;
    } cases[] = {
        {kModeProductInstall, &WorkflowManager::installProduct, "installQVProduct"},
        {kModeProductInstall, &WorkflowManager::installOrvel, "installOrvel"},
        {kModeUninstall, &WorkflowManager::uninstallProduct, "uninstallQVProduct"},
        {kModeUpdate, &WorkflowManager::checkForUpdate, "getAvailableUpdate"},
    };
    for (const auto& c : cases) {
        recorder_.clearSent();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(RunUntilTheHelperGoes(c.mode, c.state, c.request, true)) << c.request;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << c.request;
        const std::string error = DataOf(kTargetView, "genericError");
        EXPECT_EQ(Field(error, "errorData/errorCode"), "1") << c.request;
        EXPECT_EQ(Field(error, "errorData/isResumable"), "false") << c.request;
    }
    const std::string log = Log();
    EXPECT_NE(log.find("Lost the helper process: its pipes are closed"), std::string::npos) << log;
    EXPECT_NE(log.find("The helper process is gone in state 0; the run ends."), std::string::npos);
}

TEST_F(LostHelper, AWindowKeepsTheErrorUntilTheUserQuits) {
    EXPECT_TRUE(RunUntilTheHelperGoes(kModeProductInstall, &WorkflowManager::installProduct, "installQVProduct",
                                      false));
}

// A product launch from a finish screen that fails leaves the next click free,
// and a helper that is gone ends a launch's wait at once.
TEST_F(LostHelper, AFailedOrLostLaunchEndsItsWait) {
    Make(kModeSuiteInstall);
    auto click = [&] {
        recorder_.deliver("suiteProductLaunchClicked",
                          getMessageXMLForData({{"KorrCode", "P"}, {"VerrinVersion", "1.0"}, {"Platform", "osx10"}}));
        ASSERT_TRUE(recorder_.waitDelivered());
    };
    auto settled = [&] {
        for (int i = 0; i < 200 && workflow_->isProductLaunchRunning(); ++i) std::this_thread::sleep_for(10ms);
        return !workflow_->isProductLaunchRunning();
    };
    click();
    ASSERT_TRUE(recorder_.waitFor(kTargetPeer, "launchQVProduct"));
    recorder_.deliver("qvLaunchError", getMessageXMLForError(7, false, "", ""));
    EXPECT_TRUE(settled());
    EXPECT_EQ(Field(DataOf(kTargetView, "qvLaunchError"), "errorData/errorCode"), "7");
    click();
    ASSERT_TRUE(recorder_.waitFor(kTargetPeer, "launchQVProduct", 2));
    recorder_.deliver("qvLaunchComplete");
    EXPECT_TRUE(settled());

    wftest::LocalPeer peer(recorder_);
    ASSERT_TRUE(peer.connected());
    peer.leave();
    ASSERT_TRUE(recorder_.waitFor(kTargetView, "genericError"));
    click();
    ASSERT_TRUE(recorder_.waitFor(kTargetPeer, "launchQVProduct", 3));
    EXPECT_TRUE(settled());
}

}  // namespace
