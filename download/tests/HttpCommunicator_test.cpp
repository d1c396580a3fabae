/*
 * Checks the HTTP communicator in two ways: its address, status and error tables are called
 * directly with plain values, and whole transfers run against a local server that can refuse,
 * stall, cut or ignore a request. Session builds the preference, the session container and the
 * communicator in that order, and its readAll drains a download that has been started. The fixture
 * owns the server and the folder it serves, and resets the global timings around each of its
 * tests. Most transfer tests follow one path: put a file in the folder, set the server's
 * behaviour, start a request, then compare the communicator's error with the requests the server
 * recorded.
 */
#include "download/engine/HttpCommunicator.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <unistd.h>

#include <future>

#include "download/engine/DLEGlobalSessionsContainer.h"
#include "download/engine/DLEPreference.h"
#include "download/engine/DLETimings.h"
#include "download/tests/EngineLogScope.h"
#include "testing/services/ServicesServer.h"
#include "testing/services/TestCertificates.h"
#include "testing/support/ScratchDir.h"

namespace {

// A preference and session for one address, and a communicator on them.
struct Session {
    // The order matters: the session container is initialised from the finished preference, and
    // the communicator gets pointers to both. Tests change the preference after this and expect
    // the communicator to follow, so a Session must stay where it was built.
    explicit Session(const std::string& url, bool single = false) {
        DLEInputStruct in;
        in.serverFullPath = url;
        in.targetFileName = "out.bin";
        EXPECT_TRUE(preference.init(&in));
        preference.isSingleStreamFileDownload = single;
        ErrorStruct error;
        EXPECT_TRUE(sessions.init(&preference, error));
        http = std::make_unique<HttpCommunicator>(&sessions, &preference);
        http->init(&sessions, &preference);
    }
    // Reads to the end or the first failure: the last answer.
    int readAll(std::string* body = nullptr) {
        // The bytes are read from the start of this buffer after each call, so the pointer and the
        // count are set afresh in every round.
        uint8_t buffer[65536];
        for (int i = 0; i < 100000; ++i) {
            uint8_t* at = buffer;
            uint64_t got = 0;
            const int r = http->downloadRemainingData(at, got, false, sizeof buffer);
            // Appended before the result is looked at, so bytes that arrive together with the
            // final answer are kept too.
            if (body) body->append(reinterpret_cast<char*>(buffer), got);
            if (r != HTTP_MORE_DATA_AVAILABLE) return r;
        }
        // Reached only when 100000 reads in a row each said there was more, so a transfer that
        // never ends fails the test instead of hanging it.
        return -1;
    }
    DLEPreference preference;
    DLEGlobalSessionsContainer sessions;
    // Declared last and so destroyed first, while the preference and the sessions it points to
    // still exist.
    std::unique_ptr<HttpCommunicator> http;
};

// SetUp resets the timings as well as TearDown, because they are global and the plain tests in
// this program change them too.
class HttpCommunicatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        dleTimings() = DLETimings();
        server_.serveCdn(cdn_.path());
        ASSERT_TRUE(server_.start());
    }
    void TearDown() override {
        server_.stop();
        dleTimings() = DLETimings();
    }
    std::string addFile(const std::string& name, const std::string& bytes) {
        lftest::WriteFile(cdn_ / name, bytes);
        return server_.url("/cdn/" + name);
    }

    // Members are destroyed from the bottom up: the server goes before the folder it serves, and
    // the log scope outlives both.
    dletest::EngineLogScope log_;
    lftest::ScratchDir cdn_;
    lftest::ServicesServer server_;
};

using HttpCommunicator_ = HttpCommunicatorTest;

