#include "identity/net/OZMConnector.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <limits>
#include <sstream>
#include <unordered_map>
#include <utility>

#include "identity/frame/GenericUtils.h"
#include "identity/frame/RYXLibFactory.h"
#include "identity/frame/RyxCommonLibImpl.h"
#include "identity/frame/RyxErrorContext.h"
#include "identity/frame/RyxJson.h"
#include "identity/frame/RyxLog.h"
#include "identity/net/OZMConnectorConstants.h"
#include "identity/platform/OSUtils.h"
#include "identity/platform/StringUtils.h"
#include "identity/storage/StorageManager.h"
#include "identity/telemetry/RyxIngestSubmitters.h"
#include "identity/telemetry/ThrottledRequestState.h"

namespace tarvo::ryx::internal {

std::map<std::string, OZMConnector::AccessTokenEntry> OZMConnector::mCachedAccessTokenMap;
std::mutex OZMConnector::mAccessTokenMapMutex;
std::map<std::string, OZMConnector::ProfileEntry> OZMConnector::mCachedOZMProfileMap;
std::mutex OZMConnector::mOZMProfileMapMutex;
std::map<std::string, OZMConnector::OZMConfigStruct> OZMConnector::mCachedOZMConfigMap;
std::mutex OZMConnector::mOZMConfigMapMutex;
std::map<std::string, std::shared_ptr<ThrottledRequestState>> OZMConnector::mThrottleRequestMap;
std::mutex OZMConnector::mThrottleRequestMapMutex;
std::set<RyxIngestEventSubCategory> OZMConnector::mThrottleIngestEventControlSet;
std::mutex OZMConnector::mThrottleIngestEventControlSetMutex;

namespace {

using C = OZMConnectorConstants;

const char* const kComponent = OZMConnector::kComponentName;

// A descriptor the sign-in controller reads: the jump token travels as the
// page's parameter text, the new workflow id as its id, the redirect as the
// address that ends the page.
constexpr const char kJumpWorkflowTemplate[] =
    "{\"type\":\"jumpUrl\",\"parameters\":\"%s\",\"id\":\"%s\",\"interceptUrl\":\"%s\",\"onAbort\":\"close\"}";

// The inside of a JSON string literal: outside texts must not end the
// literal or add members to the descriptor.
std::string JsonEscaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char code[7];
                std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned char>(c));
                out += code;
            } else {
                out += c;
            }
        }
    }
    return out;
}

std::string AsciiCase(std::string text, int (*convert)(int)) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [convert](unsigned char c) { return static_cast<char>(convert(c)); });
    return text;
}

std::string UserAgent() {
    RYXLibFactory* factory = RYXLibFactory::GetInstance();
    const RYXConfigSettings* settings = factory ? factory->GetRYXConfigSettings() : nullptr;
    return settings ? settings->GetUserAgent() : std::string();
}

// Leading decimal digits, after blanks; false without digits or on overflow.
bool ReadSeconds(const std::string& text, uint64_t& seconds) {
    size_t at = text.find_first_not_of(" \t");
    if (at == std::string::npos || !std::isdigit(static_cast<unsigned char>(text[at]))) return false;
    uint64_t value = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
        const uint64_t digit = static_cast<uint64_t>(text[at] - '0');
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
        value = value * 10 + digit;
    }
    seconds = value;
    return true;
}

// The client's Retry-After text: one member, written by the default writer.
std::string RetryAfterJsonText(uint64_t seconds) {
    Json::Value object(Json::objectValue);
    object[C::mOZMRetryAfterMember] = Json::UInt64(seconds);
    std::string json;
    StringUtils::UTF8ToNative(Json::writeString(Json::StreamWriterBuilder(), object), json);
    return json;
}

const std::string kEmpty;

}  // namespace

OZMConnector::OZMConnector(std::unique_ptr<OZMConnectorConfig> config)
    : mConfig(std::move(config)), mComponentName(kComponentName) {}

OZMConnector::~OZMConnector() = default;

void OZMConnector::LogNotBuilt(const char* operation) const {
    RyxLog(RyxLogError, mComponentName, "%s: the request is not built yet", operation);
}

// Request operations whose exchanges come with later work.

