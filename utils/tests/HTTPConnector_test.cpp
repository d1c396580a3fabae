/*
 * Drives HTTPConnector end to end against in-process servers and checks three things: the returned
 * result code, the request the server actually saw, and the lines written to the log. Most tests
 * build a request with get() or remote(), pass it through send(), then read server.received() and
 * LogCapture. Tests that must prove the outputs stay untouched call sendHTTPRequest directly with
 * a map and body that already hold "kept". Received requests and log lines pile up within a test,
 * so loops over cases clear them before counting. Proxy settings come from the process
 * environment, and a cancel is remembered by the process, so both can reach beyond a single
 * connector.
 */
#include "utils/HTTPConnector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/LocalMessagePort.h"
#include "testing/services/ServicesServer.h"
#include "testing/services/TestCertificates.h"
#include "testing/support/ScratchDir.h"
#include "utils/HTTPRequestEngine.h"
#include "utils/HTTPUserAgent.h"
#include "utils/tests/LogCapture.h"

using AMBRELUtils::HTTPConnector;
using AMBRELUtils::HTTPRequest;
using lftest::LogCapture;
using lftest::ServicesServer;

namespace {

// The default of 20 seconds is also what the log test expects to read as "Timeout: 20", so
// changing it means changing that line too. Headers, body, compression and the size limit keep the
// defaults of HTTPRequest.
HTTPRequest get(const ServicesServer& server, const std::string& resource, int timeout = 20) {
    HTTPRequest r;
    r.baseUrl = server.baseUrl();
    r.port = server.port();
    r.resource = resource;
    r.method = "GET";
    r.timeoutSeconds = timeout;
    return r;
}

// A request to a host only a proxy can reach.
HTTPRequest remote(const std::string& baseUrl, const std::string& resource) {
    HTTPRequest r;
    r.baseUrl = baseUrl;
    r.resource = resource;
    r.method = "GET";
    r.timeoutSeconds = 20;
    return r;
}

// The result is the connector's own code, not the HTTP status. A 204 or 302 gives 0, a 404 gives
// 404, and failures without a usable answer have codes of their own, such as 2 for a time-out or
// 68 for a broken exchange.
struct Reply {
    unsigned result;
    std::map<std::string, std::string> headers;
    std::string body;
};

// Starts from an empty map and body, so it cannot show whether a failed call left the caller's
// values alone.
Reply send(HTTPConnector& c, const HTTPRequest& r) {
    Reply reply;
    reply.result = c.sendHTTPRequest(r, &reply.headers, reply.body);
    return reply;
}

// The aliases below give this one fixture several suite names, so a group can be selected by name.
// GoogleTest builds a new fixture for each test, which gives each its own server, with no
// handlers, faults or requests carried over.
class HttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs against a
        // server without a port.
        ASSERT_TRUE(server.start());
        // No proxy of the machine running the tests gets in the way.
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"}) unsetenv(name);
    }
    ServicesServer server;
    LogCapture log;
};

using HttpBasic = HttpTest;
using HttpBody = HttpTest;
using HttpTimeout = HttpTest;
using HttpProxy = HttpTest;

// A parameter counts only when its whole name is api_key and it follows "?" or "&". That is why
// my_api_key, the text inside the value of x, and a path segment are kept. The masked value ends
// at the next "&" or "#", and an empty value is masked as well, so the log does not tell whether a
// key was given.
TEST(LoggableAddress, KeyParametersAreMaskedAndOthersKept) {
    const struct {
        const char* address;
        const char* logged;
    } cases[] = {
        {"https://h/ingest/?api_key=k1", "https://h/ingest/?api_key=***"},
        {"https://h/i?a=1&api_key=k1&b=2", "https://h/i?a=1&api_key=***&b=2"},
        {"https://h/i?my_api_key=v&x=api_key=v", "https://h/i?my_api_key=v&x=api_key=v"},
        {"https://h/api_key=v", "https://h/api_key=v"},
        {"https://h/i?api_key=&api_key=k2#f", "https://h/i?api_key=***&api_key=***#f"},
    };
    for (const auto& c : cases) EXPECT_EQ(AMBRELUtils::LoggableAddress(c.address), c.logged) << c.address;
}

