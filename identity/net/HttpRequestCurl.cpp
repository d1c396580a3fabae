#include "identity/net/HttpRequestCurl.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "identity/frame/RyxLog.h"
#include "identity/net/HttpResponseHeaderReader.h"
#include "identity/platform/StringUtils.h"
#include "platform/PlatformSettings.h"
#include "platform/SystemProxy.h"

namespace tarvo::ryx::internal {

std::unique_ptr<HttpRequest> HttpRequest::GetInstance() { return std::make_unique<HttpRequestCurl>(); }

namespace {

const char* const kDelegateComponent = "HttpRequestDelegate";
const char* const kCancelComponent = "HTTPRequestMac";
const char* const kAttempt = "SendHttpRequestSyncInternal";
constexpr long kMaxRedirects = 16;
constexpr int kMaxTimeoutSeconds = 1000000;

void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool HoldsLineBreakOrNul(const std::string& text) {
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// A pair that cannot be put on the wire as one header line of its own.
bool IsSendableHeader(const std::string& name, const std::string& value) {
    if (name.empty() || name.find(':') != std::string::npos) return false;
    if (HoldsLineBreakOrNul(name) || HoldsLineBreakOrNul(value)) return false;
    return StringUtils::IsValidUTF8(name) && StringUtils::IsValidUTF8(value);
}

// The header lines for libcurl: the settings' pairs, then "Content-Length";
// a later pair of a name replaces the value of the earlier one in its place.
std::vector<std::string> BuildHeaderLines(const HttpKeyValuePairs& headers, size_t bodyLength) {
    HttpKeyValuePairs pairs;
    auto add = [&pairs](const std::string& name, const std::string& value) {
        for (auto& pair : pairs) {
            if (pair.first == name) {
                pair.second = value;
                return;
            }
        }
        pairs.emplace_back(name, value);
    };
    for (const auto& [name, value] : headers) {
        if (IsSendableHeader(name, value)) add(name, value);
    }
    add("Content-Length", std::to_string(bodyLength));

    std::vector<std::string> lines;
    for (const auto& [name, value] : pairs) {
        // "Name;" is libcurl's form for a header with an empty value ("Name:" would remove it).
        lines.push_back(value.empty() ? name + ";" : name + ": " + value);
    }
    // Empty forms remove what libcurl would add of its own; they are never sent.
    lines.push_back("Expect:");
    lines.push_back("Accept:");
    lines.push_back("Content-Type:");
    return lines;
}

struct Collected {
    HttpResponseHeaderReader headers;
    std::string body;
};

size_t OnHeaderLine(char* data, size_t size, size_t count, void* context) {
    static_cast<Collected*>(context)->headers.AddLine(data, size * count);
    return size * count;
}

size_t OnBodyData(char* data, size_t size, size_t count, void* context) {
    const size_t bytes = size * count;
    static_cast<Collected*>(context)->body.append(data, bytes);
    RyxLog(RyxLogInfo, kDelegateComponent, "URLSessionDataTask didReceiveData %lu bytes",
           static_cast<unsigned long>(bytes));
    return bytes;
}

// Failures by kind: connection-level 3, time-out 6, proxy 8, anything else 16.
HttpRequestStatus StatusOfTransferError(CURLcode code, long connectCode) {
    if (connectCode >= 300) return HttpRequestProxyError;
    switch (code) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_TOO_MANY_REDIRECTS:
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return HttpRequestNetworkError;
        case CURLE_OPERATION_TIMEDOUT:
            return HttpRequestTimeout;
        case CURLE_ABORTED_BY_CALLBACK:
            return HttpRequestCancelled;
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_PROXY:
            return HttpRequestProxyError;
        default:
            return HttpRequestUnknown;
    }
}

bool ApplyOptions(CURL* h, const std::string& method, const std::string& url, const std::string& body,
                  curl_slist* headerList, long timeout, const HttpRequestContext& settings, Collected& collected,
                  char* errorText) {
    CURLcode rc = CURLE_OK;
    auto set = [&rc](CURLcode result) {
        if (rc == CURLE_OK) rc = result;
    };
    set(curl_easy_setopt(h, CURLOPT_URL, url.c_str()));
    set(curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str()));
    if (!body.empty()) {
        set(curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())));
        set(curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data()));
    }
    set(curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList));
    set(curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)));
    // Redirects are followed here, not by libcurl: only within the origin.
    set(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L));
    set(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"));
    set(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(h, CURLOPT_NOPROGRESS, 1L));
    set(curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText));

    // Connect within t, no byte for t seconds ends the transfer, 2 x t in all.
    set(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, timeout));
    set(curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L));
    set(curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, timeout));
    set(curl_easy_setopt(h, CURLOPT_TIMEOUT, 2 * timeout));

    // Full verification of the server's chain and name, always.
    set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L));
    set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L));
    const std::string& extraCA = platform::PlatformSettings::get().caBundle();
    if (!extraCA.empty()) {
        // Added to the system's store, not put in its place.
        set(curl_easy_setopt(h, CURLOPT_CAINFO, extraCA.c_str()));
        set(curl_easy_setopt(h, CURLOPT_CAPATH, "/etc/ssl/certs"));
    }

    const platform::SystemProxy proxies = platform::SystemProxy::current();
    const bool secure = url.compare(0, 8, "https://") == 0;
    const platform::ProxySetting& proxy = secure ? proxies.https : proxies.http;
    set(curl_easy_setopt(h, CURLOPT_PROXY, proxy.enabled ? proxy.url.c_str() : ""));
    set(curl_easy_setopt(h, CURLOPT_NOPROXY, proxies.noProxy.c_str()));
    if (!settings.GetProxyUsername().empty()) {
        set(curl_easy_setopt(h, CURLOPT_PROXYAUTH, CURLAUTH_ANY));
        set(curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, settings.GetProxyUsername().c_str()));
        set(curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, settings.GetProxyPassword().c_str()));
    }
    // The proxy's own answer to CONNECT is not the server's response.
    set(curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));

    set(curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeaderLine));
    set(curl_easy_setopt(h, CURLOPT_HEADERDATA, &collected));
    set(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBodyData));
    set(curl_easy_setopt(h, CURLOPT_WRITEDATA, &collected));
    return rc == CURLE_OK;
}

