#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "identity/frame/RyxPageMarkers.h"
#include "identity/frame/RyxSdkTiming.h"
#include "identity/platform/RyxExternalConfig.h"
#include "identity/telemetry/ServerConfiguredControlProfile.h"
#include "signin/tests/ProfileTestEnv.h"

namespace {

using namespace profiletest;
using Answer = ScriptedManager::Answer;

using ProfileAnswers = ProfileTest;

enum class Refresh { Enabled, Disabled, Unchanged };

// Far ahead: the running checks must not refresh at it.
constexpr Clock::time_point kSentinel = Clock::time_point::max() - std::chrono::hours(1);

struct Row {
    const char* name;
    std::shared_ptr<const GetRyxProfileResult> cached;
    std::optional<Answer> setup;  // the initial request's answer; the row's own then goes to a second request
    Answer answer;
    std::vector<std::string> events;  // callbacks for the row's request, in order
    std::vector<int> statusesSeen;    // the request's newest result when each callback ran
    int newestResult;
    int32_t signInState;
    uint32_t sequence;
    Refresh refresh;
};

TEST_F(ProfileAnswers, EachResponseKindActsInOrder) {
    ASSERT_TRUE(started_);
    const auto user = Profile(kUserProfile);
    const auto nobody = Profile("{}");
    const auto cachedUser = Fetched(0, Profile(kCachedUserProfile));
    const Answer firstProfile{1, 0, "", user};
    const Answer profileWithoutUser{2, 0, "", nobody};
    const Row rows[] = {
        {"0 initial", nullptr, {}, {0, 0, SignInPage(), nobody}, {"workflow"}, {0}, 0, 1, 0, Refresh::Disabled},
        {"0 subsequent", nullptr, profileWithoutUser, {0, 0, SignInPage(), nobody}, {"workflow"}, {0}, 0, 3, 1,
         Refresh::Disabled},
        {"1", nullptr, {}, firstProfile, {"profile"}, {0}, 0, 3, 1, Refresh::Enabled},
        {"2 without a user", nullptr, {}, profileWithoutUser, {"profile"}, {0}, 0, 1, 1, Refresh::Enabled},
        {"3 without a page", nullptr, {}, {3, 0, "", user}, {}, {}, 0, 1, 0, Refresh::Enabled},
        {"3 with a page", nullptr, {}, {3, 0, SignInPage(), user}, {"workflow"}, {0}, 0, 1, 0, Refresh::Enabled},
        {"4 initial over a cached profile", cachedUser, {}, {4, 0, "", user}, {"profile"}, {0}, 0, 3, 1,
         Refresh::Enabled},
        {"4 subsequent", nullptr, firstProfile, {4, 0, "", user}, {"profile"}, {407}, 407, 3, 1, Refresh::Enabled},
        {"5 from state 2", cachedUser, Answer{9, 103, "", nobody}, {5, 408, "", nobody}, {}, {}, 408, 1, 1,
         Refresh::Disabled},
        {"5 from state 3", nullptr, firstProfile, {5, 408, "", nobody}, {"profile"}, {408}, 408, 1, 1,
         Refresh::Disabled},
        {"6", nullptr, {}, {6, 408, "", nobody}, {"profile"}, {404}, 404, 1, 0, Refresh::Disabled},
        {"9 initial without a usable profile", nullptr, {}, {9, 503, "", Profile("")}, {"profile"}, {403}, 403, 1, 0,
         Refresh::Unchanged},
        {"7", nullptr, {}, {7, 0, "", user}, {}, {}, 0, 1, 0, Refresh::Unchanged},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        manager_ = std::make_shared<ScriptedManager>();
        manager_->cached = row.cached;
        RyxController& controller = start();
        controller.InitializeProfileUpdates(callbacks_.profile(), callbacks_.workflow(), 5000);
        unsigned long id = 1;
        uint32_t askedSequence = 0;
        if (row.setup) {
            manager_->script(*row.setup);
            controller.InitializeWorkflows({"en_US", "Lumenfield", "1.0"}, false);
            drain();
            askedSequence = controller.GetLatestCallSequence();
            callbacks_.clear();
            id = 2;
        }
        controller.EnableProfileRefresh(kSentinel);
        manager_->script(row.answer);
        const auto before = Clock::now();
        if (row.setup)
            controller.GetInitialProfile();
        else
            controller.InitializeWorkflows({"en_US", "Lumenfield", "1.0"}, false);
        drain();
        const auto after = Clock::now();

        std::vector<std::string> expected;
        for (const auto& name : row.events) expected.push_back(name + ":" + std::to_string(id));
        EXPECT_EQ(callbacks_.events(), expected);
        EXPECT_EQ(callbacks_.statuses(), row.statusesSeen);
        EXPECT_EQ(controller.GetRequestMap().GetResult<GetRyxProfileResult>(id)->status.value(), row.newestResult);
        EXPECT_EQ(controller.GetSignInState(), row.signInState);
        EXPECT_EQ(controller.GetLatestCallSequence(), row.sequence);
        const auto calls = manager_->calls();
        ASSERT_EQ(calls.size(), row.setup ? 2u : 1u);
        EXPECT_EQ(calls.back().sequence, askedSequence);
        EXPECT_EQ(calls.back().type, tarvo::ryx::GetProfileTypeDeviceTokenAndProfile);
        EXPECT_EQ(calls.back().pageResultId, "");

        const auto next = controller.GetNextProfileRefresh();
        const auto interval = std::chrono::milliseconds(controller.GetProfileRefreshIntervalMs());
        switch (row.refresh) {
        case Refresh::Enabled:
            EXPECT_GE(next, before + interval);
            EXPECT_LE(next, after + interval);
            break;
        case Refresh::Disabled:
            EXPECT_EQ(next, Clock::time_point::max());
            break;
        case Refresh::Unchanged:
            EXPECT_EQ(next, kSentinel);
            break;
        }
        controller_.reset();
        callbacks_.clear();
    }
}

TEST_F(ProfileAnswers, KindFourKeepsTheNewUserDataAndKindSixLeavesNoProfile) {
    ASSERT_TRUE(started_);
    manager_->cached = Fetched(0, Profile(kCachedUserProfile));
    manager_->script({4, 0, "", Profile(kUserProfile)});
    RyxController& controller = start();
    startUpdates();
    const auto held = controller.GetInMemoryProfileResult();
    EXPECT_EQ(held.status.value(), 0);
    EXPECT_EQ(held.value->GetRyxProfile().GetUserProfile(), kUserProfile);
    EXPECT_EQ(controller.GetCurrentUser()->userGuid, "u-answer");
    EXPECT_EQ(controller.GetRequestMap().GetResult<GetRyxProfileResult>(1)->value->GetRyxProfile().GetUserProfile(),
              kUserProfile);

    manager_->script({6, 408, "", Profile("{}")});
    controller.GetInitialProfile();
    drain();
    EXPECT_EQ(controller.GetInMemoryProfileResult().status.value(), 404);
    EXPECT_EQ(controller.GetCurrentUser()->userGuid, "");
}

TEST_F(ProfileAnswers, NothingIsTakenInWhileShuttingDown) {
    RyxController& controller = start();
    const unsigned long id = controller.ExecuteRequest<GetRyxProfileResult>(
        tarvo::ryxcontroller::GetProfile, nullptr, nullptr, [](unsigned long) {}, false, {});
    ASSERT_NE(id, 0u);
    ProfileResult result;
    result.value = std::make_shared<GetRyxProfileResult>("", Profile(kUserProfile), Status(0));
    SetAppState(3);
    controller.ProcessV2Profile(id, result, ri::PlimbResponseType(1));
    SetAppState(1);
    EXPECT_EQ(controller.GetRequestMap().GetResult<GetRyxProfileResult>(id)->status.value(), 1);
    EXPECT_EQ(controller.GetInMemoryProfileResult().value->GetRyxProfile().GetUserProfile(), "");
    EXPECT_EQ(controller.GetSignInState(), 1);
}

TEST_F(ProfileAnswers, APageKindWithoutAPageShowsTheUncountedErrorPage) {
    manager_->script({0, 0, "", Profile("{}")});
    RyxController& controller = start();
    startUpdates();
    EXPECT_EQ(callbacks_.events(), std::vector<std::string>{"workflow:1"});
    EXPECT_EQ(controller.GetOpenWorkflowCount(), 0);
    const auto page = Parse(controller.GetRequestMap().GetWorkflowIdForRequestId(1));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->GetType(), ri::RyxControllerConstants::kUncountedWorkflowType);
    EXPECT_EQ(page->GetId(), std::string(ri::RyxControllerConstants::kErrorWorkflowIdPrefix) + "503");
    EXPECT_EQ(page->GetEntryUrl(), "");
    EXPECT_FALSE(page->GetInstanceId().empty());
    EXPECT_EQ(controller.GetRequestMap().GetRequestIdForWorkflowId(page->GetInstanceId()), 1u);
}

