#include "identity/net/HttpRequest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "identity/net/tests/SdkHttpFixture.h"
#include "testing/services/ServicesServer.h"

namespace sdkhttp {
namespace {

TEST(SdkHttpStatusMap, HttpCodesMapToStatuses) {
    const struct {
        unsigned short code;
        int status;
    } cases[] = {
        {404, 13}, {408, 6}, {410, 3}, {418, 0}, {429, 14}, {503, 15}, {506, 0}, {200, 0}, {65535, 0},
        {400, 12}, {416, 12}, {401, 9}, {407, 8}, {417, 3}, {428, 0}, {430, 0}, {499, 0}, {500, 15},
        {505, 15}, {302, 0}, {100, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HttpRequest::MapHttpCodeToStatusCode(c.code), c.status) << "HTTP " << c.code;
}

TEST(SdkHttpStatusMap, MethodTexts) {
    const struct {
        int method;
        const char* text;
    } cases[] = {{0, "POST"}, {1, "GET"}, {2, "PUT"}, {3, "DELETE"}, {255, "UNKNOWN"}, {4, "UNKNOWN"}};
    for (const auto& c : cases) {
        HttpRequestContext context;
        context.SetMethod(static_cast<HttpRequestMethod>(c.method));
        EXPECT_EQ(context.GetMethodAsString(), c.text) << c.method;
    }
    EXPECT_EQ(HttpRequestContext().GetMethodAsString(), "UNKNOWN");
}

TEST(SdkHttpStatusMap, HeaderLookupIsExactAndTakesTheFirst) {
    const HttpKeyValuePairs pairs = {{"Cache-Control", "max-age=5"}, {"X-A", "1"}, {"X-A", "2"}};
    std::string value = "untouched";
    EXPECT_FALSE(FindValueInKeyValuePairs(pairs, "cache-control", value));
    EXPECT_EQ(value, "untouched");
    EXPECT_TRUE(FindValueInKeyValuePairs(pairs, "Cache-Control", value));
    EXPECT_EQ(value, "max-age=5");
    EXPECT_TRUE(FindValueInKeyValuePairs(pairs, "X-A", value));
    EXPECT_EQ(value, "1");
}

TEST(SdkHttpSettings, FactoriesFillTheSettings) {
    const HttpKeyValuePairs headers = {{"H", "1"}};
    const HttpKeyValuePairs query = {{"q", "2"}};
    for (auto* make : {+[](const HttpKeyValuePairs& h, const HttpKeyValuePairs& q) {
                           return HttpRequest::GetInstanceForPostMethod("http://h/p", h, q, "body");
                       },
                       +[](const HttpKeyValuePairs& h, const HttpKeyValuePairs& q) {
                           return HttpRequest::GetInstanceForGetMethod("http://h/p", h, q, "body", true);
                       },
                       +[](const HttpKeyValuePairs& h, const HttpKeyValuePairs& q) {
                           return HttpRequest::GetInstanceForDeleteMethod("http://h/p", h, q);
                       }}) {
        auto request = make(headers, query);
        ASSERT_TRUE(request);
        const HttpRequestContext& settings = request->GetRequestContext();
        EXPECT_EQ(settings.GetUrl(), "http://h/p");
        EXPECT_EQ(settings.GetHeaders(), headers);
        EXPECT_EQ(settings.GetQueryParameters(), query);
        EXPECT_EQ(settings.GetTimeout(), 60);
        EXPECT_EQ(settings.GetResponseData().mStatus, HttpRequestUnknown);
        EXPECT_EQ(settings.GetResponseData().mHttpCode, 65535);
    }
    auto post = HttpRequest::GetInstanceForPostMethod("http://h/p", {}, {}, "b");
    EXPECT_EQ(post->GetRequestContext().GetMethodAsString(), "POST");
    EXPECT_EQ(post->GetRequestContext().GetBody(), "b");
    EXPECT_FALSE(post->GetRequestContext().GetNeedResponseBuffer());
    auto get = HttpRequest::GetInstanceForGetMethod("http://h/p", {}, {}, "", true);
    EXPECT_EQ(get->GetRequestContext().GetMethodAsString(), "GET");
    EXPECT_TRUE(get->GetRequestContext().GetNeedResponseBuffer());
    auto del = HttpRequest::GetInstanceForDeleteMethod("http://h/p", {}, {});
    EXPECT_EQ(del->GetRequestContext().GetMethodAsString(), "DELETE");
    EXPECT_EQ(del->GetRequestContext().GetBody(), "");
}

TEST(SdkHttpSettings, ProxyCredentialsNeedAUserName) {
    auto request = Get("http://h/p");
    EXPECT_EQ(request->SetProxyCredentials("", "pw"), 1);
    EXPECT_EQ(request->GetRequestContext().GetProxyPassword(), "");
    EXPECT_EQ(request->SetProxyCredentials("user", ""), 0);
    EXPECT_EQ(request->GetRequestContext().GetProxyUsername(), "user");
}

class SdkHttpServer : public SdkHttpFixture {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()); }
    lftest::ServicesServer server;
};

using SdkHttpResponses = SdkHttpServer;
using SdkHttpRetries = SdkHttpServer;
using SdkHttpCancel = SdkHttpServer;

TEST_F(SdkHttpResponses, NotFoundReportsTheThreadsHttpErrorAndASuccessClearsIt) {
    server.on("GET", "/nf", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("nf", "text/plain");
    });
    HttpRestResponseData response;
    EXPECT_EQ(Get(server.url("/nf"))->SendHttpRequestSync(response, 5, 2), HttpRequestNotFound);
    EXPECT_EQ(response.mStatus, HttpRequestNotFound);
    EXPECT_EQ(response.mHttpCode, 404);
    EXPECT_EQ(response.mResponseBody, "nf");
    EXPECT_EQ(server.receivedCount("/nf"), 1u);