// A port is dropped only if it belongs to the scheme: 80 goes from http but stays on https, whose
// own port is 443. In the last row %41 is decoded to A, while the decoded space and the bare one
// both end as %20.
TEST(HttpCommunicator, AddressCarriesThePortOnlyWhenItIsNotTheSchemesOwn) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://h.example:80/d/f.bin", "http://h.example/d/f.bin"},
        {"https://h.example:443/d/f.bin", "https://h.example/d/f.bin"},
        {"https://h.example:80/d/f.bin", "https://h.example:80/d/f.bin"},
        {"http://h.example:8080/f.bin", "http://h.example:8080/f.bin"},
        {"https://h.example/f.bin", "https://h.example/f.bin"},
        // Escapes are undone and what an address may not hold is escaped again.
        {"http://h.example/a%20b c%41.bin", "http://h.example/a%20b%20cA.bin"},
    };
    dletest::EngineLogScope log;
    for (const auto& c : cases) {
        Session s(c.first);
        EXPECT_EQ(s.http->getUrl(), c.second) << c.first;
    }
}

// Feeds status numbers straight to the check, without a transfer. The single stream flag turns
// 408, 429 and 504 into a backoff, and noRetry turns that backoff into a fatal error: 429 is fatal
// with several streams, a backoff with one, and fatal again with one and noRetry.
TEST(HttpCommunicator, StatusTableChoosesTheErrorType) {
    struct Case {
        uint32_t status;
        bool single;
        bool noRetry;
        bool error;
        InternalErrorTypes type;
    };
    const Case cases[] = {
        {200, false, false, false, ERROR_NONE},     {206, false, false, false, ERROR_NONE},
        {304, false, false, false, ERROR_NONE},     {412, false, false, false, ERROR_NONE},
        {400, false, false, true, ERROR_HTTP_FATAL}, {401, false, false, true, ERROR_HTTP_AUTHENTICATION},
        {404, false, false, true, ERROR_HTTP_NOT_FOUND}, {407, false, false, true, ERROR_HTTP_PROXY_AUTHENTICATION},
        {408, false, false, true, ERROR_HTTP_TIMEOUT}, {408, true, false, true, ERROR_HTTP_BACKOFF},
        {503, false, false, true, ERROR_HTTP_SERVICE_UNAVAILABLE}, {504, true, false, true, ERROR_HTTP_BACKOFF},
        {503, true, true, true, ERROR_HTTP_FATAL},   {429, false, false, true, ERROR_HTTP_FATAL},
        {429, true, false, true, ERROR_HTTP_BACKOFF}, {429, true, true, true, ERROR_HTTP_FATAL},
        {302, false, false, true, ERROR_HTTP_FATAL}, {500, false, false, true, ERROR_HTTP_FATAL},
    };
    dletest::EngineLogScope log;
    for (const Case& c : cases) {
        // A new session for each row, so that no error left by an earlier row can satisfy the
        // comparison.
        Session s("http://h.example/f.bin", c.single);
        // Set after the communicator was built, which works because it consults the preference
        // when the status is checked.
        s.preference.noRetryOnHttpErrors = c.noRetry;
        EXPECT_EQ(s.http->checkForHttpResponseErrors(c.status), c.error) << c.status;
        if (c.error) {
            EXPECT_EQ(s.http->getCurrentError().type, c.type) << c.status;
            EXPECT_EQ(s.http->getCurrentError().code, c.status);
        }
    }
}