// An address's origin as compared: scheme and host in lower case, the port
// with the scheme's default filled in. ok false when it is no URL.
struct Origin {
    bool ok = false;
    std::string scheme;
    std::string host;
    std::string port;
    bool operator==(const Origin& other) const {
        return ok && other.ok && scheme == other.scheme && host == other.host && port == other.port;
    }
    std::string Text() const { return scheme + "://" + host + (port.empty() ? "" : ":" + port); }
};

Origin OriginOf(const std::string& url) {
    Origin origin;
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return origin;
    const auto part = [&parsed](CURLUPart which, unsigned flags, std::string& out) {
        char* text = nullptr;
        if (curl_url_get(parsed.get(), which, &text, flags) != CURLUE_OK) return which == CURLUPART_PORT;
        out = text;
        curl_free(text);
        std::transform(out.begin(), out.end(), out.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return true;
    };
    origin.ok = part(CURLUPART_SCHEME, 0, origin.scheme) && part(CURLUPART_HOST, 0, origin.host) &&
                part(CURLUPART_PORT, CURLU_DEFAULT_PORT, origin.port);
    return origin;
}

}  // namespace

bool IsSameOrigin(const std::string& from, const std::string& to) { return OriginOf(from) == OriginOf(to); }

namespace {

bool IsFollowedRedirect(long httpCode) {
    return httpCode == 301 || httpCode == 302 || httpCode == 303 || httpCode == 307 || httpCode == 308;
}

void PushTransferError(RyxErrorInfo& info, CURLcode code) {
    info.push(RyxModuleHttp, static_cast<long long>(code), curl_easy_strerror(code));
}

}  // namespace

HttpRequestCurl::~HttpRequestCurl() = default;

