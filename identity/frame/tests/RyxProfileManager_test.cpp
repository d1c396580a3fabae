#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "identity/frame/RYXLibFactory.h"
#include "identity/frame/RyxProfileManager.h"
#include "identity/frame/RyxSdkConstants.h"
#include "identity/platform/UserPrincipalManager.h"
#include "identity/platform/tests/UserRecordTestEnv.h"
#include "identity/storage/InMemoryStorage.h"
#include "identity/telemetry/LogControlFile.h"
#include "identity/telemetry/OzmThrottlingConfig.h"
#include "identity/telemetry/ServerConfiguredControlProfile.h"

namespace {

using namespace tarvo::ryx::internal;
using tarvo::ryx::RyxProfile;

TEST(ProfileManagerAnswer, ReadsTheMembersBesideTheProfileText) {
    const struct {
        const char* body;
        const char* profileId;
        uint64_t refresh;
        uint64_t created;
        bool control;
    } cases[] = {
        {R"({"userId":"u","profileId":"p-1","refreshInterval":5000,"controlProfileCreatedAt":7,
             "controlProfile":{"app_name":"app"}})",
         "p-1", 5000, 7, true},
        {"{}", "", 21600000, 0, false},
        {"not json", "", 21600000, 0, false},
        {"[1,2]", "", 21600000, 0, false},
        {R"({"refreshInterval":0})", "", 21600000, 0, false},
        {R"({"refreshInterval":-5,"controlProfileCreatedAt":-1})", "", 21600000, 0, false},
        {R"({"refreshInterval":"5000","profileId":7})", "", 21600000, 0, false},
        {R"({"refreshInterval":1.5})", "", 21600000, 0, false},
        {R"({"controlProfile":"text","controlProfileCreatedAt":9})", "", 21600000, 9, false},
    };
    for (const auto& c : cases) {
        Json::Value control("before");
        const RyxProfile profile = RyxProfileManager::ProfileFromAnswer(c.body, &control);
        EXPECT_EQ(profile.GetUserProfile(), c.body) << "the body stays the profile text";
        EXPECT_EQ(profile.GetRyxProfileId(), c.profileId) << c.body;
        EXPECT_EQ(profile.GetRefreshInterval(), c.refresh) << c.body;
        EXPECT_EQ(profile.GetControlProfileCreationTimestamp(), c.created) << c.body;
        EXPECT_EQ(profile.GetOperatingMode(), OperatingMode(1));
        EXPECT_GT(profile.GetCurrentTimestamp(), 0u);
        EXPECT_EQ(control.isObject(), c.control) << c.body;
        if (!c.control) {
            EXPECT_TRUE(control.isNull()) << c.body;
        }
    }
}

class ProfileManagerStore : public sdktest::UserRecordTest {
protected:
    ProfileManagerStore() { reset(); }
    ~ProfileManagerStore() override { reset(); }
    static void reset() {
        InMemoryStorage::GetInstance()->ReInit();
        OzmThrottlingConfig::GetInstance()->Reset();
        ServerConfiguredControlProfile::GetInstance()->SetExternalBrowserAuthDisabled(false);
        ServerConfiguredControlProfile::GetInstance()->SetKeychainRouteToRYXU(0);
    }
    static std::unique_ptr<UserPrincipalManager> principals() {
        return RYXLibFactory::GetInstance()->GetUserPrincipalManager();
    }

    const std::string token_ = sdktest::DeviceToken("u-7");
    const std::string body_ =
        R"({"userId":"u-7","email":"someone@example.test","refreshInterval":60000,"controlProfile":)"
        R"({"app_name":"app","logControl":{"level":"Error"},"disable_external_browser_auth":true}})";
};

TEST_F(ProfileManagerStore, NothingIsCachedOrStoredBeforeAFetch) {
    RyxProfileManager manager;
    EXPECT_FALSE(manager.GetCachedProfile());
    EXPECT_FALSE(manager.GetPrefetchedProfile());
}

TEST_F(ProfileManagerStore, AFetchedProfileIsCachedStoredAndAppliesItsControlRecord) {
    ASSERT_EQ(principals()->SaveUserPrincipal(token_, "id-1", false, "{\"access_token\":\"a\"}"), PrincipalMgrSuccess);
    RyxProfileManager manager;
    const auto accepted = manager.AcceptFetchedProfile(body_);
    ASSERT_TRUE(accepted);
    EXPECT_FALSE(accepted->GetProfileFetchStatusCode());
    EXPECT_EQ(accepted->GetRyxProfile().GetRefreshInterval(), 60000u);
    EXPECT_EQ(InMemoryStorage::GetInstance()->GetPrincipal(), token_);

    const auto cached = manager.GetCachedProfile();
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->GetRyxProfile().GetUserProfile(), body_);
    const auto prefetched = manager.GetPrefetchedProfile();
    ASSERT_TRUE(prefetched);
    EXPECT_FALSE(prefetched->GetProfileFetchStatusCode());
    EXPECT_EQ(prefetched->GetRyxProfile().GetUserProfile(), body_);
    EXPECT_EQ(prefetched->GetRyxProfile().GetRefreshInterval(), 60000u);

    // The control record reached the server settings.
    EXPECT_TRUE(ServerConfiguredControlProfile::GetInstance()->IsExternalBrowserAuthDisabled());
    const std::string logFolder = home_.path() + "/Library/Logs/RYX";
    EXPECT_TRUE(std::filesystem::exists(logFolder + "/" + LogControlFileName("app")));

    // A new manager (a restart) finds the stored copy only; a clear empties the cache.
    RyxProfileManager restarted;
    EXPECT_FALSE(restarted.GetCachedProfile());
    ASSERT_TRUE(restarted.GetPrefetchedProfile());
    manager.ClearCachedProfile();
    EXPECT_FALSE(manager.GetCachedProfile());

    // Neither the device token nor the user's address reaches the SDK log.
    for (const auto& entry : std::filesystem::directory_iterator(logFolder)) {
        const std::string text = lftest::ReadFile(entry.path().string());
        EXPECT_EQ(text.find(token_), std::string::npos) << entry.path();
        EXPECT_EQ(text.find("someone@example.test"), std::string::npos) << entry.path();
    }
}

TEST_F(ProfileManagerStore, WithoutAStoredTokenTheProfileIsCachedButNotStored) {
    RyxProfileManager manager;
    ASSERT_TRUE(manager.AcceptFetchedProfile("not json"));
    ASSERT_TRUE(manager.GetCachedProfile());
    EXPECT_EQ(manager.GetCachedProfile()->GetRyxProfile().GetUserProfile(), "not json");
    EXPECT_EQ(InMemoryStorage::GetInstance()->GetPrincipal(), "");
    EXPECT_FALSE(manager.GetPrefetchedProfile());
}

}  // namespace