// Runs each curl result through both steps a failed transfer takes: streamErrorOf splits it into a
// domain and a code, and handleError turns that pair into the error type.
TEST(HttpCommunicator, StreamErrorsMapToTheirTypes) {
    dletest::EngineLogScope log;
    dleTimings().droppedConnectionSleepMs = 0;
    const std::pair<CURLcode, InternalErrorTypes> cases[] = {
        {CURLE_COULDNT_RESOLVE_HOST, ERROR_HTTP_SERVER_UNREACHABLE},
        {CURLE_COULDNT_CONNECT, ERROR_HTTP_CONNECTION_ERR},
        {CURLE_OPERATION_TIMEDOUT, ERROR_HTTP_TIMEOUT},
        {CURLE_RECV_ERROR, ERROR_HTTP_CONNECTION_ERR},
        {CURLE_PARTIAL_FILE, ERROR_HTTP_CONNECTION_ERR},
        {CURLE_GOT_NOTHING, ERROR_HTTP_CONNECTION_ERR},
        {CURLE_TOO_MANY_REDIRECTS, ERROR_HTTP_REDIRECT_LOOP},
        {CURLE_URL_MALFORMAT, ERROR_HTTP_NOT_FOUND},
        {CURLE_WEIRD_SERVER_REPLY, ERROR_HTTP_INTERMITTENT},
        {CURLE_LOGIN_DENIED, ERROR_HTTP_AUTHENTICATION},
        {CURLE_PEER_FAILED_VERIFICATION, ERROR_HTTP_FATAL},
        {CURLE_FILESIZE_EXCEEDED, ERROR_HTTP_UNKNOWN},
    };
    // One session serves all rows, so each call must also replace the error type the previous row
    // left.
    Session s("http://h.example/f.bin");
    for (const auto& c : cases) {
        int domain = 0;
        long code = 0;
        HttpCommunicator::streamErrorOf(c.first, domain, code);
        s.http->handleError(domain, code);
        EXPECT_EQ(s.http->getCurrentError().type, c.second) << c.first;
    }
    // A plain TEST has no TearDown, so the global timings are put back by hand.
    dleTimings() = DLETimings();
}

// Reading the ETag must cost no request of its own: the server sees exactly two, the HEAD for the
// size and the range probe.
TEST_F(HttpCommunicator_, SizeAndETagComeFromOneHead) {
    const std::string url = addFile("f.bin", std::string(12345, 'q'));
    Session s(url);
    uint64_t size = 0;
    ASSERT_TRUE(s.http->getRemoteFileSize(size));
    EXPECT_EQ(size, 12345u);
    std::string etag;
    s.http->getResponseHeader("ETag", etag);
    EXPECT_FALSE(etag.empty());
    EXPECT_TRUE(s.http->checkByteRangeAcceptanceByServer(size, false));
    const auto seen = server_.received();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "HEAD");
    EXPECT_EQ(seen[0].header("User-Agent"), "Lumenfield");
    // The probe asks for the last two bytes: with a size of 12345 they are 12345 - 2 = 12343 to
    // 12345 - 1 = 12344, both ends included.
    EXPECT_EQ(seen[1].header("Range"), "bytes=12343-12344");
}

// The probe wants the last two bytes, and a file of one byte has no such range: 1 - 2 would wrap
// round in an unsigned size. The answer is therefore yes without asking.
TEST_F(HttpCommunicator_, OneByteFileIsTakenToAcceptRangesWithoutAProbe) {
    const std::string url = addFile("one.bin", "x");
    Session s(url);
    uint64_t size = 0;
    ASSERT_TRUE(s.http->getRemoteFileSize(size));
    ASSERT_EQ(size, 1u);
    EXPECT_TRUE(s.http->checkByteRangeAcceptanceByServer(size, false));
    // A probe would show up here as something other than a HEAD.
    for (const auto& r : server_.received()) EXPECT_EQ(r.method, "HEAD");
}

