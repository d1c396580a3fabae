#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "identity/frame/GenericUtils.h"
#include "identity/frame/RyxJson.h"
#include "identity/frame/SecureClock.h"
#include "identity/net/OZMConnectorConstants.h"
#include "identity/net/tests/TokenServiceFixture.h"
#include "testing/support/RawHttpListener.h"

namespace {

using namespace tarvo::ryx::internal;
using Pairs = std::vector<std::pair<std::string, std::string>>;
using lftest::IdentityService;

std::vector<std::string> names(const Pairs& pairs) {
    std::vector<std::string> out;
    for (const auto& pair : pairs) out.push_back(pair.first);
    return out;
}

std::string sha512(const std::string& text) {
    std::string hex;
    GenericUtils::ComputeSHA512Hash(text, hex);
    return hex;
}

std::string cachedToken(const std::string& deviceToken) {
    std::string token, response;
    uint64_t expiry = 0;
    OZMConnector::GetAccessTokenFromMap(
        OZMConnector::GetAccessTokenCacheKey("lf-installer-1", "openid,profile email", deviceToken), token, expiry,
        response);
    return token;
}

class TokenExchangeTest : public sdktest::TokenServiceTest {
protected:
    // A fetch of the client of the configuration.
    OZMConnectorStatus fetch(const std::string& deviceToken, std::string& response, bool forceFresh = false,
                             const std::string& deviceId = "dev id/1") {
        bool changed = false;
        std::string xDebugId;
        const OZMConnectorStatus status =
            client()->FetchAccessTokenFromDeviceToken(deviceToken, deviceId, response, changed, xDebugId, forceFresh);
        changed_ = changed;
        return status;
    }
    std::string issuedToken() { return service_.issueDeviceToken(IdentityService::testUser().userId, kClientId); }

    bool changed_ = false;
};

class AccessTokenExchange : public TokenExchangeTest {};
class DeviceTokenRotation : public TokenExchangeTest {};
class AccessTokenErrors : public TokenExchangeTest {};
class AuthCodeExchanges : public TokenExchangeTest {};

// ---------------------------------------------------------------------------

TEST_F(AccessTokenExchange, FreshThenCachedAndTheCacheKeepsExpiryStrictly) {
    ASSERT_TRUE(started_);
    const std::string answer = "{\"access_token\":\"A\",\"expires_in\":3600000}";
    service_.setAnswer(IdentityService::tokenPath(), 200, answer);
    std::string response;
    ASSERT_EQ(fetch("D", response), OZMConnectorSuccess);
    EXPECT_EQ(response, answer);
    response.clear();
    EXPECT_EQ(fetch("D", response), OZMConnectorSuccess);
    EXPECT_EQ(response, answer);
    EXPECT_EQ(server_.receivedCount(IdentityService::tokenPath()), 1u);
    std::string token;
    EXPECT_EQ(client()->FetchCachedAccessToken("D", token), OZMConnectorSuccess);
    EXPECT_EQ(token, "A");

    // Expired from the expiry millisecond on, and removed when found so.
    const std::string key = OZMConnector::GetAccessTokenCacheKey(kClientId, "openid,profile email", "E");
    OZMConnector::AddAccessTokenToMap(key, "B", SecureClock::GetCurrentTimestamp(0), "{}");
    token = "kept";
    EXPECT_EQ(client()->FetchCachedAccessToken("E", token), OZMConnectorNoValidEntry);
    EXPECT_EQ(token, "kept");
    EXPECT_EQ(cachedToken("E"), "");
    EXPECT_EQ(client()->FetchCachedAccessToken("unknown", token), OZMConnectorNoValidEntry);
}

TEST_F(AccessTokenExchange, FormAndHeadersInOrderWithoutSecret) {
    ASSERT_TRUE(started_);
    std::string response;
    ASSERT_EQ(fetch(issuedToken(), response), OZMConnectorSuccess);
    const auto requests = tokenRequests();
    ASSERT_EQ(requests.size(), 1u);
    const lftest::ReceivedRequest& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.query, "");
    const Pairs pairs = form(request);
    EXPECT_EQ(names(pairs), (std::vector<std::string>{"grant_type", "device_id", "device_token", "client_id", "scope",
                                                      "locale"}));
    EXPECT_EQ(formValue(request, "device_id"), "dev id/1");
    EXPECT_EQ(formValue(request, "scope"), "openid,profile email");
    EXPECT_EQ(formValue(request, "locale"), OZMConnectorConstants::mOZMFallbackRuntimeLocale);
    // Encoded on the wire.
    EXPECT_EQ(request.body.find("dev id/1"), std::string::npos);
    EXPECT_EQ(request.body.find("profile email"), std::string::npos);
    EXPECT_EQ(request.body.find("secret"), std::string::npos);
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.header("X-OZM-ClientId"), kClientId);
    EXPECT_EQ(request.header("Connection"), "close");
    EXPECT_EQ(request.header("User-Agent"),
              RYXLibFactory::GetInstance()->GetRYXConfigSettings()->GetUserAgent());

    lftest::RawHttpListener listener;
    ASSERT_TRUE(listener.start());
    const OZMConnector raw(std::make_unique<OZMConnectorConfig>(kClientId, "s", "scope", listener.url("")));
    bool changed = false;
    std::string xDebugId;
    EXPECT_EQ(raw.FetchAccessTokenFromDeviceToken("D", "dev", response, changed, xDebugId, true), OZMConnectorSuccess);
    ASSERT_TRUE(listener.waitForCount(1, 5000));
    std::vector<std::string> order;
    for (const std::string& line : listener.received().at(0).headerLines()) {
        const std::string name = line.substr(0, line.find(':'));
        if (name == "Content-Type" || name == "X-OZM-ClientId" || name == "Connection" || name == "User-Agent")
            order.push_back(name);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Content-Type", "X-OZM-ClientId", "Connection", "User-Agent"}));
}

