#include "identity/net/HttpRequestCurl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "identity/net/HttpResponseHeaderReader.h"
#include "identity/net/tests/SdkHttpFixture.h"
#include "testing/services/ServicesServer.h"
#include "testing/services/TestCertificates.h"
#include "testing/support/RawHttpListener.h"

namespace sdkhttp {
namespace {

class SdkHttpWire : public SdkHttpFixture {
protected:
    void SetUp() override { ASSERT_TRUE(listener.start()); }

    // Sends the request and gives what arrived.
    lftest::RawHttpRequest Sent(HttpRequest& request) {
        HttpRestResponseData response;
        EXPECT_EQ(request.SendHttpRequestSync(response, 5, 0), HttpRequestSuccess);
        EXPECT_EQ(response.mResponseBody, "ok");
        const auto all = listener.received();
        return all.empty() ? lftest::RawHttpRequest() : all.back();
    }
    std::string host() const { return "Host: 127.0.0.1:" + std::to_string(listener.port()); }

    lftest::RawHttpListener listener;
};

TEST_F(SdkHttpWire, QueryIsAppendedWithItsOwnQuestionMark) {
    auto request = HttpRequest::GetInstanceForGetMethod(listener.url("/p?x"), {}, {{"a", "1"}}, "", false);
    const auto sent = Sent(*request);
    EXPECT_EQ(sent.requestLine(), "GET /p?x?a=1 HTTP/1.1");
    EXPECT_EQ(sent.headerLines(), (std::vector<std::string>{host(), "Content-Length: 0"}));
    EXPECT_EQ(sent.body, "");
}

TEST_F(SdkHttpWire, BodyIsCutAtItsFirstZeroByteAndCountedSo) {
    auto request = HttpRequest::GetInstanceForPostMethod(listener.url("/b"), {}, {}, std::string("a\0b", 3));
    const auto sent = Sent(*request);
    EXPECT_EQ(sent.requestLine(), "POST /b HTTP/1.1");
    EXPECT_EQ(sent.headerLines(), (std::vector<std::string>{host(), "Content-Length: 1"}));
    EXPECT_EQ(sent.body, "a");
}

TEST_F(SdkHttpWire, HeadersGoInOrderAndBrokenOnesAreDropped) {
    const HttpKeyValuePairs headers = {
        {"X-First", "1"},         {"X-A", "old"},         {"X-Second", "2"},
        {"X-A", "new"},           {"X-Bad", "v\r\nX-Injected: 1"}, {"X-Nul", std::string("a\0b", 3)},
        {"", "nameless"},         {"X-Empty", ""},        {"Content-Length", "99"},
        {"x-first", "lower"},
    };
    auto request = HttpRequest::GetInstanceForPostMethod(listener.url("/h"), headers, {}, "abc");
    const auto sent = Sent(*request);
    EXPECT_EQ(sent.headerLines(), (std::vector<std::string>{host(), "X-First: 1", "X-A: new", "X-Second: 2",
                                                            "X-Empty:", "Content-Length: 3", "x-first: lower"}));
    EXPECT_EQ(sent.body, "abc");

    HttpRestResponseData response = request->GetRequestContext().GetResponseData();
    EXPECT_EQ(response.mResponseHeaders,
              (HttpKeyValuePairs{{"Content-Length", "2"}, {"Connection", "close"}}));
}

TEST_F(SdkHttpWire, MethodTextIsSentAsIs) {
    auto del = HttpRequest::GetInstanceForDeleteMethod(listener.url("/d"), {}, {});
    EXPECT_EQ(Sent(*del).requestLine(), "DELETE /d HTTP/1.1");

    auto unset = HttpRequest::GetInstance();
    unset->GetRequestContext().SetUrl(listener.url("/u"));
    const auto sent = Sent(*unset);
    EXPECT_EQ(sent.requestLine(), "UNKNOWN /u HTTP/1.1");
    EXPECT_EQ(sent.headerLines(), (std::vector<std::string>{host(), "Content-Length: 0"}));
}

using SdkHttpNetwork = SdkHttpFixture;

TEST_F(SdkHttpNetwork, UnreachableAndUnusableAddressesAreNetworkErrors) {
    lftest::RawHttpListener closed;
    ASSERT_TRUE(closed.start());
    const std::string closedUrl = closed.url("/");
    closed.stop();
    for (const std::string& url : {closedUrl, std::string("ftp://127.0.0.1/x"), std::string("http://exa mple/"),
                                   std::string("http://127.0.0.1:99999/")}) {
        HttpRestResponseData response;
        EXPECT_EQ(Get(url)->SendHttpRequestSync(response, 2, 0), HttpRequestNetworkError) << url;
        EXPECT_EQ(response.mHttpCode, 65535) << url;
        const auto errors = RyxContext().GetHttpLastError(true).errors();
        ASSERT_EQ(errors.size(), 1u) << url;
        EXPECT_EQ(errors[0].module, RyxModuleHttp);
        EXPECT_FALSE(errors[0].text.empty());
    }
}

TEST_F(SdkHttpNetwork, EmptyUrlGivesNoRequest) {
    EXPECT_FALSE(HttpRequest::GetInstanceForPostMethod("", {}, {}, "b"));
    EXPECT_FALSE(HttpRequest::GetInstanceForGetMethod("", {}, {}, "", true));
    EXPECT_FALSE(HttpRequest::GetInstanceForDeleteMethod("", {}, {}));
}

TEST_F(SdkHttpNetwork, RedirectLoopIsANetworkError) {
    lftest::ServicesServer server;
    ASSERT_TRUE(server.start());
    server.on("GET", "/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
    HttpRestResponseData response;
    EXPECT_EQ(Get(server.url("/loop"))->SendHttpRequestSync(response, 5, 0), HttpRequestNetworkError);
    EXPECT_EQ(server.receivedCount("/loop"), 17u);
}

TEST_F(SdkHttpNetwork, ProxyWantsTheRequestsCredentials) {
    const std::string password = "s3cret-proxy-pw";
    lftest::ServicesServer proxy;
    ASSERT_TRUE(proxy.start());
    proxy.actAsProxy({"proxyuser", password, false});
    lftest::ScopedEnv env("http_proxy", "http://127.0.0.1:" + std::to_string(proxy.port()));
    const std::string target = "http://service.invalid/target";

    HttpRestResponseData refused;
    EXPECT_EQ(Get(target)->SendHttpRequestSync(refused, 5, 0), HttpRequestProxyError);
    EXPECT_EQ(refused.mHttpCode, 407);

    auto request = Get(target);
    ASSERT_EQ(request->SetProxyCredentials("proxyuser", password), 0);
    HttpRestResponseData response;
    EXPECT_EQ(request->SendHttpRequestSync(response, 5, 0), HttpRequestSuccess);
    EXPECT_EQ(response.mHttpCode, 200);
    EXPECT_EQ(response.mResponseBody, "proxied " + target);
    EXPECT_EQ(sdkLog().find(password), std::string::npos);
}

TEST_F(SdkHttpNetwork, TunnelRefusedByTheProxyIsAProxyError) {
    lftest::ServicesServer proxy;
    ASSERT_TRUE(proxy.start());
    proxy.actAsProxy({"proxyuser", "pw", false});
    lftest::ScopedEnv env("https_proxy", "http://127.0.0.1:" + std::to_string(proxy.port()));
    HttpRestResponseData response;
    EXPECT_EQ(Get("https://service.invalid/x")->SendHttpRequestSync(response, 5, 0), HttpRequestProxyError);
    EXPECT_EQ(response.mHttpCode, 65535);
}

TEST_F(SdkHttpNetwork, ServerCertificatesAreAlwaysVerified) {
    lftest::ScratchDir dir;
    lftest::TestCertificates certs{dir.path()};
    {
        lftest::ServicesServer selfSigned(certs.selfSignedCert, certs.serverKey);
        ASSERT_TRUE(selfSigned.start());
        HttpRestResponseData response;
        EXPECT_EQ(Get(selfSigned.url("/"))->SendHttpRequestSync(response, 5, 0), HttpRequestUnknown);
        EXPECT_EQ(selfSigned.receivedCount("/"), 0u);
    }
    lftest::ScopedEnv ca("TRV_CA_BUNDLE", certs.caFile);
    lftest::ServicesServer trusted(certs.serverCert, certs.serverKey);
    ASSERT_TRUE(trusted.start());
    HttpRestResponseData response;
    EXPECT_EQ(Get(trusted.url("/"))->SendHttpRequestSync(response, 5, 0), HttpRequestSuccess);
    EXPECT_EQ(response.mHttpCode, 200);
    lftest::ServicesServer untrusted(certs.untrustedCert, certs.serverKey);
    ASSERT_TRUE(untrusted.start());
    EXPECT_EQ(Get(untrusted.url("/"))->SendHttpRequestSync(response, 5, 0), HttpRequestUnknown);
}

TEST(SdkHttpHeaderReader, KeepsTheLastBlockInOrder) {
    const struct {
        const char* name;
        std::vector<std::string> lines;
        unsigned code;
        HttpKeyValuePairs headers;
    } cases[] = {
        {"plain",
         {"HTTP/1.1 200 OK\r\n", "B: 2\r\n", "a: 1\r\n", "\r\n"},
         200,
         {{"B", "2"}, {"a", "1"}}},
        {"interim and redirect dropped",
         {"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 302 Found\r\n", "Location: /\r\n", "\r\n",
          "HTTP/1.1 404 Not Found\r\n", "X: y\r\n", "\r\n"},
         404,
         {{"X", "y"}}},
        {"values trimmed, folds joined, lines without a name skipped",
         {"HTTP/1.1 200 OK\r\n", "K:  v  \r\n", "\t more\r\n", "no colon\r\n", ": nameless\r\n", "E:\r\n",
          "\r\n"},
         200,
         {{"K", "v more"}, {"E", ""}}},
        {"trailers after the block ignored",
         {"HTTP/1.1 200 OK\r\n", "A: 1\r\n", "\r\n", "T: trailer\r\n", "\r\n"},
         200,
         {{"A", "1"}}},
        {"lines before any status line ignored", {"A: 1\r\n", "\r\n"}, 0, {}},
        {"unreadable status", {"HTTP/1.1 2x\r\n", "A: 1\r\n"}, 0, {{"A", "1"}}},
    };
    for (const auto& c : cases) {
        HttpResponseHeaderReader reader;
        for (const std::string& line : c.lines) reader.AddLine(line.data(), line.size());
        EXPECT_EQ(reader.StatusCode(), c.code) << c.name;
        EXPECT_EQ(reader.Headers(), c.headers) << c.name;
    }
}

}  // namespace
}  // namespace sdkhttp