OZMConnectorStatus OZMConnector::FetchAccessTokenFromDeviceToken(const std::string&, const std::string&,
                                                                 std::string&, bool&, std::string&, bool) const {
    LogNotBuilt("FetchAccessTokenFromDeviceToken");
    return OZMConnectorInternalError;
}

OZMConnectorStatus OZMConnector::FetchCachedAccessToken(const std::string&, std::string&) const {
    LogNotBuilt("FetchCachedAccessToken");
    return OZMConnectorInternalError;
}

OZMConnectorStatus OZMConnector::FetchCachedAccessTokenWithProfileJson(const std::string&, std::string&,
                                                                       std::string&) const {
    LogNotBuilt("FetchCachedAccessTokenWithProfileJson");
    return OZMConnectorInternalError;
}

OZMConnectorStatus OZMConnector::FetchAccessTokenForAuthCode(const std::string&, std::string&, uint64_t&) const {
    LogNotBuilt("FetchAccessTokenForAuthCode");
    return OZMConnectorInternalError;
}

OZMConnectorStatus OZMConnector::FetchDeviceTokenForAuthCode(const std::string&, const std::string&,
                                                             const std::string&, std::string&, std::string&,
                                                             uint64_t&, bool&, std::string&) const {
    LogNotBuilt("FetchDeviceTokenForAuthCode");
    return OZMConnectorInternalError;
}

OZMConnectorStatus OZMConnector::FetchFreshParsedAccessToken(const std::string&, const std::string&, std::string&,
                                                             std::string&, bool&) const {
    LogNotBuilt("FetchFreshParsedAccessToken");
    return OZMConnectorInternalError;
}

OZMConnectorStatus OZMConnector::FetchFreshParsedAccessTokenV2(const std::string&, const std::string&,
                                                               OZMFetchAccessTokenParsedData&, std::string&,
                                                               bool&) const {
    LogNotBuilt("FetchFreshParsedAccessTokenV2");
    return OZMConnectorInternalError;
}

OZMConnectorStatus OZMConnector::FetchProfile(const std::string&, std::string&, bool) const {
    LogNotBuilt("FetchProfile");
    return OZMConnectorInternalError;
}

