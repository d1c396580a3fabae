#include "core/ConfigXml.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(ConfigStore, FreshStoreDefaults) {
    ConfigXml c;
    EXPECT_EQ(c.getEnvironment(), "PROD");
    EXPECT_EQ(c.getAppLocale(), "en_US");
    EXPECT_EQ(c.getValueForKey("anything"), "");
    EXPECT_EQ(c.getPackageDownloadLocation(), "");
    EXPECT_FALSE(c.isHideVersion() || c.isSkipLaunch() || c.isSkipOrvelLaunch() || c.isHidePIIScreen() ||
                 c.isShowInstallOptions() || c.isSkipUpdateInfo() || c.isHideProductLaunch());
    c.setValueForKey("Key", "1");
    c.setValueForKey("key", "2");
    EXPECT_EQ(c.getValueForKey("Key"), "1");
    EXPECT_EQ(c.getValueForKey("key"), "2");
    c.setPackageDownloadLocation("/d");
    EXPECT_EQ(c.getValueForKey("productDownloadLocation"), "/d");
}

TEST(ConfigStore, BooleanGettersAcceptOnlyTrue) {
    struct Case {
        const char* value;
        bool expected;
    } cases[] = {{"true", true}, {"TRUE", true}, {"tRuE", true}, {"1", false}, {"yes", false}, {" true", false},
                 {"", false}};
    for (const auto& c : cases) {
        ConfigXml store;
        store.setValueForKey("skipUpdateInfo", c.value);
        EXPECT_EQ(store.isSkipUpdateInfo(), c.expected) << c.value;
    }
}

TEST(ConfigStore, UIConfigurationFlags) {
    ConfigXml c;
    ASSERT_TRUE(c.initWithESDConfigXML(
        "<Config><UIConfig><HideVersion>TRUE</HideVersion><SkipLaunch>1</SkipLaunch>"
        "<CarouselType>a&amp;b</CarouselType>"
        "<LaunchProductDetail><ProductInfo code=\"X\"><Name>n</Name></ProductInfo></LaunchProductDetail>"
        "</UIConfig></Config>"));
    EXPECT_TRUE(c.isHideVersion());
    EXPECT_FALSE(c.isSkipLaunch());
    EXPECT_EQ(c.getValueForKey("skipLaunch"), "1");
    EXPECT_EQ(c.getCarouselType(), "a&amp;b");  // markup: the entity stays written
    EXPECT_EQ(c.getValueForKey("launchProductDetail"), "<ProductInfo code=\"X\"><Name>n</Name></ProductInfo>");

    // Text that is not XML changes nothing; a document without SkipLaunch resets it.
    EXPECT_FALSE(c.initWithESDConfigXML("not xml"));
    EXPECT_EQ(c.getValueForKey("skipLaunch"), "1");
    ASSERT_TRUE(c.initWithESDConfigXML("<Config><UIConfig><HideVersion>true</HideVersion></UIConfig></Config>"));
    EXPECT_EQ(c.getValueForKey("skipLaunch"), "");
    EXPECT_EQ(c.getValueForKey("launchProductDetail"), "");
    EXPECT_TRUE(c.isHideVersion());
}

// The workflow writes the store while the view reads it:
// every read sees a whole value that was written, and no write is lost.
TEST(ConfigStore, ConcurrentReadsAndWritesKeepEveryValueWhole) {
    ConfigXml c;
    const std::string shortValue = "/Applications";
    const std::string longValue(4096, 'x');  // a value that moves on every change
    c.setProductInstallLocation(shortValue);
    const std::string ui = "<Config><UIConfig><HideVersion>true</HideVersion></UIConfig></Config>";
    constexpr int kWriters = 4, kReaders = 4, kRounds = 2000;
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < kRounds; ++i) {
                c.setProductInstallLocation(i % 2 ? longValue : shortValue);
                c.setValueForKey("w" + std::to_string(w) + "-" + std::to_string(i), "v");
                if (i % 100 == 0) c.initWithESDConfigXML(ui);
            }
        });
    }
    for (int r = 0; r < kReaders; ++r) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                const std::string v = c.getProductInstallLocation();
                if (v != shortValue && v != longValue) ++torn;
                c.isHideVersion();
                c.getValueForKey("w0-" + std::to_string(i));
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(torn.load(), 0);
    int missing = 0;
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kRounds; ++i)
            if (c.getValueForKey("w" + std::to_string(w) + "-" + std::to_string(i)) != "v") ++missing;
    EXPECT_EQ(missing, 0);
    EXPECT_TRUE(c.isHideVersion());
}

}  // namespace

#include "core/DeploymentSettings.h"
#include "testing/support/ScratchDir.h"

namespace {

class ConfigStoreServiceUrls : public ::testing::Test {
protected:
    ConfigStoreServiceUrls() {
        const char* names[][2] = {
            {DeploymentSettings::kCatalogueHostProduction, "trv.prod"}, {DeploymentSettings::kCdnHostProduction, "cdn.prod"},
            {DeploymentSettings::kCatalogueHostStage, "trv.stg"},       {DeploymentSettings::kCdnHostStage, "cdn.stg"},
            {DeploymentSettings::kCatalogueHostQE, "trv.qe"},           {DeploymentSettings::kCdnHostQE, "cdn.qe"},
        };
        for (auto& n : names) DeploymentSettings::overrideForTesting(n[0], n[1]);
    }
    ~ConfigStoreServiceUrls() override { DeploymentSettings::clearOverridesForTesting(); }
};

TEST_F(ConfigStoreServiceUrls, EnvironmentSelectsHosts) {
    struct Case {
        const char* environment;
        const char* trv;
        const char* cdn;
    } cases[] = {{"PROD", "trv.prod", "cdn.prod"}, {"STAGE", "trv.stg", "cdn.stg"}, {"STG", "trv.stg", "cdn.stg"},
                 {"QE", "trv.qe", "cdn.qe"},       {"stage", "trv.prod", "cdn.prod"}, {"Qe", "trv.prod", "cdn.prod"},
                 {"", "trv.prod", "cdn.prod"}};
    for (const auto& c : cases) {
        ConfigXml store;
        store.setValueForKey("environment", c.environment);
        std::string trv = std::string("https://") + c.trv, cdn = std::string("https://") + c.cdn;
        EXPECT_EQ(store.getTRVUrl(), trv + "/tarvo-trv-external") << c.environment;
        EXPECT_EQ(store.getTRVUrl_CDN(), cdn);
        EXPECT_EQ(store.getPackageServiceUrl(), cdn + "/core/v1/applications");
        EXPECT_EQ(store.getProductServiceUrl(), cdn + "/core/v5/products/all");
        EXPECT_EQ(store.getFeatureServiceUrl(), trv + "/tarvo-trv-external/core/v3/features");
    }
}

TEST_F(ConfigStoreServiceUrls, ResolvedPackageServiceQuery) {
    lftest::ScopedEnv os("TRV_OS_VERSION", "12.6.1");
    lftest::ScopedEnv arch("TRV_OS_ARCH", "1");
    ConfigXml store;
    EXPECT_EQ(store.getResolvedPackageServiceUrl(),
              "https://cdn.prod/core/v1/applications?name=Lumenfield&name=ZQLBS&osVersion=12.6.1&platform=osx10");
}

}  // namespace
