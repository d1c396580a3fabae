#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace ambrel {
class Logger;
}

namespace AMBRELUtils {

class HTTPMessage;
struct HTTPResponseHeader;
class HTTPConnector;

// One request, filled field by field by the caller.
struct HTTPRequest {
    // Scheme and host, or the whole address.
    std::string baseUrl;
    // Path and query; may be empty when baseUrl holds everything.
    std::string resource;
    // Sent as it is.
    std::string method;
    // Extra request headers; keys compare byte by byte.
    std::map<std::string, std::string> headers;
    // Sent only when method is exactly "POST" or "PUT".
    std::string body;
    // How long the whole exchange may take.
    int32_t timeoutSeconds = 0;
    // Not 0: ":" and the port are put between baseUrl and resource.
    int32_t port = 0;
    // Ask the server for a compressed answer.
    bool compression = false;
    // Most body bytes kept, received or inflated; 0: kHTTPDefaultMaxResponseBytes.
    uint64_t maxResponseBytes = 0;
};

// Far above what the services this client talks to ever answer.
constexpr uint64_t kHTTPDefaultMaxResponseBytes = 16ull * 1024 * 1024;

// Result of sendHTTPRequest: one of the values below, or the HTTP status
// (400-599, 407 excepted) of an error answer.
using HTTPSendResult = unsigned int;
enum : HTTPSendResult {
    kHTTPSendSuccess = 0,
    kHTTPSendTimedOut = 2,
    kHTTPSendInvalidArguments = 4,
    kHTTPSendFailed = 5,
    kHTTPSendPosixError = 65,
    kHTTPSendResolveError = 66,
    kHTTPSendNetServicesError = 67,
    kHTTPSendHTTPError = 68,
    kHTTPSendSystemConfigError = 69,
    kHTTPSendOtherError = 70,
    kHTTPSendTLSUnknownRoot = 97,
    kHTTPSendTLSNoRoot = 98,
    kHTTPSendTLSExpired = 99,
    kHTTPSendProxyAuthRequired = 190,
    kHTTPSendProxyAuthFailed = 191,
};

// The request address: baseUrl, then ":port" when port is not 0, then resource.
std::string HTTPRequestAddress(const HTTPRequest& request);
// The address as a log may show it: the values of key parameters of its
// query ("api_key") replaced by "***".
std::string LoggableAddress(const std::string& address);

// Small blocking HTTP client. Each send runs wholly on the calling thread and
// returns when the exchange has finished, failed, timed out or been
// cancelled; redirects are never followed. Not shared between threads.
//
// A running exchange is cancelled by sending message id 1 to the local port
// "Cancel Port" + getCancelPortGUID(). The cancel is remembered for the whole
// process: from then on every time-out of any connector reports 5, not 2.
class HTTPConnector {
public:
    HTTPConnector();
    ~HTTPConnector();

    // An ambrel::Logger or null; not owned.
    void setLogger(void* logger);
    // An empty user name changes nothing and gives false; an empty password is allowed.
    bool setProxyCredentials(const std::string& userName, const std::string& password);

    // Appends every parameter in key order; an existing one is never replaced.
    static std::string AddQueryParamsToUrl(const std::string& url, const std::multimap<std::string, std::string>& params);

    // responseHeaders must be given. On a failed exchange the header map and
    // the body are left as they were.
    HTTPSendResult sendHTTPRequest(const HTTPRequest& request, std::map<std::string, std::string>* responseHeaders,
                                   std::string& responseBody);

    // Status of the last answer received by this connector; 0 until one arrives.
    int getHTTPResponseCode() const { return responseCode; }
    std::string getCancelPortGUID() const { return cancelPortGUID; }

    void logRequest(const HTTPRequest& request);
    void logResponse(const HTTPRequest& request, std::map<std::string, std::string>* responseHeaders,
                     std::string& responseBody);

private:
    friend HTTPSendResult performHTTPExchange(std::unique_ptr<HTTPMessage>& message,
                                              std::unique_ptr<HTTPResponseHeader>& responseHeader,
                                              const HTTPRequest& request,
                                              std::map<std::string, std::string>& responseHeaders,
                                              std::string& responseBody, ambrel::Logger* logger,
                                              HTTPConnector& connector);
    void newCancelPortGUID();

    std::string proxyUserName;
    std::string proxyPassword;
    ambrel::Logger* logger = nullptr;
    std::string cancelPortGUID;
    // Answered to a server's own challenge; nothing sets them.
    std::string serverUserName;
    std::string serverPassword;
    int responseCode = 0;
};

}  // namespace AMBRELUtils
