#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "identity/frame/RYXConfigSettings.h"
#include "identity/frame/RyxFileLocations.h"
#include "identity/platform/UserPrincipalManager.h"
#include "identity/storage/InMemoryStorage.h"
#include "signin/tests/RecurringChecksEnv.h"
#include "signin/tests/SignInTestEnv.h"
#include "testing/support/ScratchDir.h"

namespace {

using namespace controllertest;
using namespace recurringtest;
using namespace tarvo::ryxcontroller;
using lftest::IdentityService;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

using SsoEndToEnd = signintest::SignInTest;

time_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A user signed in at the local identity service; another program of the
// user signs out; the controller follows, and its own exchanges, which
// write the hook-only word, set off nothing.
TEST_F(SsoEndToEnd, SignOutElsewhereEndsTheSignInHereAndOwnExchangesSetOffNothing) {
    ASSERT_TRUE(started_);
    RyxController& controller = start();
    const unsigned long pageId = controller.SignInWithoutSpinner();
    ASSERT_TRUE(log_.waitFor("workflow", pageId)) << sdkLog();
    const auto entity = page(controller, pageId);
    ASSERT_TRUE(entity);
    const std::string code = service_.issueCode(IdentityService::testUser().userId, clientId());
    // The new device token writes the status-changed word 5 s after the exchange.
    const auto exchanged = Clock::now();
    ASSERT_EQ(controller.ProcessAuthorizationResultSync(Answer(*entity, "?code=" + code)).status.value(), 0);
    controller.ContinueRequestAfterWorkflow(Answer(*entity, "?workflow_completed=true"));
    ASSERT_TRUE(log_.waitFor("profile", pageId));
    ASSERT_EQ(controller.GetSignInState(), 3);
    ASSERT_TRUE(controller.GetCurrentUser());
    EXPECT_EQ(controller.GetCurrentUser()->userGuid, IdentityService::testUser().userId);
    ASSERT_TRUE(WaitUntil(WatchIsArmed, 3000));

    // A second later than the watch's start, so that the status file's change counts.
    std::this_thread::sleep_for(milliseconds(1100));
    const unsigned long tokenId = controller.GetOzmAccessToken(log_.callback("token"), nullptr, true, false, {});
    ASSERT_NE(tokenId, 0u);
    ASSERT_TRUE(log_.waitFor("token", tokenId));
    EXPECT_EQ(controller.GetOzmAccessToken(tokenId).status.value(), 0);
    ASSERT_TRUE(WaitUntil([&] { return sdkLog().find("status notice for the hook only") != std::string::npos; }, 5000))
        << "the exchange wrote the hook-only word and the watch read it";
    std::vector<std::string> statusFiles;
    ASSERT_EQ(ri::GetOZMStatusFilePaths(statusFiles), 0u);
    EXPECT_EQ(lftest::ReadFile(statusFiles.front()), ri::RyxSharedFileNames::kHookOnly);
    if (ElapsedSince(exchanged) < milliseconds(4500)) {
        EXPECT_EQ(sdkLog().find("HandleSSOEvent"), std::string::npos);
        EXPECT_EQ(controller.GetSignInState(), 3);
    }

    std::vector<std::string> stateFiles;
    ASSERT_EQ(ri::GetSSOFilePaths(stateFiles), 0u);
    const size_t profilesBefore = log_.calls().size();
    const auto written = Clock::now();
    ChildWrite(stateFiles.front(), ri::RyxSharedFileNames::kSignedOut, NowSeconds() + 1);
    // The first delivery comes at once; the task handles it in its next pass.
    unsigned long signOutId = 0;
    const auto signedOutHere = [&] {
        const auto calls = log_.calls();
        for (size_t i = profilesBefore; i < calls.size(); ++i) {
            const unsigned long id = std::stoul(calls[i].substr(calls[i].find(':') + 1));
            const auto request = controller.GetRequestMap().GetRequest(id);
            if (calls[i].rfind("profile:", 0) == 0 && request && request->GetRequestDataAPI() == LocalSignout)
                signOutId = id;
        }
        return signOutId != 0 && controller.GetSignInState() == 1;
    };
    // Delivered at once, or 5 s after the status-changed word's delivery.
    ASSERT_TRUE(WaitUntil(signedOutHere, 8000)) << sdkLog();
    EXPECT_LT(ElapsedSince(written), milliseconds(6000));
    EXPECT_EQ(controller.GetRequestMap().GetResult<tarvo::ryx::GetRyxProfileResult>(signOutId)->status.value(), 404);
    ASSERT_TRUE(controller.GetCurrentUser());
    EXPECT_EQ(controller.GetCurrentUser()->userGuid, "");
    EXPECT_EQ(controller.GetService().GetInMemoryStore()->GetPrincipal(), "");

    // With the task and the watch running, the destructor is prompt.
    const auto destroyed = Clock::now();
    controller_.reset();
    EXPECT_LT(ElapsedSince(destroyed), milliseconds(1000));
    EXPECT_EQ(ThreadsNamed("RecurringProfil"), 0);
    EXPECT_EQ(ThreadsNamed("RyxSSOFileWatch"), 0);
}

}  // namespace
