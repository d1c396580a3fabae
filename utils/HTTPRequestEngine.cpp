#include "utils/HTTPRequestEngine.h"

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/LocalMessagePort.h"
#include "platform/PlatformSettings.h"
#include "utils/LibraryLog.h"
#include "utils/StringUtils.h"

namespace AMBRELUtils {

namespace {

const char* const kComponent = "HTTPConnector";
const char* const kCancelPortPrefix = "Cancel Port";
const int32_t kCancelMessageId = 1;

// Stream states reported in the status line, numbered as the platform's.
enum StreamStatus { kStreamOpen = 2, kStreamAtEnd = 5, kStreamError = 7 };
// Error domains reported in the "Stream error" line.
enum ErrorDomain { kDomainPOSIX = 1, kDomainSSL = 3, kDomainHTTP = 4, kDomainNetDB = 12, kDomainOther = 0 };

std::atomic<bool> httpRequestCancelled{false};

// The body of one exchange, held to the request's limit.
struct BodySink {
    std::string body;
    uint64_t limit = kHTTPDefaultMaxResponseBytes;
    bool exceeded = false;
};

uint64_t responseLimit(const HTTPRequest& request) {
    return request.maxResponseBytes ? request.maxResponseBytes : kHTTPDefaultMaxResponseBytes;
}

void httpLog(ambrel::Logger* logger, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
void httpLog(ambrel::Logger* logger, int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LibLogV(logger, level, kComponent, format, args);
    va_end(args);
}

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return StringUtils::ToLower(a) == StringUtils::ToLower(b);
}

bool hasLineBreakOrNul(const std::string& s) { return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; }

// RFC 7230 token characters.
bool isToken(const std::string& s) {
    if (s.empty()) return false;
    for (unsigned char c : s) {
        if (c <= 32 || c >= 127 || std::strchr("\"(),/:;<=>?@[\\]{}", c)) return false;
    }
    return true;
}

std::string doublePercents(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

void reportProxies(ambrel::Logger* logger) {
    platform::SystemProxy proxies = platform::SystemProxy::current();
    char host[1024];
    host[0] = 0;
    int port = 0;
    bool httpOn = readProxySetting(proxies.http, host, port);
    if (httpOn) {
        httpLog(logger, ambrel::INFO, "Proxy Detected - Direct (http)");
        if (host[0] && port != 0) httpLog(logger, ambrel::INFO, "Proxy URL: %s:%d", host, port);
    }
    port = 0;
    bool httpsOn = readProxySetting(proxies.https, host, port);
    if (httpsOn) {
        httpLog(logger, ambrel::INFO, "Proxy Detected - Direct (https)");
        if (host[0] && port != 0) httpLog(logger, ambrel::INFO, "Proxy URL: %s:%d", host, port);
    }
    // Proxy auto-discovery and auto-configuration scripts do not exist here.
    if (!httpOn && !httpsOn) httpLog(logger, ambrel::INFO, "No default proxy present on machine");
}

// Takes the body until it would pass the request's limit; then the transfer stops.
size_t collectBody(char* data, size_t size, size_t count, void* context) {
    auto* sink = static_cast<BodySink*>(context);
    const size_t n = size * count;
    std::string& body = sink->body;
    if (n > sink->limit - body.size()) {
        sink->exceeded = true;
        return 0;
    }
    if (body.size() + n > body.capacity()) {
        // Doubling from a power of two up to the limit itself: the buffer
        // never holds much more than the limit, even while it moves.
        uint64_t capacity = body.capacity() < 65536 ? 65536 : body.capacity();
        while (capacity < body.size() + n) capacity *= 2;
        body.reserve(static_cast<size_t>(std::min<uint64_t>(capacity, sink->limit)));
    }
    body.append(data, n);
    return n;
}

size_t collectHeader(char* data, size_t size, size_t count, void* context) {
    readHTTPHeaderLine(*static_cast<HTTPResponseHeader*>(context), data, size * count);
    return size * count;
}

bool isAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 128) return false;
    return true;
}

// TLS verification failures by the certificate check's reason.
HTTPSendResult tlsResult(long verifyResult, int& platformCode) {
    switch (verifyResult) {
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
            platformCode = -9812;
            return kHTTPSendTLSUnknownRoot;
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
            platformCode = -9813;
            return kHTTPSendTLSNoRoot;
        case X509_V_ERR_CERT_HAS_EXPIRED:
            platformCode = -9814;
            return kHTTPSendTLSExpired;
        default:
            return kHTTPSendOtherError;
    }
}

// Maps a failed transfer to its result; domain and code for the log line.
HTTPSendResult transportResult(CURL* handle, CURLcode code, int& domain, int& platformCode) {
    platformCode = static_cast<int>(code);
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            domain = kDomainNetDB;
            return kHTTPSendResolveError;
        case CURLE_COULDNT_CONNECT:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
            domain = kDomainPOSIX;
            return kHTTPSendPosixError;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP_RETURNED_ERROR:
        case CURLE_BAD_CONTENT_ENCODING:
            domain = kDomainHTTP;
            return kHTTPSendHTTPError;
        case CURLE_PEER_FAILED_VERIFICATION: {
            domain = kDomainSSL;
            long verify = 0;
            curl_easy_getinfo(handle, CURLINFO_SSL_VERIFYRESULT, &verify);
            return tlsResult(verify, platformCode);
        }
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            domain = kDomainSSL;
            return kHTTPSendOtherError;
        default:
            domain = kDomainOther;
            return kHTTPSendOtherError;
    }
}

