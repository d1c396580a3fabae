#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>
#include <string>

#include "identity/frame/RYXLibFactory.h"
#include "identity/frame/RyxAppLib.h"
#include "identity/frame/RyxProfileManager.h"
#include "identity/frame/RyxSdkConstants.h"
#include "identity/frame/WorkflowEntity.h"
#include "identity/net/tests/TokenServiceFixture.h"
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

// What a fetched profile leaves in the process, as a new process has it.
void ResetProcessState() {
    InMemoryStorage::GetInstance()->ReInit();
    OzmThrottlingConfig::GetInstance()->Reset();
    ServerConfiguredControlProfile::GetInstance()->SetExternalBrowserAuthDisabled(false);
    ServerConfiguredControlProfile::GetInstance()->SetKeychainRouteToRYXU(0);
}

class ProfileManagerStore : public sdktest::UserRecordTest {
protected:
    ProfileManagerStore() { reset(); }
    ~ProfileManagerStore() override { reset(); }
    static void reset() { ResetProcessState(); }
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

// ---------------------------------------------------------------------------
// The latest fetch against the local identity service.

using tarvo::ryx::GetRyxProfileResult;
using tarvo::ryx::WorkflowResult;
using lftest::IdentityService;
using W = RyxFixedWorkflowResultTexts;

bool parseJson(const std::string& text, Json::Value& out) {
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    return reader->parse(text.data(), text.data() + text.size(), &out, nullptr);
}

std::unique_ptr<WorkflowResult> FixedResult(const char* id, const char* response) {
    return std::make_unique<WorkflowResult>(id, id, W::kVersion, W::kType, response);
}
std::unique_ptr<WorkflowResult> DefaultResult() { return FixedResult(W::kDefaultId, W::kDefaultResponse); }

TEST(ProfileManagerRedirect, TheSignInPagesEndBelowTheInstallersWebOrigin) {
    {
        lftest::ScopedEnv production("TRV_DEPLOYMENT", "");
        platform::PlatformSettings::reload();
        EXPECT_EQ(OZMConnector::GetTerminationUri(), "https://installer.tarvo.example/o/ryx/signin/end");
    }
    {
        lftest::ScopedEnv test("TRV_DEPLOYMENT", "test");
        lftest::ScopedEnv port("TRV_SERVICES_PORT", "4711");
        platform::PlatformSettings::reload();
        EXPECT_EQ(OZMConnector::GetTerminationUri(), IdentityService::terminationUri(4711));
        EXPECT_EQ(OZMConnector::GetTerminationUri().rfind("https://127.0.0.1:4711/o/", 0), 0u);
    }
    platform::PlatformSettings::reload();
}

class ProfileManagerLatest : public sdktest::TokenServiceTest {
protected:
    ProfileManagerLatest() { reset(); }
    ~ProfileManagerLatest() override { reset(); }
    static void reset() {
        RyxProfileManager::GetInstance()->ClearCachedProfile();
        ResetProcessState();
    }
    static RyxProfileManager* profiles() { return RyxProfileManager::GetInstance(); }
    static std::shared_ptr<GetRyxProfileResultInternal> latest(
        std::unique_ptr<WorkflowResult> result, tarvo::ryx::GetProfileType type = tarvo::ryx::GetProfileTypeDeviceTokenAndProfile) {
        return profiles()->GetLatestProfile(std::move(result), tarvo::ryx::GetLatestCallSequenceInitial, type);
    }
    static unsigned statusOf(const std::shared_ptr<GetRyxProfileResultInternal>& answer) {
        return unsigned(answer->GetRyxProfileResult()->GetProfileFetchStatusCode().value());
    }
    // Signs the test user in through the sign-in page the manager hands out.
    void signIn() {
        const auto page = latest(DefaultResult());
        ASSERT_EQ(page->GetPlimbResponseType(), PlimbResponseTypeWorkflow);
        bool ok = false;
        const auto entity = WorkflowEntity::Deserialize(page->GetRyxProfileResult()->GetWorkflow(), ok);
        ASSERT_TRUE(entity);
        const std::string code = service_.issueCode(IdentityService::testUser().userId, kClientId);
        const auto result = impl()->ProcessAuthorizationResult(WorkflowResult(
            entity->GetId(), entity->GetInstanceId(), "1", entity->GetType(), entity->GetInterceptUrl() + "?code=" + code));
        ASSERT_EQ(result.status.value(), 0);
        ASSERT_FALSE(storedDeviceToken().empty());
    }
    std::string logFolder() const { return home_.path() + "/Library/Logs/RYX"; }
};

TEST_F(ProfileManagerLatest, NobodySignedInGivesTheSignInPageOnlyWithAPageResult) {
    ASSERT_TRUE(started_);
    const auto withPage = latest(DefaultResult());
    EXPECT_EQ(withPage->GetPlimbResponseType(), PlimbResponseTypeWorkflow);
    EXPECT_EQ(statusOf(withPage), 408u);
    EXPECT_EQ(withPage->GetRyxProfileResult()->GetRyxProfile().GetUserProfile(), "{}");
    bool ok = false;
    const auto page = WorkflowEntity::Deserialize(withPage->GetRyxProfileResult()->GetWorkflow(), ok);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->GetId(), RyxSignInPageConstants::kWorkflowId);
    EXPECT_EQ(page->GetType(), RyxSignInPageConstants::kWorkflowType);
    EXPECT_FALSE(page->GetInstanceId().empty());
    EXPECT_EQ(page->GetEntryUrl(), IdentityService::embeddedSignInUrl());
    EXPECT_EQ(page->GetInterceptUrl(), IdentityService::terminationUri(server_.port()));
    EXPECT_EQ(page->GetInitAuth(), nullptr);
    // Each page is a new instance.
    const auto again = WorkflowEntity::Deserialize(latest(DefaultResult())->GetRyxProfileResult()->GetWorkflow(), ok);
    ASSERT_TRUE(again);
    EXPECT_NE(again->GetInstanceId(), page->GetInstanceId());

