#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "identity/frame/RyxAppLibConfig.h"
#include "utils/NativeCriticalSection.h"

namespace tarvo::ryxcontroller {
class RyxController;
}

// The owner of the process's one sign-in controller. It turns the
// controller's callbacks, which carry a request id and run on the
// controller's threads, into answers for the installer's blocking calls:
// the caller names the answer it awaits, asks the controller and waits on
// the owner's event; a callback for that answer fills the result map and
// sets the event. One wait at a time.
class RYXWrapper {
public:
    // Which answer the one waiting caller wants.
    enum AwaitedAnswer : int32_t {
        kAwaitNothing = 0,
        kAwaitLoginUrl = 1,
        kAwaitAccessToken = 2,
        kAwaitProfileAfterPage = 3,
        kAwaitInitialProfile = 4,
    };
    // Result map keys: the sign-in workflow's JSON, the access-token text.
    static constexpr int kWorkflowKey = 0;
    static constexpr int kAccessTokenKey = 2;

    // Made on the first call, safely against concurrent first calls.
    static RYXWrapper* getInstance();
    // Destroys the instance (and its controller) if there is one.
    static void freeInstance();

    // Builds the configuration, creates the controller, starts its profile
    // updates and workflows and waits, up to the start-up limit of the
    // deployment settings, for the first profile. False when the SDK's
    // configuration failed or nothing arrived in time: nobody is signed in.
    bool initializeRYXWrapper(const tarvo::ryx::TarvoEnvironment& environment, const std::string& appId,
                              const std::string& appVersion, const std::string& clientId,
                              const std::string& clientSecret, const std::string& scope);
    bool _initRyxAppLibConfig(const tarvo::ryx::TarvoEnvironment& environment, const std::string& appId,
                              const std::string& appVersion, const std::string& clientId,
                              const std::string& clientSecret, const std::string& scope);
    // Null (logged) before initializeRYXWrapper.
    tarvo::ryxcontroller::RyxController* getRYXController();
    // Null before _initRyxAppLibConfig.
    const tarvo::ryx::RyxAppLibConfig* getRyxAppLibConfig() const { return config_.get(); }

    // "" for an absent or emptied key.
    std::string getWorkflowresultFromMap(const int& key);
    bool addWorkflowresultToMap(const int& key, std::string& value);
    // Empties the key's text; false when the key is absent.
    bool removeWorkflowresultFromMap(const int& key);

    // The controller's callbacks.
    static void _ProfileReadyCallback(unsigned long requestId);
    static void _WorkflowReadyCallback(unsigned long requestId);
    static void _AccessTokenReadyCallback(unsigned long requestId);

    // The blocking caller's side: name the answer and reset the event before
    // asking the controller, then wait. 0 signalled, 1 timed out, 2 bad
    // event; afterwards nothing is awaited, so a late callback wakes nobody.
    void beginWait(AwaitedAnswer answer);
    int waitForAnswer(long long milliseconds);
    AwaitedAnswer awaitedAnswer() const { return static_cast<AwaitedAnswer>(awaited_.load()); }

private:
    RYXWrapper();
    ~RYXWrapper();
    RYXWrapper(const RYXWrapper&) = delete;
    RYXWrapper& operator=(const RYXWrapper&) = delete;

    // The live instance for a callback, never creating one.
    static RYXWrapper* current();
    // The live instance and its controller for a callback; logs when there is none.
    static tarvo::ryxcontroller::RyxController* controllerForCallback(RYXWrapper*& self, const char* absentText);
    // Under the map lock: when the awaited answer is among the wanted ones
    // (a mask of 1 << answer), stores value under key (unless key < 0) and
    // sets the event.
    bool wakeIfAwaited(uint32_t wanted, int key, const std::string& value);

    void* event_ = nullptr;
    std::map<int, std::string> results_;
    std::atomic<int32_t> awaited_{kAwaitNothing};
    std::unique_ptr<tarvo::ryx::RyxAppLibConfig> config_;
    std::unique_ptr<tarvo::ryxcontroller::RyxController> controller_;
    // What the callbacks read; cleared before the controller goes.
    std::atomic<tarvo::ryxcontroller::RyxController*> liveController_{nullptr};
    AMBRELUtils::NativeCriticalSection lock_{"RYX_WRAPPER"};
};
