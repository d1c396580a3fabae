#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "identity/frame/ThreadWrapper.h"
#include "identity/frame/tests/SdkScratchEnv.h"
#include "signin/RyxControllerMapHandler.h"

namespace {

using namespace tarvo::ryxcontroller;
using tarvo::ryx::GetOzmAccessTokenApiResult;
using tarvo::ryx::GetRyxProfileResult;
using tarvo::ryx::internal::threading::ThreadWrapper;
using ProfileResult = tarvo::ryx::APIStatusResult<GetRyxProfileResult>;
using TokenResult = tarvo::ryx::APIStatusResult<GetOzmAccessTokenApiResult>;

std::shared_ptr<TokenResult> Token(const std::string& text) {
    auto result = std::make_shared<TokenResult>();
    result->value = std::make_shared<GetOzmAccessTokenApiResult>(text, "");
    return result;
}

// A request map in a scratch SDK (its fatal lines reach the SDK log), with
// requests whose runs record their ids in the order they were started.
class RequestMap : public sdktest::SdkScratchTest {
protected:
    template <typename T = GetOzmAccessTokenApiResult>
    std::shared_ptr<Request> add(std::function<void(unsigned long)> body = nullptr) {
        const unsigned long id = map_.NextRequestId();
        RequestExecutor executor = [this, id, body]() {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                started_.push_back(id);
            }
            return ThreadWrapper::RunAsync(
                [id, body] {
                    if (body) body(id);
                },
                "");
        };
        return map_.AddRequest<T>(id, nullptr, nullptr, GetAccessToken, executor, false, {});
    }
    std::vector<unsigned long> started() {
        std::lock_guard<std::mutex> lock(mutex_);
        return started_;
    }

    RyxControllerMapHandler map_;
    std::mutex mutex_;
    std::vector<unsigned long> started_;
};

TEST_F(RequestMap, PendingRequestsRunOnceInAscendingIdOrder) {
    std::vector<std::shared_ptr<Request>> requests;
    for (int i = 0; i < 5; ++i) requests.push_back(add());
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i]->GetRequestId(), i + 1);
        EXPECT_EQ(requests[i]->GetExecutionCount(), 0u);
    }
    map_.ExecutePendingRequests();
    map_.WaitForAllRequestsToTerminate();
    EXPECT_EQ(started(), (std::vector<unsigned long>{1, 2, 3, 4, 5}));
    for (const auto& request : requests) EXPECT_EQ(request->GetExecutionCount(), 1u);

    // A request made afterwards is the only pending one.
    add();
    map_.ExecutePendingRequests();
    map_.ExecutePendingRequests();
    map_.WaitForAllRequestsToTerminate();
    EXPECT_EQ(started(), (std::vector<unsigned long>{1, 2, 3, 4, 5, 6}));
}

TEST_F(RequestMap, ResultsAreReadBackByIdNewestFirst) {
    const auto request = add();
    const unsigned long id = request->GetRequestId();
    EXPECT_EQ(map_.GetResult<GetOzmAccessTokenApiResult>(id)->status.value(), 1);
    EXPECT_EQ(map_.GetResult<GetOzmAccessTokenApiResult>(id + 100)->status.value(), 7);
    EXPECT_EQ(map_.GetResult<AdhocWorkflowResponse>(id + 100)->status.value(), 7);

    EXPECT_EQ(map_.AddResult<GetOzmAccessTokenApiResult>(id, Token("first")), request);
    map_.AddResult<GetOzmAccessTokenApiResult>(id, Token("second"));
    for (int i = 0; i < 2; ++i) {
        const auto newest = map_.GetResult<GetOzmAccessTokenApiResult>(id);
        ASSERT_TRUE(newest->value);
        EXPECT_EQ(newest->value->GetAccessToken(), "second");
    }
}

TEST_F(RequestMap, WrongTypeOrMissingRequestIsFatalForTheCallerOnly) {
    const auto profileRequest = add<GetRyxProfileResult>();
    const unsigned long id = profileRequest->GetRequestId();
    EXPECT_THROW(map_.GetResult<GetOzmAccessTokenApiResult>(id), std::runtime_error);
    EXPECT_THROW(map_.AddResult<GetOzmAccessTokenApiResult>(id, Token("t")), std::runtime_error);
    EXPECT_THROW(map_.AddResult<GetOzmAccessTokenApiResult>(999, Token("t")), std::runtime_error);

    // Raised inside a body: only that run ends, the request keeps its results.
    std::atomic<bool> passed{false};
    const auto tokenRequest = add([this, &passed](unsigned long self) {
        map_.AddResult<GetOzmAccessTokenApiResult>(self, Token("kept"));
        map_.GetResult<GetRyxProfileResult>(self);
        passed = true;
    });
    map_.ExecuteRequest(tokenRequest);
    map_.WaitForAllRequestsToTerminate();
    EXPECT_FALSE(passed);
    EXPECT_EQ(map_.GetResult<GetOzmAccessTokenApiResult>(tokenRequest->GetRequestId())->value->GetAccessToken(),
              "kept");

    const std::string log = sdkLog();
    EXPECT_NE(log.find("GetResult: Fatal Error - Trying to retrieve Request of invalid ResultType " +
                       std::to_string(id)),
              std::string::npos);
    EXPECT_NE(log.find("AddResult: Fatal Error - No map entry or bad result type for request " + std::to_string(id)),
              std::string::npos);
    EXPECT_NE(log.find("AddResult: Fatal Error - No map entry or bad result type for request 999"),
              std::string::npos);
}