    const auto withoutPage = latest(nullptr);
    EXPECT_EQ(withoutPage->GetPlimbResponseType(), PlimbResponseTypeSignedOut);
    EXPECT_EQ(statusOf(withoutPage), 408u);
    EXPECT_EQ(withoutPage->GetRyxProfileResult()->GetWorkflow(), "");
    EXPECT_FALSE(profiles()->GetCachedProfile());
    EXPECT_FALSE(profiles()->GetPrefetchedProfile());
    // Nothing was asked of the token or profile paths.
    EXPECT_TRUE(tokenRequests().empty());
    EXPECT_EQ(server_.receivedCount(IdentityService::profilePath()), 0u);
}

TEST_F(ProfileManagerLatest, SignInPageAddressFailuresAreKind9WithTheirStatus) {
    ASSERT_TRUE(started_);
    const auto empty = R"({"internal_url":"","external_url":"https://b.example.test/"})";
    service_.setAnswer(IdentityService::signInAddressesPath(), 200, empty);
    auto answer = latest(DefaultResult());
    EXPECT_EQ(answer->GetPlimbResponseType(), PlimbResponseTypeStatusOnly);
    EXPECT_EQ(statusOf(answer), 256u) << "an empty embedded address, though the call answered 0";
    EXPECT_EQ(answer->GetRyxProfileResult()->GetWorkflow(), "");

    service_.setAnswer(IdentityService::signInAddressesPath(), 500, "{}");
    answer = latest(DefaultResult());
    EXPECT_EQ(answer->GetPlimbResponseType(), PlimbResponseTypeStatusOnly);
    EXPECT_NE(statusOf(answer), 0u);
    EXPECT_NE(statusOf(answer), 408u);
    // Without a page result no address is needed.
    EXPECT_EQ(latest(nullptr)->GetPlimbResponseType(), PlimbResponseTypeSignedOut);
}