// Per-exchange transport settings on the call's message.
void prepareTransfer(HTTPMessage& message, curl_slist*& headerList, HTTPResponseHeader& header, BodySink& body,
                     char* errorText) {
    CURL* h = message.handle();
    for (const auto& [name, value] : message.headers()) headerList = curl_slist_append(headerList, (name + ": " + value).c_str());
    // The transport adds no "Expect: 100-continue" of its own.
    headerList = curl_slist_append(headerList, "Expect:");

    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    const std::string* requestBody = message.body();
    if (requestBody) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(requestBody->size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, requestBody->data());
    } else if (message.method() == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    }
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, message.method().c_str());
    curl_easy_setopt(h, CURLOPT_URL, message.address().c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);

    // Full verification of the server's chain and name, always.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    const std::string& extraCA = platform::PlatformSettings::get().caBundle();
    if (!extraCA.empty()) {
        // The extra file is added to, not put in place of, the system's store.
        curl_easy_setopt(h, CURLOPT_CAINFO, extraCA.c_str());
        curl_easy_setopt(h, CURLOPT_CAPATH, "/etc/ssl/certs");
    }

    platform::SystemProxy proxies = platform::SystemProxy::current();
    bool secure = message.address().compare(0, 8, "https://") == 0;
    const platform::ProxySetting& proxy = secure ? proxies.https : proxies.http;
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.enabled ? proxy.url.c_str() : "");
    curl_easy_setopt(h, CURLOPT_NOPROXY, proxies.noProxy.c_str());

    header = HTTPResponseHeader();
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, collectHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &header);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
}

enum class Ending { Done, TimedOut, Cancelled, Failed };

// Runs the transfer on this thread until it ends, the time-out passes or
// id 1 arrives on the cancel port.
Ending runTransfer(CURL* handle, int timeoutSeconds, platform::LocalMessagePort& port, CURLcode& code) {
    CURLM* multi = curl_multi_init();
    if (!multi) return Ending::Failed;
    if (curl_multi_add_handle(multi, handle) != CURLM_OK) {
        curl_multi_cleanup(multi);
        return Ending::Failed;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds > 0 ? timeoutSeconds : 0);
    Ending ending = Ending::TimedOut;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            ending = Ending::Failed;
            break;
        }
        int queued = 0;
        bool done = false;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == handle) {
                code = msg->data.result;
                done = true;
            }
        }
        if (done || running == 0) {
            ending = Ending::Done;
            break;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        curl_waitfd extra{};
        unsigned extraCount = 0;
        if (port.valid()) {
            extra.fd = port.descriptor();
            extra.events = CURL_WAIT_POLLIN;
            extraCount = 1;
        }
        int waitMs = left.count() > 1000 ? 1000 : static_cast<int>(left.count());
        curl_multi_poll(multi, extraCount ? &extra : nullptr, extraCount, waitMs, nullptr);
        if (extraCount && (extra.revents & CURL_WAIT_POLLIN)) {
            int32_t id = 0;
            bool cancel = false;
            while (port.receive(id)) {
                if (id == kCancelMessageId) cancel = true;
            }
            if (cancel) {
                httpRequestCancelled = true;
                port.invalidate();
                ending = Ending::Cancelled;
                break;
            }
        }
    }
    curl_multi_remove_handle(multi, handle);
    curl_multi_cleanup(multi);
    return ending;
}