OZMConnectorStatus OZMConnector::RevokeDeviceToken(const std::string& deviceToken,
                                                   const OzmEndPointVersion& endpointVersion) const {
    static const char* const kOperation = "RevokeDeviceToken";
    try {
        std::string clientId;
        StringUtils::UTF8ToNative(mConfig->GetClientId(), clientId);
        if (clientId.empty()) {
            RyxLog(RyxLogError, mComponentName, "%s: no client id", kOperation);
            return OZMConnectorInvalidInput;
        }
        const std::unique_ptr<ITarvoEndpointConfig> endpoints = RYXLibFactory::GetInstance()->GetTarvoEndpointConfig();
        const std::string telemetryPath = endpoints->GetOzmRevokeDeviceTokenUrlPath();
        const std::string path =
            endpointVersion == OzmEndPointVersion2 ? endpoints->GetOzmRevokeDeviceTokenUrlPathV2() : telemetryPath;
        std::string url;
        StringUtils::UTF8ToNative(mConfig->mRootUrl + path, url);

        // Encoded, so that a value holding "&", "=" or "+" stays one value.
        std::string encodedToken;
        std::string encodedClientId;
        GenericUtils::EncodeUrl(deviceToken.c_str(), encodedToken);
        GenericUtils::EncodeUrl(clientId.c_str(), encodedClientId);
        const std::string& eq = C::mOZMQueryNameValueSeparator;
        const std::string& amp = C::mOZMQueryPairSeparator;
        std::string body;
        StringUtils::UTF8ToNative(C::mOZMParamTokenType + eq + C::mOZMParamTokenTypeValDeviceToken + amp +
                                      C::mOZMParamToken + eq + encodedToken + amp + C::mOZMParamClientID + eq +
                                      encodedClientId + amp + C::mOZMParamCascading + eq +
                                      C::mOZMParamCascadingValAll,
                                  body);
        std::string userAgent;
        if (const RYXConfigSettings* settings = RYXLibFactory::GetInstance()->GetRYXConfigSettings())
            StringUtils::UTF8ToNative(settings->GetUserAgent(), userAgent);
        const HttpKeyValuePairs headers = {{C::mOZMHeaderClientId, clientId},
                                           {C::mOZMHeaderContentType, C::mOZMContentTypeForm},
                                           {C::mOZMHeaderUserAgent, userAgent}};

        std::unique_ptr<HttpRequest> request = HttpRequest::GetInstanceForPostMethod(url, headers, {}, body);
        if (!request) {
            RyxLog(RyxLogFatal, mComponentName, "%s: no request could be made", kOperation);
            return OZMConnectorInternalError;
        }
        if (std::unique_ptr<StorageManager> storage = RYXLibFactory::GetStorageManagerObject(OperatingMode(1))) {
            std::string proxyUser;
            std::string proxyPassword;
            if (storage->GetProxyCredentials(proxyUser, proxyPassword) == SecureStorageSuccess)
                request->SetProxyCredentials(proxyUser, proxyPassword);
        }

        HttpRestResponseData response;
        const HttpRequestStatus transferStatus =
            request->SendHttpRequestSync(response, C::mOZMTimeOutDurationInSecs, 0);
        if (transferStatus != HttpRequestSuccess) {
            const OZMConnectorStatus result = MapHttpRequestStatusToConnectorStatus(transferStatus);
            RyxLog(RyxLogError, mComponentName, "%s: the transfer failed with %d", kOperation, int(transferStatus));
            return result;
        }

        OZMConnectorStatus result = OZMConnectorSuccess;
        switch (response.mHttpCode) {
            case 200:
                break;
            case 407:
                result = OZMConnectorProxyError;
                RyxLog(RyxLogError, mComponentName, "%s: the proxy asks for credentials", kOperation);
                break;
            case 401:
                result = OZMConnectorAuthenticationRequired;
                RyxLog(RyxLogError, mComponentName, "%s: the service refused the client", kOperation);
                break;
            default:
                result = OZMConnectorNoValidEntry;
                RyxLog(RyxLogError, mComponentName, "%s: the service answered %u", kOperation,
                       unsigned(response.mHttpCode));
                break;
        }
        const std::string errorText = ExtractErrorStringFromOzmResponse(response.mResponseBody);
        const std::string xDebugId = GetResponseHeaderValue(response.mResponseHeaders, C::mOZMHeaderDebugId);
        SubmitRyxIngestEvent(RyxIngestEventSubCategory(103), result, response.mHttpCode, errorText, transferStatus,
                             telemetryPath, xDebugId);
        LogHttpResponse(kOperation, transferStatus, response.mHttpCode, errorText, xDebugId);
        request.reset();
        if (result == OZMConnectorSuccess) ClearAllCachedTokenMaps();
        return result;
    } catch (...) {
        RyxLog(RyxLogError, mComponentName, "%s: an exception ended the request", kOperation);
        return OZMConnectorInternalError;
    }
}

void OZMConnector::ClearAllCachedTokenMaps() const { CleanAllCachedMaps(); }

void OZMConnector::CleanAllCachedMaps() {
    CleanAccessTokenMap();
    CleanOZMProfileMap();
    CleanOZMConfigMap();
    CleanThrottleRequestMap();
    CleanThrottleIngestEventControlSet();
}

OZMConnectorStatus OZMConnector::FetchContinueToken(const std::string&, const std::string&, const std::string&,
                                                    const std::string&, const std::string&, std::string&) const {
    LogNotBuilt("FetchContinueToken");
    return OZMConnectorInternalError;
}

OZMConnectorStatus OZMConnector::ParseOZMFetchAccessTokenResponse(std::string&,
                                                                  OZMFetchAccessTokenParsedData&) const {
    LogNotBuilt("ParseOZMFetchAccessTokenResponse");
    return OZMConnectorInternalError;
}

OZMConnectorStatus OZMConnector::ParseOZMFetchContinueTokenResponse(std::string&,
                                                                    OZMFetchContinueTokenParsedData&) const {
    LogNotBuilt("ParseOZMFetchContinueTokenResponse");
    return OZMConnectorInternalError;
}