TEST_F(AccessTokenExchange, RefusedInputsSendNothing) {
    ASSERT_TRUE(started_);
    std::string response;
    EXPECT_EQ(fetch("", response), OZMConnectorInvalidInput);
    // The throttle counts the attempt before the device id is checked.
    EXPECT_EQ(fetch("D", response, true, ""), OZMConnectorInternalError);
    EXPECT_TRUE(OZMConnector::GetThrottleRequestState(
        OZMConnector::GetThrottleRequestKey({kClientId, "openid,profile email"})));
    const OZMConnector noScope(std::make_unique<OZMConnectorConfig>(kClientId, "s", "", server_.url("")));
    bool changed = false;
    std::string xDebugId;
    EXPECT_EQ(noScope.FetchAccessTokenFromDeviceToken("D", "dev", response, changed, xDebugId, true),
              OZMConnectorInvalidInput);
    EXPECT_TRUE(server_.received().empty());
}

// The reader answers 12 for every answer it cannot take member by member,
// and leaves the record as it was.
TEST_F(AccessTokenExchange, ReaderChecksEachMemberKind) {
    const struct {
        const char* answer;
        OZMConnectorStatus status;
    } cases[] = {
        {"", OZMConnectorInvalidInput},
        {"not json", OZMConnectorNotJson},
        {"[1,2]", OZMConnectorNotJson},
        {"{\"expires_in\":-1}", OZMConnectorNotJson},
        {"{\"expires_in\":1.5}", OZMConnectorNotJson},
        {"{\"expires_in\":\"60\"}", OZMConnectorNotJson},
        {"{\"expires_in\":[1]}", OZMConnectorNotJson},
        {"{\"access_token\":[\"a\"]}", OZMConnectorNotJson},
        {"{\"email\":{\"a\":1}}", OZMConnectorNotJson},
    };
    const std::unique_ptr<OZMConnector> c = client();
    for (const auto& item : cases) {
        SCOPED_TRACE(item.answer);
        OZMFetchAccessTokenParsedData record;
        record.accessToken = "before";
        std::string answer = item.answer;
        EXPECT_EQ(c->ParseOZMFetchAccessTokenResponse(answer, record), item.status);
        EXPECT_EQ(record.accessToken, "before");
    }
    std::string answer = "{\"access_token\":7,\"pba\":true,\"expires_in\":5,\"error\":null,\"dt_format\":\"v2\"}";
    OZMFetchAccessTokenParsedData record;
    record.error = "old";
    ASSERT_EQ(c->ParseOZMFetchAccessTokenResponse(answer, record), OZMConnectorSuccess);
    EXPECT_EQ(record.accessToken, "7");
    EXPECT_EQ(record.pba, "true");
    EXPECT_EQ(record.expiryInterval, 5u);
    EXPECT_EQ(record.error, "");
    EXPECT_EQ(record.dtFormat, "v2");
}

