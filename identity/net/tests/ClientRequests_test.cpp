#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "identity/frame/GenericUtils.h"
#include "identity/frame/SecureClock.h"
#include "identity/frame/TarvoEndpointConfig.h"
#include "identity/net/OZMConnectorConstants.h"
#include "identity/net/tests/TokenServiceFixture.h"
#include "testing/support/RawHttpListener.h"

namespace {

using namespace tarvo::ryx::internal;
using C = OZMConnectorConstants;
using lftest::IdentityService;
using Pairs = std::vector<std::pair<std::string, std::string>>;

std::vector<std::string> names(const Pairs& pairs) {
    std::vector<std::string> out;
    for (const auto& pair : pairs) out.push_back(pair.first);
    return out;
}

std::string encoded(const std::string& text) {
    std::string out;
    GenericUtils::EncodeUrl(text.c_str(), out);
    return out;
}

// The pairs of a query as sent, values left as they are.
Pairs rawPairs(const std::string& query) {
    Pairs out;
    size_t at = 0;
    while (at < query.size()) {
        size_t end = query.find('&', at);
        if (end == std::string::npos) end = query.size();
        const std::string pair = query.substr(at, end - at);
        const size_t eq = pair.find('=');
        out.emplace_back(pair.substr(0, eq), eq == std::string::npos ? "" : pair.substr(eq + 1));
        at = end + 1;
    }
    return out;
}

class ClientRequestTest : public sdktest::TokenServiceTest {
protected:
    // An access token the local service knows, fetched for a fresh device token.
    std::string accessToken() {
        const std::string deviceToken = service_.issueDeviceToken(IdentityService::testUser().userId, kClientId);
        std::string response, xDebugId;
        bool changed = false;
        EXPECT_EQ(client()->FetchAccessTokenFromDeviceToken(deviceToken, "dev-1", response, changed, xDebugId, true),
                  OZMConnectorSuccess);
        const auto tokens = service_.issuedAccessTokens();
        return tokens.empty() ? std::string() : tokens.back();
    }
    std::vector<lftest::ReceivedRequest> requestsTo(const std::string& path) const {
        std::vector<lftest::ReceivedRequest> out;
        for (const auto& request : server_.received())
            if (request.path == path) out.push_back(request);
        return out;
    }
    static uint64_t now() { return SecureClock::GetCurrentTimestamp(0); }
    static uint64_t cachedExpiry(const std::string& token) {
        std::string profile;
        uint64_t expiry = 0;
        OZMConnector::GetOZMProfileFromMap(token, profile, expiry);
        return expiry;
    }
    static std::string cachedProfile(const std::string& token) {
        std::string profile;
        uint64_t expiry = 0;
        return OZMConnector::GetOZMProfileFromMap(token, profile, expiry) ? profile : "<none>";
    }
    // Uses up the profile throttle of a token.
    static void exhaustThrottle(const std::string& key, ThrottlingConfigType type) {
        uint64_t wait = 0;
        for (int i = 0; i < 20 && OZMConnector::ThrottleRequest(key, type, wait) == OZMConnectorSuccess; ++i) {
        }
    }
};

// A stored sign-in's token answer: with one, saving asks the service nothing.
const char* const kStoredAnswer = "{\"access_token\":\"stored\"}";

class ProfileFetch : public ClientRequestTest {};
class SignInPageAddresses : public ClientRequestTest {};
class ContinueToken : public ClientRequestTest {};
class ClientAddresses : public ClientRequestTest {};
class AccessTokenOperations : public ClientRequestTest {};

// ---------------------------------------------------------------------------

TEST_F(ProfileFetch, FreshProfileIsCachedForTheGrantedLifetime) {
    ASSERT_TRUE(started_);
    const struct {
        const char* cacheControl;  // null: no header
        uint64_t seconds;
    } cases[] = {
        {"private, max-age=600", 600}, {nullptr, 300},      {"no-store", 300},        {"max-age=0", 0},
        {"max-age=ten", 300},          {" max-age=5 ,max-age=7 ", 7}, {"max-age=-1", 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cacheControl ? c.cacheControl : "no header");
        service_.clearAnswer(IdentityService::profilePath());
        if (c.cacheControl) service_.addAnswerHeader(IdentityService::profilePath(), "Cache-Control", c.cacheControl);
        const std::string token = accessToken();
        const size_t before = server_.receivedCount(IdentityService::profilePath());
        std::string profile;
        const uint64_t start = now();
        ASSERT_EQ(client()->FetchProfile(token, profile, false), OZMConnectorSuccess);
        EXPECT_NE(profile.find(IdentityService::testUser().email), std::string::npos);
        const uint64_t expiry = cachedExpiry(token);
        EXPECT_GE(expiry + 1000, start + c.seconds * 1000);
        EXPECT_LE(expiry, now() + c.seconds * 1000 + 1000);

        std::string again;
        ASSERT_EQ(client()->FetchProfile(token, again, false), OZMConnectorSuccess);
        EXPECT_EQ(again, profile);
        // A lifetime of 0 is already over: the second call asks again.
        EXPECT_EQ(server_.receivedCount(IdentityService::profilePath()), before + (c.seconds == 0 ? 2 : 1));
    }
}

TEST_F(ProfileFetch, RequestCarriesTheTokenAsItsOnlyFormPair) {
    ASSERT_TRUE(started_);
    const std::string token = accessToken();
    std::string profile;
    ASSERT_EQ(client()->FetchProfile(token, profile, true), OZMConnectorSuccess);
    const auto requests = requestsTo(IdentityService::profilePath());
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].query, "");
    EXPECT_EQ(IdentityService::formPairs(requests[0].body), (Pairs{{C::mOZMParamBearerToken, token}}));
    EXPECT_EQ(requests[0].header("Content-Type"), C::mOZMContentTypeForm);
    EXPECT_EQ(requests[0].header("User-Agent"), RYXLibFactory::GetInstance()->GetRYXConfigSettings()->GetUserAgent());
}

