#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "identity/frame/RyxAppLib.h"
#include "identity/frame/RyxPageMarkers.h"
#include "identity/net/HttpRequest.h"
#include "signin/tests/InstallerSignInTestEnv.h"
#include "signin/tests/OwnerDriver.h"

namespace {

using signintest::Count;
using signintest::Has;
using signintest::OwnerDriver;
using tarvo::ryxcontroller::RyxController;

class ControllerOwner : public signintest::InstallerSignInTest {
protected:
    static RyxController* controller() { return RYXWrapper::getInstance()->getRYXController(); }
    // Signs the test user in through the owner: page address, a code the
    // service issued to the SDK's client, continuation.
    bool signIn() {
        OwnerDriver::Page page;
        if (!driver_.loginPage(page)) return false;
        pageEntryUrl_ = page.entryUrl;
        const std::string code = service_.issueCode(lftest::IdentityService::testUser().userId, settings_.clientId);
        return driver_.answerPage(page, "code=" + code);
    }
    // What the next run of the installer finds: the SDK as a fresh process has it.
    static void Restart() {
        RYXWrapper::freeInstance();
        tarvo::ryx::internal::HttpRequest::Reset();
        tarvo::ryx::RyxAppLib::ResetState();
    }
    // A request of the controller holding one page description.
    unsigned long pageRequest(const std::string& description) {
        auto& map = controller()->GetRequestMap();
        const unsigned long id = map.NextRequestId();
        map.AddRequest<tarvo::ryxcontroller::AdhocWorkflowResponse>(id, {}, {}, tarvo::ryxcontroller::RequestDataAPI(0),
                                                                   {}, false, {});
        map.AddWorkflowDescription(id, description);
        return id;
    }

    OwnerDriver::Settings settings_;
    OwnerDriver driver_;
    std::string pageEntryUrl_;
};

TEST_F(ControllerOwner, StartsOnceTheFirstProfileArrivesWithTheInstallersRecord) {
    ASSERT_TRUE(started_);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(OwnerDriver::initialize(settings_));
    EXPECT_LT(controllertest::ElapsedSince(start).count(), 5000);
    EXPECT_EQ(controller()->GetCurrentUserGuid(), "");

    const tarvo::ryx::RyxAppLibConfig* config = RYXWrapper::getInstance()->getRyxAppLibConfig();
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->applicationId, "QVESD1");
    EXPECT_EQ(config->applicationVersion, "6.2.0.554");
    EXPECT_EQ(config->thirdText, "");
    EXPECT_EQ(config->clientId, "ZQ_QV_ESD_5_2");
    EXPECT_EQ(config->clientSecret, settings_.clientSecret);
    EXPECT_EQ(config->clientScope, settings_.scope);
    EXPECT_EQ(config->environment, tarvo::ryx::TarvoEnvironmentStage);
    EXPECT_EQ(config->workflowHandlingMode, 0u);
    EXPECT_FALSE(config->settingsFlag);
    EXPECT_EQ(config->settingsValue, 0u);
    EXPECT_EQ(config->resetSelector, 0u);
    EXPECT_TRUE(config->controllerFlag);
    EXPECT_EQ(config->textPair, (std::pair<std::string, std::string>()));
    EXPECT_FALSE(config->hostExternalBrowserFlag);
    EXPECT_EQ(config->helperFolder, "");
    EXPECT_FALSE(config->appSandboxed);

    const std::string log = installerLog();
    EXPECT_TRUE(Has(log, "Inside initializeRYXWrapper"));
    EXPECT_TRUE(Has(log, "The RYX Profile is initialized"));
}

TEST_F(ControllerOwner, AnSdkConfiguredBeforeItFailsAtOnce) {
    ASSERT_TRUE(started_);
    ASSERT_FALSE(tarvo::ryx::RyxAppLib::GetInstance()->SetConfig(Config(0)).status);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(OwnerDriver::initialize(settings_));
    EXPECT_LT(controllertest::ElapsedSince(start).count(), 1000);
    EXPECT_EQ(RYXWrapper::getInstance()->awaitedAnswer(), RYXWrapper::kAwaitNothing);
    EXPECT_TRUE(Has(installerLog(), "Failed to Initialize RYXWrapper"));
}

