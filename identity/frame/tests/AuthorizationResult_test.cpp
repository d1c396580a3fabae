#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "identity/frame/GenericUtils.h"
#include "identity/frame/RyxHostRecords.h"
#include "identity/frame/RyxPageMarkers.h"
#include "identity/net/OZMConnectorConstants.h"
#include "identity/net/tests/TokenServiceFixture.h"

namespace {

using namespace tarvo::ryx::internal;
using lftest::IdentityService;
namespace kc = platform::keychain;
namespace fs = std::filesystem;
using M = RyxPageMarkers;
using tarvo::ryx::APIStatusResult;
using tarvo::ryx::WorkflowResult;
using tarvo::ryx::ProcessAuthResultApiResult;

constexpr kc::OSStatus kNotFound = -25300;
const char* const kRedirect = "ryxauth://signin/complete?state=s1&";

std::string sha512(const std::string& text) {
    std::string hex;
    GenericUtils::ComputeSHA512Hash(text, hex);
    return hex;
}

// The real manager with a store that answers status, or throws.
class FailingManager : public UserPrincipalManager {
public:
    explicit FailingManager(PrincipalMgrOperationStatus status, bool raise = false)
        : UserPrincipalManager(RYXLibFactory::GetInstance()->GetUserPrincipalManagerConfig()),
          status_(status),
          raise_(raise) {}
    PrincipalMgrOperationStatus SaveUserPrincipal(const std::string&, const std::string&, bool,
                                                  const std::string&) const override {
        if (raise_) throw std::runtime_error("store exploded");
        return status_;
    }

private:
    PrincipalMgrOperationStatus status_;
    bool raise_;
};

class AuthorizationTest : public sdktest::TokenServiceTest {
protected:
    ~AuthorizationTest() override {
        RYXLibFactory::SetUserPrincipalManagerMakerForTesting(nullptr);
        impl()->SetExternalBrowserAuthParam({});
    }

