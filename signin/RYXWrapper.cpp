#include "signin/RYXWrapper.h"

#include <mutex>

#include "core/AppLog.h"
#include "core/DeploymentSettings.h"
#include "identity/frame/AppRuntimeConfig.h"
#include "signin/RyxController.h"
#include "utils/CiJson.h"
#include "utils/EventUtils.h"
#include "utils/LocalizationUtils.h"
#include "utils/StringUtils.h"

namespace {

const char* const kComponent = "RYXWrapper";
const char* const kNoController = "RYXWrapper is not initialized, controller not present";
const char* const kHostAppName = "Tarvo Installer";
constexpr unsigned int kCachedProfileWaitMs = 5000;
constexpr long long kDefaultStartupWaitMs = 60000;
// InitializeProfileUpdates' answer when the SDK could not be configured.
constexpr int kInitializationFailedStatus = 401;

constexpr uint32_t Bit(int32_t answer) { return 1u << answer; }
constexpr uint32_t kAnyAnswer = Bit(RYXWrapper::kAwaitLoginUrl) | Bit(RYXWrapper::kAwaitAccessToken) |
                                Bit(RYXWrapper::kAwaitProfileAfterPage) | Bit(RYXWrapper::kAwaitInitialProfile);

std::mutex gInstanceMutex;
RYXWrapper* gInstance = nullptr;  // guarded by gInstanceMutex
std::atomic<RYXWrapper*> gLiveInstance{nullptr};

std::string Utf8(const std::string& native) {
    std::string out;
    StringUtils::NativeToUTF8(native, out);
    return out;
}

long long StartupWaitMs() {
    const std::string text = DeploymentSettings::get(DeploymentSettings::kSignInStartupWaitMs);
    try {
        size_t used = 0;
        const long long value = std::stoll(text, &used);
        if (used == text.size() && value > 0) return value;
    } catch (...) {
    }
    return kDefaultStartupWaitMs;
}

}  // namespace

RYXWrapper::RYXWrapper() {
    LF_APPLOG(20, kComponent, "Inside RYXWrapper");
    event_ = AMBRELUtils::EventUtils::CreateEvnt();
}

RYXWrapper::~RYXWrapper() {
    LF_APPLOG(20, kComponent, "Inside ~RYXWrapper");
    config_.reset();
    // Callbacks already running finish before the controller's destructor
    // returns; later ones find no controller.
    liveController_ = nullptr;
    controller_.reset();
    AMBRELUtils::EventUtils::DestroyEvent(event_);
}

RYXWrapper* RYXWrapper::getInstance() {
    std::lock_guard<std::mutex> lock(gInstanceMutex);
    if (!gInstance) {
        gInstance = new RYXWrapper();
        gLiveInstance = gInstance;
    }
    return gInstance;
}

void RYXWrapper::freeInstance() {
    std::lock_guard<std::mutex> lock(gInstanceMutex);
    RYXWrapper* instance = gInstance;
    gInstance = nullptr;
    gLiveInstance = nullptr;
    delete instance;
}

RYXWrapper* RYXWrapper::current() { return gLiveInstance.load(); }

bool RYXWrapper::_initRyxAppLibConfig(const tarvo::ryx::TarvoEnvironment& environment, const std::string& appId,
                                      const std::string& appVersion, const std::string& clientId,
                                      const std::string& clientSecret, const std::string& scope) {
    LF_APPLOG(20, kComponent, "Inside _initRyxAppLibConfig");
    auto config = std::make_unique<tarvo::ryx::RyxAppLibConfig>();
    config->applicationId = Utf8(appId);
    config->applicationVersion = Utf8(appVersion);
    config->clientId = Utf8(clientId);
    config->clientSecret = Utf8(clientSecret);
    config->clientScope = Utf8(scope);
    config->environment = environment;
    config->workflowHandlingMode = 0;
    config->settingsFlag = false;
    config->settingsValue = 0;
    config->resetSelector = 0;
    config->controllerFlag = true;
    config->hostExternalBrowserFlag = false;
    config->appSandboxed = false;
    config_ = std::move(config);
    if (!config_) {
        LF_APPLOG(40, kComponent, "Failed to create config");
        return false;
    }
    return true;
}