std::string OZMConnector::GetOZMReauthorizeAPI(const std::string&) const {
    LogNotBuilt("GetOZMReauthorizeAPI");
    return {};
}

std::string OZMConnector::GetOZMLogoutAPI() const {
    LogNotBuilt("GetOZMLogoutAPI");
    return {};
}

OZMConnectorStatus OZMConnector::GetOzmPlovetInternalExternalBrowserUrls(std::string&, std::string&) const {
    LogNotBuilt("GetOzmPlovetInternalExternalBrowserUrls");
    return OZMConnectorInternalError;
}

OZMConnectorStatus OZMConnector::FetchDeviceTokenFromAuthCodeForSystemBrowser(const std::string&,
                                                                              const std::string&, std::string&,
                                                                              std::string&, uint64_t&,
                                                                              std::string&) const {
    LogNotBuilt("FetchDeviceTokenFromAuthCodeForSystemBrowser");
    return OZMConnectorInternalError;
}

// Caches.

void OZMConnector::AddAccessTokenToMap(const std::string& key, const std::string& accessToken,
                                       const uint64_t& expiry, const std::string& responseText) {
    std::lock_guard<std::mutex> lock(mAccessTokenMapMutex);
    mCachedAccessTokenMap[key] = AccessTokenEntry{accessToken, responseText, expiry};
}

void OZMConnector::GetAccessTokenFromMap(const std::string& key, std::string& accessToken, uint64_t& expiry,
                                         std::string& responseText) {
    std::lock_guard<std::mutex> lock(mAccessTokenMapMutex);
    const auto found = mCachedAccessTokenMap.find(key);
    if (found == mCachedAccessTokenMap.end()) {
        accessToken.clear();
        responseText.clear();
        expiry = 0;
        RyxLog(RyxLogDebug, kComponent, "GetAccessTokenFromMap: no entry");
        return;
    }
    accessToken = found->second.accessToken;
    responseText = found->second.responseText;
    expiry = found->second.expiry;
    RyxLog(RyxLogDebug, kComponent, "GetAccessTokenFromMap: entry found");
}

void OZMConnector::RemoveAccessTokenFromMap(const std::string& key) {
    std::lock_guard<std::mutex> lock(mAccessTokenMapMutex);
    mCachedAccessTokenMap.erase(key);
}

void OZMConnector::CleanAccessTokenMap() {
    std::lock_guard<std::mutex> lock(mAccessTokenMapMutex);
    mCachedAccessTokenMap.clear();
}

void OZMConnector::AddOZMProfileToMap(const std::string& accessToken, const std::string& profileJson,
                                      const uint64_t& expiry) {
    std::lock_guard<std::mutex> lock(mOZMProfileMapMutex);
    mCachedOZMProfileMap[accessToken] = ProfileEntry{profileJson, expiry};
}

bool OZMConnector::GetOZMProfileFromMap(const std::string& accessToken, std::string& profileJson,
                                        uint64_t& expiry) {
    std::lock_guard<std::mutex> lock(mOZMProfileMapMutex);
    const auto found = mCachedOZMProfileMap.find(accessToken);
    if (found == mCachedOZMProfileMap.end()) {
        profileJson.clear();
        expiry = 0;
        RyxLog(RyxLogDebug, kComponent, "GetOZMProfileFromMap: no entry");
        return false;
    }
    profileJson = found->second.profileJson;
    expiry = found->second.expiry;
    RyxLog(RyxLogDebug, kComponent, "GetOZMProfileFromMap: entry found");
    return true;
}

void OZMConnector::RemoveOZMProfileFromMap(const std::string& accessToken) {
    std::lock_guard<std::mutex> lock(mOZMProfileMapMutex);
    mCachedOZMProfileMap.erase(accessToken);
}

void OZMConnector::CleanOZMProfileMap() {
    std::lock_guard<std::mutex> lock(mOZMProfileMapMutex);
    mCachedOZMProfileMap.clear();
}

void OZMConnector::AddOZMConfigToMap(const std::string& workflowId, const std::string& clientId,
                                     const std::string& clientSecret, const std::string& clientScope,
                                     const std::string& redirectUri, const std::string& xDebugId) {
    std::lock_guard<std::mutex> lock(mOZMConfigMapMutex);
    mCachedOZMConfigMap[workflowId] = OZMConfigStruct{clientId, clientSecret, clientScope, redirectUri, xDebugId};
}

