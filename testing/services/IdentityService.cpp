#include "testing/services/IdentityService.h"

#include <json/json.h>

#include <random>
#include <sstream>

#include "identity/frame/DeviceTokenClaims.h"
#include "identity/frame/RyxSdkConstants.h"
#include "identity/frame/TarvoEndpointPaths.h"
#include "identity/net/OZMConnectorConstants.h"

namespace lftest {

namespace {

using C = tarvo::ryx::internal::OZMConnectorConstants;
namespace claims = tarvo::ryx::claims;

constexpr long long kAccessTokenLifetimeMs = 24LL * 3600 * 1000;

// Long random values, so that a test can look for them in a log.
std::string RandomHex(size_t bytes) {
    static std::mutex mutex;
    static std::mt19937_64 engine{std::random_device{}()};
    static const char digits[] = "0123456789abcdef";
    std::lock_guard<std::mutex> lock(mutex);
    std::string out;
    for (size_t i = 0; i < bytes; ++i) {
        const unsigned value = unsigned(engine() & 0xff);
        out += digits[value >> 4];
        out += digits[value & 15];
    }
    return out;
}

std::string Base64Url(const std::string& in) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (const unsigned char c : in) {
        value = (value << 8) | c;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += alphabet[(value >> bits) & 63];
        }
    }
    if (bits > 0) out += alphabet[(value << (6 - bits)) & 63];
    return out;
}

std::string Compact(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

std::string ErrorBody(const std::string& text) {
    Json::Value body;
    body[C::mOZMParamError] = text;
    return Compact(body);
}

}  // namespace

IdentityService::IdentityService(ServicesServer& server) : server_(server) {
    users_[testUser().userId] = testUser();
    for (const char* path : {revokePath(), revokePathV2()}) route("POST", path, &IdentityService::answerRevoke);
    route("POST", tokenPath(), &IdentityService::answerToken);
    route("POST", testCodePath(), &IdentityService::answerTestCode);
    route("POST", profilePath(), &IdentityService::answerProfile);
    route("POST", continueTokenPath(), &IdentityService::answerContinueToken);
    route("GET", signInAddressesPath(), &IdentityService::answerSignInAddresses);
    route("GET", installerSignInAddressesPath("[^/]+"), &IdentityService::answerInstallerSignInAddresses);
}

void IdentityService::route(const char* method, const std::string& pattern,
                            void (IdentityService::*answer)(const httplib::Request&, httplib::Response&)) {
    server_.on(method, pattern, [this, answer](const httplib::Request& req, httplib::Response& res) {
        int fault = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            fault = faultStatus_;
        }
        if (fault != 0) {
            res.status = fault;
            res.set_content(ErrorBody("unavailable"), "application/json");
            return;
        }
        (this->*answer)(req, res);
    });
}

void IdentityService::setFaultStatus(int status) {
    std::lock_guard<std::mutex> lock(mutex_);
    faultStatus_ = status;
}

void IdentityService::setIssueObserver(std::function<void(const std::string&, const std::string&)> observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    issueObserver_ = std::move(observer);
}

void IdentityService::issued(const char* kind, const std::string& value) {
    if (issueObserver_) issueObserver_(kind, value);
}

void IdentityService::acceptDeviceToken(const std::string& token, const std::string& userId) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (deviceTokens_.emplace(token, userId).second) deviceTokenOrder_.push_back(token);
}

const char* IdentityService::tokenPath() { return tarvo::ryx::internal::kOZMFetchAccessTokenURLPath; }
const char* IdentityService::testCodePath() { return "/test/identity/code"; }

const IdentityService::User& IdentityService::testUser() {
    static const User user{"tu-5f3a91c2", "tester@example.test", "Tess", "Tester", "DE"};
    return user;
}

void IdentityService::addUser(const User& user) {
    std::lock_guard<std::mutex> lock(mutex_);
    users_[user.userId] = user;
}

std::string IdentityService::newToken(const std::string& userId, const std::string& clientId) {
    Json::Value body;
    body[claims::kDeviceId] = "dev-" + RandomHex(8);
    body[claims::kUserId] = userId;
    body[claims::kAuthSource] = "local";
    body[claims::kClientId] = clientId;
    return Base64Url("{\"alg\":\"none\"}") + "." + Base64Url(Compact(body)) + "." + RandomHex(24);
}

