#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "identity/frame/Logger.h"
#include "identity/frame/RYXLibFactory.h"
#include "identity/frame/RYXZQDDataHelper.h"
#include "identity/frame/RyxFileLocations.h"
#include "identity/frame/SessionIdGenerator.h"
#include "identity/frame/tests/SdkScratchEnv.h"

namespace {

using namespace tarvo::ryx::internal;
using tarvo::ryx::AppRuntimeConfig;
using tarvo::ryx::TarvoEnvironmentStage;

std::unique_ptr<RYXConfigSettings> stageSettings() {
    return std::make_unique<RYXConfigSettings>("id", "secret", "scope", "app", "9.1", kRyxLibVersion, "LNX",
                                               "12.0.0", TarvoEnvironmentStage, nullptr);
}

// A process of its own: no earlier test has touched the factory there.
TEST(RyxFactoryStateFresh, EmptyAtStartAndResetWithoutFactoryIsFalse) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const bool empty = RYXLibFactory::GetAppState().empty();
            const bool reset = RYXLibFactory::ResetState();
            std::exit(empty && !reset && RYXLibFactory::GetAppState().empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

using RyxFactoryState = sdktest::SdkScratchTest;

TEST_F(RyxFactoryState, ConfiguredRuntimeConfiguredThenShutDown) {
    RYXLibFactory* factory = RYXLibFactory::GetInstance();
    const std::string defaultRoot = TarvoEndpointConfig().GetOzmRootUrl();
    EXPECT_EQ(factory->GetTarvoEndpointConfig()->GetOzmRootUrl(), defaultRoot);

    factory->SetRYXConfigSettings(stageSettings());
    EXPECT_EQ(RYXLibFactory::GetAppState(), RYXLibFactory::kStateConfigured());
    ASSERT_NE(factory->GetRYXConfigSettings(), nullptr);
    EXPECT_EQ(factory->GetTarvoEndpointConfig()->GetOzmRootUrl(),
              TarvoEndpointConfig(TarvoEnvironmentStage).GetOzmRootUrl());

    EXPECT_FALSE(factory->GetRYXAppRuntimeConfigSettings());
    factory->SetRYXAppRuntimeConfigSettings(
        std::make_unique<AppRuntimeConfig>(AppRuntimeConfig{"en_US", "A", "1"}));
    factory->SetRYXAppRuntimeConfigSettings(
        std::make_unique<AppRuntimeConfig>(AppRuntimeConfig{"de_DE", "B", "2"}));
    EXPECT_EQ(RYXLibFactory::GetAppState(), RYXLibFactory::kStateRuntimeConfigured());
    ASSERT_TRUE(factory->GetRYXAppRuntimeConfigSettings());
    EXPECT_EQ(factory->GetRYXAppRuntimeConfigSettings()->appName, "B");
    EXPECT_EQ(factory->GetRYXAppRuntimeConfigSettings()->locale, "de_DE");

    RYXLibFactory::SetShutdown();
    EXPECT_EQ(RYXLibFactory::GetAppState(), RYXLibFactory::kStateShutdown());
    factory->SetRYXConfigSettings(stageSettings());
    EXPECT_EQ(RYXLibFactory::GetAppState(), RYXLibFactory::kStateShutdown());
    EXPECT_FALSE(RYXLibFactory::GetLoggerInstance("Test", "", ""));
    EXPECT_FALSE(RYXLibFactory::GetZQDHelperInstance());
}

TEST_F(RyxFactoryState, ResetGivesAFreshFactoryAndSessionAndAllowsShutdownAgain) {
    RYXLibFactory* factory = RYXLibFactory::GetInstance();
    factory->SetRYXConfigSettings(stageSettings());
    factory->SetOperatingMode(OperatingMode(1));
    const std::string session = RYXLibFactory::GetSessionIdGenerator()->GetSessionId();
    RYXLibFactory::SetShutdown();

    ASSERT_TRUE(RYXLibFactory::ResetState());
    EXPECT_EQ(RYXLibFactory::GetAppState(), RYXLibFactory::kStateRuntimeConfigured());
    EXPECT_NE(RYXLibFactory::GetSessionIdGenerator()->GetSessionId(), session);
    RYXLibFactory* fresh = RYXLibFactory::GetInstance();
    EXPECT_EQ(fresh->GetRYXConfigSettings(), nullptr);
    EXPECT_FALSE(fresh->GetOperatingMode());
    EXPECT_TRUE(RYXLibFactory::GetLoggerInstance("Test", "", ""));
    fresh->SetRYXConfigSettings(stageSettings());
    EXPECT_EQ(RYXLibFactory::GetAppState(), RYXLibFactory::kStateConfigured());

    RYXLibFactory::SetShutdown();
    EXPECT_EQ(RYXLibFactory::GetAppState(), RYXLibFactory::kStateShutdown());
}

class RyxKeychainLockSwitch : public sdktest::SdkScratchTest {
protected:
    std::string switchFile() const {
        std::string folder;
        EXPECT_EQ(GetOperatingConfigPath(folder), 0u);
        return folder + "/" + kKcOpsSyncroFileName;
    }
};

TEST_F(RyxKeychainLockSwitch, FileContentDecidesTheWaitValue) {
    struct Case {
        const char* content;  // null: no file
        bool enabled;
        uint64_t wait;
    };
    const Case cases[] = {
        {nullptr, false, 0},
        {"2500", true, 2500},
        {"abc", true, 0},
        {"  42ms\n", true, 42},
        {"", true, 0},
        {"-5", true, 0},
        {"99999999999999999999999", true, 0},
        {"18446744073709551615", true, 18446744073709551615ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content ? c.content : "(no file)");
        std::filesystem::remove(switchFile());
        if (c.content) put(switchFile(), c.content);
        RYXLibFactory::ResetState();
        RYXLibFactory* factory = RYXLibFactory::GetInstance();
        EXPECT_EQ(factory->GetIsKcOpsSyncroEnabled(), c.enabled);
        EXPECT_EQ(factory->GetKcOpsSyncroLockWaitTime(), c.wait);
    }
}

TEST_F(RyxKeychainLockSwitch, ReadOnceUntilTheFactoryIsRebuilt) {
    RYXLibFactory* factory = RYXLibFactory::GetInstance();
    EXPECT_FALSE(factory->GetIsKcOpsSyncroEnabled());
    put(switchFile(), "2500");
    EXPECT_FALSE(factory->GetIsKcOpsSyncroEnabled());
    EXPECT_EQ(factory->GetKcOpsSyncroLockWaitTime(), 0u);
    ASSERT_TRUE(RYXLibFactory::ResetState());
    EXPECT_TRUE(RYXLibFactory::GetInstance()->GetIsKcOpsSyncroEnabled());
    EXPECT_EQ(RYXLibFactory::GetInstance()->GetKcOpsSyncroLockWaitTime(), 2500u);
    EXPECT_NE(sdkLog().find("2500"), std::string::npos);
}

using RyxCachedFacts = sdktest::SdkScratchTest;

TEST_F(RyxCachedFacts, VirtualMachineTestKeepsItsFirstAnswer) {
    {
        lftest::ScopedEnv serial("TRV_HW_SERIAL", "0");
        EXPECT_TRUE(RYXLibFactory::GetInstance()->GetIsVirtualEnvironment());
    }
    lftest::ScopedEnv serial("TRV_HW_SERIAL", "C02XYZ");
    EXPECT_TRUE(RYXLibFactory::GetInstance()->GetIsVirtualEnvironment());
    ASSERT_TRUE(RYXLibFactory::ResetState());
    EXPECT_FALSE(RYXLibFactory::GetInstance()->GetIsVirtualEnvironment());
}

TEST_F(RyxCachedFacts, SyncAuthMarkerIsReadAtConstructionOnly) {
    const std::string prefs = home_.path() + "/Library/Preferences/com.tarvo.ryx.preferences.plist";
    put(prefs, plist("<dict><key>SyncAuth</key><true/></dict>"));
    RYXLibFactory* factory = RYXLibFactory::GetInstance();
    put(prefs, plist("<dict><key>SyncAuth</key><false/></dict>"));
    EXPECT_TRUE(factory->GetEnableSyncAuthMarkerExists());

    // A failed first read is not repeated either.
    std::filesystem::remove(prefs);
    ASSERT_TRUE(RYXLibFactory::ResetState());
    factory = RYXLibFactory::GetInstance();
    put(prefs, plist("<dict><key>SyncAuth</key><true/></dict>"));
    EXPECT_FALSE(factory->GetEnableSyncAuthMarkerExists());
}

TEST_F(RyxCachedFacts, NoVirtualDesktopAndTheDeviceNameReadOnce) {
    EXPECT_FALSE(RYXLibFactory::GetInstance()->GetEnableVDIMarkerExists());
    put(root_ / "etc/machine-info", "PRETTY_HOSTNAME=\"First Mac\"\n");
    EXPECT_EQ(RYXLibFactory::GetInstance()->GetDeviceName(), "First Mac");
    put(root_ / "etc/machine-info", "PRETTY_HOSTNAME=Second\n");
    EXPECT_EQ(RYXLibFactory::GetInstance()->GetDeviceName(), "First Mac");
    ASSERT_TRUE(RYXLibFactory::ResetState());
    EXPECT_EQ(RYXLibFactory::GetInstance()->GetDeviceName(), "Second");
}

TEST_F(RyxCachedFacts, OneDeviceIdHelperForConcurrentFirstCalls) {
    std::vector<std::shared_ptr<RYXZQDDataHelper>> helpers(8);
    std::vector<std::thread> threads;
    for (auto& helper : helpers)
        threads.emplace_back([&helper] { helper = RYXLibFactory::GetZQDHelperInstance(); });
    for (auto& thread : threads) thread.join();
    ASSERT_TRUE(helpers[0]);
    for (const auto& helper : helpers) EXPECT_EQ(helper, helpers[0]);
    EXPECT_EQ(helpers[0]->Status(), 1);  // no device-id file in the scratch home
}

}  // namespace
