#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "identity/net/HttpRequest.h"
#include "identity/telemetry/OzmThrottlingConfig.h"
#include "identity/telemetry/RyxIngestTypes.h"

namespace tarvo::ryx::internal {

class ThrottledRequestState;

// The result of every client operation. The numbers are fixed: the SDK
// translates them into its status codes by position.
enum OZMConnectorStatus : int32_t {
    OZMConnectorSuccess = 0,
    OZMConnectorInvalidInput = 1,
    OZMConnectorServiceError = 3,  // the service's generic error text
    OZMConnectorCancelled = 4,
    OZMConnectorInternalError = 5,
    OZMConnectorNoJumpToken = 6,
    OZMConnectorNetworkError = 7,
    OZMConnectorTimeout = 8,
    OZMConnectorProxyError = 9,
    OZMConnectorAuthenticationRequired = 11,
    OZMConnectorNotJson = 12,
    OZMConnectorJumpUrlRequired = 18,
    OZMConnectorLoginDenied = 39,  // also every error text the client does not know
    OZMConnectorRetryLater = 40,
    OZMConnectorThrottled = 41,
    OZMConnectorNoValidEntry = 44,  // no valid cached entry, or a failed transfer of no other class
};

// Selects the revocation path: 1 the second version, else the first.
enum OzmEndPointVersion : int32_t {
    OzmEndPointVersion1 = 0,
    OzmEndPointVersion2 = 1,
};

// The client's configuration, fixed at construction. The client secret is
// sent by the requests that need it and never logged.
class OZMConnectorConfig {
public:
    OZMConnectorConfig(std::string clientId, std::string clientSecret, std::string clientScope, std::string rootUrl)
        : mClientId(std::move(clientId)),
          mClientSecret(std::move(clientSecret)),
          mClientScope(std::move(clientScope)),
          mRootUrl(std::move(rootUrl)) {}

    const std::string& GetClientId() const { return mClientId; }
    const std::string& GetClientScope() const { return mClientScope; }

