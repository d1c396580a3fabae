#include "identity/net/HttpRequest.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "identity/frame/RyxLog.h"

namespace tarvo::ryx::internal {

namespace {

const char* const kBaseComponent = "HttpRequest";
const char* const kPostComponent = "HttpRequestPost";
const char* const kGetComponent = "HttpRequestGet";
const char* const kDeleteComponent = "HttpRequestDelete";

// The longest wait between two attempts, in seconds.
constexpr int kMaxRetryWaitSeconds = 5;

}  // namespace

std::list<HttpRequest*> HttpRequest::sInFlightRequests;
std::mutex HttpRequest::sInFlightRequestsMutex;
std::condition_variable HttpRequest::sRetryTerminationCondition;
std::mutex HttpRequest::sRetryTerminationMutex;
std::atomic<bool> HttpRequest::sIsShutdownRequested{false};

HttpRequestContext& HttpRequestContext::SetMethod(const HttpRequestMethod& method) {
    mMethod = method;
    return *this;
}

HttpRequestContext& HttpRequestContext::SetUrl(const std::string& url) {
    mUrl = url;
    return *this;
}

HttpRequestContext& HttpRequestContext::SetHeaders(const HttpKeyValuePairs& headers) {
    mHeaders = headers;
    return *this;
}

HttpRequestContext& HttpRequestContext::SetBody(const std::string& body) {
    mBody = body;
    return *this;
}

HttpRequestContext& HttpRequestContext::SetQueryParams(const HttpKeyValuePairs& params) {
    mQueryParams = params;
    return *this;
}

HttpRequestContext& HttpRequestContext::SetTimeout(const int& seconds) {
    mTimeout = seconds;
    return *this;
}

HttpRequestContext& HttpRequestContext::SetResponseData(const HttpRestResponseData& data) {
    mResponseData = data;
    return *this;
}

HttpRequestContext& HttpRequestContext::SetProxyUsername(const std::string& user) {
    mProxyUser = user;
    return *this;
}

HttpRequestContext& HttpRequestContext::SetProxyPassword(const std::string& password) {
    mProxyPassword = password;
    return *this;
}

HttpRequestContext& HttpRequestContext::SetNeedResponseBuffer(bool need) {
    mNeedResponseBuffer = need;
    return *this;
}

std::string HttpRequestContext::GetMethodAsString() const {
    switch (mMethod) {
        case HttpMethodPost: return "POST";
        case HttpMethodGet: return "GET";
        case HttpMethodPut: return "PUT";
        case HttpMethodDelete: return "DELETE";
        default: return "UNKNOWN";
    }
}

HttpRequest::HttpRequest() : mLogComponent(kBaseComponent) {}

HttpRequest::~HttpRequest() = default;

std::unique_ptr<HttpRequest> HttpRequest::GetInstanceForPostMethod(const std::string& url,
                                                                   const HttpKeyValuePairs& headers,
                                                                   const HttpKeyValuePairs& queryParams,
                                                                   const std::string& body) {
    if (url.empty()) return nullptr;
    std::unique_ptr<HttpRequest> request = GetInstance();
    if (!request) return nullptr;
    request->mRequestContext.SetMethod(HttpMethodPost)
        .SetUrl(url)
        .SetQueryParams(queryParams)
        .SetHeaders(headers)
        .SetBody(body);
    request->mLogComponent = kPostComponent;
    return request;
}

std::unique_ptr<HttpRequest> HttpRequest::GetInstanceForGetMethod(const std::string& url,
                                                                  const HttpKeyValuePairs& headers,
                                                                  const HttpKeyValuePairs& queryParams,
                                                                  const std::string& body, bool needResponseBuffer) {
    if (url.empty()) return nullptr;
    std::unique_ptr<HttpRequest> request = GetInstance();
    if (!request) return nullptr;
    request->mRequestContext.SetMethod(HttpMethodGet)
        .SetUrl(url)
        .SetQueryParams(queryParams)
        .SetHeaders(headers)
        .SetBody(body)
        .SetNeedResponseBuffer(needResponseBuffer);
    request->mLogComponent = kGetComponent;
    return request;
}

std::unique_ptr<HttpRequest> HttpRequest::GetInstanceForDeleteMethod(const std::string& url,
                                                                     const HttpKeyValuePairs& headers,
                                                                     const HttpKeyValuePairs& queryParams) {
    if (url.empty()) return nullptr;
    std::unique_ptr<HttpRequest> request = GetInstance();
    if (!request) return nullptr;
    request->mRequestContext.SetMethod(HttpMethodDelete).SetUrl(url).SetQueryParams(queryParams).SetHeaders(headers);
    request->mLogComponent = kDeleteComponent;
    return request;
}

HttpRequestStatus HttpRequest::SendHttpRequestSync(HttpRestResponseData& response, const int& timeoutSeconds,
                                                   unsigned retries) {
    const char* component = mLogComponent.c_str();
    if (sIsShutdownRequested) {
        RyxLog(RyxLogInfo, component, "SendHttpRequestSync: shutdown requested, request refused");
        return HttpRequestCancelled;
    }
    mRequestContext.SetTimeout(timeoutSeconds);
    {
        std::lock_guard<std::mutex> lock(sInFlightRequestsMutex);
        sInFlightRequests.push_back(this);
    }
    // A shut-down that came between the test above and the registration
    // found the registry without this request: it is cancelled here instead.
    if (sIsShutdownRequested) Cancel();

    HttpRequestStatus status = HttpRequestUnknown;
    unsigned attempts = 0;
    int waitFactor = 1;
    try {
        for (;;) {
            RyxLog(RyxLogInfo, component, "SendHttpRequestSync: sending %s request",
                   mRequestContext.GetMethodAsString().c_str());
            const HttpRequestStatus result = SendHttpRequestSyncInternal();
            response = mRequestContext.GetResponseData();
            status = result;
            if (status != HttpRequestTimeout && status != HttpRequestNetworkError) break;
            if (++attempts > retries) break;
            RyxLog(RyxLogInfo, component, "SendHttpRequestSync: attempt %u failed with %d, retrying", attempts,
                   static_cast<int>(status));

            const int waitSeconds = std::min(2 * waitFactor, kMaxRetryWaitSeconds);
            if (waitFactor < kMaxRetryWaitSeconds) waitFactor *= 2;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
            bool shutDown;
            {
                std::unique_lock<std::mutex> lock(sRetryTerminationMutex);
                shutDown = sRetryTerminationCondition.wait_until(lock, until,
                                                                 [] { return sIsShutdownRequested.load(); });
            }
            if (shutDown) break;
        }
    } catch (const std::exception& e) {
        RyxLog(RyxLogError, component, "SendHttpRequestSync: exception in attempt: %s", e.what());
    } catch (...) {
        RyxLog(RyxLogError, component, "SendHttpRequestSync: unknown exception in attempt");
    }

    {
        std::lock_guard<std::mutex> lock(sInFlightRequestsMutex);
        sInFlightRequests.remove(this);
    }
    RyxLog(RyxLogInfo, component, "SendHttpRequestSync: finished with status %d", static_cast<int>(status));
    return status;
}

int HttpRequest::SetProxyCredentials(const std::string& user, const std::string& password) {
    if (user.empty()) return 1;
    mRequestContext.SetProxyUsername(user).SetProxyPassword(password);
    return 0;
}

HttpRequestStatus HttpRequest::MapHttpCodeToStatusCode(unsigned short httpCode) {
    switch (httpCode) {
        case 400: case 402: case 403: case 405: case 406: case 409: case 412: case 415: case 416:
            return HttpRequestClientError;
        case 401: return HttpRequestAuthenticationRequired;
        case 404: return HttpRequestNotFound;
        case 407: return HttpRequestProxyError;
        case 408: return HttpRequestTimeout;
        case 410: case 411: case 413: case 414: case 417:
            return HttpRequestNetworkError;
        case 429: return HttpRequestTooManyRequests;
        default: break;
    }
    if (httpCode >= 500 && httpCode <= 505) return HttpRequestServerError;
    return HttpRequestSuccess;
}

void HttpRequest::CancelAllRequests() {
    RyxLog(RyxLogInfo, kBaseComponent, "CancelAllRequests: shutting the request layer down");
    {
        std::lock_guard<std::mutex> lock(sRetryTerminationMutex);
        sIsShutdownRequested = true;
    }
    sRetryTerminationCondition.notify_all();
    CancelAllInFlightRequets();
}

void HttpRequest::CancelAllInFlightRequets() {
    std::lock_guard<std::mutex> lock(sInFlightRequestsMutex);
    if (sInFlightRequests.empty()) return;
    RyxLog(RyxLogInfo, kBaseComponent, "CancelAllInFlightRequets: cancelling %zu requests", sInFlightRequests.size());
    for (HttpRequest* request : sInFlightRequests) request->Cancel();
    sInFlightRequests.clear();
}

void HttpRequest::Reset() {
    std::lock_guard<std::mutex> lock(sRetryTerminationMutex);
    sIsShutdownRequested = false;
}

bool FindValueInKeyValuePairs(const HttpKeyValuePairs& pairs, std::string name, std::string& value) {
    for (const auto& [key, text] : pairs) {
        if (key == name) {
            value = text;
            return true;
        }
    }
    return false;
}

}  // namespace tarvo::ryx::internal
