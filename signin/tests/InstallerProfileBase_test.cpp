#include <gtest/gtest.h>

#include <httplib.h>

#include "identity/net/OZMConnector.h"
#include "signin/BaseUserProfile.h"
#include "utils/StringUtils.h"
#include "signin/tests/InstallerSignInTestEnv.h"

namespace {

using signintest::Count;
using signintest::Has;

// The facade's four operations are not the base's concern.
class Profile : public BaseUserProfile {
public:
    bool storeDeviceTokenOrCodeAndGetUserProfile(const std::string&, bool) override { return false; }
    std::string getLoginUrl(std::string) override { return ""; }
    bool checkIfUserLoggedIn() override { return false; }
    void getProxyDetails() override {}
};

class InstallerProfileBase : public signintest::InstallerSignInTest {
protected:
    InstallerProfileBase() { profile_.setEnvironment("STAGE"); }
    static std::map<std::string, std::string> Query(const std::string& query) {
        std::map<std::string, std::string> out;
        for (const auto& pair : lftest::IdentityService::formPairs(query)) out[pair.first] = pair.second;
        return out;
    }
    std::string segmentPath() const {
        return lftest::IdentityService::installerSignInAddressesPath(
            DeploymentSettings::get(DeploymentSettings::kDelegationPathSegment));
    }
    Profile profile_;
};

TEST_F(InstallerProfileBase, EnvironmentNamesChooseProductionOnlyWhenExact) {
    // The production profile: the two environments' roots differ there.
    lftest::ScopedUnsetEnv production("TRV_DEPLOYMENT");
    platform::PlatformSettings::reload();
    using D = DeploymentSettings;
    struct Case {
        const char* name;
        bool production;
    } cases[] = {{"PRODUCTION", true}, {"PROD", true}, {"prod", false}, {"Prod", false}, {"STAGE", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Profile profile;
        profile.loginUrl = "https://cached.example/";
        profile.setEnvironment(c.name);
        EXPECT_EQ(profile.identityRootUrl, D::get(c.production ? D::kIdentityRootUrlProduction : D::kIdentityRootUrlStage));
        EXPECT_EQ(profile.delegatedRootUrl,
                  D::get(c.production ? D::kDelegatedRootUrlProduction : D::kDelegatedRootUrlStage));
        EXPECT_EQ(profile.clientSecret, c.production ? "2b9e1d70-c5a3-4f86-9e2d-71c08b5fa3e4"
                                                     : "e8c21b5d-9a04-4c7e-a3f2-5d8e60b17c9f");
        EXPECT_EQ(profile.exchangeClientSecret,
                  D::get(c.production ? D::kExchangeClientSecretProduction : D::kExchangeClientSecretStage));
        EXPECT_EQ(profile.exchangeClientSecret.size(), 36u);
        EXPECT_EQ(profile.appId, "QVESD1");
        EXPECT_EQ(profile.appVersion, "6.2.0.554");
        EXPECT_EQ(profile.clientId, "ZQ_QV_ESD_5_2");
        EXPECT_EQ(profile.webClientId, "ZQ_QV_ESD_WEB");
        EXPECT_EQ(profile.exchangeScope, "allow_ac_dt_exchange," + profile.scope);
        EXPECT_EQ(profile.environmentName, c.name);
        EXPECT_EQ(profile.loginUrl, "");
    }
    EXPECT_NE(D::get(D::kIdentityRootUrlProduction), D::get(D::kIdentityRootUrlStage));
    EXPECT_NE(D::get(D::kDelegatedRootUrlProduction), D::get(D::kDelegatedRootUrlStage));
    platform::PlatformSettings::reload();
    const std::string log = installerLog();
    EXPECT_TRUE(Has(log, "Environment = PRODUCTION"));
    EXPECT_TRUE(Has(log, "Environment = PROD"));
}

TEST_F(InstallerProfileBase, SignInsEndBelowTheInstallerWebOriginInBothProfiles) {
    for (bool testProfile : {false, true}) {
        SCOPED_TRACE(testProfile);
        std::optional<lftest::ScopedUnsetEnv> production;
        if (!testProfile) production.emplace("TRV_DEPLOYMENT");
        platform::PlatformSettings::reload();
        const std::string origin = DeploymentSettings::installerWebOrigin();
        EXPECT_EQ(origin.rfind("https://", 0), 0u);
        EXPECT_EQ(DeploymentSettings::get(DeploymentSettings::kBrowserSignInRedirect).rfind(origin, 0), 0u);
        EXPECT_EQ(tarvo::ryx::internal::OZMConnector::GetTerminationUri().rfind(origin, 0), 0u);
    }
    platform::PlatformSettings::reload();
}

TEST_F(InstallerProfileBase, WebSSOUrlsAskTheDelegatedEndpointForTheInstallersClient) {
    ASSERT_TRUE(started_);
    std::string internalUrl, externalUrl;
    EXPECT_TRUE(profile_.getWebSSOUrls("en_US", internalUrl, externalUrl));
    EXPECT_EQ(internalUrl, lftest::IdentityService::embeddedSignInUrl());
    EXPECT_EQ(externalUrl, lftest::IdentityService::browserSignInUrl());

    const auto received = server_.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "GET");
    EXPECT_EQ(received[0].path, segmentPath());
    const std::string redirect = DeploymentSettings::get(DeploymentSettings::kBrowserSignInRedirect);
    // Sent once encoded, so that the redirect's own query cannot mix with ours.
    std::string encodedRedirect;
    StringUtils::GetURLEncodedString(redirect, encodedRedirect);
    EXPECT_TRUE(Has(received[0].query, "&redirect_uri=" + encodedRedirect + "&"));
    const auto query = Query(received[0].query);
    EXPECT_EQ(query.at("client_id"), "ZQ_QV_ESD_WEB");
    EXPECT_EQ(query.at("redirect_uri"), redirect);
    EXPECT_EQ(query.at("scope"), profile_.exchangeScope);
    EXPECT_EQ(query.at("locale"), "en_US");
    EXPECT_TRUE(Has(installerLog(), "Got webSSO url response successfully"));
}

TEST_F(InstallerProfileBase, WebSSOUrlAnswersThatFailAreLoggedAndFalse) {
    ASSERT_TRUE(started_);
    struct Case {
        const char* name;
        int status;
        const char* body;
        bool ok;
        const char* logText;
    } cases[] = {
        {"internal only", 200, R"({"internal_url":"https://in.example/"})", false, "webSSO urls empty"},
        {"not JSON", 200, "<html>", false, "Unable to parse webSSO url response"},
        {"server error", 500, R"({"error":"x"})", false, "Failed to get webSSO urls"},
        {"other letter case", 200, R"({"INTERNAL_URL":"https://in.example/","External_Url":"https://ex.example/"})",
         true, "internal_url is https://in.example/ and external_url is https://ex.example/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service_.setAnswer(segmentPath(), c.status, c.body);
        std::string internalUrl = "kept", externalUrl = "kept";
        EXPECT_EQ(profile_.getWebSSOUrls("en_US", internalUrl, externalUrl), c.ok);
        if (c.status == 500 || std::string(c.name) == "not JSON") {
            EXPECT_EQ(internalUrl, "kept");
            EXPECT_EQ(externalUrl, "kept");
        }
    }
    // Nobody listening.
    server_.stop();
    std::string internalUrl, externalUrl;
    EXPECT_FALSE(profile_.getWebSSOUrls("en_US", internalUrl, externalUrl));

    const std::string log = installerLog();
    for (const Case& c : cases) EXPECT_TRUE(Has(log, c.logText)) << c.logText;
    EXPECT_EQ(Count(log, "Failed to get webSSO urls"), 2u);
}

TEST_F(InstallerProfileBase, CodeExchangeSendsTheCodeAsOneFormValue) {
    ASSERT_TRUE(started_);
    const std::string code = "a&b=c";
    service_.issueCode(lftest::IdentityService::testUser().userId, "ZQ_QV_ESD_WEB", code);
    profile_.ozmDeviceId = "ozm-device-1";
    ASSERT_TRUE(profile_.fetchAndSetDeviceTokenFromCode(code));
    const auto tokens = service_.issuedDeviceTokens();
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(profile_.deviceToken, tokens[0]);

    const auto received = server_.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].path, "/ozm/token/v4");
    EXPECT_EQ(received[0].header("X-OZM-ClientId"), "ZQ_QV_ESD_WEB");
    EXPECT_EQ(received[0].header("Content-Type"), "application/x-www-form-urlencoded");
    const auto pairs = lftest::IdentityService::formPairs(received[0].body);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"grant_type", "bearer_authorization_code_device"},
        {"device_id", "ozm-device-1"},
        {"code", code},
        {"client_id", "ZQ_QV_ESD_WEB"},
        {"client_secret", profile_.exchangeClientSecret}};
    EXPECT_EQ(pairs, expected);

    // A spent code is refused by the service, and the token stays.
    EXPECT_FALSE(profile_.fetchAndSetDeviceTokenFromCode(code));
    EXPECT_EQ(profile_.deviceToken, tokens[0]);

    service_.setAnswer(BaseUserProfile::kDeviceTokenPath, 200, R"({"Device_Token":"D1"})");
    EXPECT_TRUE(profile_.fetchAndSetDeviceTokenFromCode("any"));
    EXPECT_EQ(profile_.deviceToken, "D1");

    const std::string log = installerLog();
    EXPECT_TRUE(Has(log, "Failed to get device token from authentication code with error code 400"));
    EXPECT_EQ(Count(log, profile_.exchangeClientSecret), 0u);
    EXPECT_EQ(Count(log, tokens[0]), 0u);
}

