#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "signin/tests/SignInTestEnv.h"

namespace {

using namespace signintest;
using namespace tarvo::ryxcontroller;
namespace ri = tarvo::ryx::internal;
using lftest::IdentityService;
using tarvo::ryx::GetOzmAccessTokenApiResult;
using tarvo::ryx::GetRyxProfileResult;
using tarvo::ryx::WorkflowLog;
using W = ri::RyxFixedWorkflowResultTexts;

WorkflowResult PageAnswer(const std::string& instanceId, const std::string& response) {
    return WorkflowResult("test-page", instanceId, "1", "ryx.test.page", response);
}

// Requests whose bodies only record each run: the execution count and the
// page result the run took over ("" without one, else "id|response").
class ContinuationTest : public SignInTest {
protected:
    unsigned long request(RyxController& controller, RequestDataAPI kind, RequestCallback data = nullptr,
                          RequestCallback workflow = nullptr, bool sdkRequest = false,
                          std::weak_ptr<ri::RyxSDKInterface> client = {}) {
        auto body = [this, &controller](unsigned long id) {
            const auto self = controller.GetRequestMap().GetRequest(id);
            const auto page = self->TakePageResult();
            std::lock_guard<std::mutex> lock(runsMutex_);
            runs_[id].push_back(std::to_string(self->GetExecutionCount()) + " " +
                                (page ? page->GetId() + "|" + page->GetResponse() : std::string()));
        };
        if (kind == GetAccessToken)
            return controller.ExecuteRequest<GetOzmAccessTokenApiResult>(kind, data, workflow, body, sdkRequest,
                                                                         std::move(client));
        return controller.ExecuteRequest<GetRyxProfileResult>(kind, data, workflow, body, sdkRequest,
                                                              std::move(client));
    }
    std::vector<std::string> runs(unsigned long id) {
        std::lock_guard<std::mutex> lock(runsMutex_);
        return runs_[id];
    }
    static void drain(RyxController& controller) {
        ASSERT_TRUE(settle(controller));
        controller.GetRequestMap().WaitForAllRequestsToTerminate();
    }
    // The data and profile callbacks of that request, in order.
    std::vector<std::string> told(unsigned long id) {
        std::vector<std::string> out;
        for (const std::string& call : log_.calls())
            if ((call.rfind("data:", 0) == 0 || call.rfind("profile:", 0) == 0) &&
                call.substr(call.find(':') + 1) == std::to_string(id))
                out.push_back(call.substr(0, call.find(':')));
        return out;
    }

    std::mutex runsMutex_;
    std::map<unsigned long, std::vector<std::string>> runs_;
};

using Continuation = ContinuationTest;
using PageLogs = ContinuationTest;
using AccessTokens = ContinuationTest;

TEST_F(Continuation, ThePageOutcomeDecidesTheNextStep) {
    const std::string again = ri::RyxContinuationConstants::kRepeatMarker;
    const std::string finish = ri::RyxContinuationConstants::kFinishMarker;
    const std::string signOut = std::string(W::kSignOutId) + "|" + W::kSignOutResponse;
    const struct {
        RequestDataAPI kind;
        std::string response;
        bool notify;
        std::vector<std::string> runs;
        std::vector<std::string> told;
    } cases[] = {
        {GetProfile, "https://h/done?" + again, true, {"1 ", "1 "}, {}},
        {GetProfile, "https://h/done?" + finish + "&" + again, true, {"1 ", "1 "}, {}},
        {GetProfile, "https://h/done?code=abc", true, {"1 ", "2 test-page|https://h/done?code=abc"}, {}},
        {GetProfile, "https://h/done?workflow_completed=true", true,
         {"1 ", "2 test-page|https://h/done?workflow_completed=true"}, {}},
        {GetProfile, "https://h/signout?done", true, {"1 ", "2 " + signOut}, {}},
        {RefreshProfile, "https://h/signout", true, {"1 ", "2 " + signOut}, {}},
        {GetAccessToken, "https://h/signout", true, {"1 ", "2 test-page|https://h/signout"}, {}},
        // A sign-out page that asks to repeat repeats; it does not sign out.
        {GetProfile, "https://h/signout?" + again, true, {"1 ", "1 "}, {}},
        {GetAccessToken, "https://h/done?" + finish, true, {"1 "}, {"data"}},
        {GetProfile, "https://h/done?" + finish, true, {"1 "}, {"data", "profile"}},
        {LocalSignout, "https://h/done?" + finish, true, {"1 "}, {"data", "profile"}},
        {RefreshProfile, "https://h/done?" + finish, true, {"1 "}, {"data", "profile"}},
        {GetProfile, "https://h/done?" + finish, false, {"1 "}, {}},
        {GetAccessToken, "https://h/done?" + finish, false, {"1 "}, {}},
    };
    RyxController& controller = start();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + c.response + (c.notify ? "" : " muted"));
        const unsigned long id = request(controller, c.kind, log_.callback("data"));
        drain(controller);
        const std::string instance = "inst-" + std::to_string(++n);
        const auto self = controller.GetRequestMap().GetRequest(id);
        controller.NotifyWorkflow(self, log_.callback("page"), PageText(instance));
        self->SetDataNotificationFlag(c.notify);
        controller.ContinueRequestAfterWorkflow(PageAnswer(instance, c.response));
        drain(controller);
        EXPECT_EQ(runs(id), c.runs);
        EXPECT_EQ(told(id), c.told);
        EXPECT_EQ(controller.GetOpenWorkflowCount(), 0);
    }
}