bool OZMConnector::GetOZMConfigFromMap(const std::string& workflowId, OZMConfigStruct& out) {
    std::lock_guard<std::mutex> lock(mOZMConfigMapMutex);
    const auto found = mCachedOZMConfigMap.find(workflowId);
    if (found == mCachedOZMConfigMap.end()) {
        out = OZMConfigStruct{};
        RyxLog(RyxLogDebug, kComponent, "GetOZMConfigFromMap: no entry");
        return false;
    }
    out = found->second;
    RyxLog(RyxLogDebug, kComponent, "GetOZMConfigFromMap: entry found");
    return true;
}

void OZMConnector::RemoveOZMConfigFromMap(const std::string& workflowId) {
    std::lock_guard<std::mutex> lock(mOZMConfigMapMutex);
    mCachedOZMConfigMap.erase(workflowId);
}

void OZMConnector::CleanOZMConfigMap() {
    std::lock_guard<std::mutex> lock(mOZMConfigMapMutex);
    mCachedOZMConfigMap.clear();
}

std::string OZMConnector::GetXDebugIdFromMap(const std::string& workflowId) const {
    std::lock_guard<std::mutex> lock(mOZMConfigMapMutex);
    const auto found = mCachedOZMConfigMap.find(workflowId);
    if (found == mCachedOZMConfigMap.end()) {
        RyxLog(RyxLogDebug, mComponentName, "GetXDebugIdFromMap: no entry");
        return {};
    }
    RyxLog(RyxLogDebug, mComponentName, "GetXDebugIdFromMap: entry found");
    return found->second.xDebugId;
}

void OZMConnector::CleanThrottleRequestMap() {
    std::lock_guard<std::mutex> lock(mThrottleRequestMapMutex);
    mThrottleRequestMap.clear();
}

void OZMConnector::CleanThrottleIngestEventControlSet() {
    std::lock_guard<std::mutex> lock(mThrottleIngestEventControlSetMutex);
    mThrottleIngestEventControlSet.clear();
}

// Reading an answer.

std::string OZMConnector::ExtractErrorStringFromOzmResponse(const std::string& body) {
    if (body.empty()) return {};
    try {
        std::string utf8;
        StringUtils::NativeToUTF8(body, utf8);
        Json::CharReaderBuilder builder;
        const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        Json::Value root;
        std::string errors;
        if (!reader->parse(utf8.data(), utf8.data() + utf8.size(), &root, &errors) || !root.isObject())
            return {};
        const Json::Value& member = root[C::mOZMParamError];
        if (member.isObject() || member.isArray()) return {};
        return member.asString();
    } catch (const std::exception&) {
        return {};
    }
}

OZMConnectorStatus OZMConnector::MapOzmErrorStringToConnectorStatus(const std::string& errorText) {
    static const std::unordered_map<std::string, OZMConnectorStatus> table = [] {
        std::unordered_map<std::string, OZMConnectorStatus> map;
        for (const auto& entry : C::kOZMErrorTexts) map.emplace(entry.text, OZMConnectorStatus(entry.status));
        return map;
    }();
    const auto found = table.find(errorText);
    return found == table.end() ? OZMConnectorLoginDenied : found->second;
}

OZMConnectorStatus OZMConnector::MapHttpRequestStatusToConnectorStatus(HttpRequestStatus status) {
    switch (static_cast<int32_t>(status)) {
    case 0: return OZMConnectorSuccess;
    case 1: return OZMConnectorInvalidInput;
    case 2: return OZMConnectorNoJumpToken;
    case 3:
    case 4: return OZMConnectorNetworkError;
    case 5: return OZMConnectorInternalError;
    case 6: return OZMConnectorTimeout;
    case 7: return OZMConnectorCancelled;
    case 8: return OZMConnectorProxyError;
    case 9: return OZMConnectorAuthenticationRequired;
    case 14: return OZMConnectorRetryLater;
    default: return OZMConnectorNoValidEntry;
    }
}

