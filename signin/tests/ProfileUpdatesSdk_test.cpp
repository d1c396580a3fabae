#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "identity/storage/InMemoryStorage.h"
#include "signin/tests/ProfileTestEnv.h"

// Profile updates against the SDK's own profile manager and the local
// identity service.

namespace {

using namespace profiletest;

class ProfileUpdatesWithTheSdk : public ProfileTest {
protected:
    // An SDK configured on its own, before any controller: the road of a
    // host that configured it itself.
    static tarvo::ryx::RyxAppLib* ConfiguredSdk(const tarvo::ryx::RyxAppLibConfig& config) {
        tarvo::ryx::internal::HttpRequest::Reset();
        tarvo::ryx::RyxAppLib::ResetState();
        SetAppState(0);
        tarvo::ryx::RyxAppLib* sdk = tarvo::ryx::RyxAppLib::GetInstance();
        EXPECT_FALSE(sdk->SetConfig(config).status);
        return sdk;
    }
};

TEST_F(ProfileUpdatesWithTheSdk, NobodySignedInGetsTheSignedOutProfile) {
    ASSERT_TRUE(started_);
    RyxController& controller = adopt(make());
    const ProfileResult answer = controller.InitializeProfileUpdates(callbacks_.profile(), callbacks_.workflow(), 5000);
    EXPECT_EQ(answer.status.value(), static_cast<int>(tarvo::ryx::RyxNoProfileSource));
    ASSERT_TRUE(answer.value);
    EXPECT_EQ(answer.value->GetRyxProfile().GetUserProfile(), "");
    controller.InitializeWorkflows({"en_US", "Lumenfield", "1.0"}, false);
    ASSERT_TRUE(callbacks_.waitFor(1));
    drain();
    EXPECT_EQ(callbacks_.events(), std::vector<std::string>{"profile:1"});
    EXPECT_EQ(controller.GetInMemoryProfileResult().status.value(), 404);
    EXPECT_EQ(controller.GetSignInState(), 1);
}

TEST_F(ProfileUpdatesWithTheSdk, AFailedInitialisationStartsNothing) {
    ASSERT_TRUE(started_);
    ConfiguredSdk(Config(0));
    RyxController& controller = adopt(make(Config(0)));
    ASSERT_TRUE(controller.IsInitializationFailed());
    EXPECT_FALSE(controller.CachedProfileTaskStarted());
    const ProfileResult answer = controller.InitializeProfileUpdates(callbacks_.profile(), nullptr, 5000);
    EXPECT_EQ(answer.status.value(), 401);
    ASSERT_TRUE(answer.value);
    EXPECT_EQ(answer.value->GetProfileFetchStatusCode().value(), 13);
    EXPECT_EQ(answer.value->GetWorkflow(), "");
    const ProfileResult held = controller.GetInMemoryProfileResult();
    EXPECT_EQ(held.status.value(), 404);
    EXPECT_EQ(held.value->GetProfileFetchStatusCode().value(), 13);
    const auto events = calls("profile");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].arguments[0], "2");
    EXPECT_FALSE(controller.GetRequestMap().GetRequest(1)) << "no initial request";
    EXPECT_NE(sdkLog().find("InitializeProfileUpdates: headless"), std::string::npos);
}

TEST_F(ProfileUpdatesWithTheSdk, AStoredSignInDeliversTheUsersProfile) {
    ASSERT_TRUE(started_);
    const std::string userId = lftest::IdentityService::testUser().userId;
    service_.setProfileMembers(R"({"refreshInterval":4321000})");
    tarvo::ryx::RyxAppLib* sdk = ConfiguredSdk(SignInConfig(0));
    storeSignIn(*sdk);
    // One fetch stores the profile that the next start reads as prefetched.
    const auto fetched =
        sdk->GetLatestRyxProfile(nullptr, tarvo::ryx::GetLatestCallSequenceInitial, tarvo::ryx::GetProfileTypeAuthenticated);
    ASSERT_EQ(fetched.status.value(), 0);

    RyxController& controller = adopt(make(SignInConfig(1)));
    const ProfileResult answer = controller.InitializeProfileUpdates(callbacks_.profile(), callbacks_.workflow(), 5000);
    EXPECT_EQ(answer.status.value(), 0);
    EXPECT_EQ(controller.GetService().GetInMemoryStore()->GetInitialCachedUserId(), userId);
    controller.InitializeWorkflows({"en_US", "Lumenfield", "1.0"}, false);
    ASSERT_TRUE(callbacks_.waitFor(1));
    drain();
    EXPECT_EQ(callbacks_.events(), std::vector<std::string>{"profile:1"});
    EXPECT_EQ(callbacks_.statuses(), std::vector<int>{0});
    EXPECT_EQ(controller.GetSignInState(), 3);
    EXPECT_EQ(controller.GetLatestCallSequence(), 1u);
    EXPECT_EQ(controller.GetProfileRefreshIntervalMs(), 4321000u);
    EXPECT_EQ(controller.GetCurrentUser()->userGuid, userId);
    EXPECT_EQ(sdkLog().find(userId), std::string::npos) << "who is signed in is logged only as a digest";
}