TEST_F(ProfileManagerLatest, SignedInGivesTheUsersProfileCachedAndStored) {
    ASSERT_TRUE(started_);
    signIn();
    const auto answer = latest(nullptr, tarvo::ryx::GetProfileTypeAuthenticated);
    ASSERT_EQ(answer->GetPlimbResponseType(), PlimbResponseTypeProfile);
    EXPECT_EQ(statusOf(answer), 0u);
    const auto& profile = answer->GetRyxProfileResult()->GetRyxProfile();
    Json::Value user;
    ASSERT_TRUE(parseJson(profile.GetUserProfile(), user));
    const IdentityService::User& tester = IdentityService::testUser();
    using P = RyxProfileAnswerConstants;
    EXPECT_EQ(user[P::kUserId].asString(), tester.userId);
    EXPECT_EQ(user[P::kEmail].asString(), tester.email);
    EXPECT_EQ(user[P::kAuthId].asString(), tester.authId);
    EXPECT_EQ(user[P::kAccountType].asString(), tester.accountType);
    EXPECT_EQ(user.size(), 8u);
    EXPECT_EQ(profile.GetRefreshInterval(), 21600000u);
    EXPECT_EQ(answer->GetRyxProfileResult()->GetWorkflow(), "");
    EXPECT_EQ(InMemoryStorage::GetInstance()->GetPrincipal(), storedDeviceToken());

    for (const auto& kept : {profiles()->GetCachedProfile(), profiles()->GetPrefetchedProfile()}) {
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->GetProfileFetchStatusCode().value(), 0);
        EXPECT_EQ(kept->GetRyxProfile().GetUserProfile(), profile.GetUserProfile());
    }
    // The page result does not matter once a user is signed in.
    EXPECT_EQ(latest(DefaultResult())->GetPlimbResponseType(), PlimbResponseTypeProfile);
    // A profile without a user is asked for: the sign-in page, the stored sign-in kept.
    EXPECT_EQ(latest(DefaultResult(), tarvo::ryx::GetProfileTypeUnauthenticated)->GetPlimbResponseType(),
              PlimbResponseTypeWorkflow);
    EXPECT_FALSE(storedDeviceToken().empty());

    // A refresh interval of the service's answer is the profile's.
    service_.setProfileMembers(R"({"refreshInterval":60000,"profileId":"pf-1"})");
    Connector::CleanAllCachedMaps();
    const auto refreshed = latest(nullptr);
    ASSERT_EQ(refreshed->GetPlimbResponseType(), PlimbResponseTypeProfile);
    EXPECT_EQ(refreshed->GetRyxProfileResult()->GetRyxProfile().GetRefreshInterval(), 60000u);
    EXPECT_EQ(refreshed->GetRyxProfileResult()->GetRyxProfile().GetRyxProfileId(), "pf-1");
}

TEST_F(ProfileManagerLatest, AFailingProfilePathIsKind9AndKeepsTheSignIn) {
    ASSERT_TRUE(started_);
    signIn();
    server_.setFault(IdentityService::profilePath(), lftest::Fault{500});
    const auto answer = latest(DefaultResult());
    EXPECT_EQ(answer->GetPlimbResponseType(), PlimbResponseTypeStatusOnly);
    EXPECT_NE(statusOf(answer), 0u);
    EXPECT_EQ(answer->GetRyxProfileResult()->GetWorkflow(), "");
    EXPECT_FALSE(profiles()->GetCachedProfile());
    EXPECT_FALSE(storedDeviceToken().empty());
}

TEST_F(ProfileManagerLatest, ARefusedDeviceTokenSignsOutThenAnswersAsNobodySignedIn) {
    ASSERT_TRUE(started_);
    for (const bool withPage : {true, false}) {
        SCOPED_TRACE(withPage ? "with a page result" : "without one");
        service_.clearAnswer(IdentityService::tokenPath());
        signIn();
        ASSERT_EQ(latest(nullptr)->GetPlimbResponseType(), PlimbResponseTypeProfile);
        service_.setAnswer(IdentityService::tokenPath(), 400, R"({"error":"invalid_device_token"})");
        Connector::CleanAllCachedMaps();
        const auto answer = latest(withPage ? DefaultResult() : nullptr);
        EXPECT_EQ(answer->GetPlimbResponseType(), withPage ? PlimbResponseTypeWorkflow : PlimbResponseTypeSignedOut);
        EXPECT_EQ(statusOf(answer), 408u);
        EXPECT_TRUE(storedDeviceToken().empty());
        EXPECT_FALSE(profiles()->GetCachedProfile());
    }
}

TEST_F(ProfileManagerLatest, StoppedServiceIsKind9) {
    ASSERT_TRUE(started_);
    signIn();
    Connector::CleanAllCachedMaps();
    server_.stop();
    const auto answer = latest(DefaultResult());
    EXPECT_EQ(answer->GetPlimbResponseType(), PlimbResponseTypeStatusOnly);
    EXPECT_NE(statusOf(answer), 0u);
    EXPECT_FALSE(storedDeviceToken().empty());
}

