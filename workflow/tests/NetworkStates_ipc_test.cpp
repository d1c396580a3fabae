// Proxy credentials, the network check and the sign-in states against a
// scripted connectivity test and sign-in facade.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/ConfigXml.h"
#include "core/ESDMetaData.h"
#include "core/MessageData.h"
#include "utils/EventUtils.h"
#include "utils/XMLParser1.h"
#include "workflow/AnalyticsCalls.h"
#include "workflow/AnalyticsManager.h"
#include "workflow/tests/AnalyticsTestKit.h"
#include "workflow/tests/FakeProfile.h"
#include "workflow/tests/ScriptedWorkflow.h"
#include "workflow/tests/WorkflowTestKit.h"

using wftest::fakeProfile;
using wftest::RecordingGateway;
using wftest::ScopedFakeProfile;
using wftest::ScratchLog;
using wftest::ScriptedWorkflow;
using wftest::ServicesScript;

namespace {

// The statuses the connectivity test answers, in turn; the last repeats.
std::vector<unsigned int> g_statuses;
// How many calls scriptedStatus has answered, and so the index of the next status. It carries over
// from test to test unless set back to 0; NetworkRun does that, and a test without one must do it
// itself.
size_t g_calls = 0;
// User and password of the latest connectivity test, joined by a bar. Nothing clears it, so it
// means something only after a check in the same test.
std::string g_lastCredentials;
// Stands in for the connectivity test through workflowServices(). With {190, 0} the first call
// answers 190 and each later one 0. g_statuses must hold at least one entry: on an empty list
// size() - 1 wraps around and the index runs far out of bounds.
unsigned int scriptedStatus(const std::string& user, const std::string& password) {
    g_lastCredentials = user + "|" + password;
    unsigned int status = g_statuses[g_calls < g_statuses.size() ? g_calls : g_statuses.size() - 1];
    ++g_calls;
    return status;
}

std::vector<int> g_status;
// Keeps the codes of the "status" calls alone, in order, so that other analytics calls of a
// handler don't disturb a comparison with {1} or {0}.
void recordStatus(const wfanalytics::Call& call) {
    if (call.what == "status") g_status.push_back(call.code);
}

std::string field(const std::string& data, const std::string& xpath) {
    std::string value;
    getMessageFieldValue(data, xpath, value);
    return value;
}

// One workflow with its scripted surroundings. The member order matters: metadata takes the
// address of config, and workflow, declared last, is destroyed first, while the config, metadata
// and recorder it was given still exist.
struct NetworkRun {
    ServicesScript services;
    ScopedFakeProfile facade;
    ConfigXml config;
    ESDMetaData metadata{&config};
    RecordingGateway recorder;
    std::unique_ptr<ScriptedWorkflow> workflow;

    // The script and the hooks are in place before the workflow is built. An empty statuses list
    // is not allowed, see scriptedStatus.
    explicit NetworkRun(ApplicationMode mode = kModeProductInstall,
                        std::vector<unsigned int> statuses = {0}) {
        g_statuses = std::move(statuses);
        g_calls = 0;
        g_status.clear();
        workflowServices().checkNetworkStatus = &scriptedStatus;
        wfanalytics::setObserverForTesting(&recordStatus);
        workflow.reset(new ScriptedWorkflow(&config, recorder.gateway(), &metadata, mode));
        recorder.setWorkflow(workflow.get());
    }
    // First the workflow's thread ends, so that it sends nothing more; then the answers under way
    // are handed over, as they go to the workflow; only then does the recorder let go of it.
    // Detaching earlier could leave a delivery without its receiver.
    ~NetworkRun() {
        workflow->waitForWorkflowThread();
        recorder.waitDelivered();
        recorder.setWorkflow(nullptr);
        wfanalytics::setObserverForTesting(nullptr);
    }
    // Runs one handler as if the user had already answered its wait.
    int runAnswered(int (*handler)(void*)) {
        // The handler runs on the test's own thread, so nobody could answer while it waits. With
        // the event set beforehand its wait ends at once; a handler that never waits is not
        // affected.
        AMBRELUtils::EventUtils::SetEvnt(workflow->userActionEvent());
        return handler(workflow.get());
    }
};

}  // namespace

