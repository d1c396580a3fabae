// The identity service's sign-in pages, as a browser or the installer's view
// walks them.
#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <sstream>

#include "identity/net/OZMConnectorConstants.h"
#include "testing/services/IdentityService.h"
#include "testing/services/TestCertificates.h"
#include "testing/support/ScratchDir.h"

namespace {

using lftest::IdentityService;
using C = tarvo::ryx::internal::OZMConnectorConstants;

Json::Value Parse(const std::string& text) {
    Json::Value value;
    std::istringstream in(text);
    Json::parseFromStream(Json::CharReaderBuilder(), in, &value, nullptr);
    return value;
}

std::string Query(const std::string& address, const std::string& name) {
    const size_t start = address.find("?");
    if (start == std::string::npos) return "";
    httplib::Params params;
    httplib::detail::parse_query_text(address.substr(start + 1), params);
    const auto it = params.find(name);
    return it == params.end() ? "" : it->second;
}

class IdentityPages : public ::testing::Test {
protected:
    IdentityPages() {
        service_.servePages(IdentityService::testUser().userId);
        EXPECT_TRUE(server_.start());
        client_ = std::make_unique<httplib::SSLClient>("127.0.0.1", server_.port());
        client_->set_ca_cert_path(certs_.caFile.c_str());
    }
    ~IdentityPages() override { server_.stop(); }

    // The path and query of an address on this server.
    std::string local(const std::string& address) {
        const std::string base = server_.url("");
        EXPECT_EQ(address.compare(0, base.size(), base), 0) << address;
        return address.substr(base.size());
    }
    httplib::Result get(const std::string& target) { return client_->Get(target); }
    httplib::Result post(const std::string& target, const std::string& form) {
        return client_->Post(target, form, "application/x-www-form-urlencoded");
    }
    Json::Value installerAddresses(const std::string& redirect) {
        const auto res = get(IdentityService::installerSignInAddressesPath("ims") + "?" + C::mOZMParamClientID + "=" +
                             IdentityService::installerClientId() + "&" + C::mOZMParamRedirectUri + "=" +
                             httplib::detail::encode_query_param(redirect) + "&" + C::mOZMParamClientScope +
                             "=allow_ac_dt_exchange,openid&locale=en_US");
        EXPECT_TRUE(res && res->status == 200) << (res ? res->body : "no answer");
        return res ? Parse(res->body) : Json::Value();
    }
    // The device grant's exchange of a one-time code: the status.
    int exchange(const std::string& code) {
        const auto res = post(IdentityService::tokenPath(), C::mOZMParamGrantType + "=" + C::mOZMParamGrantTypeValDevice +
                                                                "&" + C::mOZMParamClientID + "=sdk&" +
                                                                C::mOZMParamDeviceID + "=d1&" + C::mOZMParamCode + "=" +
                                                                httplib::detail::encode_query_param(code));
        return res ? res->status : 0;
    }

    lftest::ScratchDir certFolder_;
    lftest::TestCertificates certs_{certFolder_.path()};
    lftest::ServicesServer server_{certs_.serverCert, certs_.serverKey};
    IdentityService service_{server_};
    std::unique_ptr<httplib::SSLClient> client_;
};

TEST_F(IdentityPages, EmbeddedPageSubmitsItselfAndEndsAtTheRedirectWithASingleUseCode) {
    const std::string redirect = IdentityService::terminationUri(server_.port());
    const auto addresses = get(std::string(IdentityService::signInAddressesPath()) + "?" + C::mOZMParamClientID +
                               "=sdk&" + C::mOZMParamRedirectUri + "=" + httplib::detail::encode_query_param(redirect) +
                               "&" + C::mOZMParamClientScope + "=" +
                               httplib::detail::encode_query_param(httplib::detail::encode_query_param(C::mAllowAcDTExchange)));
    ASSERT_TRUE(addresses && addresses->status == 200);
    const std::string page = local(Parse(addresses->body)[C::mInternalUrlStr].asString());
    const auto form = get(page);
    ASSERT_TRUE(form && form->status == 200);
    EXPECT_NE(form->body.find("document.forms[0].submit()"), std::string::npos);
    EXPECT_NE(form->body.find(IdentityService::testUser().userId), std::string::npos);

    const auto submitted = post("/signin/embedded", "client_id=sdk&redirect_uri=" +
                                                        httplib::detail::encode_query_param(redirect) +
                                                        "&user_id=" + IdentityService::testUser().userId);
    ASSERT_TRUE(submitted && submitted->status == 302);
    const std::string location = submitted->get_header_value("Location");
    EXPECT_EQ(location.compare(0, redirect.size() + 6, redirect + "?code="), 0) << location;
    const std::string code = Query(location, "code");
    EXPECT_EQ(exchange(code), 200);
    EXPECT_EQ(exchange(code), 400);
}

TEST_F(IdentityPages, EmbeddedPageRefusesRedirectsElsewhereAndOtherUsers) {
    const std::string ours = httplib::detail::encode_query_param(server_.url("/o/x"));
    for (const std::string& form : {"client_id=sdk&redirect_uri=https%3A%2F%2Fevil.example%2F&user_id=" +
                                       IdentityService::testUser().userId,
                                   "client_id=sdk&redirect_uri=" + ours + "&user_id=someone-else",
                                   "redirect_uri=" + ours + "&user_id=" + IdentityService::testUser().userId}) {
        const auto res = post("/signin/embedded", form);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400) << form;
        EXPECT_FALSE(res->has_header("Location")) << form;
    }
    const auto page = get("/signin/embedded?client_id=sdk&redirect_uri=https%3A%2F%2Fevil.example%2F");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 400);
}