TEST_F(HttpBasic, PortIsInsertedAndDefaultHeadersAreSent) {
    server.on("GET", "/a", [](const httplib::Request&, httplib::Response& res) { res.set_content("A", "text/plain"); });
    HTTPConnector c;
    Reply reply = send(c, get(server, "/a"));
    EXPECT_EQ(reply.result, 0u);
    EXPECT_EQ(reply.body, "A");
    EXPECT_EQ(c.getHTTPResponseCode(), 200);

    std::string address = "http://127.0.0.1:" + std::to_string(server.port()) + "/a";
    EXPECT_EQ(LogCapture::count("30|AMBRELUtils|HTTPConnector|Sending HTTP request message: Method: GET || URL: " +
                                address + " || Timeout: 20 || Compression: false || Request headers: "),
              1u);
    EXPECT_EQ(LogCapture::count("Received HTTP response:\nURL = " + address + "\nResponse code = 200\n"), 1u);

    // The log shows what the connector meant to send; from here on the checks use what arrived on
    // the wire.
    auto got = server.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].target, "/a");
    EXPECT_EQ(got[0].version, "HTTP/1.1");
    EXPECT_EQ(got[0].header("User-Agent"), "Lumenfield");
    EXPECT_EQ(got[0].header("Content-Type"), "text/xml; charset=utf-8");
    EXPECT_EQ(got[0].header("Connection"), "close");
    // Without compression no encoding is offered, and a GET has no body and therefore no length.
    EXPECT_FALSE(got[0].hasHeader("Accept-Encoding"));
    EXPECT_FALSE(got[0].hasHeader("Content-Length"));
}

TEST_F(HttpBasic, CallerHeadersReplaceDefaultsOfTheSameName) {
    struct Case {
        std::map<std::string, std::string> headers;
        bool compression;
        // An empty acceptEncoding stands for a header that was not sent, as in the first two
        // cases, where compression is off.
        std::string userAgent, acceptEncoding;
    } cases[] = {
        {{{"User-Agent", "Mine/1"}}, false, "Mine/1", ""},
        // Not the exact key: the default is set first, then replaced by name.
        {{{"user-agent", "mine/2"}}, false, "mine/2", ""},
        {{}, true, "Lumenfield", "compress, gzip"},
        {{{"Accept-Encoding", "identity"}}, true, "Lumenfield", "identity"},
    };
    for (const Case& k : cases) {
        server.clearReceived();
        HTTPConnector c;
        HTTPRequest r = get(server, "/");
        r.headers = k.headers;
        r.compression = k.compression;
        EXPECT_EQ(send(c, r).result, 0u);
        auto got = server.received();
        ASSERT_EQ(got.size(), 1u);
        // The value alone would not show a duplicate: a default sent next to the caller's header
        // must fail here.
        EXPECT_EQ(got[0].headerCount("User-Agent"), 1u);
        EXPECT_EQ(got[0].header("User-Agent"), k.userAgent);
        EXPECT_EQ(got[0].header("Accept-Encoding"), k.acceptEncoding);
    }
}

// Only the exact key holds a default back; another spelling replaces the
// default after it was set, so it takes the default's place in the message.
TEST_F(HttpBasic, DefaultsAreHeldBackOnlyByTheExactKey) {
    using Headers = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        std::map<std::string, std::string> given;
        // A vector is compared, so order matters. With the exact key "User-Agent" the default is
        // never set and the caller's header comes last; with "user-agent" the default went in
        // first and its slot is reused. In the third case CONNECTION takes the third place and
        // X-Empty, having no value, is dropped.
        Headers expected;
    } cases[] = {
        {{{"User-Agent", "Mine/1"}},
         {{"Content-Type", "text/xml; charset=utf-8"}, {"Connection", "close"}, {"User-Agent", "Mine/1"}}},
        {{{"user-agent", "mine/2"}},
         {{"user-agent", "mine/2"}, {"Content-Type", "text/xml; charset=utf-8"}, {"Connection", "close"}}},
        {{{"CONNECTION", "keep-alive"}, {"X-Empty", ""}},
         {{"User-Agent", "Lumenfield"}, {"Content-Type", "text/xml; charset=utf-8"}, {"CONNECTION", "keep-alive"}}},
    };
    for (const Case& k : cases) {
        AMBRELUtils::HTTPMessage message;
        HTTPRequest r;
        r.headers = k.given;
        AMBRELUtils::addHTTPHeaders(message, r);
        // Reading begin() for the message needs at least one given header in each case; an empty
        // map here would be undefined behaviour.
        EXPECT_EQ(message.headers(), k.expected) << k.given.begin()->first;
    }
}