TEST_F(ProfileManagerLatest, TheSignOutResultSignsOutLocallyFirst) {
    ASSERT_TRUE(started_);
    signIn();
    ASSERT_EQ(latest(nullptr)->GetPlimbResponseType(), PlimbResponseTypeProfile);
    ASSERT_TRUE(profiles()->GetCachedProfile());
    // The other fixed results count as page results and sign nobody out.
    for (const auto& other : {std::make_pair(W::kSSOSignInId, W::kSSOSignInResponse),
                              std::make_pair(W::kReauthId, W::kReauthResponse)})
        EXPECT_EQ(latest(FixedResult(other.first, other.second))->GetPlimbResponseType(), PlimbResponseTypeProfile);

    const size_t tokensBefore = tokenRequests().size();
    const auto answer = latest(FixedResult(W::kSignOutId, W::kSignOutResponse));
    EXPECT_EQ(answer->GetPlimbResponseType(), PlimbResponseTypeWorkflow);
    EXPECT_EQ(statusOf(answer), 408u);
    EXPECT_TRUE(storedDeviceToken().empty());
    EXPECT_EQ(InMemoryStorage::GetInstance()->GetPrincipal(), "");
    EXPECT_FALSE(profiles()->GetCachedProfile()) << "no reader gets the former user's profile";
    EXPECT_EQ(tokenRequests().size(), tokensBefore);
}

TEST_F(ProfileManagerLatest, TheControlRecordOfAFetchedProfileIsApplied) {
    ASSERT_TRUE(started_);
    signIn();
    service_.setProfileMembers(R"({"controlProfileCreatedAt":1700000000000,"controlProfile":{"app_name":"app",
        "logControl":{"level":"wArN","uploadInterval":60000},
        "throttling_settings":{"profileThrottleWindowSec":60,"profileThrottleCallLimit":2},
        "disable_external_browser_auth":true,"keychain_route_to_ryxu":2}})");
    const auto answer = latest(nullptr);
    ASSERT_EQ(answer->GetPlimbResponseType(), PlimbResponseTypeProfile);
    EXPECT_EQ(answer->GetRyxProfileResult()->GetRyxProfile().GetControlProfileCreationTimestamp(), 1700000000000u);

    Json::Value saved;
    ASSERT_TRUE(parseJson(lftest::ReadFile(logFolder() + "/" + LogControlFileName("app")), saved));
    EXPECT_EQ(saved[RyxServerSettingsConstants::kLogLevel].asString(), "wArN");
    EXPECT_EQ(saved[RyxServerSettingsConstants::kLogUploadInterval].asUInt64(), 60000u);
    EXPECT_TRUE(ServerConfiguredControlProfile::GetInstance()->IsExternalBrowserAuthDisabled());
    EXPECT_TRUE(ServerConfiguredControlProfile::GetInstance()->IsKeychainReadRouteToRYXU());
    const std::string key = "profile-key-" + std::to_string(getpid());
    uint64_t wait = 0;
    EXPECT_TRUE(OZMConnector::CheckAndAddRequestThrottle(key, ThrottlingConfigProfile, wait));
    EXPECT_TRUE(OZMConnector::CheckAndAddRequestThrottle(key, ThrottlingConfigProfile, wait));
    EXPECT_FALSE(OZMConnector::CheckAndAddRequestThrottle(key, ThrottlingConfigProfile, wait));
    EXPECT_GE(wait, 1u);

    // No token and no address of the user reaches the SDK log.
    const std::vector<std::string> secrets = {service_.issuedDeviceTokens().back(),
                                              service_.issuedAccessTokens().back(),
                                              IdentityService::testUser().email};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(logFolder())) {
        if (!entry.is_regular_file()) continue;
        const std::string text = lftest::ReadFile(entry.path().string());
        for (const auto& secret : secrets) EXPECT_EQ(text.find(secret), std::string::npos) << entry.path();
    }
}

TEST_F(ProfileManagerLatest, AControlRecordOfTheWrongTypeLeavesTheFetchAnswering) {
    ASSERT_TRUE(started_);
    signIn();
    service_.setProfileMembers(R"({"controlProfile":{"app_name":"app","throttling_settings":"fast"}})");
    const auto answer = latest(nullptr);
    EXPECT_EQ(answer->GetPlimbResponseType(), PlimbResponseTypeProfile);
    EXPECT_EQ(statusOf(answer), 0u);
}

// ---------------------------------------------------------------------------
// The front's profile getters over the product manager.

class ProfileManagerFront : public ProfileManagerLatest {
protected:
    ProfileManagerFront() { tarvo::ryx::RyxAppLib::ResetState(); }
    ~ProfileManagerFront() override { tarvo::ryx::RyxAppLib::ResetState(); }

