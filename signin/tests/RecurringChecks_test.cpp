#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "identity/frame/GenericUtils.h"
#include "identity/frame/RyxSdkConstants.h"
#include "identity/platform/UserPrincipalManager.h"
#include "identity/platform/tests/UserRecordTestEnv.h"
#include "identity/storage/InMemoryStorage.h"
#include "signin/tests/RecurringChecksEnv.h"

namespace {

using namespace controllertest;
using namespace recurringtest;
using namespace tarvo::ryxcontroller;
using Texts = ri::RyxFixedWorkflowResultTexts;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// 30 minutes become 1 s, the 6-hour refresh interval 12 s.
constexpr uint32_t kDivisor = 1800;

class RecurringChecks : public ControllerTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(started_);
        RyxController& c = make();
        ri::RYXLibFactory::SetProfileManager(profiles_);
        RecurringChecksProbe::SetTimeDivisor(c, kDivisor);
        c.SetProfileCallback([this](unsigned long id) {
            std::lock_guard<std::mutex> lock(notifiedMutex_);
            notified_.push_back(id);
        });
        SetAppState(2);
    }
    void TearDown() override {
        controller_.reset();
        ri::RYXLibFactory::SetProfileManager(nullptr);
    }
    RyxController& c() { return *controller_; }
    ri::InMemoryStorage& store() { return *c().GetService().GetInMemoryStore(); }
    std::vector<unsigned long> notified() {
        std::lock_guard<std::mutex> lock(notifiedMutex_);
        return notified_;
    }
    // Starts the task and waits until its first pass has gone to sleep.
    void start() {
        c().StartRecurringAuthAndProfileChecks();
        std::lock_guard<std::mutex> lock(RyxController::sCheckStateMutex);
    }
    // Lets the task handle trigger now, and waits until it has.
    void handle(AuthCheckTrigger trigger) {
        c().ForceProfileRefresh(trigger, 0);
        ASSERT_TRUE(WaitUntil([&] { return c().GetPendingAuthCheckTrigger() == AuthCheckTriggerNone; }, 3000));
    }
    // The status-only answer moves the refresh deadline 6 hours ahead once it
    // has been processed; a test that moves it must wait for that first.
    void waitForAnswer() {
        ASSERT_TRUE(WaitUntil([&] { return c().GetNextProfileRefresh() - Clock::now() > std::chrono::hours(1); },
                              3000));
    }
    static std::string storedDeviceToken() {
        ri::PrincipalMgrOperationStatus status{};
        const auto record = ri::RYXLibFactory::GetInstance()->GetUserPrincipalManager()->GetUserPrincipal(status);
        return record ? record->GetDeviceToken() : std::string();
    }
    static void storeDeviceToken(const std::string& token) {
        ASSERT_EQ(ri::RYXLibFactory::GetInstance()->GetUserPrincipalManager()->SaveUserPrincipal(token, "id-1", false,
                                                                                                 "{}"),
                  ri::PrincipalMgrSuccess);
    }

    std::shared_ptr<ScriptedProfiles> profiles_ = std::make_shared<ScriptedProfiles>();
    std::mutex notifiedMutex_;
    std::vector<unsigned long> notified_;
};

TEST_F(RecurringChecks, StartsOnceAndAnEarlyTriggerWaitsForTheFirstAuthCheck) {
    c().InitializeWorkflows(tarvo::ryx::AppRuntimeConfig(), false);
    c().ForceProfileRefresh(AuthCheckTriggerTokenInvalid, 0);
    EXPECT_EQ(c().GetPendingAuthCheckTrigger(), AuthCheckTriggerNone) << "nobody signed in, no task: dropped";

    RecurringChecksProbe::SetSignInState(c(), 2);
    c().ForceProfileRefresh(AuthCheckTriggerTokenInvalid, 0);
    EXPECT_EQ(c().GetPendingAuthCheckTrigger(), AuthCheckTriggerTokenInvalid);

    const auto started = Clock::now();
    start();
    c().StartRecurringAuthAndProfileChecks();
    // Named once they run; then no second one shows.
    ASSERT_TRUE(WaitUntil([] { return ThreadsNamed("RecurringProfil") == 1 && ThreadsNamed("RyxSSOFileWatch") == 1; },
                          3000));
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(ThreadsNamed("RecurringProfil"), 1);
    EXPECT_EQ(ThreadsNamed("RyxSSOFileWatch"), 1);
    ASSERT_TRUE(WaitUntil([&] { return c().GetSignInState() == 1; }, 3000));
    EXPECT_GE(ElapsedSince(started), milliseconds(900)) << "handled at the first auth check, not before";
    EXPECT_EQ(c().GetPendingAuthCheckTrigger(), AuthCheckTriggerNone);
    EXPECT_TRUE(notified().empty()) << "state 2: no local sign-out";
}