std::string IdentityService::issueCode(const std::string& userId, const std::string& clientId,
                                       const std::string& code) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string text = code.empty() ? newToken(userId, clientId) : code;
    codes_[text] = Code{userId, false};
    issued("code", text);
    return text;
}

std::string IdentityService::issueDeviceToken(const std::string& userId, const std::string& clientId) {
    std::lock_guard<std::mutex> lock(mutex_);
    return addDeviceToken(userId, clientId);
}

std::string IdentityService::addDeviceToken(const std::string& userId, const std::string& clientId) {
    // A user whose tokens a script fixed ahead gets that device token on every exchange.
    const auto fixed = fixedTokens_.find(userId);
    const std::string token =
        fixed != fixedTokens_.end() ? fixed->second.deviceToken : newToken(userId, clientId);
    deviceTokens_[token] = userId;
    deviceTokenOrder_.push_back(token);
    issued("device_token", token);
    return token;
}

IdentityService::KnownTokens IdentityService::fixTokens(const std::string& userId, const std::string& clientId) {
    KnownTokens tokens;
    tokens.code = issueCode(userId, clientId);
    tokens.deviceToken = issueDeviceToken(userId, clientId);
    tokens.accessToken = "at-" + RandomHex(24);
    std::lock_guard<std::mutex> lock(mutex_);
    fixedTokens_[userId] = tokens;
    return tokens;
}

void IdentityService::rotateDeviceTokenOnce() {
    std::lock_guard<std::mutex> lock(mutex_);
    rotateOnce_ = true;
}

void IdentityService::setTokenMember(const std::string& name, const std::string& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    extraMembers_[name] = value;
}

std::vector<std::string> IdentityService::issuedDeviceTokens() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return deviceTokenOrder_;
}

std::vector<std::string> IdentityService::issuedAccessTokens() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return accessTokens_;
}

std::string IdentityService::tokenAnswer(const User& user, const std::string& deviceToken) {
    Json::Value body;
    const auto fixed = fixedTokens_.find(user.userId);
    const std::string accessToken = fixed != fixedTokens_.end() ? fixed->second.accessToken : "at-" + RandomHex(24);
    accessTokens_.push_back(accessToken);
    issued("access_token", accessToken);
    accessTokenUsers_[accessToken] = user.userId;
    body[C::mOZMParamAccessToken] = accessToken;
    body[C::mOZMParamExpiryInterval] = Json::Int64(kAccessTokenLifetimeMs);
    if (!deviceToken.empty()) body[C::mOZMParamDeviceToken] = deviceToken;
    body[C::mOZMParamUserId] = user.userId;
    body[C::mOZMParamEmail] = user.email;
    body[C::mOZMParamFirstname] = user.firstName;
    body[C::mOZMParamLastname] = user.lastName;
    body[C::mOZMParamDisplayName] = user.firstName + " " + user.lastName;
    body[C::mOZMParamCountryCode] = user.countryCode;
    body[C::mOZMParamAccountType] = "personal";
    // The members the installer's sign-in facade reads from the token text.
    body["userId"] = user.userId;
    body["authId"] = user.authId;
    body["email"] = user.email;
    body["countryCode"] = user.countryCode;
    Json::Value account;
    account["serviceLevel"] = "standard";
    account["serviceStatus"] = "active";
    account["serviceCode"] = "lumenfield";
    body["serviceAccounts"].append(account);
    for (const auto& member : extraMembers_) body[member.first] = member.second;
    return Compact(body);
}