bool RYXWrapper::initializeRYXWrapper(const tarvo::ryx::TarvoEnvironment& environment, const std::string& appId,
                                      const std::string& appVersion, const std::string& clientId,
                                      const std::string& clientSecret, const std::string& scope) {
    LF_APPLOG(20, kComponent, "Inside initializeRYXWrapper");
    if (!_initRyxAppLibConfig(environment, appId, appVersion, clientId, clientSecret, scope)) {
        LF_APPLOG(40, kComponent, "Failed to Initialize RYXWrapper");
        return false;
    }
    // One controller per process: an earlier one goes first.
    liveController_ = nullptr;
    controller_.reset();
    controller_ = std::make_unique<tarvo::ryxcontroller::RyxController>(*config_);
    liveController_ = controller_.get();

    beginWait(kAwaitInitialProfile);
    const auto updates = controller_->InitializeProfileUpdates(&RYXWrapper::_ProfileReadyCallback,
                                                               &RYXWrapper::_WorkflowReadyCallback,
                                                               kCachedProfileWaitMs);
    if (updates.status.value() == kInitializationFailedStatus) {
        // The SDK is not configured: no request would ever answer.
        awaited_ = kAwaitNothing;
        LF_APPLOG(40, kComponent, "Failed to Initialize RYXWrapper");
        return false;
    }

    std::string locale;
    AMBRELUtils::LocalizationUtils::GetOSLocale(locale);
    const tarvo::ryx::AppRuntimeConfig runtime{Utf8(locale), kHostAppName, Utf8(appVersion)};
    controller_->InitializeWorkflows(runtime, false);

    if (waitForAnswer(StartupWaitMs()) == 0) {
        LF_APPLOG(30, kComponent, "The RYX Profile is initialized");
        return true;
    }
    LF_APPLOG(40, kComponent, "Wait timed out while Initializing RYX profile");
    return false;
}

tarvo::ryxcontroller::RyxController* RYXWrapper::getRYXController() {
    tarvo::ryxcontroller::RyxController* controller = liveController_.load();
    if (!controller) LF_APPLOG(40, kComponent, "%s", kNoController);
    return controller;
}

std::string RYXWrapper::getWorkflowresultFromMap(const int& key) {
    AMBRELUtils::AutoAcquireCriticalSection guard(lock_);
    const auto it = results_.find(key);
    return it == results_.end() ? std::string() : it->second;
}

bool RYXWrapper::addWorkflowresultToMap(const int& key, std::string& value) {
    AMBRELUtils::AutoAcquireCriticalSection guard(lock_);
    results_[key] = value;
    return true;
}

bool RYXWrapper::removeWorkflowresultFromMap(const int& key) {
    AMBRELUtils::AutoAcquireCriticalSection guard(lock_);
    const auto it = results_.find(key);
    if (it == results_.end()) return false;
    it->second.clear();
    return true;
}

void RYXWrapper::beginWait(AwaitedAnswer answer) {
    AMBRELUtils::AutoAcquireCriticalSection guard(lock_);
    awaited_ = answer;
    AMBRELUtils::EventUtils::ResetEvnt(event_);
}

int RYXWrapper::waitForAnswer(long long milliseconds) {
    const int result = AMBRELUtils::EventUtils::WaitforEvent(event_, milliseconds);
    // Under the lock: a callback either finished before this or finds nothing awaited.
    AMBRELUtils::AutoAcquireCriticalSection guard(lock_);
    awaited_ = kAwaitNothing;
    return result;
}

bool RYXWrapper::wakeIfAwaited(uint32_t wanted, int key, const std::string& value) {
    AMBRELUtils::AutoAcquireCriticalSection guard(lock_);
    const int32_t awaited = awaited_.load();
    if (awaited <= kAwaitNothing || awaited > kAwaitInitialProfile || !(wanted & Bit(awaited))) return false;
    if (key >= 0) results_[key] = value;
    AMBRELUtils::EventUtils::SetEvnt(event_);
    return true;
}

