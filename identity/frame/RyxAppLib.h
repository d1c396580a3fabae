#pragma once

#include <atomic>
#include <memory>
#include <mutex>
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

namespace tarvo::ryx {

// The identity SDK's public interface: one process-wide object through which
// the host configures the SDK, signs the user in, reads profile, tokens and
// principal, keeps proxy credentials and signs the user out locally. Every
// operation runs on the caller's thread and throws nothing.
class RyxAppLib {
public:
    // Created on the first call; valid until ResetState.
    static RyxAppLib* GetInstance();
    // Replaces the instance with an unconfigured one and resets the factory;
    // true when a factory existed and was reset.
    static bool ResetState();

    // 0; 3 when already configured (then nothing changes).
    APIStatusResult<internal::SetConfigResultInternal> SetConfig(const RyxAppLibConfig& config);
    // Always 0; the last record wins.
    std::error_code SetAppRuntimeConfig(const AppRuntimeConfig& config);
    void InitializeLogger(const std::string& appId, const std::string& appVersion);

    std::error_code SetProxyCredentials(const std::string& userName, const std::string& password, bool persist);
    APIStatusResult<GetProxyCredentialsApiResult> GetProxyCredentials();

    // 13 unconfigured; 501 without a profile manager.
    APIStatusResult<GetRyxProfileResult> GetPrefetchedRyxProfile();
    APIStatusResult<GetRyxProfileResult> GetCachedRyxProfile();
    APIStatusResult<internal::GetRyxProfileResultInternal> GetLatestRyxProfile(
        std::unique_ptr<WorkflowResult> workflowResult, GetLatestCallSequence callSequence,
        GetProfileType profileType);

    // 2 unconfigured.
    APIStatusResult<ProcessAuthResultApiResult> ProcessAuthorizationResult(const WorkflowResult& result);
    APIStatusResult<const GetPrincipalApiResult> GetPrincipal();
    APIStatusResult<GetOzmAccessTokenApiResult> OzmAccessToken(bool forceRefresh);
    APIStatusResult<std::string> OzmCachedAccessToken();
    APIStatusResult<GetOzmContinueTokenApiResult> OzmContinueToken(const std::string& accessToken,
                                                                   const std::string& clientId,
                                                                   const std::string& redirectUrl,
                                                                   const std::string& scope,
                                                                   const std::string& responseType);

    std::error_code GetOzmPlovetInternalExternalBrowserUrls(std::string& embeddedUrl, std::string& browserUrl);
    std::error_code HandleTokenInvalidation();
    internal::InMemoryStorage* GetInMemoryStore();
    void ClearLocalCredentials();

    RyxAppLib(const RyxAppLib&) = delete;
    RyxAppLib& operator=(const RyxAppLib&) = delete;
    ~RyxAppLib();

private:
    RyxAppLib();

    std::string mComponentName;
    std::atomic<bool> mConfigured{false};

    static std::unique_ptr<RyxAppLib> mInstance;
    static std::mutex mInstanceMutex;
};

}  // namespace tarvo::ryx
