#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "identity/frame/HttpUtils.h"
#include "identity/frame/RyxErrorContext.h"

namespace tarvo::ryx::internal {

enum HttpRequestMethod : int32_t {
    HttpMethodPost = 0,
    HttpMethodGet = 1,
    HttpMethodPut = 2,  // no factory makes one
    HttpMethodDelete = 3,
    HttpMethodUnset = 255,
};

// The outcome of one request; the numbers are compared by callers and sent
// in telemetry. 2, 4, 10 and 11 are not used.
enum HttpRequestStatus : int32_t {
    HttpRequestSuccess = 0,
    HttpRequestInvalidRequest = 1,
    HttpRequestNetworkError = 3,
    HttpRequestInternalError = 5,
    HttpRequestTimeout = 6,
    HttpRequestCancelled = 7,
    HttpRequestProxyError = 8,
    HttpRequestAuthenticationRequired = 9,
    HttpRequestClientError = 12,
    HttpRequestNotFound = 13,
    HttpRequestTooManyRequests = 14,
    HttpRequestServerError = 15,
    HttpRequestUnknown = 16,
};

// The result of one request, copied by value.
struct HttpRestResponseData {
    HttpRequestStatus mStatus = HttpRequestUnknown;
    // 65535 while no answer has arrived.
    uint16_t mHttpCode = 65535;
    HttpKeyValuePairs mResponseHeaders;
    // Byte for byte; may hold zero bytes.
    std::string mResponseBody;
    // A second copy of the body, only with the need-response-buffer flag.
    std::string mResponseBuffer;
    RyxErrorInfo mErrorInfo;
};

// The settings of one request and the record of its last attempt. Setters
// return the context so that calls chain.
class HttpRequestContext {
public:
    HttpRequestContext& SetMethod(const HttpRequestMethod& method);
    HttpRequestMethod GetMethod() const { return mMethod; }
    // The URL without its query string.
    HttpRequestContext& SetUrl(const std::string& url);
    const std::string& GetUrl() const { return mUrl; }
    HttpRequestContext& SetHeaders(const HttpKeyValuePairs& headers);
    const HttpKeyValuePairs& GetHeaders() const { return mHeaders; }
    HttpRequestContext& SetBody(const std::string& body);
    const std::string& GetBody() const { return mBody; }
    HttpRequestContext& SetQueryParams(const HttpKeyValuePairs& params);
    const HttpKeyValuePairs& GetQueryParameters() const { return mQueryParams; }
    HttpRequestContext& SetTimeout(const int& seconds);
    const int& GetTimeout() const { return mTimeout; }
    HttpRequestContext& SetResponseData(const HttpRestResponseData& data);
    const HttpRestResponseData& GetResponseData() const { return mResponseData; }
    HttpRequestContext& SetProxyUsername(const std::string& user);
    const std::string& GetProxyUsername() const { return mProxyUser; }
    HttpRequestContext& SetProxyPassword(const std::string& password);
    const std::string& GetProxyPassword() const { return mProxyPassword; }
    HttpRequestContext& SetNeedResponseBuffer(bool need);
    bool GetNeedResponseBuffer() const { return mNeedResponseBuffer; }

    // "POST", "GET", "PUT", "DELETE", else "UNKNOWN".
    std::string GetMethodAsString() const;
    // Accepts every request (0).
    int ValidateHttpRequest() const { return 0; }

private:
    HttpRequestMethod mMethod = HttpMethodUnset;
    std::string mUrl;
    HttpKeyValuePairs mHeaders;
    std::string mBody;
    HttpKeyValuePairs mQueryParams;
    int mTimeout = 60;
    HttpRestResponseData mResponseData;
    bool mNeedResponseBuffer = false;
    std::string mProxyUser;
    std::string mProxyPassword;
};

// One SDK request, sent synchronously on the caller's thread. The base adds
// the bounded retries, the registry of requests in flight and the shut-down
// flag around the single attempt of the transport below it.
//
// Lock order: the registry lock, then a request's own lock or the logger's
// lock. The retry lock is never held with the registry lock.
class HttpRequest {
public:
    virtual ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // The transport's request with default settings.
    static std::unique_ptr<HttpRequest> GetInstance();
    // Each gives an empty pointer for an empty URL.
    static std::unique_ptr<HttpRequest> GetInstanceForPostMethod(const std::string& url,
                                                                 const HttpKeyValuePairs& headers,
                                                                 const HttpKeyValuePairs& queryParams,
                                                                 const std::string& body);
    static std::unique_ptr<HttpRequest> GetInstanceForGetMethod(const std::string& url,
                                                                const HttpKeyValuePairs& headers,
                                                                const HttpKeyValuePairs& queryParams,
                                                                const std::string& body, bool needResponseBuffer);
    static std::unique_ptr<HttpRequest> GetInstanceForDeleteMethod(const std::string& url,
                                                                   const HttpKeyValuePairs& headers,
                                                                   const HttpKeyValuePairs& queryParams);

    // At most retries + 1 attempts; network failures and time-outs are
    // retried after 2, 4, 5, 5 ... seconds. While shut down: 7 at once, and
    // response untouched.
    HttpRequestStatus SendHttpRequestSync(HttpRestResponseData& response, const int& timeoutSeconds,
                                          unsigned retries);
    // 1 and nothing changed for an empty user name, else 0.
    int SetProxyCredentials(const std::string& user, const std::string& password);
    static HttpRequestStatus MapHttpCodeToStatusCode(unsigned short httpCode);

    // Shuts the layer down: ends every retry wait and cancels every request
    // in flight; later requests answer 7 until Reset.
    static void CancelAllRequests();
    static void CancelAllInFlightRequets();
    static void Reset();

    // From any thread: the running attempt ends soon with 7, and so does every later one.
    virtual void Cancel() = 0;

    HttpRequestContext& GetRequestContext() { return mRequestContext; }
    const RyxErrorInfo& GetErrorInfo() const { return mErrorInfo; }

protected:
    HttpRequest();

    // One transfer with the settings; 7 without sending once cancelled.
    virtual HttpRequestStatus SendHttpRequestSyncInternal() = 0;

    RyxErrorInfo mErrorInfo;
    std::string mLogComponent;
    HttpRequestContext mRequestContext;
    std::atomic<bool> mIsCancelled{false};

private:
    static std::list<HttpRequest*> sInFlightRequests;
    static std::mutex sInFlightRequestsMutex;
    static std::condition_variable sRetryTerminationCondition;
    static std::mutex sRetryTerminationMutex;
    static std::atomic<bool> sIsShutdownRequested;
};

// The value of the first pair named exactly name (case-sensitive); false and
// value untouched when none is.
bool FindValueInKeyValuePairs(const HttpKeyValuePairs& pairs, std::string name, std::string& value);

}  // namespace tarvo::ryx::internal