// The cap is 60 seconds. A wait of 30 stays a backoff for the caller to sit out, while 120 becomes
// fatal, yet the packet still reports the 120 seconds asked for.
TEST_F(HttpCommunicator_, RetryAfterOnASingleStreamIsHonouredUpToTheCap) {
    const std::string url = addFile("busy.bin", "data");
    struct Case {
        const char* retryAfter;
        InternalErrorTypes type;
        uint64_t seconds;
    };
    for (const Case& c : {Case{"30", ERROR_HTTP_BACKOFF, 30}, Case{"120", ERROR_HTTP_FATAL, 120}}) {
        lftest::Fault busy;
        busy.status = 503;
        server_.setFault("/cdn/busy.bin", busy);
        server_.setFaultRetryAfter("/cdn/busy.bin", c.retryAfter);
        Session s(url, true);
        // Starting succeeds even though the server will answer 503; the status comes to light only
        // while reading.
        ASSERT_TRUE(s.http->initIndefiniteHttpDownload());
        EXPECT_EQ(s.readAll(), HTTP_ERROR);
        const InternalErrorPacket e = s.http->getCurrentError();
        EXPECT_EQ(e.type, c.type) << c.retryAfter;
        EXPECT_EQ(e.retryAfterSeconds, c.seconds);
        EXPECT_EQ(e.code, 503);
        if (c.type == ERROR_HTTP_FATAL) {
            EXPECT_EQ(e.message, "Value in Retry-After Header (120) is greater than the Maximum Retryable value (60). "
                                 "Treating it as a Fatal error.");
        }
    }
    // Several streams: 503 is service unavailable, 429 fatal.
    for (auto c : {std::make_pair(503, ERROR_HTTP_SERVICE_UNAVAILABLE), std::make_pair(429, ERROR_HTTP_FATAL)}) {
        // A Retry-After of 5 is well under the cap, but without the single stream flag neither
        // status may become a backoff.
        lftest::Fault fault;
        fault.status = c.first;
        server_.setFault("/cdn/busy.bin", fault);
        server_.setFaultRetryAfter("/cdn/busy.bin", "5");
        Session s(url);
        ASSERT_TRUE(s.http->initHttpDownload(0, 3));
        EXPECT_EQ(s.readAll(), HTTP_ERROR);
        EXPECT_EQ(s.http->getCurrentError().type, c.second) << c.first;
    }
}

// All four credentials are filled in, so their absence from the request is a decision of the
// communicator and not for want of a value. Exactly one recorded request also shows that the 401
// is not tried again.
TEST_F(HttpCommunicator_, A401IsNeverAnsweredWithCredentials) {
    const std::string url = addFile("auth.bin", "data");
    lftest::Fault denied;
    denied.status = 401;
    server_.setFault("/cdn/auth.bin", denied);
    Session s(url);
    s.preference.prefs.serverUserName = "user";
    s.preference.prefs.serverPassword = "secret";
    s.preference.prefs.proxyUserName = "puser";
    s.preference.prefs.proxyPassword = "psecret";
    uint64_t size = 0;
    EXPECT_FALSE(s.http->getRemoteFileSize(size));
    EXPECT_EQ(s.http->getCurrentError().type, ERROR_HTTP_AUTHENTICATION);
    const auto seen = server_.received();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].hasHeader("Authorization"));
}

// The cookie has to travel from the HEAD to a later GET of the same communicator. Only the name
// and value go back, closed by a semicolon; the Path attribute is left out.
TEST_F(HttpCommunicator_, ACookieSetOnTheHeadComesBackOnTheNextGet) {
    lftest::CdnBehaviour cookie;
    cookie.setCookie = "dlsession=abc123; Path=/";
    server_.setCdnBehaviour(cookie);
    const std::string url = addFile("c.bin", std::string(100, 'c'));
    Session s(url);
    uint64_t size = 0;
    ASSERT_TRUE(s.http->getRemoteFileSize(size));
    ASSERT_TRUE(s.http->initHttpDownload(0, 99));
    std::string body;
    EXPECT_EQ(s.readAll(&body), HTTP_DOWNLOAD_COMPLETE);
    EXPECT_EQ(body, std::string(100, 'c'));
    const auto seen = server_.received();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0].hasHeader("Cookie"));
    EXPECT_EQ(seen[1].header("Cookie"), "dlsession=abc123;");
    // A second Cookie line would mean that the same cookie had been added from two places.
    EXPECT_EQ(seen[1].headerCount("Cookie"), 1u);
}

// The server sends the whole file although bytes 1000 to 1999 were asked for. Taking it would put
// the file's first bytes where byte 1000 belongs, so the answer is refused before a single byte
// reaches the caller.
TEST_F(HttpCommunicator_, ARangedAnswerThatIsNotTheRangeIsRefused) {
    lftest::CdnBehaviour plain;
    plain.ignoreRanges = true;
    server_.setCdnBehaviour(plain);
    const std::string url = addFile("w.bin", std::string(5000, 'w'));
    Session s(url);
    ASSERT_TRUE(s.http->initHttpDownload(1000, 1999));
    std::string body;
    EXPECT_EQ(s.readAll(&body), HTTP_ERROR);
    EXPECT_TRUE(body.empty());
    EXPECT_EQ(s.http->getCurrentError().type, ERROR_HTTP_INTERMITTENT);
    // The probe judges such an answer itself and says no.
    Session probe(url);
    uint64_t size = 0;
    ASSERT_TRUE(probe.http->getRemoteFileSize(size));
    EXPECT_FALSE(probe.http->checkByteRangeAcceptanceByServer(size, false));
}

