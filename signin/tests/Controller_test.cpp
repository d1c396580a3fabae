#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "identity/frame/IRyxProfileManager.h"
#include "identity/frame/RYXLibFactory.h"
#include "identity/frame/RyxAppLib.h"
#include "identity/frame/tests/SdkScratchEnv.h"
#include "identity/storage/RyxuHelper.h"
#include "identity/telemetry/RyxIngestConfig.h"
#include "signin/tests/ControllerTestEnv.h"

namespace {

using namespace controllertest;
using namespace tarvo::ryxcontroller;
namespace ri = tarvo::ryx::internal;
using tarvo::ryx::GetOzmAccessTokenApiResult;
using tarvo::ryx::GetRyxProfileResult;

using RequestMapOnController = ControllerTest;
using ControllerLifecycle = ControllerTest;
using ControllerShutdown = ControllerTest;

// A profile source that records what the latest fetch was given.
class RecordingProfileSource : public ri::IRyxProfileManager {
public:
    std::shared_ptr<const GetRyxProfileResult> GetPrefetchedProfile() override { return nullptr; }
    std::shared_ptr<const GetRyxProfileResult> GetCachedProfile() override { return nullptr; }
    std::shared_ptr<ri::GetRyxProfileResultInternal> GetLatestProfile(
        std::unique_ptr<tarvo::ryx::WorkflowResult> workflowResult, tarvo::ryx::GetLatestCallSequence callSequence,
        tarvo::ryx::GetProfileType profileType) override {
        ++calls;
        hadWorkflowResult = workflowResult != nullptr;
        sequence = callSequence;
        type = profileType;
        tarvo::ryx::RyxProfile profile(R"({"userId":"u"})", "fetched", 0, 0, ri::OperatingMode(1), "", 0);
        return std::make_shared<ri::GetRyxProfileResultInternal>(
            std::make_shared<GetRyxProfileResult>("", profile, tarvo::ryx::make_error_code(tarvo::ryx::RyxSuccess)),
            ri::PlimbResponseType(0));
    }