void IdentityService::answerToken(const httplib::Request& req, httplib::Response& res) {
    std::map<std::string, std::string> form;
    bool repeated = false;
    for (const auto& pair : formPairs(req.body)) repeated |= !form.emplace(pair).second;
    const auto value = [&form](const std::string& name) {
        const auto it = form.find(name);
        return it == form.end() ? std::string() : it->second;
    };
    const std::string grant = value(C::mOZMParamGrantType);
    const std::string clientId = value(C::mOZMParamClientID);
    const std::string code = value(C::mOZMParamCode);
    const bool deviceGrant = grant == C::mOZMParamGrantTypeValDevice;
    const bool browserGrant = grant == C::mOZMParamGrantTypeValSystemBrowserAuth;
    const bool codeGrant = grant == C::mOZMParamGrantTypeValAuthCode;
    const bool exchangeGrant = grant == installerExchangeGrant();
    std::string error;
    std::string answer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The code, once known and unused, is spent; its user is the answer's.
        const auto spend = [&](std::string& userId) {
            const auto it = codes_.find(code);
            if (it == codes_.end() || it->second.used) return false;
            it->second.used = true;
            userId = it->second.userId;
            return true;
        };
        std::string userId;
        if (repeated || clientId.empty() || !(deviceGrant || browserGrant || codeGrant || exchangeGrant)) {
            error = repeated || clientId.empty() ? C::mOZMParamInvalidRequest : C::mOZMParamUnsupportedGrantType;
        } else if ((browserGrant || codeGrant || exchangeGrant) && value(C::mOZMParamClientSecret).empty()) {
            error = C::mOZMParamInvalidClient;
        } else if (exchangeGrant) {
            // The installer's exchange: a device token only, for its own client.
            if (value(C::mOZMParamDeviceID).empty() || clientId != installerClientId()) {
                error = C::mOZMParamInvalidRequest;
            } else if (!spend(userId)) {
                error = "invalid_code";
            } else {
                Json::Value body;
                body[C::mOZMParamDeviceToken] = addDeviceToken(userId, clientId);
                answer = Compact(body);
            }
        } else if ((browserGrant || codeGrant) && value(C::mOZMParamClientSecret).empty()) {
            error = C::mOZMParamInvalidClient;
        } else if (codeGrant) {
            if (value(C::mOZMParamClientScope).empty())
                error = C::mOZMParamInvalidScope;
            else if (!spend(userId))
                error = "invalid_code";
            else
                answer = tokenAnswer(users_[userId], "");
        } else if (value(C::mOZMParamDeviceID).empty()) {
            error = C::mOZMParamInvalidRequest;
        } else if (!code.empty()) {
            if (!spend(userId)) {
                error = "invalid_code";
            } else {
                answer = tokenAnswer(users_[userId], addDeviceToken(userId, clientId));
            }
        } else {
            const auto known = deviceTokens_.find(value(C::mOZMParamDeviceToken));
            if (!deviceGrant || known == deviceTokens_.end()) {
                error = "invalid_device_token";
            } else {
                std::string rotated;
                if (rotateOnce_) {
                    rotateOnce_ = false;
                    rotated = newToken(known->second, clientId);
                    deviceTokenOrder_.push_back(rotated);
                    issued("device_token", rotated);
                    deviceTokens_[rotated] = known->second;
                }
                answer = tokenAnswer(users_[known->second], rotated);
            }
        }
    }
    if (error.empty()) {
        res.status = 200;
        res.set_content(answer, "application/json");
    } else {
        res.status = 400;
        res.set_content(ErrorBody(error), "application/json");
    }
    finish(req.path, res);
}

void IdentityService::answerTestCode(const httplib::Request& req, httplib::Response& res) {
    std::map<std::string, std::string> form;
    for (const auto& pair : formPairs(req.body)) form.emplace(pair);
    if (form["user_id"].empty() || form["client_id"].empty()) {
        res.status = 400;
        res.set_content(ErrorBody(C::mOZMParamInvalidRequest), "application/json");
        return;
    }
    res.status = 200;
    res.set_content(issueCode(form["user_id"], form["client_id"], form["code"]), "text/plain");
}

const char* IdentityService::revokePath() { return tarvo::ryx::internal::kOZMRevokeDeviceTokenURLPath; }
const char* IdentityService::revokePathV2() { return tarvo::ryx::internal::kOZMRevokeDeviceTokenURLPathV2; }

void IdentityService::setAnswer(const std::string& path, int status, const std::string& body) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[path].status = status;
    answers_[path].body = std::make_unique<std::string>(body);
}

void IdentityService::setAnswerBody(const std::string& path, const std::string& body) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[path].body = std::make_unique<std::string>(body);
}

void IdentityService::clearAnswer(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.erase(path);
}

void IdentityService::addAnswerHeader(const std::string& path, const std::string& name, const std::string& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[path].headers.emplace_back(name, value);
}