TEST_F(InstallerProfileBase, CodeExchangeWithoutATokenChangesNothing) {
    ASSERT_TRUE(started_);
    struct Case {
        const char* name;
        int status;
        const char* body;
        const char* logText;
    } cases[] = {
        {"no member", 200, R"({"access_token":"x"})", "Failed to parse response to get device token"},
        {"empty member", 200, R"({"device_token":""})", "Failed to parse response to get device token"},
        {"member not a text", 200, R"({"device_token":7})", "Failed to parse response to get device token"},
        {"not JSON", 200, "device_token=D2", "Failed to parse response to get device token"},
        {"error JSON", 200, R"({"error":"invalid_code"})", "Failed to parse response to get device token"},
        {"server error", 500, R"({"device_token":"D3"})",
         "Failed to get device token from authentication code with error code 500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service_.setAnswer(BaseUserProfile::kDeviceTokenPath, c.status, c.body);
        profile_.deviceToken = "earlier";
        EXPECT_FALSE(profile_.fetchAndSetDeviceTokenFromCode("code-1"));
        EXPECT_EQ(profile_.deviceToken, "earlier");
    }
    // A code that is not UTF-8 never came from the service: nothing is sent.
    const size_t sent = server_.received().size();
    EXPECT_FALSE(profile_.fetchAndSetDeviceTokenFromCode("c\xff"));
    EXPECT_EQ(server_.received().size(), sent);
    EXPECT_EQ(profile_.deviceToken, "earlier");
    const std::string log = installerLog();
    for (const Case& c : cases) EXPECT_TRUE(Has(log, c.logText)) << c.logText;
}

}  // namespace