TEST_F(HttpBasic, SecretHeadersAreSentButNeverLogged) {
    server.on("GET", "/cookie", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "session=cookie-secret");
        res.set_header("X-Visible", "shown");
        res.set_content("ok", "text/plain");
    });
    HTTPConnector c;
    HTTPRequest r = get(server, "/cookie");
    // Each confidential value contains the word "secret", so a single search of the log covers
    // them all, the cookie set by the response included. The mixed spellings check that names are
    // matched without regard to case.
    r.headers = {{"Authorization", "Bearer token-secret"},
                 {"x-api-key", "key-secret"},
                 {"Cookie", "c=cookie-secret"},
                 {"PROXY-AUTHORIZATION", "Basic proxy-secret"},
                 {"X-Empty", ""},
                 {"X-Trace", "t1"}};
    Reply reply = send(c, r);
    EXPECT_EQ(reply.result, 0u);

    auto got = server.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].header("Authorization"), "Bearer token-secret");
    EXPECT_EQ(got[0].header("X-Api-Key"), "key-secret");
    // An empty header is left out of the message, yet the log check below still expects it to be
    // listed.
    EXPECT_FALSE(got[0].hasHeader("X-Empty"));
    EXPECT_EQ(reply.headers["Set-Cookie"], "session=cookie-secret");

    EXPECT_EQ(LogCapture::count("secret"), 0u);
    // The map sorts its keys by byte value, so X-Empty comes before X-Trace, and the match right
    // after "Request headers: " shows that the confidential headers before them left no trace, not
    // even their names.
    EXPECT_EQ(LogCapture::count("Request headers: X-Empty : \nX-Trace : t1\n"), 1u);
    EXPECT_EQ(LogCapture::count("X-Visible : shown\n"), 1u);
}

TEST_F(HttpBasic, ErrorAnswersAndRedirectsAreReturnedNotFollowed) {
    struct Case {
        std::string resource;
        unsigned result;
        int status;
    } cases[] = {{"/status/404", 404, 404}, {"/status/500", 500, 500}, {"/status/302", 0, 302}, {"/status/204", 0, 204}};
    for (const Case& k : cases) {
        server.clearReceived();
        HTTPConnector c;
        Reply reply = send(c, get(server, k.resource));
        EXPECT_EQ(reply.result, k.result) << k.resource;
        EXPECT_EQ(c.getHTTPResponseCode(), k.status);
        EXPECT_EQ(reply.headers["X-Status"], std::to_string(k.status));
        // A 204 answer has no body by definition, so only the other statuses are checked for their
        // text.
        if (k.status != 204) {
            EXPECT_EQ(reply.body, "status " + std::to_string(k.status));
        }
        EXPECT_EQ(server.received().size(), 1u) << "redirects are never followed";
    }
    // A first 401 is returned as it is: no credentials are tried.
    server.clearReceived();
    server.on("GET", "/private", [](const httplib::Request&, httplib::Response& res) {
        res.status = 401;
        res.set_header("WWW-Authenticate", "Basic realm=\"x\"");
    });
    HTTPConnector c;
    EXPECT_EQ(send(c, get(server, "/private")).result, 401u);
    EXPECT_EQ(server.received().size(), 1u);

    // A 407 without a challenge cannot be answered.
    server.clearReceived();
    server.setFault("/", {407, 0, false, -1, -1});
    // Unlike the 401 above, which comes back as its own status, a 407 that names no scheme ends in
    // the general failure code 5, and nothing is sent again.
    EXPECT_EQ(send(c, get(server, "/")).result, 5u);
    EXPECT_EQ(server.received().size(), 1u);
    EXPECT_EQ(LogCapture::count("50|AMBRELUtils|HTTPConnector|Failed to create authentication object from response in "
                                "applyAuthenticationCredentials"),
              1u);
}

TEST_F(HttpBasic, InvalidArgumentsSendNothing) {
    for (int i = 0; i < 2; ++i) {
        // The first pass clears the method, the second the base address. Emptying the log first
        // allows the check that the refusal is the only line written.
        LogCapture::lines().clear();
        HTTPConnector c;
        HTTPRequest r = get(server, "/");
        (i == 0 ? r.method : r.baseUrl).clear();
        std::map<std::string, std::string> headers;
        std::string body;
        EXPECT_EQ(c.sendHTTPRequest(r, &headers, body), 4u);
        ASSERT_EQ(LogCapture::lines().size(), 1u);
        EXPECT_EQ(LogCapture::lines()[0], "50|AMBRELUtils|HTTPConnector|Invalid arguments to SendHTTPRequest");
    }
    // Addresses the transport must not take: another scheme, a method that is not a token.
    HTTPConnector c;
    HTTPRequest r = get(server, "/");
    r.baseUrl = "ftp://127.0.0.1";
    EXPECT_EQ(send(c, r).result, 5u);
    r = get(server, "/");
    // The line breaks would end the request line early and smuggle a header into the message, so
    // the method has to be rejected before anything is written.
    r.method = "GET / HTTP/1.1\r\nX-Injected: 1\r\n";
    EXPECT_EQ(send(c, r).result, 5u);
    // Nothing in this test clears the received list, so this covers the two passes of the loop as
    // well as the last two calls.
    EXPECT_TRUE(server.received().empty());
}