// The system-browser road: the host's flag, the machine-wide switch and the
// server's switch.
class BrowserPages : public ProfileTest {
protected:
    ~BrowserPages() override { ri::ServerConfiguredControlProfile::GetInstance()->SetExternalBrowserAuthDisabled(false); }
    void enableBrowserSignIn() {
        const std::string folder = root_.path() + "/Library/Preferences";
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/" + ri::kRyxConfigurationDomain + ".plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>"
            << ri::ConvertEnumToString(ri::RYXExternalConfigKeyExternalBrowserAuth) << "</key><true/></dict></plist>\n";
        ASSERT_TRUE(ri::RYXExternalConfigSetting::IsExternalBrowserAuthEnabled());
    }
    static tarvo::ryx::RyxAppLibConfig BrowserConfig() {
        tarvo::ryx::RyxAppLibConfig config = Config(0);
        config.hostExternalBrowserFlag = true;
        return config;
    }
    std::vector<ri::RyxIngestCall> workflowRecords(const std::string& subCategory) {
        std::vector<ri::RyxIngestCall> out;
        for (const auto& call : calls("workflow"))
            if (!call.arguments.empty() && call.arguments[0] == subCategory) out.push_back(call);
        return out;
    }
    static ri::Json::Value Json(const std::string& text) {
        ri::Json::Value value;
        ri::Json::CharReaderBuilder builder;
        std::string errors;
        std::istringstream in(text);
        EXPECT_TRUE(ri::Json::parseFromStream(builder, in, &value, &errors)) << text;
        return value;
    }
};

