// What each view and helper message leaves behind for the states.
// Workflows open the installers' shared locks, so these run one at a time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "core/ConfigXml.h"
#include "core/ESDMetaData.h"
#include "core/MessageData.h"
#include "utils/EventUtils.h"
#include "workflow/tests/FakeProfile.h"
#include "workflow/tests/ScriptedWorkflow.h"
#include "workflow/tests/WorkflowTestKit.h"

using AMBRELUtils::EventUtils;
using wftest::RecordingGateway;
using wftest::ScriptedWorkflow;

namespace {

// 0 when the event was set, 1 when a 200 ms wait timed out.
int waited(void* event) { return EventUtils::WaitforEvent(event, 200); }

struct Fixture {
    ConfigXml config;
    ESDMetaData metadata{&config};
    RecordingGateway recorder;
    std::unique_ptr<ScriptedWorkflow> workflow;

    explicit Fixture(ApplicationMode mode = kModeProductInstall) {
        workflow.reset(new ScriptedWorkflow(&config, recorder.gateway(), &metadata, mode));
    }
    ~Fixture() {
        if (workflow) workflow->waitForWorkflowThread();
    }
};

}  // namespace

TEST(WorkflowMessages, ViewAnswersSetTheirFieldsAndWakeTheirEvent) {
    struct Case {
        const char* name;
        std::string data;
        int pending;        // pending event afterwards
        bool wakesUser;     // else the helper event
    } cases[] = {
        {"signInError", getMessageXMLForData("errorType", "proxyError"), 1, true},
        {"signInError", getMessageXMLForData("errorType", "networkError"), 3, true},
        {"browserSignInError", getMessageXMLForData("errorType", "browserSignInFail"), 21, true},
        {"browserSignInError", getMessageXMLForData("errorType", "other"), 3, true},
        {"qvLaunchProduct", "", 14, true},
        {"updateNowClicked", "", 16, true},
        {"locationRetryClicked", getMessageXMLForData("installLocation", ""), 15, false},
        {"updateIsAvailable", getMessageXMLForData("updateInfo", "<u>1</u>"), 18, false},
        {"noUpdateAvailable", "", 17, false},
        {"signInError", "<not xml", 3, true},  // unparsable data reads as empty fields
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.data);
        Fixture f;
        f.config.setProductInstallLocation("/old");
        f.workflow->handleMessage(c.name, c.data);
        EXPECT_EQ(f.workflow->pendingEvent(), c.pending);
        EXPECT_EQ(waited(f.workflow->userActionEvent()), c.wakesUser ? 0 : 1);
        EXPECT_EQ(waited(f.workflow->helperActionEvent()), c.wakesUser ? 1 : 0);
        if (std::string(c.name) == "locationRetryClicked") {
            EXPECT_EQ(f.config.getProductInstallLocation(), "");
        }
        if (std::string(c.name) == "updateIsAvailable") {
            EXPECT_EQ(f.workflow->getUpdateInfo(), "<u>1</u>");
        }
    }
}