// The status alone does not decide: 65 gives event 3 and switches analytics off in a product
// install, but in an update it shows the no-network screen, returns -1 and leaves analytics as
// they were. The proxy statuses 190 and 191 show the alert in both modes tried here.
TEST(NetworkStates, TheConnectivityStatusChoosesTheRoad) {
    struct Case {
        unsigned int status;
        ApplicationMode mode;
        int event;
        // Each entry is the number of the target, a colon and the message's name: screens go to 0,
        // the credentials for the helper to 2.
        std::vector<std::string> sent;
        std::vector<int> analytics;  // switched on (1) or off (0)
    } cases[] = {
        {65, kModeProductInstall, 3, {}, {0}},
        {5, kModeSuiteInstall, 3, {}, {0}},
        {178, kModeUninstall, 3, {}, {0}},
        {65, kModeUpdate, -1, {"0:showNoNetworkScreen"}, {}},
        {66, kModeKOVProductInstall, -1, {"0:showNoNetworkScreen"}, {}},
        {68, kModeNimboPackageDownload, -1, {"0:showNoNetworkScreen"}, {}},
        {190, kModeProductInstall, -1, {"0:showProxyAlert"}, {}},
        {191, kModeUpdate, -1, {"0:showProxyAlert"}, {}},
        {0, kModeProductInstall, 2, {"2:setProxyCredentials"}, {1}},
        {404, kModeUpdate, 2, {"2:setProxyCredentials"}, {1}},  // the home page answered
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " in mode " + std::to_string(c.mode));
        // A new run for each case, so that the sent messages and g_status start empty and hold
        // this case's alone.
        NetworkRun run(c.mode, {c.status});
        EXPECT_EQ(run.runAnswered(&WorkflowManager::checkNetworkCondition), c.event);
        EXPECT_EQ(run.recorder.sentNames(), c.sent);
        EXPECT_EQ(g_status, c.analytics);
    }
}

// State 0 leads to 5, where status 190 raises the alert. The rows name no way from 5 back to 5:
// the second 5 in ran() comes from the login. The check then gets status 0, answers 2, and the row
// {5, 2, 11} ends the run.
TEST(NetworkStates, TheProxyAlertsLoginHandsTheCredentialsOnAndChecksAgain) {
    NetworkRun run(kModeProductInstall, {190, 0});
    run.workflow->setState(0, [](ScriptedWorkflow&) { return -1; });
    run.workflow->setState(5, [](ScriptedWorkflow& w) { return WorkflowManager::checkNetworkCondition(&w); });
    run.workflow->setState(11, [](ScriptedWorkflow& w) { return WorkflowManager::terminateState(&w); });
    run.workflow->setRows({{0, -1, 5}, {5, 2, 11}});
    run.workflow->startWorkflow(true);
    run.recorder.deliver("UILoaded");
    ASSERT_TRUE(run.recorder.waitFor(kTargetView, "showProxyAlert"));
    // The login answers the alert, so it is delivered only after the alert was seen. The password
    // holds characters that XML reserves; it must come out unchanged after being written into a
    // message and read back.
    run.recorder.deliver(
        "proxyAlertLoginButtonClicked",
        getMessageXMLForData({{"userName", "proxy user"}, {"password", "p<&>w"}, {"rememberMe", "false"}}));
    // The workflow's thread writes ran(), g_lastCredentials and the facade's records; they are
    // read only after it has ended.
    run.workflow->waitForWorkflowThread();
    EXPECT_EQ(run.workflow->ran(), (std::vector<int>{0, 5, 5, 11}));
    // The first check ran before the login, so these can only be the credentials the second one
    // used.
    EXPECT_EQ(g_lastCredentials, "proxy user|p<&>w");
    EXPECT_EQ(run.config.getValueForKey("proxyUserName"), "proxy user");
    EXPECT_EQ(run.config.getValueForKey("proxyPassword"), "p<&>w");
    EXPECT_EQ(fakeProfile().storedProxyUserSaved, "proxy user");
    EXPECT_EQ(fakeProfile().remember, "false");
    size_t handedOn = 0;
    for (const wftest::Sent& s : run.recorder.sent()) {
        if (s.target != kTargetPeer || s.name != "setProxyCredentials") continue;
        ++handedOn;
        EXPECT_EQ(field(s.data, "/messageData/proxyUserName"), "proxy user");
        EXPECT_EQ(field(s.data, "/messageData/proxyPassword"), "p<&>w");
    }
    EXPECT_EQ(handedOn, 2u);  // the login, then the check that found the network
    // The index pins the place in the sequence too: exactly two messages go out before this one.
    EXPECT_EQ(run.recorder.sentNames()[2], "0:isRetryDone");
}

