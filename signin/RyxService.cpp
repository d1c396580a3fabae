#include "signin/RyxService.h"

#include "identity/frame/RyxAppLib.h"
#include "identity/net/HttpRequest.h"

namespace tarvo::ryxcontroller {

namespace {
ryx::RyxAppLib* App() { return ryx::RyxAppLib::GetInstance(); }
}  // namespace

ryx::APIStatusResult<ryx::internal::SetConfigResultInternal> RyxService::RequestInitialization(
    const ryx::RyxAppLibConfig& config) {
    return App()->SetConfig(config);
}

std::error_code RyxService::RequestInitialiseWorkflow(const ryx::AppRuntimeConfig& config) {
    return App()->SetAppRuntimeConfig(config);
}

ryx::internal::InMemoryStorage* RyxService::GetInMemoryStore() { return App()->GetInMemoryStore(); }

void RyxService::ClearLocalCredentials() { App()->ClearLocalCredentials(); }

void RyxService::CancelAllHTTPRequests() { ryx::internal::HttpRequest::CancelAllRequests(); }

ryx::APIStatusResult<ryx::GetRyxProfileResult> RyxService::RequestCachedProfile() {
    return App()->GetCachedRyxProfile();
}

ryx::APIStatusResult<ryx::GetRyxProfileResult> RyxService::RequestPrefetchedProfile() {
    return App()->GetPrefetchedRyxProfile();
}

ryx::APIStatusResult<ryx::internal::GetRyxProfileResultInternal> RyxService::RequestProfile(
    std::unique_ptr<ryx::WorkflowResult> workflowResult, ryx::GetLatestCallSequence callSequence,
    ryx::GetProfileType profileType) {
    return App()->GetLatestRyxProfile(std::move(workflowResult), callSequence, profileType);
}

ryx::APIStatusResult<const ryx::GetPrincipalApiResult> RyxService::RequestPrincipal() {
    return App()->GetPrincipal();
}

ryx::APIStatusResult<ryx::ProcessAuthResultApiResult> RyxService::SendAuthWfResult(const ryx::WorkflowResult& result) {
    return App()->ProcessAuthorizationResult(result);
}

std::error_code RyxService::SetProxyCredentials(const std::string& userName, const std::string& password,
                                                bool persist) {
    return App()->SetProxyCredentials(userName, password, persist);
}

ryx::APIStatusResult<ryx::GetProxyCredentialsApiResult> RyxService::GetProxyCredentials() {
    return App()->GetProxyCredentials();
}

std::error_code RyxService::RequestPlovetInternalExternalURLs(std::string& embeddedUrl, std::string& browserUrl) {
    return App()->GetOzmPlovetInternalExternalBrowserUrls(embeddedUrl, browserUrl);
}

ryx::APIStatusResult<ryx::GetOzmAccessTokenApiResult> RyxService::RequestAccessToken(bool forceRefresh) {
    return App()->OzmAccessToken(forceRefresh);
}

std::error_code RyxService::HandleTokenInvalidationNoticedByUs() { return App()->HandleTokenInvalidation(); }

ryx::APIStatusResult<std::string> RyxService::RequestCachedAccessToken() { return App()->OzmCachedAccessToken(); }

ryx::APIStatusResult<ryx::GetOzmContinueTokenApiResult> RyxService::RequestOzmContinueToken(
    const std::string& accessToken, const std::string& clientId, const std::string& redirectUrl,
    const std::string& scope, const std::string& responseType) {
    return App()->OzmContinueToken(accessToken, clientId, redirectUrl, scope, responseType);
}

bool RyxService::Reset() {
    ryx::internal::HttpRequest::Reset();
    return ryx::RyxAppLib::ResetState();
}

}  // namespace tarvo::ryxcontroller