TEST(WorkflowMessages, AnswersKeepOldValuesForEmptyFieldsAndCompareExactly) {
    Fixture f;
    f.config.setProductInstallLocation("/Applications/Old");
    f.config.setProductInstallLanguage("fr_FR");
    f.workflow->handleMessage("installOptionsContinueClicked",
                              getMessageXMLForData({{"installLocation", ""}, {"installLanguage", "de_DE"}}));
    EXPECT_EQ(f.config.getProductInstallLocation(), "/Applications/Old");
    EXPECT_EQ(f.config.getProductInstallLanguage(), "de_DE");

    // The answer is kept for the waiting sign-in state, which is woken at once.
    f.workflow->handleMessage("signInComplete",
                              getMessageXMLForData({{"code", "c-1"}, {"isBrowserSignIn", "TRUE"}}));
    EXPECT_FALSE(f.workflow->isBrowserSignIn());
    EXPECT_EQ(EventUtils::WaitforEvent(f.workflow->userActionEvent(), 5000), 0);
    f.workflow->handleMessage("signInComplete",
                              getMessageXMLForData({{"code", "c-2"}, {"isBrowserSignIn", "true"}}));
    EXPECT_TRUE(f.workflow->isBrowserSignIn());
    EXPECT_EQ(EventUtils::WaitforEvent(f.workflow->userActionEvent(), 5000), 0);

    f.workflow->handleMessage("keepUninstallPreferencesClicked", "");
    EXPECT_TRUE(f.workflow->keepUninstallPreferences());
    f.workflow->handleMessage("removeUninstallPreferencesClicked", "");
    EXPECT_FALSE(f.workflow->keepUninstallPreferences());

    f.workflow->handleMessage("proxyAlertLoginButtonClicked",
                              getMessageXMLForData({{"userName", "u"}, {"password", "p"}, {"rememberMe", "true"}}));
    std::string user, password, remember;
    f.workflow->getProxyCredentials(user, password, remember);
    EXPECT_EQ(user + "|" + password + "|" + remember, "u|p|true");
    // The login hands the credentials to the helper at once.
    EXPECT_EQ(f.recorder.sentNames(), (std::vector<std::string>{"2:setProxyCredentials"}));
    f.recorder.clearSent();

    // Unknown names and names in another case change nothing.
    EventUtils::WaitforEvent(f.workflow->userActionEvent(), 0);
    EventUtils::WaitforEvent(f.workflow->helperActionEvent(), 0);
    for (const char* name : {"QvInstallComplete", "uiloaded", "somethingElse", "uiLoadError"}) {
        f.workflow->handleMessage(name, "");
    }
    EXPECT_EQ(f.workflow->pendingEvent(), -1);
    EXPECT_EQ(waited(f.workflow->userActionEvent()), 1);
    EXPECT_EQ(waited(f.workflow->helperActionEvent()), 1);
    EXPECT_TRUE(f.recorder.sent().empty());
}

TEST(WorkflowMessages, ASignInAnswerIsHandedOverByTheWaitingStateOnTheWorker) {
    wftest::ScopedFakeProfile fake;
    wftest::fakeProfile().loginUrl = "https://signin.test/page";
    // A slow identity service.
    wftest::fakeProfile().whileStoring = [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); };
    for (bool browser : {false, true}) {
        SCOPED_TRACE(browser ? "browser" : "embedded");
        wftest::fakeProfile().ssoUrls = true;
        wftest::fakeProfile().handOvers = 0;
        Fixture f;
        std::thread::id worker;
        std::promise<int> result;
        std::thread state([&] {
            worker = std::this_thread::get_id();
            result.set_value(browser ? WorkflowManager::showBrowserSignInScreen(f.workflow.get())
                                     : WorkflowManager::showSignInScreen(f.workflow.get()));
        });
        ASSERT_TRUE(f.recorder.waitFor(kTargetView, browser ? "showBrowserOZMScreen" : "showOZMScreen"));
        // The view's thread is back at once, before the facade was called.
        const auto start = std::chrono::steady_clock::now();
        f.workflow->handleMessage("signInComplete", getMessageXMLForData({{"code", "c-1"}}));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
        std::future<int> returned = result.get_future();
        EXPECT_EQ(returned.get(), 2);
        state.join();
        EXPECT_EQ(wftest::fakeProfile().handOvers, 1);
        EXPECT_EQ(wftest::fakeProfile().code, "c-1");
        EXPECT_EQ(wftest::fakeProfile().storedOn, worker);
    }
}

TEST(WorkflowMessages, SuiteOptionsSelectOnlyTheProductsTheyName) {
    Fixture f(kModeSuiteInstall);
    SingleProductData* a = f.metadata.getNewSingleProductObject();
    a->korrCode = "AAA";
    a->platform = "osx10-64";
    a->verrinVersion = "1.0";
    a->installSize = "100";
    SingleProductData* b = f.metadata.getNewSingleProductObject();
    b->korrCode = "BBB";
    b->platform = "osx10-64";
    b->verrinVersion = "2.0";
    b->installSize = "300";
    f.workflow->handleMessage(
        "suiteOptionsContinueClicked",
        "<messageData><installLocation>/Apps</installLocation><productDetails><AAA-osx10-64-1.0>"
        "<isSelected>false</isSelected></AAA-osx10-64-1.0></productDetails></messageData>");
    EXPECT_EQ(a->isSelected, "false");
    EXPECT_EQ(b->isSelected, "true");  // no node: unchanged
    EXPECT_EQ(f.config.getProductInstallLocation(), "/Apps");
    EXPECT_FLOAT_EQ(b->progressContribution, 1.0f);  // the one selected product takes it all
    EXPECT_EQ(waited(f.workflow->userActionEvent()), 0);
}