// ---------------------------------------------------------------------------

TEST_F(DeviceTokenRotation, NewDeviceTokenIsStoredCachedAndAuditedByDigest) {
    ASSERT_TRUE(started_);
    const std::string oldToken = issuedToken();
    service_.rotateDeviceTokenOnce();
    std::string response;
    ASSERT_EQ(fetch(oldToken, response), OZMConnectorSuccess);
    EXPECT_TRUE(changed_);
    const std::string newToken = service_.issuedDeviceTokens().back();
    ASSERT_NE(newToken, oldToken);
    const std::string accessToken = service_.issuedAccessTokens().back();

    EXPECT_EQ(storedDeviceToken(), newToken);
    RyxuRequest request;
    ASSERT_TRUE(helperRequest("--newdevicetoken", request));
    EXPECT_EQ(request.deviceToken, newToken);
    const auto events = networkEvents("107");
    ASSERT_EQ(events.size(), 1u);
    ASSERT_GT(events[0].arguments.size(), 5u);
    EXPECT_EQ(events[0].arguments[5], "TEOldDT:" + sha512(oldToken) + "|TENewDT:" + sha512(newToken));
    EXPECT_EQ(cachedToken(newToken), accessToken);
    EXPECT_EQ(cachedToken(oldToken), "");
    // The answer carried the profile, so the helper got it and no second fetch was needed.
    EXPECT_EQ(tokenRequests().size(), 1u);

    const std::string log = sdkLog();
    for (const std::string& secret : {oldToken, newToken, accessToken}) EXPECT_EQ(log.find(secret), std::string::npos);
    for (const auto& call : calls_)
        for (const std::string& argument : call.arguments)
            for (const std::string& secret : {oldToken, newToken, accessToken})
                EXPECT_EQ(argument.find(secret), std::string::npos);
}

TEST_F(DeviceTokenRotation, FormatChangeAndPbaAreReportedOnce) {
    ASSERT_TRUE(started_);
    std::string token = issuedToken();
    service_.setTokenMember("dt_format", "v1");
    service_.setTokenMember("pba", "1");
    std::string response;
    ASSERT_EQ(fetch(token, response), OZMConnectorSuccess);
    EXPECT_FALSE(changed_);
    EXPECT_TRUE(networkEvents("110").empty()) << "only with a new device token";

    service_.setTokenMember("dt_format", "v2");
    for (int round = 0; round < 2; ++round) {
        service_.rotateDeviceTokenOnce();
        ASSERT_EQ(fetch(token, response, true), OZMConnectorSuccess);
        ASSERT_TRUE(changed_);
        token = service_.issuedDeviceTokens().back();
    }
    const auto formats = networkEvents("111");
    ASSERT_EQ(formats.size(), 1u);
    EXPECT_NE(formats[0].arguments.at(8).find("v1"), std::string::npos);
    EXPECT_NE(formats[0].arguments.at(8).find("v2"), std::string::npos);
    const auto pba = networkEvents("110");
    ASSERT_EQ(pba.size(), 1u);
    EXPECT_EQ(pba[0].arguments.at(8), "PBA set");
}

// ---------------------------------------------------------------------------