// The same address is logged twice: the line with prefix 20 shows "%%20b", the request line shows
// "%20b". The server must get "/a%20b", neither decoded nor escaped a second time.
TEST_F(HttpBasic, PercentSignsAreDoubledOnlyInTheDebugAddressLine) {
    HTTPConnector c;
    send(c, get(server, "/a%20b"));
    std::string address = "http://127.0.0.1:" + std::to_string(server.port()) + "/a";
    EXPECT_EQ(LogCapture::count("20|AMBRELUtils|HTTPConnector|URL: " + address + "%%20b"), 1u);
    EXPECT_EQ(LogCapture::count("|| URL: " + address + "%20b ||"), 1u);
    EXPECT_EQ(server.received().at(0).target, "/a%20b");
}

TEST_F(HttpBasic, UserAgentAndQueryHelpers) {
    lftest::ScopedEnv os("TRV_OS_VERSION", "12.6.1");
    // Only the first two parts of the system version are used: 12.6.1 becomes 12.6.
    EXPECT_EQ(tarvo::Lumenfield::HTTPUserAgent::getHTTPUserAgentForTRV(), "Lumenfield/6.2.0.554/Mac-12.6");
    // The new parameters follow the map's order, a before b, whatever order they were given in.
    // The existing a=0 is kept rather than replaced, and the fragment stays at the end.
    EXPECT_EQ(HTTPConnector::AddQueryParamsToUrl("https://h/p?a=0#f", {{"b", "2"}, {"a", "1"}}),
              "https://h/p?a=0&a=1&b=2#f");
}

TEST_F(HttpBasic, EmptyProxyUserNameIsRefused) {
    HTTPConnector c;
    EXPECT_FALSE(c.setProxyCredentials("", "pw"));
    EXPECT_EQ(LogCapture::count("10|AMBRELUtils|HTTPConnector|Empty userName while setting proxy credentials for HTTP request"),
              1u);
    // Only the user name is required; an empty password is a valid credential.
    EXPECT_TRUE(c.setProxyCredentials("user", ""));
}

TEST_F(HttpBody, BodyIsSentOnlyForPostAndPut) {
    const std::string body = "twelve bytes";
    struct Case {
        const char* method;
        bool sent;
    } cases[] = {{"POST", true}, {"PUT", true}, {"GET", false}, {"DELETE", false}, {"post", false}};
    for (const Case& k : cases) {
        server.clearReceived();
        HTTPConnector c;
        HTTPRequest r = get(server, "/echo");
        r.method = k.method;
        r.body = body;
        Reply reply = send(c, r);
        auto got = server.received();
        // The method is compared case-sensitively and not corrected to upper case, so "post"
        // reaches the server as an unknown method. The checks below assume a request the server
        // accepted, hence the early continue.
        if (std::string(k.method) == "post") {
            // Sent as given; the server knows no such method.
            EXPECT_EQ(reply.result, 400u);
            continue;
        }
        ASSERT_EQ(got.size(), 1u) << k.method;
        EXPECT_EQ(got[0].method, k.method);
        EXPECT_EQ(reply.result, 0u) << k.method;
        if (k.sent) {
            std::string length = got[0].header("Content-Length");
            // The length may be padded with spaces to five characters, and whether the padding is
            // still visible depends on how the receiving side trims header values.
            EXPECT_TRUE(length == "   12" || length == "12") << "[" << length << "]";
            EXPECT_EQ(got[0].body, body);
            EXPECT_EQ(reply.body, body);
        } else {
            EXPECT_FALSE(got[0].hasHeader("Content-Length")) << k.method;
            EXPECT_EQ(got[0].body, "");
        }
    }
}