TEST_F(Continuation, AnswersThatFindNoRequestOrComeTwice) {
    RyxController& controller = start();
    const unsigned long id = request(controller, GetProfile, log_.callback("data"));
    drain(controller);
    const auto self = controller.GetRequestMap().GetRequest(id);

    // Unknown instance: only the count goes down.
    controller.NotifyWorkflow(self, log_.callback("page"), PageText("inst-known"));
    ASSERT_EQ(controller.GetOpenWorkflowCount(), 1);
    controller.ContinueRequestAfterWorkflow(PageAnswer("inst-unknown", "https://h/done?code=1"));
    drain(controller);
    EXPECT_EQ(controller.GetOpenWorkflowCount(), 0);
    EXPECT_EQ(runs(id).size(), 1u);
    EXPECT_TRUE(told(id).empty());

    // Two answers for one page: 1, 0, 0, and both reach the request.
    controller.NotifyWorkflow(self, log_.callback("page"), PageText("inst-twice"));
    EXPECT_EQ(controller.GetOpenWorkflowCount(), 1);
    controller.ContinueRequestAfterWorkflow(PageAnswer("inst-twice", "https://h/done?code=1"));
    drain(controller);
    EXPECT_EQ(controller.GetOpenWorkflowCount(), 0);
    controller.ContinueRequestAfterWorkflow(PageAnswer("inst-twice", "https://h/done?code=2"));
    drain(controller);
    EXPECT_EQ(controller.GetOpenWorkflowCount(), 0);
    EXPECT_EQ(runs(id).size(), 3u);

    EXPECT_EQ(controller.GetWorkflow(id), PageText("inst-twice"));
    EXPECT_EQ(controller.GetWorkflow(id + 1000), "");

    // Nothing at all while shutting down.
    SetAppState(3);
    controller.ContinueRequestAfterWorkflow(PageAnswer("inst-twice", "https://h/done?code=3"));
    SetAppState(2);
    drain(controller);
    EXPECT_EQ(runs(id).size(), 3u);
}

// With the marker present, an answer with an auth termination address is
// exchanged once more at that address before the request goes on.
class ContinuationSyncExchange : public ContinuationTest {
protected:
    ContinuationSyncExchange() {
        const std::string prefs = home_.path() + "/Library/Preferences/com.tarvo.ryx.preferences.plist";
        std::filesystem::create_directories(std::filesystem::path(prefs).parent_path());
        lftest::WriteFile(prefs,
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                          "<key>SyncAuth</key><true/></dict></plist>\n");
    }
    size_t exchangesOf(const std::string& code) {
        size_t n = 0;
        for (const auto& request : server_.received())
            n += request.path == IdentityService::tokenPath() && request.body.find(code) != std::string::npos;
        return n;
    }
};