TEST_F(AccessTokenErrors, ParsedVariantsAndTheJumpWorkflow) {
    ASSERT_TRUE(started_);
    std::string workflow;
    bool changed = false;
    // The token-only variant: a fresh answer's token, and an unreadable one leaves the caller's.
    std::string accessToken = "mine";
    ASSERT_EQ(client()->FetchFreshParsedAccessToken(issuedToken(), "dev", accessToken, workflow, changed),
              OZMConnectorSuccess);
    EXPECT_EQ(accessToken, service_.issuedAccessTokens().back());
    service_.setAnswer(IdentityService::tokenPath(), 200, "not json");
    accessToken = "mine";
    EXPECT_EQ(client()->FetchFreshParsedAccessToken("D", "dev", accessToken, workflow, changed), OZMConnectorSuccess);
    EXPECT_EQ(accessToken, "mine");
    EXPECT_EQ(workflow, "");

    service_.setAnswer(IdentityService::tokenPath(), 400, "{\"error\":\"x\",\"jump_token\":\"J\",\"redirect_uri\":\"R\"}");
    service_.addAnswerHeader(IdentityService::tokenPath(), "X-DEBUG-ID", "dbg-42");
    OZMFetchAccessTokenParsedData record;
    ASSERT_EQ(client()->FetchFreshParsedAccessTokenV2("D", "dev", record, workflow, changed),
              OZMConnectorJumpUrlRequired);
    EXPECT_EQ(record.jumpToken, "J");
    Json::Value parsed;
    std::string errors;
    const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    ASSERT_TRUE(reader->parse(workflow.data(), workflow.data() + workflow.size(), &parsed, &errors)) << workflow;
    EXPECT_EQ(parsed["parameters"].asString(), "J");
    EXPECT_EQ(parsed["interceptUrl"].asString(), "R");
    EXPECT_EQ(client()->GetXDebugIdFromMap(parsed["id"].asString()), "dbg-42");
    EXPECT_EQ(cachedToken("D"), "");
}

