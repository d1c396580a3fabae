#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "identity/frame/RYXLibFactory.h"
#include "identity/frame/RyxPageMarkers.h"
#include "identity/frame/RyxSdkConstants.h"
#include "identity/frame/WorkflowEntity.h"
#include "signin/tests/ControllerTestEnv.h"

namespace profiletest {

namespace ri = tarvo::ryx::internal;
using tarvo::ryx::GetRyxProfileResult;
using tarvo::ryxcontroller::RequestCallback;
using tarvo::ryxcontroller::RyxController;
using ProfileResult = RyxController::ProfileResult;
using Clock = std::chrono::steady_clock;

inline std::error_code Status(uint32_t value) {
    return tarvo::ryx::make_error_code(static_cast<tarvo::ryx::RyxStatusCode>(value));
}

inline const char* const kUserProfile = R"({"userId":"u-answer","email":"a@example.test"})";
inline const char* const kCachedUserProfile = R"({"userId":"u-cached"})";

inline tarvo::ryx::RyxProfile Profile(const std::string& userProfile, uint64_t refreshInterval = 60000,
                                      uint64_t controlCreated = 0) {
    return tarvo::ryx::RyxProfile(userProfile, "profile-" + std::to_string(controlCreated), 0, refreshInterval,
                                  ri::OperatingMode(1), "", controlCreated);
}

inline std::shared_ptr<const GetRyxProfileResult> Fetched(uint32_t status, const tarvo::ryx::RyxProfile& profile,
                                                          const std::string& workflow = "") {
    return std::make_shared<GetRyxProfileResult>(workflow, profile, Status(status));
}

// A page descriptor as the SDK writes it. The entity's own writer leaves
// out the unauthenticated address and writes the init auth as a text, which
// the reader passes over, so both are added here as the reader takes them.
struct InitAuthSpec {
    std::string clientId;
    std::string scope;
};
inline std::string Page(const std::string& type, const std::string& id, const std::string& instanceId,
                        const std::string& entryUrl, const std::string& unauthenticatedUrl = "",
                        const InitAuthSpec* initAuth = nullptr) {
    const ri::WorkflowEntity entity(type, "page", instanceId, id, entryUrl, "", "https://127.0.0.1/end", false,
                                    ri::WorkflowAbortActionClose, nullptr, "", nullptr, nullptr, nullptr, nullptr);
    ri::Json::Value value;
    EXPECT_TRUE(entity.Serialize(value));
    if (!unauthenticatedUrl.empty()) value[ri::WorkflowJsonNames::kUnauthenticatedEntryUrl] = unauthenticatedUrl;
    if (initAuth) {
        value[ri::WorkflowJsonNames::kInitAuth][ri::WorkflowJsonNames::kClientId] = initAuth->clientId;
        value[ri::WorkflowJsonNames::kInitAuth][ri::WorkflowJsonNames::kScope] = initAuth->scope;
    }
    ri::Json::StreamWriterBuilder writer;
    return ri::Json::writeString(writer, value);
}

inline std::string SignInPage(const std::string& instanceId = "inst-signin") {
    return Page(ri::RyxSignInPageConstants::kWorkflowType, ri::RyxSignInPageConstants::kWorkflowId, instanceId,
                "https://127.0.0.1/signin/embedded");
}

inline std::unique_ptr<ri::WorkflowEntity> Parse(const std::string& text) {
    bool ok = false;
    auto entity = ri::WorkflowEntity::Deserialize(text, ok);
    return ok ? std::move(entity) : nullptr;
}

// The profile source of the SDK's front in the tests: each latest fetch takes
// the next scripted answer and records what it was asked; the cached read can
// be held until the test lets it go.
class ScriptedManager : public ri::IRyxProfileManager {
public:
    struct Answer {
        uint32_t kind;
        uint32_t status;
        std::string workflow;
        tarvo::ryx::RyxProfile profile;
    };
    struct Call {
        std::string pageResultId;  // "" without a page result
        tarvo::ryx::GetLatestCallSequence sequence;
        tarvo::ryx::GetProfileType type;
    };

    std::shared_ptr<const GetRyxProfileResult> GetPrefetchedProfile() override { return prefetched; }
    std::shared_ptr<const GetRyxProfileResult> GetCachedProfile() override {
        std::unique_lock<std::mutex> lock(mutex_);
        held_.wait(lock, [this] { return !holdCached_; });
        return cached;
    }
    std::shared_ptr<ri::GetRyxProfileResultInternal> GetLatestProfile(
        std::unique_ptr<tarvo::ryx::WorkflowResult> workflowResult, tarvo::ryx::GetLatestCallSequence sequence,
        tarvo::ryx::GetProfileType type) override {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back({workflowResult ? workflowResult->GetId() : std::string(), sequence, type});
        if (answers_.empty()) return nullptr;
        const Answer answer = answers_.front();
        answers_.pop_front();
        return std::make_shared<ri::GetRyxProfileResultInternal>(
            std::make_shared<GetRyxProfileResult>(answer.workflow, answer.profile, Status(answer.status)),
            ri::PlimbResponseType(answer.kind));
    }

