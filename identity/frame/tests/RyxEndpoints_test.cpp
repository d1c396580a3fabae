#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <regex>
#include <string>

#include "identity/frame/RyxDeploymentSettings.h"
#include "identity/frame/TarvoEndpointConfig.h"
#include "testing/support/ScratchDir.h"

namespace {

using namespace tarvo::ryx;
using namespace tarvo::ryx::internal;

using RootGetter = std::string (TarvoEndpointConfig::*)() const;
const RootGetter kRootGetters[] = {
    &TarvoEndpointConfig::GetOzmRootUrl, &TarvoEndpointConfig::GetIngestRootUrl,
    &TarvoEndpointConfig::GetDelegatedRootUrl, &TarvoEndpointConfig::GetVeskoRootUrl};

// Production and test profiles are chosen by the environment; tests start from production.
class RyxEndpoints : public ::testing::Test {
protected:
    lftest::ScopedUnsetEnv deployment_{"TRV_DEPLOYMENT"};
    lftest::ScopedUnsetEnv port_{"TRV_SERVICES_PORT"};
    ~RyxEndpoints() override { RyxDeploymentSettings::clearOverridesForTesting(); }
};

TEST_F(RyxEndpoints, MapEnvironmentFoldsAliasesAndFallsBackToProduction) {
    const std::pair<int, int> cases[] = {{1, 1}, {2, 2}, {3, 1}, {4, 2}, {5, 5},
                                         {0, 5}, {6, 5}, {7, 5}, {-1, 5}};
    for (const auto& [given, mapped] : cases) {
        EXPECT_EQ(MapEnvironment(TarvoEnvironment(given)), TarvoEnvironment(mapped)) << given;
    }
}

TEST_F(RyxEndpoints, RootsPerEnvironment) {
    const TarvoEndpointConfig alias(TarvoEnvironmentDevelopmentAlias);
    const TarvoEndpointConfig stage(TarvoEnvironmentStage);
    const TarvoEndpointConfig production;
    const TarvoEndpointConfig development(TarvoEnvironmentDevelopment);
    const std::regex exampleHost("^https://[a-z-]+\\.tarvo\\.example$");
    for (RootGetter getter : kRootGetters) {
        // 3 is only folded into 1 by MapEnvironment; the table itself has no roots for it.
        EXPECT_EQ((alias.*getter)(), "");
        EXPECT_TRUE(std::regex_match((production.*getter)(), exampleHost)) << (production.*getter)();
        EXPECT_NE((stage.*getter)(), (production.*getter)());
        EXPECT_NE((development.*getter)(), (stage.*getter)());
        EXPECT_NE((stage.*getter)().find("-stage."), std::string::npos) << (stage.*getter)();
    }
    EXPECT_EQ(production.GetOzmRootUrl(), "https://ozm.tarvo.example");
    EXPECT_EQ(stage.GetIngestRootUrl(), "https://ingest-stage.tarvo.example");
}

TEST_F(RyxEndpoints, PathGettersReturnTheSharedConstants) {
    const TarvoEndpointConfig table(TarvoEnvironmentStageAlias);
    const std::pair<std::string, const char*> cases[] = {
        {table.GetPostLogUrlPath(), kPostLogApiPath},
        {table.GetOzmFetchAccessTokenUrlPath(), kOZMFetchAccessTokenURLPath},
        {table.GetOzmFetchProfileUrlPath(), kOZMFetchProfileURLPath},
        {table.GetOzmRevokeDeviceTokenUrlPath(), kOZMRevokeDeviceTokenURLPath},
        {table.GetOzmRevokeDeviceTokenUrlPathV2(), kOZMRevokeDeviceTokenURLPathV2},
        {table.GetOzmFetchContinueTokenUrlPath(), kOZMFetchContinueTokenURLPath},
        {table.GetOzmAuthorizeUrlPath(), kOZMAuthorizeURLPath},
        {table.GetOzmLogoutUrlPath(), kOZMLogoutURLPath},
    };
    for (const auto& [got, constant] : cases) EXPECT_EQ(got, constant);
    // The installer's own code exchange posts to this path of the same service.
    EXPECT_STREQ(kOZMFetchAccessTokenURLPath, "/ozm/token/v4");
    EXPECT_NE(std::string(kOZMRevokeDeviceTokenURLPath), kOZMRevokeDeviceTokenURLPathV2);
}

TEST_F(RyxEndpoints, TestProfilePointsEveryRootAtTheLocalServices) {
    lftest::ScopedEnv test("TRV_DEPLOYMENT", "test");
    const std::pair<std::optional<std::string>, std::string> ports[] = {
        {"18443", "https://127.0.0.1:18443"},
        {std::nullopt, "https://127.0.0.1:8443"},
        {"", "https://127.0.0.1:8443"},
        {"84x3", "https://127.0.0.1:8443"},
    };
    for (const auto& [port, root] : ports) {
        std::optional<lftest::ScopedEnv> set;
        if (port) set.emplace("TRV_SERVICES_PORT", *port);
        for (TarvoEnvironment environment :
             {TarvoEnvironmentDevelopment, TarvoEnvironmentStage, TarvoEnvironmentProduction}) {
            const TarvoEndpointConfig table(environment);
            for (RootGetter getter : kRootGetters)
                EXPECT_EQ((table.*getter)(), root) << port.value_or("unset");
        }
    }
}

TEST_F(RyxEndpoints, OverrideReplacesOneRootUntilCleared) {
    const TarvoEndpointConfig before;
    RyxDeploymentSettings::overrideForTesting("ingestRootUrl.5", "https://127.0.0.1:9/ingest");
    const TarvoEndpointConfig overridden;
    EXPECT_EQ(overridden.GetIngestRootUrl(), "https://127.0.0.1:9/ingest");
    EXPECT_EQ(overridden.GetOzmRootUrl(), before.GetOzmRootUrl());
    EXPECT_EQ(overridden.GetDelegatedRootUrl(), before.GetDelegatedRootUrl());
    EXPECT_EQ(overridden.GetVeskoRootUrl(), before.GetVeskoRootUrl());
    EXPECT_EQ(TarvoEndpointConfig(TarvoEnvironmentStage).GetIngestRootUrl(),
              "https://ingest-stage.tarvo.example");
    RyxDeploymentSettings::clearOverridesForTesting();
    EXPECT_EQ(TarvoEndpointConfig().GetIngestRootUrl(), before.GetIngestRootUrl());
}

// The override sources below a scratch system root; the variable starts unset.
class RyxDiscoverEnvironment : public ::testing::Test {
protected:
    void Place(const std::string& folder, const char* content) {
        if (!content) return;
        const std::string path = folder + "/" + kRyxEnvironmentDiscoveryName;
        lftest::WriteFile(path, content);
        chmod(path.c_str(), 0644);
    }