    int calls = 0;
    bool hadWorkflowResult = true;
    tarvo::ryx::GetLatestCallSequence sequence = tarvo::ryx::GetLatestCallSequenceInitial;
    tarvo::ryx::GetProfileType type = tarvo::ryx::GetProfileTypeAuthenticated;
};

unsigned long TokenRequest(RyxController& controller, RequestBody body) {
    return controller.ExecuteRequest<GetOzmAccessTokenApiResult>(GetAccessToken, nullptr, nullptr, std::move(body),
                                                                 false, {});
}

TEST_F(RequestMapOnController, IdsAscendAndNoneIsMadeWhileShuttingDown) {
    RyxController& controller = make();
    ASSERT_EQ(RyxController::sAppState.load(), 1);
    std::atomic<int> ran{0};
    for (unsigned long expected = 1; expected <= 3; ++expected)
        EXPECT_EQ(TokenRequest(controller, [&ran](unsigned long) { ++ran; }), expected);
    for (unsigned long id = 1; id <= 3; ++id)
        EXPECT_EQ(controller.GetRequestMap().GetRequest(id)->GetExecutionCount(), 0u);

    SetAppState(3);
    EXPECT_EQ(TokenRequest(controller, [&ran](unsigned long) { ++ran; }), 0u);
    EXPECT_EQ(controller.GetRequestMap().GetRequest(4), nullptr);
    SetAppState(1);
    EXPECT_EQ(TokenRequest(controller, nullptr), 4u);

    // Once workflows are initialised a request runs as soon as it is made.
    SetAppState(2);
    std::promise<unsigned long> seen;
    const unsigned long id = TokenRequest(controller, [&seen](unsigned long self) { seen.set_value(self); });
    auto future = seen.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(future.get(), id);
    EXPECT_EQ(ran, 0);
}

TEST_F(ControllerLifecycle, ResetSelectorDecidesWhetherAConfiguredSdkIsReset) {
    ASSERT_TRUE(started_);
    ASSERT_FALSE(tarvo::ryx::RyxAppLib::GetInstance()->SetConfig(Config()).status);
    {
        RyxController& controller = make(Config(1));
        EXPECT_FALSE(controller.IsInitializationFailed());
        EXPECT_TRUE(controller.CachedProfileTaskStarted());
        EXPECT_EQ(RyxController::sAppState.load(), 1);
        controller_.reset();
    }
    // Without a reset the SDK is still configured: the answer is 3 and
    // construction completes without the cached-profile task.
    tarvo::ryx::internal::HttpRequest::Reset();
    tarvo::ryx::RyxAppLib::ResetState();
    ASSERT_FALSE(tarvo::ryx::RyxAppLib::GetInstance()->SetConfig(Config()).status);
    RyxController& controller = make(Config(0));
    EXPECT_TRUE(controller.IsInitializationFailed());
    EXPECT_FALSE(controller.CachedProfileTaskStarted());
    EXPECT_EQ(RyxController::sAppState.load(), 1);
    EXPECT_EQ(tarvo::ryx::RyxAppLib::GetInstance()->SetConfig(Config()).status.value(), 3);
}

TEST_F(ControllerLifecycle, ModeZeroRunsInModeOneAndConstructionIsReported) {
    const struct {
        bool hostExternalBrowser;
        uint32_t workflowHandlingMode;
        const char* value;
        bool cachedProfileTask;
    } cases[] = {{false, 0, "2", true}, {true, 1, "0", false}};
    for (const auto& c : cases) {
        auto config = Config();
        config.hostExternalBrowserFlag = c.hostExternalBrowser;
        config.workflowHandlingMode = c.workflowHandlingMode;
        {
            std::lock_guard<std::mutex> lock(callsMutex_);
            calls_.clear();
        }
        RyxController& controller = make(config);
        EXPECT_EQ(static_cast<int>(controller.GetOperatingMode()), 1);
        EXPECT_EQ(static_cast<int>(ri::RyxIngestConfig::GetInstance()->GetOperatingMode()), 1);
        EXPECT_EQ(controller.GetWorkflowHandlingMode(), c.workflowHandlingMode);
        EXPECT_EQ(controller.CachedProfileTaskStarted(), c.cachedProfileTask);
        EXPECT_EQ(controller.GetSignInState(), 1);
        std::vector<std::vector<std::string>> construction;
        for (const auto& call : calls("workflow"))
            if (!call.arguments.empty() && call.arguments[0] == "11") construction.push_back(call.arguments);
        EXPECT_EQ(construction, (std::vector<std::vector<std::string>>{{"11", c.value, "", "false", "false"}}));
        controller_.reset();
    }
}

TEST_F(ControllerLifecycle, HelperPathFromTheHostsFolderOrTheDefault) {
    RyxController& controller = make();
    lftest::ScratchDir hostFolder;
    const std::string hostRyxu =
        sdktest::InstallProgramCopy(LF_RYXU, hostFolder.path(), "with/RYX/RYXU/ryxu");
    std::filesystem::create_directories(hostFolder.path() + "/without/RYX/RYXU");
    const auto fetch = [] { return ri::RYXLibFactory::GetRyxuHelperInstance()->FetchRyxuPath(); };

    const struct {
        std::string folder;
        std::string expected;
    } cases[] = {{hostFolder.path() + "/with", hostRyxu},
                 {"", defaultRyxu_},
                 {hostFolder.path() + "/with", hostRyxu},
                 {hostFolder.path() + "/without", defaultRyxu_}};
    for (const auto& c : cases) {
        controller.SetRyxuPath(c.folder);
        EXPECT_EQ(fetch(), c.expected) << c.folder;
    }

    // Without a default either, the path stays as it was.
    controller.SetRyxuPath(hostFolder.path() + "/with");
    std::filesystem::remove(defaultRyxu_);
    controller.SetRyxuPath("");
    EXPECT_EQ(fetch(), hostRyxu);
    EXPECT_NE(sdkLog().find("SetRyxuPath: no default helper"), std::string::npos);
}

TEST_F(ControllerShutdown, QueuedRequestsNeverRunAndDestructionIsPrompt) {
    RyxController& controller = make();
    std::atomic<int> ran{0};
    for (int i = 0; i < 3; ++i) TokenRequest(controller, [&ran](unsigned long) { ++ran; });
    const auto start = std::chrono::steady_clock::now();
    controller_.reset();
    EXPECT_LT(ElapsedSince(start).count(), 1000);
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(RyxController::sAppState.load(), 3);
}

TEST_F(ControllerShutdown, RunBlockedInTheSdkEndsWithTheHttpLayer) {
    ASSERT_TRUE(started_);
    lftest::Fault slow;
    slow.delayMs = 30000;
    server_.setFault(lftest::IdentityService::continueTokenPath(), slow);
    RyxController& controller = make();
    SetAppState(2);
    std::atomic<int> status{-1};
    TokenRequest(controller, [&controller, &status](unsigned long) {
        status = controller.GetService()
                     .RequestOzmContinueToken("access-token", "lf-target", "https://example.test/done", "openid",
                                              "code")
                     .status.value();
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server_.receivedCount(lftest::IdentityService::continueTokenPath()) == 0 &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(server_.receivedCount(lftest::IdentityService::continueTokenPath()), 1u);

    const auto start = std::chrono::steady_clock::now();
    controller_.reset();
    EXPECT_LT(ElapsedSince(start).count(), 2000);
    EXPECT_NE(status.load(), -1);
    EXPECT_NE(status.load(), 0);
}

TEST_F(ControllerShutdown, DestructorWaitsForTheControllersDetachedThreads) {
    RyxController& controller = make();
    std::atomic<bool> ended{false};
    controller.StartControllerThread(
        [&ended] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ended = true;
        },
        "ControllerTask");
    controller_.reset();
    EXPECT_TRUE(ended);
}

TEST_F(ControllerShutdown, CyclesWithRequestsInFlightEndWithoutDeadlock) {
    ASSERT_TRUE(started_);
    lftest::Fault slow;
    slow.delayMs = 30000;
    server_.setFault(lftest::IdentityService::continueTokenPath(), slow);
    const auto start = std::chrono::steady_clock::now();
    for (int cycle = 0; cycle < 200; ++cycle) {
        RyxController& controller = make();
        std::atomic<int> finished{0};
        const auto body = [&controller, &finished](unsigned long) {
            controller.GetService().RequestOzmContinueToken("access-token", "lf-target", "https://example.test/done",
                                                            "openid", "code");
            ++finished;
        };
        TokenRequest(controller, body);
        SetAppState(2);
        controller.GetRequestMap().ExecutePendingRequests();
        TokenRequest(controller, body);
        controller.StartControllerThread([&controller] { controller.GetService().RequestCachedAccessToken(); }, "");
        controller_.reset();
        ASSERT_EQ(finished, 2) << "cycle " << cycle;
    }
    EXPECT_LT(ElapsedSince(start).count(), 60000);
}

TEST_F(ControllerShutdown, CancelledHttpLayerFailsAtOnceUntilReset) {
    ASSERT_TRUE(started_);
    const std::string path = lftest::IdentityService::continueTokenPath();
    RyxService service;
    service.Reset();
    ASSERT_FALSE(service.RequestInitialization(Config()).status);
    const auto continueToken = [&service] {
        return service
            .RequestOzmContinueToken("access-token", "lf-target", "https://example.test/done", "openid", "code")
            .status;
    };

    service.CancelAllHTTPRequests();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(continueToken());
    EXPECT_LT(ElapsedSince(start).count(), 1000);
    EXPECT_EQ(server_.receivedCount(path), 0u);

    // Twice in a row: a fresh, unconfigured front that a later configuration sets up.
    service.Reset();
    service.Reset();
    EXPECT_EQ(continueToken().value(), static_cast<int>(tarvo::ryx::RyxNotConfigured));
    ASSERT_FALSE(service.RequestInitialization(Config()).status);
    continueToken();
    EXPECT_EQ(server_.receivedCount(path), 1u);
}

TEST_F(ControllerShutdown, ProfileRequestWithoutAPageAnswerStillReachesTheSdk) {
    RyxService service;
    service.Reset();
    ASSERT_FALSE(service.RequestInitialization(Config()).status);
    auto source = std::make_shared<RecordingProfileSource>();
    ri::RYXLibFactory::SetProfileManager(source);
    const auto answer = service.RequestProfile(nullptr, tarvo::ryx::GetLatestCallSequenceLater,
                                               tarvo::ryx::GetProfileTypeDeviceTokenAndProfile);
    ri::RYXLibFactory::SetProfileManager(nullptr);
    EXPECT_EQ(source->calls, 1);
    EXPECT_FALSE(source->hadWorkflowResult);
    EXPECT_EQ(source->sequence, tarvo::ryx::GetLatestCallSequenceLater);
    EXPECT_EQ(source->type, tarvo::ryx::GetProfileTypeDeviceTokenAndProfile);
    EXPECT_FALSE(answer.status);
    ASSERT_TRUE(answer.value && answer.value->GetRyxProfileResult());
    EXPECT_EQ(answer.value->GetRyxProfileResult()->GetRyxProfile().GetRyxProfileId(), "fetched");
}

}  // namespace
