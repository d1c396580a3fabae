#pragma once

#include <memory>
#include <mutex>
#include <string>

#include <system_error>

#include "identity/frame/RyxApiResults.h"
#include "identity/frame/RyxHostRecords.h"
#include "identity/frame/RyxStatusCode.h"
#include "identity/net/OZMConnector.h"
#include "identity/platform/PrincipalMgrOperationStatus.h"
#include "identity/storage/SecureStorageStatus.h"

namespace tarvo::ryx {

// The client that the system-browser sign-in uses; the flag is the host's,
// read by the sign-in controller.
struct RyxExternalBrowserAuthParam {
    std::string clientId;
    std::string clientSecret;
    bool flag = false;
};

}  // namespace tarvo::ryx

namespace tarvo::ryx::internal {

// The implementation object behind the SDK's public front, and the
// translations of the client's and the user-record manager's results into
// the SDK's status codes.
class RyxCommonLibImpl {
public:
    // Made once per process; survives the factory's resets.
    static RyxCommonLibImpl* GetInstance();

    void SetExternalBrowserAuthParam(const RyxExternalBrowserAuthParam& param);
    RyxExternalBrowserAuthParam GetExternalBrowserAuthParam() const;

    // Keeps the pair in the process-wide copy; with persist also in the
    // user's secure storage and with the helper executable, which receives
    // it even when storing failed. Never logs either text.
    std::error_code SetProxyCredentials(const std::string& userName, const std::string& password, bool persist);
    // From the process-wide copy, else from secure storage; 242 when neither holds any.
    APIStatusResult<GetProxyCredentialsApiResult> GetProxyCredentials();
    // The stored record's identifier, device token and user id; 218 and no
    // value without a record.
    APIStatusResult<const GetPrincipalApiResult> GetPrincipal();
    // Signs the user out on this machine: record, client caches, OS-user
    // item, in-memory sign-in state and the cached profile. Each step runs
    // whatever the one before answered; always true.
    bool HandleTokenInvalidation() const;

    // Turns the answer of a sign-in page into a stored sign-in: the device
    // token of the page's address, or the one its code is exchanged for,
    // goes into the user's record, and the OS-user item is written. The
    // value is never null. Never throws.
    APIStatusResult<ProcessAuthResultApiResult> ProcessAuthorizationResult(const WorkflowResult& result);
    // Stores a device token the service issued in place of the one sent,
    // with the new-device-token flag set; answer is handed on unchanged.
    RyxStatusCode HandleNewDeviceTokenStorage(const std::string& deviceToken, const std::string& answer);

    // The stored sign-in's access token (the service's JSON answer), fresh
    // or cached; 220 after a rejected device token, which signs the user
    // out here; 317 with a jump workflow. Never throws.
    APIStatusResult<GetOzmAccessTokenApiResult> OzmAccessToken(bool forceRefresh);
    APIStatusResult<GetOzmAccessTokenApiResult> OzmAccessTokenInternal(const std::string& clientId,
                                                                       const std::string& clientScope,
                                                                       bool forceRefresh);
    // The bare token of the client's cache, without network; 503 when none.
    APIStatusResult<std::string> OzmCachedAccessToken();
    OZMConnectorStatus FetchCachedAccessToken(const std::string& deviceToken, std::string& accessToken) const;
    // The access token, then the four parameters of the page to open; the
    // client receives the third and fourth in swapped order.
    APIStatusResult<GetOzmContinueTokenApiResult> OzmContinueToken(const std::string& p1, const std::string& p2,
                                                                   const std::string& p3, const std::string& p4,
                                                                   const std::string& p5);
    // Asked with the external-browser client when one is set.
    RyxStatusCode GetOzmPlovetInternalExternalBrowserUrls(std::string& embeddedUrl, std::string& browserUrl);

    // The storage translations of setting and of reading the proxy pair.
    static RyxStatusCode MapProxySetStorageStatus(SecureStorageStatus status);
    static RyxStatusCode MapProxyGetStorageStatus(SecureStorageStatus status);

    // By position; 503 above 43.
    static RyxStatusCode MapConnectorErrorToRyxStatusCode(OZMConnectorStatus status);
    // After reading the user record: 6 (no record) is 218. 501 from 12 on.
    static RyxStatusCode MapPrincipalMgrReadStatusToRyxStatusCode(PrincipalMgrOperationStatus status);
    // After saving it: 6 is 242. 501 from 12 on.
    static RyxStatusCode MapPrincipalMgrSaveStatusToRyxStatusCode(PrincipalMgrOperationStatus status);

    // The public front's line about an operation's outcome: info level with
    // the status's message on 0, else error level with the decimal status as
    // its error id. Logging failures are dropped.
    static void LogRyxAPIStatus(std::string componentName, std::string apiName, std::error_code status) noexcept;

    // The component of every line the object logs.
    static constexpr const char* kComponentName = "RyxCommonLib";

    RyxCommonLibImpl(const RyxCommonLibImpl&) = delete;
    RyxCommonLibImpl& operator=(const RyxCommonLibImpl&) = delete;

private:
    RyxCommonLibImpl() = default;

    mutable std::mutex mParamMutex;
    RyxExternalBrowserAuthParam mExternalBrowserAuthParam;

    static std::unique_ptr<RyxCommonLibImpl> sInstance;
    static std::once_flag sOnce;
};

}  // namespace tarvo::ryx::internal