TEST_F(BrowserPages, ServerSwitchKeepsTheEmbeddedPageAndCountsIt) {
    ASSERT_TRUE(started_);
    enableBrowserSignIn();
    ri::ServerConfiguredControlProfile::GetInstance()->SetExternalBrowserAuthDisabled(true);
    const std::string page = SignInPage();
    manager_->script({0, 0, page, Profile("{}")});
    RyxController& controller = start(BrowserConfig());
    startUpdates();
    const auto counted = workflowRecords("12");
    ASSERT_EQ(counted.size(), 1u);
    EXPECT_EQ(counted[0].arguments, (std::vector<std::string>{"12", "0", "", "false", "false"}));
    EXPECT_EQ(controller.GetRequestMap().GetWorkflowIdForRequestId(1), page);
    EXPECT_TRUE(workflowRecords("13").empty());
    EXPECT_EQ(controller.GetOpenWorkflowCount(), 1);
}

TEST_F(BrowserPages, NobodySignedInGetsTheBrowserPage) {
    ASSERT_TRUE(started_);
    enableBrowserSignIn();
    const std::string page = SignInPage("inst-browser");
    manager_->script({0, 0, page, Profile("{}")});
    RyxController& controller = start(BrowserConfig());
    startUpdates();
    ASSERT_EQ(callbacks_.events(), std::vector<std::string>{"workflow:1"});
    const std::string delivered = controller.GetRequestMap().GetWorkflowIdForRequestId(1);
    const ri::Json::Value browser = Json(delivered);
    EXPECT_EQ(browser["id"].asString(), ri::RyxPageMarkers::kSystemBrowserPageId);
    EXPECT_EQ(browser["instanceId"].asString(), "inst-browser");
    EXPECT_EQ(browser["entryUrl"].asString(), lftest::IdentityService::embeddedSignInUrl());
    EXPECT_EQ(browser["originalEntryUrl"].asString(), "https://127.0.0.1/signin/embedded");
    EXPECT_EQ(browser["externalBrowserAuthUrl"].asString(), lftest::IdentityService::browserSignInUrl());
    const auto records = workflowRecords("13");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].arguments, (std::vector<std::string>{"13", "0", "0", "", delivered, "false"}));
    EXPECT_EQ(controller.GetRequestMap().GetRequestIdForWorkflowId("inst-browser"), 1u);
}

