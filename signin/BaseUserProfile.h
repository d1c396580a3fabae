#pragma once

#include <string>

// The base of the installer's sign-in profile object: the sign-in service's
// settings of the chosen environment, the signed-in user's data as texts
// that the install workflow reads directly, the proxy credentials, and the
// two requests the installer makes to the identity service itself for a
// sign-in in the system browser. Used from the install workflow's thread only.
class BaseUserProfile {
public:
    BaseUserProfile() = default;
    virtual ~BaseUserProfile() = default;
    BaseUserProfile(const BaseUserProfile&) = delete;
    BaseUserProfile& operator=(const BaseUserProfile&) = delete;

    // Fixed client texts, then the production values for exactly "PROD" or
    // "PRODUCTION" and the stage values for every other name.
    virtual void setEnvironment(const std::string& environment);
    // The flag belongs to the subclass.
    virtual void setProxyDetails(const std::string& user, const std::string& password, bool persist);
    // True when the delegated endpoint answered both addresses. On false the
    // outputs keep what the answer already put in them.
    virtual bool getWebSSOUrls(const std::string& locale, std::string& internalUrl, std::string& externalUrl);
    // Exchanges a system-browser one-time code for a device token; true only
    // when a non-empty token arrived. On false deviceToken is unchanged.
    virtual bool fetchAndSetDeviceTokenFromCode(const std::string& code);

    virtual bool storeDeviceTokenOrCodeAndGetUserProfile(const std::string& answer, bool browserSignIn) = 0;
    virtual std::string getLoginUrl(std::string locale) = 0;
    virtual bool checkIfUserLoggedIn() = 0;
    virtual void getProxyDetails() = 0;

    std::string loginUrl;
    std::string identityRootUrl;
    std::string delegatedRootUrl;
    std::string clientId;
    std::string clientSecret;  // the SDK's sign-in client secret
    std::string scope;
    std::string webClientId;
    std::string exchangeScope;
    std::string exchangeClientSecret;
    std::string personGuid;
    std::string authId;
    std::string deviceId;
    std::string ozmDeviceId;  // the identifier the identity service knows this device by
    std::string deviceToken;
    std::string profileJson;
    std::string email;
    std::string accessToken;
    std::string countryCode;
    std::string accountType;
    std::string serviceCode;
    std::string serviceLevel;
    std::string serviceStatus;
    std::string proxyUser;
    std::string proxyPassword;
    std::string appId;
    std::string appVersion;
    std::string environmentName;
    std::string deviceTokenOrCode;

    static constexpr const char* kAppId = "QVESD1";
    static constexpr const char* kAppVersion = "6.2.0.554";
    static constexpr const char* kClientId = "ZQ_QV_ESD_5_2";
    static constexpr const char* kWebClientId = "ZQ_QV_ESD_WEB";
    static constexpr const char* kScope =
        "openid,TarvoID,corvane_cloud,corvane_sdk,read_organizations,sao.zqe_private,additional_info.account_type";
    static constexpr const char* kExchangeScopePrefix = "allow_ac_dt_exchange,";
    static constexpr const char* kDeviceTokenPath = "/ozm/token/v4";
    static constexpr const char* kDelegationPath = "/delegation/browser/v1/urls";
    static constexpr const char* kCodeExchangeGrant = "bearer_authorization_code_device";

    // The two requests' address and form, as sent; "" when a value is not
    // UTF-8 (nothing is then sent).
    std::string webSSOUrlsRequestAddress(const std::string& locale) const;
    std::string deviceTokenRequestBody(const std::string& code) const;
    // The answers' readers: false when the body is not a JSON object.
    static bool parseWebSSOUrls(const std::string& body, std::string& internalUrl, std::string& externalUrl);
    // False also when "device_token" is missing or empty.
    static bool parseDeviceToken(const std::string& body, std::string& token);
};