    static tarvo::ryx::RyxAppLib* front() { return tarvo::ryx::RyxAppLib::GetInstance(); }
    void configure() {
        tarvo::ryx::RyxAppLibConfig c;
        c.applicationId = "app";
        c.applicationVersion = "9.1";
        c.clientId = kClientId;
        c.clientSecret = "secret-1";
        c.clientScope = "openid,profile";
        c.environment = tarvo::ryx::TarvoEnvironmentStage;
        ASSERT_EQ(front()->SetConfig(c).status.value(), 0);
        RYXLibFactory::GetRyxuHelperInstance()->SetRyxuPath(helperScript_);
    }
    static tarvo::ryx::APIStatusResult<GetRyxProfileResultInternal> frontLatest(std::unique_ptr<WorkflowResult> result) {
        return front()->GetLatestRyxProfile(std::move(result), tarvo::ryx::GetLatestCallSequenceInitial,
                                            tarvo::ryx::GetProfileTypeDeviceTokenAndProfile);
    }
};

TEST_F(ProfileManagerFront, TheGettersFollowTheSignInAcrossAReset) {
    ASSERT_TRUE(started_);
    const auto unconfigured = frontLatest(DefaultResult());
    EXPECT_EQ(unconfigured.status.value(), 13);
    ASSERT_TRUE(unconfigured.value);
    EXPECT_EQ(unconfigured.value->GetPlimbResponseType(), PlimbResponseTypeStatusOnly);

    configure();
    const auto page = frontLatest(DefaultResult());
    EXPECT_EQ(page.status.value(), 408);
    ASSERT_TRUE(page.value);
    EXPECT_EQ(page.value->GetPlimbResponseType(), PlimbResponseTypeWorkflow);
    bool ok = false;
    const auto entity = WorkflowEntity::Deserialize(page.value->GetRyxProfileResult()->GetWorkflow(), ok);
    ASSERT_TRUE(entity);
    EXPECT_EQ(entity->GetType(), RyxSignInPageConstants::kWorkflowType);
    const auto signedOut = frontLatest(nullptr);
    EXPECT_EQ(signedOut.status.value(), 408);
    EXPECT_EQ(signedOut.value->GetPlimbResponseType(), PlimbResponseTypeSignedOut);
    EXPECT_EQ(signedOut.value->GetRyxProfileResult()->GetWorkflow(), "");
    EXPECT_EQ(front()->GetCachedRyxProfile().status.value(), 207);
    EXPECT_EQ(front()->GetPrefetchedRyxProfile().status.value(), 207);

    // The page's answer becomes a stored sign-in, and the user's profile follows.
    const std::string code = service_.issueCode(IdentityService::testUser().userId, kClientId);
    ASSERT_EQ(front()
                  ->ProcessAuthorizationResult(WorkflowResult(entity->GetId(), entity->GetInstanceId(), "1",
                                                              entity->GetType(),
                                                              entity->GetInterceptUrl() + "?code=" + code))
                  .status.value(),
              0);
    const auto profile = frontLatest(nullptr);
    EXPECT_EQ(profile.status.value(), 0);
    ASSERT_TRUE(profile.value);
    EXPECT_EQ(profile.value->GetPlimbResponseType(), PlimbResponseTypeProfile);
    const std::string text = profile.value->GetRyxProfileResult()->GetRyxProfile().GetUserProfile();
    EXPECT_NE(text.find(IdentityService::testUser().userId), std::string::npos);
    EXPECT_EQ(InMemoryStorage::GetInstance()->GetPrincipal(), storedDeviceToken());
    for (const auto& kept : {front()->GetCachedRyxProfile(), front()->GetPrefetchedRyxProfile()}) {
        EXPECT_EQ(kept.status.value(), 0);
        ASSERT_TRUE(kept.value);
        EXPECT_EQ(kept.value->GetRyxProfile().GetUserProfile(), text);
    }

    // As a restart on the same home: only the stored copy is left.
    EXPECT_TRUE(tarvo::ryx::RyxAppLib::ResetState());
    configure();
    const auto prefetched = front()->GetPrefetchedRyxProfile();
    EXPECT_EQ(prefetched.status.value(), 0);
    ASSERT_TRUE(prefetched.value);
    EXPECT_EQ(prefetched.value->GetRyxProfile().GetUserProfile(), text);
    EXPECT_EQ(front()->GetCachedRyxProfile().status.value(), 207);
}

}  // namespace