    const std::string mClientId;
    const std::string mClientSecret;
    const std::string mClientScope;
    const std::string mRootUrl;
};

// The service's access-token answer, read member by member.
struct OZMFetchAccessTokenParsedData {
    std::string accessToken;
    std::string deviceToken;
    std::string error;
    std::string jumpToken;
    uint64_t expiryInterval = 0;  // milliseconds
    std::string redirectUri;
    std::string userId;
    std::string authId;
    std::string firstName;
    std::string lastName;
    std::string email;
    std::string countryCode;
    std::string displayName;
    std::string accountType;
    std::string pba;
    std::string dtFormat;
};

// The service's continue-token answer.
struct OZMFetchContinueTokenParsedData {
    std::string jumpUrl;
};

// The identity-service client's operations, in their fixed order.
class OZMBaseConnector {
public:
    virtual OZMConnectorStatus FetchAccessTokenFromDeviceToken(const std::string& deviceToken,
                                                               const std::string& deviceId, std::string& response,
                                                               bool& deviceTokenChanged, std::string& xDebugId,
                                                               bool forceFresh) const = 0;
    virtual OZMConnectorStatus GenerateWorkflowForJumpUrlHandlingRequiredError(const std::string& jumpToken,
                                                                               const std::string& redirectUri,
                                                                               const std::string& xDebugId,
                                                                               std::string& workflow) const = 0;
    virtual OZMConnectorStatus FetchCachedAccessToken(const std::string& deviceToken,
                                                      std::string& accessToken) const = 0;
    virtual OZMConnectorStatus FetchCachedAccessTokenWithProfileJson(const std::string& deviceToken,
                                                                     std::string& accessToken,
                                                                     std::string& profileJson) const = 0;
    virtual OZMConnectorStatus FetchAccessTokenForAuthCode(const std::string& authCode, std::string& response,
                                                           uint64_t& expiryInterval) const = 0;
    virtual OZMConnectorStatus FetchDeviceTokenForAuthCode(const std::string& authCode, const std::string& deviceId,
                                                           const std::string& configKey, std::string& deviceToken,
                                                           std::string& accessToken, uint64_t& expiryInterval,
                                                           bool& profileAvailable, std::string& response) const = 0;
    virtual OZMConnectorStatus FetchFreshParsedAccessToken(const std::string& deviceToken,
                                                           const std::string& deviceId, std::string& accessToken,
                                                           std::string& jumpWorkflow,
                                                           bool& deviceTokenChanged) const = 0;
    virtual OZMConnectorStatus FetchFreshParsedAccessTokenV2(const std::string& deviceToken,
                                                             const std::string& deviceId,
                                                             OZMFetchAccessTokenParsedData& out,
                                                             std::string& jumpWorkflow,
                                                             bool& deviceTokenChanged) const = 0;
    virtual OZMConnectorStatus FetchProfile(const std::string& accessToken, std::string& profileJson,
                                            bool forceRefresh) const = 0;
    virtual OZMConnectorStatus RevokeDeviceToken(const std::string& deviceToken,
                                                 const OzmEndPointVersion& endpointVersion) const = 0;
    virtual void ClearAllCachedTokenMaps() const = 0;
    virtual OZMConnectorStatus FetchContinueToken(const std::string& accessToken, const std::string& targetClientId,
                                                  const std::string& targetScope,
                                                  const std::string& targetRedirectUri,
                                                  const std::string& targetResponseType,
                                                  std::string& response) const = 0;
    virtual OZMConnectorStatus ParseOZMFetchAccessTokenResponse(std::string& response,
                                                                OZMFetchAccessTokenParsedData& out) const = 0;
    virtual OZMConnectorStatus ParseOZMFetchContinueTokenResponse(std::string& response,
                                                                  OZMFetchContinueTokenParsedData& out) const = 0;
    virtual const OZMConnectorConfig* GetConfig() const = 0;
    virtual ~OZMBaseConnector() = 0;
    virtual std::string GetOZMReauthorizeAPI(const std::string& deviceId) const = 0;
    virtual std::string GetOZMLogoutAPI() const = 0;
    virtual OZMConnectorStatus GetOzmPlovetInternalExternalBrowserUrls(std::string& internalUrl,
                                                                       std::string& externalUrl) const = 0;
    virtual OZMConnectorStatus FetchDeviceTokenFromAuthCodeForSystemBrowser(const std::string& authCode,
                                                                            const std::string& deviceId,
                                                                            std::string& deviceToken,
                                                                            std::string& accessToken,
                                                                            uint64_t& expiryInterval,
                                                                            std::string& response) const = 0;
    virtual std::string GetXDebugIdFromMap(const std::string& workflowId) const = 0;
};

inline OZMBaseConnector::~OZMBaseConnector() = default;

// The identity SDK's client of the identity service: one short-lived object
// per use, made by the factory only once the SDK has settings, so every
// object holds a configuration. The caches and the throttle are process-wide.
//
// Lock order: one cache mutex at a time, then Logger::mLoggerMutex; the
// throttle map's mutex, then a limiter's own, then the logger's.
class OZMConnector : public OZMBaseConnector {
public:
    // The configuration the service asked a jump workflow to finish under.
    struct OZMConfigStruct {
        std::string clientId;
        std::string clientSecret;
        std::string clientScope;
        std::string redirectUri;
        std::string xDebugId;
    };

    explicit OZMConnector(std::unique_ptr<OZMConnectorConfig> config);
    ~OZMConnector() override;
    OZMConnector(const OZMConnector&) = delete;
    OZMConnector& operator=(const OZMConnector&) = delete;