TEST_F(BrowserPages, WithoutTheSignInAddressesTheErrorPageIsShownAndReported) {
    ASSERT_TRUE(started_);
    enableBrowserSignIn();
    service_.setAnswer(lftest::IdentityService::signInAddressesPath(), 500, "{}");
    const std::string page = SignInPage();
    manager_->script({0, 0, page, Profile("{}")});
    RyxController& controller = start(BrowserConfig());
    startUpdates();
    const auto delivered = Parse(controller.GetRequestMap().GetWorkflowIdForRequestId(1));
    ASSERT_TRUE(delivered);
    EXPECT_EQ(delivered->GetId(), std::string(ri::RyxControllerConstants::kErrorWorkflowIdPrefix) + "503");
    const auto records = workflowRecords("13");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].arguments,
              (std::vector<std::string>{"13", "256", "-1", "External Browser WF OTAC Fail", page, "false"}));
}

TEST_F(BrowserPages, OnlyTheSignInPageIsRewritten) {
    ASSERT_TRUE(started_);
    RyxController& controller = start(BrowserConfig());
    const std::string type = ri::RyxSignInPageConstants::kWorkflowType;
    const struct {
        const char* name;
        std::string workflow;
        bool addressesFail;
        tarvo::ryx::RyxStatusCode code;
        const char* instanceId;
    } cases[] = {
        {"another id", Page(type, "other-page-id", "inst-7", "https://127.0.0.1/a"), false,
         tarvo::ryx::RyxRedirectWithoutResult, "inst-7"},
        {"another type", Page("other.type", ri::RyxSignInPageConstants::kWorkflowId, "inst-8", "https://127.0.0.1/a"),
         false, tarvo::ryx::RyxRedirectWithoutResult, "inst-8"},
        {"unreadable", "{not json", false, tarvo::ryx::RyxRedirectWithoutResult, ""},
        {"no addresses", SignInPage("inst-9"), true, tarvo::ryx::RyxSignInPageUnavailable, "inst-9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.addressesFail) service_.setAnswer(lftest::IdentityService::signInAddressesPath(), 500, "{}");
        std::string browser = "untouched";
        std::string instance = "stale";
        EXPECT_EQ(controller.GetExternalBrowserPlovetWorkflow(c.workflow, browser, instance), c.code);
        EXPECT_EQ(browser, "untouched");
        EXPECT_EQ(instance, c.instanceId);
    }
}

// Fallbacks of an answer that its kind leaves unsettled.
TEST_F(ProfileAnswers, FailedLaterFetchesShowAnErrorPageUnlessTheyRefreshInTheBackground) {
    ASSERT_TRUE(started_);
    const struct {
        const char* name;
        bool refresh;
        uint32_t status;
        std::vector<std::string> events;
        const char* page;  // error page id suffix, or null
        int newestResult;
        tarvo::ryxcontroller::AuthCheckTrigger trigger;
    } cases[] = {
        {"no connection", false, 103, {"workflow:2"}, "103", 0, tarvo::ryxcontroller::AuthCheckTriggerNone},
        {"other failure", false, 503, {"workflow:2"}, "102", 503, tarvo::ryxcontroller::AuthCheckTriggerNone},
        {"refresh failed", true, 503, {}, nullptr, 503, tarvo::ryxcontroller::AuthCheckTriggerNone},
        {"refresh with a refused token", true, 220, {}, nullptr, 220,
         tarvo::ryxcontroller::AuthCheckTriggerTokenInvalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        manager_ = std::make_shared<ScriptedManager>();
        manager_->script({1, 0, "", Profile(kUserProfile)});
        RyxController& controller = start();
        startUpdates();
        callbacks_.clear();
        manager_->script({9, c.status, "", Profile("")});
        const size_t forcedBefore = sdktest::countOf(
            sdkLog(), "ForceProfileRefresh: trigger " + std::to_string(c.trigger) + ", delay 0 s");
        if (c.refresh)
            controller.GetRefreshProfile(nullptr, tarvo::ryx::GetProfileTypeAuthenticated);
        else
            controller.GetInitialProfile();
        drain();
        EXPECT_EQ(callbacks_.events(), c.events);
        EXPECT_EQ(controller.GetRequestMap().GetResult<GetRyxProfileResult>(2)->status.value(), c.newestResult);
        const std::string page = controller.GetRequestMap().GetWorkflowIdForRequestId(2);
        if (c.page) {
            const auto entity = Parse(page);
            ASSERT_TRUE(entity);
            EXPECT_EQ(entity->GetId(), std::string(ri::RyxControllerConstants::kErrorWorkflowIdPrefix) + c.page);
        } else {
            EXPECT_EQ(page, "");
        }
        // The running checks handle a forced check at once: the request is what shows.
        const std::string forced = "ForceProfileRefresh: trigger " + std::to_string(c.trigger) + ", delay 0 s";
        EXPECT_EQ(sdktest::countOf(sdkLog(), forced) - forcedBefore,
                  c.trigger != tarvo::ryxcontroller::AuthCheckTriggerNone ? 1u : 0u);
        EXPECT_EQ(controller.GetOpenWorkflowCount(), 0) << "error pages are never counted";
        if (c.refresh) {
            EXPECT_NE(sdkLog().find("GetRefreshProfile: workflow result none"), std::string::npos);
        }
        controller_.reset();
        callbacks_.clear();
    }
}

TEST_F(ProfileAnswers, NoContentOnTheFirstFetchWaitsForTheCachedProfile) {
    ASSERT_TRUE(started_);
    manager_->cached = Fetched(0, Profile(kCachedUserProfile));
    manager_->holdCached(true);
    RyxController& controller = start();
    const ProfileResult early = controller.InitializeProfileUpdates(callbacks_.profile(), callbacks_.workflow(), 20);
    EXPECT_EQ(early.status.value(), 1) << "nothing arrived within the wait";
    EXPECT_EQ(early.value->GetRyxProfile().GetUserProfile(), "");

    manager_->script({9, 110, "", Profile("")});
    const auto start = Clock::now();
    controller.InitializeWorkflows({"en_US", "Lumenfield", "1.0"}, false);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(callbacks_.events().empty()) << "handled before the cached profile was there";
    manager_->holdCached(false);
    ASSERT_TRUE(callbacks_.waitFor(1));
    drain();
    EXPECT_GE(controllertest::ElapsedSince(start).count(), 1000);
    EXPECT_EQ(callbacks_.events(), std::vector<std::string>{"profile:1"});
    EXPECT_EQ(callbacks_.statuses(), std::vector<int>{0});
    const auto delivered = controller.GetRequestMap().GetResult<GetRyxProfileResult>(1);
    EXPECT_EQ(delivered->value->GetRyxProfile().GetUserProfile(), kCachedUserProfile)
        << "an answer without content keeps the cached user";
    EXPECT_EQ(controller.GetCurrentUser()->userGuid, "u-cached");
    EXPECT_EQ(controller.GetSignInState(), 2);
    EXPECT_EQ(controller.GetLatestCallSequence(), 1u);
}

TEST_F(ProfileAnswers, TheWaitForTheCachedProfileEnds) {
    ASSERT_TRUE(started_);
    lftest::ScopedEnv divisor("TRV_SDK_TIME_DIVISOR", "30");
    platform::PlatformSettings::reload();
    if (ri::RyxSdkTimeDivisor() != 30) GTEST_SKIP() << "the divisor was read earlier in this process";
    manager_->cached = Fetched(0, Profile(kCachedUserProfile));
    manager_->holdCached(true);
    RyxController& controller = start();
    controller.InitializeProfileUpdates(callbacks_.profile(), callbacks_.workflow(), 10);
    manager_->script({9, 110, "", Profile("")});
    const auto start = Clock::now();
    controller.InitializeWorkflows({"en_US", "Lumenfield", "1.0"}, false);
    ASSERT_TRUE(callbacks_.waitFor(1));
    const auto waited = controllertest::ElapsedSince(start).count();
    EXPECT_GE(waited, 1000);
    EXPECT_LT(waited, 10000);
    EXPECT_EQ(callbacks_.statuses(), std::vector<int>{403}) << "nothing usable held: profile unavailable";
    manager_->holdCached(false);
    drain();
    EXPECT_NE(sdkLog().find("Description=\"Timeout!\""), std::string::npos);
}

}  // namespace