std::string schemeOf(const std::string& challenge) {
    size_t start = challenge.find_first_not_of(" \t,");
    if (start == std::string::npos) return "";
    size_t end = challenge.find_first_of(" \t,=", start);
    if (end != std::string::npos && challenge[end] == '=') return "";
    return StringUtils::ToLower(challenge.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

// Schemes named by the challenge headers that the transport can answer.
unsigned long offeredSchemes(const HTTPResponseHeader& header, const char* challengeName) {
    unsigned long mask = 0;
    for (const auto& [name, value] : header.fields) {
        if (!equalsIgnoringCase(name, challengeName)) continue;
        // A header may carry several challenges separated by commas.
        size_t pos = 0;
        while (pos <= value.size()) {
            size_t comma = value.find(',', pos);
            std::string scheme = schemeOf(value.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
            if (scheme == "basic") mask |= CURLAUTH_BASIC;
            else if (scheme == "digest") mask |= CURLAUTH_DIGEST;
            else if (scheme == "ntlm") mask |= CURLAUTH_NTLM;
            else if (scheme == "negotiate") mask |= CURLAUTH_NEGOTIATE;
            if (comma == std::string::npos) break;
            pos = comma + 1;
        }
    }
    return mask;
}

}  // namespace

// Keeps the status line and header fields of the last response only:
// interim answers and a proxy's answer to CONNECT come first and are replaced.
void readHTTPHeaderLine(HTTPResponseHeader& header, const char* data, size_t length) {
    std::string line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.compare(0, 5, "HTTP/") == 0) {
        header.fields.clear();
        header.complete = false;
        size_t sp = line.find(' ');
        header.statusCode = sp == std::string::npos ? 0 : std::atol(line.c_str() + sp + 1);
    } else if (line.empty()) {
        header.complete = true;
    } else if (!header.complete) {
        size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            size_t start = value.find_first_not_of(" \t");
            size_t end = value.find_last_not_of(" \t");
            value = start == std::string::npos ? "" : value.substr(start, end - start + 1);
            header.fields.emplace_back(line.substr(0, colon), value);
        }
    }
}

HTTPSendResult takeHTTPAnswer(const HTTPResponseHeader& received, std::string& body, bool tunnelRefused,
                              std::map<std::string, std::string>& responseHeaders, std::string& responseBody,
                              std::unique_ptr<HTTPResponseHeader>& responseHeader, ambrel::Logger* logger) {
    HTTPSendResult result = kHTTPSendSuccess;
    httpLog(logger, ambrel::DEBUG, "HTTP stream status received: %d.", kStreamAtEnd);
    if (received.statusCode == 0) {
        httpLog(logger, ambrel::ERROR, "Unable to get Response Header properties");
    } else {
        responseHeader = std::make_unique<HTTPResponseHeader>(received);
        int status = static_cast<int>(received.statusCode);
        httpLog(logger, ambrel::INFO, "HTTP status code received: %d.", status);
        if (status == 407) {
            result = kHTTPSendProxyAuthRequired;
            httpLog(logger, ambrel::ERROR, "HTTP Request Status code received: 407. The proxy requires authentication.");
        } else if (status >= 400 && status <= 599) {
            result = static_cast<HTTPSendResult>(status);
            httpLog(logger, ambrel::ERROR, "received response code %d", status);
        }

        httpLog(logger, ambrel::DEBUG, "Reading HTTP response header...");
        if (!received.complete) {
            httpLog(logger, ambrel::ERROR, "Response Header is not complete.");
        } else if (received.fields.empty()) {
            httpLog(logger, ambrel::ERROR, "Response Header count is 0.");
        } else {
            for (size_t i = 0; i < received.fields.size(); ++i) {
                const auto& [name, value] = received.fields[i];
                if (!isAscii(name) || !isAscii(value)) {
                    httpLog(logger, ambrel::WARN, "Unable to get HTTP response header key and value at index %d",
                        static_cast<int>(i));
                    continue;
                }
                responseHeaders[name] = value;
            }
        }
    }
    httpLog(logger, ambrel::DEBUG, "Reading HTTP response message...");
    if (tunnelRefused || body.empty()) {
        httpLog(logger, ambrel::ERROR, "Response message is empty");
    } else {
        responseBody = std::move(body);
    }
    return result;
}

void inflateHTTPBody(const std::map<std::string, std::string>& responseHeaders, std::string& responseBody,
                     ambrel::Logger* logger, uint64_t limit) {
    auto encoding = responseHeaders.find("Content-Encoding");
    if (encoding != responseHeaders.end() && encoding->second.find("gzip") != std::string::npos) {
        std::string inflated;
        if (StringUtils::GunzipString(responseBody, inflated,
                                      static_cast<size_t>(std::min<uint64_t>(limit, SIZE_MAX)))) {
            responseBody = inflated;
        } else {
            httpLog(logger, ambrel::WARN, "Some error occured in unzip");
        }
    }
}