// Any refresh interval a server sends, up to 2^64 - 1 ms, is bounded where
// the controller takes it, and no such number makes a refresh due at once:
// after the start, no fetch beyond the two of a four-thousand-second interval.
struct IntervalCase {
    const char* sent;
    uint64_t held;
};
class ProfileRefreshIntervals : public ProfileUpdatesWithTheSdk, public ::testing::WithParamInterface<IntervalCase> {};

TEST_P(ProfileRefreshIntervals, NoServerNumberMakesARefreshDueAtOnce) {
    ASSERT_TRUE(started_);
    constexpr size_t kFetchesOfTheStart = 2;
    const char* const path = lftest::IdentityService::profilePath();
    const auto fetches = std::make_shared<std::atomic<size_t>>(0);
    server_.setObserver([fetches, path](const lftest::ReceivedRequest& request) {
        if (request.path == path) ++*fetches;
    });
    service_.setProfileMembers(std::string(R"({"refreshInterval":)") + GetParam().sent + "}");
    tarvo::ryx::RyxAppLib* sdk = ConfiguredSdk(SignInConfig(0));
    storeSignIn(*sdk);
    ASSERT_EQ(sdk->GetLatestRyxProfile(nullptr, tarvo::ryx::GetLatestCallSequenceInitial,
                                       tarvo::ryx::GetProfileTypeAuthenticated)
                  .status.value(),
              0);

    RyxController& controller = adopt(make(SignInConfig(1)));
    // The start makes request 1 alone. A second is a surplus refresh: it
    // stops the controller's tasks at once, so that a number that makes
    // every pass start a refresh cannot go on starting threads.
    std::atomic<bool> watching{true};
    std::atomic<bool> surplus{false};
    std::thread watcher([&] {
        while (watching.load() && !controller.GetRequestMap().GetRequest(2))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (watching.load()) {
            surplus = true;
            SetAppState(3);
        }
    });
    EXPECT_EQ(controller.InitializeProfileUpdates(callbacks_.profile(), callbacks_.workflow(), 5000).status.value(), 0);
    controller.InitializeWorkflows({"en_US", "Lumenfield", "1.0"}, false);
    EXPECT_TRUE(callbacks_.waitFor(1));
    for (int i = 0; i < 300 && !surplus.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    watching = false;
    watcher.join();
    EXPECT_FALSE(surplus.load()) << "a refresh started after the start";
    EXPECT_LE(fetches->load(), kFetchesOfTheStart);
    EXPECT_EQ(controller.GetProfileRefreshIntervalMs(), GetParam().held);
    drain();
}

INSTANTIATE_TEST_SUITE_P(
    ServerNumbers, ProfileRefreshIntervals,
    ::testing::Values(IntervalCase{"4321000", 4321000}, IntervalCase{"0", 21600000},
                      IntervalCase{"9223372036854", 9223372036854}, IntervalCase{"9223372036855", 9223372036854},
                      IntervalCase{"10000000000000", 9223372036854},
                      IntervalCase{"9223372036854775807", 9223372036854},
                      IntervalCase{"9223372036854775808", 9223372036854},
                      IntervalCase{"18446744073709551615", 9223372036854}),
    [](const ::testing::TestParamInfo<IntervalCase>& info) { return std::string("Sent") + info.param.sent; });

}  // namespace