// A HEAD answer describes a body that never follows. A reader waiting for the 100 bytes would hang
// until the 5 second time-out, so the 3 second bound tells the two apart.
TEST_F(HttpBody, HeadEndsWithoutWaitingForABody) {
    HTTPConnector c;
    HTTPRequest r = get(server, "/bytes?size=100", 5);
    r.method = "HEAD";
    auto start = std::chrono::steady_clock::now();
    Reply reply = send(c, r);
    EXPECT_EQ(reply.result, 0u);
    EXPECT_EQ(reply.body, "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST_F(HttpBody, GzipAnswersAreInflatedOnlyForTheExactHeader) {
    struct Case {
        std::string query;
        std::string body;
        bool unzipError;
    } cases[] = {
        {"text=hello", "hello", false},
        {"text=hello&encoding=gzip", "hello", false},
        // The value test is case-sensitive.
        {"text=hello&encoding=GZIP", lftest::GzipText("hello"), false},
        // Not gzip data: the body stays as received.
        {"raw=plain&encoding=gzip", "plain", true},
    };
    for (const Case& k : cases) {
        LogCapture::lines().clear();
        HTTPConnector c;
        Reply reply = send(c, get(server, "/gzip?" + k.query));
        // A body that cannot be inflated is logged but does not fail the exchange: the caller gets
        // 0 and the bytes as received.
        EXPECT_EQ(reply.result, 0u);
        EXPECT_EQ(reply.body, k.body) << k.query;
        EXPECT_EQ(LogCapture::count("40|AMBRELUtils|HTTPConnector|Some error occured in unzip"), k.unzipError ? 1u : 0u);
    }
}

TEST_F(HttpBody, ByteRangesAndServerFaults) {
    HTTPConnector c;
    HTTPRequest r = get(server, "/bytes?size=100");
    r.headers["Range"] = "bytes=10-14";
    Reply reply = send(c, r);
    EXPECT_EQ(reply.result, 0u);
    EXPECT_EQ(c.getHTTPResponseCode(), 206);
    // Both ends of a range are included, so 10-14 is five bytes. The data runs through the
    // alphabet from "a" at offset 0, which puts "k" at offset 10.
    EXPECT_EQ(reply.body, "klmno");

    // Dropped connection and truncated body are both failures of the HTTP
    // exchange; the header map and body keep what they held.
    struct Case {
        lftest::Fault fault;
        unsigned result;
    } cases[] = {{{0, 0, true, -1, 1}, 68u}, {{0, 0, false, 40, 1}, 68u}, {{503, 0, false, -1, 1}, 503u}};
    // The first fault drops the connection, the second cuts the 100 byte body after 40 bytes, and
    // the third answers 503. Only the last is a complete HTTP answer, so its status becomes the
    // result.
    for (const Case& k : cases) {
        server.setFault("/bytes", k.fault);
        std::map<std::string, std::string> headers{{"kept", "1"}};
        std::string body = "kept";
        unsigned result = c.sendHTTPRequest(get(server, "/bytes?size=100"), &headers, body);
        EXPECT_EQ(result, k.result);
        if (k.result == 68u) {
            EXPECT_EQ(body, "kept");
            EXPECT_EQ(headers.size(), 1u);
            EXPECT_EQ(LogCapture::count("50|AMBRELUtils|HTTPConnector|Stream error: 4, "), 1u);
            // Cleared so that the next broken exchange is again counted as exactly one line.
            LogCapture::lines().clear();
        }
    }
}

// Serves size bytes of 'x' chunked, without a length, in pieces of 64 KiB.
void serveChunked(httplib::Response& res, size_t size) {
    // The library calls this again and again with the offset reached so far. For 17 MiB that makes
    // 272 full pieces and one last call that ends the body; for 4097 bytes it is one short piece
    // and the end.
    res.set_chunked_content_provider("application/octet-stream", [size](size_t offset, httplib::DataSink& sink) {
        if (offset >= size) {
            sink.done();
            return true;
        }
        const std::string piece(std::min<size_t>(65536, size - offset), 'x');
        // Passing on a failed write stops the provider once the client has hung up, as it does
        // when its limit is passed.
        return sink.write(piece.data(), piece.size());
    });
}

// A chunked answer announces no length, so the limit can only be noticed while the bytes are being
// read.
TEST_F(HttpBody, ABodyPastItsLimitIsAFailedExchange) {
    server.on("GET", "/chunked", [](const httplib::Request& req, httplib::Response& res) {
        serveChunked(res, std::stoul(req.get_param_value("size")));
    });
    const size_t big = 17u << 20;
    struct Case {
        size_t size;
        uint64_t limit;  // 0: the default of 16 MiB
        // The limit itself is still allowed: 4096 bytes pass with a limit of 4096 and fail with
        // 4095. The 17 MiB case runs against the default, and its log line names 16777216 bytes.
        unsigned result;
    } cases[] = {{big, 0, 68u}, {4097, 4096, 68u}, {4096, 4096, 0u}, {4096, 4095, 68u}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.size);
        LogCapture::lines().clear();
        HTTPConnector c;
        HTTPRequest r = get(server, "/chunked?size=" + std::to_string(k.size));
        r.maxResponseBytes = k.limit;
        std::map<std::string, std::string> headers{{"kept", "1"}};
        std::string body = "kept";
        EXPECT_EQ(c.sendHTTPRequest(r, &headers, body), k.result);
        const std::string line = "50|AMBRELUtils|HTTPConnector|Response body exceeds " +
                                 std::to_string(k.limit ? k.limit : 16u << 20) + " bytes";
        if (k.result == 0) {
            EXPECT_EQ(body, std::string(k.size, 'x'));
            EXPECT_EQ(LogCapture::count(line), 0u);
        } else {
            EXPECT_EQ(body, "kept");
            EXPECT_EQ(headers.size(), 1u);
            EXPECT_EQ(LogCapture::count(line), 1u);
        }
    }
}

