// The uninstall and update states against a recording gateway that answers
// for the helper and the view; the product install lock is the suite's real one.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/ConfigXml.h"
#include "core/ESDMetaData.h"
#include "core/MessageData.h"
#include "core/SingleProductData.h"
#include "testing/support/ScratchDir.h"
#include "utils/XMLParser1.h"
#include "workflow/WorkflowServices.h"
#include "workflow/tests/FakeProfile.h"
#include "workflow/tests/ScriptedWorkflow.h"
#include "workflow/tests/WorkflowTestKit.h"

using wftest::fakeProfile;
using wftest::RecordingGateway;
using wftest::ScopedFakeProfile;
using wftest::ScratchLog;
using wftest::ScriptedWorkflow;
using wftest::Sent;

namespace {

const char* const kDriver =
    "<DriverInfo><ProductInfo><KORRCode>LFSAMPLE</KORRCode><VerrinVersion>1.2.0</VerrinVersion></ProductInfo>"
    "<RequestInfo><Existing>kept</Existing></RequestInfo></DriverInfo>";

std::string field(const std::string& data, const std::string& xpath) {
    std::string value;
    getMessageFieldValue(data, xpath, value);
    return value;
}

int nodeCount(const std::string& data, const std::string& xpath) {
    AMBRELUtils::XMLParser1 document;
    int count = 0;
    if (document.initWithXMLString(data)) document.getNodeListForXQuery(xpath, count);
    return count;
}

const std::string kNewRequestInfo = "/messageData/driverXMLData/DriverInfo/RequestInfo[last()]";

std::atomic<int> gBraskChecks{0};
std::atomic<bool> gBraskAnswer{false};
bool countedBraskCheck() {
    ++gBraskChecks;
    return gBraskAnswer.load();
}

class RoadStates : public ::testing::Test {
protected:
    void make(ApplicationMode mode) {
        product = metadata.getNewSingleProductObject();
        product->korrCode = "LFSAMPLE";
        product->properties.setProperty("driverXMLData", kDriver);
        workflow.reset(new ScriptedWorkflow(&config, recorder.gateway(), &metadata, mode));
        recorder.setWorkflow(workflow.get());
    }

    std::vector<Sent> sentNamed(MessageTarget target, const std::string& name) {
        std::vector<Sent> out;
        for (const Sent& s : recorder.sent())
            if (s.target == target && s.name == name) out.push_back(s);
        return out;
    }