TEST_F(IdentityPages, WaitingPageEndsWithTheCodeTheBrowserPostedBack) {
    const std::string redirect = server_.url("/o/done?from=installer");
    const Json::Value addresses = installerAddresses(redirect);
    const std::string wait = local(addresses[C::mInternalUrlStr].asString());
    const std::string browser = local(addresses[C::mExternalUrlStr].asString());
    const std::string session = Query(wait, "session");
    ASSERT_EQ(session, Query(browser, "session"));
    const auto waiting = get(wait);
    ASSERT_TRUE(waiting && waiting->status == 200);
    EXPECT_NE(waiting->body.find("/signin/session?session=" + session), std::string::npos);
    EXPECT_FALSE(Parse(get("/signin/session?session=" + session)->body)["done"].asBool());

    const auto leg = get(browser);
    ASSERT_TRUE(leg && leg->status == 302);
    const std::string location = leg->get_header_value("Location");
    const std::string code = Query(location, "code");
    EXPECT_EQ(location, redirect + "&code=" + code);
    EXPECT_EQ(get(local(location))->status, 200);

    // Only the code this session's leg issued completes it.
    EXPECT_EQ(post("/signin/session", "session=" + session + "&code=other")->status, 400);
    EXPECT_EQ(post("/signin/session", "session=unknown&code=" + code)->status, 400);
    EXPECT_FALSE(Parse(get("/signin/session?session=" + session)->body)["done"].asBool());
    EXPECT_EQ(post("/signin/session", "session=" + session + "&code=" + code)->status, 200);
    const Json::Value state = Parse(get("/signin/session?session=" + session)->body);
    EXPECT_TRUE(state["done"].asBool());
    EXPECT_EQ(state["location"].asString(), location);

    // The installer's exchange spends it once.
    const std::string exchangeForm = C::mOZMParamGrantType + "=" + IdentityService::installerExchangeGrant() + "&" +
                                     C::mOZMParamClientID + "=" + IdentityService::installerClientId() + "&" +
                                     C::mOZMParamClientSecret + "=s&" + C::mOZMParamDeviceID + "=d&" +
                                     C::mOZMParamCode + "=" + code;
    EXPECT_EQ(post(IdentityService::tokenPath(), exchangeForm)->status, 200);
    EXPECT_EQ(post(IdentityService::tokenPath(), exchangeForm)->status, 400);
}

TEST_F(IdentityPages, FaultStatusAnswersEveryIdentityRouteButTheWebOrigin) {
    const std::string session = Query(installerAddresses(server_.url("/o/")).get(C::mExternalUrlStr, "").asString(),
                                      "session");
    service_.setFaultStatus(503);
    EXPECT_EQ(get(IdentityService::installerSignInAddressesPath("ims") + "?" + C::mOZMParamClientID + "=x")->status, 503);
    EXPECT_EQ(post(IdentityService::tokenPath(), "")->status, 503);
    EXPECT_EQ(post(IdentityService::profilePath(), "")->status, 503);
    EXPECT_EQ(get("/signin/browser?session=" + session)->status, 503);
    EXPECT_EQ(get("/o/anything")->status, 200);
    service_.setFaultStatus(0);
    EXPECT_EQ(get("/signin/browser?session=" + session)->status, 302);
}

TEST_F(IdentityPages, TokenAnswerCarriesTheFacadesMembersAndAcceptsAnEarlierServicesDeviceToken) {
    const auto& user = IdentityService::testUser();
    service_.acceptDeviceToken("dt-from-earlier", user.userId);
    const auto res = post(IdentityService::tokenPath(), C::mOZMParamGrantType + "=" + C::mOZMParamGrantTypeValDevice +
                                                            "&" + C::mOZMParamClientID + "=sdk&" + C::mOZMParamDeviceID +
                                                            "=d1&" + C::mOZMParamDeviceToken + "=dt-from-earlier");
    ASSERT_TRUE(res && res->status == 200) << (res ? res->body : "no answer");
    const Json::Value body = Parse(res->body);
    EXPECT_EQ(body["userId"].asString(), user.userId);
    EXPECT_EQ(body["authId"].asString(), user.authId);
    EXPECT_EQ(body["email"].asString(), user.email);
    EXPECT_EQ(body["countryCode"].asString(), user.countryCode);
    EXPECT_FALSE(body["account_type"].asString().empty());
    const Json::Value& account = body["serviceAccounts"][0];
    for (const char* name : {"serviceLevel", "serviceStatus", "serviceCode"})
        EXPECT_FALSE(account[name].asString().empty()) << name;
}

}  // namespace