TEST_F(AccessTokenErrors, ServiceRefusalsAndWaits) {
    ASSERT_TRUE(started_);
    const struct {
        const char* name;
        int answerStatus;  // 0: a plain Fault of faultStatus
        const char* body;
        int faultStatus;
        const char* retryAfter;
        OZMConnectorStatus status;
        const char* response;  // "*": the body
    } cases[] = {
        {"login deny", 400, "{\"error\":\"login_deny\"}", 0, "", OZMConnectorLoginDenied, "*"},
        {"revoked", 400, "{\"error\":\"device_token_revoked\"}", 0, "", OZMConnectorStatus(31), "*"},
        {"503 plain", 0, "", 503, "", OZMConnectorRetryLater, ""},
        {"429 with wait", 0, "", 429, "5", OZMConnectorRetryLater, "{\n\t\"retry_after\" : 5\n}"},
        {"401", 0, "", 401, "", OZMConnectorAuthenticationRequired, "stale"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.clearFaults();
        OZMConnector::CleanAllCachedMaps();
        if (c.answerStatus) service_.setAnswer(IdentityService::tokenPath(), c.answerStatus, c.body);
        if (c.faultStatus) server_.setFault(IdentityService::tokenPath(), lftest::Fault{c.faultStatus, 0, false, -1, -1});
        server_.setFaultRetryAfter(IdentityService::tokenPath(), c.retryAfter);
        std::string response = "stale";
        EXPECT_EQ(fetch("D", response, true), c.status);
        EXPECT_EQ(response, std::string(c.response) == "*" ? std::string(c.body) : std::string(c.response));
        EXPECT_EQ(cachedToken("D"), "");
    }
}

TEST_F(AccessTokenErrors, ThrottleStopsTheEleventhForcedFetch) {
    ASSERT_TRUE(started_);
    const std::string token = issuedToken();
    std::string response;
    for (int i = 0; i < 10; ++i) ASSERT_EQ(fetch(token, response, true), OZMConnectorSuccess) << i;
    response.clear();
    EXPECT_EQ(fetch(token, response, true), OZMConnectorThrottled);
    EXPECT_NE(response.find("retry_after"), std::string::npos);
    EXPECT_EQ(server_.receivedCount(IdentityService::tokenPath()), 10u);
    // Any device token of the client shares the limit.
    EXPECT_EQ(fetch(issuedToken(), response, true), OZMConnectorThrottled);
}

TEST_F(AccessTokenErrors, MembersOfTheWrongKindCacheNothing) {
    ASSERT_TRUE(started_);
    const char* const answers[] = {"{\"access_token\":\"A\",\"expires_in\":[1]}", "{\"access_token\":\"A\"}",
                                   "not json"};
    for (const char* answer : answers) {
        SCOPED_TRACE(answer);
        service_.setAnswer(IdentityService::tokenPath(), 200, answer);
        std::string response;
        EXPECT_EQ(fetch("D", response, true), OZMConnectorSuccess);
        EXPECT_EQ(response, answer);
        EXPECT_EQ(cachedToken("D"), "");
        EXPECT_FALSE(changed_);
    }
}

// ---------------------------------------------------------------------------

TEST_F(AuthCodeExchanges, EachExchangeSendsItsForm) {
    ASSERT_TRUE(started_);
    const std::string user = IdentityService::testUser().userId;
    const std::unique_ptr<OZMConnector> c = client();
    std::string deviceToken, accessToken, response;
    uint64_t expiry = 0;
    bool profile = false;

    ASSERT_EQ(c->FetchDeviceTokenForAuthCode(service_.issueCode(user, kClientId), "dev-1", "", deviceToken, accessToken,
                                             expiry, profile, response),
              OZMConnectorSuccess);
    EXPECT_EQ(deviceToken, service_.issuedDeviceTokens().back());
    EXPECT_EQ(accessToken, service_.issuedAccessTokens().back());
    EXPECT_EQ(expiry, 86400000u);
    EXPECT_TRUE(profile);
    EXPECT_NE(response.find(deviceToken), std::string::npos);
    EXPECT_EQ(cachedToken(deviceToken), accessToken);

    ASSERT_EQ(c->FetchDeviceTokenFromAuthCodeForSystemBrowser(service_.issueCode(user, kClientId), "dev-1",
                                                              deviceToken, accessToken, expiry, response),
              OZMConnectorSuccess);
    EXPECT_EQ(cachedToken(deviceToken), accessToken);

    response.clear();
    expiry = 0;
    ASSERT_EQ(c->FetchAccessTokenForAuthCode(service_.issueCode(user, kClientId), response, expiry),
              OZMConnectorSuccess);
    EXPECT_EQ(expiry, 86400000u);
    EXPECT_NE(response.find(service_.issuedAccessTokens().back()), std::string::npos);

    const auto requests = tokenRequests();
    ASSERT_EQ(requests.size(), 3u);
    const std::vector<std::vector<std::string>> forms = {
        {"grant_type", "code", "client_id", "device_id"},
        {"grant_type", "code", "client_id", "device_id", "client_secret"},
        {"grant_type", "code", "client_id", "client_secret", "scope"},
    };
    const std::string grants[] = {OZMConnectorConstants::mOZMParamGrantTypeValDevice,
                                  OZMConnectorConstants::mOZMParamGrantTypeValSystemBrowserAuth,
                                  OZMConnectorConstants::mOZMParamGrantTypeValAuthCode};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(names(form(requests[i])), forms[i]);
        EXPECT_EQ(formValue(requests[i], "grant_type"), grants[i]);
        EXPECT_EQ(requests[i].header("X-OZM-ClientId"), kClientId);
        EXPECT_EQ(requests[i].header("Connection"), "close");
        EXPECT_EQ(i == 0, requests[i].body.find("secret-1") == std::string::npos);
    }
    EXPECT_EQ(formValue(requests[2], "scope"), "openid,profile email");
    EXPECT_EQ(requests[2].body.find("profile email"), std::string::npos);
    // Nothing cached by the code-to-access-token exchange: the second cache entry is the system browser's.
    EXPECT_EQ(cachedToken(""), "");
}

