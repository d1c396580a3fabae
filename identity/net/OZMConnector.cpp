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
#include "identity/frame/HttpUtils.h"
#include "identity/frame/RYXLibFactory.h"
#include "identity/frame/RyxCommonLibImpl.h"
#include "identity/frame/RyxDeploymentSettings.h"
#include "identity/frame/RyxErrorContext.h"
#include "identity/frame/RyxJson.h"
#include "identity/frame/RyxLog.h"
#include "identity/frame/SecureClock.h"
#include "identity/frame/DeviceTokenParser.h"
#include "identity/storage/RyxuHelper.h"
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

// An answer's text as a JSON object; false for anything else. jsoncpp may
// throw on deep nesting, which the callers' handlers take.
bool ParseJsonObject(const std::string& text, Json::Value& root) {
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    return reader->parse(text.data(), text.data() + text.size(), &root, &errors) && root.isObject();
}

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

// The token exchanges.

namespace {

// Statuses after which an answer body is read: success, the service's
// generic error and every status of an error text.
bool AnswerIsRead(OZMConnectorStatus status) {
    return status == OZMConnectorSuccess || status == OZMConnectorServiceError ||
           (status >= 19 && status <= OZMConnectorThrottled);
}

std::string FetchAccessTokenPath() {
    RYXLibFactory* factory = RYXLibFactory::GetInstance();
    const std::unique_ptr<ITarvoEndpointConfig> endpoints = factory ? factory->GetTarvoEndpointConfig() : nullptr;
    return endpoints ? endpoints->GetOzmFetchAccessTokenUrlPath() : std::string();
}

// A form body; every value is percent-encoded.
class TokenForm {
public:
    TokenForm& add(const std::string& name, const std::string& value) {
        std::string encoded;
        GenericUtils::EncodeUrl(value.c_str(), encoded);
        if (!text_.empty()) text_ += C::mOZMQueryPairSeparator;
        text_ += name + C::mOZMQueryNameValueSeparator + encoded;
        return *this;
    }
    std::string native() const {
        std::string body;
        StringUtils::UTF8ToNative(text_, body);
        return body;
    }

private:
    std::string text_;
};

// A text member of the answer: absent or null gives "", a number or a
// boolean its text form; false for an array or an object.
bool ReadTextMember(const Json::Value& root, const std::string& name, std::string& out) {
    const Json::Value& member = root[name];
    if (member.isNull()) {
        out.clear();
        return true;
    }
    if (member.isArray() || member.isObject()) return false;
    out = member.asString();
    return true;
}

// Shown instead of a format the previous answer did not carry.
constexpr const char kDtFormatNone[] = "none";
constexpr const char kDtFormatChangePrefix[] = "DTFormat:";
constexpr const char kDtFormatChangeSeparator[] = "->";
constexpr const char kCodeClientPrefix[] = "CodeClientMismatch:inUse=";
constexpr const char kCodeClientSeparator[] = "|code=";

std::once_flag gPbaEventOnce;

}  // namespace

std::string OZMConnector::GetAccessTokenCacheKey(const std::string& clientId, const std::string& clientScope,
                                                 const std::string& deviceToken) {
    return std::to_string(std::hash<std::string>{}(clientId + clientScope + deviceToken));
}

void OZMConnector::SubmitRyxIngestInfoEvent(RyxIngestEventSubCategory subCategory, std::string apiPath,
                                            std::string detail, std::string errorText) const {
    RyxIngestNetworkEvent::SubmitEvent(subCategory, mConfig ? mConfig->GetClientId() : kEmpty,
                                       mConfig ? mConfig->GetClientScope() : kEmpty, RyxStatusCode(0), 200,
                                       std::move(errorText), 0, std::move(apiPath), std::move(detail),
                                       RyxIngestEventType(0));
}

OZMConnectorStatus OZMConnector::FetchCachedAccessToken(const std::string& deviceToken,
                                                        std::string& accessToken) const {
    std::string profileJson;
    return FetchCachedAccessTokenWithProfileJson(deviceToken, accessToken, profileJson);
}

OZMConnectorStatus OZMConnector::FetchCachedAccessTokenWithProfileJson(const std::string& deviceToken,
                                                                       std::string& accessToken,
                                                                       std::string& profileJson) const {
    const std::string key = GetAccessTokenCacheKey(mConfig->mClientId, mConfig->mClientScope, deviceToken);
    std::string token;
    uint64_t expiry = 0;
    GetAccessTokenFromMap(key, token, expiry, profileJson);
    if (token.empty()) return OZMConnectorNoValidEntry;
    // Expired from the expiry millisecond on.
    if (expiry > SecureClock::GetCurrentTimestamp(0)) {
        accessToken = token;
        return OZMConnectorSuccess;
    }
    RemoveAccessTokenFromMap(key);
    return OZMConnectorNoValidEntry;
}

