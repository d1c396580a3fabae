#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "testing/services/ServicesServer.h"

namespace lftest {

// The local identity service: routes on a ServicesServer at the SDK's own
// paths, reading the SDK's own parameter names. Requests are recorded by the
// server; status answers, delays and dropped connections are its Faults.
// This adds only what a Fault cannot say: the body and extra headers of an
// answer. Routes stay installed for the server's life, so the service must
// outlive its server's use.
//
// Revocation (both paths): 200 with an empty JSON object for a form with
// token type "device_token", a token, a client id and cascading "all";
// otherwise 400 with the "invalid_request" error text.
class IdentityService {
public:
    explicit IdentityService(ServicesServer& server);
    IdentityService(const IdentityService&) = delete;
    IdentityService& operator=(const IdentityService&) = delete;

    // The body of every later answer on this path instead of the route's own.
    void setAnswerBody(const std::string& path, const std::string& body);
    // A header added to every answer on this path.
    void addAnswerHeader(const std::string& path, const std::string& name, const std::string& value);

    static const char* revokePath();
    static const char* revokePathV2();

    // The pairs of a form body in order, percent-decoded ("+" is a space).
    static std::vector<std::pair<std::string, std::string>> formPairs(const std::string& body);

private:
    struct Answer {
        std::unique_ptr<std::string> body;
        std::vector<std::pair<std::string, std::string>> headers;
    };
    void answerRevoke(const httplib::Request& req, httplib::Response& res);
    void finish(const std::string& path, httplib::Response& res);

    std::mutex mutex_;
    std::map<std::string, Answer> answers_;
};

}  // namespace lftest