tarvo::ryxcontroller::RyxController* RYXWrapper::controllerForCallback(RYXWrapper*& self, const char* absentText) {
    self = current();
    tarvo::ryxcontroller::RyxController* controller = self ? self->liveController_.load() : nullptr;
    if (!controller) {
        LF_APPLOG(40, kComponent, "%s", kNoController);
        LF_APPLOG(30, kComponent, "%s", absentText);
    }
    return controller;
}

void RYXWrapper::_ProfileReadyCallback(unsigned long) {
    LF_APPLOG(30, kComponent, "Profile ready callback received");
    // The waiting caller reads the profile itself.
    if (RYXWrapper* self = current())
        self->wakeIfAwaited(Bit(kAwaitLoginUrl) | Bit(kAwaitProfileAfterPage) | Bit(kAwaitInitialProfile), -1, "");
}

void RYXWrapper::_WorkflowReadyCallback(unsigned long requestId) {
    RYXWrapper* self = nullptr;
    tarvo::ryxcontroller::RyxController* controller =
        controllerForCallback(self, "Inside RYX Workflow ready callback, controller doesn't exist");
    if (!controller) return;
    const int32_t awaited = self->awaited_.load();
    LF_APPLOG(30, kComponent, "Workflow ready callback received for active RYX Response: %d", awaited);
    const std::string workflow = controller->GetWorkflow(requestId);
    if (workflow.empty()) {
        LF_APPLOG(30, kComponent, "Empty Workflow received in RYX workflow callback");
        self->wakeIfAwaited(kAnyAnswer, -1, "");
        return;
    }
    CiJson::Value root;
    if (!CiJson::Reader().parse(workflow, root, false) || !root.isObject()) {
        LF_APPLOG(30, kComponent, "Could not parse the workflow");
        self->wakeIfAwaited(kAnyAnswer, -1, "");
        return;
    }
    std::string id, type, instanceId, entryUrl;
    StringUtils::UTF8ToNative(root["id"].asString(), id);
    StringUtils::UTF8ToNative(root["type"].asString(), type);
    StringUtils::UTF8ToNative(root["instanceId"].asString(), instanceId);
    StringUtils::UTF8ToNative(root["entryUrl"].asString(), entryUrl);
    // Not the whole text: the entry address may open the page already signed in.
    LF_APPLOG(30, kComponent, "Workflow Received: id %s, type %s, instance %s", id.c_str(), type.c_str(),
              instanceId.c_str());

    bool store = false;
    if (awaited == kAwaitLoginUrl) {
        store = !entryUrl.empty();
        LF_APPLOG(30, kComponent, "%s",
                  store ? "Added the loginUrl workflow result to the map" : "Empty url received from RYX");
    }
    if (id == "PROXY_AUTH_REQUIRED_SYSTEM_PREF" || id == "PROXY_AUTH_REQUIRED_SYSTEM_PREF_RESIDUAL")
        LF_APPLOG(30, kComponent, "Inside Workflow ready callback, proxy auth required: %s for RYX Response: %d",
                  id.c_str(), awaited);
    // Stored only while the sign-in page address is still what is awaited.
    if (store)
        self->wakeIfAwaited(Bit(kAwaitLoginUrl), kWorkflowKey, workflow);
    else
        self->wakeIfAwaited(kAnyAnswer, -1, "");
}

void RYXWrapper::_AccessTokenReadyCallback(unsigned long requestId) {
    LF_APPLOG(30, kComponent, "Access token ready callback received");
    RYXWrapper* self = nullptr;
    tarvo::ryxcontroller::RyxController* controller =
        controllerForCallback(self, "Inside RYX AccessToken ready callback, controller doesn't exist");
    if (!controller) return;
    std::string token;
    try {
        const auto answer = controller->GetOzmAccessToken(requestId);
        if (answer.value) token = Utf8(answer.value->GetAccessToken());
    } catch (const std::exception&) {
        // An id of another kind of request: there is no token to hand on.
    }
    if (token.empty() || !self->wakeIfAwaited(Bit(kAwaitAccessToken), kAccessTokenKey, token)) {
        LF_APPLOG(30, kComponent, "Empty OZM Access token received");
        return;
    }
    // The token itself never reaches the log.
    LF_APPLOG(30, kComponent, "OZM Access token received and stored");
}
