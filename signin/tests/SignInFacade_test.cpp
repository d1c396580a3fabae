#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "identity/frame/RyxAppLib.h"
#include "identity/net/HttpRequest.h"
#include "signin/RYXUserProfile.h"
#include "signin/UserProfileWrapper.h"
#include "signin/tests/InstallerSignInTestEnv.h"

namespace {

using signintest::Count;
using signintest::Has;
using User = lftest::IdentityService::User;

const User& TestUser() { return lftest::IdentityService::testUser(); }

// The facade as the install workflow drives it, against the local identity
// service, with the SDK's state of a fresh process for each facade.
class SignInFacade : public signintest::InstallerSignInTest {
protected:
    // The members the facade reads from the token answer, beside the SDK's own.
    SignInFacade() {
        service_.setTokenMember("userId", TestUser().userId);
        service_.setTokenMember("authId", TestUser().authId);
        service_.setTokenMember("countryCode", TestUser().countryCode);
    }
    ~SignInFacade() override { facade_.reset(); }

    UserProfileWrapper& start() {
        facade_ = std::make_unique<UserProfileWrapper>();
        facade_->initializeProfileWrapper("STAGE");
        return *facade_;
    }
    // The next run of the installer, in the same home.
    UserProfileWrapper& restart() {
        facade_.reset();
        tarvo::ryx::internal::HttpRequest::Reset();
        tarvo::ryx::RyxAppLib::ResetState();
        return start();
    }
    // The embedded page's answer: a code the service issued to the SDK's client.
    std::string embeddedCode() { return service_.issueCode(TestUser().userId, BaseUserProfile::kClientId); }

    // No line of the installer's log carries who signed in or what proved it.
    void expectNoSecretsIn(const std::string& log, const std::vector<std::string>& codes) {
        std::vector<std::string> secrets = codes;
        secrets.push_back(TestUser().userId);
        secrets.push_back(TestUser().email);
        for (const std::string& token : service_.issuedAccessTokens()) secrets.push_back(token);
        for (const std::string& token : service_.issuedDeviceTokens()) secrets.push_back(token);
        for (const std::string& secret : secrets) {
            ASSERT_FALSE(secret.empty());
            EXPECT_EQ(Count(log, secret), 0u) << secret;
        }
    }