OZMConnectorStatus OZMConnector::ParseOZMFetchAccessTokenResponse(std::string& response,
                                                                  OZMFetchAccessTokenParsedData& out) const {
    static const char* const kOperation = "ParseOZMFetchAccessTokenResponse";
    if (response.empty()) return OZMConnectorInvalidInput;
    try {
        std::string utf8;
        StringUtils::NativeToUTF8(response, utf8);
        Json::Value root;
        if (!ParseJsonObject(utf8, root)) {
            RyxLog(RyxLogError, mComponentName, "%s: the answer is not a JSON object", kOperation);
            return OZMConnectorNotJson;
        }
        // Read into a copy, so that an answer with a member of the wrong
        // kind leaves the record as it was.
        OZMFetchAccessTokenParsedData record;
        const Json::Value& expiry = root[C::mOZMParamExpiryInterval];
        bool ok = expiry.isNull() || expiry.isUInt64();
        if (ok && !expiry.isNull()) record.expiryInterval = expiry.asUInt64();
        const std::pair<const std::string*, std::string*> texts[] = {
            {&C::mOZMParamAccessToken, &record.accessToken}, {&C::mOZMParamDeviceToken, &record.deviceToken},
            {&C::mOZMParamJumpToken, &record.jumpToken},     {&C::mOZMParamError, &record.error},
            {&C::mOZMParamRedirectUri, &record.redirectUri}, {&C::mOZMParamUserId, &record.userId},
            {&C::mOZMParamAuthId, &record.authId},           {&C::mOZMParamEmail, &record.email},
            {&C::mOZMParamLastname, &record.lastName},       {&C::mOZMParamFirstname, &record.firstName},
            {&C::mOZMParamAccountType, &record.accountType}, {&C::mOZMParamCountryCode, &record.countryCode},
            {&C::mOZMParamDisplayName, &record.displayName}, {&C::mOZMParamPba, &record.pba},
            {&C::mOZMParamDtFormat, &record.dtFormat},
        };
        for (const auto& text : texts) ok = ok && ReadTextMember(root, *text.first, *text.second);
        if (!ok) {
            RyxLog(RyxLogError, mComponentName, "%s: a member of the answer has the wrong kind", kOperation);
            return OZMConnectorNotJson;
        }
        out = std::move(record);
        return OZMConnectorSuccess;
    } catch (const std::exception&) {
        RyxLog(RyxLogError, mComponentName, "%s: the answer could not be read", kOperation);
        return OZMConnectorNotJson;
    }
}

OZMConnectorStatus OZMConnector::StatusOfFailedAnswer(const char* operation, HttpRequestStatus transferStatus,
                                                      HttpRestResponseData& answer, const std::string& errorText,
                                                      std::string& response) const {
    if (transferStatus == HttpRequestClientError && answer.mHttpCode == 400) {
        response = answer.mResponseBody;
        RyxLog(RyxLogError, mComponentName, "%s: the service refused with \"%s\"", operation, errorText.c_str());
        return MapOzmErrorStringToConnectorStatus(errorText);
    }
    if ((transferStatus == HttpRequestTooManyRequests && answer.mHttpCode == 429) ||
        (transferStatus == HttpRequestServerError && answer.mHttpCode == 503)) {
        if (!ExtractRetryAfterValueFromOzmResponseHeader(answer.mResponseHeaders, response)) response.clear();
        return OZMConnectorRetryLater;
    }
    RyxLog(RyxLogError, mComponentName, "%s: HTTP %u, error \"%s\"", operation, unsigned(answer.mHttpCode),
           errorText.c_str());
    return MapHttpRequestStatusToConnectorStatus(transferStatus);
}

OZMConnectorStatus OZMConnector::SendTokenForm(const char* operation, RyxIngestEventSubCategory subCategory,
                                               const std::string& clientId, const std::string& body, int retries,
                                               bool refreshStatus, std::string& response,
                                               std::string& xDebugId) const {
    const std::string path = FetchAccessTokenPath();
    std::string url;
    StringUtils::UTF8ToNative(mConfig->mRootUrl + path, url);
    std::string userAgent;
    StringUtils::UTF8ToNative(UserAgent(), userAgent);
    const HttpKeyValuePairs headers = {{C::mOZMHeaderContentType, C::mOZMContentTypeForm},
                                       {C::mOZMHeaderClientId, clientId},
                                       {C::mOZMHeaderConnection, C::mOZMConnectionClose},
                                       {C::mOZMHeaderUserAgent, userAgent}};
    std::unique_ptr<HttpRequest> request = HttpRequest::GetInstanceForPostMethod(url, headers, {}, body);
    if (!request) {
        RyxLog(RyxLogFatal, mComponentName, "%s: no request could be made", operation);
        return OZMConnectorInternalError;
    }
    try {
        if (std::unique_ptr<StorageManager> storage = RYXLibFactory::GetStorageManagerObject(OperatingMode(1))) {
            std::string proxyUser;
            std::string proxyPassword;
            if (storage->GetProxyCredentials(proxyUser, proxyPassword) == SecureStorageSuccess)
                request->SetProxyCredentials(proxyUser, proxyPassword);
        }
    } catch (...) {
        // A proxy pair that cannot be read leaves the request without one.
    }

    HttpRestResponseData answer;
    const HttpRequestStatus transferStatus =
        request->SendHttpRequestSync(answer, C::mOZMTimeOutDurationInSecs, retries);
    const std::string errorText = ExtractErrorStringFromOzmResponse(answer.mResponseBody);
    OZMConnectorStatus status = OZMConnectorSuccess;
    if (transferStatus == HttpRequestSuccess && answer.mHttpCode == 200) {
        response = answer.mResponseBody;
        RyxLog(RyxLogInfo, mComponentName, "%s: the service answered", operation);
        if (refreshStatus)
            if (const std::shared_ptr<RyxuHelper> helper = RYXLibFactory::GetRyxuHelperInstance())
                helper->TriggerUpdateOZMStatus();
    } else if (transferStatus == HttpRequestSuccess) {
        // Another success code: the caller's response stays as it was.
    } else {
        status = StatusOfFailedAnswer(operation, transferStatus, answer, errorText, response);
    }
    xDebugId = GetResponseHeaderValue(answer.mResponseHeaders, C::mOZMHeaderDebugId);
    SubmitRyxIngestEvent(subCategory, status, answer.mHttpCode, errorText, transferStatus, path, xDebugId);
    LogHttpResponse(operation, transferStatus, answer.mHttpCode, errorText, xDebugId);
    return status;
}

