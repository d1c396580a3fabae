#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "signin/tests/ProfileTestEnv.h"

namespace {

using namespace profiletest;
using tarvo::ryxcontroller::Request;

class SignInPages : public ProfileTest {
protected:
    // A request that waits in the map; pages are delivered for it by hand.
    std::shared_ptr<Request> waitingRequest() {
        const unsigned long id = raw_->ExecuteRequest<GetRyxProfileResult>(
            tarvo::ryxcontroller::GetProfile, nullptr, nullptr, [](unsigned long) {}, false, {});
        return raw_->GetRequestMap().GetRequest(id);
    }
    // The test user signed in through the device-token page, with an access
    // token cached for the stored device token.
    void signInWithCachedAccessToken() {
        tarvo::ryx::RyxAppLib* sdk = tarvo::ryx::RyxAppLib::GetInstance();
        storeSignIn(*sdk);
        ASSERT_EQ(sdk->OzmAccessToken(false).status.value(), 0);
        const auto cached = sdk->OzmCachedAccessToken();
        ASSERT_EQ(cached.status.value(), 0);
        ASSERT_FALSE(cached.value.empty());
    }
    static constexpr const char* kTarget = "target-client";
    const InitAuthSpec kFullInitAuth{kTarget, "openid"};
    size_t continueTokenRequests() { return server_.receivedCount(lftest::IdentityService::continueTokenPath()); }
};

TEST(SignInLocale, OnlyLanguageUnderscoreRegionIsKept) {
    const struct {
        const char* locale;
        const char* applicable;
    } cases[] = {
        {"en_US", "en_US"}, {"pt_BR", "pt_BR"}, {"en-US", "en_US"}, {"EN_us", "en_US"}, {"en_USA", "en_US"},
        {"", "en_US"},      {"de_de", "en_US"}, {"e1_US", "en_US"}, {"de_DE", "de_DE"}, {"_en_U", "en_US"},
    };
    for (const auto& c : cases) {
        std::string applicable = "stale";
        RyxController::GetApplicableLocale(c.locale, applicable);
        EXPECT_EQ(applicable, c.applicable) << c.locale;
    }
    EXPECT_EQ(std::string(ri::RyxControllerConstants::kDefaultLocale), "en_US");
}

TEST_F(SignInPages, DeliveredPagesAreRecordedMappedAndCounted) {
    start();
    const auto request = waitingRequest();
    ASSERT_TRUE(request);
    const unsigned long id = request->GetRequestId();
    const std::string first = Page("page.type", "page-1", "inst-1", "https://127.0.0.1/a");
    const std::string second = Page("page.type", "page-2", "inst-2", "https://127.0.0.1/b");
    const std::string uncounted = Page(ri::RyxControllerConstants::kUncountedWorkflowType, "e", "inst-3", "");

    const std::string unreadable = R"({"entryUrl":"https://jump.example.test/secret-jt", "type":)";
    raw_->NotifyWorkflow(request, callbacks_.workflow(), unreadable);
    EXPECT_TRUE(callbacks_.events().empty());
    EXPECT_NE(sdkLog().find("unreadable page"), std::string::npos);
    EXPECT_EQ(sdkLog().find("secret-jt"), std::string::npos);
    EXPECT_EQ(raw_->GetOpenWorkflowCount(), 0);
    EXPECT_EQ(raw_->GetRequestMap().GetWorkflowIdForRequestId(id), "");

    raw_->NotifyWorkflow(request, callbacks_.workflow(), first);
    EXPECT_EQ(raw_->GetOpenWorkflowCount(), 1);
    raw_->NotifyWorkflow(request, callbacks_.workflow(), second);
    EXPECT_EQ(raw_->GetOpenWorkflowCount(), 2);
    raw_->NotifyWorkflow(request, callbacks_.workflow(), uncounted);
    EXPECT_EQ(raw_->GetOpenWorkflowCount(), 2);
    EXPECT_EQ(raw_->GetRequestMap().GetWorkflowIdForRequestId(id), uncounted);
    for (const char* instance : {"inst-1", "inst-2", "inst-3"})
        EXPECT_EQ(raw_->GetRequestMap().GetRequestIdForWorkflowId(instance), id) << instance;
    const std::string callback = "workflow:" + std::to_string(id);
    EXPECT_EQ(callbacks_.events(), (std::vector<std::string>{callback, callback, callback}));

    // Nothing without a request or a callback.
    raw_->NotifyWorkflow(nullptr, callbacks_.workflow(), first);
    raw_->NotifyWorkflow(request, nullptr, first);
    EXPECT_EQ(callbacks_.events().size(), 3u);
    EXPECT_EQ(raw_->GetOpenWorkflowCount(), 2);
    EXPECT_EQ(continueTokenRequests(), 0u);
}

TEST_F(SignInPages, APageWithoutAFullInitAuthIsDeliveredUnchanged) {
    ASSERT_TRUE(started_);
    start(SignInConfig());
    const auto request = waitingRequest();
    const InitAuthSpec partial[] = {{kTarget, ""}, {"", "openid"}};
    for (const auto& initAuth : partial) {
        const std::string page =
            Page("page.type", "page-1", "inst-1", "https://127.0.0.1/a", "https://127.0.0.1/u", &initAuth);
        raw_->NotifyWorkflow(request, callbacks_.workflow(), page);
        EXPECT_EQ(raw_->GetRequestMap().GetWorkflowIdForRequestId(request->GetRequestId()), page);
    }
    EXPECT_EQ(continueTokenRequests(), 0u);
}

TEST_F(SignInPages, APageThatMustOpenSignedInGetsAJumpAddress) {
    ASSERT_TRUE(started_);
    start(SignInConfig());
    signInWithCachedAccessToken();
    const std::string jump = "https://jump.example.test/scripted?jt=1";
    service_.setAnswerBody(lftest::IdentityService::continueTokenPath(), R"({"jump":")" + jump + R"("})");
    const auto request = waitingRequest();
    raw_->NotifyWorkflow(request, callbacks_.workflow(),
                         Page("page.type", "page-1", "inst-1", "https://127.0.0.1/a?x=1", "https://127.0.0.1/u",
                              &kFullInitAuth));
    EXPECT_EQ(continueTokenRequests(), 1u);
    std::map<std::string, std::string> form;
    for (const auto& request : server_.received())
        if (request.path == lftest::IdentityService::continueTokenPath())
            for (const auto& pair : lftest::IdentityService::formPairs(request.body)) form.insert(pair);
    EXPECT_EQ(form["target_client_id"], kTarget);
    EXPECT_EQ(form["target_scope"], "openid");
    EXPECT_EQ(form["target_response_type"], ri::RyxControllerConstants::kContinueTokenResponseType);
    // Encoded by the controller, so the page's own query stays one value.
    EXPECT_EQ(form["target_redirect_uri"], "https%3a%2f%2f127.0.0.1%2fa%3fx%3d1");
    const auto delivered = Parse(raw_->GetRequestMap().GetWorkflowIdForRequestId(request->GetRequestId()));
    ASSERT_TRUE(delivered);
    EXPECT_EQ(delivered->GetEntryUrl(), jump);
    EXPECT_EQ(delivered->GetInitAuth(), nullptr);
    EXPECT_FALSE(delivered->IsJumpUrlRequired());
    EXPECT_EQ(raw_->GetOpenWorkflowCount(), 1);
    EXPECT_EQ(sdkLog().find(jump), std::string::npos) << "a jump address opens a signed-in page";
}

TEST_F(SignInPages, WithoutAJumpAddressThePageOpensUnauthenticated) {
    ASSERT_TRUE(started_);
    start(SignInConfig());
    signInWithCachedAccessToken();
    const struct {
        const char* answer;
        const char* unauthenticated;
        const char* entry;
    } cases[] = {
        {R"({"other":"x"})", "https://127.0.0.1/u", "https://127.0.0.1/u"},
        {R"({"other":"x"})", "", "https://127.0.0.1/a"},
        {"not json at all", "https://127.0.0.1/u", "https://127.0.0.1/u"},
        {R"({"jump":["not","text"]})", "", "https://127.0.0.1/a"},
    };
    size_t exchanges = continueTokenRequests();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        service_.setAnswerBody(lftest::IdentityService::continueTokenPath(), c.answer);
        const auto request = waitingRequest();
        raw_->NotifyWorkflow(request, callbacks_.workflow(),
                             Page("page.type", "page-1", "inst-1", "https://127.0.0.1/a", c.unauthenticated,
                                  &kFullInitAuth));
        const auto delivered = Parse(raw_->GetRequestMap().GetWorkflowIdForRequestId(request->GetRequestId()));
        ASSERT_TRUE(delivered);
        EXPECT_EQ(delivered->GetEntryUrl(), c.entry);
        EXPECT_EQ(delivered->GetInitAuth(), nullptr);
        // The cached token's exchange, then the exchange of the token the forced refresh fetched.
        exchanges += 2;
        EXPECT_EQ(continueTokenRequests(), exchanges);
    }
}