TEST_F(ControllerOwner, SignInThroughTheOwnerAnswersWhoIsSignedIn) {
    ASSERT_TRUE(started_);
    ASSERT_TRUE(OwnerDriver::initialize(settings_));
    EXPECT_EQ(controller()->GetCurrentUserGuid(), "");
    ASSERT_TRUE(signIn()) << driver_.transcript();
    const std::string token = driver_.accessToken();
    EXPECT_FALSE(token.empty()) << driver_.transcript();
    EXPECT_EQ(controller()->GetCurrentUserGuid(), lftest::IdentityService::testUser().userId);
    const auto device = controller()->GetDeviceID();
    EXPECT_EQ(device.status.value(), 0);
    EXPECT_FALSE(device.value.empty());
    const auto ozm = controller()->GetOZMDeviceID();
    EXPECT_EQ(ozm.status.value(), 0);
    EXPECT_FALSE(ozm.value.empty());

    // The next run finds the stored sign-in and its identifier.
    Restart();
    ASSERT_TRUE(OwnerDriver::initialize(settings_));
    const auto principal = tarvo::ryx::RyxAppLib::GetInstance()->GetPrincipal();
    ASSERT_FALSE(principal.status);
    ASSERT_TRUE(principal.value);
    EXPECT_EQ(controller()->GetOZMDeviceID().value, principal.value->GetIdentifierForOZMInteraction());
    EXPECT_EQ(principal.value->GetIdentifierForOZMInteraction(), ozm.value);

    const std::string log = installerLog();
    EXPECT_TRUE(Has(log, "Workflow Received: id ")) << log;
    EXPECT_TRUE(Has(log, "Added the loginUrl workflow result to the map"));
    ASSERT_FALSE(pageEntryUrl_.empty());
    EXPECT_EQ(Count(log, pageEntryUrl_), 0u);
    for (const std::string& accessToken : service_.issuedAccessTokens()) EXPECT_EQ(Count(log, accessToken), 0u);
}

TEST_F(ControllerOwner, BrowserSignInExchangesTheCodeFirst) {
    ASSERT_TRUE(started_);
    ASSERT_TRUE(OwnerDriver::initialize(settings_));
    OwnerDriver::Page page;
    ASSERT_TRUE(driver_.loginPage(page)) << driver_.transcript();
    settings_.ozmDeviceId = controller()->GetOZMDeviceID().value;
    const std::string code = service_.issueCode(lftest::IdentityService::testUser().userId, settings_.webClientId);
    ASSERT_TRUE(settings_.fetchAndSetDeviceTokenFromCode(code));
    // A device token goes back as the SDK's device-token page.
    page.id = tarvo::ryx::internal::RyxPageMarkers::kDeviceTokenPageId;
    page.type = tarvo::ryx::internal::RyxPageMarkers::kDeviceTokenPageType;
    ASSERT_TRUE(driver_.answerPage(page, "device_token=" + settings_.deviceToken)) << driver_.transcript();
    EXPECT_EQ(controller()->GetCurrentUserGuid(), lftest::IdentityService::testUser().userId);
    const std::string log = installerLog();
    EXPECT_EQ(Count(log, settings_.deviceToken), 0u);
    EXPECT_EQ(Count(log, settings_.exchangeClientSecret), 0u);
}

TEST_F(ControllerOwner, AStoredSignInWhoseServiceHangsEndsAfterTheStartupLimit) {
    ASSERT_TRUE(started_);
    ASSERT_TRUE(OwnerDriver::initialize(settings_));
    ASSERT_TRUE(signIn()) << driver_.transcript();
    Restart();

    lftest::Fault slow;
    slow.delayMs = 10000;
    for (const char* path : {lftest::IdentityService::tokenPath(), lftest::IdentityService::profilePath()})
        server_.setFault(path, slow);
    DeploymentSettings::overrideForTesting(DeploymentSettings::kSignInStartupWaitMs, "2000");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(OwnerDriver::initialize(settings_));
    const auto elapsed = controllertest::ElapsedSince(start).count();
    EXPECT_GE(elapsed, 1900);
    EXPECT_LT(elapsed, 6000);
    // Nothing is awaited any more: the late answer wakes nobody.
    EXPECT_EQ(RYXWrapper::getInstance()->awaitedAnswer(), RYXWrapper::kAwaitNothing);
    RYXWrapper::freeInstance();
    EXPECT_TRUE(Has(installerLog(), "Wait timed out while Initializing RYX profile"));
}

