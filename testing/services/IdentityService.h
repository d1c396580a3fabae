#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <json/value.h>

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
//
// Token path: the device grant exchanges a device token the service issued
// for an access token, or a one-time code for a device token; the
// system-browser grant does the latter and wants the client secret; the
// auth-code grant gives an access token for a code, with secret and scope.
// Codes are single use. Device tokens and codes are three-piece tokens whose
// claims name the user and the client id they were issued to. Token answers
// carry "expires_in" in milliseconds and the user's profile members. Unknown
// device tokens give 400 "invalid_device_token", unknown or used codes 400
// "invalid_code".
//
// Profile path: a form with the bearer token of an access token the token
// path handed out gives 200 with the user's profile, anything else 401.
// Continue-token path: a form with such a bearer token and a target client
// id gives 200 {"jump": <address>}, else 400 "invalid_token". Delegated
// sign-in addresses: a GET with client id, redirect and the scope
// (encoded twice, as the SDK sends it) gives 200 with "internal_url" and
// "external_url", else 400 "invalid_request".
//
// The installer's own requests (its web client): the delegated addresses
// below a first path segment of its own, a GET with that client id, a
// redirect below the test web origin, the exchange scope list and a locale,
// answers the same two addresses; its code-exchange grant on the token path
// spends a one-time code for {"device_token": …} when device id, client id
// and client secret are there.
class IdentityService {
public:
    struct User {
        std::string userId;
        std::string email;
        std::string firstName;
        std::string lastName;
        std::string countryCode = "DE";
        std::string authId = "auth-" + userId;
        std::string displayName = firstName + " " + lastName;
        std::string accountType = "type1";
    };

    explicit IdentityService(ServicesServer& server);
    IdentityService(const IdentityService&) = delete;
    IdentityService& operator=(const IdentityService&) = delete;

    // The body of every later answer on this path instead of the route's own.
    void setAnswerBody(const std::string& path, const std::string& body);
    // Status and body of every later answer on this path.
    void setAnswer(const std::string& path, int status, const std::string& body);
    // Back to the route's own answers on this path.
    void clearAnswer(const std::string& path);
    // A header added to every answer on this path.
    void addAnswerHeader(const std::string& path, const std::string& name, const std::string& value);

    // Members (a JSON object's text) added to every later profile answer, in
    // place of any of the same name; "{}" adds none.
    void setProfileMembers(const std::string& objectText);
    // Where the SDK's sign-in pages end on a local server of that port, in
    // the SDK's test profile.
    static std::string terminationUri(int port);

    // The user every service starts with.
    static const User& testUser();
    void addUser(const User& user);
    // A one-time code for that user, issued to clientId; a named code is
    // used as given. Also on the server: POST testCodePath() with a form of
    // "user_id", "client_id" and optionally "code" answers the code as text.
    std::string issueCode(const std::string& userId, const std::string& clientId, const std::string& code = "");
    // A device token the token path accepts.
    std::string issueDeviceToken(const std::string& userId, const std::string& clientId);
    struct KnownTokens {
        std::string code;
        std::string deviceToken;
        std::string accessToken;
    };
    // Values a script can know before it runs: a new one-time code for the
    // user, the device token that every later code of the user is exchanged
    // for, and the access token of every later token answer for the user.
    KnownTokens fixTokens(const std::string& userId, const std::string& clientId);
    // The next token answer for a device token carries a new one.
    void rotateDeviceTokenOnce();
    // A member added to every later token answer ("dt_format", "pba").
    void setTokenMember(const std::string& name, const std::string& value);
    // The device tokens issued so far, oldest first.
    std::vector<std::string> issuedDeviceTokens() const;
    // The access tokens handed out so far, oldest first.
    std::vector<std::string> issuedAccessTokens() const;

    static const char* revokePath();
    static const char* revokePathV2();
    static const char* tokenPath();
    static const char* testCodePath();
    static const char* profilePath();
    static const char* continueTokenPath();
    static const char* signInAddressesPath();
    // The installer's form of it: "/<segment>/delegation/browser/v1/urls".
    static std::string installerSignInAddressesPath(const std::string& segment);
    static const char* installerClientId();
    static const char* installerExchangeGrant();
    // The addresses the delegated path answers.
    static std::string embeddedSignInUrl();
    static std::string browserSignInUrl();