TEST_F(RecurringChecks, OnlyTheLaterOfTwoWaitingTriggersIsHandled) {
    start();
    c().ForceProfileRefresh(AuthCheckTriggerSignedInElsewhere, 1);
    c().ForceProfileRefresh(AuthCheckTriggerSignedOutElsewhere, 1);
    ASSERT_TRUE(WaitUntil([&] { return c().GetPendingAuthCheckTrigger() == AuthCheckTriggerNone; }, 3000));
    EXPECT_EQ(c().GetSignInState(), 1);
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_TRUE(profiles_->fetches().empty()) << "the sign-in elsewhere was replaced, so nothing was fetched";
}

TEST_F(RecurringChecks, RefreshDueWhileATriggerWaitsClearsTheTrigger) {
    RecurringChecksProbe::SetSignInState(c(), 3);
    start();
    c().ForceProfileRefresh(AuthCheckTriggerSignedOutElsewhere, 60);
    c().EnableProfileRefresh(Clock::now());
    ASSERT_TRUE(profiles_->waitForFetches(1, 3000));
    EXPECT_EQ(profiles_->fetches()[0].type, tarvo::ryx::GetProfileTypeAuthenticated);
    EXPECT_FALSE(profiles_->fetches()[0].hadResult);
    EXPECT_EQ(c().GetPendingAuthCheckTrigger(), AuthCheckTriggerNone);
    EXPECT_EQ(c().GetSignInState(), 3) << "the sign-out trigger was never handled";
}

TEST_F(RecurringChecks, NoRefreshWhileSignedOutOrAPageIsOpenThenOneAtTheNextWakeUp) {
    struct Case {
        int32_t state;
        int32_t openPages;
        GetProfileType typeAfter;
    } cases[] = {{1, 0, tarvo::ryx::GetProfileTypeDeviceTokenAndProfile}, {3, 1, tarvo::ryx::GetProfileTypeAuthenticated}};
    start();
    size_t fetched = 0;
    for (const Case& k : cases) {
        RecurringChecksProbe::SetSignInState(c(), k.state);
        RecurringChecksProbe::SetOpenWorkflows(c(), k.openPages);
        c().EnableProfileRefresh(Clock::now() - std::chrono::hours(24));
        // Past the next auth check, which wakes the task once more.
        std::this_thread::sleep_for(milliseconds(1300));
        EXPECT_EQ(profiles_->fetches().size(), fetched) << "state " << k.state << ", pages " << k.openPages;
        RecurringChecksProbe::SetSignInState(c(), k.state == 1 ? 2 : k.state);
        RecurringChecksProbe::SetOpenWorkflows(c(), 0);
        const auto allowed = Clock::now();
        ASSERT_TRUE(profiles_->waitForFetches(++fetched, 3000)) << "state " << k.state;
        EXPECT_EQ(profiles_->fetches().back().type, k.typeAfter);
        EXPECT_LT(profiles_->fetches().back().at - allowed, milliseconds(1500)) << "at the next wake-up";
        waitForAnswer();
    }
}