TEST_F(ControllerOwner, CallbacksWakeOnlyTheAnswerAwaited) {
    ASSERT_TRUE(started_);
    ASSERT_TRUE(OwnerDriver::initialize(settings_));
    RYXWrapper* owner = RYXWrapper::getInstance();
    const std::string proxyPage =
        R"({"type":"0","id":"PROXY_AUTH_REQUIRED_SYSTEM_PREF","instanceId":"i-7","entryUrl":"https://proxy.example/p?jt=SECRETJUMP","interceptUrl":"https://i.example/"})";
    const unsigned long id = pageRequest(proxyPage);

    // A profile answer while an access token is awaited.
    owner->beginWait(RYXWrapper::kAwaitAccessToken);
    RYXWrapper::_ProfileReadyCallback(id);
    EXPECT_EQ(owner->waitForAnswer(100), 1);

    // A proxy page wakes any caller; only a page-address caller keeps it.
    owner->beginWait(RYXWrapper::kAwaitAccessToken);
    RYXWrapper::_WorkflowReadyCallback(id);
    EXPECT_EQ(owner->waitForAnswer(2000), 0);
    EXPECT_EQ(owner->getWorkflowresultFromMap(RYXWrapper::kWorkflowKey), "");
    owner->beginWait(RYXWrapper::kAwaitLoginUrl);
    RYXWrapper::_WorkflowReadyCallback(id);
    EXPECT_EQ(owner->waitForAnswer(2000), 0);
    EXPECT_EQ(owner->getWorkflowresultFromMap(RYXWrapper::kWorkflowKey), proxyPage);

    // Emptied, twice; an absent key is not removed.
    EXPECT_TRUE(owner->removeWorkflowresultFromMap(RYXWrapper::kWorkflowKey));
    EXPECT_TRUE(owner->removeWorkflowresultFromMap(RYXWrapper::kWorkflowKey));
    EXPECT_EQ(owner->getWorkflowresultFromMap(RYXWrapper::kWorkflowKey), "");
    EXPECT_FALSE(owner->removeWorkflowresultFromMap(7));

    // After a timed-out wait, a late page neither wakes nor stores.
    owner->beginWait(RYXWrapper::kAwaitLoginUrl);
    EXPECT_EQ(owner->waitForAnswer(10), 1);
    RYXWrapper::_WorkflowReadyCallback(id);
    RYXWrapper::_ProfileReadyCallback(id);
    EXPECT_EQ(owner->waitForAnswer(100), 1);
    EXPECT_EQ(owner->getWorkflowresultFromMap(RYXWrapper::kWorkflowKey), "");

    // Unreadable and empty pages still wake the caller, storing nothing.
    for (const std::string& text : {std::string("not json"), std::string()}) {
        const unsigned long other = pageRequest(text);
        owner->beginWait(RYXWrapper::kAwaitLoginUrl);
        RYXWrapper::_WorkflowReadyCallback(other);
        EXPECT_EQ(owner->waitForAnswer(2000), 0);
        EXPECT_EQ(owner->getWorkflowresultFromMap(RYXWrapper::kWorkflowKey), "");
    }

    // An access-token answer for a request without one.
    owner->beginWait(RYXWrapper::kAwaitAccessToken);
    RYXWrapper::_AccessTokenReadyCallback(id);
    EXPECT_EQ(owner->waitForAnswer(100), 1);

    // Without an owner, every callback only logs.
    RYXWrapper::freeInstance();
    RYXWrapper::freeInstance();
    RYXWrapper::_WorkflowReadyCallback(id);
    RYXWrapper::_AccessTokenReadyCallback(id);
    RYXWrapper::_ProfileReadyCallback(id);

    const std::string log = installerLog();
    EXPECT_TRUE(Has(log, "Inside Workflow ready callback, proxy auth required: PROXY_AUTH_REQUIRED_SYSTEM_PREF for RYX "
                         "Response: 2"));
    EXPECT_TRUE(Has(log, "Workflow Received: id PROXY_AUTH_REQUIRED_SYSTEM_PREF, type 0, instance i-7"));
    EXPECT_EQ(Count(log, "SECRETJUMP"), 0u);
    EXPECT_TRUE(Has(log, "Could not parse the workflow"));
    EXPECT_TRUE(Has(log, "Empty Workflow received in RYX workflow callback"));
    EXPECT_TRUE(Has(log, "Empty OZM Access token received"));
    EXPECT_TRUE(Has(log, "Inside RYX Workflow ready callback, controller doesn't exist"));
    EXPECT_TRUE(Has(log, "Inside RYX AccessToken ready callback, controller doesn't exist"));
}