OZMConnectorStatus OZMConnector::FetchAccessTokenFromDeviceTokenInternal(const std::string& deviceToken,
                                                                         const std::string& deviceId,
                                                                         std::string& response,
                                                                         std::string& xDebugId) const {
    static const char* const kOperation = "FetchAccessTokenFromDeviceTokenInternal";
    xDebugId.clear();
    const std::string& clientId = mConfig->mClientId;
    const std::string& clientScope = mConfig->mClientScope;
    if (clientId.empty() || clientScope.empty()) return OZMConnectorInvalidInput;

    // Every device token of one client shares the limit.
    const std::string key = GetThrottleRequestKey({clientId, clientScope});
    RyxLog(RyxLogDebug, mComponentName, "%s: throttle key %s", kOperation, key.c_str());
    uint64_t wait = 0;
    const OZMConnectorStatus throttled = ThrottleRequest(key, ThrottlingConfigAccessToken, wait);
    if (throttled != OZMConnectorSuccess) {
        SubmitRyxThrottleIngestEventIfRequired(RyxIngestEventSubCategory(100), throttled, FetchAccessTokenPath());
        RyxLog(RyxLogError, mComponentName, "%s: throttled, retry after %llu seconds", kOperation,
               static_cast<unsigned long long>(wait));
        response = RetryAfterToJson(wait);
        return throttled;
    }

    std::string locale = C::mOZMFallbackRuntimeLocale;
    if (RYXLibFactory* factory = RYXLibFactory::GetInstance())
        if (const auto runtime = factory->GetRYXAppRuntimeConfigSettings())
            if (!runtime->locale.empty()) locale = runtime->locale;

    if (deviceId.empty()) {
        RyxLog(RyxLogError, mComponentName, "%s: no device id", kOperation);
        return OZMConnectorInternalError;
    }
    TokenForm form;
    form.add(C::mOZMParamGrantType, C::mOZMParamGrantTypeValDevice)
        .add(C::mOZMParamDeviceID, deviceId)
        .add(C::mOZMParamDeviceToken, deviceToken)
        .add(C::mOZMParamClientID, clientId)
        .add(C::mOZMParamClientScope, clientScope);
    if (!locale.empty()) form.add(C::mOZMParamLocale, locale);
    return SendTokenForm(kOperation, RyxIngestEventSubCategory(100), clientId, form.native(), 2, false, response,
                         xDebugId);
}

OZMConnectorStatus OZMConnector::FetchAccessTokenFromDeviceToken(const std::string& deviceToken,
                                                                 const std::string& deviceId, std::string& response,
                                                                 bool& deviceTokenChanged, std::string& xDebugId,
                                                                 bool forceFresh) const {
    static const char* const kOperation = "FetchAccessTokenFromDeviceToken";
    deviceTokenChanged = false;
    xDebugId.clear();
    std::string tokenResponse;
    std::string previousResponse;
    if (deviceToken.empty()) {
        RyxLog(RyxLogError, mComponentName, "%s: no device token", kOperation);
        return OZMConnectorInvalidInput;
    }
    const std::string key = GetAccessTokenCacheKey(mConfig->mClientId, mConfig->mClientScope, deviceToken);
    OZMConnectorStatus status = OZMConnectorSuccess;
    if (!forceFresh) {
        std::string cachedToken;
        status = FetchCachedAccessTokenWithProfileJson(deviceToken, cachedToken, tokenResponse);
        RyxLog(RyxLogDebug, mComponentName, "%s: cache lookup %d", kOperation, int(status));
        if (status == OZMConnectorSuccess) {
            response = tokenResponse;
            return OZMConnectorSuccess;
        }
        RemoveAccessTokenFromMap(key);
        tokenResponse.clear();
        status = FetchAccessTokenFromDeviceTokenInternal(deviceToken, deviceId, tokenResponse, xDebugId);
    } else {
        status = FetchAccessTokenFromDeviceTokenInternal(deviceToken, deviceId, tokenResponse, xDebugId);
        if (status == OZMConnectorSuccess) {
            std::string oldToken;
            uint64_t oldExpiry = 0;
            GetAccessTokenFromMap(key, oldToken, oldExpiry, previousResponse);
            RemoveAccessTokenFromMap(key);
        }
    }
    RyxLog(RyxLogInfo, mComponentName, "%s: exchange status %d", kOperation, int(status));
    if (!AnswerIsRead(status)) return status;

    response = tokenResponse;
    OZMFetchAccessTokenParsedData record;
    ParseOZMFetchAccessTokenResponse(tokenResponse, record);
    const std::string path = FetchAccessTokenPath();
    const uint64_t now = SecureClock::GetCurrentTimestamp(0);
    if (!record.deviceToken.empty() && record.deviceToken != deviceToken) {
        deviceTokenChanged = true;
        const std::string profile = !record.email.empty() && !record.userId.empty() ? tokenResponse : std::string();
        if (RyxCommonLibImpl* impl = RYXLibFactory::GetRyxCommonLibImpl())
            impl->HandleNewDeviceTokenStorage(record.deviceToken, profile);

        OZMFetchAccessTokenParsedData previous;
        if (!previousResponse.empty()) ParseOZMFetchAccessTokenResponse(previousResponse, previous);
        if (record.dtFormat != previous.dtFormat) {
            const std::string oldFormat = previous.dtFormat.empty() ? kDtFormatNone : previous.dtFormat;
            SubmitRyxIngestInfoEvent(RyxIngestEventSubCategory(111), path,
                                     kDtFormatChangePrefix + oldFormat + kDtFormatChangeSeparator + record.dtFormat,
                                     "");
        }
        // An answer without an access token leaves nothing to serve from the cache.
        if (!record.accessToken.empty())
            AddAccessTokenToMap(GetAccessTokenCacheKey(mConfig->mClientId, mConfig->mClientScope, record.deviceToken),
                                record.accessToken, now + record.expiryInterval, tokenResponse);

        std::string oldHash;
        std::string newHash;
        GenericUtils::ComputeSHA512Hash(deviceToken, oldHash);
        GenericUtils::ComputeSHA512Hash(record.deviceToken, newHash);
        const std::string audit = "TEOldDT:" + oldHash + "|TENewDT:" + newHash;
        SubmitRyxIngestInfoEvent(RyxIngestEventSubCategory(107), path, xDebugId, audit);
        RyxLog(RyxLogInfo, mComponentName, "%s: %s", kOperation, audit.c_str());

        if (!record.pba.empty())
            std::call_once(gPbaEventOnce,
                           [&] { SubmitRyxIngestInfoEvent(RyxIngestEventSubCategory(110), path, "PBA set", ""); });
    } else if (record.error.empty() && record.expiryInterval != 0 && !record.accessToken.empty()) {
        AddAccessTokenToMap(key, record.accessToken, now + record.expiryInterval, tokenResponse);
    }

    if (!deviceTokenChanged && status == OZMConnectorSuccess) {
        RyxLog(RyxLogInfo, mComponentName, "%s: refreshing the sign-in status", kOperation);
        if (const std::shared_ptr<RyxuHelper> helper = RYXLibFactory::GetRyxuHelperInstance())
            helper->TriggerUpdateOZMStatus();
    }
    if (!record.error.empty() && !record.jumpToken.empty()) return OZMConnectorJumpUrlRequired;
    if (status == OZMConnectorServiceError) return MapOzmErrorStringToConnectorStatus(record.error);
    return status;
}