    OZMConnectorStatus FetchAccessTokenFromDeviceToken(const std::string& deviceToken, const std::string& deviceId,
                                                       std::string& response, bool& deviceTokenChanged,
                                                       std::string& xDebugId, bool forceFresh) const override;
    OZMConnectorStatus GenerateWorkflowForJumpUrlHandlingRequiredError(const std::string& jumpToken,
                                                                       const std::string& redirectUri,
                                                                       const std::string& xDebugId,
                                                                       std::string& workflow) const override;
    OZMConnectorStatus FetchCachedAccessToken(const std::string& deviceToken,
                                              std::string& accessToken) const override;
    OZMConnectorStatus FetchCachedAccessTokenWithProfileJson(const std::string& deviceToken,
                                                             std::string& accessToken,
                                                             std::string& profileJson) const override;
    OZMConnectorStatus FetchAccessTokenForAuthCode(const std::string& authCode, std::string& response,
                                                   uint64_t& expiryInterval) const override;
    OZMConnectorStatus FetchDeviceTokenForAuthCode(const std::string& authCode, const std::string& deviceId,
                                                   const std::string& configKey, std::string& deviceToken,
                                                   std::string& accessToken, uint64_t& expiryInterval,
                                                   bool& profileAvailable, std::string& response) const override;
    OZMConnectorStatus FetchFreshParsedAccessToken(const std::string& deviceToken, const std::string& deviceId,
                                                   std::string& accessToken, std::string& jumpWorkflow,
                                                   bool& deviceTokenChanged) const override;
    OZMConnectorStatus FetchFreshParsedAccessTokenV2(const std::string& deviceToken, const std::string& deviceId,
                                                     OZMFetchAccessTokenParsedData& out, std::string& jumpWorkflow,
                                                     bool& deviceTokenChanged) const override;
    OZMConnectorStatus FetchProfile(const std::string& accessToken, std::string& profileJson,
                                    bool forceRefresh) const override;
    OZMConnectorStatus RevokeDeviceToken(const std::string& deviceToken,
                                         const OzmEndPointVersion& endpointVersion) const override;
    void ClearAllCachedTokenMaps() const override;
    OZMConnectorStatus FetchContinueToken(const std::string& accessToken, const std::string& targetClientId,
                                          const std::string& targetScope, const std::string& targetRedirectUri,
                                          const std::string& targetResponseType,
                                          std::string& response) const override;
    OZMConnectorStatus ParseOZMFetchAccessTokenResponse(std::string& response,
                                                        OZMFetchAccessTokenParsedData& out) const override;
    OZMConnectorStatus ParseOZMFetchContinueTokenResponse(std::string& response,
                                                          OZMFetchContinueTokenParsedData& out) const override;
    const OZMConnectorConfig* GetConfig() const override { return mConfig.get(); }
    std::string GetOZMReauthorizeAPI(const std::string& deviceId) const override;
    std::string GetOZMLogoutAPI() const override;
    OZMConnectorStatus GetOzmPlovetInternalExternalBrowserUrls(std::string& internalUrl,
                                                               std::string& externalUrl) const override;
    OZMConnectorStatus FetchDeviceTokenFromAuthCodeForSystemBrowser(const std::string& authCode,
                                                                    const std::string& deviceId,
                                                                    std::string& deviceToken,
                                                                    std::string& accessToken,
                                                                    uint64_t& expiryInterval,
                                                                    std::string& response) const override;
    std::string GetXDebugIdFromMap(const std::string& workflowId) const override;