TEST_F(ControllerOwner, ConcurrentFirstCallsMakeOneOwner) {
    std::vector<RYXWrapper*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (auto& slot : seen) threads.emplace_back([&slot] { slot = RYXWrapper::getInstance(); });
    for (auto& thread : threads) thread.join();
    for (RYXWrapper* owner : seen) EXPECT_EQ(owner, seen[0]);
    RYXWrapper::freeInstance();
    RYXWrapper::freeInstance();
    EXPECT_EQ(Count(installerLog(), "Inside RYXWrapper\n"), 1u);
}

TEST_F(ControllerOwner, IdentityAnswersAreEmptyOnlyWithStatus503) {
    const auto empty = RyxController::IdentityAnswer("");
    EXPECT_EQ(empty.status.value(), 503);
    EXPECT_EQ(empty.value, "");
    const auto named = RyxController::IdentityAnswer("host-1");
    EXPECT_EQ(named.status.value(), 0);
    EXPECT_EQ(named.value, "host-1");
    // Nothing without an owner.
    EXPECT_EQ(RYXWrapper::getInstance()->getRYXController(), nullptr);
    EXPECT_TRUE(Has(installerLog(), "RYXWrapper is not initialized, controller not present"));
}

TEST_F(ControllerOwner, ProxyCredentialsAreKeptSavedAndNeverLogged) {
    ASSERT_TRUE(started_);
    const std::string trace = home_.path() + "/ryxu.trace";
    lftest::ScopedEnv traceEnv("TRV_RYXU_TRACE", trace);
    ASSERT_TRUE(OwnerDriver::initialize(settings_));
    RyxController* c = controller();

    EXPECT_FALSE(c->SetProxyCredentials("u1", "secretpw", false));
    auto kept = c->GetProxyCredentials();
    ASSERT_FALSE(kept.status);
    ASSERT_TRUE(kept.value);
    EXPECT_EQ(kept.value->GetUserName(), "u1");
    EXPECT_EQ(kept.value->GetPassword(), "secretpw");
    // Only kept: once cleared, secure storage has nothing.
    EXPECT_FALSE(c->SetProxyCredentials("", "", false));
    EXPECT_TRUE(c->GetProxyCredentials().status);
    EXPECT_FALSE(std::filesystem::exists(trace));

    EXPECT_FALSE(c->SetProxyCredentials("u2", "secretpw2", true));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Has(lftest::ReadFile(trace), "proxycredentials") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string traced = lftest::ReadFile(trace);
    EXPECT_TRUE(Has(traced, "ProxyUser=2 ProxyPassword=9")) << traced;
    // Clearing the kept pair leaves the saved one.
    EXPECT_FALSE(c->SetProxyCredentials("", "", false));
    kept = c->GetProxyCredentials();
    ASSERT_FALSE(kept.status);
    ASSERT_TRUE(kept.value);
    EXPECT_EQ(kept.value->GetUserName(), "u2");
    EXPECT_EQ(kept.value->GetPassword(), "secretpw2");

    RYXWrapper::freeInstance();
    EXPECT_FALSE(Has(installerLog(), "secretpw"));
    EXPECT_FALSE(Has(sdkLog(), "secretpw"));
    EXPECT_FALSE(Has(traced, "secretpw"));
}

}  // namespace
