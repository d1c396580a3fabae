#pragma once

#include <cstdint>
#include <string>

namespace tarvo::ryx::internal {

// The fixed texts of the identity-service client: what it sends, the
// members it reads from the service's answers and the service's error
// texts. Header-only, so that the local identity service of the tests speaks
// exactly these texts without linking the SDK.
struct OZMConnectorConstants {
    // Request parameters and answer members. "access_token", "device_token",
    // "internal_url", "external_url" and "jump" are also read by the sign-in
    // controller and by the installer's own requests.
    inline static const std::string mOZMParamClientID = "client_id";
    inline static const std::string mOZMParamClientSecret = "client_secret";
    inline static const std::string mOZMParamClientScope = "scope";
    inline static const std::string mOZMParamRedirectUri = "redirect_uri";
    inline static const std::string mOZMParamLocale = "locale";
    inline static const std::string mOZMParamCode = "code";
    inline static const std::string mOZMParamGrantType = "grant_type";
    inline static const std::string mOZMParamDeviceID = "device_id";
    inline static const std::string mOZMParamHashedDeviceID = "hashed_device_id";
    inline static const std::string mOZMParamResponseType = "response_type";
    inline static const std::string mOZMParamPrompt = "prompt";
    inline static const std::string mOZMParamAccessToken = "access_token";
    inline static const std::string mOZMParamDeviceToken = "device_token";
    inline static const std::string mOZMParamJumpToken = "jump_token";
    inline static const std::string mOZMParamExpiryInterval = "expires_in";
    inline static const std::string mOZMParamUserId = "user_id";
    inline static const std::string mOZMParamAuthId = "auth_id";
    inline static const std::string mOZMParamFirstname = "first_name";
    inline static const std::string mOZMParamLastname = "last_name";
    inline static const std::string mOZMParamEmail = "email";
    inline static const std::string mOZMParamCountryCode = "country_code";
    inline static const std::string mOZMParamDisplayName = "display_name";
    inline static const std::string mOZMParamAccountType = "account_type";
    inline static const std::string mOZMParamPba = "pba";
    inline static const std::string mOZMParamDtFormat = "dt_format";
    inline static const std::string mOZMParamInternalUrl = "internal_url";
    inline static const std::string mOZMParamExternalUrl = "external_url";
    inline static const std::string mOZMJumpStr = "jump";
    inline static const std::string mOZMParamError = "error";
    inline static const std::string mOZMQueryNameValueSeparator = "=";
    inline static const std::string mOZMQueryPairSeparator = "&";

    // The device-token revocation form.
    inline static const std::string mOZMParamTokenType = "token_type";
    inline static const std::string mOZMParamTokenTypeValDeviceToken = "device_token";
    inline static const std::string mOZMParamToken = "token";
    inline static const std::string mOZMParamCascading = "cascading";
    inline static const std::string mOZMParamCascadingValAll = "all";

    // Request headers.
    inline static const std::string mOZMHeaderClientId = "X-OZM-ClientId";
    inline static const std::string mOZMHeaderContentType = "Content-Type";
    inline static const std::string mOZMHeaderUserAgent = "User-Agent";
    inline static const std::string mOZMContentTypeForm = "application/x-www-form-urlencoded";
    inline static const std::string mOZMHeaderDebugId = "X-DEBUG-ID";

    // The time-out of one request to the service.
    static constexpr int mOZMTimeOutDurationInSecs = 60;

    // Values of the grant type, response type and prompt parameters.
    inline static const std::string mOZMGrantDeviceToken = "device_token";
    inline static const std::string mOZMGrantAuthCode = "authorization_code";
    inline static const std::string mOZMParamResponseTypeDevice = "device";
    inline static const std::string mOZMParamPromptNone = "none";
    // The token path's grants: a device token for an access token, and a
    // code for a device token, share the device grant.
    inline static const std::string mOZMParamGrantTypeValDevice = "device";
    inline static const std::string mOZMParamGrantTypeValSystemBrowserAuth = "system_browser_code";
    inline static const std::string mOZMParamGrantTypeValAuthCode = "authorization_code";
    // The locale sent when the host gave none.
    inline static const std::string mOZMFallbackRuntimeLocale = "en_US";
    inline static const std::string mOZMHeaderConnection = "Connection";
    inline static const std::string mOZMConnectionClose = "close";