std::vector<std::pair<std::string, std::string>> IdentityService::formPairs(const std::string& body) {
    std::vector<std::pair<std::string, std::string>> pairs;
    size_t start = 0;
    while (start <= body.size() && !body.empty()) {
        size_t end = body.find(C::mOZMQueryPairSeparator, start);
        if (end == std::string::npos) end = body.size();
        const std::string pair = body.substr(start, end - start);
        const size_t eq = pair.find(C::mOZMQueryNameValueSeparator);
        if (eq == std::string::npos)
            pairs.emplace_back(httplib::detail::decode_url(pair, true), "");
        else
            pairs.emplace_back(httplib::detail::decode_url(pair.substr(0, eq), true),
                               httplib::detail::decode_url(pair.substr(eq + 1), true));
        start = end + 1;
    }
    return pairs;
}

void IdentityService::answerRevoke(const httplib::Request& req, httplib::Response& res) {
    std::map<std::string, std::string> form;
    bool repeated = false;
    for (const auto& pair : formPairs(req.body)) repeated |= !form.emplace(pair).second;
    const auto value = [&form](const std::string& name) {
        const auto it = form.find(name);
        return it == form.end() ? std::string() : it->second;
    };
    const bool valid = !repeated && value(C::mOZMParamTokenType) == C::mOZMParamTokenTypeValDeviceToken &&
                       !value(C::mOZMParamToken).empty() && !value(C::mOZMParamClientID).empty() &&
                       value(C::mOZMParamCascading) == C::mOZMParamCascadingValAll;
    if (valid) {
        res.status = 200;
        res.set_content("{}", "application/json");
    } else {
        res.status = 400;
        res.set_content("{\"" + C::mOZMParamError + "\":\"" + C::mOZMParamInvalidRequest + "\"}",
                        "application/json");
    }
    finish(req.path, res);
}

void IdentityService::finish(const std::string& path, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = answers_.find(path);
    if (it == answers_.end()) return;
    if (it->second.status != 0) res.status = it->second.status;
    if (it->second.body) res.set_content(*it->second.body, "application/json");
    for (const auto& header : it->second.headers) res.set_header(header.first, header.second);
}

// The profile, continue-token and sign-in address paths.

const char* IdentityService::profilePath() { return tarvo::ryx::internal::kOZMFetchProfileURLPath; }
const char* IdentityService::continueTokenPath() { return tarvo::ryx::internal::kOZMFetchContinueTokenURLPath; }
const char* IdentityService::signInAddressesPath() { return C::mPlovetExternalUrlAPI.c_str(); }
std::string IdentityService::installerSignInAddressesPath(const std::string& segment) {
    return "/" + segment + C::mPlovetExternalUrlAPI;
}
const char* IdentityService::installerClientId() { return "ZQ_QV_ESD_WEB"; }
const char* IdentityService::installerExchangeGrant() { return "bearer_authorization_code_device"; }
std::string IdentityService::terminationUri(int port) {
    return "https://127.0.0.1:" + std::to_string(port) + "/o/" + C::mOZMTerminationPath;
}

void IdentityService::setProfileMembers(const std::string& objectText) {
    std::lock_guard<std::mutex> lock(mutex_);
    profileMembers_ = objectText;
}

std::string IdentityService::embeddedSignInUrl() { return "https://signin.example.test/embedded?flow=1"; }
std::string IdentityService::browserSignInUrl() { return "https://signin.example.test/browser?flow=1"; }

const IdentityService::User* IdentityService::accessTokenUser(const std::string& accessToken) const {
    const auto token = accessTokenUsers_.find(accessToken);
    if (token == accessTokenUsers_.end()) return nullptr;
    const auto user = users_.find(token->second);
    return user == users_.end() ? nullptr : &user->second;
}

void IdentityService::answerProfile(const httplib::Request& req, httplib::Response& res) {
    std::string bearer;
    for (const auto& pair : formPairs(req.body))
        if (pair.first == C::mOZMParamBearerToken) bearer = pair.second;
    Json::Value body;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (const User* user = accessTokenUser(bearer)) {
            using P = tarvo::ryx::internal::RyxProfileAnswerConstants;
            body[P::kUserId] = user->userId;
            body[P::kAuthId] = user->authId;
            body[P::kFirstName] = user->firstName;
            body[P::kLastName] = user->lastName;
            body[P::kEmail] = user->email;
            body[P::kDisplayName] = user->displayName;
            body[P::kCountryCode] = user->countryCode;
            body[P::kAccountType] = user->accountType;
            Json::Value members;
            std::istringstream in(profileMembers_);
            if (Json::parseFromStream(Json::CharReaderBuilder(), in, &members, nullptr) && members.isObject())
                for (const std::string& name : members.getMemberNames()) body[name] = members[name];
        }
    }
    if (body.isNull()) {
        res.status = 401;
        res.set_content(ErrorBody("invalid_token"), "application/json");
    } else {
        res.status = 200;
        res.set_content(Compact(body), "application/json");
    }
    finish(req.path, res);
}