TEST_F(RecurringChecks, DisabledRefreshRunsAtTheTimeEnableGives) {
    RecurringChecksProbe::SetSignInState(c(), 3);
    start();
    c().DisableProfileRefresh();
    const auto due = Clock::now() + milliseconds(600);
    c().EnableProfileRefresh(due);
    ASSERT_TRUE(profiles_->waitForFetches(1, 3000));
    EXPECT_GE(profiles_->fetches()[0].at, due);
    waitForAnswer();

    const auto asked = Clock::now();
    c().EnableProfileRefresh(asked - std::chrono::hours(1));
    ASSERT_TRUE(profiles_->waitForFetches(2, 3000));
    EXPECT_LT(profiles_->fetches()[1].at - asked, milliseconds(500)) << "a past time refreshes at once";
}

// Token invalid while signed in with the principal: the re-sign-in result
// names the token's user (else the cached one), the SDK forgets the user and
// the installer hears of a local sign-out.
TEST_F(RecurringChecks, InvalidTokenWithAPrincipalSignsOutAndAsksForReauthentication) {
    struct Case {
        const char* tokenUser;
        const char* cachedUser;
        const char* named;
    } cases[] = {{"u 1/é", "cached", "u 1/é"}, {"", "cached-7", "cached-7"}};
    start();
    size_t fetched = 0;
    for (const Case& k : cases) {
        storeDeviceToken(sdktest::DeviceToken("u-1"));
        store().SetTokenUserId(k.tokenUser);
        store().SetInitialCachedUserId(k.cachedUser);
        store().SetPrincipal("dt-held");
        RecurringChecksProbe::SetSignInState(c(), 3);
        const size_t notices = notified().size();
        handle(AuthCheckTriggerTokenInvalid);
        EXPECT_EQ(c().GetSignInState(), 1);
        EXPECT_EQ(storedDeviceToken(), "") << "the SDK's token invalidation deletes the stored user";
        ASSERT_TRUE(profiles_->waitForFetches(++fetched, 3000));
        const ScriptedProfiles::Fetch fetch = profiles_->fetches().back();
        std::string encoded;
        ri::GenericUtils::EncodeUrl(k.named, encoded);
        EXPECT_EQ(fetch.resultId, Texts::kReauthId);
        EXPECT_EQ(fetch.response, std::string(Texts::kReauthResponse) + encoded);
        EXPECT_EQ(fetch.type, tarvo::ryx::GetProfileTypeUnauthenticated);

        ASSERT_TRUE(WaitUntil([&] { return notified().size() > notices; }, 3000));
        const unsigned long id = notified().back();
        const auto request = c().GetRequestMap().GetRequest(id);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->GetRequestDataAPI(), LocalSignout);
        const auto result = c().GetRequestMap().GetResult<tarvo::ryx::GetRyxProfileResult>(id);
        EXPECT_EQ(result->status.value(), 404);
        EXPECT_EQ(store().GetPrincipal(), "");
    }
}