OZMConnectorStatus OZMConnector::FetchFreshParsedAccessTokenV2(const std::string& deviceToken,
                                                               const std::string& deviceId,
                                                               OZMFetchAccessTokenParsedData& out,
                                                               std::string& jumpWorkflow,
                                                               bool& deviceTokenChanged) const {
    std::string response;
    std::string xDebugId;
    const OZMConnectorStatus status =
        FetchAccessTokenFromDeviceToken(deviceToken, deviceId, response, deviceTokenChanged, xDebugId, true);
    if (status != OZMConnectorSuccess && status != OZMConnectorJumpUrlRequired) return status;
    OZMFetchAccessTokenParsedData record;
    if (ParseOZMFetchAccessTokenResponse(response, record) == OZMConnectorSuccess) out = record;
    if (status == OZMConnectorJumpUrlRequired) {
        jumpWorkflow.clear();
        GenerateWorkflowForJumpUrlHandlingRequiredError(record.jumpToken, record.redirectUri, xDebugId, jumpWorkflow);
    }
    return status;
}

OZMConnectorStatus OZMConnector::FetchFreshParsedAccessToken(const std::string& deviceToken,
                                                             const std::string& deviceId, std::string& accessToken,
                                                             std::string& jumpWorkflow,
                                                             bool& deviceTokenChanged) const {
    // An answer that cannot be read leaves the record, and so the caller's token, as it was.
    OZMFetchAccessTokenParsedData record;
    record.accessToken = accessToken;
    const OZMConnectorStatus status =
        FetchFreshParsedAccessTokenV2(deviceToken, deviceId, record, jumpWorkflow, deviceTokenChanged);
    if (status == OZMConnectorSuccess || status == OZMConnectorJumpUrlRequired) accessToken = record.accessToken;
    return status;
}

OZMConnectorStatus OZMConnector::FetchDeviceTokenForAuthCodeInternal(const std::string& authCode,
                                                                     const std::string& deviceId,
                                                                     const std::string& configKey,
                                                                     std::string& response) const {
    static const char* const kOperation = "FetchDeviceTokenForAuthCodeInternal";
    std::string clientId = mConfig->mClientId;
    OZMConfigStruct entry;
    const bool perRequest = !configKey.empty() && GetOZMConfigFromMap(configKey, entry);
    if (perRequest) {
        clientId = entry.clientId;
        // A code issued to another client is still exchanged; the service decides.
        std::string first, userId, third, codeClientId;
        if (!DeviceTokenParser().ParseDeviceToken(authCode, first, userId, third, codeClientId) ||
            codeClientId != clientId) {
            RyxLog(RyxLogError, mComponentName, "%s: the code was not issued to this client RyxStatusCode:%d",
                   kOperation, 221);
            RyxIngestStorageEvent::SubmitEvent(RyxIngestEventSubCategory(112), RyxStatusCode(302), "-1",
                                               kCodeClientPrefix + clientId + kCodeClientSeparator + codeClientId,
                                               RyxIngestEventType(-1), RyxIngestStorageParams(), false);
        }
    }
    OZMConnectorStatus status = OZMConnectorInvalidInput;
    if (!clientId.empty()) {
        const std::string body = TokenForm()
                                     .add(C::mOZMParamGrantType, C::mOZMParamGrantTypeValDevice)
                                     .add(C::mOZMParamCode, authCode)
                                     .add(C::mOZMParamClientID, clientId)
                                     .add(C::mOZMParamDeviceID, deviceId)
                                     .native();
        std::string xDebugId;
        status = SendTokenForm(kOperation, RyxIngestEventSubCategory(108), clientId, body, 0, true, response,
                               xDebugId);
    }
    // A per-request configuration serves exactly one exchange.
    if (perRequest) RemoveOZMConfigFromMap(configKey);
    return status;
}

OZMConnectorStatus OZMConnector::FetchDeviceTokenFromAuthCodeForSystemBrowserInternal(const std::string& authCode,
                                                                                      const std::string& deviceId,
                                                                                      std::string& response) const {
    if (mConfig->mClientId.empty() || mConfig->mClientSecret.empty()) return OZMConnectorInvalidInput;
    const std::string body = TokenForm()
                                 .add(C::mOZMParamGrantType, C::mOZMParamGrantTypeValSystemBrowserAuth)
                                 .add(C::mOZMParamCode, authCode)
                                 .add(C::mOZMParamClientID, mConfig->mClientId)
                                 .add(C::mOZMParamDeviceID, deviceId)
                                 .add(C::mOZMParamClientSecret, mConfig->mClientSecret)
                                 .native();
    std::string xDebugId;
    return SendTokenForm("FetchDeviceTokenFromAuthCodeForSystemBrowserInternal", RyxIngestEventSubCategory(114),
                         mConfig->mClientId, body, 0, true, response, xDebugId);
}