bool OZMConnector::ExtractRetryAfterValueFromOzmResponseHeader(HttpKeyValuePairs& headers,
                                                               std::string& retryJson) {
    try {
        std::string value;
        if (!FindValueInKeyValuePairs(headers, C::mOZMRetryAfterHeader, value)) {
            std::string name;
            StringUtils::UTF8ToNative(AsciiCase(C::mOZMRetryAfterMember, ::tolower), name);
            if (!FindValueInKeyValuePairs(headers, name, value)) return false;
        }
        uint64_t seconds = 0;
        if (!ReadSeconds(value, seconds)) return false;
        retryJson = RetryAfterJsonText(seconds);
        RyxLog(RyxLogError, kComponent, "ExtractRetryAfterValueFromOzmResponseHeader: retry after %llu seconds",
               static_cast<unsigned long long>(seconds));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::string OZMConnector::RetryAfterToJson(uint64_t seconds) {
    try {
        std::string json = RetryAfterJsonText(seconds);
        RyxLog(RyxLogDebug, kComponent, "RetryAfterToJson: %llu seconds", static_cast<unsigned long long>(seconds));
        return json;
    } catch (const std::exception&) {
        return {};
    }
}

std::string OZMConnector::GetResponseHeaderValue(HttpKeyValuePairs& headers, std::string name) {
    if (name.empty()) return {};
    std::string value;
    if (FindValueInKeyValuePairs(headers, name, value) && !value.empty()) return value;
    value.clear();
    std::string lower;
    StringUtils::UTF8ToNative(AsciiCase(name, ::tolower), lower);
    for (const std::string& spelling : {lower, AsciiCase(name, ::toupper)}) {
        std::string found;
        if (FindValueInKeyValuePairs(headers, spelling, found) && !found.empty()) value = std::move(found);
    }
    return value;
}

void OZMConnector::LogHttpResponse(const std::string& operationName, const HttpRequestStatus& transferStatus,
                                   const uint16_t& httpCode, const std::string& errorText,
                                   const std::string& xDebugId) const {
    const std::string& clientId = mConfig ? mConfig->GetClientId() : kEmpty;
    const std::string& clientScope = mConfig ? mConfig->GetClientScope() : kEmpty;
    const std::string userAgent = UserAgent();
    RyxLog(transferStatus == HttpRequestSuccess ? RyxLogInfo : RyxLogError, mComponentName,
           "%s LogHttpResponse: client id %s, scope %s, user agent %s, transfer status %d, HTTP %u, "
           "error \"%s\", X-Debug-Id %s",
           operationName.c_str(), clientId.c_str(), clientScope.c_str(), userAgent.c_str(),
           static_cast<int>(transferStatus), static_cast<unsigned>(httpCode), errorText.c_str(), xDebugId.c_str());
}

void OZMConnector::SubmitRyxIngestEvent(RyxIngestEventSubCategory subCategory, OZMConnectorStatus status,
                                        int httpCode, std::string errorText, HttpRequestStatus transferStatus,
                                        std::string apiPath, std::string xDebugId) const {
    const bool failed = httpCode != 200 && httpCode != 204;
    long long osError = static_cast<long long>(transferStatus);
    if (failed) {
        // Kept for the caller, which may still report the record.
        const RyxErrorInfo last = RyxContext(RyxContext::CurrentThread()).GetHttpLastError(true);
        if (last.IsSysErrorOccured()) osError = last.getFirstSysError().osCode;
    }
    RyxIngestNetworkEvent::SubmitEvent(subCategory, mConfig ? mConfig->GetClientId() : kEmpty,
                                       mConfig ? mConfig->GetClientScope() : kEmpty,
                                       RyxCommonLibImpl::MapConnectorErrorToRyxStatusCode(status), httpCode,
                                       std::move(errorText), osError, std::move(apiPath), std::move(xDebugId),
                                       failed);
}

// The jump-URL workflow.

OZMConnectorStatus OZMConnector::GenerateWorkflowForJumpUrlHandlingRequiredError(const std::string& jumpToken,
                                                                                 const std::string& redirectUri,
                                                                                 const std::string& xDebugId,
                                                                                 std::string& workflow) const {
    if (jumpToken.empty()) return OZMConnectorNoJumpToken;
    std::string workflowId;
    if (GetUUID(workflowId) != 0 || workflowId.empty()) {
        RyxLog(RyxLogError, mComponentName, "GenerateWorkflowForJumpUrlHandlingRequiredError: no workflow id");
        return OZMConnectorInternalError;
    }
    const std::string token = JsonEscaped(jumpToken);
    const std::string id = JsonEscaped(workflowId);
    const std::string redirect = JsonEscaped(redirectUri.empty() ? kDefaultJumpRedirectUri : redirectUri);

    const int size = std::snprintf(nullptr, 0, kJumpWorkflowTemplate, token.c_str(), id.c_str(), redirect.c_str());
    if (size < 0) return OZMConnectorInternalError;
    std::string text(static_cast<size_t>(size) + 1, '\0');
    std::snprintf(text.data(), text.size(), kJumpWorkflowTemplate, token.c_str(), id.c_str(), redirect.c_str());
    text.resize(static_cast<size_t>(size));
    workflow = std::move(text);

    AddOZMConfigToMap(workflowId, mConfig ? mConfig->mClientId : kEmpty, mConfig ? mConfig->mClientSecret : kEmpty,
                      mConfig ? mConfig->mClientScope : kEmpty, redirectUri, xDebugId);
    return OZMConnectorSuccess;
}

// The throttle.

std::string OZMConnector::GetThrottleRequestKey(const std::vector<std::string>& parts) {
    std::string text = "|";
    for (const std::string& part : parts) text += part + "|";
    return std::to_string(std::hash<std::string>{}(text));
}

ThrottlingConfig OZMConnector::GetConfig(ThrottlingConfigType type) {
    OzmThrottlingConfig* config = OzmThrottlingConfig::GetInstance();
    switch (type) {
    case ThrottlingConfigProfile: return config->GetProfileConfig();
    case ThrottlingConfigAccessToken: return config->GetAccessTokenConfig();
    case ThrottlingConfigContinueToken: return config->GetContinueTokenConfig();
    default: return config->GetDefaultConfig();
    }
}

bool OZMConnector::CheckAndAddRequestThrottle(const std::string& key, ThrottlingConfigType type,
                                              uint64_t& waitSeconds) {
    std::lock_guard<std::mutex> lock(mThrottleRequestMapMutex);
    std::shared_ptr<ThrottledRequestState>& state = mThrottleRequestMap[key];
    if (state) return state->ValidateNextRequest(waitSeconds);
    // The new state's window already counts this request.
    state = std::make_shared<ThrottledRequestState>(key, type, GetConfig(type));
    return true;
}

OZMConnectorStatus OZMConnector::ThrottleRequest(std::string key, ThrottlingConfigType type, uint64_t& waitSeconds) {
    if (CheckAndAddRequestThrottle(key, type, waitSeconds)) return OZMConnectorSuccess;
    RyxLog(RyxLogError, kComponent, "ThrottleRequest: status %d for key %s, type %d", OZMConnectorThrottled,
           key.c_str(), static_cast<int>(type));
    return OZMConnectorThrottled;
}

void OZMConnector::SubmitRyxThrottleIngestEventIfRequired(RyxIngestEventSubCategory subCategory,
                                                          OZMConnectorStatus status, std::string apiPath) const {
    std::lock_guard<std::mutex> lock(mThrottleIngestEventControlSetMutex);
    if (mThrottleIngestEventControlSet.count(subCategory)) return;
    RyxLog(RyxLogError, mComponentName, "SubmitRyxThrottleIngestEventIfRequired: throttled %s",
           RyxIngestConfig::ConvertEnumToStr(subCategory).c_str());
    SubmitRyxIngestEvent(subCategory, status, -1, C::mOZMErrorThrottled, HttpRequestTooManyRequests,
                         std::move(apiPath), "");
    mThrottleIngestEventControlSet.insert(subCategory);
}

std::shared_ptr<ThrottledRequestState> OZMConnector::GetThrottleRequestState(const std::string& key) {
    std::lock_guard<std::mutex> lock(mThrottleRequestMapMutex);
    const auto found = mThrottleRequestMap.find(key);
    return found == mThrottleRequestMap.end() ? nullptr : found->second;
}

}  // namespace tarvo::ryx::internal