    lftest::ScratchDir root_;
    lftest::ScratchDir home_;
    lftest::ScopedEnv rootEnv_{"TRV_ROOT", root_.path()};
    lftest::ScopedEnv homeEnv_{"TRV_CONSOLE_HOME", home_.path()};
    lftest::ScopedUnsetEnv variable_{kRyxEnvironmentDiscoveryName};
};

TEST_F(RyxDiscoverEnvironment, SourcesInTurnUntilOneNamesAnEnvironment) {
    struct Case {
        const char* variable;  // null: unset
        const char* tempFile;  // null: absent
        const char* commonFile;
        bool found;
        int environment;
    };
    const Case cases[] = {
        {" stage ", "prod", nullptr, true, 2},
        {"Development", nullptr, nullptr, true, 1},
        {"   ", "dev\nstage\n", "prod", true, 1},
        {"", "  STG", nullptr, true, 2},
        {nullptr, nullptr, "production\n", true, 5},
        // A name that matches nothing is passed over, never taken for an address.
        {"https://evil.example", "qa", "PROD", true, 5},
        {"nonsense", "  ", "staging", true, 2},
        {"prod uction", nullptr, nullptr, false, 0},
        {"\tprod", nullptr, nullptr, false, 0},
        {nullptr, nullptr, nullptr, false, 0},
    };
    const std::string tmp = root_ / "tmp";
    const std::string common = root_ / "Library/Application Support/Tarvo";
    for (const Case& c : cases) {
        std::optional<lftest::ScopedEnv> variable;
        if (c.variable) variable.emplace(kRyxEnvironmentDiscoveryName, c.variable);
        unlink((tmp + "/" + kRyxEnvironmentDiscoveryName).c_str());
        unlink((common + "/" + kRyxEnvironmentDiscoveryName).c_str());
        Place(tmp, c.tempFile);
        Place(common, c.commonFile);
        TarvoEnvironment environment = TarvoEnvironmentStageAlias;
        EXPECT_EQ(DiscoverEnvironment(environment), c.found) << (c.variable ? c.variable : "(unset)");
        EXPECT_EQ(environment, c.found ? TarvoEnvironment(c.environment) : TarvoEnvironmentStageAlias);
    }
}

TEST_F(RyxDiscoverEnvironment, TempFileOfAnotherWriterIsPassedOver) {
    const std::string tmp = root_ / "tmp";
    Place(tmp, "stage");
    chmod((tmp + "/" + kRyxEnvironmentDiscoveryName).c_str(), 0666);
    TarvoEnvironment environment = TarvoEnvironmentProduction;
    EXPECT_FALSE(DiscoverEnvironment(environment));
    EXPECT_EQ(environment, TarvoEnvironmentProduction);
}

}  // namespace
