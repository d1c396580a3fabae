#include "signin/BaseUserProfile.h"

#include <map>

#include "core/AppLog.h"
#include "core/DeploymentSettings.h"
#include "utils/CiJson.h"
#include "utils/HTTPConnector.h"
#include "utils/StringUtils.h"

namespace {

const char* const kComponent = "BaseUserProfile";
constexpr int kWebSSOTimeoutSeconds = 60;
constexpr int kDeviceTokenTimeoutSeconds = 20;

// False for a text that is not UTF-8: it cannot be a value the service gave.
bool Encode(const std::string& text, std::string& out) { return StringUtils::GetURLEncodedString(text, out); }

std::string Native(const std::string& utf8) {
    std::string out;
    StringUtils::UTF8ToNative(utf8, out);
    return out;
}

// The connector never logs here: its lines would carry the query, the form
// (with the code and the client secret) and the answer (with the token).
AMBRELUtils::HTTPSendResult Send(const AMBRELUtils::HTTPRequest& request, const std::string& proxyUser,
                                 const std::string& proxyPassword, std::string& body) {
    AMBRELUtils::HTTPConnector connector;
    connector.setLogger(nullptr);
    if (!proxyUser.empty()) connector.setProxyCredentials(proxyUser, proxyPassword);
    std::map<std::string, std::string> headers;
    return connector.sendHTTPRequest(request, &headers, body);
}

}  // namespace

void BaseUserProfile::setEnvironment(const std::string& environment) {
    appId = kAppId;
    StringUtils::UTF8ToNative(kAppVersion, appVersion);
    clientId = kClientId;
    environmentName = environment;
    loginUrl.clear();
    webClientId = kWebClientId;
    scope = kScope;
    exchangeScope = std::string(kExchangeScopePrefix) + scope;
    LF_APPLOG(30, kComponent, "Environment = %s", environment.c_str());

    using D = DeploymentSettings;
    const bool production = environment == "PROD" || environment == "PRODUCTION";
    identityRootUrl = D::get(production ? D::kIdentityRootUrlProduction : D::kIdentityRootUrlStage);
    clientSecret = D::get(production ? D::kSdkClientSecretProduction : D::kSdkClientSecretStage);
    exchangeClientSecret = D::get(production ? D::kExchangeClientSecretProduction : D::kExchangeClientSecretStage);
    delegatedRootUrl = D::get(production ? D::kDelegatedRootUrlProduction : D::kDelegatedRootUrlStage);
}

void BaseUserProfile::setProxyDetails(const std::string& user, const std::string& password, bool) {
    LF_APPLOG(20, kComponent, "Setting Proxy in Base User Profile");
    proxyUser = user;
    proxyPassword = password;
}

std::string BaseUserProfile::webSSOUrlsRequestAddress(const std::string& locale) const {
    std::string redirect, encodedLocale;
    if (!Encode(DeploymentSettings::get(DeploymentSettings::kBrowserSignInRedirect), redirect) ||
        !Encode(locale, encodedLocale))
        return "";
    return delegatedRootUrl + "/" + DeploymentSettings::get(DeploymentSettings::kDelegationPathSegment) +
           kDelegationPath + "?client_id=" + webClientId + "&redirect_uri=" + redirect + "&scope=" + exchangeScope +
           "&locale=" + encodedLocale;
}

bool BaseUserProfile::parseWebSSOUrls(const std::string& body, std::string& internalUrl, std::string& externalUrl) {
    CiJson::Value root;
    if (!CiJson::Reader().parse(body, root, false)) return false;
    internalUrl = Native(root["internal_url"].asString());
    externalUrl = Native(root["external_url"].asString());
    return true;
}

bool BaseUserProfile::getWebSSOUrls(const std::string& locale, std::string& internalUrl, std::string& externalUrl) {
    AMBRELUtils::HTTPRequest request;
    request.baseUrl = webSSOUrlsRequestAddress(locale);
    request.method = "GET";
    request.timeoutSeconds = kWebSSOTimeoutSeconds;
    std::string body;
    if (request.baseUrl.empty() || Send(request, proxyUser, proxyPassword, body) != AMBRELUtils::kHTTPSendSuccess) {
        LF_APPLOG(50, kComponent, "Failed to get webSSO urls");
        return false;
    }
    LF_APPLOG(30, kComponent, "Got webSSO url response successfully");
    std::string utf8;
    StringUtils::NativeToUTF8(body, utf8);
    if (!parseWebSSOUrls(utf8, internalUrl, externalUrl)) {
        LF_APPLOG(50, kComponent, "Unable to parse webSSO url response");
        return false;
    }
    LF_APPLOG(30, kComponent, "internal_url is %s and external_url is %s", internalUrl.c_str(), externalUrl.c_str());
    if (!internalUrl.empty() && !externalUrl.empty()) return true;
    LF_APPLOG(50, kComponent, "webSSO urls empty");
    return false;
}

std::string BaseUserProfile::deviceTokenRequestBody(const std::string& code) const {
    // Every value is form-encoded: a raw "&" or "=" would add fields of its own.
    std::string deviceIdValue, codeValue, clientIdValue, secretValue;
    if (!Encode(ozmDeviceId, deviceIdValue) || !Encode(code, codeValue) || !Encode(webClientId, clientIdValue) ||
        !Encode(exchangeClientSecret, secretValue))
        return "";
    return std::string("grant_type=") + kCodeExchangeGrant + "&device_id=" + deviceIdValue + "&code=" + codeValue +
           "&client_id=" + clientIdValue + "&client_secret=" + secretValue;
}

bool BaseUserProfile::parseDeviceToken(const std::string& body, std::string& token) {
    CiJson::Value root;
    if (!CiJson::Reader().parse(body, root, false) || !root.isObject()) return false;
    const CiJson::Value* member = root.find("device_token");
    if (!member || !member->isString() || member->asString().empty()) return false;
    token = Native(member->asString());
    return true;
}

bool BaseUserProfile::fetchAndSetDeviceTokenFromCode(const std::string& code) {
    AMBRELUtils::HTTPRequest request;
    request.baseUrl = identityRootUrl + kDeviceTokenPath;
    request.method = "POST";
    request.timeoutSeconds = kDeviceTokenTimeoutSeconds;
    request.headers["X-OZM-ClientId"] = webClientId;
    request.headers["Content-Type"] = "application/x-www-form-urlencoded";
    request.body = deviceTokenRequestBody(code);
    std::string body;
    const AMBRELUtils::HTTPSendResult result = request.body.empty() ? AMBRELUtils::kHTTPSendInvalidArguments
                                                                    : Send(request, proxyUser, proxyPassword, body);
    if (result != AMBRELUtils::kHTTPSendSuccess) {
        LF_APPLOG(50, kComponent, "Failed to get device token from authentication code with error code %d",
                  static_cast<int>(result));
        return false;
    }
    LF_APPLOG(20, kComponent, "Got device token response successfully");
    std::string utf8;
    StringUtils::NativeToUTF8(body, utf8);
    // An answer without a token is a failure: an empty one would be handed on as a sign-in.
    if (!parseDeviceToken(utf8, deviceToken)) {
        LF_APPLOG(50, kComponent, "Failed to parse response to get device token");
        return false;
    }
    return true;
}