TEST_F(HttpBody, AGzipBodyInflatingPastTheLimitStaysAsReceived) {
    // One byte more than the default limit once inflated, but tiny when packed, so the received
    // body passes its own check and only the inflating step can stop it.
    const std::string packed = lftest::GzipText(std::string((16u << 20) + 1, 'z'));
    server.on("GET", "/bomb", [&packed](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Encoding", "gzip");
        res.set_content(packed, "application/octet-stream");
    });
    HTTPConnector c;
    Reply reply = send(c, get(server, "/bomb"));
    // Passing the limit while inflating is treated like bad gzip data, with result 0 and the
    // packed body, and not as the failed exchange that an oversized received body causes.
    EXPECT_EQ(reply.result, 0u);
    EXPECT_EQ(reply.body, packed);
    EXPECT_EQ(LogCapture::count("40|AMBRELUtils|HTTPConnector|Some error occured in unzip"), 1u);
}

// Finds this process's running exchanges by the names of their cancel
// ports, the way another process would, but only among our own sockets:
// tests running in parallel have ports of their own.
std::vector<std::string> cancelPorts() {
    std::set<std::string> own;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        // The error code form is needed because a descriptor may be closed between being listed
        // and being read; such an entry is skipped instead of throwing.
        std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
        // The link reads like "socket:[12345]". Eight characters of prefix and one closing bracket
        // are cut, so 14 - 9 leaves the 5 digits of the inode.
        if (!ec && target.rfind("socket:[", 0) == 0) own.insert(target.substr(8, target.size() - 9));
    }
    std::vector<std::string> names;
    std::ifstream in("/proc/net/unix");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string num, refs, protocol, flags, type, state, inode;
        // The inode is the seventh column. The heading line of the table is parsed the same way
        // but drops out, as it contains no port name.
        fields >> num >> refs >> protocol >> flags >> type >> state >> inode;
        size_t at = line.find("@Cancel Port");
        // The "@" marks an abstract socket name and is not part of it. The name contains a space,
        // so it is taken as the rest of the line and not as another field.
        if (at != std::string::npos && own.count(inode)) names.push_back(line.substr(at + 1));
    }
    return names;
}

// The delay gives the exchange on the other thread time to open its port; if none is open by then,
// nothing is sent and the returned list is empty.
std::vector<std::string> sendToCancelPortsAfter(int ms, int32_t id) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    std::vector<std::string> names = cancelPorts();
    for (const std::string& name : names) platform::SendLocalPortMessage(name, id);
    return names;
}

TEST_F(HttpTimeout, TimeOutThenCancelThenEveryTimeOutIsReportedAsCancelled) {
    using clock = std::chrono::steady_clock;
    HTTPConnector c;
    // Leaves 201 as the last status, a value the later time-out could not produce by itself.
    ASSERT_EQ(send(c, get(server, "/status/201")).result, 0u);

    auto start = clock::now();
    std::map<std::string, std::string> headers{{"kept", "1"}};
    std::string body = "kept";
    EXPECT_EQ(c.sendHTTPRequest(get(server, "/slow?ms=3000", 1), &headers, body), 2u);
    auto took = clock::now() - start;
    // The lower bound allows some slack below the 1 second time-out; the upper one stays under the
    // server's 3 seconds, so waiting for the answer would fail.
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::milliseconds(2500));
    EXPECT_EQ(c.getHTTPResponseCode(), 201) << "a time-out keeps the last status";
    EXPECT_EQ(body, "kept");
    EXPECT_EQ(c.getCancelPortGUID().size(), 36u);

    // Id 2 is ignored; id 1 ends the exchange at once.
    start = clock::now();
    std::vector<std::string> cancelled;
    // Id 2 goes out after about 300 ms and id 1 after about 600 ms. The exchange must therefore
    // last at least 550 ms, which shows that the first message did not end it, yet finish well
    // before the server's 5 seconds.
    std::thread other([&cancelled] {
        sendToCancelPortsAfter(300, 2);
        cancelled = sendToCancelPortsAfter(300, 1);
    });
    EXPECT_EQ(send(c, get(server, "/slow?ms=5000", 10)).result, 5u);
    took = clock::now() - start;
    // The list is written by the other thread, so it may be read only after the join.
    other.join();
    EXPECT_GE(took, std::chrono::milliseconds(550));
    EXPECT_LT(took, std::chrono::milliseconds(2500));
    // The port that took the cancel is named after the exchange's GUID.
    EXPECT_EQ(cancelled, std::vector<std::string>{"Cancel Port" + c.getCancelPortGUID()});

    // The cancel is remembered by the process.
    HTTPConnector fresh;
    // No cancel is sent to this connector, and it runs into a plain time-out, which gave 2 above.
    // Now it gives 5, so a test that expects 2 must not run after a cancel in the same process.
    EXPECT_EQ(send(fresh, get(server, "/slow?ms=3000", 1)).result, 5u);
}