HTTPMessage::~HTTPMessage() {
    if (handle_) curl_easy_cleanup(handle_);
}

bool HTTPMessage::create(const std::string& method, const std::string& address) {
    initCurlOnce();
    if (!isToken(method)) return false;
    CURLU* url = curl_url();
    if (!url) return false;
    bool ok = curl_url_set(url, CURLUPART_URL, address.c_str(), 0) == CURLUE_OK;
    char* scheme = nullptr;
    if (ok && curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK) {
        ok = std::strcmp(scheme, "http") == 0 || std::strcmp(scheme, "https") == 0;
        curl_free(scheme);
    } else {
        ok = false;
    }
    curl_url_cleanup(url);
    if (!ok) return false;
    handle_ = curl_easy_init();
    if (!handle_) return false;
    method_ = method;
    address_ = address;
    return true;
}

void HTTPMessage::setHeader(const std::string& name, const std::string& value) {
    for (auto& entry : headers_) {
        if (equalsIgnoringCase(entry.first, name)) {
            entry = {name, value};
            return;
        }
    }
    headers_.emplace_back(name, value);
}

void addHTTPHeader(HTTPMessage& message, const std::string& name, const std::string& value) {
    if (name.empty() || value.empty()) return;
    // A line break would let the text start headers of its own.
    if (hasLineBreakOrNul(name) || hasLineBreakOrNul(value) || !isToken(name)) return;
    message.setHeader(name, value);
}

void addHTTPHeaders(HTTPMessage& message, const HTTPRequest& request) {
    const auto& given = request.headers;
    if (!given.count("User-Agent")) addHTTPHeader(message, "User-Agent", "Lumenfield");
    if (!given.count("Content-Type")) addHTTPHeader(message, "Content-Type", "text/xml; charset=utf-8");
    if (!given.count("Connection")) addHTTPHeader(message, "Connection", "close");
    if (request.compression && !given.count("Accept-Encoding")) addHTTPHeader(message, "Accept-Encoding", "compress, gzip");
    for (const auto& [name, value] : given) addHTTPHeader(message, name, value);
}

bool readProxySetting(const platform::ProxySetting& setting, char* host, int& port) {
    if (!setting.enabled) return false;
    if (!setting.host.empty()) {
        size_t n = setting.host.size() < 1023 ? setting.host.size() : 1023;
        std::memcpy(host, setting.host.data(), n);
        host[n] = 0;
    }
    if (setting.port != 0) port = setting.port;
    return true;
}

bool HTTPRequestCancelled() { return httpRequestCancelled; }