    void script(Answer answer) {
        std::lock_guard<std::mutex> lock(mutex_);
        answers_.push_back(std::move(answer));
    }
    std::vector<Call> calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    void holdCached(bool hold) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            holdCached_ = hold;
        }
        held_.notify_all();
    }

    // Set before the controller is built.
    std::shared_ptr<const GetRyxProfileResult> cached;
    std::shared_ptr<const GetRyxProfileResult> prefetched;

private:
    std::mutex mutex_;
    std::condition_variable held_;
    bool holdCached_ = false;
    std::deque<Answer> answers_;
    std::vector<Call> calls_;
};

// What the installer's callbacks saw: "profile:<id>", "workflow:<id>" or
// "data:<id>", with the status of the request's newest result at that moment.
class Callbacks {
public:
    explicit Callbacks(RyxController*& controller) : controller_(controller) {}

    RequestCallback profile() { return record("profile"); }
    RequestCallback workflow() { return record("workflow"); }
    RequestCallback data() { return record("data"); }

    std::vector<std::string> events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    std::vector<int> statuses() {
        std::lock_guard<std::mutex> lock(mutex_);
        return statuses_;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.clear();
        statuses_.clear();
    }
    // Waits until count events came; false after 10 s.
    bool waitFor(size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return came_.wait_for(lock, std::chrono::seconds(10), [&] { return events_.size() >= count; });
    }

private:
    RequestCallback record(const std::string& name) {
        return [this, name](unsigned long id) {
            // The profile mutex is held on this road: only the request map is read.
            const int status = controller_->GetRequestMap().GetResult<GetRyxProfileResult>(id)->status.value();
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back(name + ":" + std::to_string(id));
            statuses_.push_back(status);
            came_.notify_all();
        };
    }

    RyxController*& controller_;
    std::mutex mutex_;
    std::condition_variable came_;
    std::vector<std::string> events_;
    std::vector<int> statuses_;
};

// A controller over the SDK's front configured for the local identity
// service, with the scripted profile source behind it.
class ProfileTest : public controllertest::ControllerTest {
protected:
    ~ProfileTest() override {
        // A held cached read would keep the controller's shut-down waiting.
        manager_->holdCached(false);
        controller_.reset();
        ri::RYXLibFactory::SetProfileManager(nullptr);
    }

    // The SDK is reset here, not by the controller: the source must be in
    // place before the controller's cached-profile task reads it.
    RyxController& start(tarvo::ryx::RyxAppLibConfig config = Config(0)) {
        config.resetSelector = 0;
        tarvo::ryx::internal::HttpRequest::Reset();
        tarvo::ryx::RyxAppLib::ResetState();
        SetAppState(0);
        ri::RYXLibFactory::SetProfileManager(manager_);
        return adopt(make(config));
    }
    RyxController& adopt(RyxController& controller) {
        raw_ = &controller;
        return controller;
    }
    // Profile updates and workflows initialised; the initial request has run.
    ProfileResult startUpdates(unsigned waitMs = 5000) {
        const ProfileResult answer =
            raw_->InitializeProfileUpdates(callbacks_.profile(), callbacks_.workflow(), waitMs);
        raw_->InitializeWorkflows({"en_US", "Lumenfield", "1.0"}, false);
        drain();
        return answer;
    }
    void drain() { raw_->GetRequestMap().WaitForAllRequestsToTerminate(); }

    static constexpr const char* kSignInClientId = "lf-installer-1";
    // A client the local identity service signs in.
    static tarvo::ryx::RyxAppLibConfig SignInConfig(uint32_t resetSelector = 0) {
        tarvo::ryx::RyxAppLibConfig config = Config(resetSelector);
        config.clientId = kSignInClientId;
        config.clientSecret = "secret-1";
        config.clientScope = "openid,profile email";
        return config;
    }
    // The test user signed in through the device-token page: the stored device token.
    std::string storeSignIn(tarvo::ryx::RyxAppLib& sdk) {
        const std::string token =
            service_.issueDeviceToken(lftest::IdentityService::testUser().userId, kSignInClientId);
        const auto stored = sdk.ProcessAuthorizationResult(tarvo::ryx::WorkflowResult(
            ri::RyxPageMarkers::kDeviceTokenPageId, "inst-dt", "1", ri::RyxPageMarkers::kDeviceTokenPageType,
            "ryxauth://signin/complete?state=s1&device_token=" + token));
        EXPECT_EQ(stored.status.value(), 0);
        return token;
    }

    std::shared_ptr<ScriptedManager> manager_ = std::make_shared<ScriptedManager>();
    RyxController* raw_ = nullptr;
    Callbacks callbacks_{raw_};
};

}  // namespace profiletest