    // The service's wait before a retry: a response header, or a member of
    // the JSON text the client hands out.
    inline static const std::string mOZMRetryAfterHeader = "Retry-After";
    inline static const std::string mOZMRetryAfterMember = "retry_after";
    // The error text of a request the client's own throttle refused.
    inline static const std::string mOZMErrorThrottled = "client_throttled";

    // The profile, continue-token and sign-in page requests.
    inline static const std::string mOZMParamBearerToken = "bearer_token";
    inline static const std::string mOZMParamTargetClientID = "target_client_id";
    inline static const std::string mOZMParamTargetRedirectURI = "target_redirect_uri";
    inline static const std::string mOZMParamTargetScope = "target_scope";
    inline static const std::string mOZMParamTargetResponseType = "target_response_type";
    // The scope that lets a one-time sign-in code be exchanged for a device token.
    inline static const std::string mAllowAcDTExchange = "ac_dt_exchange,offline";
    // On the delegated root: the embedded-view and system-browser sign-in addresses.
    inline static const std::string mPlovetExternalUrlAPI = "/delegation/browser/v1/urls";
    // Where the sign-in pages end, below the installer's web origin (the
    // only place where the sign-in view ends a sign-in); the view intercepts
    // it. OZMConnector::GetTerminationUri joins the two.
    inline static const std::string mOZMTerminationPath = "ryx/signin/end";
    inline static const std::string mInternalUrlStr = "internal_url";
    inline static const std::string mExternalUrlStr = "external_url";
    inline static const std::string mOZMHeaderCacheControl = "Cache-Control";
    inline static const std::string mOZMCacheControlMaxAge = "max-age";
    // A profile's lifetime in seconds when the answer grants none.
    static constexpr uint64_t mOZMParamCacheControl = 300;
    // Between a page address's path and its query.
    inline static const std::string mOZMPathQuerySeparator = "?";

    // OAuth 2.0 (RFC 6749) error values of the sign-in page's redirect.
    inline static const std::string mOZMParamAccessDenied = "access_denied";
    inline static const std::string mOZMParamInvalidRequest = "invalid_request";
    inline static const std::string mOZMParamInvalidClient = "invalid_client";
    inline static const std::string mOZMParamUnauthorizedClient = "unauthorized_client";
    inline static const std::string mOZMParamUnsupportedGrantType = "unsupported_grant_type";
    inline static const std::string mOZMParamInvalidScope = "invalid_scope";

    // The service's error texts, each with the client status it maps to.
    // Any other text maps to 39, as "login_deny" does.
    struct ErrorText {
        const char* text;
        int status;
    };
    inline static const ErrorText kOZMErrorTexts[] = {
        {"invalid_grant", 3},
        {"invalid_client", 19},
        {"unauthorized_client", 20},
        {"invalid_request", 21},
        {"unsupported_grant_type", 22},
        {"invalid_scope", 23},
        {"access_denied", 24},
        {"server_error", 25},
        {"temporarily_unavailable", 26},
        {"invalid_token", 28},
        {"expired_token", 29},
        {"invalid_user", 30},
        {"device_token_revoked", 31},
        {"device_mismatch", 32},
        {"account_disabled", 33},
        {"invalid_device_token", 34},
        {"account_locked", 35},
        {"password_expired", 36},
        {"consent_required", 37},
        {"age_verification_required", 38},
        {"login_failed", 39},
        {"client_mismatch", 42},
        {"invalid_code", 43},
        {"login_deny", 39},
    };
};

}  // namespace tarvo::ryx::internal
