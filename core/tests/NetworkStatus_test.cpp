#include "core/NetworkStatus.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/DeploymentSettings.h"
#include "testing/services/ServicesServer.h"
#include "testing/services/TestCertificates.h"
#include "testing/support/ScratchDir.h"

namespace {

using QVBSUtils::checkNetworkStatus;

class NetworkStatus : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"}) unsetenv(name);
    }
    void TearDown() override { DeploymentSettings::clearOverridesForTesting(); }
    lftest::ScratchDir dir;
    lftest::TestCertificates certs{dir.path()};
};

TEST_F(NetworkStatus, HomePageReachableUnreachableAndBehindAProxy) {
    lftest::ScopedEnv ca("TRV_CA_BUNDLE", certs.caFile);
    lftest::ServicesServer site(certs.serverCert, certs.serverKey);
    ASSERT_TRUE(site.start());
    DeploymentSettings::overrideForTesting(DeploymentSettings::kHomePageAddress, site.url("/"));
    EXPECT_EQ(checkNetworkStatus("", ""), 0u);
    auto got = site.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "GET");
    EXPECT_EQ(got[0].target, "/");

    // Nobody listens there any more.
    site.stop();
    EXPECT_EQ(checkNetworkStatus("", ""), 65u);

    // Through a proxy that wants credentials the user has not given.
    lftest::ServicesServer proxy;
    ASSERT_TRUE(proxy.start());
    proxy.actAsProxy({"u", "pw", false});
    lftest::ScopedEnv env("http_proxy", "http://127.0.0.1:" + std::to_string(proxy.port()));
    DeploymentSettings::overrideForTesting(DeploymentSettings::kHomePageAddress, "http://www.lumenfield.invalid/");
    EXPECT_EQ(checkNetworkStatus("", ""), 191u);
    EXPECT_EQ(checkNetworkStatus("u", "pw"), 0u);
}

}  // namespace