TEST_F(ContinuationSyncExchange, TheTerminationAddressIsExchangedThenTheRequestRuns) {
    ASSERT_TRUE(started_);
    RyxController& controller = start();
    ASSERT_TRUE(ri::RYXLibFactory::GetInstance()->GetEnableSyncAuthMarkerExists());
    const unsigned long id = request(controller, GetProfile, log_.callback("data"));
    drain(controller);
    const auto self = controller.GetRequestMap().GetRequest(id);

    const std::string code = service_.issueCode(IdentityService::testUser().userId, clientId());
    controller.NotifyWorkflow(self, log_.callback("page"), PageText("inst-sync"));
    WorkflowResult answer = PageAnswer("inst-sync", "https://127.0.0.1/done?workflow_completed=true");
    answer.SetAuthTerminationURL(IdentityService::terminationUri(server_.port()) + "?code=" + code);
    controller.ContinueRequestAfterWorkflow(answer);
    drain(controller);
    EXPECT_EQ(exchangesOf(code), 1u);
    ASSERT_EQ(runs(id).size(), 2u);
    EXPECT_EQ(runs(id)[1], "2 test-page|https://127.0.0.1/done?workflow_completed=true");

    // No termination address: the plain road, the SDK is not called again.
    const size_t tokens = server_.receivedCount(IdentityService::tokenPath());
    controller.NotifyWorkflow(self, log_.callback("page"), PageText("inst-plain"));
    controller.ContinueRequestAfterWorkflow(PageAnswer("inst-plain", "https://127.0.0.1/done?code=x"));
    drain(controller);
    EXPECT_EQ(server_.receivedCount(IdentityService::tokenPath()), tokens);
    EXPECT_EQ(runs(id).size(), 3u);
}

TEST_F(ContinuationSyncExchange, APreviousRunThatMakesARequestDoesNotDeadlock) {
    RyxController& controller = start();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<unsigned long> nested{0};
    std::atomic<int> run{0};
    const unsigned long id = controller.ExecuteRequest<GetRyxProfileResult>(
        GetProfile, nullptr, nullptr,
        [&](unsigned long) {
            if (++run != 1) return;
            released.wait_for(std::chrono::seconds(5));
            // Needs sAppStateMutex, which the restart holds.
            nested = controller.ExecuteRequest<GetRyxProfileResult>(GetProfile, nullptr, nullptr, nullptr, false, {});
        },
        false, {});
    ASSERT_NE(id, 0u);
    const auto self = controller.GetRequestMap().GetRequest(id);
    controller.NotifyWorkflow(self, log_.callback("page"), PageText("inst-busy"));
    WorkflowResult answer = PageAnswer("inst-busy", "https://127.0.0.1/done?workflow_completed=true");
    answer.SetAuthTerminationURL("https://127.0.0.1/done");
    const auto begin = std::chrono::steady_clock::now();
    controller.ContinueRequestAfterWorkflow(answer);
    release.set_value();
    ASSERT_TRUE(controller.WaitForControllerThreadsFor(std::chrono::seconds(2)));
    controller.GetRequestMap().WaitForAllRequestsToTerminate();
    EXPECT_LT(controllertest::ElapsedSince(begin), std::chrono::seconds(2));
    EXPECT_EQ(run.load(), 2);
    EXPECT_NE(nested.load(), 0u);
}