    std::unique_ptr<UserProfileWrapper> facade_;
};

TEST(SignInFacadeEnvironment, OnlyTheExactProductionNamesSelectProduction) {
    const std::vector<std::pair<std::string, tarvo::ryx::TarvoEnvironment>> cases = {
        {"PRODUCTION", tarvo::ryx::TarvoEnvironmentProduction}, {"PROD", tarvo::ryx::TarvoEnvironmentProduction},
        {"prod", tarvo::ryx::TarvoEnvironmentStage},            {"Prod", tarvo::ryx::TarvoEnvironmentStage},
        {"PRODUCTION ", tarvo::ryx::TarvoEnvironmentStage},     {"STAGE", tarvo::ryx::TarvoEnvironmentStage},
        {"", tarvo::ryx::TarvoEnvironmentStage},
    };
    for (const auto& c : cases) EXPECT_EQ(RYXUserProfile::environmentFor(c.first), c.second) << c.first;
    EXPECT_EQ(int(tarvo::ryx::TarvoEnvironmentProduction), 5);
    EXPECT_EQ(int(tarvo::ryx::TarvoEnvironmentStage), 2);
}

TEST(SignInFacadeProfileJson, ReadsTheMembersAndLeavesThemForTextThatDoesNotParse) {
    RYXUserProfile profile;
    profile.setUserProfileJson(
        R"({"USERID":"u-1","authId":"a-1","email":"e@x.test","access_token":"t-1","countryCode":"FR",)"
        R"("account_type":"personal","serviceAccounts":[{"serviceLevel":"L1","serviceStatus":"ACTIVE",)"
        R"("serviceCode":"S1"},{"serviceLevel":"L2"}]})");
    EXPECT_EQ(profile.personGuid, "u-1");  // member names match ignoring case
    EXPECT_EQ(profile.authId, "a-1");
    EXPECT_EQ(profile.email, "e@x.test");
    EXPECT_EQ(profile.accessToken, "t-1");
    EXPECT_EQ(profile.countryCode, "FR");
    EXPECT_EQ(profile.accountType, "personal");
    EXPECT_EQ(profile.serviceLevel, "L1");
    EXPECT_EQ(profile.serviceStatus, "ACTIVE");
    EXPECT_EQ(profile.serviceCode, "S1");

    for (const std::string& broken : {std::string("{\"userId\":"), std::string("[1,2]"), std::string("")}) {
        profile.setUserProfileJson(broken);
        EXPECT_EQ(profile.personGuid, "u-1") << broken;
        EXPECT_EQ(profile.serviceCode, "S1") << broken;
    }

    RYXUserProfile withoutAccounts;
    withoutAccounts.setUserProfileJson(R"({"userId":"u-2","authId":"a-2","countryCode":"DE","account_type":"t"})");
    EXPECT_EQ(withoutAccounts.personGuid, "u-2");
    EXPECT_EQ(withoutAccounts.authId, "a-2");
    EXPECT_EQ(withoutAccounts.countryCode, "DE");
    EXPECT_EQ(withoutAccounts.serviceLevel, "");
    EXPECT_EQ(withoutAccounts.serviceStatus, "");
    EXPECT_EQ(withoutAccounts.serviceCode, "");
}

TEST(SignInFacadeUninitialised, AnswersNobodyWithoutStartingAController) {
    UserProfileWrapper facade;
    EXPECT_FALSE(facade.checkIfUserIsLoggedIn());
    EXPECT_EQ(facade.getLoginUrl("en_US"), "");
    std::string user = "u", password = "p";
    facade.getProxyDetails(user, password);
    EXPECT_EQ(user, "");
    EXPECT_EQ(password, "");
    EXPECT_FALSE(facade.storeDeviceTokenOrCodeAndGetUserProfile("code"));
}

TEST_F(SignInFacade, EmbeddedSignInFillsTheProfileAndAUsedCodeIsRefused) {
    ASSERT_TRUE(started_);
    UserProfileWrapper& facade = start();
    EXPECT_EQ(facade.getProfile().signInClientId, "ZQ_QV_ESD_5_2");
    EXPECT_FALSE(facade.checkIfUserIsLoggedIn());
    EXPECT_EQ(facade.getProfile().userId, "");

    const std::string url = facade.getLoginUrl("en_US");
    ASSERT_FALSE(url.empty());
    // The second call answers from the cache.
    EXPECT_EQ(facade.getLoginUrl("fr_FR"), url);

    const std::string code = embeddedCode();
    EXPECT_TRUE(facade.storeDeviceTokenOrCodeAndGetUserProfile(code));
    const UserProfileWrapper::Profile signedIn = facade.getProfile();
    EXPECT_EQ(signedIn.userId, TestUser().userId);
    EXPECT_EQ(signedIn.authId, TestUser().authId);
    EXPECT_EQ(signedIn.countryCode, TestUser().countryCode);
    EXPECT_FALSE(signedIn.accessToken.empty());
    EXPECT_FALSE(signedIn.deviceId.empty());

    // The same answer handed over again: refused, logged, still signed in.
    EXPECT_FALSE(facade.storeDeviceTokenOrCodeAndGetUserProfile(code));
    EXPECT_EQ(facade.getProfile().userId, TestUser().userId);
    EXPECT_TRUE(facade.checkIfUserIsLoggedIn());

    facade_.reset();
    const std::string log = installerLog();
    EXPECT_TRUE(Has(log, "RYX Workflow is enabled"));
    EXPECT_TRUE(Has(log, "Empty Person Guid is received from RYX. The User is not logged In"));
    EXPECT_EQ(Count(log, "Added the loginUrl workflow result to the map"), 1u);
    EXPECT_EQ(Count(log, "Preparing to get Plovet Url from RYX"), 2u);
    EXPECT_TRUE(Has(log, "Authorizing Login Workflow with Device Token and user's OZM Profile from RYX"));
    EXPECT_TRUE(Has(log, "Getting OZM Profile of User from RYX"));
    EXPECT_TRUE(Has(log, "Error Code received while executing RYX Function: ProcessAuthorizationResultSync"));
    EXPECT_FALSE(Has(log, "Wait timed out"));
    expectNoSecretsIn(log, {code, url});
}

TEST_F(SignInFacade, BrowserCodeIsExchangedForTheDeviceTokenTheSdkStores) {
    ASSERT_TRUE(started_);
    UserProfileWrapper& facade = start();
    ASSERT_FALSE(facade.checkIfUserIsLoggedIn());
    ASSERT_FALSE(facade.getLoginUrl("en_US").empty());

    const std::string code = service_.issueCode(TestUser().userId, BaseUserProfile::kWebClientId);
    facade.setBrowserSignIn(true);
    EXPECT_TRUE(facade.storeDeviceTokenOrCodeAndGetUserProfile(code));
    EXPECT_EQ(facade.getProfile().userId, TestUser().userId);
    EXPECT_FALSE(facade.getProfile().accessToken.empty());

    // The next run is signed in from the device token that the exchange gave.
    UserProfileWrapper& next = restart();
    EXPECT_TRUE(next.checkIfUserIsLoggedIn());
    EXPECT_EQ(next.getProfile().userId, TestUser().userId);

    facade_.reset();
    const std::string log = installerLog();
    EXPECT_FALSE(Has(log, "Error Code received while executing RYX Function")) << log;
    expectNoSecretsIn(log, {code});
}

TEST_F(SignInFacade, ARefusedBrowserCodeAnswersFalseWithoutCallingTheSdk) {
    ASSERT_TRUE(started_);
    UserProfileWrapper& facade = start();
    ASSERT_FALSE(facade.getLoginUrl("en_US").empty());

    facade.setBrowserSignIn(true);
    EXPECT_FALSE(facade.storeDeviceTokenOrCodeAndGetUserProfile("never-issued"));
    EXPECT_EQ(facade.getProfile().userId, "");
    EXPECT_FALSE(facade.checkIfUserIsLoggedIn());

    facade_.reset();
    const std::string log = installerLog();
    EXPECT_TRUE(Has(log, "No device token for the browser sign-in code"));
    EXPECT_FALSE(Has(log, "Authorizing Login Workflow"));
    EXPECT_FALSE(Has(log, "never-issued"));
}

TEST_F(SignInFacade, AnEmptyAnswerWithNothingStoredAsksNothing) {
    ASSERT_TRUE(started_);
    UserProfileWrapper& facade = start();
    for (bool browser : {false, true}) {
        facade.setBrowserSignIn(browser);
        EXPECT_TRUE(facade.storeDeviceTokenOrCodeAndGetUserProfile("")) << browser;
    }
    facade_.reset();
    const std::string log = installerLog();
    EXPECT_EQ(Count(log, "No AuthCode Available, no need to save sign in credentials"), 2u);
    EXPECT_FALSE(Has(log, "Authorizing Login Workflow"));
    EXPECT_FALSE(Has(log, "Preparing to get Plovet Url"));
}

TEST_F(SignInFacade, AnAccessTokenThatNeverComesLeavesTheMembers) {
    ASSERT_TRUE(started_);
    UserProfileWrapper& facade = start();
    ASSERT_FALSE(facade.getLoginUrl("en_US").empty());
    ASSERT_TRUE(facade.storeDeviceTokenOrCodeAndGetUserProfile(embeddedCode()));

    // The next run finds the identity service down and the stored profile.
    lftest::Fault down;
    down.status = 503;
    for (const char* path : {lftest::IdentityService::tokenPath(), lftest::IdentityService::profilePath()})
        server_.setFault(path, down);
    UserProfileWrapper& next = restart();
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(next.checkIfUserIsLoggedIn());
    const auto waited = controllertest::ElapsedSince(before).count();
    EXPECT_GE(waited, RYXUserProfile::kAccessTokenWaitMs - 100);
    EXPECT_LT(waited, RYXUserProfile::kAccessTokenWaitMs + 5000);
    EXPECT_EQ(next.getProfile().userId, TestUser().userId);
    EXPECT_EQ(next.getProfile().accessToken, "");
    EXPECT_EQ(next.getProfile().authId, "");

    facade_.reset();
    const std::string log = installerLog();
    EXPECT_EQ(Count(log, "Wait timed out while fetching User's OZM Profile from RYX"), 1u);
}

TEST_F(SignInFacade, ProxyCredentialsReachTheSdkAndComeBackUnlogged) {
    ASSERT_TRUE(started_);
    const std::string trace = home_.path() + "/ryxu.trace";
    lftest::ScopedEnv traceEnv("TRV_RYXU_TRACE", trace);
    UserProfileWrapper& facade = start();
    std::string user, password;

    facade.setProxyDetails("fu1", "fsecretpw", "false");
    facade.getProxyDetails(user, password);
    EXPECT_EQ(user, "fu1");
    EXPECT_EQ(password, "fsecretpw");

    // Remembered: the SDK saves the pair as well.
    facade.setProxyDetails("fu2", "fsecretpw2", "true");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Has(lftest::ReadFile(trace), "proxycredentials") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(Has(lftest::ReadFile(trace), "ProxyUser=3 ProxyPassword=10"));
    facade.getProxyDetails(user, password);
    EXPECT_EQ(user, "fu2");
    EXPECT_EQ(password, "fsecretpw2");

    facade_.reset();
    const std::string log = installerLog();
    EXPECT_TRUE(Has(log, "Setting Proxy for RYX Workflow"));
    EXPECT_FALSE(Has(log, "fsecretpw"));
    EXPECT_FALSE(Has(sdkLog(), "fsecretpw"));
}

}  // namespace
