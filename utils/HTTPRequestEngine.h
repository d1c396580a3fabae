#pragma once

// The inside of HTTPConnector::sendHTTPRequest: one exchange on libcurl,
// driven on the calling thread, and the pieces the authentication retries use.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/SystemProxy.h"
#include "utils/HTTPConnector.h"

typedef void CURL;

namespace AMBRELUtils {

// The request message of one sendHTTPRequest call. Made by its first
// exchange and reused by every re-send, so that credentials applied to it
// stay on it.
class HTTPMessage {
public:
    HTTPMessage() = default;
    ~HTTPMessage();
    HTTPMessage(const HTTPMessage&) = delete;
    HTTPMessage& operator=(const HTTPMessage&) = delete;

    // False when the address is not an http or https address or the method
    // is not a plain token.
    bool create(const std::string& method, const std::string& address);

    // Replaces a header of the same name, ignoring case.
    void setHeader(const std::string& name, const std::string& value);
    void clearHeaders() { headers_.clear(); }
    const std::vector<std::pair<std::string, std::string>>& headers() const { return headers_; }
    // Not copied: the text must outlive the exchange.
    void setBody(const std::string* body) { body_ = body; }
    const std::string* body() const { return body_; }

    const std::string& method() const { return method_; }
    const std::string& address() const { return address_; }
    CURL* handle() const { return handle_; }

private:
    CURL* handle_ = nullptr;
    std::string method_;
    std::string address_;
    std::vector<std::pair<std::string, std::string>> headers_;
    const std::string* body_ = nullptr;
};

// Status line and headers of the last completed exchange of a call, in the
// order received.
struct HTTPResponseHeader {
    long statusCode = 0;
    bool complete = false;
    std::vector<std::pair<std::string, std::string>> fields;
};

// Sets the header when both name and value are non-empty (and hold no line
// breaks), replacing one of the same name.
void addHTTPHeader(HTTPMessage& message, const std::string& name, const std::string& value);
// The defaults, each unless request.headers holds that exact key, then every
// entry of request.headers in key order.
void addHTTPHeaders(HTTPMessage& message, const HTTPRequest& request);

HTTPSendResult performHTTPExchange(std::unique_ptr<HTTPMessage>& message,
                                   std::unique_ptr<HTTPResponseHeader>& responseHeader, const HTTPRequest& request,
                                   std::map<std::string, std::string>& responseHeaders, std::string& responseBody,
                                   ambrel::Logger* logger, HTTPConnector& connector);

// One header line as the transport hands it over (the status line, a field,
// or the empty line that ends the block), into the header of the exchange.
void readHTTPHeaderLine(HTTPResponseHeader& header, const char* data, size_t length);

// The answer of an exchange the transport completed: the result by its
// status line (407 and 400-599), the ASCII header fields into
// responseHeaders, the body into responseBody unless it is empty or a
// refused tunnel's, and a copy of the header in responseHeader for the
// authentication retries. No network: the parse of what the server sent.
HTTPSendResult takeHTTPAnswer(const HTTPResponseHeader& received, std::string& body, bool tunnelRefused,
                              std::map<std::string, std::string>& responseHeaders, std::string& responseBody,
                              std::unique_ptr<HTTPResponseHeader>& responseHeader, ambrel::Logger* logger);

// Inflates the body in place when Content-Encoding names gzip; a body that
// does not inflate whole within limit bytes stays as it was.
void inflateHTTPBody(const std::map<std::string, std::string>& responseHeaders, std::string& responseBody,
                     ambrel::Logger* logger, uint64_t limit = kHTTPDefaultMaxResponseBytes);

// Answers the challenge of responseHeader (a 407 for the proxy, a 401 for
// the server) with the credentials on the message; "domain\user" reaches the
// domain field of schemes that have one.
bool applyAuthenticationCredentials(HTTPMessage& message, const HTTPResponseHeader& responseHeader,
                                    const std::string& userName, const std::string& password,
                                    ambrel::Logger* logger);

// Enabled flag of one proxy setting; copies its host (at most 1023 bytes)
// into host and its port, when it has them.
bool readProxySetting(const platform::ProxySetting& setting, char* host, int& port);

// Set once any exchange of the process has been cancelled; never cleared.
bool HTTPRequestCancelled();

}  // namespace AMBRELUtils