TEST_F(RequestMap, WorkflowIdsAndDescriptions) {
    const auto request = add();
    const unsigned long id = request->GetRequestId();
    map_.AddWorkflowIdToMap("", 5);
    EXPECT_EQ(map_.GetRequestIdForWorkflowId(""), 0u);
    EXPECT_EQ(map_.GetRequestIdForWorkflowId("never-entered"), 0u);
    map_.AddWorkflowIdToMap("instance-1", 4);
    map_.AddWorkflowIdToMap("instance-1", id);
    EXPECT_EQ(map_.GetRequestIdForWorkflowId("instance-1"), id);

    EXPECT_EQ(map_.GetWorkflowIdForRequestId(id), "");
    EXPECT_EQ(map_.GetWorkflowIdForRequestId(id + 1), "");
    map_.AddWorkflowDescription(id, R"({"id":"a"})");
    map_.AddWorkflowDescription(id, R"({"id":"b"})");
    EXPECT_EQ(map_.GetWorkflowIdForRequestId(id), R"({"id":"b"})");
}

TEST_F(RequestMap, NewRunReturnsOnlyAfterThePreviousRunEnded) {
    // Odd runs, as counted when they are started, sleep 200 ms.
    std::atomic<int> runs{0};
    std::atomic<int> slowRunsEnded{0};
    const unsigned long id = map_.NextRequestId();
    RequestExecutor executor = [&]() {
        const bool slow = ++runs % 2 == 1;
        return ThreadWrapper::RunAsync(
            [slow, &slowRunsEnded] {
                if (!slow) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                ++slowRunsEnded;
            },
            "");
    };
    const auto request = map_.AddRequest<GetOzmAccessTokenApiResult>(id, nullptr, nullptr, GetAccessToken,
                                                                      executor, false, {});
    map_.ExecuteRequest(request);
    map_.ExecuteRequest(request);
    EXPECT_EQ(slowRunsEnded, 1);
    EXPECT_EQ(request->GetExecutionCount(), 2u);

    // Deferred: the previous run comes back unwaited for the caller to wait on.
    map_.ExecuteRequest(request);
    std::shared_future<void> previous = map_.ExecuteRequestDeferringWait(request);
    ASSERT_TRUE(previous.valid());
    EXPECT_EQ(slowRunsEnded, 1);
    previous.wait();
    EXPECT_EQ(slowRunsEnded, 2);
    map_.WaitForAllRequestsToTerminate();
}

TEST_F(RequestMap, RunThatCannotStartKeepsCountAndResults) {
    const unsigned long id = map_.NextRequestId();
    const auto request = map_.AddRequest<GetOzmAccessTokenApiResult>(
        id, nullptr, nullptr, GetAccessToken, [] { return std::future<void>(); }, false, {});
    map_.AddResult<GetOzmAccessTokenApiResult>(id, Token("kept"));
    map_.ExecuteRequest(request);
    map_.WaitForAllRequestsToTerminate();
    EXPECT_EQ(request->GetExecutionCount(), 1u);
    EXPECT_EQ(map_.GetResult<GetOzmAccessTokenApiResult>(id)->value->GetAccessToken(), "kept");
    EXPECT_NE(sdkLog().find("no thread could be started for request " + std::to_string(id)), std::string::npos);
}

TEST(RequestMapRunAsync, TaskCarriesItsNameCutToTheSystemLimit) {
    const struct {
        const char* name;
        const char* shown;
    } cases[] = {{"RecurringProfileAndAuthStateCheck", "RecurringProfil"}, {"GetCachedProfile", "GetCachedProfil"},
                 {"InitZQDData", "InitZQDData"}};
    for (const auto& c : cases) {
        std::string shown;
        ThreadWrapper::RunAsync(
            [&shown] {
                shown = lftest::ReadFile("/proc/self/task/" + std::to_string(syscall(SYS_gettid)) + "/comm");
            },
            c.name)
            .wait();
        EXPECT_EQ(shown, std::string(c.shown) + "\n") << c.name;
    }
}

}  // namespace
