#pragma once

#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "identity/frame/AppRuntimeConfig.h"
#include "identity/frame/IRyxProfileManager.h"
#include "identity/frame/RyxApiResults.h"
#include "identity/frame/RyxAppLibConfig.h"
#include "identity/frame/RyxHostRecords.h"

namespace tarvo::ryx::internal {
class InMemoryStorage;
struct HttpRestResponseData;
}

namespace tarvo::ryxcontroller {

// The controller's one road into the identity SDK: each operation makes
// one call on the SDK's front object (or on its HTTP layer) and hands the
// answer back unchanged; the log-file operations list, mark and post the
// SDK's log files. No state, no locks, no logging.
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
    // --- Log files of the SDK and their upload ---

    // The two name prefixes of the SDK's log files that the upload takes:
    // the logger's own and a second one of 12 characters.
    static const char* const kLogFilePrefixes[2];
    // The ending of a sent file's name.
    static constexpr const char* kUploadedMark = "-x.log";
    // The order of log files: by their names from the first space (the time
    // stamp of a rotated file) to the end, so that a folder's name cannot
    // decide it; whole names when either has no space.
    static bool LogFileComparator(const std::string& a, const std::string& b);
    // Full paths of the regular files of the configured application's
    // current version (rotated ones: a space after the version) in the SDK
    // log folder and the former log folder, sorted by LogFileComparator.
    // Empty without SDK settings.
    std::vector<std::string> GetExistingLogFilesList();
    // The same for every version's rotated log files.
    std::vector<std::string> GetExistingLogFilesListAllVersions();
    static bool IsFileMarkedAsUploaded(const std::string& path);
    // Renames the file to its name without extension followed by
    // kUploadedMark, within its folder; path loses its extension.
    static bool MarkFileAsUploaded(std::string& path);
    // POSTs content to the log service with the access token; the HTTP
    // layer's status, or 16 when no request could be made.
    int PostLogContent(const std::string& content, const std::string& accessToken,
                       ryx::internal::HttpRestResponseData& response);

    // Clears the HTTP layer's shut-down state, then replaces the SDK's front
    // object with a fresh, unconfigured one.
    bool Reset();
};

}  // namespace tarvo::ryxcontroller