HTTPSendResult performHTTPExchange(std::unique_ptr<HTTPMessage>& message,
                                   std::unique_ptr<HTTPResponseHeader>& responseHeader, const HTTPRequest& request,
                                   std::map<std::string, std::string>& responseHeaders, std::string& responseBody,
                                   ambrel::Logger* logger, HTTPConnector& connector) {
    std::string portName = kCancelPortPrefix + connector.getCancelPortGUID();
    std::string address = HTTPRequestAddress(request);
    httpLog(logger, ambrel::DEBUG, "URL: %s", doublePercents(LoggableAddress(address)).c_str());
    reportProxies(logger);

    if (!message) {
        auto made = std::make_unique<HTTPMessage>();
        if (!made->create(request.method, address)) return kHTTPSendFailed;
        message = std::move(made);
    }
    message->clearHeaders();
    addHTTPHeaders(*message, request);
    message->setBody(nullptr);
    if ((request.method == "PUT" || request.method == "POST") && !request.body.empty()) {
        char length[32];
        std::snprintf(length, sizeof length, "%5d", static_cast<int>(request.body.size()));
        addHTTPHeader(*message, "Content-Length", length);
        message->setBody(&request.body);
    }

    curl_slist* headerList = nullptr;
    HTTPResponseHeader received;
    BodySink sink;
    sink.limit = responseLimit(request);
    char errorText[CURL_ERROR_SIZE] = {0};
    prepareTransfer(*message, headerList, received, sink, errorText);

    // The exchange goes on without a cancel port when one cannot be made.
    platform::LocalMessagePort port(portName);
    CURLcode code = CURLE_OK;
    Ending ending = runTransfer(message->handle(), request.timeoutSeconds, port, code);
    port.invalidate();
    curl_slist_free_all(headerList);
    curl_easy_setopt(message->handle(), CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(message->handle(), CURLOPT_ERRORBUFFER, nullptr);

    if (ending == Ending::Failed) return kHTTPSendFailed;

    // A proxy's refusal of a tunnel is an answer like any other.
    long connectCode = 0;
    curl_easy_getinfo(message->handle(), CURLINFO_HTTP_CONNECTCODE, &connectCode);
    bool tunnelRefused = ending == Ending::Done && code != CURLE_OK && connectCode == 407;

    HTTPSendResult result = kHTTPSendSuccess;
    if (sink.exceeded) {
        httpLog(logger, ambrel::DEBUG, "HTTP stream status received: %d.", kStreamError);
        httpLog(logger, ambrel::ERROR, "Response body exceeds %llu bytes", static_cast<unsigned long long>(sink.limit));
        result = kHTTPSendHTTPError;
    } else if (ending == Ending::TimedOut || ending == Ending::Cancelled ||
        (ending == Ending::Done && code == CURLE_OPERATION_TIMEDOUT)) {
        httpLog(logger, ambrel::DEBUG, "HTTP stream status received: %d.", kStreamOpen);
        result = httpRequestCancelled ? kHTTPSendFailed : kHTTPSendTimedOut;
    } else if (code != CURLE_OK && !tunnelRefused) {
        httpLog(logger, ambrel::DEBUG, "HTTP stream status received: %d.", kStreamError);
        int domain = 0, platformCode = 0;
        result = transportResult(message->handle(), code, domain, platformCode);
        httpLog(logger, ambrel::ERROR, "Stream error: %d, %d", domain, platformCode);
        if (errorText[0]) httpLog(logger, ambrel::DEBUG, "Transport detail: %s", errorText);
    } else {
        result = takeHTTPAnswer(received, sink.body, tunnelRefused, responseHeaders, responseBody, responseHeader,
                                logger);
        if (received.statusCode != 0) connector.responseCode = static_cast<int>(received.statusCode);
    }

    inflateHTTPBody(responseHeaders, responseBody, logger, sink.limit);
    return result;
}

bool applyAuthenticationCredentials(HTTPMessage& message, const HTTPResponseHeader& responseHeader,
                                    const std::string& userName, const std::string& password,
                                    ambrel::Logger* logger) {
    bool proxy = responseHeader.statusCode == 407;
    const char* challengeName = proxy ? "Proxy-Authenticate" : "WWW-Authenticate";
    bool hasChallenge = false;
    for (const auto& field : responseHeader.fields)
        if (equalsIgnoringCase(field.first, challengeName)) hasChallenge = true;
    if (!hasChallenge) {
        httpLog(logger, ambrel::ERROR, "Failed to create authentication object from response in applyAuthenticationCredentials");
        return false;
    }
    unsigned long schemes = offeredSchemes(responseHeader, challengeName);
    if (schemes == 0) {
        // The platform's code for a challenge of an unsupported scheme.
        httpLog(logger, ambrel::ERROR,
            "Failed to create proxy authentication object. Stream error: %d, %d in applyAuthenticationCredentials",
            kDomainHTTP, -1000);
        return false;
    }
    // "domain\user": the transport splits it itself for the schemes with a
    // domain field; the others get the user alone.
    std::string user = userName;
    size_t slash = userName.find('\\');
    bool hasDomainField = (schemes & (CURLAUTH_NTLM | CURLAUTH_NEGOTIATE)) != 0;
    if (slash != std::string::npos && !hasDomainField) user = userName.substr(slash + 1);

    CURL* h = message.handle();
    CURLcode rc;
    if (proxy) {
        rc = curl_easy_setopt(h, CURLOPT_PROXYAUTH, schemes);
        if (rc == CURLE_OK) rc = curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, user.c_str());
        if (rc == CURLE_OK) rc = curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, password.c_str());
    } else {
        rc = curl_easy_setopt(h, CURLOPT_HTTPAUTH, schemes);
        if (rc == CURLE_OK) rc = curl_easy_setopt(h, CURLOPT_USERNAME, user.c_str());
        if (rc == CURLE_OK) rc = curl_easy_setopt(h, CURLOPT_PASSWORD, password.c_str());
    }
    if (rc != CURLE_OK) {
        httpLog(logger, ambrel::ERROR,
            "Failed to apply credentials to authenticate. Stream error: %d, %d in applyAuthenticationCredentials",
            kDomainOther, static_cast<int>(rc));
        return false;
    }
    return true;
}

}  // namespace AMBRELUtils
