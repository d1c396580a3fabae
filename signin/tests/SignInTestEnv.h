#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "identity/frame/RYXConfigSettings.h"
#include "identity/frame/RYXLibFactory.h"
#include "identity/frame/WorkflowEntity.h"
#include "signin/tests/ControllerTestEnv.h"

namespace signintest {

using tarvo::ryx::WorkflowResult;
using tarvo::ryxcontroller::RequestCallback;
using tarvo::ryxcontroller::RyxController;

// The ids each callback was called with, in order, by callback name.
class CallbackLog {
public:
    RequestCallback callback(const std::string& name) {
        return [this, name](unsigned long id) {
            std::lock_guard<std::mutex> lock(mutex_);
            calls_.push_back({name, id});
            changed_.notify_all();
        };
    }
    // True once name was called with id, within the limit.
    bool waitFor(const std::string& name, unsigned long id,
                 std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return countLocked(name, id) != 0; });
    }
    size_t count(const std::string& name, unsigned long id) {
        std::lock_guard<std::mutex> lock(mutex_);
        return countLocked(name, id);
    }
    // "name:id" of every call, in order.
    std::vector<std::string> calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> out;
        for (const auto& call : calls_) out.push_back(call.first + ":" + std::to_string(call.second));
        return out;
    }

private:
    size_t countLocked(const std::string& name, unsigned long id) const {
        size_t n = 0;
        for (const auto& call : calls_) n += call.first == name && call.second == id;
        return n;
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<std::string, unsigned long>> calls_;
};

// A controller against the local identity service with the installer's
// profile and workflow callbacks registered and the workflows initialised.
class SignInTest : public controllertest::ControllerTest {
protected:
    RyxController& start() {
        RyxController& controller = make();
        beforeProfileUpdates();
        controller.InitializeProfileUpdates(log_.callback("profile"), log_.callback("workflow"), 0);
        controller.InitializeWorkflows(tarvo::ryx::AppRuntimeConfig{"en_US", "Installer", "1.0.0"}, false);
        // The initial profile request has ended: it reads the stored sign-in too.
        controller.GetRequestMap().WaitForAllRequestsToTerminate();
        return controller;
    }
    // After the SDK's reset by the controller, before its first profile request.
    virtual void beforeProfileUpdates() {}
    static std::string clientId() {
        const auto* settings = tarvo::ryx::internal::RYXLibFactory::GetInstance()->GetRYXConfigSettings();
        return settings ? settings->GetOZMClientId() : std::string();
    }
    // The page the request delivered, as the installer reads it.
    std::unique_ptr<tarvo::ryx::internal::WorkflowEntity> page(RyxController& controller, unsigned long id) {
        bool ok = false;
        auto entity = tarvo::ryx::internal::WorkflowEntity::Deserialize(controller.GetWorkflow(id), ok);
        return ok ? std::move(entity) : nullptr;
    }
    // The two answers the installer's facade builds from a page.
    static WorkflowResult Answer(const tarvo::ryx::internal::WorkflowEntity& entity, const std::string& suffix) {
        return WorkflowResult(entity.GetId(), entity.GetInstanceId(), "1", entity.GetType(),
                              entity.GetInterceptUrl() + suffix);
    }
    // Asks for the sign-in page and hands the page a fresh code; the request id, 0 on failure.
    unsigned long signInUpToTheCode(RyxController& controller, std::string* code = nullptr) {
        const unsigned long id = controller.SignInWithoutSpinner();
        if (id == 0 || !log_.waitFor("workflow", id)) return 0;
        const auto entity = page(controller, id);
        if (!entity) return 0;
        const std::string issued = service_.issueCode(lftest::IdentityService::testUser().userId, clientId());
        if (code) *code = issued;
        const auto exchanged = controller.ProcessAuthorizationResultSync(Answer(*entity, "?code=" + issued));
        return exchanged.status ? 0 : id;
    }
    // Waits for the controller's own threads (continuations) to end.
    static bool settle(RyxController& controller) {
        return controller.WaitForControllerThreadsFor(std::chrono::seconds(10));
    }
    size_t logCount(const std::string& text) const {
        const std::string log = sdkLog();
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }

    CallbackLog log_;
};

// A page that needs no jump address, with that instance id.
inline std::string PageText(const std::string& instanceId) {
    namespace ri = tarvo::ryx::internal;
    ri::WorkflowEntity entity("ryx.test.page", "page", instanceId, "test-page", "https://127.0.0.1/page", "",
                              "https://127.0.0.1/done", false, ri::WorkflowAbortAction(0), nullptr, "", nullptr,
                              nullptr, nullptr, nullptr);
    std::string text;
    EXPECT_TRUE(entity.Serialize(text));
    return text;
}

inline const char* const kForcedTokenCheck = "ForceProfileRefresh: trigger 1, delay 0 s";

}  // namespace signintest