TEST_F(PageLogs, OneRecordPerEntryAndTheInvalidationCheck) {
    RyxController& controller = start();
    const std::vector<WorkflowLog> logs = {
        WorkflowLog(ri::RyxIngestEventTypeSuccess, ri::RyxIngestEventSubCategory(3), tarvo::ryx::RyxSuccess,
                    "https://h/a", "0", ""),
        WorkflowLog(ri::RyxIngestEventTypeFailure, ri::RyxIngestEventSubCategory(8), tarvo::ryx::RyxGenericFailure,
                    "https://h/b", "-1", "failed"),
    };
    drain(controller);
    const size_t before = calls("workflow").size();
    EXPECT_TRUE(controller.ProcessWorkflowLog(logs, PageText("inst-log")));
    const auto all = calls("workflow");
    const std::vector<tarvo::ryx::internal::RyxIngestCall> records(all.begin() + before, all.end());
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].arguments,
              (std::vector<std::string>{"3", "0", "https://h/a", "0", "", "inst-log", "0", "false"}));
    EXPECT_EQ(records[1].arguments,
              (std::vector<std::string>{"8", "503", "https://h/b", "-1", "failed", "inst-log", "-1", "true"}));
    // An unreadable page still gives its records, without the page's facts.
    EXPECT_FALSE(controller.ProcessWorkflowLog({logs[0]}, "not a page"));
    ASSERT_EQ(calls("workflow").size(), before + 3);
    EXPECT_EQ(calls("workflow")[before + 2].arguments[5], "");
    EXPECT_FALSE(controller.ProcessWorkflowLog({}, PageText("inst-log")));
    EXPECT_EQ(calls("workflow").size(), before + 3);

    // Nobody signed in: the principal read fails with 218, the check starts a
    // forced refresh on its own thread.
    const unsigned long id = request(controller, GetProfile, log_.callback("data"));
    drain(controller);
    controller.NotifyWorkflow(controller.GetRequestMap().GetRequest(id), log_.callback("page"), PageText("inst-c"));
    ASSERT_EQ(controller.GetService().RequestPrincipal().status.value(), 218);
    WorkflowResult answer = PageAnswer("inst-c", "https://h/done?" + std::string(ri::RyxContinuationConstants::kFinishMarker));
    answer.SetDeviceTokenInvalidationCheckRequired(true);
    controller.ContinueRequestAfterWorkflow(answer);
    drain(controller);
    EXPECT_EQ(logCount(kForcedTokenCheck), 1u);
}

TEST_F(PageLogs, AValidDeviceTokenStartsNoRefresh) {
    ASSERT_TRUE(started_);
    RyxController& controller = start();
    const unsigned long id = signInUpToTheCode(controller);
    ASSERT_NE(id, 0u);
    ASSERT_EQ(controller.GetService().RequestPrincipal().status.value(), 0);
    const auto entity = page(controller, id);
    ASSERT_TRUE(entity);
    WorkflowResult answer = Answer(*entity, "?workflow_completed=true");
    answer.SetDeviceTokenInvalidationCheckRequired(true);
    controller.ContinueRequestAfterWorkflow(answer);
    ASSERT_TRUE(log_.waitFor("profile", id));
    drain(controller);
    EXPECT_EQ(logCount(kForcedTokenCheck), 0u);
}

RyxController::AccessTokenResult TokenAnswer(uint32_t status, const std::string& workflow) {
    RyxController::AccessTokenResult result;
    result.status = tarvo::ryx::make_error_code(static_cast<tarvo::ryx::RyxStatusCode>(status));
    result.value = std::make_shared<GetOzmAccessTokenApiResult>(R"({"access_token":"tok"})", workflow);
    return result;
}

