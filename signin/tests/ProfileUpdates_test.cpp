#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "identity/frame/RyxSDKInterfaceBase.h"
#include "identity/storage/InMemoryStorage.h"
#include "signin/tests/ProfileTestEnv.h"

namespace {

using namespace profiletest;
using tarvo::ryxcontroller::Request;

using CachedProfile = ProfileTest;
using WorkflowStart = ProfileTest;

// Workflow-handling mode 1 starts no cached-profile task: the test runs the
// choice itself.
tarvo::ryx::RyxAppLibConfig WithoutCachedTask(tarvo::ryx::RyxAppLibConfig config) {
    config.workflowHandlingMode = 1;
    return config;
}

TEST_F(CachedProfile, TheNewerUsableProfileIsTaken) {
    const struct {
        const char* name;
        uint32_t cachedStatus;
        uint64_t cachedCreated;
        uint32_t prefetchedStatus;
        uint64_t prefetchedCreated;
        const char* taken;
        int takenStatus;
    } cases[] = {
        {"prefetched newer", 0, 10, 0, 20, "prefetched", 0},
        {"cached newer", 0, 20, 0, 10, "cached", 0},
        {"equal: cached", 405, 10, 0, 10, "cached", 405},
        {"cached unusable", 410, 30, 0, 20, "prefetched", 0},
        {"both unusable: prefetched", 410, 30, 503, 20, "prefetched", 503},
        {"prefetched unusable though newer", 0, 10, 503, 20, "cached", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        manager_ = std::make_shared<ScriptedManager>();
        // Refresh interval 0 in both: the controller's interval must stay.
        manager_->cached = std::make_shared<GetRyxProfileResult>(
            "", tarvo::ryx::RyxProfile(kCachedUserProfile, "cached", 0, 0, ri::OperatingMode(1), "", c.cachedCreated),
            Status(c.cachedStatus));
        manager_->prefetched = std::make_shared<GetRyxProfileResult>(
            "",
            tarvo::ryx::RyxProfile(kUserProfile, "prefetched", 0, 0, ri::OperatingMode(1), "", c.prefetchedCreated),
            Status(c.prefetchedStatus));
        RyxController& controller = start(WithoutCachedTask(Config(0)));
        controller.GetCachedProfile();
        const ProfileResult held = controller.GetInMemoryProfileResult();
        EXPECT_EQ(held.status.value(), c.takenStatus);
        EXPECT_EQ(held.value->GetRyxProfile().GetRyxProfileId(), c.taken);
        EXPECT_EQ(controller.GetCurrentUser()->userGuid,
                  std::string(c.taken) == "cached" ? "u-cached" : "u-answer");
        EXPECT_EQ(controller.GetProfileRefreshIntervalMs(), 21600000u);
        controller_.reset();
    }
}

TEST_F(CachedProfile, AProfileTakenInBeforeTheTaskStaysButItsIntervalIsUsed) {
    manager_->cached = Fetched(0, Profile(kCachedUserProfile, 7000, 1));
    manager_->script({1, 0, "", Profile(kUserProfile, 5000, 2)});
    RyxController& controller = start(WithoutCachedTask(Config(0)));
    startUpdates();
    ASSERT_EQ(controller.GetProfileRefreshIntervalMs(), 5000u);
    // The interval changes only through the held profile; make that visible.
    controller.UpdateInMemoryProfile([] {
        ProfileResult result;
        result.value = std::make_shared<GetRyxProfileResult>("", Profile(kUserProfile, 9000, 2), Status(0));
        return result;
    }());
    controller.GetCachedProfile();
    EXPECT_EQ(controller.GetInMemoryProfileResult().value->GetRyxProfile().GetRyxProfileId(), "profile-2");
    EXPECT_EQ(controller.GetCurrentUser()->userGuid, "u-answer");
    EXPECT_EQ(controller.GetProfileRefreshIntervalMs(), 9000u);
}

TEST_F(CachedProfile, TheCachedChoiceAndItsUserAreWhatProfileUpdatesAnswer) {
    manager_->prefetched = Fetched(0, Profile(kCachedUserProfile, 120000, 1));
    RyxController& controller = start();
    const ProfileResult answer = controller.InitializeProfileUpdates(callbacks_.profile(), nullptr, 5000);
    EXPECT_EQ(answer.status.value(), 0);
    EXPECT_EQ(answer.value->GetWorkflow(), "");
    EXPECT_EQ(answer.value->GetRyxProfile().GetUserProfile(), kCachedUserProfile);
    EXPECT_EQ(controller.GetProfileRefreshIntervalMs(), 120000u);
    EXPECT_EQ(controller.GetService().GetInMemoryStore()->GetInitialCachedUserId(), "u-cached");
    // The initial request waits for the workflows.
    ASSERT_TRUE(controller.GetRequestMap().GetRequest(1));
    EXPECT_EQ(controller.GetRequestMap().GetRequest(1)->GetExecutionCount(), 0u);
    EXPECT_NE(sdkLog().find("InitializeProfileUpdates: headless"), std::string::npos);
}

TEST_F(CachedProfile, SignedInOrOutAtStartIsReported) {
    const struct {
        uint32_t status;
        const char* subCategory;  // null: nothing submitted
    } cases[] = {{407, "5"}, {408, "4"}, {0, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        manager_ = std::make_shared<ScriptedManager>();
        manager_->cached = Fetched(c.status, Profile(kCachedUserProfile));
        {
            std::lock_guard<std::mutex> lock(callsMutex_);
            calls_.clear();
        }
        RyxController& controller = start();
        controller.InitializeProfileUpdates(callbacks_.profile(), callbacks_.workflow(), 5000);
        const auto events = calls("profile");
        if (c.subCategory) {
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].arguments[0], c.subCategory);
        } else {
            EXPECT_TRUE(events.empty());
        }
        controller_.reset();
    }
}

TEST_F(WorkflowStart, WaitingRequestsStartWithTheWorkflowsAndLaterOnesAtOnce) {
    RyxController& controller = start();
    std::mutex mutex;
    std::vector<std::pair<unsigned long, int32_t>> runs;
    const auto body = [&](unsigned long id) {
        std::lock_guard<std::mutex> lock(mutex);
        runs.emplace_back(id, RyxController::sAppState.load());
    };
    std::vector<unsigned long> waiting;
    for (int i = 0; i < 3; ++i)
        waiting.push_back(controller.ExecuteRequest<GetRyxProfileResult>(tarvo::ryxcontroller::GetProfile, nullptr,
                                                                         nullptr, body, false, {}));
    for (unsigned long id : waiting) EXPECT_EQ(controller.GetRequestMap().GetRequest(id)->GetExecutionCount(), 0u);

    controller.InitializeWorkflows({"pt-BR", "Lumenfield", "1.0"}, false);
    EXPECT_EQ(RyxController::sAppState.load(), 2);
    EXPECT_EQ(controller.GetApplicableLocaleSetting(), "en_US");
    EXPECT_EQ(controller.GetHostAppName(), "Lumenfield");
    drain();
    {
        std::lock_guard<std::mutex> lock(mutex);
        ASSERT_EQ(runs.size(), 3u);
        for (const auto& run : runs) EXPECT_EQ(run.second, 2);
    }
    for (unsigned long id : waiting) EXPECT_EQ(controller.GetRequestMap().GetRequest(id)->GetExecutionCount(), 1u);

    std::promise<unsigned long> ran;
    const unsigned long later = controller.ExecuteRequest<GetRyxProfileResult>(
        tarvo::ryxcontroller::GetProfile, nullptr, nullptr, [&ran](unsigned long id) { ran.set_value(id); }, false,
        {});
    auto future = ran.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(future.get(), later);
}

TEST_F(WorkflowStart, OnlyRequestsOfAClientThatIsGoneAreInvalid) {
    RyxController& controller = start();
    auto live = std::make_shared<ri::RyxSDKInterface>();
    auto gone = std::make_shared<ri::RyxSDKInterface>();
    const auto make = [&](bool forClient, std::weak_ptr<ri::RyxSDKInterface> client) {
        const unsigned long id = controller.ExecuteRequest<GetRyxProfileResult>(
            tarvo::ryxcontroller::GetProfile, nullptr, nullptr, [](unsigned long) {}, forClient, std::move(client));
        return controller.GetRequestMap().GetRequest(id);
    };
    const auto own = make(false, {});
    const auto forLive = make(true, live);
    const auto forGone = make(true, gone);
    const auto forNobody = make(true, {});
    gone.reset();
    EXPECT_TRUE(RyxController::IsValidIfSDKReq(own));
    EXPECT_TRUE(RyxController::IsValidIfSDKReq(forLive));
    EXPECT_FALSE(RyxController::IsValidIfSDKReq(forGone));
    EXPECT_FALSE(RyxController::IsValidIfSDKReq(forNobody));
    EXPECT_TRUE(RyxController::IsValidIfSDKReq(nullptr));
}

TEST_F(WorkflowStart, RefreshRequestsCarryTheirPageResultOnlyInTheFirstRun) {
    manager_->script({1, 0, "", Profile(kUserProfile)});
    RyxController& controller = start();
    startUpdates();
    manager_->script({3, 0, "", Profile(kUserProfile)});
    manager_->script({3, 0, "", Profile(kUserProfile)});
    const auto page = std::make_shared<const tarvo::ryx::WorkflowResult>("page-7", "inst-7", "1", "t", "r");
    controller.GetRefreshProfile(page, tarvo::ryx::GetProfileTypeUnauthenticated);
    drain();
    const auto request = controller.GetRequestMap().GetRequest(2);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->GetRequestDataAPI(), tarvo::ryxcontroller::RefreshProfile);
    controller.GetRequestMap().ExecuteRequest(request);
    drain();
    const auto calls = manager_->calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].pageResultId, "page-7");
    EXPECT_EQ(calls[1].type, tarvo::ryx::GetProfileTypeUnauthenticated);
    EXPECT_EQ(calls[1].sequence, tarvo::ryx::GetLatestCallSequenceLater);
    // The second run takes the type from the sign-in state and has no page result left.
    EXPECT_EQ(calls[2].pageResultId, "");
    EXPECT_EQ(calls[2].type, tarvo::ryx::GetProfileTypeAuthenticated);
    EXPECT_NE(sdkLog().find("GetRefreshProfile: workflow result page-7"), std::string::npos);
}

}  // namespace
