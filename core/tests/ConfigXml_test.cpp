#include "core/ConfigXml.h"

#include <gtest/gtest.h>

namespace {

TEST(ConfigXml, FreshStoreDefaults) {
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

TEST(ConfigXml, BooleanGettersAcceptOnlyTrue) {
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

TEST(ConfigXml, UIConfigurationFlags) {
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

}  // namespace