HttpRequestStatus HttpRequestCurl::SendHttpRequestSyncInternal() {
    InitCurlOnce();
    const char* component = mLogComponent.c_str();
    HttpRestResponseData record;
    // Set once the attempt got as far as its transfer objects: from then on
    // the request's error record is the attempt's own.
    bool reachedSession = false;

    // Released in this order on every way out, exceptions included.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multiHandle(nullptr, curl_multi_cleanup);
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easyHandle(nullptr, curl_easy_cleanup);
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    struct SessionGuard {
        HttpRequestCurl& self;
        CURLM*& multi;
        CURL*& easy;
        ~SessionGuard() {
            {
                std::lock_guard<std::mutex> lock(self.mSessionMutex);
                self.mSession = nullptr;
            }
            if (multi && easy) curl_multi_remove_handle(multi, easy);
        }
    } guard{*this, multi, easy};
    Collected collected;
    char errorText[CURL_ERROR_SIZE] = {0};

    auto attempt = [&]() -> HttpRequestStatus {
        if (mRequestContext.ValidateHttpRequest() != 0) return HttpRequestInvalidRequest;

        std::string url = mRequestContext.GetUrl();
        if (!mRequestContext.GetQueryParameters().empty()) {
            try {
                std::string query;
                StringUtils::ConvertPairVectorToQueryString(&mRequestContext.GetQueryParameters(), query);
                url += "?" + query;
            } catch (const std::exception&) {
                RyxLog(RyxLogError, component, "Exception thrown in %s", kAttempt);
            }
        }
        RyxLog(RyxLogInfo, component, "%s: Calling endpoint %s", kAttempt, url.c_str());

        const std::string method = mRequestContext.GetMethodAsString();
        if (url.find('\0') != std::string::npos || !StringUtils::IsValidUTF8(url)) {
            RyxLog(RyxLogError, component, "%s Failed, URL or Request method is nil", kAttempt);
            return HttpRequestInternalError;
        }

        easyHandle.reset(curl_easy_init());
        easy = easyHandle.get();
        if (!easy) {
            RyxLog(RyxLogError, component, "%s Failed, URL Request creation failed", kAttempt);
            return HttpRequestInternalError;
        }

        const std::string& fullBody = mRequestContext.GetBody();
        // Only the text up to the first zero byte is sent, and counted.
        const std::string body(fullBody.c_str());
        for (const std::string& line : BuildHeaderLines(mRequestContext.GetHeaders(), body.size())) {
            curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
            if (!grown) {
                RyxLog(RyxLogError, component, "%s Failed, Request header mutable dictionary creation failed",
                       kAttempt);
                return HttpRequestInternalError;
            }
            headers.release();
            headers.reset(grown);
        }
        if (!StringUtils::IsValidUTF8(body)) {
            RyxLog(RyxLogError, component, "%s Failed, Request body encoding failed", kAttempt);
            return HttpRequestInternalError;
        }

        // libcurl refuses limits beyond about 24 days; a request never needs them.
        const long timeout = std::clamp(mRequestContext.GetTimeout(), 0, kMaxTimeoutSeconds);
        reachedSession = true;
        multiHandle.reset(curl_multi_init());
        multi = multiHandle.get();
        if (!multi || !ApplyOptions(easy, method, url, body, headers.get(), timeout, mRequestContext, collected,
                                    errorText)) {
            RyxLog(RyxLogError, component, "%s Failed, URL session creation failed", kAttempt);
            return HttpRequestInternalError;
        }
        if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
            easy = nullptr;  // not added, so not to be removed
            RyxLog(RyxLogError, component, "%s Failed, URL session data task creation failed", kAttempt);
            return HttpRequestInternalError;
        }
        bool cancelled;
        {
            std::lock_guard<std::mutex> lock(mSessionMutex);
            cancelled = mIsCancelled;
            if (!cancelled) mSession = multi;
        }
        if (cancelled) {
            // Logged outside the request's lock: the logger's lock is never taken inside it.
            RyxLog(RyxLogError, component, "%s Failed, Request has been cancelled", kAttempt);
            return HttpRequestCancelled;
        }

        // The transport's own limits end each transfer first; this one only
        // guards against a transfer that never reports its end. Both cover
        // every hop of a redirected request together.
        using SteadyClock = std::chrono::steady_clock;
        const auto started = SteadyClock::now();
        const auto deadline = started + std::chrono::seconds(2 * timeout + 1);
        enum class Ending { Done, Cancelled, TimedOut, Failed, Refused } ending = Ending::Failed;
        CURLcode code = CURLE_OK;
        std::string target = url;
        long hops = 0;
        long redirectCode = 0;
        Origin refusedOrigin;
        for (;;) {
            for (;;) {
                if (mIsCancelled) {
                    ending = Ending::Cancelled;
                    break;
                }
                int running = 0;
                if (curl_multi_perform(multi, &running) != CURLM_OK) break;
                int queued = 0;
                bool done = false;
                while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
                    if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
                        code = msg->data.result;
                        done = true;
                    }
                }
                if (done || running == 0) {
                    ending = Ending::Done;
                    break;
                }
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
                if (left.count() <= 0) {
                    ending = Ending::TimedOut;
                    break;
                }
                curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::min<long long>(left.count(), INT_MAX)),
                                nullptr);
            }
            long hopCode = 0;
            char* next = nullptr;
            if (ending != Ending::Done || code != CURLE_OK) break;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &hopCode);
            if (!IsFollowedRedirect(hopCode) || curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &next) != CURLE_OK ||
                !next)
                break;
            // A body or its headers never go to another origin, nor from
            // https to http: such a target is not contacted.
            if (!IsSameOrigin(target, next)) {
                ending = Ending::Refused;
                redirectCode = hopCode;
                refusedOrigin = OriginOf(next);
                break;
            }
            if (++hops > kMaxRedirects) {
                code = CURLE_TOO_MANY_REDIRECTS;
                break;
            }
            target = next;
            const auto spentMs =
                std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - started).count();
            const long long leftMs = 2000LL * timeout - spentMs;
            if (timeout > 0 && leftMs <= 0) {
                ending = Ending::TimedOut;
                break;
            }
            RyxLog(RyxLogInfo, component, "%s: redirect %ld within the origin followed", kAttempt, hops);
            collected.body.clear();
            curl_multi_remove_handle(multi, easy);
            bool restarted = curl_easy_setopt(easy, CURLOPT_URL, target.c_str()) == CURLE_OK;
            if (timeout > 0)
                restarted = restarted &&
                            curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(leftMs)) == CURLE_OK;
            if (!restarted || curl_multi_add_handle(multi, easy) != CURLM_OK) {
                easy = nullptr;  // not added, so not to be removed
                ending = Ending::Failed;
                break;
            }
        }
        {
            std::lock_guard<std::mutex> lock(mSessionMutex);
            mSession = nullptr;
        }

        long httpCode = 0;
        long connectCode = 0;
        curl_easy_getinfo(easyHandle.get(), CURLINFO_RESPONSE_CODE, &httpCode);
        curl_easy_getinfo(easyHandle.get(), CURLINFO_HTTP_CONNECTCODE, &connectCode);
        // A refused redirect is no answer of the service.
        if (ending == Ending::Refused) httpCode = 0;
        if (httpCode > 0) {
            record.mHttpCode = static_cast<uint16_t>(std::min(httpCode, 65535L));
            record.mResponseHeaders = collected.headers.Headers();
            RyxLog(RyxLogError, kDelegateComponent, "Received Response with status %ld", httpCode);
        }

        record.mStatus = HttpRequestSuccess;
        CURLcode failure = CURLE_OK;
        switch (ending) {
            case Ending::Done:
                failure = code;
                if (code != CURLE_OK) record.mStatus = StatusOfTransferError(code, connectCode);
                break;
            case Ending::Cancelled:
                failure = CURLE_ABORTED_BY_CALLBACK;
                record.mStatus = HttpRequestCancelled;
                break;
            case Ending::TimedOut:
                failure = CURLE_OPERATION_TIMEDOUT;
                record.mStatus = HttpRequestTimeout;
                break;
            case Ending::Failed:
                failure = CURLE_FAILED_INIT;
                record.mStatus = HttpRequestUnknown;
                break;
            case Ending::Refused:
                // Only the origin is named: the target's path or query may hold what the request carried.
                RyxLog(RyxLogError, component, "%s Failed, redirect to another origin refused: %s", kAttempt,
                       refusedOrigin.ok ? refusedOrigin.Text().c_str() : "an address of no HTTP origin");
                record.mStatus = HttpRequestUnknown;
                record.mErrorInfo.push(RyxModuleHttp, redirectCode, "Redirect to another origin refused");
                break;
        }
        if (failure != CURLE_OK) {
            RyxLog(RyxLogError, kDelegateComponent, "URL Session became didCompleteWithError : %s (%s)",
                   curl_easy_strerror(failure), errorText);
            PushTransferError(record.mErrorInfo, failure);
        }
        if (collected.body.empty()) {
            RyxLog(RyxLogError, kDelegateComponent, "Got empty response");
        } else {
            record.mResponseBody = std::move(collected.body);
        }

        HttpRequestStatus result = record.mStatus;
        if (result == HttpRequestSuccess) {
            result = MapHttpCodeToStatusCode(record.mHttpCode);
            record.mStatus = result;
        }
        if (mRequestContext.GetNeedResponseBuffer()) record.mResponseBuffer = record.mResponseBody;
        mRequestContext.SetResponseData(record);
        return result;
    };

    const HttpRequestStatus status = attempt();
    if (reachedSession) mErrorInfo = record.mErrorInfo;

    if (record.mHttpCode >= 400 && record.mHttpCode <= 599) {
        mErrorInfo.push(RyxModuleHttp, RyxContext::ConvertHttpResponeToSystemCode(record.mHttpCode),
                        record.mHttpCode, "HTTP Response Error:" + std::to_string(record.mHttpCode));
    }
    // Every attempt replaces the thread's last HTTP error, an empty one included.
    const RyxContext context(RyxContext::CurrentThread());
    context.ClearLastError(RyxModuleHttp);
    context.ReportHttpLastError(mErrorInfo);
    return status;
}

void HttpRequestCurl::Cancel() {
    RyxLog(RyxLogInfo, kCancelComponent, "%s: invoked", "Cancel");
    std::lock_guard<std::mutex> lock(mSessionMutex);
    // The flag first: the woken transfer loop must find it set.
    mIsCancelled = true;
    if (mSession) curl_multi_wakeup(mSession);
}

}  // namespace tarvo::ryx::internal