TEST_F(HttpTimeout, PortMessagesArriveByNameAndNamesAreUnique) {
    // The process id keeps test processes that run at the same time from claiming the same name.
    platform::LocalMessagePort port("Cancel Port test-" + std::to_string(getpid()));
    ASSERT_TRUE(port.valid());
    ASSERT_TRUE(platform::SendLocalPortMessage("Cancel Port test-" + std::to_string(getpid()), 7));
    int32_t id = 0;
    ASSERT_TRUE(port.receive(id));
    EXPECT_EQ(id, 7);
    // With the one message taken, receive reports that nothing is left instead of waiting for
    // more.
    EXPECT_FALSE(port.receive(id));
    // A second port of the same name cannot be made while the first lives.
    platform::LocalMessagePort twin("Cancel Port test-" + std::to_string(getpid()));
    EXPECT_FALSE(twin.valid());
}

// The .invalid domain is reserved and never resolves, so a page can only come through the proxy,
// which here is a second ServicesServer. Its list of received requests is thus the full record of
// the sends and re-sends.
TEST_F(HttpProxy, ProxyChallengesAreAnsweredWithTheUsersCredentials) {
    ServicesServer proxy;
    ASSERT_TRUE(proxy.start());
    lftest::ScopedEnv env("http_proxy", "http://127.0.0.1:" + std::to_string(proxy.port()));
    HTTPRequest r = remote("http://lumenfield.invalid", "/page");

    struct Case {
        std::string user, password;
        bool originWants401;
        unsigned result;
        // Counts each send, the first one included. In the last case the first gets a 407, the
        // second carries proxy credentials and gets the origin's 401, and the third carries both
        // and succeeds.
        size_t requests;
    } cases[] = {
        {"", "", false, 191u, 2},          // one re-send with an empty user name
        {"u", "pw-secret", false, 0u, 2},       // accepted on the re-send
        {"DOM\\u", "pw-secret", false, 0u, 2},  // Basic has no domain field: the user alone
        {"u", "wrong-secret", false, 191u, 3},  // refused twice
        {"u", "pw-secret", true, 0u, 3},        // then the origin's 401: exactly one more re-send
    };
    for (const Case& k : cases) {
        proxy.clearReceived();
        proxy.actAsProxy({"u", "pw-secret", k.originWants401});
        LogCapture::lines().clear();
        HTTPConnector c;
        // An empty user name would be refused by the setter, so the first case leaves the
        // credentials unset.
        if (!k.user.empty()) c.setProxyCredentials(k.user, k.password);
        Reply reply = send(c, r);
        EXPECT_EQ(reply.result, k.result) << k.user << "/" << k.password;
        auto got = proxy.received();
        ASSERT_EQ(got.size(), k.requests) << k.user << "/" << k.password;
        EXPECT_EQ(got[0].target, "http://lumenfield.invalid/page");
        // Credentials are not volunteered: they appear only after a challenge, and the origin's
        // are held back until the origin itself asks.
        EXPECT_FALSE(got[0].hasHeader("Proxy-Authorization"));
        EXPECT_TRUE(got[1].hasHeader("Proxy-Authorization"));
        if (k.originWants401) {
            EXPECT_FALSE(got[1].hasHeader("Authorization"));
            EXPECT_TRUE(got[2].hasHeader("Proxy-Authorization"));
            EXPECT_TRUE(got[2].hasHeader("Authorization"));
        }
        if (k.result == 0u) {
            EXPECT_EQ(reply.body, "proxied http://lumenfield.invalid/page");
        }
        // The proxy is looked up and logged anew for each re-send, so the count follows the number
        // of requests.
        EXPECT_EQ(LogCapture::count("30|AMBRELUtils|HTTPConnector|Proxy Detected - Direct (http)"), k.requests);
        EXPECT_EQ(LogCapture::count("Proxy URL: 127.0.0.1:" + std::to_string(proxy.port())), k.requests);
        // An empty password gives nothing to search for, so that case checks that the header name
        // stays out of the log.
        EXPECT_EQ(LogCapture::count(k.password.empty() ? "Proxy-Authorization" : k.password), 0u);
    }
}