// Constructed answers handed to the result handling, for the statuses the
// local service cannot give at will.
TEST_F(AccessTokens, WhatEachStatusTellsTheCaller) {
    const struct {
        uint32_t status;
        bool withPage;
        bool pageOpen;
        bool ownWorkflowCallback;
        std::vector<std::string> told;  // callbacks of the request, in order
        bool forcedRefresh;
    } cases[] = {
        {0, true, false, false, {"data"}, false},
        {0, false, false, false, {"data"}, false},
        {103, true, false, false, {"data"}, false},
        {317, true, false, false, {"workflow"}, false},
        {317, true, false, true, {"own"}, false},
        {317, true, true, false, {"data"}, false},
        {317, false, false, false, {"data"}, false},
        {220, false, false, false, {"data"}, true},
        {218, true, true, false, {"data"}, true},
    };
    RyxController& controller = start();
    const unsigned long other = request(controller, GetProfile);
    drain(controller);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + (c.withPage ? " page" : "") + (c.pageOpen ? " open" : "") +
                     (c.ownWorkflowCallback ? " own" : ""));
        if (c.pageOpen)
            controller.NotifyWorkflow(controller.GetRequestMap().GetRequest(other), log_.callback("other"),
                                      PageText("inst-open-" + std::to_string(n)));
        const size_t errorsBefore = logCount("a page came with the token");
        const size_t refreshesBefore = logCount(kForcedTokenCheck);
        std::vector<std::string> seen;
        std::mutex seenMutex;
        const auto note = [&](const std::string& name) {
            return [&, name](unsigned long) {
                std::lock_guard<std::mutex> lock(seenMutex);
                // The refresh comes only after the caller was told.
                EXPECT_EQ(logCount(kForcedTokenCheck), refreshesBefore);
                seen.push_back(name);
            };
        };
        const unsigned long id =
            request(controller, GetAccessToken, note("data"), c.ownWorkflowCallback ? RequestCallback(note("own")) : RequestCallback());
        drain(controller);
        controller.HandleAccessTokenResult(
            id, TokenAnswer(c.status, c.withPage ? PageText("inst-t-" + std::to_string(++n)) : ""));
        drain(controller);
        std::vector<std::string> told = seen;
        if (log_.count("workflow", id) != 0) told.push_back("workflow");
        EXPECT_EQ(told, c.told);
        EXPECT_EQ(controller.GetOzmAccessToken(id).status.value(), static_cast<int>(c.status));
        EXPECT_EQ(logCount("a page came with the token") - errorsBefore, c.status == 0 && c.withPage ? 1u : 0u);
        EXPECT_EQ(logCount(kForcedTokenCheck) - refreshesBefore, c.forcedRefresh ? 1u : 0u);
        // Every page of this row answered: the next starts with none open.
        while (controller.GetOpenWorkflowCount() > 0)
            controller.ContinueRequestAfterWorkflow(PageAnswer("no-such-instance", ""));
        drain(controller);
    }
    // The token text never reaches the log.
    EXPECT_EQ(sdkLog().find("\"tok\""), std::string::npos);
}

TEST_F(AccessTokens, AnSdkClientRequestNeverFallsBackToTheInstallersPage) {
    RyxController& controller = start();
    auto client = std::make_shared<ri::RyxSDKInterface>();
    const unsigned long id = request(controller, GetAccessToken, log_.callback("data"), nullptr, true, client);
    drain(controller);
    controller.HandleAccessTokenResult(id, TokenAnswer(317, PageText("inst-sdk")));
    drain(controller);
    EXPECT_EQ(log_.count("workflow", id), 0u);
    EXPECT_EQ(controller.GetOpenWorkflowCount(), 0);
}

TEST_F(AccessTokens, CollectingAndReadingTheToken) {
    RyxController& controller = make();
    const unsigned long id = controller.GetOzmAccessToken(nullptr, nullptr, false, false, {});
    ASSERT_NE(id, 0u);
    // Workflows are not initialised: the request waits, nothing is stored.
    EXPECT_EQ(controller.GetOzmAccessToken(id).status.value(), 1);
    EXPECT_EQ(controller.GetOzmAccessToken(id + 100).status.value(), 7);
    SetAppState(3);
    EXPECT_EQ(controller.GetOzmAccessToken(nullptr, nullptr, false, false, {}), 0u);
    SetAppState(1);

    const struct {
        std::string text;
        std::string token;
    } cases[] = {
        {"", ""},
        {"x", ""},
        {"{}", ""},
        {"[1,2]", ""},
        {R"({"access_token":null})", ""},
        {R"({"access_token":{"a":1}})", ""},
        {R"({"token":"t"})", ""},
        {R"({"access_token":"t.k.n","expires_in":5})", "t.k.n"},
    };
    for (const auto& c : cases) EXPECT_EQ(RyxController::ParseAccessToken(c.text), c.token) << c.text;
}

}  // namespace