// The user name decides which pair is taken, and the pair is never mixed. Both cases configure the
// password "cfgpw", but with an empty configured user the result is "stored|storedpw", not
// "stored|cfgpw".
TEST(NetworkStates, ProxyCredentialsComeFromTheConfigurationBeforeTheFacade) {
    struct Case {
        const char* configUser;
        const char* expected;
    } cases[] = {{"cfg", "cfg|cfgpw"}, {"", "stored|storedpw"}};
    for (const Case& c : cases) {
        NetworkRun run;
        fakeProfile().storedProxyUser = "stored";
        fakeProfile().storedProxyPassword = "storedpw";
        run.config.setValueForKey("proxyUserName", c.configUser);
        run.config.setValueForKey("proxyPassword", "cfgpw");
        EXPECT_EQ(WorkflowManager::readProxyCredentials(run.workflow.get()), -1);
        std::string user, password, remember;
        run.workflow->getProxyCredentials(user, password, remember);
        EXPECT_EQ(user + "|" + password, c.expected);
    }
}

// No case here may show a page. A silent run with a sign-in address goes on with event 2, the
// event a completed sign-in gives as well; a missing address gives 3. The row with "TRUE" and no
// address ends with the line about the address, not the silent one.
TEST(NetworkStates, SignInStatesInSilentAndWithoutAnIdentityService) {
    struct Case {
        int (*handler)(void*);
        const char* silent;
        const char* loginUrl;
        // Whether the facade yields the internal and external addresses of the browser sign-in.
        // The last row has a login address but not these, and still fails with 3.
        bool ssoUrls;
        int event;
        const char* line;
    } cases[] = {
        {&WorkflowManager::showSignInScreen, "true", "https://signin.test/", true, 2,
         "Cannot show SignIn Screen as the workflow is Silent, continuing the workflow"},
        {&WorkflowManager::showBrowserSignInScreen, "true", "https://signin.test/", true, 2,
         "Cannot show SignIn Screen as the workflow is Silent, continuing the workflow"},
        {&WorkflowManager::showSignInScreen, "TRUE", "", false, 3,
         "Empty PLOVET Url received from RYX, continuing the workflow"},
        {&WorkflowManager::showBrowserSignInScreen, "false", "", false, 3,
         "Empty PLOVET Url received from RYX, browser sign-in failed continuing the workflow"},
        {&WorkflowManager::showBrowserSignInScreen, "", "https://signin.test/", false, 3,
         "Failed to retreive WebSSO Urls, browser sign-in failed continuing the workflow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A log for each case: the first two rows expect the same line, so with a shared log the
        // second could pass on what the first wrote.
        ScratchLog log;
        NetworkRun run;
        fakeProfile().loginUrl = c.loginUrl;
        fakeProfile().ssoUrls = c.ssoUrls;
        // The fixture built its workflow before the facade's answers were set, so another is built
        // with them in place. The reset deletes the old one while the recorder still points at it;
        // setWorkflow has to follow before anything is delivered.
        run.workflow.reset(new ScriptedWorkflow(&run.config, run.recorder.gateway(), &run.metadata));
        run.recorder.setWorkflow(run.workflow.get());
        run.config.setValueForKey("isSilent", c.silent);
        EXPECT_EQ(c.handler(run.workflow.get()), c.event);
        EXPECT_TRUE(run.recorder.sent().empty());
        EXPECT_TRUE(log.has(c.line));
    }
    // The facade of this build has no sign-in page.
    ScratchLog log;
    ConfigXml config;
    ESDMetaData metadata(&config);
    RecordingGateway recorder;
    ScriptedWorkflow plain(&config, recorder.gateway(), &metadata);
    EXPECT_EQ(WorkflowManager::showSignInScreen(&plain), 3);
    // 6 is the answer for a user who is not signed in; the next test's rows lead from it to the
    // sign-in state.
    EXPECT_EQ(WorkflowManager::checkUserLoggedIn(&plain), 6);
    EXPECT_TRUE(log.has("Empty PLOVET Url received from RYX, continuing the workflow"));
}

// The road is 0, 11 (not signed in, event 6), the sign-in state, its proxy alert, the sign-in
// state again, then 19 on event 2. As with the network check, no row leads from the sign-in state
// to itself; the repeat comes from the alert's login.
TEST(NetworkStates, AProxyErrorOfTheSignInPageShowsTheAlertThenThePageAgain) {
    for (bool browser : {false, true}) {
        SCOPED_TRACE(browser ? "browser" : "embedded");
        NetworkRun run;
        fakeProfile().loginUrl = "https://signin.test/page";
        fakeProfile().ssoUrls = true;
        fakeProfile().signedIn = false;
        run.workflow.reset(new ScriptedWorkflow(&run.config, run.recorder.gateway(), &run.metadata));
        run.recorder.setWorkflow(run.workflow.get());
        const int state = browser ? 43 : 14;
        const std::string page = browser ? "showBrowserOZMScreen" : "showOZMScreen";
        run.workflow->setState(0, [](ScriptedWorkflow&) { return -1; });
        run.workflow->setState(11,
                               [](ScriptedWorkflow& w) { return WorkflowManager::checkUserLoggedIn(&w); });
        run.workflow->setState(state, [browser](ScriptedWorkflow& w) {
            return browser ? WorkflowManager::showBrowserSignInScreen(&w)
                           : WorkflowManager::showSignInScreen(&w);
        });
        // Storing comes before terminating in the same state, which accounts for the second of the
        // two handOvers counted below.
        run.workflow->setState(19, [](ScriptedWorkflow& w) {
            WorkflowManager::storeDeviceTokenAndProxyCredentials(&w);
            return WorkflowManager::terminateState(&w);
        });
        run.workflow->setRows({{0, -1, 11}, {11, 6, state}, {state, 2, 19}});
        run.workflow->startWorkflow(true);
        run.recorder.deliver("UILoaded");
        ASSERT_TRUE(run.recorder.waitFor(kTargetView, page));
        run.recorder.deliver("signInError", getMessageXMLForData("errorType", "proxyError"));
        ASSERT_TRUE(run.recorder.waitFor(kTargetView, "showProxyAlert"));
        run.recorder.deliver(
            "proxyAlertLoginButtonClicked",
            getMessageXMLForData({{"userName", "u"}, {"password", "p"}, {"rememberMe", "true"}}));
        // Waits for the second showing. Without the count the first page would satisfy the wait,
        // and signInComplete could arrive before the state waits for it again.
        ASSERT_TRUE(run.recorder.waitFor(kTargetView, page, 2));
        run.recorder.deliver("signInComplete", getMessageXMLForData({{"code", "device-code"}}));
        run.workflow->waitForWorkflowThread();
        EXPECT_EQ(run.workflow->ran(), (std::vector<int>{0, 11, state, state, 19}));
        EXPECT_EQ(fakeProfile().code, "device-code");
        // In the sign-in state when the answer arrives, and again in the store state.
        EXPECT_EQ(fakeProfile().handOvers, 2);
        EXPECT_EQ(fakeProfile().remember, "true");  // saved again when the token is stored
        // The page is the first message of the whole run: nothing is sent on the way to the
        // sign-in state. The browser page carries two addresses, the embedded one a single
        // loginURL.
        const wftest::Sent first = run.recorder.sent()[0];
        if (browser) {
            EXPECT_EQ(field(first.data, "/messageData/ozmScreenURL"), "https://signin.test/internal");
            EXPECT_EQ(field(first.data, "/messageData/ozmBrowserURL"), "https://signin.test/external");
        } else {
            EXPECT_EQ(field(first.data, "/messageData/loginURL"), "https://signin.test/page");
        }
    }
}

// Details are added to a DriverInfo root with or without a RequestInfo. XML that does not parse,
// has another root or is empty comes back exactly as it was given, with a line in the log.
TEST(NetworkStates, ProxyDetailsJoinTheDriverXml) {
    struct Case {
        const char* xml;
        bool added;
    } cases[] = {
        {"<DriverInfo/>", true},
        {"<DriverInfo><ProductInfo/><RequestInfo><ProxyUserName>old</ProxyUserName></RequestInfo></"
         "DriverInfo>",
         true},
        {"<DriverInfo><unclosed></DriverInfo>", false},
        {"<OtherRoot/>", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        ScratchLog log;
        NetworkRun run;
        // Hands the login straight to the workflow, with no thread started;
        // addProxyDetailsInDriverXml then takes the credentials from there.
        run.workflow->handleMessage("proxyAlertLoginButtonClicked",
                                    getMessageXMLForData({{"userName", "u&1"}, {"password", "<pw>"}}));
        const std::string out = run.workflow->addProxyDetailsInDriverXml(c.xml);
        if (!c.added) {
            EXPECT_EQ(out, c.xml);
            EXPECT_TRUE(log.has("Error in parsing driver XML. Proxy details not added."));
            continue;
        }
        AMBRELUtils::XMLParser1 document;
        ASSERT_TRUE(document.initWithXMLString(out));
        std::vector<std::string> users;
        int count = 0;
        // The list must hold one name: the "old" entry of the second case is replaced, not joined
        // by another. It reads back as "u&1", so it was escaped once on the way in.
        document.stringValueListForXQuery("/DriverInfo/RequestInfo/ProxyUserName", users, count);
        EXPECT_EQ(users, (std::vector<std::string>{"u&1"}));
        EXPECT_EQ(field(out, "/DriverInfo/RequestInfo/ProxyPassword"), "<pw>");
        // A query without a result counts as 0. An existing RequestInfo has to be reused, as a
        // second one would make this 2.
        EXPECT_EQ(document.getNodeListForXQuery("/DriverInfo/RequestInfo", count) ? count : 0, 1);
    }
}

// Uses a real AnalyticsManager to show that the switch works both ways within one run: 65 turns
// analytics off, and the next check, answered with 0, turns them on again.
TEST(NetworkStates, TheNetworkCheckSwitchesTheRunsAnalytics) {
    ServicesScript services;
    workflowServices().checkNetworkStatus = &scriptedStatus;
    antest::CapturingLogger logger;
    ConfigXml config;
    ESDMetaData metadata(&config);
    RecordingGateway recorder;
    AnalyticsManager analytics(kModeProductInstall, &logger, &config, &metadata, nullptr);
    WorkflowManager workflow(&config, kModeProductInstall, recorder.gateway(), &analytics, &metadata);
    g_statuses = {65, 0};
    // There is no NetworkRun here to reset the count. Left at 1 or more by an earlier test, it
    // would make the first check answer 0 instead of 65.
    g_calls = 0;
    EXPECT_EQ(WorkflowManager::checkNetworkCondition(&workflow), 3);
    EXPECT_FALSE(analytics.getAnalyticsStatus());
    EXPECT_EQ(WorkflowManager::checkNetworkCondition(&workflow), 2);
    EXPECT_TRUE(analytics.getAnalyticsStatus());
    analytics.shutdown();
}