    // Process-wide caches; each call holds its cache's mutex throughout. An
    // absent entry reads as empty texts and 0. Expiry is the callers' test.
    static void AddAccessTokenToMap(const std::string& key, const std::string& accessToken, const uint64_t& expiry,
                                    const std::string& responseText);
    static void GetAccessTokenFromMap(const std::string& key, std::string& accessToken, uint64_t& expiry,
                                      std::string& responseText);
    static void RemoveAccessTokenFromMap(const std::string& key);
    static void CleanAccessTokenMap();
    static void AddOZMProfileToMap(const std::string& accessToken, const std::string& profileJson,
                                   const uint64_t& expiry);
    static bool GetOZMProfileFromMap(const std::string& accessToken, std::string& profileJson, uint64_t& expiry);
    static void RemoveOZMProfileFromMap(const std::string& accessToken);
    static void CleanOZMProfileMap();
    static void AddOZMConfigToMap(const std::string& workflowId, const std::string& clientId,
                                  const std::string& clientSecret, const std::string& clientScope,
                                  const std::string& redirectUri, const std::string& xDebugId);
    static bool GetOZMConfigFromMap(const std::string& workflowId, OZMConfigStruct& out);
    static void RemoveOZMConfigFromMap(const std::string& workflowId);
    static void CleanOZMConfigMap();
    static void CleanThrottleRequestMap();
    static void CleanThrottleIngestEventControlSet();
    // All five, in that order, one mutex at a time.
    static void CleanAllCachedMaps();

    // Reading an answer. None of these throws.
    // The answer's error member as text; empty for an empty body, a body
    // that is not JSON or an error member that is an object or an array.
    static std::string ExtractErrorStringFromOzmResponse(const std::string& body);
    // The sign-in pages' redirect target: the installer's web origin of the
    // deployment settings and the SDK's path below it.
    static std::string GetTerminationUri();
    static OZMConnectorStatus MapOzmErrorStringToConnectorStatus(const std::string& errorText);
    static OZMConnectorStatus MapHttpRequestStatusToConnectorStatus(HttpRequestStatus status);
    // The Retry-After header (or a header named by the JSON member) as the
    // client's JSON text; false, and retryJson untouched, when absent or
    // not a number of seconds.
    static bool ExtractRetryAfterValueFromOzmResponseHeader(HttpKeyValuePairs& headers, std::string& retryJson);
    static std::string RetryAfterToJson(uint64_t seconds);
    // The first non-empty value of name as given, else of its upper-case
    // form, else of its lower-case form; empty for an empty name.
    static std::string GetResponseHeaderValue(HttpKeyValuePairs& headers, std::string name);

    // One info line for a successful transfer, else one error line; never a token or a secret.
    void LogHttpResponse(const std::string& operationName, const HttpRequestStatus& transferStatus,
                         const uint16_t& httpCode, const std::string& errorText, const std::string& xDebugId) const;
    // The status of an answer that is no transfer success: a refusal (400)
    // leaves its body in response and reads the service's error text, a busy
    // service (429, 503) leaves its Retry-After JSON; one error line otherwise.
    OZMConnectorStatus StatusOfFailedAnswer(const char* operation, HttpRequestStatus transferStatus,
                                            HttpRestResponseData& answer, const std::string& errorText,
                                            std::string& response) const;
    // A network event for a failed answer (anything but 200 and 204), else a counted success.
    void SubmitRyxIngestEvent(RyxIngestEventSubCategory subCategory, OZMConnectorStatus status, int httpCode,
                              std::string errorText, HttpRequestStatus transferStatus, std::string apiPath,
                              std::string xDebugId) const;

    // The single exchanges behind the token operations. Every value of the
    // form is percent-encoded, so a value holding "&" or "=" stays one value.
    OZMConnectorStatus FetchAccessTokenFromDeviceTokenInternal(const std::string& deviceToken,
                                                               const std::string& deviceId, std::string& response,
                                                               std::string& xDebugId) const;
    OZMConnectorStatus FetchDeviceTokenForAuthCodeInternal(const std::string& authCode, const std::string& deviceId,
                                                           const std::string& configKey,
                                                           std::string& response) const;
    OZMConnectorStatus FetchDeviceTokenFromAuthCodeForSystemBrowserInternal(const std::string& authCode,
                                                                            const std::string& deviceId,
                                                                            std::string& response) const;
    OZMConnectorStatus FetchAccessTokenForAuthCodeInternal(const std::string& authCode, std::string& response) const;
    // The access-token cache's key of a device token under this client and scope.
    static std::string GetAccessTokenCacheKey(const std::string& clientId, const std::string& clientScope,
                                              const std::string& deviceToken);
    // One informational network event; detail stands where the X-Debug-Id would.
    void SubmitRyxIngestInfoEvent(RyxIngestEventSubCategory subCategory, std::string apiPath, std::string detail,
                                  std::string errorText) const;

