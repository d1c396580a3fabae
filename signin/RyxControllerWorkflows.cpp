#include <exception>
#include <sstream>

#include "identity/frame/GenericUtils.h"
#include "identity/frame/RyxFileLocations.h"
#include "identity/frame/RyxJson.h"
#include "identity/frame/RyxPageMarkers.h"
#include "identity/frame/RyxSdkConstants.h"
#include "identity/platform/StringUtils.h"
#include "signin/RyxController.h"

// Sign-in pages handed to the installer: workflow initialisation, delivery
// with jump addresses, and the system-browser rewrite of the sign-in page.

namespace tarvo::ryxcontroller {

namespace {

namespace ri = ryx::internal;
using C = ri::RyxControllerConstants;
const char* const kComponent = C::kControllerComponent;

bool IsTwoLetters(const std::string& part, bool (*test)(int)) {
    return part.size() == 2 && test(static_cast<unsigned char>(part[0])) && test(static_cast<unsigned char>(part[1]));
}

bool IsAsciiLower(int c) { return c >= 'a' && c <= 'z'; }
bool IsAsciiUpper(int c) { return c >= 'A' && c <= 'Z'; }

}  // namespace

void RyxController::InitializeWorkflows(const ryx::AppRuntimeConfig& config, bool startChecks) {
    ri::RyxLog(ri::RyxLogInfo, kComponent, "InitializeWorkflows: start checks %s", startChecks ? "yes" : "no");
    // Made before sAppStateMutex is taken: replacing a handler waits for its
    // delivery, which takes the check locks and then sAppStateMutex.
    CreateSSOHandler();
    std::unique_lock<std::mutex> lock(sAppStateMutex);
    sAppState = 2;
    mHostAppName = config.appName;
    GetApplicableLocale(config.locale, mApplicableLocale);
    ryx::AppRuntimeConfig runtime;
    runtime.locale = mApplicableLocale;
    runtime.appName = mHostAppName;
    runtime.appVersion = config.appVersion;
    mService->RequestInitialiseWorkflow(runtime);
    mMapHandler->ExecutePendingRequests();
    lock.unlock();
    // After the unlock: the checks take sCheckStateMutex, which comes before sAppStateMutex.
    if (startChecks) StartRecurringAuthAndProfileChecks();
}

void RyxController::GetApplicableLocale(const std::string& locale, std::string& applicable) {
    try {
        if (locale.size() == 5) {
            const std::vector<std::string> parts = ri::StringUtils::Split(locale, "_");
            if (parts.size() == 2 && IsTwoLetters(parts[0], IsAsciiLower) && IsTwoLetters(parts[1], IsAsciiUpper)) {
                applicable = locale;
                return;
            }
        }
        ri::RyxLog(ri::RyxLogError, kComponent, "GetApplicableLocale: \"%s\" is no locale, \"%s\" is used",
                   locale.c_str(), C::kDefaultLocale);
    } catch (...) {
    }
    applicable = C::kDefaultLocale;
}

void RyxController::NotifyWorkflow(std::shared_ptr<Request> request, RequestCallback workflowCallback,
                                   std::string workflow) {
    if (sAppState.load() == 3) return;
    if (!request || !workflowCallback) {
        ri::RyxLog(ri::RyxLogError, kComponent, "NotifyWorkflow: no request or no page callback");
        return;
    }
    const unsigned long id = request->GetRequestId();
    ri::RyxLog(ri::RyxLogInfo, kComponent, "NotifyWorkflow: request %lu, api %d", id,
               static_cast<int>(request->GetRequestDataAPI()));
    bool ok = false;
    std::unique_ptr<ri::WorkflowEntity> entity = ri::WorkflowEntity::Deserialize(workflow, ok);
    if (!ok || !entity) {
        // Only its length: a page text from the services may carry an address
        // that opens a signed-in page.
        ri::RyxLog(ri::RyxLogError, kComponent, "NotifyWorkflow: unreadable page for request %lu (%zu bytes)", id,
                   workflow.size());
        ri::RyxLog(ri::RyxLogDebug, kComponent, "NotifyWorkflow: the page is dropped");
        return;
    }
    if (mWorkflowHandlingMode.load() != 1 && entity->IsJumpUrlRequired()) {
        UpdateWorkflowWithJumpUrl(*entity);
        std::string rewritten;
        if (entity->Serialize(rewritten)) workflow = std::move(rewritten);
    }
    mMapHandler->AddWorkflowIdToMap(entity->GetInstanceId(), id);
    mMapHandler->AddWorkflowDescription(id, workflow);
    if (entity->GetType() != C::kUncountedWorkflowType) mOpenWorkflowCount.fetch_add(1);
    workflowCallback(id);
}

void RyxController::UpdateWorkflowWithJumpUrl(ri::WorkflowEntity& workflow) {
    std::string encoded;
    ri::GenericUtils::EncodeUrl(workflow.GetEntryUrl().c_str(), encoded);
    const ri::WorkflowInitialAuthEntity* initAuth = workflow.GetInitAuth();
    const std::string jump = initAuth ? GetJumpUrl(initAuth->GetClientId(), encoded, initAuth->GetScope(),
                                                   C::kContinueTokenResponseType)
                                      : std::string();
    if (!jump.empty()) {
        workflow.SetEntryUrl(jump);
    } else {
        ri::RyxLog(ri::RyxLogError, kComponent, "UpdateWorkflowWithJumpUrl: no jump address");
        if (!workflow.GetUnauthenticatedEntryUrl().empty()) {
            ri::RyxLog(ri::RyxLogInfo, kComponent, "UpdateWorkflowWithJumpUrl: the unauthenticated entry is used");
            workflow.SetEntryUrl(workflow.GetUnauthenticatedEntryUrl());
        }
    }
    // Delivered again, the page must not ask the service a second time.
    workflow.SetInitAuth(nullptr);
}

std::string RyxController::GetJumpUrl(const std::string& clientId, const std::string& redirectUrl,
                                      const std::string& scope, const std::string& fixedValue) {
    const auto exchange = [&](const std::string& token) {
        const auto answer = mService->RequestOzmContinueToken(token, clientId, redirectUrl, scope, fixedValue);
        if (answer.status || !answer.value || answer.value->GetContinueToken().empty()) return std::string();
        return ParseJumpUrl(answer.value->GetContinueToken());
    };
    std::string jump;
    const auto cached = mService->RequestCachedAccessToken();
    if (!cached.status && !cached.value.empty()) jump = exchange(cached.value);
    if (!jump.empty()) return jump;
    const auto fresh = mService->RequestAccessToken(true);
    if (fresh.status || !fresh.value || fresh.value->GetAccessToken().empty()) return jump;
    const std::string token = ParseAccessToken(fresh.value->GetAccessToken());
    if (!token.empty()) jump = exchange(token);
    return jump;
}

std::string RyxController::ParseJumpUrl(const std::string& answer) {
    if (answer.empty()) return std::string();
    try {
        std::string utf8;
        ri::StringUtils::NativeToUTF8(answer, utf8);
        ri::Json::Value root;
        ri::Json::CharReaderBuilder builder;
        std::string errors;
        std::istringstream in(utf8);
        if (!ri::Json::parseFromStream(builder, in, &root, &errors) || !root.isObject()) {
            // The answer carries an address that opens a signed-in page: never logged.
            ri::RyxLog(ri::RyxLogError, kComponent, "ParseJumpUrl: the answer is not a JSON object");
            return std::string();
        }
        const ri::Json::Value& jump = root[C::kJumpMember];
        return jump.isString() ? jump.asString() : std::string();
    } catch (const std::exception&) {
        ri::RyxLog(ri::RyxLogError, kComponent, "ParseJumpUrl: the answer could not be read");
        return std::string();
    }
}

ryx::RyxStatusCode RyxController::GetExternalBrowserPlovetWorkflow(std::string workflow, std::string& browserWorkflow,
                                                                   std::string& instanceId) {
    bool ok = false;
    std::unique_ptr<ri::WorkflowEntity> entity = ri::WorkflowEntity::Deserialize(workflow, ok);
    instanceId = ok && entity ? entity->GetInstanceId() : std::string();
    if (!ok || !entity || entity->GetId() != ri::RyxSignInPageConstants::kWorkflowId ||
        entity->GetType() != ri::RyxSignInPageConstants::kWorkflowType) {
        ri::RyxLog(ri::RyxLogError, kComponent, "GetExternalBrowserPlovetWorkflow: not the sign-in page");
        return ryx::RyxRedirectWithoutResult;
    }
    std::string embeddedUrl;
    std::string browserUrl;
    if (mService->RequestPlovetInternalExternalURLs(embeddedUrl, browserUrl)) {
        ri::RyxLog(ri::RyxLogError, kComponent, "GetExternalBrowserPlovetWorkflow: no sign-in addresses");
        return ryx::RyxSignInPageUnavailable;
    }
    std::string params;
    if (FetchBusinessAuthPram(entity->GetEntryUrl(), params) == 0 && !params.empty())
        browserUrl = ri::AppendQueryParamsToUrl(browserUrl, params);
    entity->SetOriginalEntryUrl(entity->GetEntryUrl());
    entity->SetEntryUrl(embeddedUrl);
    entity->SetId(ri::RyxPageMarkers::kSystemBrowserPageId);
    entity->SetExternalBrowserAuthUrl(browserUrl);
    ri::Json::Value value;
    if (!entity->Serialize(value)) {
        ri::RyxLog(ri::RyxLogError, kComponent, "GetExternalBrowserPlovetWorkflow: the page is not serialisable");
        return ryx::RyxGenericFailure;
    }
    ri::Json::StreamWriterBuilder writer;
    browserWorkflow = ri::Json::writeString(writer, value);
    return ryx::RyxSuccess;
}

bool RyxController::GetDeviceTokenFromStorage(std::string& deviceToken) {
    const auto principal = mService->RequestPrincipal();
    if (principal.status || !principal.value) return false;
    deviceToken = principal.value->GetDeviceToken();
    return true;
}

std::string RyxController::GetApplicableLocaleSetting() {
    std::lock_guard<std::mutex> lock(sAppStateMutex);
    return mApplicableLocale;
}

std::string RyxController::GetHostAppName() {
    std::lock_guard<std::mutex> lock(sAppStateMutex);
    return mHostAppName;
}

}  // namespace tarvo::ryxcontroller