void IdentityService::answerContinueToken(const httplib::Request& req, httplib::Response& res) {
    std::map<std::string, std::string> form;
    for (const auto& pair : formPairs(req.body)) form.emplace(pair);
    const std::string target = form[C::mOZMParamTargetClientID];
    bool known = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        known = accessTokenUser(form[C::mOZMParamBearerToken]) != nullptr;
    }
    if (!known || target.empty()) {
        res.status = 400;
        res.set_content(ErrorBody("invalid_token"), "application/json");
    } else {
        Json::Value body;
        body[C::mOZMJumpStr] = "https://jump.example.test/" + httplib::detail::encode_query_param(target) + "?jt=" + RandomHex(12);
        res.status = 200;
        res.set_content(Compact(body), "application/json");
    }
    finish(req.path, res);
}

void IdentityService::answerSignInAddresses(const httplib::Request& req, httplib::Response& res) {
    // httplib decodes each value once; the scope arrives encoded once more.
    const std::string scope = req.get_param_value(C::mOZMParamClientScope.c_str());
    const bool valid = !req.get_param_value(C::mOZMParamClientID.c_str()).empty() &&
                       req.get_param_value(C::mOZMParamRedirectUri.c_str()) == terminationUri(server_.port()) &&
                       httplib::detail::decode_url(scope, false) == C::mAllowAcDTExchange && scope != C::mAllowAcDTExchange;
    if (valid) {
        const std::string redirect = req.get_param_value(C::mOZMParamRedirectUri.c_str());
        const Json::Value body = signInAddresses(req.get_param_value(C::mOZMParamClientID.c_str()), redirect);
        res.status = 200;
        res.set_content(Compact(body), "application/json");
    } else {
        res.status = 400;
        res.set_content(ErrorBody(C::mOZMParamInvalidRequest), "application/json");
    }
    finish(req.path, res);
}

void IdentityService::answerInstallerSignInAddresses(const httplib::Request& req, httplib::Response& res) {
    const std::string origin = "https://127.0.0.1:" + std::to_string(server_.port()) + "/o/";
    const std::string redirect = req.get_param_value(C::mOZMParamRedirectUri.c_str());
    const std::string scope = req.get_param_value(C::mOZMParamClientScope.c_str());
    const bool valid = req.get_param_value(C::mOZMParamClientID.c_str()) == installerClientId() &&
                       redirect.compare(0, origin.size(), origin) == 0 &&
                       scope.rfind("allow_ac_dt_exchange,", 0) == 0 && scope.size() > 21 &&
                       !req.get_param_value("locale").empty();
    if (valid) {
        const Json::Value body = signInAddresses(installerClientId(), redirect);
        res.status = 200;
        res.set_content(Compact(body), "application/json");
    } else {
        res.status = 400;
        res.set_content(ErrorBody(C::mOZMParamInvalidRequest), "application/json");
    }
    finish(req.path, res);
}

// The sign-in pages.

namespace {

std::string HtmlEscape(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string WithCode(const std::string& address, const std::string& code) {
    return address + (address.find('?') == std::string::npos ? "?" : "&") + "code=" + code;
}

}  // namespace

void IdentityService::servePages(const std::string& pageUserId) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pages_ = true;
        pageUserId_ = pageUserId;
    }
    route("GET", "/signin/(embedded|wait|session|browser)", &IdentityService::answerPage);
    route("POST", "/signin/(embedded|session)", &IdentityService::answerPage);
    // The web origin: the view ends a sign-in on any address below it.
    server_.on("GET", "/o/.*", [](const httplib::Request&, httplib::Response& res) {
        res.status = 200;
        res.set_content("<!DOCTYPE html><html><body>Signed in.</body></html>", "text/html");
    });
}