// The local service's known tokens: what a script reads ahead is what the
// exchanges hand out, for that user only.
TEST_F(AuthCodeExchanges, KnownTokensOfAUserAreTheOnesHandedOut) {
    ASSERT_TRUE(started_);
    service_.addUser({"U1", "u1@example.test", "Uma", "One", "DE"});
    const IdentityService::KnownTokens known = service_.fixTokens("U1", kClientId);
    const std::unique_ptr<OZMConnector> c = client();
    std::string deviceToken, accessToken, response;
    uint64_t expiry = 0;
    bool profile = false;
    ASSERT_EQ(c->FetchDeviceTokenForAuthCode(known.code, "dev-1", "", deviceToken, accessToken, expiry, profile, response),
              OZMConnectorSuccess);
    EXPECT_EQ(deviceToken, known.deviceToken);
    EXPECT_EQ(accessToken, known.accessToken);
    // The code is spent; a later code of the user gives the same device token.
    EXPECT_NE(c->FetchDeviceTokenForAuthCode(known.code, "dev-1", "", deviceToken, accessToken, expiry, profile, response),
              OZMConnectorSuccess);
    ASSERT_EQ(c->FetchDeviceTokenForAuthCode(service_.issueCode("U1", kClientId), "dev-1", "", deviceToken,
                                             accessToken, expiry, profile, response),
              OZMConnectorSuccess);
    EXPECT_EQ(deviceToken, known.deviceToken);
    response.clear();
    ASSERT_EQ(fetch(known.deviceToken, response, true), OZMConnectorSuccess);
    EXPECT_NE(response.find(known.accessToken), std::string::npos);

    ASSERT_EQ(c->FetchDeviceTokenForAuthCode(service_.issueCode(IdentityService::testUser().userId, kClientId), "dev-1",
                                             "", deviceToken, accessToken, expiry, profile, response),
              OZMConnectorSuccess);
    EXPECT_NE(deviceToken, known.deviceToken);
    EXPECT_NE(accessToken, known.accessToken);
}

TEST_F(AuthCodeExchanges, CodeWithFormSeparatorsIsOneValue) {
    ASSERT_TRUE(started_);
    service_.issueCode(IdentityService::testUser().userId, kClientId, "a&b=c");
    std::string deviceToken, accessToken, response;
    uint64_t expiry = 0;
    bool profile = false;
    EXPECT_EQ(client()->FetchDeviceTokenForAuthCode("a&b=c", "dev-1", "", deviceToken, accessToken, expiry, profile,
                                                    response),
              OZMConnectorSuccess);
    EXPECT_EQ(formValue(tokenRequests().at(0), "code"), "a&b=c");
    // Single use.
    EXPECT_EQ(client()->FetchDeviceTokenForAuthCode("a&b=c", "dev-1", "", deviceToken, accessToken, expiry, profile,
                                                    response),
              OZMConnectorStatus(43));
}

TEST_F(AuthCodeExchanges, PerRequestConfigurationServesOneExchange) {
    ASSERT_TRUE(started_);
    const std::string user = IdentityService::testUser().userId;
    OZMConnector::AddOZMConfigToMap("wf-1", "jump-client", "", "", "", "dbg");
    std::string deviceToken, accessToken, response;
    uint64_t expiry = 0;
    bool profile = false;
    const std::unique_ptr<OZMConnector> c = client();
    ASSERT_EQ(c->FetchDeviceTokenForAuthCode(service_.issueCode(user, "jump-client"), "dev-1", "wf-1", deviceToken,
                                             accessToken, expiry, profile, response),
              OZMConnectorSuccess);
    OZMConnector::OZMConfigStruct entry;
    EXPECT_FALSE(OZMConnector::GetOZMConfigFromMap("wf-1", entry));
    EXPECT_TRUE(storageEvents("112").empty());
    // Cached under the configuration's client, as every reader looks it up.
    EXPECT_EQ(cachedToken(deviceToken), accessToken);
    ASSERT_EQ(c->FetchDeviceTokenForAuthCode(service_.issueCode(user, kClientId), "dev-1", "wf-1", deviceToken,
                                             accessToken, expiry, profile, response),
              OZMConnectorSuccess);
    const auto requests = tokenRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(formValue(requests[0], "client_id"), "jump-client");
    EXPECT_EQ(requests[0].header("X-OZM-ClientId"), "jump-client");
    EXPECT_EQ(formValue(requests[1], "client_id"), kClientId);
    EXPECT_EQ(requests[1].header("X-OZM-ClientId"), kClientId);
}