TEST_F(SignInPages, NobodySignedInOpensThePageUnauthenticatedWithoutAnExchange) {
    ASSERT_TRUE(started_);
    start(SignInConfig());
    const auto request = waitingRequest();
    raw_->NotifyWorkflow(request, callbacks_.workflow(),
                         Page("page.type", "page-1", "inst-1", "https://127.0.0.1/a", "https://127.0.0.1/u",
                              &kFullInitAuth));
    EXPECT_EQ(continueTokenRequests(), 0u);
    const auto delivered = Parse(raw_->GetRequestMap().GetWorkflowIdForRequestId(request->GetRequestId()));
    ASSERT_TRUE(delivered);
    EXPECT_EQ(delivered->GetEntryUrl(), "https://127.0.0.1/u");
    EXPECT_EQ(callbacks_.events().size(), 1u) << "delivered all the same";
}

TEST_F(SignInPages, TheStoredDeviceTokenIsCopiedOnlyWhenRead) {
    ASSERT_TRUE(started_);
    start(SignInConfig());
    std::string deviceToken = "kept";
    EXPECT_FALSE(raw_->GetDeviceTokenFromStorage(deviceToken)) << "nobody is signed in";
    EXPECT_EQ(deviceToken, "kept");
    signInWithCachedAccessToken();
    EXPECT_TRUE(raw_->GetDeviceTokenFromStorage(deviceToken));
    EXPECT_EQ(deviceToken, service_.issuedDeviceTokens().back());
}

TEST(SignInJumpAnswer, OnlyATextJumpMemberOfAnObjectIsAnAddress) {
    const struct {
        const char* answer;
        const char* jump;
    } cases[] = {
        {R"({"jump":"https://j.example.test/1"})", "https://j.example.test/1"},
        {R"({"jump":""})", ""},
        {R"({"jump":5})", ""},
        {R"({"Jump":"https://j.example.test/1"})", ""},
        {R"(["jump"])", ""},
        {"", ""},
        {"{", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(RyxController::ParseJumpUrl(c.answer), c.jump) << c.answer;
}

}  // namespace