Json::Value IdentityService::signInAddresses(const std::string& clientId, const std::string& redirect) {
    Json::Value body;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pages_) {
        body[C::mInternalUrlStr] = embeddedSignInUrl();
        body[C::mExternalUrlStr] = browserSignInUrl();
        return body;
    }
    const std::string session = RandomHex(16);
    sessions_[session] = Session{redirect, clientId, "", false};
    body[C::mExternalUrlStr] = server_.url("/signin/browser?session=" + session);
    if (clientId == installerClientId())
        body[C::mInternalUrlStr] = server_.url("/signin/wait?session=" + session);
    else
        body[C::mInternalUrlStr] =
            server_.url("/signin/embedded?client_id=" + httplib::detail::encode_query_param(clientId) +
                        "&redirect_uri=" + httplib::detail::encode_query_param(redirect));
    return body;
}

void IdentityService::answerPage(const httplib::Request& req, httplib::Response& res) {
    std::map<std::string, std::string> form;
    if (req.method == "POST")
        for (const auto& pair : formPairs(req.body)) form.emplace(pair);
    const auto param = [&](const std::string& name) {
        if (req.method == "POST") return form[name];
        return req.get_param_value(name.c_str());
    };
    const std::string ours = server_.url("/");
    const auto onThisServer = [&ours](const std::string& address) { return address.compare(0, ours.size(), ours) == 0; };
    res.status = 400;
    res.set_content(ErrorBody(C::mOZMParamInvalidRequest), "application/json");
    if (req.path == "/signin/embedded") {
        const std::string clientId = param(C::mOZMParamClientID);
        const std::string redirect = param(C::mOZMParamRedirectUri);
        if (clientId.empty() || !onThisServer(redirect)) return;
        if (req.method == "GET") {
            std::string userId;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                userId = pageUserId_;
            }
            res.status = 200;
            res.set_content("<!DOCTYPE html><html><body><form method=\"post\" action=\"/signin/embedded\">"
                            "<input type=\"hidden\" name=\"client_id\" value=\"" + HtmlEscape(clientId) + "\">"
                            "<input type=\"hidden\" name=\"redirect_uri\" value=\"" + HtmlEscape(redirect) + "\">"
                            "<input type=\"hidden\" name=\"user_id\" value=\"" + HtmlEscape(userId) + "\">"
                            "</form><script>document.forms[0].submit();</script></body></html>",
                            "text/html");
            return;
        }
        std::string userId = param("user_id");
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (userId != pageUserId_ || !users_.count(userId)) return;
        }
        res.status = 302;
        res.set_header("Location", WithCode(redirect, issueCode(userId, clientId)));
        res.set_content("", "text/plain");
        return;
    }
    const std::string sessionId = param("session");
    std::unique_lock<std::mutex> lock(mutex_);
    const auto session = sessions_.find(sessionId);
    if (session == sessions_.end()) return;
    if (req.path == "/signin/wait") {
        res.status = 200;
        res.set_content("<!DOCTYPE html><html><body>Waiting for the browser.<script>\n"
                        "function ask() {\n"
                        "  var r = new XMLHttpRequest();\n"
                        "  r.open('GET', '/signin/session?session=" + sessionId + "');\n"
                        "  r.onload = function() {\n"
                        "    var a = r.status == 200 ? JSON.parse(r.responseText) : {};\n"
                        "    if (a.location) window.location.href = a.location; else setTimeout(ask, 200);\n"
                        "  };\n"
                        "  r.onerror = function() { setTimeout(ask, 200); };\n"
                        "  r.send();\n"
                        "}\nask();\n</script></body></html>",
                        "text/html");
    } else if (req.path == "/signin/browser") {
        // Each visit of the browser leg issues a new code; the latest counts.
        if (!users_.count(pageUserId_)) return;
        const std::string text = newToken(pageUserId_, session->second.clientId);
        codes_[text] = Code{pageUserId_, false};
        issued("code", text);
        session->second.code = text;
        res.status = 302;
        res.set_header("Location", WithCode(session->second.redirect, text));
        res.set_content("", "text/plain");
    } else if (req.method == "POST") {
        if (session->second.code.empty() || param(C::mOZMParamCode) != session->second.code) return;
        session->second.done = true;
        res.status = 200;
        res.set_content("{}", "application/json");
    } else {
        Json::Value body;
        body["done"] = session->second.done;
        if (session->second.done) body["location"] = WithCode(session->second.redirect, session->second.code);
        res.status = 200;
        res.set_content(Compact(body), "application/json");
    }
}

}  // namespace lftest