// Two failures that never get an HTTP answer. The malformed address ends with the same type as the
// CURLE_URL_MALFORMAT row of the table above.
TEST_F(HttpCommunicator_, RefusedConnectionAndMalformedAddress) {
    dleTimings().droppedConnectionSleepMs = 0;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so bind lets the system pick a free one, and getsockname then tells
    // which. The socket never listens, so a connection to that port is refused.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const int port = ntohs(a.sin_port);
    close(fd);  // nobody listens there now
    Session refused("http://127.0.0.1:" + std::to_string(port) + "/f.bin");
    uint64_t size = 0;
    EXPECT_FALSE(refused.http->getRemoteFileSize(size));
    EXPECT_EQ(refused.http->getCurrentError().type, ERROR_HTTP_CONNECTION_ERR);
    EXPECT_EQ(refused.http->getCurrentError().code, 61);

    Session malformed("http://bad host/f.bin");
    EXPECT_FALSE(malformed.http->getRemoteFileSize(size));
    EXPECT_EQ(malformed.http->getCurrentError().type, ERROR_HTTP_NOT_FOUND);
}

TEST_F(HttpCommunicator_, CancelDuringAStalledBodyReturnsQuicklyAndTwiceIsANoOp) {
    lftest::CdnBehaviour stall;
    stall.stallAfter = 1000;
    stall.stallMs = 20000;
    server_.setCdnBehaviour(stall);
    const std::string url = addFile("stall.bin", std::string(100000, 's'));
    Session s(url);
    ASSERT_TRUE(s.http->initHttpDownload(0, 99999));
    // The reader needs its own thread because it blocks in the stall. The future is declared after
    // the session and its destructor waits for the thread, so the session outlives the reader even
    // when an assertion leaves early.
    auto reader = std::async(std::launch::async, [&] { return s.readAll(); });
    // Gives the reader time to get through the first bytes and into the stall before it is
    // cancelled.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(s.http->cancelCurrentDownload());
    ASSERT_EQ(reader.wait_for(std::chrono::milliseconds(1500)), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1500));
    EXPECT_EQ(reader.get(), HTTP_ERROR);
    const auto again = std::chrono::steady_clock::now();
    EXPECT_TRUE(s.http->cancelCurrentDownload());
    EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::milliseconds(50));
    // A cancelled communicator needs init again.
    uint64_t size = 0;
    EXPECT_FALSE(s.http->getRemoteFileSize(size));
}

// The test server plays the proxy, so files.example never has to resolve. Both spellings of the
// no_proxy variable are blanked to keep the machine's own settings from bypassing it.
TEST_F(HttpCommunicator_, ProxyCredentialsDropTheDomainAndTwoRefusalsEndAsProxyAuthentication) {
    lftest::ScopedEnv proxyEnv("http_proxy", server_.url(""));
    lftest::ScopedEnv noProxy("no_proxy", "");
    lftest::ScopedEnv noProxyUpper("NO_PROXY", "");
    lftest::ProxyBehaviour proxy;
    proxy.user = "u";
    proxy.password = "pw";
    server_.actAsProxy(proxy);
    {
        Session s("http://files.example/f.bin");
        s.preference.prefs.proxyUserName = "DOM\\u";
        s.preference.prefs.proxyPassword = "pw";
        uint64_t size = 0;
        ASSERT_TRUE(s.http->getRemoteFileSize(size));
        const std::string expected = httplib::make_basic_authentication_header("u", "pw", true).second;
        bool sawUser = false;
        // Any one match is enough, since other requests of the exchange may carry no credentials.
        for (const auto& r : server_.received()) sawUser |= r.header("Proxy-Authorization") == expected;
        EXPECT_TRUE(sawUser);
        EXPECT_FALSE(log_.has("pw"));
    }
    // Without this the count below would include the requests of the first session.
    server_.clearReceived();
    {
        Session s("http://files.example/f.bin");
        s.preference.prefs.proxyUserName = "u";
        s.preference.prefs.proxyPassword = "wrong";
        uint64_t size = 0;
        EXPECT_FALSE(s.http->getRemoteFileSize(size));
        EXPECT_EQ(s.http->getCurrentError().type, ERROR_HTTP_PROXY_AUTHENTICATION);
        size_t withCredentials = 0;
        for (const auto& r : server_.received()) withCredentials += r.hasHeader("Proxy-Authorization");
        // Wrong credentials are offered twice and then given up, which bounds the exchange with a
        // proxy that keeps refusing.
        EXPECT_EQ(withCredentials, 2u);
    }
}