// For https the proxy is first asked to open a tunnel, so the 407 answers the CONNECT and not the
// page request. It is handled like the http case without credentials: one re-send, then 191, with
// the status left at 407.
TEST_F(HttpProxy, TunnelRefusedByTheProxyIsAChallengeToo) {
    ServicesServer proxy;
    ASSERT_TRUE(proxy.start());
    proxy.actAsProxy({"u", "pw-secret", false});
    // The proxy address is given without a scheme here, which must be accepted too.
    lftest::ScopedEnv env("https_proxy", "127.0.0.1:" + std::to_string(proxy.port()));
    HTTPRequest r = remote("https://lumenfield.invalid", "/page");
    HTTPConnector c;
    Reply reply = send(c, r);
    EXPECT_EQ(reply.result, 191u);
    EXPECT_EQ(c.getHTTPResponseCode(), 407);
    auto got = proxy.received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].method, "CONNECT");
    EXPECT_EQ(got[0].target, "lumenfield.invalid:443");
    EXPECT_TRUE(got[1].hasHeader("Proxy-Authorization"));
    EXPECT_EQ(LogCapture::count("30|AMBRELUtils|HTTPConnector|Proxy Detected - Direct (https)"), 2u);
    EXPECT_EQ(LogCapture::count("Proxy Detected - Direct (http)"), 0u);
}

TEST_F(HttpProxy, NoProxyAndBypassedHosts) {
    HTTPConnector c;
    EXPECT_EQ(send(c, get(server, "/")).result, 0u);
    EXPECT_EQ(LogCapture::count("30|AMBRELUtils|HTTPConnector|No default proxy present on machine"), 1u);

    ServicesServer proxy;
    ASSERT_TRUE(proxy.start());
    proxy.actAsProxy({"u", "p", false});
    lftest::ScopedEnv env("http_proxy", "http://someone:pw@127.0.0.1:" + std::to_string(proxy.port()));
    lftest::ScopedEnv bypass("no_proxy", "127.0.0.1");
    LogCapture::lines().clear();
    EXPECT_EQ(send(c, get(server, "/")).result, 0u);
    EXPECT_TRUE(proxy.received().empty());
    // The proxy is still reported although the host bypasses it, and its address is logged without
    // the user name and password it was configured with.
    EXPECT_EQ(LogCapture::count("Proxy URL: 127.0.0.1:" + std::to_string(proxy.port())), 1u);
    EXPECT_EQ(LogCapture::count("someone"), 0u);
}

// Has no server of its own, because each TLS test starts one with the certificate it needs.
class HttpTls : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"}) unsetenv(name);
    }
    // Must stay above certs: members are built in the order of declaration, and the certificates
    // are written to this directory's path.
    lftest::ScratchDir dir;
    lftest::TestCertificates certs{dir.path()};
    LogCapture log;
};

TEST_F(HttpTls, CertificateChecksMapToTheirResults) {
    lftest::ScopedEnv ca("TRV_CA_BUNDLE", certs.caFile);
    struct Case {
        std::string cert;
        unsigned result;
    } cases[] = {
        {certs.serverCert, 0u},
        {certs.expiredCert, 99u},
        {certs.selfSignedCert, 98u},
        {certs.untrustedCert, 97u},
    };
    for (const Case& k : cases) {
        // One key serves all four certificates, so the cases differ only in the certificate and a
        // mismatched key cannot be the cause of a failure.
        ServicesServer server(k.cert, certs.serverKey);
        ASSERT_TRUE(server.start());
        HTTPConnector c;
        Reply reply = send(c, get(server, "/"));
        EXPECT_EQ(reply.result, k.result) << k.cert;
        // A rejected certificate has to end the connection before the request goes out, so the
        // server must have seen nothing.
        EXPECT_EQ(server.received().size(), k.result == 0u ? 1u : 0u);
    }
}

// The same certificate gives 0 when TRV_CA_BUNDLE names the test CA. Without it the result is 97,
// as for a certificate from an unknown issuer.
TEST_F(HttpTls, WithoutTheTestCATheServerIsNotTrusted) {
    ServicesServer server(certs.serverCert, certs.serverKey);
    ASSERT_TRUE(server.start());
    HTTPConnector c;
    EXPECT_EQ(send(c, get(server, "/")).result, 97u);
}

TEST(HttpTransport, ResolveAndConnectFailures) {
    // With a proxy set, the proxy would be contacted instead and neither failure below would
    // occur. This test uses no fixture, so it has to clear the variables itself.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY"}) unsetenv(name);
    HTTPConnector c;
    HTTPRequest r = remote("https://nonexistent.invalid", "/");
    std::map<std::string, std::string> headers;
    std::string body;
    EXPECT_EQ(c.sendHTTPRequest(r, &headers, body), 66u);

    // A port nobody listens on: take a free one and close it again.
    int port;
    {
        // The inner scope ends the probe before the request is made, which leaves a port number
        // that was free a moment ago.
        ServicesServer probe;
        ASSERT_TRUE(probe.start());
        port = probe.port();
    }
    r.baseUrl = "http://127.0.0.1";
    r.port = port;
    EXPECT_EQ(c.sendHTTPRequest(r, &headers, body), 65u);
    // Neither attempt got an answer, so the status is still at its initial 0.
    EXPECT_EQ(c.getHTTPResponseCode(), 0);
}

}  // namespace