    // The throttle asked before each profile, access-token and continue-token request.
    static std::string GetThrottleRequestKey(const std::vector<std::string>& parts);
    // 0 when the request may go now, else 41 with the limiter's wait.
    static OZMConnectorStatus ThrottleRequest(std::string key, ThrottlingConfigType type, uint64_t& waitSeconds);
    static bool CheckAndAddRequestThrottle(const std::string& key, ThrottlingConfigType type, uint64_t& waitSeconds);
    static ThrottlingConfig GetConfig(ThrottlingConfigType type);
    // At most one throttle event per sub-category until the set is cleaned.
    void SubmitRyxThrottleIngestEventIfRequired(RyxIngestEventSubCategory subCategory, OZMConnectorStatus status,
                                                std::string apiPath) const;
    // The limiter of a key, null when it has none.
    static std::shared_ptr<ThrottledRequestState> GetThrottleRequestState(const std::string& key);

    // Readers of the answers of the profile and sign-in page requests.
    // The seconds of the last "max-age" piece of a "Cache-Control" value
    // that holds a decimal number; false when no piece does.
    static bool ReadCacheControlMaxAge(const std::string& value, uint64_t& seconds);
    // The two page addresses of a JSON object answer (an absent member is
    // the empty text); false, and both untouched, for anything else or a
    // member that is not a text.
    static bool ReadSignInPageAddresses(const std::string& answer, std::string& internalUrl,
                                        std::string& externalUrl);

    static constexpr const char* kComponentName = "OZMConnector";
    // The jump workflow's redirect when the service gave none.
    static constexpr const char* kDefaultJumpRedirectUri = "ryxauth://jump/complete";

private:
    // The proxy pair of secure storage on a request, when one is stored.
    static void ApplyStoredProxyCredentials(HttpRequest& request);
    // One form POST to the token path and the classification of its answer,
    // shared by the token exchanges; refreshStatus rewrites the sign-in
    // status files after a 200.
    OZMConnectorStatus SendTokenForm(const char* operation, RyxIngestEventSubCategory subCategory,
                                     const std::string& clientId, const std::string& body, int retries,
                                     bool refreshStatus, std::string& response, std::string& xDebugId) const;
    // The reading shared by the two code-to-device-token wrappers.
    OZMConnectorStatus ReadDeviceTokenAnswer(OZMConnectorStatus status, std::string& response,
                                             std::string& deviceToken, std::string& accessToken,
                                             uint64_t& expiryInterval, bool* profileAvailable) const;

    std::unique_ptr<OZMConnectorConfig> mConfig;
    const char* mComponentName;

    struct AccessTokenEntry {
        std::string accessToken;
        std::string responseText;
        uint64_t expiry = 0;
    };
    struct ProfileEntry {
        std::string profileJson;
        uint64_t expiry = 0;
    };

    static std::map<std::string, AccessTokenEntry> mCachedAccessTokenMap;
    static std::mutex mAccessTokenMapMutex;
    static std::map<std::string, ProfileEntry> mCachedOZMProfileMap;
    static std::mutex mOZMProfileMapMutex;
    static std::map<std::string, OZMConfigStruct> mCachedOZMConfigMap;
    static std::mutex mOZMConfigMapMutex;
    static std::map<std::string, std::shared_ptr<ThrottledRequestState>> mThrottleRequestMap;
    static std::mutex mThrottleRequestMapMutex;
    static std::set<RyxIngestEventSubCategory> mThrottleIngestEventControlSet;
    static std::mutex mThrottleIngestEventControlSetMutex;
};

}  // namespace tarvo::ryx::internal