// Both halves ask the same server for the same file; only the configured authority differs.
// Without it the certificate cannot be verified, and that is fatal, as in the
// CURLE_PEER_FAILED_VERIFICATION row.
TEST_F(HttpCommunicator_, HttpsIsVerifiedAgainstTheConfiguredAuthority) {
    lftest::ScratchDir certsDir;
    lftest::TestCertificates certs(certsDir.path());
    lftest::ServicesServer tls(certs.serverCert, certs.serverKey);
    tls.serveCdn(cdn_.path());
    ASSERT_TRUE(tls.start());
    lftest::WriteFile(cdn_ / "s.bin", "secure");
    {
        lftest::ScopedEnv ca("TRV_CA_BUNDLE", certs.caFile);
        Session s(tls.url("/cdn/s.bin"));
        uint64_t size = 0;
        ASSERT_TRUE(s.http->getRemoteFileSize(size));
        EXPECT_EQ(size, 6u);
    }
    {
        lftest::ScopedEnv ca("TRV_CA_BUNDLE", "");
        Session s(tls.url("/cdn/s.bin"));
        uint64_t size = 0;
        EXPECT_FALSE(s.http->getRemoteFileSize(size));
        EXPECT_EQ(s.http->getCurrentError().type, ERROR_HTTP_FATAL);
    }
    // This second server is local to the test, so the fixture's TearDown does not stop it.
    tls.stop();
}

// Lines arrive as curl hands them over, here a proxy's answer followed by the real one. A new
// status line starts the answer afresh, so the headers of the 407 are gone; names match in any
// case, values lose outer blanks, and lines without a name or colon are passed over.
TEST(HttpAnswerParsing, HeaderLinesAndNumbers) {
    HttpAnswer a;
    a.addLine("HTTP/1.1 407 Proxy Authentication Required\r\n");
    a.addLine("Proxy-Authenticate: Basic\r\n");
    a.addLine("\r\n");
    a.addLine("HTTP/1.1 206 Partial Content\r\n");
    a.addLine("content-range:  bytes 10-19/100 \r\n");
    a.addLine("no colon here\r\n");
    a.addLine(": empty name\r\n");
    a.addLine("\r\n");
    EXPECT_EQ(a.status(), 206u);
    EXPECT_TRUE(a.complete());
    EXPECT_FALSE(a.has("Proxy-Authenticate"));
    uint64_t first = 0, last = 0;
    ASSERT_TRUE(HttpAnswer::parseContentRange(a.header("Content-Range"), first, last));
    EXPECT_EQ(first, 10u);
    EXPECT_EQ(last, 19u);

    // The last byte must lie below the total, so 0-9/9 fails where 0-0/1 passes. A total of * is
    // accepted as unknown, but leaving the total out is not.
    const std::pair<const char*, bool> ranges[] = {
        {"bytes 0-0/1", true},   {"bytes 5-4/10", false}, {"bytes 0-9/9", false}, {"bytes 0-9/*", true},
        {"bytes -1-2/3", false}, {"items 0-1/2", false},  {"bytes 0-1", false},   {"", false},
    };
    for (const auto& c : ranges) EXPECT_EQ(HttpAnswer::parseContentRange(c.first, first, last), c.second) << c.first;
    // Blanks around the digits are allowed, but a sign or an exponent is not. The last row has
    // twenty nines, more than 64 bits can hold (18446744073709551615), and must fail rather than
    // wrap.
    const std::pair<const char*, bool> numbers[] = {
        {"42", true}, {" 7 ", true}, {"", false}, {"-1", false}, {"1e3", false}, {"99999999999999999999", false},
    };
    uint64_t v = 0;
    for (const auto& c : numbers) EXPECT_EQ(HttpAnswer::parseDecimal(c.first, v), c.second) << c.first;
}

}  // namespace