    lftest::ScratchDir dir;
    lftest::ScopedEnv root{"TRV_ROOT", dir / "root"};
    ScratchLog log;
    ScopedFakeProfile facade;
    wftest::ScopedMutexSets sets;
    wftest::ServicesScript services;
    ConfigXml config;
    ESDMetaData metadata{&config};
    SingleProductData* product = nullptr;
    RecordingGateway recorder;
    std::unique_ptr<ScriptedWorkflow> workflow;
};

class UninstallStates : public RoadStates {
protected:
    void SetUp() override { make(kModeUninstall); }
};

class UpdateStates : public RoadStates {
protected:
    void SetUp() override {
        make(kModeUpdate);
        config.setProductInstallLanguage("de_DE");
    }
};

TEST_F(UninstallStates, TheRequestCarriesTheUsersAnswerOnPreferences) {
    recorder.answer(kTargetPeer, "uninstallQVProduct", "qvUninstallComplete");
    const struct {
        const char* answer;
        const char* deleteUserPreferences;
    } cases[] = {{nullptr, "true"}, {"keepUninstallPreferencesClicked", "false"},
                 {"removeUninstallPreferencesClicked", "true"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer ? c.answer : "default");
        recorder.clearSent();
        if (c.answer) {
            recorder.deliver(c.answer);
            ASSERT_TRUE(recorder.waitDelivered());
        }
        EXPECT_EQ(WorkflowManager::uninstallProduct(workflow.get()), -1);
        const auto requests = sentNamed(kTargetPeer, "uninstallQVProduct");
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(field(requests[0].data, kNewRequestInfo + "/deleteUserPreferences"), c.deleteUserPreferences);
        // A new RequestInfo beside the driver's own, which is left as it was.
        EXPECT_EQ(nodeCount(requests[0].data, "/messageData/driverXMLData/DriverInfo/RequestInfo"), 2);
        EXPECT_EQ(field(requests[0].data, "/messageData/driverXMLData/DriverInfo/RequestInfo[1]/Existing"), "kept");
        EXPECT_EQ(field(requests[0].data, "/messageData/driverXMLData/DriverInfo/ProductInfo/KORRCode"), "LFSAMPLE");
        EXPECT_EQ(sentNamed(kTargetView, "updateProgress").size(), 1u);
    }
    EXPECT_FALSE(log.has("Failed to Acquire orvel installation lock."));
    EXPECT_FALSE(log.has("Failed to release orvel installation lock."));
}

TEST_F(UninstallStates, ACancelDuringTheWaitStopsTheHelperAndWaitsAgain) {
    recorder.answer(kTargetPeer, "uninstallQVProduct", "cancelClicked");
    recorder.answer(kTargetPeer, "cancelQVProduct", "qvCancelComplete");
    WorkflowManager::uninstallProduct(workflow.get());
    const auto requests = sentNamed(kTargetPeer, "uninstallQVProduct");
    const auto cancels = sentNamed(kTargetPeer, "cancelQVProduct");
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_EQ(cancels.size(), 1u);
    EXPECT_EQ(cancels[0].data, requests[0].data);
    EXPECT_TRUE(sentNamed(kTargetView, "updateProgress").empty());
    // Only the cancel's answer released the second wait.
    ASSERT_TRUE(recorder.waitDelivered());
    EXPECT_TRUE(workflow->isCancelled());
}

TEST_F(UninstallStates, TheDesktopApplicationGoesOnlyWhenNothingNeedsIt) {
    workflowServices().canUninstallBrask = &countedBraskCheck;
    recorder.answer(kTargetPeer, "uninstallOrvel", "orvelUninstallComplete");
    const std::string app = dir / "root/Applications/Utilities/Tarvo Lumenfield/Orvel/Lumenfield.app";

    lftest::WriteFile(app + "/Contents/Info.plist", "x");
    gBraskChecks = 0;
    EXPECT_EQ(WorkflowManager::uninstallOrvel(workflow.get()), -1);
    EXPECT_TRUE(recorder.sent().empty());
    EXPECT_EQ(gBraskChecks.load(), 0);
    EXPECT_TRUE(log.has("Orvel is present at path " + app + ", hence we cannot uninstall ZIM"));

    std::filesystem::remove_all(app);
    gBraskAnswer = false;
    EXPECT_EQ(WorkflowManager::uninstallOrvel(workflow.get()), -1);
    EXPECT_TRUE(recorder.sent().empty());
    EXPECT_EQ(gBraskChecks.load(), 1);
    EXPECT_TRUE(log.has("Cannot uninstall ZIM/ZQD"));

    gBraskAnswer = true;
    EXPECT_EQ(WorkflowManager::uninstallOrvel(workflow.get()), -1);
    EXPECT_EQ(recorder.sentNames(), (std::vector<std::string>{"2:uninstallOrvel"}));
    EXPECT_EQ(recorder.sent()[0].data, "");
    EXPECT_EQ(log.count("Cannot uninstall ZIM/ZQD"), 1u);
}

TEST_F(UpdateStates, TheCheckCarriesProxyLanguageAndTokenWhenThereIsOne) {
    recorder.answer(kTargetPeer, "getAvailableUpdate", "noUpdateAvailable");
    const struct {
        const char* token;
        const char* skip;
        bool checkingScreen;
    } cases[] = {{"", "false", true}, {"tok-1", "", true}, {"tok-2", "TRUE", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        recorder.clearSent();
        fakeProfile().profile.accessToken = c.token;
        config.setValueForKey("skipUpdateInfo", c.skip);
        ScriptedWorkflow fresh(&config, recorder.gateway(), &metadata, kModeUpdate);
        recorder.setWorkflow(&fresh);
        EXPECT_EQ(WorkflowManager::checkForUpdate(&fresh), 17);
        EXPECT_EQ(sentNamed(kTargetView, "showCheckingUpdateScreen").size(), c.checkingScreen ? 1u : 0u);
        const auto requests = sentNamed(kTargetPeer, "getAvailableUpdate");
        ASSERT_EQ(requests.size(), 1u);
        const std::string& data = requests[0].data;
        for (const char* name : {"ProxyUserName", "ProxyPassword", "InstallLanguage"})
            EXPECT_EQ(nodeCount(data, kNewRequestInfo + "/" + name), 1) << name;
        EXPECT_EQ(field(data, kNewRequestInfo + "/InstallLanguage"), "de_DE");
        EXPECT_EQ(nodeCount(data, kNewRequestInfo + "/userAuthenticationToken"), *c.token ? 1 : 0);
        if (*c.token) {
            EXPECT_EQ(field(data, kNewRequestInfo + "/userAuthenticationToken"), c.token);
        }
        recorder.setWorkflow(workflow.get());
    }
    EXPECT_FALSE(log.has("tok-1"));
}

TEST_F(UpdateStates, AnOfferIsStoredForTheScreenThatShowsIt) {
    recorder.answer(kTargetPeer, "getAvailableUpdate", "updateIsAvailable",
                    getMessageXMLForData("updateInfo", "<DriverInfo><ProductInfo/></DriverInfo>"));
    EXPECT_EQ(WorkflowManager::checkForUpdate(workflow.get()), 18);
    EXPECT_EQ(workflow->getUpdateInfo(), "<DriverInfo><ProductInfo/></DriverInfo>");
}

TEST_F(UpdateStates, ACancelDuringTheCheckStopsTheHelperAndWaitsAgain) {
    recorder.answer(kTargetPeer, "getAvailableUpdate", "cancelClicked");
    recorder.answer(kTargetPeer, "cancelQVProduct", "qvCancelComplete");
    WorkflowManager::checkForUpdate(workflow.get());
    const auto cancels = sentNamed(kTargetPeer, "cancelQVProduct");
    ASSERT_EQ(cancels.size(), 1u);
    EXPECT_EQ(cancels[0].data, sentNamed(kTargetPeer, "getAvailableUpdate").at(0).data);
}

TEST_F(UpdateStates, TheInstallSendsTheEditedOfferAndKeepsTheReceivedOne) {
    const std::string offer =
        "<DriverInfo><ProductInfo><KORRCode>LFSAMPLE</KORRCode><VerrinVersion>1.3.0</VerrinVersion></ProductInfo>"
        "</DriverInfo>";
    recorder.answer(kTargetPeer, "getAvailableUpdate", "updateIsAvailable", getMessageXMLForData("updateInfo", offer));
    recorder.answer(kTargetPeer, "installQVUpdate", "qvInstallComplete");
    recorder.deliver("proxyAlertLoginButtonClicked",
                     getMessageXMLForData({{"userName", "pu"}, {"password", "pp"}, {"rememberMe", "false"}}));
    ASSERT_TRUE(recorder.waitDelivered());
    ASSERT_EQ(WorkflowManager::checkForUpdate(workflow.get()), 18);
    recorder.clearSent();

    // The frame would have reset the check's pending 18 before this state.
    WorkflowManager::installProductUpdate(workflow.get());
    EXPECT_EQ(product->properties.getProperty("driverXMLData"), offer);
    const auto installs = sentNamed(kTargetPeer, "installQVUpdate");
    ASSERT_EQ(installs.size(), 1u);
    const std::string sentDriver = field(installs[0].data, "/messageData/driverXMLData");
    EXPECT_EQ(field(sentDriver, "/DriverInfo/ProductInfo/VerrinVersion"), "1.3.0");
    EXPECT_EQ(field(sentDriver, "/DriverInfo/RequestInfo/ProxyUserName"), "pu");
    EXPECT_EQ(nodeCount(sentDriver, "/DriverInfo/RequestInfo/FeaturesData"), 1);
    EXPECT_FALSE(sentNamed(kTargetView, "updateProgress").empty());
    EXPECT_TRUE(sentNamed(kTargetPeer, "cancelQVProduct").empty());
}

TEST_F(UpdateStates, ALocationRetryStopsTheInstallBeforeTheStateRunsAgain) {
    recorder.answer(kTargetPeer, "installQVUpdate", "locationRetryClicked",
                    getMessageXMLForData("installLocation", "/elsewhere"));
    recorder.answer(kTargetPeer, "cancelQVProduct", "qvCancelComplete");
    EXPECT_EQ(WorkflowManager::installProductUpdate(workflow.get()), 15);
    const auto names = recorder.sentNames();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "2:installQVUpdate");
    EXPECT_EQ(names[1], "2:cancelQVProduct");
    EXPECT_EQ(recorder.sent()[1].data, recorder.sent()[0].data);
    EXPECT_EQ(config.getProductInstallLocation(), "/elsewhere");
}

}  // namespace
