#include "utils/HTTPConnector.h"

#include "utils/HTTPRequestEngine.h"
#include "utils/LibraryLog.h"
#include "utils/StringUtils.h"
#include "utils/URLUtils.h"

namespace AMBRELUtils {

namespace {

const char* const kComponent = "HTTPConnector";

// Header names whose values are credentials or session keys: never logged.
bool isSecretHeader(const std::string& name) {
    std::string lower = StringUtils::ToLower(name);
    return lower == "authorization" || lower == "proxy-authorization" || lower == "x-api-key" || lower == "cookie" ||
           lower == "set-cookie";
}

}  // namespace

std::string HTTPRequestAddress(const HTTPRequest& request) {
    std::string address = request.baseUrl;
    if (request.port != 0) address += ":" + std::to_string(request.port);
    return address + request.resource;
}

std::string LoggableAddress(const std::string& address) {
    static const std::string kKey = "api_key=";
    std::string out = address;
    const size_t query = out.find('?');
    if (query == std::string::npos) return out;
    for (size_t at = out.find(kKey, query); at != std::string::npos; at = out.find(kKey, at + 1)) {
        if (out[at - 1] != '?' && out[at - 1] != '&') continue;
        const size_t start = at + kKey.size();
        size_t end = out.find_first_of("&#", start);
        if (end == std::string::npos) end = out.size();
        out.replace(start, end - start, "***");
    }
    return out;
}

HTTPConnector::HTTPConnector() = default;
HTTPConnector::~HTTPConnector() = default;

void HTTPConnector::setLogger(void* l) { logger = static_cast<ambrel::Logger*>(l); }

bool HTTPConnector::setProxyCredentials(const std::string& userName, const std::string& password) {
    if (userName.empty()) {
        LibLog(logger, ambrel::TRACE, kComponent, "Empty userName while setting proxy credentials for HTTP request");
        return false;
    }
    proxyUserName = userName;
    proxyPassword = password;
    return true;
}

std::string HTTPConnector::AddQueryParamsToUrl(const std::string& url,
                                               const std::multimap<std::string, std::string>& params) {
    return URLUtils::addQueryParamsToUrl(url, params, false);
}

void HTTPConnector::newCancelPortGUID() {
    std::string guid;
    StringUtils::GUIDString(guid);
    cancelPortGUID = guid;
}

HTTPSendResult HTTPConnector::sendHTTPRequest(const HTTPRequest& request,
                                              std::map<std::string, std::string>* responseHeaders,
                                              std::string& responseBody) {
    if (request.baseUrl.empty() || request.method.empty()) {
        LibLog(logger, ambrel::ERROR, kComponent, "Invalid arguments to SendHTTPRequest");
        return kHTTPSendInvalidArguments;
    }
    // Every caller passes a map; without one the headers are simply not returned.
    std::map<std::string, std::string> unused;
    std::map<std::string, std::string>& headers = responseHeaders ? *responseHeaders : unused;

    logRequest(request);

    std::unique_ptr<HTTPMessage> message;
    std::unique_ptr<HTTPResponseHeader> responseHeader;
    auto exchange = [&]() {
        newCancelPortGUID();
        return performHTTPExchange(message, responseHeader, request, headers, responseBody, logger, *this);
    };

    HTTPSendResult result = exchange();
    for (int round = 1; result == kHTTPSendProxyAuthRequired; ++round) {
        responseBody.clear();
        headers.clear();
        if (!message || !responseHeader ||
            !applyAuthenticationCredentials(*message, *responseHeader, proxyUserName, proxyPassword, logger)) {
            result = kHTTPSendFailed;
            break;
        }
        result = exchange();
        if (result == 401) {
            // Server credentials are answered only after the proxy's.
            responseBody.clear();
            if (!applyAuthenticationCredentials(*message, *responseHeader, serverUserName, serverPassword, logger)) {
                result = kHTTPSendFailed;
            } else {
                result = exchange();
            }
            break;
        }
        if (result == kHTTPSendProxyAuthRequired && (proxyUserName.empty() || round == 2)) {
            result = kHTTPSendProxyAuthFailed;
            break;
        }
    }

    logResponse(request, &headers, responseBody);
    return result;
}

void HTTPConnector::logRequest(const HTTPRequest& request) {
    std::string text;
    for (const auto& [name, value] : request.headers) {
        if (isSecretHeader(name)) continue;
        text += name + " : " + value + "\n";
    }
    std::string address = LoggableAddress(HTTPRequestAddress(request));
    LibLog(logger, ambrel::INFO, kComponent,
           "Sending HTTP request message: Method: %s || URL: %s || Timeout: %d || Compression: %s || Request "
           "headers: %s",
           request.method.c_str(), address.c_str(), request.timeoutSeconds, request.compression ? "true" : "false",
           text.c_str());
}

void HTTPConnector::logResponse(const HTTPRequest& request, std::map<std::string, std::string>* responseHeaders,
                                std::string& /*responseBody*/) {
    std::string text;
    if (responseHeaders) {
        for (const auto& [name, value] : *responseHeaders) {
            if (isSecretHeader(name)) continue;
            text += name + " : " + value + "\n";
        }
    }
    std::string address = LoggableAddress(HTTPRequestAddress(request));
    LibLog(logger, ambrel::INFO, kComponent, "Received HTTP response:\nURL = %s\nResponse code = %d\nResponse headers:\n%s",
           address.c_str(), responseCode, text.c_str());
}

}  // namespace AMBRELUtils