namespace {

// The range [first, last] of a file through a fresh communicator of the session.
std::string fetchRange(Session& s, uint64_t first, uint64_t last, int& result, InternalErrorPacket& error) {
    // Only the communicator is replaced; the session container stays, and with it any connection
    // left idle by the previous call.
    s.http = std::make_unique<HttpCommunicator>(&s.sessions, &s.preference);
    s.http->init(&s.sessions, &s.preference);
    std::string body;
    result = s.http->initHttpDownload(first, last) ? s.readAll(&body) : HTTP_ERROR;
    // The error is copied out before the communicator that holds it is destroyed. Afterwards
    // s.http is null until the next call.
    error = s.http->getCurrentError();
    s.http.reset();
    return body;
}

}  // namespace

// Fetches one range to leave an idle connection, then a second range with the server cutting none,
// one or two requests. One cut is hidden from the caller by sending again on a new connection; the
// second cut is reported.
TEST_F(HttpCommunicator_, AFreshCommunicatorReusesTheSessionsIdleConnectionAndResendsWhenItWasCut) {
    std::string bytes(30000, '\0');
    // The pattern repeats every 256 bytes, and 10000 is not a multiple of that, so data from the
    // start of the file cannot pass for the second range.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    const std::string url = addFile("k.bin", bytes);
    struct Case {
        const char* name;
        int drops;  // requests answered by cutting the connection
        bool ok;
        size_t connections;
    };
    // A cut on a reused connection is sent again on a new one; only a cut
    // there too is an error.
    const Case cases[] = {{"kept", 0, true, 1}, {"cut once", 1, true, 2}, {"cut twice", 2, false, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_.clearFaults();
        Session s(url);
        int result = 0;
        InternalErrorPacket error;
        // The server's count runs on through all rows, so each row measures from its own start.
        const size_t before = server_.acceptedConnections();
        EXPECT_EQ(fetchRange(s, 0, 9999, result, error), bytes.substr(0, 10000));
        EXPECT_EQ(result, HTTP_DOWNLOAD_COMPLETE);
        // The fault is set only after the first range has arrived; earlier it would hit a new
        // connection instead of a reused one.
        if (c.drops > 0) {
            lftest::Fault cut;
            cut.drop = true;
            cut.times = c.drops;
            server_.setFault("/cdn/k.bin", cut);
        }
        server_.clearReceived();
        const std::string second = fetchRange(s, 10000, 29999, result, error);
        EXPECT_EQ(server_.acceptedConnections() - before, c.connections);
        // Each cut request is counted, plus the one that succeeds: 0 + 1 = 1 when kept, 1 + 1 = 2
        // when cut once, and 2 + 0 = 2 when cut twice, so there is no third try.
        EXPECT_EQ(server_.receivedCount("/cdn/k.bin"), static_cast<size_t>(c.drops) + (c.ok ? 1 : 0));
        if (c.ok) {
            EXPECT_EQ(result, HTTP_DOWNLOAD_COMPLETE);
            EXPECT_EQ(second, bytes.substr(10000));
        } else {
            EXPECT_EQ(result, HTTP_ERROR);
            EXPECT_TRUE(second.empty());
            // What a dropped connection always was.
            EXPECT_EQ(error.type, ERROR_HTTP_CONNECTION_ERR);
        }
    }
}
