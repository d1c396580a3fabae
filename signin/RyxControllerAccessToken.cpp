#include "identity/frame/RYXConfigSettings.h"
#include "identity/frame/RYXLibFactory.h"
#include "signin/RyxController.h"

// Access-token requests: the SDK's answer is kept under the request id, and
// the caller is told, or first shown the page that the SDK asks for. The
// token text itself never reaches a log line.

namespace tarvo::ryxcontroller {

namespace {

namespace ri = ryx::internal;
const char* const kComponent = ri::RyxControllerConstants::kControllerComponent;

}  // namespace

unsigned long RyxController::GetOzmAccessToken(RequestCallback dataCallback, RequestCallback workflowCallback,
                                               bool forceRefresh, bool sdkRequest,
                                               std::weak_ptr<ri::RyxSDKInterface> sdk) {
    std::string clientId;
    std::string clientScope;
    if (const ri::RYXConfigSettings* settings = ri::RYXLibFactory::GetInstance()->GetRYXConfigSettings()) {
        clientId = settings->GetOZMClientId();
        clientScope = settings->GetOZMClientScope();
    }
    ri::RyxLog(ri::RyxLogInfo, kComponent,
               "GetOzmAccessToken: client %s, scope %s, data callback %s, workflow callback %s, force refresh %s",
               clientId.c_str(), clientScope.c_str(), dataCallback ? "set" : "unset",
               workflowCallback ? "set" : "unset", forceRefresh ? "yes" : "no");
    return ExecuteRequest<ryx::GetOzmAccessTokenApiResult>(
        GetAccessToken, dataCallback, workflowCallback,
        [this, forceRefresh](unsigned long id) { RunAccessTokenRequest(id, forceRefresh); }, sdkRequest,
        std::move(sdk));
}

void RyxController::RunAccessTokenRequest(unsigned long requestId, bool forceRefresh) {
    HandleAccessTokenResult(requestId, mService->RequestAccessToken(forceRefresh));
}

void RyxController::HandleAccessTokenResult(unsigned long requestId, const AccessTokenResult& result) {
    if (sAppState.load() == 3) return;
    const std::shared_ptr<Request> request =
        mMapHandler->AddResult<ryx::GetOzmAccessTokenApiResult>(requestId, std::make_shared<AccessTokenResult>(result));
    std::string workflow = result.value ? result.value->GetJumpWorkflow() : std::string();
    request->SetDataNotificationFlag(true);
    RequestCallback workflowCallback = request->GetWorkflowReadyCallback();
    if (!workflowCallback && !request->IsSDKRequest()) workflowCallback = WorkflowCallback();
    const int status = result.status.value();
    ri::RyxLog(ri::RyxLogInfo, kComponent, "access-token request %lu: api %d, status %d, page %s", requestId,
               static_cast<int>(request->GetRequestDataAPI()), status, workflow.empty() ? "none" : "given");

    if (status == ryx::RyxSuccess) {
        if (!workflow.empty())
            ri::RyxLog(ri::RyxLogError, kComponent, "access-token request %lu: a page came with the token, not shown",
                       requestId);
        NotifyData(request, request->GetDataReadyCallback());
        return;
    }
    if (status == 103) {
        NotifyData(request, request->GetDataReadyCallback());
        return;
    }
    if (!workflow.empty() && mOpenWorkflowCount.load() == 0) {
        NotifyWorkflowBeforeData(request, workflowCallback, workflow);
    } else {
        // No page, or another one is open: two pages never compete.
        NotifyData(request, request->GetDataReadyCallback());
    }
    if (status == ryx::RyxDeviceTokenInvalidSignedOut || status == ryx::RyxNoStoredPrincipal)
        ForceProfileRefresh(AuthCheckTriggerTokenInvalid, 0);
}

RyxController::AccessTokenResult RyxController::GetOzmAccessToken(unsigned long requestId) {
    ri::RyxLog(ri::RyxLogInfo, kComponent, "GetOzmAccessToken: request %lu", requestId);
    const AccessTokenResult copy = *mMapHandler->GetResult<ryx::GetOzmAccessTokenApiResult>(requestId);
    ri::RyxLog(ri::RyxLogInfo, kComponent, "GetOzmAccessToken: request %lu, status %d", requestId,
               copy.status.value());
    return copy;
}

}  // namespace tarvo::ryxcontroller
