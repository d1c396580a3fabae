/*
 * Runs RyxController through its sign-in paths and checks the resulting requests, callbacks,
 * stored sign-in and log. A sign-in call returns a request id, the workflow callback announces a
 * page under that id, and the page's answers go back through ProcessAuthorizationResultSync and
 * ContinueRequestAfterWorkflow, the second of which runs the same request again. One group of
 * tests talks to the local identity service, the other swaps in a scripted profile source to see
 * what each run fetches. Work happens on other threads, so counts are compared only after a
 * callback or a full drain.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "identity/frame/IRyxProfileManager.h"
#include "identity/frame/RyxPageMarkers.h"
#include "identity/net/OZMConnector.h"
#include "identity/platform/RyxAuthInfoParams.h"
#include "identity/storage/InMemoryStorage.h"
#include "signin/tests/SignInTestEnv.h"

namespace {

using namespace signintest;
using namespace tarvo::ryxcontroller;
namespace ri = tarvo::ryx::internal;
using lftest::IdentityService;
using tarvo::ryx::GetRyxProfileResult;
using W = ri::RyxFixedWorkflowResultTexts;

using SignInRound = SignInTest;
using BusinessParams = SignInTest;

// The whole round against the local identity service: page, code, profile, token.
TEST_F(SignInRound, FromTheSignInPageToTheProfileAndTheAccessToken) {
    ASSERT_TRUE(started_);
    RyxController& controller = start();
    // The sign-in state is 1 before anyone has signed in; the same call must give 3 once the
    // profile has arrived.
    ASSERT_EQ(controller.GetSignInState(), 1);

    const unsigned long id = controller.SignInWithoutSpinner();
    ASSERT_NE(id, 0u);
    // waitFor also counts calls already logged, so a callback that fired before this line is not
    // missed.
    ASSERT_TRUE(log_.waitFor("workflow", id)) << sdkLog();
    const auto entity = page(controller, id);
    ASSERT_TRUE(entity);
    EXPECT_EQ(entity->GetType(), ri::RyxSignInPageConstants::kWorkflowType);
    EXPECT_EQ(controller.GetOpenWorkflowCount(), 1);

    const std::string code = service_.issueCode(IdentityService::testUser().userId, clientId());
    // Answer appends the suffix to the page's intercept address, so the controller sees the
    // address the page would have ended on.
    const auto exchanged = controller.ProcessAuthorizationResultSync(Answer(*entity, "?code=" + code));
    EXPECT_EQ(exchanged.status.value(), 0);
    // Counts only token requests whose body holds this code, so other traffic to the same path
    // does not disturb the check that the code was sent once.
    size_t exchanges = 0;
    for (const auto& request : server_.received())
        if (request.path == IdentityService::tokenPath() && request.body.find(code) != std::string::npos) ++exchanges;
    EXPECT_EQ(exchanges, 1u);

    // The second answer carries no code. It completes the page, and the request reports its
    // profile under the id it had from the start.
    controller.ContinueRequestAfterWorkflow(Answer(*entity, "?workflow_completed=true"));
    ASSERT_TRUE(log_.waitFor("profile", id));
    EXPECT_EQ(controller.GetSignInState(), 3);
    ASSERT_TRUE(controller.GetCurrentUser());
    EXPECT_EQ(controller.GetCurrentUser()->userGuid, IdentityService::testUser().userId);
    EXPECT_EQ(controller.GetOpenWorkflowCount(), 0);

    // This overload starts a request and returns its id; the one taking an id reads the result,
    // which is why the callback is awaited in between.
    const unsigned long tokenId = controller.GetOzmAccessToken(log_.callback("token"), nullptr, false, false, {});
    ASSERT_NE(tokenId, 0u);
    ASSERT_TRUE(log_.waitFor("token", tokenId));
    const auto token = controller.GetOzmAccessToken(tokenId);
    EXPECT_EQ(token.status.value(), 0);
    ASSERT_TRUE(token.value);
    // Calling back() on an empty vector is undefined, so the test must stop here if no token was
    // issued.
    ASSERT_FALSE(service_.issuedAccessTokens().empty());
    EXPECT_EQ(RyxController::ParseAccessToken(token.value->GetAccessToken()), service_.issuedAccessTokens().back());

    // Neither the code nor the token reaches the SDK's log.
    const std::string sdk = sdkLog();
    EXPECT_EQ(sdk.find(code), std::string::npos);
    EXPECT_EQ(sdk.find(service_.issuedAccessTokens().back()), std::string::npos);
}

TEST_F(SignInRound, ARefusedCodeStoresNothingAndRunsNothingAgain) {
    ASSERT_TRUE(started_);
    RyxController& controller = start();
    const unsigned long id = controller.SignInWithoutSpinner();
    ASSERT_TRUE(log_.waitFor("workflow", id));
    const auto entity = page(controller, id);
    ASSERT_TRUE(entity);
    // Compares the stored principal and the service's device token count before and after, so it
    // works both with nothing stored and with a sign-in already in place.
    const auto refused = [&](const std::string& code) {
        SCOPED_TRACE(code);
        const auto before = controller.GetService().RequestPrincipal();
        const size_t issued = service_.issuedDeviceTokens().size();
        EXPECT_NE(controller.ProcessAuthorizationResultSync(Answer(*entity, "?code=" + code)).status.value(), 0);
        EXPECT_EQ(service_.issuedDeviceTokens().size(), issued);
        const auto after = controller.GetService().RequestPrincipal();
        EXPECT_EQ(after.status, before.status);
        // The value may be null when no principal is stored; an empty string then stands in on
        // either side.
        EXPECT_EQ(after.value ? after.value->GetDeviceToken() : "", before.value ? before.value->GetDeviceToken() : "");
    };
    refused("unknown-code");
    EXPECT_EQ(controller.GetService().RequestPrincipal().status.value(), 218);
    // Used once already: the sign-in it made stays as it is.
    const std::string code = service_.issueCode(IdentityService::testUser().userId, clientId());
    ASSERT_EQ(controller.ProcessAuthorizationResultSync(Answer(*entity, "?code=" + code)).status.value(), 0);
    refused(code);
    // Controller threads come first: a continuation still running could start another run after
    // the request map had gone idle, and the count below would miss it.
    ASSERT_TRUE(settle(controller));
    controller.GetRequestMap().WaitForAllRequestsToTerminate();
    // One is the run that produced the page. Neither the refused codes nor the accepted one ran
    // the request again.
    EXPECT_EQ(controller.GetRequestMap().GetRequest(id)->GetExecutionCount(), 1u);
}

// A profile source with scripted answers that records each fetch.
class ScriptedProfiles : public ri::IRyxProfileManager {
public:
    struct Fetch {
        // Tells a fetch without a page result from one whose result has an empty id; resultId is
        // empty in both cases.
        bool hadResult = false;
        std::string resultId;
        tarvo::ryx::GetProfileType type = tarvo::ryx::GetProfileTypeAuthenticated;
    };
    // With nothing prefetched or cached, a scripted profile can come only from GetLatestProfile,
    // where it is recorded.
    std::shared_ptr<const GetRyxProfileResult> GetPrefetchedProfile() override { return nullptr; }
    std::shared_ptr<const GetRyxProfileResult> GetCachedProfile() override { return nullptr; }
    std::shared_ptr<ri::GetRyxProfileResultInternal> GetLatestProfile(std::unique_ptr<WorkflowResult> result,
                                                                      tarvo::ryx::GetLatestCallSequence,
                                                                      tarvo::ryx::GetProfileType type) override {
        std::lock_guard<std::mutex> lock(mutex);
        // Only the id is kept, because the result is owned by this call and gone when it returns.
        fetches.push_back({result != nullptr, result ? result->GetId() : std::string(), type});
        // This answer is built from an error code alone and carries neither a profile nor the page
        // text.
        if (!withProfileResult)
            return std::make_shared<ri::GetRyxProfileResultInternal>(
                tarvo::ryx::make_error_code(tarvo::ryx::RyxGenericFailure));
        tarvo::ryx::RyxProfile profile(R"({"userId":"scripted"})", "scripted", 0, 0, ri::OperatingMode(1), "", 0);
        // The status is success with or without a page; the response type alone follows the
        // workflow text, so an empty text gives a profile answer and any other a workflow answer.
        return std::make_shared<ri::GetRyxProfileResultInternal>(
            std::make_shared<GetRyxProfileResult>(workflow, profile, tarvo::ryx::make_error_code(tarvo::ryx::RyxSuccess)),
            workflow.empty() ? ri::PlimbResponseTypeProfile : ri::PlimbResponseTypeWorkflow);
    }
    std::vector<Fetch> recorded() {
        std::lock_guard<std::mutex> lock(mutex);
        return fetches;
    }

    std::mutex mutex;
    std::vector<Fetch> fetches;
    bool withProfileResult = true;
    std::string workflow;
};

class SignInBodiesScripted : public SignInTest {
protected:
    // start() calls this between creating the controller and its first profile request, so that
    // request already reaches the script.
    void beforeProfileUpdates() override { ri::RYXLibFactory::SetProfileManager(profiles_); }
    ~SignInBodiesScripted() override {
        // The controller goes first so that it is no longer there to use the scripted source. The
        // factory's manager and the in-memory store are shared by the whole process and would
        // otherwise carry over into the next test.
        controller_.reset();
        ri::RYXLibFactory::SetProfileManager(nullptr);
        ri::InMemoryStorage::GetInstance()->ReInit();
    }
    // The runs of every request have ended.
    static void drain(RyxController& controller) {
        // A failed ASSERT leaves only this function, so the calling test carries on after the
        // failure is recorded.
        ASSERT_TRUE(settle(controller));
        controller.GetRequestMap().WaitForAllRequestsToTerminate();
    }
    size_t recordedCalls(const std::string& kind, const std::string& subCategory) {
        size_t n = 0;
        // The comparison adds 0 or 1, and the emptiness check has to come before the index.
        for (const auto& call : calls(kind)) n += !call.arguments.empty() && call.arguments[0] == subCategory;
        return n;
    }
    // The sign-in page's own workflow events: subcategory 5 with the page's text.
    size_t pageEvents(const std::string& page) {
        size_t n = 0;
        // The size check keeps the indexing in range and leaves out workflow calls of another
        // shape.
        for (const auto& call : calls("workflow"))
            n += call.arguments.size() == 6 && call.arguments[0] == "5" && call.arguments[1] == page;
        return n;
    }
    std::shared_ptr<ScriptedProfiles> profiles_ = std::make_shared<ScriptedProfiles>();
};

TEST_F(SignInBodiesScripted, NoRequestWhileTheControllerIsBeingDestroyed) {
    RyxController& controller = start();
    // start() has already made its own profile request, so the test compares with this baseline
    // and not with zero.
    const size_t fetches = profiles_->recorded().size();
    SetAppState(3);
    EXPECT_EQ(controller.SignInWithoutSpinner(), 0u);
    EXPECT_EQ(controller.SignInInternal(PageText("w"), true), 0u);
    // The state is put back before draining, so the wait and the teardown run under the ordinary
    // one.
    SetAppState(2);
    drain(controller);
    EXPECT_EQ(profiles_->recorded().size(), fetches);
    // rfind with position 0 tests for a prefix: "workflow:7" would give 0 and fail here, while
    // "profile:7" passes.
    EXPECT_TRUE(log_.calls().empty() || log_.calls().back().rfind("workflow", 0) != 0);
}

TEST_F(SignInBodiesScripted, LaterRunsNeedAPrincipalAndAskForTheUsersProfile) {
    // Set before start(), so the initial profile request gets this page too; the sign-in's own
    // fetch is therefore read with back() and not by index.
    profiles_->workflow = PageText("inst-later");
    RyxController& controller = start();
    const unsigned long id = controller.SignInWithoutSpinner();
    ASSERT_TRUE(log_.waitFor("workflow", id));
    drain(controller);
    const size_t first = profiles_->recorded().size();
    ASSERT_GE(first, 1u);
    // The first run sends a result with the default id and asks for a device token along with the
    // profile.
    EXPECT_EQ(profiles_->recorded().back().resultId, W::kDefaultId);
    EXPECT_EQ(profiles_->recorded().back().type, tarvo::ryx::GetProfileTypeDeviceTokenAndProfile);

    // Nobody signed in: the page's answer runs the body, which does nothing.
    ri::InMemoryStorage::GetInstance()->ReInit();
    controller.ContinueRequestAfterWorkflow(WorkflowResult("test-page", "inst-later", "1", "t", "x?code=1"));
    drain(controller);
    // The execution count shows that the body did run; the unchanged fetch count shows that it
    // stopped before asking for a profile.
    EXPECT_EQ(controller.GetRequestMap().GetRequest(id)->GetExecutionCount(), 2u);
    EXPECT_EQ(profiles_->recorded().size(), first);
    EXPECT_EQ(log_.count("profile", id), 0u);

    // With a principal and no page result: the user's profile all the same.
    profiles_->workflow.clear();
    // Left in place, it could go along with the next fetch, and the hadResult check below would no
    // longer test a run without a page result.
    controller.GetRequestMap().GetRequest(id)->TakePageResult();  // left by the run that did nothing
    ri::InMemoryStorage::GetInstance()->SetPrincipal("principal");
    controller.GetRequestMap().ExecuteRequest(controller.GetRequestMap().GetRequest(id));
    drain(controller);
    ASSERT_EQ(profiles_->recorded().size(), first + 1);
    EXPECT_FALSE(profiles_->recorded().back().hadResult);
    // A later run asks for the signed-in user's profile, unlike the first run's device token
    // request.
    EXPECT_EQ(profiles_->recorded().back().type, tarvo::ryx::GetProfileTypeAuthenticated);
    EXPECT_EQ(controller.GetSignInState(), 3);
    EXPECT_EQ(log_.count("profile", id), 1u);
}

TEST_F(SignInBodiesScripted, TheFirstRunReportsThePageOnlyForAProfileResult) {
    RyxController& controller = start();
    for (const bool withResult : {true, false}) {
        SCOPED_TRACE(withResult);
        profiles_->withProfileResult = withResult;
        // Each pass has its own instance id, so the page text differs and the second pass cannot
        // count the first one's event.
        profiles_->workflow = PageText(withResult ? "inst-a" : "inst-b");
        const unsigned long id = controller.SignInWithoutSpinner();
        ASSERT_NE(id, 0u);
        drain(controller);
        EXPECT_EQ(pageEvents(profiles_->workflow), withResult ? 1u : 0u);
    }
}

TEST_F(SignInBodiesScripted, TheWaitingPageComesFirstThenTheSignInFetch) {
    RyxController& controller = start();
    // Both baselines are taken only after the start-up work has ended; a late fetch or event would
    // otherwise look like part of this sign-in.
    drain(controller);
    const size_t fetchesBefore = profiles_->recorded().size();
    const size_t profileEventsBefore = recordedCalls("profile", "5");

    const unsigned long id = controller.SignInInternal(PageText("inst-wait"), true);
    ASSERT_TRUE(log_.waitFor("workflow", id));
    drain(controller);
    const auto request = controller.GetRequestMap().GetRequest(id);
    // The first run only delivers the page it was given: no data notification, the in-memory
    // profile's status as its result, and no fetch.
    EXPECT_FALSE(request->GetDataNotificationFlag());
    EXPECT_EQ(controller.GetRequestMap().GetResult<GetRyxProfileResult>(id)->status,
              controller.GetInMemoryProfileResult().status);
    EXPECT_EQ(profiles_->recorded().size(), fetchesBefore);
    EXPECT_EQ(controller.GetWorkflow(id), PageText("inst-wait"));

    // Completing the waiting page triggers the second run, which makes the fetch an ordinary
    // sign-in makes in its first.
    controller.ContinueRequestAfterWorkflow(
        WorkflowResult("test-page", "inst-wait", "1", "t", "https://127.0.0.1/done?workflow_completed=true"));
    drain(controller);
    ASSERT_EQ(profiles_->recorded().size(), fetchesBefore + 1);
    EXPECT_EQ(profiles_->recorded().back().resultId, W::kDefaultId);
    EXPECT_EQ(profiles_->recorded().back().type, tarvo::ryx::GetProfileTypeDeviceTokenAndProfile);
    EXPECT_EQ(recordedCalls("profile", "5"), profileEventsBefore + 1);
}

TEST_F(BusinessParams, TheFourNamesInTheirFixedOrderOrFailure) {
    // make() is enough here: no callbacks or workflows are needed to read parameters from an
    // address.
    RyxController& controller = make();
    ASSERT_EQ(static_cast<int>(controller.GetOperatingMode()), 1);
    // A leftover value shows that a failing call clears the output and does not leave it
    // untouched.
    std::string params = "stale";
    const std::string url = "https://h/p?login_hint=l&x=1&domain_hint=d&idp_flow=i";

    // No business parameters on the device.
    EXPECT_EQ(controller.FetchBusinessAuthPram(url, params), 2u);
    EXPECT_EQ(params, "");
    EXPECT_EQ(logCount("FetchBusinessAuthPram"), 1u);

    const std::string file = root_.path() + "/Library/Managed Preferences/" + ri::kRyxAuthInfoDomain + ".plist";
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    lftest::WriteFile(file,
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>AuthInfo</key>"
                      "<dict><key>org</key><string>o</string></dict></dict></plist>\n");
    // The output order is fixed whatever the address says: login_hint, x, domain_hint, idp_flow
    // comes out as idp_flow, domain_hint, login_hint, with x dropped. The values come from the
    // address; the "o" stored in the file appears in no result. An address with none of the names
    // gives 2 and an empty string.
    const struct {
        std::string url;
        uint32_t status;
        std::string params;
    } cases[] = {
        {url, 0, "idp_flow=i&domain_hint=d&login_hint=l"},
        {"https://h/p?org_id=7&idp_flow=i", 0, "idp_flow=i&org_id=7"},
        {"https://h/p?x=1", 2, ""},
        {"https://h/p", 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        params = "stale";
        EXPECT_EQ(controller.FetchBusinessAuthPram(c.url, params), c.status);
        EXPECT_EQ(params, c.params);
    }
    // An empty address fails without a line of its own.
    const size_t lines = logCount("FetchBusinessAuthPram");
    EXPECT_EQ(controller.FetchBusinessAuthPram("", params), 2u);
    EXPECT_EQ(params, "");
    EXPECT_EQ(logCount("FetchBusinessAuthPram"), lines);
}

TEST_F(SignInRound, AJumpAddressWithoutACachedTokenFetchesOneToken) {
    ASSERT_TRUE(started_);
    RyxController& controller = start();
    // Stops after the code exchange, without completing the page.
    ASSERT_NE(signInUpToTheCode(controller), 0u);
    // The token fetched while signing in is forgotten.
    ri::OZMConnector::CleanAccessTokenMap();
    // Confirms that the cache is really empty; with a token still there, the count of one fetch
    // below would prove nothing.
    ASSERT_NE(controller.GetService().RequestCachedAccessToken().status.value(), 0);
    // Signing in has already used the token path, so both counts are taken as differences.
    const size_t tokens = server_.receivedCount(IdentityService::tokenPath());
    const size_t continues = server_.receivedCount(IdentityService::continueTokenPath());
    // The return address is passed in already percent-encoded.
    const std::string jump = controller.GetJumpUrl("target-client", "https%3A%2F%2Fh%2Fdone", "openid", "token");
    EXPECT_FALSE(jump.empty());
    EXPECT_EQ(server_.receivedCount(IdentityService::tokenPath()), tokens + 1);
    EXPECT_EQ(server_.receivedCount(IdentityService::continueTokenPath()), continues + 1);
}

}  // namespace
