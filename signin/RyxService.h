#pragma once

#include <memory>
#include <string>
#include <system_error>

#include "identity/frame/AppRuntimeConfig.h"
#include "identity/frame/IRyxProfileManager.h"
#include "identity/frame/RyxApiResults.h"
#include "identity/frame/RyxAppLibConfig.h"
#include "identity/frame/RyxHostRecords.h"

namespace tarvo::ryx::internal {
class InMemoryStorage;
}

namespace tarvo::ryxcontroller {

// The controller's one road into the identity SDK: each operation makes
// one call on the SDK's front object (or on its HTTP layer) and hands the
// answer back unchanged. No state, no locks, no logging.
class RyxService {
public:
    RyxService() = default;

    ryx::APIStatusResult<ryx::internal::SetConfigResultInternal> RequestInitialization(
        const ryx::RyxAppLibConfig& config);
    std::error_code RequestInitialiseWorkflow(const ryx::AppRuntimeConfig& config);
    ryx::internal::InMemoryStorage* GetInMemoryStore();
    void ClearLocalCredentials();
    // Every HTTP request in flight ends and later ones fail at once, until Reset.
    void CancelAllHTTPRequests();
    ryx::APIStatusResult<ryx::GetRyxProfileResult> RequestCachedProfile();
    ryx::APIStatusResult<ryx::GetRyxProfileResult> RequestPrefetchedProfile();
    // workflowResult may be null: no page was shown before this fetch.
    ryx::APIStatusResult<ryx::internal::GetRyxProfileResultInternal> RequestProfile(
        std::unique_ptr<ryx::WorkflowResult> workflowResult, ryx::GetLatestCallSequence callSequence,
        ryx::GetProfileType profileType);
    ryx::APIStatusResult<const ryx::GetPrincipalApiResult> RequestPrincipal();
    ryx::APIStatusResult<ryx::ProcessAuthResultApiResult> SendAuthWfResult(const ryx::WorkflowResult& result);
    std::error_code SetProxyCredentials(const std::string& userName, const std::string& password, bool persist);
    ryx::APIStatusResult<ryx::GetProxyCredentialsApiResult> GetProxyCredentials();
    std::error_code RequestPlovetInternalExternalURLs(std::string& embeddedUrl, std::string& browserUrl);
    ryx::APIStatusResult<ryx::GetOzmAccessTokenApiResult> RequestAccessToken(bool forceRefresh);
    std::error_code HandleTokenInvalidationNoticedByUs();
    ryx::APIStatusResult<std::string> RequestCachedAccessToken();
    ryx::APIStatusResult<ryx::GetOzmContinueTokenApiResult> RequestOzmContinueToken(
        const std::string& accessToken, const std::string& clientId, const std::string& redirectUrl,
        const std::string& scope, const std::string& responseType);
    // Clears the HTTP layer's shut-down state, then replaces the SDK's front
    // object with a fresh, unconfigured one.
    bool Reset();
};

}  // namespace tarvo::ryxcontroller
