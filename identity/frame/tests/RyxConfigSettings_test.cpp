#include "identity/frame/RYXConfigSettings.h"

#include <gtest/gtest.h>

#include <regex>

#include "identity/frame/RyxDeploymentSettings.h"
#include "testing/support/ScratchDir.h"

namespace {

using namespace tarvo::ryx;
using namespace tarvo::ryx::internal;

// The dummy secrets of the test profile stand in for the build's own.
class RyxConfigSettings : public ::testing::Test {
protected:
    static RYXConfigSettings Make(const std::string& id, const std::string& secret, const std::string& scope,
                                  TarvoEnvironment environment,
                                  std::unique_ptr<ITarvoEndpointConfig> table = nullptr) {
        return RYXConfigSettings(id, secret, scope, "app", "9.1", "1.2", "Mac OS", "13.4", environment,
                                 std::move(table));
    }

    lftest::ScopedEnv test_{"TRV_DEPLOYMENT", "test"};
};

TEST_F(RyxConfigSettings, UserAgentIsBuiltOnceFromProductVersionsAndLocalTime) {
    const RYXConfigSettings settings = Make("id", "secret", "scope", TarvoEnvironmentProduction);
    const std::regex form(
        R"(^.{10}/1\.2 \(Mac OS/13\.4\) \[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d{4}\]$)");
    EXPECT_TRUE(std::regex_match(settings.GetUserAgent(), form)) << settings.GetUserAgent();
    EXPECT_EQ(settings.GetUserAgent().find("secret"), std::string::npos);
    EXPECT_EQ(settings.GetOZMAuthorizeRedirectUrl().size(), 22u);
    EXPECT_EQ(settings.GetRYXLibVersion(), "1.2");
    EXPECT_EQ(settings.GetRYXAppId(), "app");
    EXPECT_EQ(settings.GetAppVersion(), "9.1");
}

TEST_F(RyxConfigSettings, MissingCredentialsTakeAllThreeDefaultsOfTheEnvironment) {
    std::string id2, secret2, scope2, id5, secret5, scope5;
    ASSERT_TRUE(RyxDeploymentSettings::get(RyxDeploymentSettings::kDefaultClientId, 2, id2));
    ASSERT_TRUE(RyxDeploymentSettings::get(RyxDeploymentSettings::kDefaultClientSecret, 2, secret2));
    ASSERT_TRUE(RyxDeploymentSettings::get(RyxDeploymentSettings::kDefaultClientScope, 2, scope2));
    ASSERT_TRUE(RyxDeploymentSettings::get(RyxDeploymentSettings::kDefaultClientId, 5, id5));
    ASSERT_TRUE(RyxDeploymentSettings::get(RyxDeploymentSettings::kDefaultClientSecret, 5, secret5));
    ASSERT_TRUE(RyxDeploymentSettings::get(RyxDeploymentSettings::kDefaultClientScope, 5, scope5));
    ASSERT_NE(id2, id5);
    ASSERT_NE(secret2, secret5);

    struct Case {
        std::string id, secret, scope;
        TarvoEnvironment environment;
        std::string wantId, wantSecret, wantScope;
    };
    const Case cases[] = {
        {"host", "hostSecret", "a,b", TarvoEnvironmentStage, "host", "hostSecret", "a,b"},
        // A partial set is not mixed with defaults: the given ones are overwritten too.
        {"host", "hostSecret", "", TarvoEnvironmentProduction, id5, secret5, scope5},
        {"", "hostSecret", "a,b", TarvoEnvironmentProduction, id5, secret5, scope5},
        {"", "", "", TarvoEnvironmentStage, id2, secret2, scope2},
        // No defaults for an environment outside 1 to 5: kept as given.
        {"host", "", "a,b", TarvoEnvironmentDiscover, "host", "", "a,b"},
    };
    for (const Case& c : cases) {
        const RYXConfigSettings settings = Make(c.id, c.secret, c.scope, c.environment);
        EXPECT_EQ(settings.GetOZMClientId(), c.wantId) << c.environment;
        EXPECT_EQ(settings.GetOZMClientSecret(), c.wantSecret) << c.environment;
        EXPECT_EQ(settings.GetOZMClientScope(), c.wantScope) << c.environment;
        EXPECT_EQ(settings.GetEnvironment(), c.environment);
    }
}

TEST_F(RyxConfigSettings, RootsComeFromTheTableOfItsOwnEnvironment) {
    lftest::ScopedUnsetEnv production("TRV_DEPLOYMENT");
    const RYXConfigSettings own = Make("i", "s", "c", TarvoEnvironmentStage);
    const TarvoEndpointConfig stage(TarvoEnvironmentStage);
    EXPECT_EQ(own.GetOZMRootUrl(), stage.GetOzmRootUrl());
    EXPECT_EQ(own.GetIngestRootUrl(), stage.GetIngestRootUrl());
    EXPECT_EQ(own.GetDelegatedRootUrl(), stage.GetDelegatedRootUrl());
    ASSERT_TRUE(own.GetTarvoEndpointConfig());
    EXPECT_EQ(own.GetTarvoEndpointConfig()->GetVeskoRootUrl(), stage.GetVeskoRootUrl());

    // A given table wins over the environment of the settings.
    const RYXConfigSettings given = Make("i", "s", "c", TarvoEnvironmentStage,
                                         std::make_unique<TarvoEndpointConfig>(TarvoEnvironmentProduction));
    const TarvoEndpointConfig productionTable;
    EXPECT_EQ(given.GetOZMRootUrl(), productionTable.GetOzmRootUrl());
    EXPECT_EQ(given.GetIngestRootUrl(), productionTable.GetIngestRootUrl());
    EXPECT_EQ(given.GetDelegatedRootUrl(), productionTable.GetDelegatedRootUrl());
    EXPECT_EQ(given.GetEnvironment(), TarvoEnvironmentStage);

    // An unmapped environment has no roots.
    EXPECT_EQ(Make("i", "s", "c", TarvoEnvironmentStageAlias).GetOZMRootUrl(), "");
}

TEST_F(RyxConfigSettings, ProductionSecretsAreTheBuildsOwn) {
    lftest::ScopedUnsetEnv production("TRV_DEPLOYMENT");
    for (int environment = 1; environment <= 5; ++environment) {
        std::string secret;
        ASSERT_TRUE(
            RyxDeploymentSettings::get(RyxDeploymentSettings::kDefaultClientSecret, environment, secret));
        // Nothing but the build supplies them; never the dummies of the test profile.
        EXPECT_EQ(secret.find("test-"), std::string::npos);
    }
    std::string unknown = "kept";
    EXPECT_FALSE(RyxDeploymentSettings::get(RyxDeploymentSettings::kDefaultClientSecret, 6, unknown));
    EXPECT_EQ(unknown, "kept");
}

}  // namespace