TEST_F(AuthCodeExchanges, CodeOfAnotherClientIsReportedAndStillExchanged) {
    ASSERT_TRUE(started_);
    const std::string user = IdentityService::testUser().userId;
    const struct {
        const char* name;
        std::string code;
    } cases[] = {
        {"other client", service_.issueCode(user, "someone-else")},
        {"not a token", service_.issueCode(user, kClientId, "plain-code")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        calls_.clear();
        server_.clearReceived();
        OZMConnector::AddOZMConfigToMap("wf-2", kClientId, "", "", "", "");
        std::string deviceToken, accessToken, response;
        uint64_t expiry = 0;
        bool profile = false;
        EXPECT_EQ(client()->FetchDeviceTokenForAuthCode(c.code, "dev-1", "wf-2", deviceToken, accessToken, expiry,
                                                        profile, response),
                  OZMConnectorSuccess);
        const auto events = storageEvents("112");
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].arguments.at(1), "302");
        EXPECT_EQ(tokenRequests().size(), 1u);
    }
    EXPECT_EQ(sdktest::countOf(sdkLog(), "RyxStatusCode:221"), 2u);
}

TEST_F(AuthCodeExchanges, AnswersThatAreNoSignIn) {
    ASSERT_TRUE(started_);
    const struct {
        const char* name;
        int status;
        const char* body;
        OZMConnectorStatus result;
    } cases[] = {
        // Another success code, as a captive portal gives: no device token, no sign-in.
        {"201", 201, "{\"device_token\":\"T\",\"access_token\":\"A\"}", OZMConnectorNoValidEntry},
        {"200 without a device token", 200, "{\"access_token\":\"A\",\"expires_in\":5}", OZMConnectorNoValidEntry},
        {"jump", 400, "{\"error\":\"x\",\"jump_token\":\"J\"}", OZMConnectorJumpUrlRequired},
        {"unknown code", 400, "{\"error\":\"invalid_code\"}", OZMConnectorStatus(43)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OZMConnector::CleanAllCachedMaps();
        service_.setAnswer(IdentityService::tokenPath(), c.status, c.body);
        std::string deviceToken = "before", accessToken, response;
        uint64_t expiry = 0;
        bool profile = false;
        EXPECT_EQ(client()->FetchDeviceTokenForAuthCode("code-1", "dev-1", "", deviceToken, accessToken, expiry,
                                                        profile, response),
                  c.result);
        EXPECT_EQ(deviceToken, "before");
        EXPECT_EQ(cachedToken(""), "");
        EXPECT_EQ(cachedToken("T"), "");
        EXPECT_EQ(client()->FetchDeviceTokenFromAuthCodeForSystemBrowser("code-1", "dev-1", deviceToken, accessToken,
                                                                         expiry, response),
                  c.result);
    }
    std::string deviceToken, accessToken, response;
    uint64_t expiry = 0;
    bool profile = false;
    server_.clearReceived();
    EXPECT_EQ(client()->FetchDeviceTokenForAuthCode("", "dev-1", "", deviceToken, accessToken, expiry, profile,
                                                    response),
              OZMConnectorInvalidInput);
    const OZMConnector noSecret(std::make_unique<OZMConnectorConfig>(kClientId, "", "scope", server_.url("")));
    EXPECT_EQ(noSecret.FetchDeviceTokenFromAuthCodeForSystemBrowser("c", "dev-1", deviceToken, accessToken, expiry,
                                                                    response),
              OZMConnectorInvalidInput);
    EXPECT_TRUE(server_.received().empty());
}

// The client's time-out is fixed at 60 seconds of silence, which the transfer
// notices a few seconds late: this case takes over a minute, and the answer
// is held back well beyond that.
TEST_F(AuthCodeExchanges, TimedOutExchangeIsNotRetried) {
    ASSERT_TRUE(started_);
    server_.setFault(IdentityService::tokenPath(), lftest::Fault{0, 90000, false, -1, -1});
    std::string deviceToken, accessToken, response;
    uint64_t expiry = 0;
    bool profile = false;
    EXPECT_EQ(client()->FetchDeviceTokenForAuthCode("code-1", "dev-1", "", deviceToken, accessToken, expiry, profile,
                                                    response),
              OZMConnectorTimeout);
    EXPECT_EQ(server_.receivedCount(IdentityService::tokenPath()), 1u);
}

}  // namespace