    APIStatusResult<ProcessAuthResultApiResult> process(const std::string& id, const std::string& type,
                                                        const std::string& response,
                                                        const std::string& instanceId = "inst-1") {
        return impl()->ProcessAuthorizationResult(WorkflowResult(id, instanceId, "1", type, response));
    }
    std::string code(const std::string& clientId = kClientId) {
        return service_.issueCode(IdentityService::testUser().userId, clientId);
    }
    static bool inKeychain(const std::string& service, const std::string& account) {
        return kc::CopyMatching(service, account, nullptr, nullptr, nullptr) != kNotFound;
    }
    static bool recordStored() { return inKeychain("Tarvo User Info (STG)", "User DT"); }
    static bool osUserStored() { return inKeychain("Tarvo User OS Info", "User OS Info"); }
};

class ProcessAuthorizationResult : public AuthorizationTest {};
class ReauthenticationResult : public AuthorizationTest {};
class UpdateIdentityFetch : public AuthorizationTest {};

// ---------------------------------------------------------------------------

TEST_F(ProcessAuthorizationResult, CodeBecomesAStoredSignIn) {
    ASSERT_TRUE(started_);
    const auto result = process("signin-page", "page", kRedirect + std::string("code=") + code());
    EXPECT_EQ(result.status.value(), 0);
    ASSERT_TRUE(result.value);
    EXPECT_EQ(result.value->GetText(), "");

    ASSERT_TRUE(recordStored());
    EXPECT_TRUE(osUserStored());
    EXPECT_EQ(storedDeviceToken(), service_.issuedDeviceTokens().back());
    RyxuRequest request;
    ASSERT_TRUE(helperRequest("--updateidentity", request));
    EXPECT_EQ(request.deviceToken, service_.issuedDeviceTokens().back());
    EXPECT_NE(request.tokenResponse.find(service_.issuedAccessTokens().back()), std::string::npos);
    EXPECT_FALSE(helperStarted("--newdevicetoken"));
    const auto principal = impl()->GetPrincipal();
    ASSERT_TRUE(principal.value);
    EXPECT_EQ(principal.value->GetUserId(), IdentityService::testUser().userId);
    // The embedded page's exchange, without the instance id and without a secret.
    const auto requests = tokenRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(formValue(requests[0], "code"), "<absent>");
    EXPECT_EQ(formValue(requests[0], "client_secret"), "<absent>");
    EXPECT_EQ(sdkLog().find(service_.issuedDeviceTokens().back()), std::string::npos);
}

TEST_F(ProcessAuthorizationResult, DeviceTokenAddressIsStoredWithoutAnExchange) {
    ASSERT_TRUE(started_);
    const std::string token = service_.issueDeviceToken(IdentityService::testUser().userId, kClientId);
    const auto result = process(M::kDeviceTokenPageId, M::kDeviceTokenPageType, kRedirect + std::string("device_token=") + token);
    EXPECT_EQ(result.status.value(), 0);
    EXPECT_EQ(storedDeviceToken(), token);
    EXPECT_TRUE(osUserStored());
    RyxuRequest request;
    ASSERT_TRUE(helperRequest("--updateidentity", request));
    EXPECT_FALSE(helperStarted("--newdevicetoken"));
    // The one request is the identity update fetching the token response it was not given.
    const auto requests = tokenRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(formValue(requests[0], "device_token"), token);
    EXPECT_EQ(formValue(requests[0], "code"), "<absent>");
}

TEST_F(ProcessAuthorizationResult, AddressWithoutTokenOrCodeStoresNothing) {
    ASSERT_TRUE(started_);
    const struct {
        const char* id;
        const char* type;
        std::string response;
    } cases[] = {
        {M::kDeviceTokenPageId, M::kDeviceTokenPageType, kRedirect + std::string("code=") + code()},
        {"signin-page", "page", kRedirect + std::string("device_token=x")},
        {"signin-page", "page", "ryxauth://signin/complete"},
        {M::kSystemBrowserPageId, "page", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.response);
        const auto result = process(c.id, c.type, c.response);
        EXPECT_EQ(result.status.value(), 236);
        ASSERT_TRUE(result.value);
        EXPECT_EQ(result.value->GetText(), "");
    }
    EXPECT_FALSE(recordStored());
    EXPECT_FALSE(osUserStored());
    EXPECT_TRUE(server_.received().empty());
}

TEST_F(ProcessAuthorizationResult, PageMarkersChooseTheExchange) {
    ASSERT_TRUE(started_);
    // The device-token page id with another type carries a code.
    EXPECT_EQ(process(M::kDeviceTokenPageId, "other", kRedirect + std::string("code=") + code()).status.value(), 0);
    // The system browser without a client of its own uses the configuration's.
    EXPECT_EQ(process(M::kSystemBrowserPageId, "page", kRedirect + std::string("code=") + code()).status.value(), 0);
    impl()->SetExternalBrowserAuthParam({"ext-client", "ext-secret", true});
    EXPECT_EQ(process(M::kSystemBrowserPageId, "page", kRedirect + std::string("code=") + code("ext-client"))
                  .status.value(),
              0);
    const auto requests = tokenRequests();
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(formValue(requests[0], "grant_type"), OZMConnectorConstants::mOZMParamGrantTypeValDevice);
    const lftest::ReceivedRequest* browser[2] = {nullptr, nullptr};
    size_t found = 0;
    for (const auto& request : requests)
        if (formValue(request, "grant_type") == OZMConnectorConstants::mOZMParamGrantTypeValSystemBrowserAuth &&
            found < 2)
            browser[found++] = &request;
    ASSERT_EQ(found, 2u);
    EXPECT_EQ(formValue(*browser[0], "client_id"), kClientId);
    EXPECT_EQ(formValue(*browser[0], "client_secret"), "secret-1");
    EXPECT_EQ(formValue(*browser[1], "client_id"), "ext-client");
    EXPECT_EQ(formValue(*browser[1], "client_secret"), "ext-secret");
    EXPECT_EQ(browser[1]->header("X-OZM-ClientId"), "ext-client");
}

TEST_F(ProcessAuthorizationResult, FailedExchangeKeepsTheEarlierSignIn) {
    ASSERT_TRUE(started_);
    const struct {
        const char* name;
        lftest::Fault fault;
        int status;
    } cases[] = {
        {"dropped", lftest::Fault{0, 0, true, -1, -1}, 102},
        {"refused", lftest::Fault{401, 0, false, -1, -1}, 104},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.setFault(IdentityService::tokenPath(), c.fault);
        EXPECT_EQ(process("signin-page", "page", kRedirect + std::string("code=") + code()).status.value(), c.status);
        server_.clearFaults();
        EXPECT_FALSE(recordStored());
        EXPECT_FALSE(osUserStored());
    }
    // An earlier sign-in stays as it was.
    ASSERT_EQ(process("signin-page", "page", kRedirect + std::string("code=") + code()).status.value(), 0);
    const std::string before = storedDeviceToken();
    server_.setFault(IdentityService::tokenPath(), lftest::Fault{0, 0, true, -1, -1});
    EXPECT_EQ(process("signin-page", "page", kRedirect + std::string("code=") + code()).status.value(), 102);
    EXPECT_EQ(storedDeviceToken(), before);
}

// ---------------------------------------------------------------------------

TEST_F(ReauthenticationResult, ChangeIsReportedByDigestAndFlagged) {
    ASSERT_TRUE(started_);
    OZMConnector::AddOZMConfigToMap("inst-9", "jump-client", "", "", "", "dbg-9");
    const auto result =
        process(M::kReauthenticationPageId, "page", kRedirect + std::string("code=") + code("jump-client"), "inst-9");
    EXPECT_EQ(result.status.value(), 0);
    const std::string token = service_.issuedDeviceTokens().back();
    // The instance id chose the per-request configuration.
    const auto requests = tokenRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(formValue(requests[0], "client_id"), "jump-client");

    const auto events = networkEvents("107");
    ASSERT_EQ(events.size(), 1u);
    const std::vector<std::string>& a = events[0].arguments;
    ASSERT_GT(a.size(), 8u);
    EXPECT_EQ(a[1], kClientId);
    EXPECT_EQ(a[3], "0");
    EXPECT_EQ(a[4], "200");
    EXPECT_EQ(a[5], "ReauthOld:cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
                    "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e|ReauthNew:" +
                        sha512(token));
    EXPECT_EQ(a[7], IdentityService::tokenPath());
    EXPECT_EQ(a[8], "dbg-9");
    EXPECT_EQ(storedDeviceToken(), token);
    RyxuRequest request;
    ASSERT_TRUE(helperRequest("--newdevicetoken", request));
    EXPECT_EQ(request.deviceToken, token);
    EXPECT_EQ(sdkLog().find(token), std::string::npos);
}

TEST_F(ReauthenticationResult, StoreFailuresAndExceptions) {
    ASSERT_TRUE(started_);
    const struct {
        const char* name;
        PrincipalMgrOperationStatus status;
        bool raise;
        int result;
        bool osUser;
    } cases[] = {
        {"not found", PrincipalMgrNotFound, false, 242, true},
        {"store failed", PrincipalMgrStoreFailed, false, 240, true},
        {"profile", PrincipalMgrProfileFailed, false, 501, true},
        // Thrown before the OS-user item is reached.
        {"exception", PrincipalMgrSuccess, true, 501, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(storage());
        storage()->RemoveOSUserGuid();
        RYXLibFactory::SetUserPrincipalManagerMakerForTesting(
            [&c] { return std::make_unique<FailingManager>(c.status, c.raise); });
        const auto result = process(M::kReauthenticationPageId, "page", kRedirect + std::string("code=") + code());
        RYXLibFactory::SetUserPrincipalManagerMakerForTesting(nullptr);
        EXPECT_EQ(result.status.value(), c.result);
        ASSERT_TRUE(result.value);
        EXPECT_EQ(osUserStored(), c.osUser);
    }
    EXPECT_NE(sdkLog().find("store exploded"), std::string::npos);
}

TEST_F(ReauthenticationResult, NewDeviceTokenStorageAlwaysSetsTheFlag) {
    ASSERT_TRUE(started_);
    const std::string token = service_.issueDeviceToken(IdentityService::testUser().userId, kClientId);
    const std::string answer = "{\"access_token\":\"a-1\",\"user_id\":\"u\",\"email\":\"e\"}";
    EXPECT_EQ(impl()->HandleNewDeviceTokenStorage(token, answer), 0);
    RyxuRequest request;
    ASSERT_TRUE(helperRequest("--newdevicetoken", request));
    EXPECT_NE(request.tokenResponse.find("a-1"), std::string::npos);
    EXPECT_FALSE(osUserStored());
    EXPECT_TRUE(networkEvents("107").empty());
    RYXLibFactory::SetUserPrincipalManagerMakerForTesting(
        [] { return std::make_unique<FailingManager>(PrincipalMgrStoreFailed); });
    EXPECT_EQ(impl()->HandleNewDeviceTokenStorage(token, answer), 240);
}

// ---------------------------------------------------------------------------

TEST_F(UpdateIdentityFetch, MissingTokenResponseIsFetchedFresh) {
    ASSERT_TRUE(started_);
    const std::string token = service_.issueDeviceToken(IdentityService::testUser().userId, kClientId);
    // A cached token must not stand in for the fetch.
    OZMConnector::AddAccessTokenToMap(OZMConnector::GetAccessTokenCacheKey(kClientId, "openid,profile email", token),
                                      "cached", ~0ull, "{\"access_token\":\"cached\"}");
    std::string none;
    EXPECT_EQ(RYXLibFactory::GetRyxuHelperInstance()->UpdateIdentity(token, "id", false, none), 0);
    EXPECT_EQ(tokenRequests().size(), 1u);
    RyxuRequest request;
    ASSERT_TRUE(helperRequest("--updateidentity", request));
    Json::Value parsed;
    std::string errors;
    const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    ASSERT_TRUE(reader->parse(request.tokenResponse.data(), request.tokenResponse.data() + request.tokenResponse.size(),
                              &parsed, &errors));
    EXPECT_EQ(parsed["refresh_token"].asString(), token);
    EXPECT_EQ(parsed["access_token"].asString(), service_.issuedAccessTokens().back());
}

TEST_F(UpdateIdentityFetch, RefusedDeviceTokenSignsOutOnlyForItsErrorTexts) {
    ASSERT_TRUE(started_);
    const struct {
        const char* answer;
        bool signedOut;
    } cases[] = {
        {"{\"error\":\"invalid_device_token\"}", true},
        {"{\"error\":\"device_token_revoked\"}", true},
        {"{\"error\":\"invalid_grant\"}", true},
        {"{\"error\":\"login_deny\"}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        ASSERT_EQ(manager()->SaveUserPrincipal(sdktest::DeviceToken("u-7"), "id", false, "{\"access_token\":\"a\"}"),
                  PrincipalMgrSuccess);
        ASSERT_TRUE(helperRequest("--updateidentity", *std::make_unique<RyxuRequest>()));
        fs::remove_all(requests_);
        fs::create_directories(requests_);
        service_.setAnswer(IdentityService::tokenPath(), 400, c.answer);
        std::string none;
        EXPECT_EQ(RYXLibFactory::GetRyxuHelperInstance()->UpdateIdentity("D", "id", false, none), 214);
        EXPECT_EQ(none, "");
        EXPECT_EQ(storedDeviceToken().empty(), c.signedOut);
        RyxuRequest request;
        EXPECT_EQ(helperRequest("--signout", request, c.signedOut ? 5000 : 300), c.signedOut);
        EXPECT_FALSE(helperStarted("--updateidentity"));
    }
}

}  // namespace