    const auto errors = RyxContext().GetHttpLastError(true).errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].module, RyxModuleHttp);
    EXPECT_EQ(errors[0].systemCode, 10404);
    EXPECT_EQ(errors[0].osCode, 404);
    EXPECT_EQ(errors[0].text, "HTTP Response Error:404");

    HttpRestResponseData ok;
    EXPECT_EQ(Get(server.url("/"))->SendHttpRequestSync(ok, 5, 0), HttpRequestSuccess);
    EXPECT_EQ(ok.mHttpCode, 200);
    EXPECT_FALSE(RyxContext().GetHttpLastError(true).IsSysErrorOccured());
}

TEST_F(SdkHttpResponses, EmptyBodyIsASuccessAndLogged) {
    server.on("GET", "/empty", [](const httplib::Request&, httplib::Response&) {});
    HttpRestResponseData response;
    EXPECT_EQ(Get(server.url("/empty"))->SendHttpRequestSync(response, 5, 0), HttpRequestSuccess);
    EXPECT_EQ(response.mHttpCode, 200);
    EXPECT_EQ(response.mResponseBody, "");
    EXPECT_NE(sdkLog().find("Got empty response"), std::string::npos);
}

TEST_F(SdkHttpResponses, SecondCopyOnlyWithTheFlagAndZeroBytesKept) {
    const std::string body("a\0b", 3);
    server.on("GET", "/bin", [&body](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "application/octet-stream");
    });
    for (bool flag : {true, false}) {
        HttpRestResponseData response;
        EXPECT_EQ(Get(server.url("/bin"), flag)->SendHttpRequestSync(response, 5, 0), HttpRequestSuccess);
        EXPECT_EQ(response.mResponseBody, body);
        EXPECT_EQ(response.mResponseBuffer, flag ? body : "") << flag;
    }
}

TEST_F(SdkHttpResponses, RedirectIsFollowedAndOnlyTheFinalHeadersKept) {
    HttpRestResponseData home;
    ASSERT_EQ(Get(server.url("/"))->SendHttpRequestSync(home, 5, 0), HttpRequestSuccess);
    HttpRestResponseData response;
    EXPECT_EQ(Get(server.url("/redirect"))->SendHttpRequestSync(response, 5, 0), HttpRequestSuccess);
    EXPECT_EQ(response.mHttpCode, 200);
    EXPECT_FALSE(home.mResponseBody.empty());
    EXPECT_EQ(response.mResponseBody, home.mResponseBody);
    std::string value;
    EXPECT_FALSE(FindValueInKeyValuePairs(response.mResponseHeaders, "Location", value));
    EXPECT_TRUE(FindValueInKeyValuePairs(response.mResponseHeaders, "Content-Length", value));
    EXPECT_EQ(value, std::to_string(home.mResponseBody.size()));
}

TEST_F(SdkHttpResponses, PostSendsItsBody) {
    auto request = HttpRequest::GetInstanceForPostMethod(server.url("/echo"), {{"Content-Type", "text/plain"}}, {},
                                                         "hello");
    HttpRestResponseData response;
    EXPECT_EQ(request->SendHttpRequestSync(response, 5, 0), HttpRequestSuccess);
    EXPECT_EQ(response.mResponseBody, "hello");
    ASSERT_EQ(server.received().size(), 1u);
    EXPECT_EQ(server.received()[0].method, "POST");
    EXPECT_EQ(server.received()[0].header("Content-Type"), "text/plain");
}

// The path whose answer takes 5 s.
constexpr const char* kHang = "/hang";