TEST_F(ProfileFetch, RefusedCredentialsRemoveTheEntryOtherFailuresFallBack) {
    ASSERT_TRUE(started_);
    // Unknown to the service: 401.
    OZMConnector::AddOZMProfileToMap("at-unknown", "{\"old\":1}", now() - 1);
    std::string profile = "x";
    EXPECT_EQ(client()->FetchProfile("at-unknown", profile, false), OZMConnectorAuthenticationRequired);
    EXPECT_EQ(profile, "");
    EXPECT_EQ(cachedProfile("at-unknown"), "<none>");

    // Service answers that are kept as they are, with no fallback.
    const std::string token = accessToken();
    const struct {
        int status;
        const char* retryAfter;
        const char* body;
        OZMConnectorStatus want;
        std::string wantProfile;
    } cases[] = {
        {429, "5", nullptr, OZMConnectorRetryLater, "retry_after"},
        {503, nullptr, nullptr, OZMConnectorRetryLater, ""},
        {400, nullptr, "{\"error\":\"invalid_token\"}", OZMConnectorStatus(28), "invalid_token"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        OZMConnector::AddOZMProfileToMap(token, "{\"stale\":1}", now() - 1);
        service_.clearAnswer(IdentityService::profilePath());
        server_.clearFaults();
        if (c.body) {
            service_.setAnswer(IdentityService::profilePath(), c.status, c.body);
        } else {
            lftest::Fault fault;
            fault.status = c.status;
            server_.setFault(IdentityService::profilePath(), fault);
            server_.setFaultRetryAfter(IdentityService::profilePath(), c.retryAfter ? c.retryAfter : "");
        }
        profile = "x";
        EXPECT_EQ(client()->FetchProfile(token, profile, false), c.want);
        if (c.wantProfile.empty())
            EXPECT_EQ(profile, "");
        else
            EXPECT_NE(profile.find(c.wantProfile), std::string::npos) << profile;
    }
    server_.clearFaults();

    // The service gone: the expired entry answers.
    OZMConnector::AddOZMProfileToMap(token, "{\"stale\":1}", now() - 1);
    server_.stop();
    profile.clear();
    EXPECT_EQ(client()->FetchProfile(token, profile, false), OZMConnectorSuccess);
    EXPECT_EQ(profile, "{\"stale\":1}");
}

TEST_F(ProfileFetch, ThrottledCallsGetTheWaitAndNoCachedProfile) {
    ASSERT_TRUE(started_);
    const std::string token = "at-throttled";
    exhaustThrottle(OZMConnector::GetThrottleRequestKey({token}), ThrottlingConfigProfile);
    OZMConnector::AddOZMProfileToMap(token, "{\"valid\":1}", now() + 60000);
    std::string profile;
    // A valid entry answers before the throttle is asked.
    EXPECT_EQ(client()->FetchProfile(token, profile, false), OZMConnectorSuccess);
    EXPECT_EQ(profile, "{\"valid\":1}");
    EXPECT_EQ(client()->FetchProfile(token, profile, true), OZMConnectorThrottled);
    EXPECT_NE(profile.find(C::mOZMRetryAfterMember), std::string::npos);
    OZMConnector::AddOZMProfileToMap(token, "{\"valid\":1}", now() - 1);
    profile.clear();
    EXPECT_EQ(client()->FetchProfile(token, profile, false), OZMConnectorThrottled);
    EXPECT_NE(profile.find(C::mOZMRetryAfterMember), std::string::npos);
    EXPECT_EQ(server_.receivedCount(IdentityService::profilePath()), 0u);
}

TEST_F(ProfileFetch, AnswerWithoutProfileNeverReplacesTheCachedOne) {
    ASSERT_TRUE(started_);
    const std::string token = accessToken();
    std::string good;
    ASSERT_EQ(client()->FetchProfile(token, good, false), OZMConnectorSuccess);
    for (const int status : {204, 200}) {
        SCOPED_TRACE(status);
        service_.setAnswer(IdentityService::profilePath(), status, "");
        std::string profile;
        EXPECT_EQ(client()->FetchProfile(token, profile, true), OZMConnectorSuccess);
        EXPECT_EQ(profile, good);
        EXPECT_EQ(cachedProfile(token), good);
    }
    // Without an earlier profile the answer is an empty one.
    service_.setAnswer(IdentityService::profilePath(), 204, "");
    const std::string other = accessToken();
    std::string profile = "x";
    EXPECT_EQ(client()->FetchProfile(other, profile, false), OZMConnectorSuccess);
    EXPECT_EQ(profile, "");
    EXPECT_EQ(cachedProfile(other), "<none>");
}

TEST(ProfileCacheControl, ReadsTheLastDecimalMaxAge) {
    const struct {
        const char* value;
        bool found;
        uint64_t seconds;
    } cases[] = {
        {"max-age=600", true, 600},   {"private, max-age=600", true, 600}, {"max-age=1,max-age=2", true, 2},
        {"max-age=2,max-age=x", true, 2}, {"max-age=", false, 0},         {"max-age", false, 0},
        {"no-cache", false, 0},       {"", false, 0},                      {"max-age=99999999999999999999", false, 0},
        {"s-maxage=5", false, 0},     {"  max-age=9  ", true, 9},
    };
    for (const auto& c : cases) {
        uint64_t seconds = 0;
        EXPECT_EQ(OZMConnector::ReadCacheControlMaxAge(c.value, seconds), c.found) << c.value;
        if (c.found) {
            EXPECT_EQ(seconds, c.seconds) << c.value;
        }
    }
}

// ---------------------------------------------------------------------------

// The stage table with the delegated root elsewhere.
class DelegatedRootAt : public TarvoEndpointConfig {
public:
    explicit DelegatedRootAt(std::string root)
        : TarvoEndpointConfig(tarvo::ryx::TarvoEnvironmentStage), root_(std::move(root)) {}
    std::string GetDelegatedRootUrl() const override { return root_; }

private:
    std::string root_;
};

TEST_F(SignInPageAddresses, BeforeConfigurationNothingIsSent) {
    ASSERT_TRUE(started_);
    const OZMConnector connector(std::make_unique<OZMConnectorConfig>(kClientId, "s", "scope", server_.url("")));
    RYXLibFactory::GetInstance()->SetRYXConfigSettings(nullptr);
    std::string internal = "i", external = "e";
    EXPECT_EQ(connector.GetOzmPlovetInternalExternalBrowserUrls(internal, external), OZMConnectorInvalidInput);
    EXPECT_EQ(internal, "i");
    EXPECT_EQ(external, "e");
    EXPECT_TRUE(server_.received().empty());
}

TEST_F(SignInPageAddresses, QueryInOrderWithTheScopeEncodedTwice) {
    ASSERT_TRUE(started_);
    std::string internal, external;
    ASSERT_EQ(client()->GetOzmPlovetInternalExternalBrowserUrls(internal, external), OZMConnectorSuccess);
    EXPECT_EQ(internal, IdentityService::embeddedSignInUrl());
    EXPECT_EQ(external, IdentityService::browserSignInUrl());
    const auto requests = requestsTo(IdentityService::signInAddressesPath());
    ASSERT_EQ(requests.size(), 1u);
    const lftest::ReceivedRequest& request = requests[0];
    EXPECT_EQ(request.method, "GET");
    const Pairs pairs = rawPairs(request.query);
    EXPECT_EQ(names(pairs), (std::vector<std::string>{"locale", "client_id", "redirect_uri", "scope"}));
    ASSERT_EQ(pairs.size(), 4u);
    EXPECT_EQ(pairs[0].second, C::mOZMFallbackRuntimeLocale);
    EXPECT_EQ(pairs[1].second, kClientId);
    EXPECT_EQ(pairs[2].second, encoded(IdentityService::terminationUri(server_.port())));
    EXPECT_EQ(pairs[3].second, encoded(encoded(C::mAllowAcDTExchange)));
    EXPECT_NE(pairs[3].second, encoded(C::mAllowAcDTExchange));
    EXPECT_EQ(request.query.find("secret"), std::string::npos);
    EXPECT_EQ(request.header("Content-Type"), C::mOZMContentTypeForm);
    EXPECT_EQ(request.header("X-OZM-ClientId"), kClientId);
    EXPECT_EQ(request.header("Connection"), "close");
    EXPECT_EQ(request.header("User-Agent"), RYXLibFactory::GetInstance()->GetRYXConfigSettings()->GetUserAgent());

    // The host's locale replaces the fallback.
    RYXLibFactory::GetInstance()->SetRYXAppRuntimeConfigSettings(
        std::make_unique<tarvo::ryx::AppRuntimeConfig>(tarvo::ryx::AppRuntimeConfig{"de_DE", "app", "1"}));
    ASSERT_EQ(client()->GetOzmPlovetInternalExternalBrowserUrls(internal, external), OZMConnectorSuccess);
    RYXLibFactory::GetInstance()->SetRYXAppRuntimeConfigSettings(nullptr);
    const auto later = requestsTo(IdentityService::signInAddressesPath());
    ASSERT_EQ(later.size(), 2u);
    EXPECT_EQ(rawPairs(later[1].query).at(0).second, "de_DE");
}

TEST_F(SignInPageAddresses, HeadersInOrderOnTheWire) {
    lftest::RawHttpListener listener;
    ASSERT_TRUE(listener.start());
    RYXLibFactory::GetInstance()->SetRYXConfigSettings(std::make_unique<RYXConfigSettings>(
        kClientId, "secret-1", "openid", "app", "9.1", kRyxLibVersion, "LNX", "12.0.0",
        tarvo::ryx::TarvoEnvironmentStage, std::make_unique<DelegatedRootAt>(listener.url(""))));
    std::string internal = "i", external = "e";
    // The listener's "ok" is no JSON: both stay.
    EXPECT_EQ(client()->GetOzmPlovetInternalExternalBrowserUrls(internal, external), OZMConnectorSuccess);
    EXPECT_EQ(internal, "i");
    EXPECT_EQ(external, "e");
    ASSERT_TRUE(listener.waitForCount(1, 5000));
    std::vector<std::string> order;
    for (const std::string& line : listener.received().at(0).headerLines()) {
        const std::string name = line.substr(0, line.find(':'));
        if (name == "Content-Type" || name == "X-OZM-ClientId" || name == "Connection" || name == "User-Agent")
            order.push_back(name);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Content-Type", "X-OZM-ClientId", "Connection", "User-Agent"}));
}

TEST_F(SignInPageAddresses, AnswersThatAreNotTwoTextsChangeNothing) {
    ASSERT_TRUE(started_);
    const struct {
        int status;
        const char* body;
        const char* wantInternal;
        const char* wantExternal;
    } cases[] = {
        {200, "{\"external_url\":\"https://b.test/\"}", "", "https://b.test/"},
        {200, "<html>portal</html>", "i", "e"},
        {200, "{\"internal_url\":[1],\"external_url\":\"https://b.test/\"}", "i", "e"},
        {200, "[\"internal_url\"]", "i", "e"},
        {202, "{\"internal_url\":\"x\",\"external_url\":\"y\"}", "i", "e"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        service_.setAnswer(IdentityService::signInAddressesPath(), c.status, c.body);
        std::string internal = "i", external = "e";
        EXPECT_EQ(client()->GetOzmPlovetInternalExternalBrowserUrls(internal, external), OZMConnectorSuccess);
        EXPECT_EQ(internal, c.wantInternal);
        EXPECT_EQ(external, c.wantExternal);
    }
}

TEST_F(SignInPageAddresses, TimedOutRequestIsNotRetried) {
    ASSERT_TRUE(started_);
    lftest::Fault fault;
    fault.delayMs = 65000;
    server_.setFault(IdentityService::signInAddressesPath(), fault);
    std::string internal = "i", external = "e";
    EXPECT_EQ(client()->GetOzmPlovetInternalExternalBrowserUrls(internal, external), OZMConnectorTimeout);
    EXPECT_EQ(internal, "i");
    EXPECT_EQ(server_.receivedCount(IdentityService::signInAddressesPath()), 1u);
}

// ---------------------------------------------------------------------------

TEST_F(ContinueToken, FormAndHeaderNameTheTargetApplication) {
    ASSERT_TRUE(started_);
    const std::string token = accessToken();
    std::string response;
    ASSERT_EQ(client()->FetchContinueToken(token, "target-app", "", "", "", response), OZMConnectorSuccess);
    ASSERT_EQ(client()->FetchContinueToken(token, "target-app", "openid profile", "https://t.test/a?b=1&c=2", "code",
                                           response),
              OZMConnectorSuccess);
    OZMFetchContinueTokenParsedData parsed;
    ASSERT_EQ(client()->ParseOZMFetchContinueTokenResponse(response, parsed), OZMConnectorSuccess);
    EXPECT_EQ(parsed.jumpUrl.rfind("https://jump.example.test/target-app?", 0), 0u) << parsed.jumpUrl;

    const auto requests = requestsTo(IdentityService::continueTokenPath());
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.header("X-OZM-ClientId"), "target-app");
        EXPECT_EQ(request.header("Content-Type"), C::mOZMContentTypeForm);
        EXPECT_FALSE(request.hasHeader("Connection") && request.header("Connection") == "close");
        EXPECT_EQ(request.query, "");
    }
    EXPECT_EQ(IdentityService::formPairs(requests[0].body),
              (Pairs{{"bearer_token", token}, {"target_client_id", "target-app"}, {"client_id", kClientId},
                     {"locale", C::mOZMFallbackRuntimeLocale}}));
    EXPECT_EQ(IdentityService::formPairs(requests[1].body),
              (Pairs{{"bearer_token", token},
                     {"target_client_id", "target-app"},
                     {"client_id", kClientId},
                     {"target_redirect_uri", "https://t.test/a?b=1&c=2"},
                     {"target_scope", "openid profile"},
                     {"target_response_type", "code"},
                     {"locale", C::mOZMFallbackRuntimeLocale}}));
}

TEST_F(ContinueToken, FiveTextsShareOneThrottleState) {
    ASSERT_TRUE(started_);
    const std::string token = accessToken();
    const std::vector<std::string> base = {token, "app", "scope", "https://r.test/", "code"};
    const auto fetch = [this](const std::vector<std::string>& t) {
        std::string response;
        return client()->FetchContinueToken(t[0], t[1], t[2], t[3], t[4], response);
    };
    OZMConnectorStatus last = OZMConnectorSuccess;
    for (int i = 0; i < 20 && last == OZMConnectorSuccess; ++i) last = fetch(base);
    ASSERT_EQ(last, OZMConnectorThrottled);
    const size_t sent = server_.receivedCount(IdentityService::continueTokenPath());
    for (size_t changed = 0; changed < base.size(); ++changed) {
        std::vector<std::string> texts = base;
        texts[changed] += "2";
        SCOPED_TRACE(changed);
        EXPECT_NE(fetch(texts), OZMConnectorThrottled);
    }
    EXPECT_EQ(server_.receivedCount(IdentityService::continueTokenPath()), sent + base.size());
}

TEST_F(ContinueToken, ServiceFailuresAreClassified) {
    ASSERT_TRUE(started_);
    std::string response = "kept";
    // Unknown token: 400 with the error text.
    EXPECT_EQ(client()->FetchContinueToken("at-unknown", "app", "", "", "", response), OZMConnectorStatus(28));
    EXPECT_NE(response.find("invalid_token"), std::string::npos);
    lftest::Fault fault;
    fault.status = 429;
    server_.setFault(IdentityService::continueTokenPath(), fault);
    server_.setFaultRetryAfter(IdentityService::continueTokenPath(), "5");
    EXPECT_EQ(client()->FetchContinueToken("at-x", "app", "", "", "", response), OZMConnectorRetryLater);
    EXPECT_EQ(response, OZMConnector::RetryAfterToJson(5));
}

TEST_F(ContinueToken, ReaderTakesOnlyATextJump) {
    const struct {
        std::string answer;
        OZMConnectorStatus want;
        std::string wantJump;
    } cases[] = {
        {"{}", OZMConnectorSuccess, ""},
        {"{\"jump\":\"https://j.test/1\"}", OZMConnectorSuccess, "https://j.test/1"},
        {"x", OZMConnectorNotJson, "before"},
        {"", OZMConnectorInvalidInput, "before"},
        {"{\"jump\":[\"https://j.test/1\"]}", OZMConnectorNotJson, "before"},
        {"{\"jump\":{\"u\":1}}", OZMConnectorNotJson, "before"},
        {"[1]", OZMConnectorNotJson, "before"},
    };
    const OZMConnector connector(std::make_unique<OZMConnectorConfig>("c", "s", "scope", "https://x.test"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        OZMFetchContinueTokenParsedData parsed;
        parsed.jumpUrl = "before";
        std::string answer = c.answer;
        EXPECT_EQ(connector.ParseOZMFetchContinueTokenResponse(answer, parsed), c.want);
        EXPECT_EQ(parsed.jumpUrl, c.wantJump);
    }
}

// ---------------------------------------------------------------------------

TEST_F(ClientAddresses, RepeatSignInHashesTheDeviceIdAndLogoutEncodesTheRedirect) {
    const auto connector = client();
    ASSERT_TRUE(connector);
    const std::string root = connector->GetConfig()->mRootUrl;
    const std::string reauthorize = connector->GetOZMReauthorizeAPI("dev");
    EXPECT_EQ(reauthorize, root + "/ozm/authorize/v2?client_id=" + kClientId +
                               "&response_type=device&hashed_device_id=7yYOmqPGc68kDReiZgSANhqOCB0f_soqXtDjIZ_BhWc"
                               "&prompt=none&scope=openid,profile email");
    EXPECT_EQ(reauthorize.find("=dev&"), std::string::npos);

    const std::string logout = connector->GetOZMLogoutAPI();
    EXPECT_EQ(logout, root + "/ozm/logout/v1?client_id=" + kClientId + "&redirect_uri=" +
                          encoded(RYXLibFactory::GetInstance()->GetRYXConfigSettings()->GetOZMAuthorizeRedirectUrl()) +
                          "&prompt=none");
    EXPECT_EQ(logout.find("scope="), std::string::npos);
    EXPECT_EQ(logout.find("ryxsdk://"), std::string::npos);
    EXPECT_EQ(server_.received().size(), 0u);
}

// ---------------------------------------------------------------------------

TEST_F(AccessTokenOperations, SignedInUserGetsTheTokenAnswerAndItsCachedToken) {
    ASSERT_TRUE(started_);
    // Nobody signed in: the record store finds no record.
    auto result = impl()->OzmAccessToken(false);
    EXPECT_EQ(result.status.value(), 218);
    ASSERT_TRUE(result.value);
    EXPECT_EQ(result.value->GetAccessToken(), "");
    EXPECT_EQ(result.value->GetJumpWorkflow(), "");
    EXPECT_EQ(impl()->OzmCachedAccessToken().status.value(), 503);

    const std::string deviceToken = service_.issueDeviceToken(IdentityService::testUser().userId, kClientId);
    ASSERT_EQ(manager()->SaveUserPrincipal(deviceToken, "id-1", false, kStoredAnswer), PrincipalMgrSuccess);
    EXPECT_EQ(impl()->OzmCachedAccessToken().status.value(), 503);
    result = impl()->OzmAccessToken(false);
    EXPECT_EQ(result.status.value(), 0);
    ASSERT_TRUE(result.value);
    EXPECT_NE(result.value->GetAccessToken().find("\"access_token\""), std::string::npos);
    const auto cached = impl()->OzmCachedAccessToken();
    EXPECT_EQ(cached.status.value(), 0);
    EXPECT_EQ(cached.value, service_.issuedAccessTokens().back());
}

TEST_F(AccessTokenOperations, RejectedDeviceTokenSignsTheUserOut) {
    ASSERT_TRUE(started_);
    // Never issued: the service answers "invalid_device_token".
    ASSERT_EQ(manager()->SaveUserPrincipal(sdktest::DeviceToken("u-9"), "id-1", false, kStoredAnswer), PrincipalMgrSuccess);
    OZMConnector::AddOZMProfileToMap("at-old", "{}", now() + 60000);
    const auto result = impl()->OzmAccessToken(true);
    EXPECT_EQ(result.status.value(), 220);
    ASSERT_TRUE(result.value);
    EXPECT_EQ(result.value->GetAccessToken(), "");
    EXPECT_EQ(cachedProfile("at-old"), "<none>");
    EXPECT_EQ(impl()->GetPrincipal().status.value(), 218);
    EXPECT_EQ(server_.receivedCount(IdentityService::tokenPath()), 1u);
}

TEST_F(AccessTokenOperations, JumpAnswerGivesAJumpWorkflow) {
    ASSERT_TRUE(started_);
    ASSERT_EQ(manager()->SaveUserPrincipal(sdktest::DeviceToken("u-9"), "id-1", false, kStoredAnswer), PrincipalMgrSuccess);
    service_.setAnswer(IdentityService::tokenPath(), 400, "{\"error\":\"consent_required\",\"jump_token\":\"JT-1\"}");
    const auto result = impl()->OzmAccessToken(false);
    EXPECT_EQ(result.status.value(), 317);
    ASSERT_TRUE(result.value);
    EXPECT_NE(result.value->GetJumpWorkflow().find("JT-1"), std::string::npos);
    EXPECT_EQ(impl()->GetPrincipal().status.value(), 0);
}

TEST_F(AccessTokenOperations, ContinueTokenChecksItsTwoTextsAndSwapsTheMiddleOnes) {
    ASSERT_TRUE(started_);
    for (const auto& pair : {std::pair<std::string, std::string>{"", "c"}, {"t", ""}}) {
        const auto result = impl()->OzmContinueToken(pair.first, pair.second, "a", "b", "c");
        EXPECT_EQ(result.status.value(), 5);
        EXPECT_FALSE(result.value);
    }
    EXPECT_TRUE(server_.received().empty());

    const std::string token = accessToken();
    const auto result = impl()->OzmContinueToken(token, "target-app", "p3", "p4", "p5");
    EXPECT_EQ(result.status.value(), 0);
    ASSERT_TRUE(result.value);
    EXPECT_NE(result.value->GetContinueToken().find("\"jump\""), std::string::npos);
    const auto requests = requestsTo(IdentityService::continueTokenPath());
    ASSERT_EQ(requests.size(), 1u);
    const Pairs pairs = IdentityService::formPairs(requests[0].body);
    EXPECT_NE(std::find(pairs.begin(), pairs.end(), std::make_pair(std::string("target_redirect_uri"), std::string("p3"))),
              pairs.end());
    EXPECT_NE(std::find(pairs.begin(), pairs.end(), std::make_pair(std::string("target_scope"), std::string("p4"))),
              pairs.end());

    lftest::Fault fault;
    fault.status = 429;
    server_.setFault(IdentityService::continueTokenPath(), fault);
    server_.setFaultRetryAfter(IdentityService::continueTokenPath(), "5");
    const auto retry = impl()->OzmContinueToken(token, "other-app", "", "", "");
    EXPECT_EQ(retry.status.value(), 324);
    ASSERT_TRUE(retry.value);
    EXPECT_EQ(retry.value->GetContinueToken(), OZMConnector::RetryAfterToJson(5));
}

TEST_F(AccessTokenOperations, SignInAddressesUseTheExternalBrowserClient) {
    ASSERT_TRUE(started_);
    std::string embedded, browser;
    EXPECT_EQ(impl()->GetOzmPlovetInternalExternalBrowserUrls(embedded, browser), 0u);
    EXPECT_EQ(browser, IdentityService::browserSignInUrl());
    impl()->SetExternalBrowserAuthParam({"ext-client", "ext-secret", true});
    EXPECT_EQ(impl()->GetOzmPlovetInternalExternalBrowserUrls(embedded, browser), 0u);
    impl()->SetExternalBrowserAuthParam({});
    const auto requests = requestsTo(IdentityService::signInAddressesPath());
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("X-OZM-ClientId"), kClientId);
    EXPECT_EQ(requests[1].header("X-OZM-ClientId"), "ext-client");
    EXPECT_EQ(rawPairs(requests[1].query).at(1).second, "ext-client");
    EXPECT_EQ(requests[1].query.find("ext-secret"), std::string::npos);
}

}  // namespace