TEST_F(RecurringChecks, TriggersInEachSignInState) {
    struct Case {
        AuthCheckTrigger trigger;
        int32_t state;
        const char* heldPrincipal;
        bool storedToken;  // token A stored as the user's device token; "A" below names it
        int32_t stateAfter;
        bool signsOut;
        const char* fetchedResultId;  // nullptr: no fetch; "": a fetch without a page result
        GetProfileType fetchType;
        const char* principalAfter;
    } cases[] = {
        {AuthCheckTriggerTokenInvalid, 2, "", false, 1, false, nullptr, {}, ""},
        {AuthCheckTriggerTokenInvalid, 1, "", false, 1, false, nullptr, {}, ""},
        {AuthCheckTriggerSignedOutElsewhere, 3, "A", true, 1, true, nullptr, {}, ""},
        {AuthCheckTriggerSignedOutElsewhere, 2, "", false, 1, true, nullptr, {}, ""},
        {AuthCheckTriggerSignedOutElsewhere, 1, "", false, 1, false, nullptr, {}, ""},
        {AuthCheckTriggerSignedInElsewhere, 3, "A", true, 3, false, nullptr, {}, "A"},
        {AuthCheckTriggerSignedInElsewhere, 3, "dt-B", true, 2, true, Texts::kSSOSignInId,
         tarvo::ryx::GetProfileTypeDeviceTokenAndProfile, ""},
        {AuthCheckTriggerSignedInElsewhere, 1, "", false, 2, false, Texts::kSSOSignInId,
         tarvo::ryx::GetProfileTypeDeviceTokenAndProfile, ""},
        {AuthCheckTriggerStatusChanged, 3, "dt-old", true, 3, false, "", tarvo::ryx::GetProfileTypeDeviceTokenAndProfile,
         "A"},
        {AuthCheckTriggerStatusChanged, 2, "", true, -1, false, "", tarvo::ryx::GetProfileTypeDeviceTokenAndProfile,
         "A"},
        {AuthCheckTriggerStatusChanged, 1, "dt-old", true, 1, false, nullptr, {}, "dt-old"},
    };
    start();
    const std::string tokenA = sdktest::DeviceToken("u-A");
    const auto text = [&](const char* t) { return std::string(t) == "A" ? tokenA : std::string(t); };
    for (const Case& k : cases) {
        SCOPED_TRACE("trigger " + std::to_string(k.trigger) + ", state " + std::to_string(k.state) + ", held \"" +
                     k.heldPrincipal + "\"");
        if (k.storedToken)
            storeDeviceToken(tokenA);
        else
            ri::RYXLibFactory::GetInstance()->GetUserPrincipalManager()->DeleteUserPrincipal();
        store().SetPrincipal(text(k.heldPrincipal));
        RecurringChecksProbe::SetSignInState(c(), k.state);
        const size_t notices = notified().size();
        const size_t fetches = profiles_->fetches().size();
        handle(k.trigger);
        if (k.fetchedResultId) {
            ASSERT_TRUE(profiles_->waitForFetches(fetches + 1, 3000));
            const ScriptedProfiles::Fetch fetch = profiles_->fetches().back();
            EXPECT_EQ(fetch.resultId, k.fetchedResultId);
            if (*k.fetchedResultId) {
                EXPECT_EQ(fetch.response, Texts::kSSOSignInResponse);
            }
            EXPECT_EQ(fetch.type, k.fetchType);
        }
        if (k.signsOut) {
            EXPECT_TRUE(WaitUntil([&] { return notified().size() > notices; }, 3000));
        }
        // Whatever else was started has had the time to show.
        std::this_thread::sleep_for(milliseconds(150));
        EXPECT_EQ(profiles_->fetches().size(), fetches + (k.fetchedResultId ? 1 : 0));
        EXPECT_EQ(notified().size(), notices + (k.signsOut ? 1 : 0));
        // -1: a status-only answer may have turned 2 into 3 (principal held).
        if (k.stateAfter >= 0) {
            EXPECT_EQ(c().GetSignInState(), k.stateAfter);
        }
        EXPECT_EQ(store().GetPrincipal(), text(k.principalAfter));
    }
}

TEST_F(RecurringChecks, AsyncTriggerReturnsAtOnceAndTheDestructorEndsTheTaskPromptly) {
    RecurringChecksProbe::SetSignInState(c(), 2);
    c().InitializeWorkflows(tarvo::ryx::AppRuntimeConfig(), true);
    {
        // The caller never waits for the check locks.
        std::lock_guard<std::mutex> lock(RyxController::sCheckStateMutex);
        const auto asked = Clock::now();
        c().AsyncForceProfileRefresh(AuthCheckTriggerTokenInvalid, 0);
        EXPECT_LT(ElapsedSince(asked), milliseconds(200));
    }
    ASSERT_TRUE(WaitUntil([&] { return c().GetSignInState() == 1; }, 3000));
    const auto destroyed = Clock::now();
    controller_.reset();
    EXPECT_LT(ElapsedSince(destroyed), milliseconds(1000));
    EXPECT_EQ(ThreadsNamed("RecurringProfil"), 0);
    EXPECT_EQ(ThreadsNamed("RyxSSOFileWatch"), 0);
}

}  // namespace