OZMConnectorStatus OZMConnector::FetchAccessTokenForAuthCodeInternal(const std::string& authCode,
                                                                     std::string& response) const {
    if (mConfig->mClientId.empty() || mConfig->mClientScope.empty()) return OZMConnectorInvalidInput;
    const std::string body = TokenForm()
                                 .add(C::mOZMParamGrantType, C::mOZMParamGrantTypeValAuthCode)
                                 .add(C::mOZMParamCode, authCode)
                                 .add(C::mOZMParamClientID, mConfig->mClientId)
                                 .add(C::mOZMParamClientSecret, mConfig->mClientSecret)
                                 .add(C::mOZMParamClientScope, mConfig->mClientScope)
                                 .native();
    std::string xDebugId;
    return SendTokenForm("FetchAccessTokenForAuthCodeInternal", RyxIngestEventSubCategory(100), mConfig->mClientId,
                         body, 0, true, response, xDebugId);
}

OZMConnectorStatus OZMConnector::ReadDeviceTokenAnswer(OZMConnectorStatus status, std::string& response,
                                                       std::string& deviceToken, std::string& accessToken,
                                                       uint64_t& expiryInterval, bool* profileAvailable) const {
    if (!AnswerIsRead(status)) return status;
    OZMFetchAccessTokenParsedData record;
    ParseOZMFetchAccessTokenResponse(response, record);
    if (!record.error.empty() && !record.jumpToken.empty()) return OZMConnectorJumpUrlRequired;
    if (status != OZMConnectorSuccess) return status;
    // A success without a device token (another 2xx, a captive portal) is
    // no sign-in.
    if (record.deviceToken.empty()) {
        RyxLog(RyxLogError, mComponentName, "ReadDeviceTokenAnswer: the answer holds no device token");
        return OZMConnectorNoValidEntry;
    }
    deviceToken = record.deviceToken;
    accessToken = record.accessToken;
    expiryInterval = record.expiryInterval;
    if (!record.accessToken.empty())
        AddAccessTokenToMap(GetAccessTokenCacheKey(mConfig->mClientId, mConfig->mClientScope, record.deviceToken),
                            record.accessToken, SecureClock::GetCurrentTimestamp(0) + record.expiryInterval,
                            response);
    if (profileAvailable && !record.email.empty() && !record.userId.empty()) *profileAvailable = true;
    return OZMConnectorSuccess;
}

OZMConnectorStatus OZMConnector::FetchDeviceTokenForAuthCode(const std::string& authCode,
                                                             const std::string& deviceId,
                                                             const std::string& configKey, std::string& deviceToken,
                                                             std::string& accessToken, uint64_t& expiryInterval,
                                                             bool& profileAvailable, std::string& response) const {
    if (authCode.empty()) return OZMConnectorInvalidInput;
    const OZMConnectorStatus status = FetchDeviceTokenForAuthCodeInternal(authCode, deviceId, configKey, response);
    return ReadDeviceTokenAnswer(status, response, deviceToken, accessToken, expiryInterval, &profileAvailable);
}

OZMConnectorStatus OZMConnector::FetchDeviceTokenFromAuthCodeForSystemBrowser(const std::string& authCode,
                                                                              const std::string& deviceId,
                                                                              std::string& deviceToken,
                                                                              std::string& accessToken,
                                                                              uint64_t& expiryInterval,
                                                                              std::string& response) const {
    if (authCode.empty()) return OZMConnectorInvalidInput;
    const OZMConnectorStatus status = FetchDeviceTokenFromAuthCodeForSystemBrowserInternal(authCode, deviceId, response);
    return ReadDeviceTokenAnswer(status, response, deviceToken, accessToken, expiryInterval, nullptr);
}