    // Sign-in pages on this server, for runs with a real browser or view:
    // the delegated addresses then name them instead of the fixed ones.
    //   GET  /signin/embedded?client_id=&redirect_uri=  a form its own script
    //        submits for the page user; the POST answers 302 to the redirect
    //        address with "code=<one-time code>".
    //   GET  /signin/wait?session=  (the installer's internal address) asks
    //        GET /signin/session?session= every 200 ms and, once the browser
    //        leg is done, loads the session's redirect with that code.
    //   GET  /signin/browser?session=  (its external address) 302 to the
    //        session's redirect with a new code; the browser posts the code
    //        back: POST /signin/session, form "session" and "code".
    //   GET  /o/...  a small 200 page (the web origin where sign-ins end).
    // Redirect addresses must lie on this server. Codes are single use.
    void servePages(const std::string& pageUserId);
    // Every identity route and page answers this status (0: none).
    void setFaultStatus(int status);
    // Told of every code, device token and access token issued, under mutex_
    // of the service: it must not call back into it.
    void setIssueObserver(std::function<void(const std::string& kind, const std::string& value)> observer);
    // A device token an earlier service issued to that user, accepted from now on.
    void acceptDeviceToken(const std::string& token, const std::string& userId);

    // The pairs of a form body in order, percent-decoded ("+" is a space).
    static std::vector<std::pair<std::string, std::string>> formPairs(const std::string& body);

private:
    struct Answer {
        int status = 0;
        std::unique_ptr<std::string> body;
        std::vector<std::pair<std::string, std::string>> headers;
    };
    struct Code {
        std::string userId;
        bool used = false;
    };
    void answerRevoke(const httplib::Request& req, httplib::Response& res);
    void answerToken(const httplib::Request& req, httplib::Response& res);
    void answerTestCode(const httplib::Request& req, httplib::Response& res);
    void answerProfile(const httplib::Request& req, httplib::Response& res);
    void answerContinueToken(const httplib::Request& req, httplib::Response& res);
    void answerSignInAddresses(const httplib::Request& req, httplib::Response& res);
    void answerInstallerSignInAddresses(const httplib::Request& req, httplib::Response& res);
    void answerPage(const httplib::Request& req, httplib::Response& res);
    // Installs a route whose answers the fault status overrides.
    void route(const char* method, const std::string& pattern,
               void (IdentityService::*answer)(const httplib::Request&, httplib::Response&));
    // Callers hold mutex_.
    void issued(const char* kind, const std::string& value);
    // The two addresses the delegated paths answer for this client and redirect.
    Json::Value signInAddresses(const std::string& clientId, const std::string& redirect);
    // The user of an access token handed out, null when unknown. Callers hold mutex_.
    const User* accessTokenUser(const std::string& accessToken) const;
    void finish(const std::string& path, httplib::Response& res);
    // Callers hold mutex_.
    std::string newToken(const std::string& userId, const std::string& clientId);
    // A new device token the token path accepts. Callers hold mutex_.
    std::string addDeviceToken(const std::string& userId, const std::string& clientId);
    std::string tokenAnswer(const User& user, const std::string& deviceToken);

    ServicesServer& server_;
    mutable std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    std::string profileMembers_ = "{}";
    std::map<std::string, User> users_;
    std::map<std::string, Code> codes_;
    std::map<std::string, std::string> deviceTokens_;  // token -> user id
    std::vector<std::string> deviceTokenOrder_;
    std::vector<std::string> accessTokens_;
    std::map<std::string, std::string> accessTokenUsers_;  // token -> user id
    std::map<std::string, std::string> extraMembers_;
    std::map<std::string, KnownTokens> fixedTokens_;  // user id -> tokens
    bool rotateOnce_ = false;
    bool pages_ = false;
    std::string pageUserId_;
    int faultStatus_ = 0;
    std::function<void(const std::string&, const std::string&)> issueObserver_;
    struct Session {
        std::string redirect;
        std::string clientId;
        std::string code;  // issued by the browser leg
        bool done = false;
    };
    std::map<std::string, Session> sessions_;
};

}  // namespace lftest