TEST_F(SdkHttpRetries, TimeoutsAreRetriedAfterTwoAndFourSeconds) {
    server.setFault(kHang, {0, 5000, false, -1, -1});
    const auto start = std::chrono::steady_clock::now();
    HttpRestResponseData response;
    EXPECT_EQ(Get(server.url(kHang))->SendHttpRequestSync(response, 1, 2), HttpRequestTimeout);
    const double elapsed = SecondsSince(start);
    EXPECT_EQ(server.receivedCount(kHang), 3u);
    EXPECT_GE(elapsed, 8.0);
    EXPECT_LE(elapsed, 13.0);
    EXPECT_EQ(response.mStatus, HttpRequestTimeout);
    EXPECT_EQ(response.mHttpCode, 65535);
    const auto errors = RyxContext().GetHttpLastError(true).errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].osCode, 28);  // the transport's own time-out code
}

TEST_F(SdkHttpRetries, NoRetriesMeansOneAttemptAndNoWait) {
    server.setFault(kHang, {0, 5000, false, -1, -1});
    const auto start = std::chrono::steady_clock::now();
    HttpRestResponseData response;
    EXPECT_EQ(Get(server.url(kHang))->SendHttpRequestSync(response, 1, 0), HttpRequestTimeout);
    EXPECT_LT(SecondsSince(start), 3.0);
    EXPECT_EQ(server.receivedCount(kHang), 1u);
}

TEST_F(SdkHttpRetries, HttpErrorsAreNotRetried) {
    const struct {
        int code;
        HttpRequestStatus status;
    } cases[] = {{400, HttpRequestClientError},
                 {404, HttpRequestNotFound},
                 {429, HttpRequestTooManyRequests},
                 {503, HttpRequestServerError}};
    for (const auto& c : cases) {
        const std::string path = "/status/" + std::to_string(c.code);
        HttpRestResponseData response;
        EXPECT_EQ(Get(server.url(path))->SendHttpRequestSync(response, 5, 2), c.status) << c.code;
        EXPECT_EQ(server.receivedCount(path), 1u) << c.code;
    }
}

TEST_F(SdkHttpCancel, CancelEndsTheTransferAndShutsTheLayerDownUntilReset) {
    server.setFault(kHang, {0, 5000, false, -1, -1});
    auto request = Get(server.url(kHang));
    std::thread canceller([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        HttpRequest::CancelAllRequests();
    });
    const auto start = std::chrono::steady_clock::now();
    HttpRestResponseData response;
    EXPECT_EQ(request->SendHttpRequestSync(response, 10, 2), HttpRequestCancelled);
    EXPECT_LT(SecondsSince(start), 1.3);
    canceller.join();
    EXPECT_EQ(response.mStatus, HttpRequestCancelled);
    EXPECT_EQ(server.receivedCount(kHang), 1u);

    // Shut down: refused at once, nothing sent, the caller's record untouched.
    HttpRestResponseData kept;
    kept.mHttpCode = 299;
    kept.mResponseBody = "kept";
    EXPECT_EQ(Get(server.url("/"))->SendHttpRequestSync(kept, 5, 0), HttpRequestCancelled);
    EXPECT_EQ(kept.mHttpCode, 299);
    EXPECT_EQ(kept.mResponseBody, "kept");
    EXPECT_EQ(kept.mStatus, HttpRequestUnknown);
    EXPECT_EQ(server.receivedCount("/"), 0u);

    HttpRequest::Reset();
    // The cancelled object stays cancelled and sends nothing; a new one goes.
    HttpRestResponseData again;
    EXPECT_EQ(request->SendHttpRequestSync(again, 5, 2), HttpRequestCancelled);
    EXPECT_EQ(server.receivedCount(kHang), 1u);
    HttpRestResponseData fresh;
    EXPECT_EQ(Get(server.url("/"))->SendHttpRequestSync(fresh, 5, 0), HttpRequestSuccess);
    EXPECT_EQ(fresh.mHttpCode, 200);
}

TEST_F(SdkHttpCancel, CancelDuringARetryWaitReturnsTheLastAttemptsStatus) {
    server.setFault(kHang, {0, 5000, false, -1, -1});
    std::atomic<double> cancelledAt{0};
    const auto start = std::chrono::steady_clock::now();
    std::thread canceller([&] {
        // The second attempt arrives after about 3 s and times out after 1 s;
        // the 4-second wait follows.
        if (!server.waitForCount(kHang, 2, 10000)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(3000));
        cancelledAt = SecondsSince(start);
        HttpRequest::CancelAllRequests();
    });
    HttpRestResponseData response;
    EXPECT_EQ(Get(server.url(kHang))->SendHttpRequestSync(response, 1, 2), HttpRequestTimeout);
    const double returnedAt = SecondsSince(start);
    canceller.join();
    ASSERT_GT(cancelledAt.load(), 0.0);
    EXPECT_LT(returnedAt - cancelledAt.load(), 0.5);
    EXPECT_EQ(server.receivedCount(kHang), 2u);
}

}  // namespace
}  // namespace sdkhttp
