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

// A redirect within the origin, in any spelling of it, gets the method,
// headers and body again, with a true Content-Length.
TEST_F(SdkHttpNetwork, ARedirectWithinTheOriginSendsTheWholeRequestAgain) {
    lftest::ServicesServer server;
    ASSERT_TRUE(server.start());
    std::string location;
    server.on("POST", "/from", [&location](const httplib::Request&, httplib::Response& res) {
        res.status = 307;
        res.set_header("Location", location);
    });
    server.on("POST", "/to", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("arrived " + req.body, "text/plain");
    });
    const std::string port = std::to_string(server.port());
    for (const std::string& target : {std::string("/to"), "HTTP://127.0.0.1:" + port + "/to", server.url("/to")}) {
        SCOPED_TRACE(target);
        location = target;
        server.clearReceived();
        auto request = HttpRequest::GetInstanceForPostMethod(server.url("/from"), {{"X-OZM-ClientId", "c1"}}, {},
                                                             "grant_type=code&code=C1");
        HttpRestResponseData response;
        EXPECT_EQ(request->SendHttpRequestSync(response, 5, 0), HttpRequestSuccess);
        EXPECT_EQ(response.mResponseBody, "arrived grant_type=code&code=C1");
        const auto received = server.received();
        ASSERT_EQ(received.size(), 2u);
        EXPECT_EQ(received[1].method, "POST");
        EXPECT_EQ(received[1].path, "/to");
        EXPECT_EQ(received[1].header("X-OZM-ClientId"), "c1");
        EXPECT_EQ(received[1].header("Content-Length"), "23");
        EXPECT_EQ(received[1].body, "grant_type=code&code=C1");
    }
}

// A TLS service that redirects anywhere else, https to http included: the
// target is never contacted, the request is sent once and ends with 16 and
// one error entry, and the log names the target's origin only.
TEST_F(SdkHttpNetwork, ARedirectToAnotherOriginIsNeitherFollowedNorRetried) {
    lftest::ScratchDir dir;
    lftest::TestCertificates certs{dir.path()};
    lftest::ScopedEnv ca("TRV_CA_BUNDLE", certs.caFile);
    lftest::ServicesServer service(certs.serverCert, certs.serverKey);
    lftest::ServicesServer otherService(certs.serverCert, certs.serverKey);
    lftest::RawHttpListener plain;
    ASSERT_TRUE(service.start());
    ASSERT_TRUE(otherService.start());
    ASSERT_TRUE(plain.start());
    int code = 0;
    std::string location;
    service.on("POST", "/token", [&](const httplib::Request&, httplib::Response& res) {
        res.status = code;
        res.set_header("Location", location);
    });
    const std::string plainOrigin = "http://127.0.0.1:" + std::to_string(plain.port());
    const std::string plainPort = std::to_string(plain.port());
    const struct {
        std::string location;
        std::string logged;  // the origin the error line names
    } targets[] = {
        {plainOrigin + "/steal", plainOrigin},
        {"//127.0.0.1:" + plainPort + "/steal", "https://127.0.0.1:" + plainPort},
        {"http://127.0.0.1:" + std::to_string(service.port()) + "/steal", "http://127.0.0.1:" + std::to_string(service.port())},
        {otherService.url("/steal"), "https://127.0.0.1:" + std::to_string(otherService.port())},
        {"https://[::1]:" + std::to_string(service.port()) + "/steal", "https://[::1]:" + std::to_string(service.port())},
        {"file:///etc/passwd", "an address of no HTTP origin"},
    };
    size_t attempts = 0;
    for (const auto& target : targets) {
        for (int status : {301, 302, 303, 307, 308}) {
            SCOPED_TRACE(target.location + " " + std::to_string(status));
            code = status;
            location = target.location;
            auto request = HttpRequest::GetInstanceForPostMethod(service.url("/token"), {{"X-OZM-ClientId", "c1"}},
                                                                 {}, "grant_type=code&code=C1");
            HttpRestResponseData response;
            EXPECT_EQ(request->SendHttpRequestSync(response, 5, 2), HttpRequestUnknown);
            EXPECT_EQ(service.receivedCount("/token"), ++attempts) << "sent once, not retried";
            const auto errors = RyxContext().GetHttpLastError(true).errors();
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].module, RyxModuleHttp);
        }
        EXPECT_NE(sdkLog().find("redirect to another origin refused: " + target.logged), std::string::npos)
            << sdkLog();
    }
    EXPECT_TRUE(plain.received().empty());
    EXPECT_EQ(otherService.received().size(), 0u);
    EXPECT_EQ(service.receivedCount("/steal"), 0u);
    EXPECT_EQ(sdkLog().find("/steal"), std::string::npos);
    EXPECT_EQ(sdkLog().find("code=C1"), std::string::npos);
}

TEST(SdkHttpOrigin, OneSchemeHostAndPortWhateverTheirSpelling) {
    const struct {
        const char* from;
        const char* to;
        bool same;
    } cases[] = {
        {"http://127.0.0.1:8080/a", "http://127.0.0.1:8080/b?c=1", true},
        {"https://127.0.0.1/a", "https://127.0.0.1:443/b", true},
        {"http://127.0.0.1:80/a", "http://127.0.0.1/b", true},
        {"https://Service.Example.test/a", "HTTPS://service.example.TEST/b", true},
        {"https://127.0.0.1:8443/a", "http://127.0.0.1:8443/a", false},
        {"https://127.0.0.1/a", "http://127.0.0.1/a", false},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8081/", false},
        {"http://127.0.0.1:8080/", "http://[::1]:8080/", false},
        {"http://127.0.0.1:8080/", "http://localhost:8080/", false},
        {"http://127.0.0.1:80/", "http://127.0.0.1:443/", false},
        {"file:///etc/passwd", "file:///etc/passwd", false},
        {"http://127.0.0.1/", "no address", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsSameOrigin(c.from, c.to), c.same) << c.from << " -> " << c.to;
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