TEST(WorkflowMessages, CompletionsMoveTheCurrentProductInOrder) {
    Fixture f;
    SingleProductData* a = f.metadata.getNewSingleProductObject();
    SingleProductData* b = f.metadata.getNewSingleProductObject();
    SingleProductData* c = f.metadata.getNewSingleProductObject();
    // The run waits in its first state while the helper reports.
    std::atomic<SingleProductData*> first{nullptr};
    f.workflow->setState(0, [&](ScriptedWorkflow& w) {
        first = f.metadata.getCurrentProduct();
        return w.waitForUser();
    });
    f.workflow->setState(45, [](ScriptedWorkflow& w) { return WorkflowManager::terminateState(&w); });
    f.workflow->setRows({{0, -1, 45}});
    f.recorder.setWorkflow(f.workflow.get());
    f.workflow->startWorkflow(true);
    f.recorder.deliver("UILoaded");
    while (!first.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(first.load(), a);  // the run starts at the first product
    f.recorder.deliver("qvInstallComplete");
    f.recorder.deliver("skipClicked");
    ASSERT_TRUE(f.recorder.waitDelivered());
    EXPECT_EQ(f.metadata.getCurrentProduct(), c);
    EXPECT_TRUE(a->isCompleted);
    EXPECT_TRUE(b->isSkipped);
    EXPECT_FALSE(b->isCompleted);
    f.recorder.deliver("thirdPartyInstallComplete");
    ASSERT_TRUE(f.recorder.waitDelivered());
    EXPECT_TRUE(c->isCompleted);
    EXPECT_EQ(f.metadata.getCurrentProduct(), nullptr);
    f.recorder.deliver("qvInstallComplete");  // nothing left to move
    f.recorder.deliver("UILoaded");           // ends the waiting state
    ASSERT_TRUE(f.recorder.waitFor(kTargetPeer, "quit"));
    f.workflow->waitForWorkflowThread();
    f.recorder.setWorkflow(nullptr);
}

TEST(WorkflowMessages, HelperErrorsReachTheViewUnchangedWithoutWakingTheWorker) {
    Fixture f;
    const std::string data = getMessageXMLForError(116, true, "https://help.example/x", "d\xc3\xa9tail");
    for (const char* name : {"qvInstallError", "orvelInstallError", "thirdPartyInstallError", "qvUninstallError",
                             "qvCheckForUpdateError", "qvLaunchError", "launchSelfError", "genericError",
                             "orvelUninstallError"}) {
        SCOPED_TRACE(name);
        f.workflow->handleMessage(name, data);
        std::vector<wftest::Sent> sent = f.recorder.sent();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back().target, kTargetView);
        EXPECT_EQ(sent.back().name, name);
        EXPECT_EQ(sent.back().data, data);
        EXPECT_EQ(waited(f.workflow->helperActionEvent()), 1);
    }
}

TEST(WorkflowMessages, AMessageWithoutAWaiterLeavesItsEventSet) {
    Fixture f;
    f.workflow->handleMessage("conflictingProcessRunning", "<messageData><p>Tool</p></messageData>");
    EXPECT_EQ(f.workflow->getConflictingProcesses(), "<messageData><p>Tool</p></messageData>");
    // Later, a state's wait returns at once.
    EXPECT_EQ(EventUtils::WaitforEvent(f.workflow->helperActionEvent(), 0), 0);
    f.workflow->handleMessage("cancelClicked", "");
    EXPECT_TRUE(f.workflow->isCancelled());
    EXPECT_EQ(EventUtils::WaitforEvent(f.workflow->userActionEvent(), 0), 0);
    EXPECT_EQ(EventUtils::WaitforEvent(f.workflow->helperActionEvent(), 0), 0);
    EXPECT_EQ(f.recorder.sentNames(), (std::vector<std::string>{"0:showQuittingScreen"}));
}