OZMConnectorStatus OZMConnector::FetchAccessTokenForAuthCode(const std::string& authCode, std::string& response,
                                                             uint64_t& expiryInterval) const {
    if (authCode.empty()) return OZMConnectorInvalidInput;
    std::string answer;
    const OZMConnectorStatus status = FetchAccessTokenForAuthCodeInternal(authCode, answer);
    if (!AnswerIsRead(status)) return status;
    response = answer;
    OZMFetchAccessTokenParsedData record;
    ParseOZMFetchAccessTokenResponse(answer, record);
    expiryInterval = record.expiryInterval;
    if (!record.error.empty() && !record.jumpToken.empty()) return OZMConnectorJumpUrlRequired;
    return status;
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

std::string OZMConnector::GetTerminationUri() {
    return RyxDeploymentSettings::get(RyxDeploymentSettings::kInstallerWebOrigin) + C::mOZMTerminationPath;
}

std::string OZMConnector::ExtractErrorStringFromOzmResponse(const std::string& body) {
    if (body.empty()) return {};
    try {
        std::string utf8;
        StringUtils::NativeToUTF8(body, utf8);
        Json::Value root;
        if (!ParseJsonObject(utf8, root))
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

// The profile, the sign-in page addresses, the continue token and the
// locally built page addresses.

namespace {

std::string RuntimeLocale() {
    std::string locale = C::mOZMFallbackRuntimeLocale;
    if (RYXLibFactory* factory = RYXLibFactory::GetInstance())
        if (const auto runtime = factory->GetRYXAppRuntimeConfigSettings())
            if (!runtime->locale.empty()) locale = runtime->locale;
    return locale;
}

std::string EndpointPath(std::string (ITarvoEndpointConfig::*path)() const) {
    RYXLibFactory* factory = RYXLibFactory::GetInstance();
    const std::unique_ptr<ITarvoEndpointConfig> endpoints = factory ? factory->GetTarvoEndpointConfig() : nullptr;
    return endpoints ? ((*endpoints).*path)() : std::string();
}

std::string Native(const std::string& utf8) {
    std::string native;
    StringUtils::UTF8ToNative(utf8, native);
    return native;
}

std::string Encoded(const std::string& text) {
    std::string encoded;
    GenericUtils::EncodeUrl(text.c_str(), encoded);
    return encoded;
}

// An address for a browser: root + path, the separator, then the pairs as given.
std::string PageAddress(const std::string& root, const std::string& path,
                        const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string query;
    for (const auto& pair : pairs) {
        if (!query.empty()) query += C::mOZMQueryPairSeparator;
        query += pair.first + C::mOZMQueryNameValueSeparator + pair.second;
    }
    return Native(root + path) + C::mOZMPathQuerySeparator + Native(query);
}

// Milliseconds after now, saturated rather than wrapped.
uint64_t ExpiryAfter(uint64_t now, uint64_t seconds) {
    const uint64_t max = std::numeric_limits<uint64_t>::max();
    if (seconds > (max - now) / 1000) return max;
    return now + seconds * 1000;
}

}  // namespace

void OZMConnector::ApplyStoredProxyCredentials(HttpRequest& request) {
    try {
        if (std::unique_ptr<StorageManager> storage = RYXLibFactory::GetStorageManagerObject(OperatingMode(1))) {
            std::string proxyUser;
            std::string proxyPassword;
            if (storage->GetProxyCredentials(proxyUser, proxyPassword) == SecureStorageSuccess)
                request.SetProxyCredentials(proxyUser, proxyPassword);
        }
    } catch (...) {
        // A proxy pair that cannot be read leaves the request without one.
    }
}

bool OZMConnector::ReadCacheControlMaxAge(const std::string& value, uint64_t& seconds) {
    std::string utf8;
    StringUtils::NativeToUTF8(value, utf8);
    bool found = false;
    size_t start = 0;
    while (start <= utf8.size()) {
        size_t end = utf8.find(',', start);
        if (end == std::string::npos) end = utf8.size();
        std::string piece = utf8.substr(start, end - start);
        const size_t first = piece.find_first_not_of(' ');
        piece = first == std::string::npos ? std::string() : piece.substr(first, piece.find_last_not_of(' ') - first + 1);
        const size_t eq = piece.find('=');
        uint64_t pieceSeconds = 0;
        // Only plain digits: "600abc" or "-1" grants nothing.
        if (piece.find(C::mOZMCacheControlMaxAge) != std::string::npos && eq != std::string::npos &&
            eq + 1 < piece.size() && piece.find_first_not_of("0123456789", eq + 1) == std::string::npos &&
            ReadSeconds(piece.substr(eq + 1), pieceSeconds)) {
            seconds = pieceSeconds;
            found = true;
        }
        start = end + 1;
    }
    return found;
}

OZMConnectorStatus OZMConnector::FetchProfile(const std::string& accessToken, std::string& profileJson,
                                              bool forceRefresh) const {
    static const char* const kOperation = "FetchProfile";
    std::string cached;
    uint64_t cachedExpiry = 0;
    const bool hadEntry = GetOZMProfileFromMap(accessToken, cached, cachedExpiry);
    if (hadEntry && !forceRefresh && SecureClock::GetCurrentTimestamp(0) < cachedExpiry) {
        profileJson = cached;
        return OZMConnectorSuccess;
    }
    const std::string path = EndpointPath(&ITarvoEndpointConfig::GetOzmFetchProfileUrlPath);

    const std::string key = GetThrottleRequestKey({accessToken});
    RyxLog(RyxLogDebug, mComponentName, "%s: throttle key %s", kOperation, key.c_str());
    uint64_t wait = 0;
    const OZMConnectorStatus throttled = ThrottleRequest(key, ThrottlingConfigProfile, wait);
    if (throttled != OZMConnectorSuccess) {
        SubmitRyxThrottleIngestEventIfRequired(RyxIngestEventSubCategory(101), throttled, path);
        RyxLog(RyxLogError, mComponentName, "%s: throttled, retry after %llu seconds", kOperation,
               static_cast<unsigned long long>(wait));
        profileJson = RetryAfterToJson(wait);
        return throttled;
    }

    OZMConnectorStatus status = OZMConnectorSuccess;
    bool usable = false;
    try {
        const std::string url = Native(mConfig->mRootUrl + path);
        const std::string body = TokenForm().add(C::mOZMParamBearerToken, accessToken).native();
        const HttpKeyValuePairs headers = {{C::mOZMHeaderContentType, C::mOZMContentTypeForm},
                                           {C::mOZMHeaderUserAgent, Native(UserAgent())}};
        std::unique_ptr<HttpRequest> request = HttpRequest::GetInstanceForPostMethod(url, headers, {}, body);
        if (!request) {
            RyxLog(RyxLogFatal, mComponentName, "%s: no request could be made", kOperation);
            status = OZMConnectorInternalError;
        } else {
            ApplyStoredProxyCredentials(*request);
            HttpRestResponseData answer;
            const HttpRequestStatus transferStatus =
                request->SendHttpRequestSync(answer, C::mOZMTimeOutDurationInSecs, 2);
            const std::string errorText = ExtractErrorStringFromOzmResponse(answer.mResponseBody);
            if (transferStatus == HttpRequestSuccess && answer.mHttpCode == 200 && !answer.mResponseBody.empty()) {
                profileJson = answer.mResponseBody;
                usable = true;
                RyxLog(RyxLogInfo, mComponentName, "%s: the service answered", kOperation);
                if (const std::shared_ptr<RyxuHelper> helper = RYXLibFactory::GetRyxuHelperInstance())
                    helper->TriggerUpdateOZMStatus();
            } else if (transferStatus == HttpRequestSuccess) {
                // A 204, an empty 200 or a portal's page: no profile, and
                // nothing that may replace a cached one.
                profileJson.clear();
            } else if (answer.mHttpCode == 400) {
                profileJson = answer.mResponseBody;
                status = MapOzmErrorStringToConnectorStatus(errorText);
                usable = true;
                RyxLog(RyxLogError, mComponentName, "%s: the service refused with \"%s\"", kOperation,
                       errorText.c_str());
            } else if ((transferStatus == HttpRequestTooManyRequests && answer.mHttpCode == 429) ||
                       (transferStatus == HttpRequestServerError && answer.mHttpCode == 503)) {
                status = OZMConnectorRetryLater;
                if (!ExtractRetryAfterValueFromOzmResponseHeader(answer.mResponseHeaders, profileJson))
                    profileJson.clear();
                usable = true;
            } else {
                status = MapHttpRequestStatusToConnectorStatus(transferStatus);
                profileJson.clear();
                RyxLog(RyxLogError, mComponentName, "%s: HTTP %u, error \"%s\"", kOperation,
                       unsigned(answer.mHttpCode), errorText.c_str());
                if (status == OZMConnectorAuthenticationRequired) {
                    RemoveOZMProfileFromMap(accessToken);
                    usable = true;
                }
            }
            const std::string xDebugId = GetResponseHeaderValue(answer.mResponseHeaders, C::mOZMHeaderDebugId);
            SubmitRyxIngestEvent(RyxIngestEventSubCategory(101), status, answer.mHttpCode, errorText, transferStatus,
                                 path, xDebugId);
            LogHttpResponse(kOperation, transferStatus, answer.mHttpCode, errorText, xDebugId);

            if (status == OZMConnectorSuccess && usable) {
                const uint64_t now = SecureClock::GetCurrentTimestamp(0);
                uint64_t seconds = C::mOZMParamCacheControl;
                std::string cacheControl;
                if (FindValueInKeyValuePairs(answer.mResponseHeaders, C::mOZMHeaderCacheControl, cacheControl) &&
                    cacheControl.find(C::mOZMCacheControlMaxAge) != std::string::npos)
                    ReadCacheControlMaxAge(cacheControl, seconds);
                AddOZMProfileToMap(accessToken, answer.mResponseBody, ExpiryAfter(now, seconds));
            }
        }
    } catch (...) {
        RyxLog(RyxLogError, mComponentName, "%s: an exception ended the request", kOperation);
        status = OZMConnectorInternalError;
        usable = false;
        profileJson.clear();
    }
    if (!usable && hadEntry) {
        RyxLog(RyxLogError, mComponentName, "%s: answering the cached profile after status %d", kOperation,
               int(status));
        profileJson = cached;
        status = OZMConnectorSuccess;
    }
    return status;
}

bool OZMConnector::ReadSignInPageAddresses(const std::string& answer, std::string& internalUrl,
                                           std::string& externalUrl) {
    try {
        Json::Value root;
        if (!ParseJsonObject(answer, root))
            return false;
        std::string internal;
        std::string external;
        if (!ReadTextMember(root, C::mInternalUrlStr, internal) || !ReadTextMember(root, C::mExternalUrlStr, external))
            return false;
        internalUrl = std::move(internal);
        externalUrl = std::move(external);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

OZMConnectorStatus OZMConnector::GetOzmPlovetInternalExternalBrowserUrls(std::string& internalUrl,
                                                                         std::string& externalUrl) const {
    static const char* const kOperation = "GetOzmPlovetInternalExternalBrowserUrls";
    const std::string clientId = mConfig->mClientId;
    const std::string scope = C::mAllowAcDTExchange;
    RYXLibFactory* factory = RYXLibFactory::GetInstance();
    const RYXConfigSettings* settings = factory ? factory->GetRYXConfigSettings() : nullptr;
    if (clientId.empty() || scope.empty() || !settings) return OZMConnectorInvalidInput;
    try {
        const std::string url = Native(settings->GetDelegatedRootUrl() + C::mPlovetExternalUrlAPI);
        const HttpKeyValuePairs headers = {{C::mOZMHeaderContentType, C::mOZMContentTypeForm},
                                           {C::mOZMHeaderClientId, clientId},
                                           {C::mOZMHeaderConnection, C::mOZMConnectionClose},
                                           {C::mOZMHeaderUserAgent, settings->GetUserAgent()}};
        // The request layer encodes every query value once more.
        HttpKeyValuePairs query;
        HttpUtils::AddKeyValuePairToQueryParams(C::mOZMParamLocale, RuntimeLocale(), query);
        HttpUtils::AddKeyValuePairToQueryParams(C::mOZMParamClientID, clientId, query);
        HttpUtils::AddKeyValuePairToQueryParams(C::mOZMParamRedirectUri, GetTerminationUri(), query);
        HttpUtils::AddKeyValuePairToQueryParams(C::mOZMParamClientScope, Encoded(scope), query);
        std::unique_ptr<HttpRequest> request = HttpRequest::GetInstanceForGetMethod(url, headers, query, "", true);
        if (!request) {
            RyxLog(RyxLogFatal, mComponentName, "%s: no request could be made", kOperation);
            return OZMConnectorInternalError;
        }
        ApplyStoredProxyCredentials(*request);
        HttpRestResponseData answer;
        const HttpRequestStatus transferStatus = request->SendHttpRequestSync(answer, C::mOZMTimeOutDurationInSecs, 0);
        OZMConnectorStatus status = OZMConnectorSuccess;
        std::string errorText;
        if (transferStatus == HttpRequestSuccess) {
            if (answer.mHttpCode == 200) {
                RyxLog(RyxLogInfo, mComponentName, "%s: the service answered", kOperation);
                if (!ReadSignInPageAddresses(answer.mResponseBuffer, internalUrl, externalUrl))
                    RyxLog(RyxLogError, mComponentName, "%s: the answer holds no addresses", kOperation);
            }
        } else {
            errorText = ExtractErrorStringFromOzmResponse(answer.mResponseBody);
            status = MapHttpRequestStatusToConnectorStatus(transferStatus);
            RyxLog(RyxLogError, mComponentName, "%s: HTTP %u, error \"%s\"", kOperation, unsigned(answer.mHttpCode),
                   errorText.c_str());
        }
        const std::string xDebugId = GetResponseHeaderValue(answer.mResponseHeaders, C::mOZMHeaderDebugId);
        SubmitRyxIngestEvent(RyxIngestEventSubCategory(113), status, answer.mHttpCode, errorText, transferStatus,
                             C::mPlovetExternalUrlAPI, xDebugId);
        LogHttpResponse(kOperation, transferStatus, answer.mHttpCode, errorText, xDebugId);
        return status;
    } catch (...) {
        RyxLog(RyxLogError, mComponentName, "%s: an exception ended the request", kOperation);
        return OZMConnectorInternalError;
    }
}

OZMConnectorStatus OZMConnector::FetchContinueToken(const std::string& accessToken, const std::string& targetClientId,
                                                    const std::string& targetScope,
                                                    const std::string& targetRedirectUri,
                                                    const std::string& targetResponseType,
                                                    std::string& response) const {
    static const char* const kOperation = "FetchContinueToken";
    const std::string path = EndpointPath(&ITarvoEndpointConfig::GetOzmFetchContinueTokenUrlPath);
    const std::string key =
        GetThrottleRequestKey({accessToken, targetClientId, targetRedirectUri, targetScope, targetResponseType});
    uint64_t wait = 0;
    const OZMConnectorStatus throttled = ThrottleRequest(key, ThrottlingConfigContinueToken, wait);
    if (throttled != OZMConnectorSuccess) {
        SubmitRyxThrottleIngestEventIfRequired(RyxIngestEventSubCategory(102), throttled, path);
        RyxLog(RyxLogError, mComponentName, "%s: throttled, retry after %llu seconds", kOperation,
               static_cast<unsigned long long>(wait));
        response = RetryAfterToJson(wait);
        return throttled;
    }
    try {
        const std::string locale = RuntimeLocale();
        // Every value is encoded once, so that a value holding "&" or "="
        // stays one value.
        TokenForm form;
        form.add(C::mOZMParamBearerToken, accessToken)
            .add(C::mOZMParamTargetClientID, targetClientId)
            .add(C::mOZMParamClientID, mConfig->mClientId);
        if (!targetRedirectUri.empty()) form.add(C::mOZMParamTargetRedirectURI, targetRedirectUri);
        if (!targetScope.empty()) form.add(C::mOZMParamTargetScope, targetScope);
        if (!targetResponseType.empty()) form.add(C::mOZMParamTargetResponseType, targetResponseType);
        if (!locale.empty()) form.add(C::mOZMParamLocale, locale);
        const HttpKeyValuePairs headers = {{C::mOZMHeaderContentType, C::mOZMContentTypeForm},
                                           {C::mOZMHeaderClientId, Native(targetClientId)},
                                           {C::mOZMHeaderUserAgent, UserAgent()}};
        std::unique_ptr<HttpRequest> request =
            HttpRequest::GetInstanceForPostMethod(Native(mConfig->mRootUrl + path), headers, {}, form.native());
        if (!request) {
            RyxLog(RyxLogFatal, mComponentName, "%s: no request could be made", kOperation);
            return OZMConnectorInternalError;
        }
        ApplyStoredProxyCredentials(*request);
        HttpRestResponseData answer;
        const HttpRequestStatus transferStatus = request->SendHttpRequestSync(answer, C::mOZMTimeOutDurationInSecs, 0);
        const std::string errorText = ExtractErrorStringFromOzmResponse(answer.mResponseBody);
        OZMConnectorStatus status = OZMConnectorSuccess;
        if (transferStatus == HttpRequestSuccess) {
            if (answer.mHttpCode == 200) response = answer.mResponseBody;
        } else {
            status = StatusOfFailedAnswer(kOperation, transferStatus, answer, errorText, response);
        }
        const std::string xDebugId = GetResponseHeaderValue(answer.mResponseHeaders, C::mOZMHeaderDebugId);
        SubmitRyxIngestEvent(RyxIngestEventSubCategory(102), status, answer.mHttpCode, errorText, transferStatus,
                             path, xDebugId);
        LogHttpResponse(kOperation, transferStatus, answer.mHttpCode, errorText, xDebugId);
        return status;
    } catch (...) {
        RyxLog(RyxLogError, mComponentName, "%s: an exception ended the request", kOperation);
        return OZMConnectorInternalError;
    }
}

OZMConnectorStatus OZMConnector::ParseOZMFetchContinueTokenResponse(std::string& response,
                                                                    OZMFetchContinueTokenParsedData& out) const {
    static const char* const kOperation = "ParseOZMFetchContinueTokenResponse";
    if (response.empty()) return OZMConnectorInvalidInput;
    try {
        std::string utf8;
        StringUtils::NativeToUTF8(response, utf8);
        Json::Value root;
        std::string jump;
        // A "jump" that is an array or an object is no address.
        if (ParseJsonObject(utf8, root) &&
            ReadTextMember(root, C::mOZMJumpStr, jump)) {
            out.jumpUrl = std::move(jump);
            return OZMConnectorSuccess;
        }
    } catch (const std::exception&) {
    }
    RyxLog(RyxLogError, mComponentName, "%s: the answer is not a continue-token object", kOperation);
    return OZMConnectorNotJson;
}

std::string OZMConnector::GetOZMReauthorizeAPI(const std::string& deviceId) const {
    std::string hashed;
    GenericUtils::ComputeSHA256HashAndEncode(deviceId, hashed);
    return PageAddress(mConfig->mRootUrl, EndpointPath(&ITarvoEndpointConfig::GetOzmAuthorizeUrlPath),
                       {{C::mOZMParamClientID, mConfig->mClientId},
                        {C::mOZMParamResponseType, C::mOZMParamResponseTypeDevice},
                        {C::mOZMParamHashedDeviceID, hashed},
                        {C::mOZMParamPrompt, C::mOZMParamPromptNone},
                        {C::mOZMParamClientScope, mConfig->mClientScope}});
}

std::string OZMConnector::GetOZMLogoutAPI() const {
    RYXLibFactory* factory = RYXLibFactory::GetInstance();
    const RYXConfigSettings* settings = factory ? factory->GetRYXConfigSettings() : nullptr;
    const std::string redirect = settings ? settings->GetOZMAuthorizeRedirectUrl() : std::string();
    return PageAddress(mConfig->mRootUrl, EndpointPath(&ITarvoEndpointConfig::GetOzmLogoutUrlPath),
                       {{C::mOZMParamClientID, mConfig->mClientId},
                        {C::mOZMParamRedirectUri, Encoded(redirect)},
                        {C::mOZMParamPrompt, C::mOZMParamPromptNone}});
}

}  // namespace tarvo::ryx::internal
