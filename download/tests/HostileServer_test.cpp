// The engine against servers that answer wrongly on purpose: bodies cut
// short, bodies without end, sizes that disagree, redirects that downgrade.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdio>

#include "download/tests/DownloadFixture.h"
#include "testing/services/TestCertificates.h"
#include "utils/FileSystemUtils.h"

namespace {

using dletest::CdnFixture;
using dletest::RandomBytes;

// "bytes=a-b" of a request; false without one.
bool RangeOf(const httplib::Request& req, uint64_t& first, uint64_t& last) {
    // Without the header the string is empty and sscanf does not return 2. An open range such as
    // "bytes=5-" fills only the first number and is refused as well.
    const std::string range = req.get_header_value("Range");
    return std::sscanf(range.c_str(), "bytes=%llu-%llu", reinterpret_cast<unsigned long long*>(&first),
                       reinterpret_cast<unsigned long long*>(&last)) == 2;
}

// Adds routes that answer wrongly to the fixture's server, and helpers to run a download against
// them and see what is left on disk. The routes stay with the server for the whole test, so what
// they capture by reference must outlive the downloads.
class HostileServer : public CdnFixture {
protected:
    // Serves bytes at path: HEAD and the two-byte probe answer truthfully;
    // a longer range gets 206 with the right Content-Range and a chunked body
    // of only half its bytes, as often as shortTimes says (-1: always).
    void serveShortRanges(const std::string& path, const std::string& bytes, int shortTimes) {
        shortLeft_ = shortTimes;
        // Under "/cdn/" the server leaves the ranges to the route.
        lftest::CdnBehaviour cdn;
        cdn.ignoreRanges = true;
        server_.setCdnBehaviour(cdn);
        server_.on("GET", path, [this, bytes](const httplib::Request& req, httplib::Response& res) {
            uint64_t first = 0, last = 0;
            // A request without a range, or with one outside the file, gets the whole file with
            // status 200. httplib sends a HEAD through the GET route too, so this branch also
            // gives the size. The bounds are checked before the length is computed from them.
            if (!RangeOf(req, first, last) || last >= bytes.size() || first > last) {
                res.set_content(bytes, "application/octet-stream");
                return;
            }
            res.status = 206;
            // The header promises the full range even when the body is halved below.
            res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                                std::to_string(bytes.size()));
            std::string part = bytes.substr(first, last - first + 1);
            // The probe must come back whole, or the engine would take the server for one without
            // ranges and never ask for segments.
            if (part.size() <= 2) {
                res.set_content(part, "application/octet-stream");
                return;
            }
            // A count of 1 gives one short answer and whole ones afterwards. With -1 the count is
            // neither lowered nor ever 0, so each answer stays short.
            if (shortLeft_ != 0) {
                if (shortLeft_ > 0) --shortLeft_;
                part.resize(part.size() / 2);
            }
            // A chunked body has no Content-Length, so the halved one ends properly on the wire
            // and only Content-Range reveals the missing bytes. part is captured by value because
            // the provider runs after this handler has returned.
            res.set_chunked_content_provider("application/octet-stream", [part](size_t, httplib::DataSink& sink) {
                sink.write(part.data(), part.size());
                sink.done();
                return true;
            });
        });
    }

    size_t getsOf(const std::string& path) {
        size_t n = 0;
        // Adds 1 for each match. The probe counts as a GET, the HEAD does not.
        for (const auto& r : server_.received()) n += r.path == path && r.method == "GET";
        return n;
    }

    // A chunked body without end at path.
    void serveEndless(const std::string& path) {
        server_.on("GET", path, [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
                // done() is never called, so the body ends only when a write fails because the
                // client has gone. The piece is static, so one copy serves all calls.
                static const std::string piece(64 * 1024, 'e');
                return sink.write(piece.data(), piece.size());
            });
        });
    }

    // The size of the data file left under its temporary name, 0 when none.
    uint64_t dataFileSize(const std::string& name) {
        struct stat st;
        return stat((out_ / (name + ".zebdownload")).c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    }

    // Starts the download and waits for its end; the last error it reported.
    ErrorStruct runToEnd(const DLEInputStruct& in) {
        DLEFileDownloadHandle* h = open(in);
        ErrorStruct error;
        // A start that fails has no end to wait for; its error can be read at once.
        if (h->startDownload() == 0) {
            EXPECT_TRUE(recorder_.waitEnded(60));
        }
        h->getLastError(error);
        return error;
    }

    // Short answers still to give, negative for no limit. Atomic because the server's threads
    // count it down while the test's thread sets it.
    std::atomic<int> shortLeft_{0};
};

// Free space the volume seam answers with.
uint64_t gFreeBytes = 0;
// The query has no parameter for a test's own value, so the number comes from the global above.
bool FakeFreeSpace(const std::string&, uint64_t& bytes) {
    bytes = gFreeBytes;
    return true;
}
// Replaces the free-space query for one block. The value is set before the function is installed,
// so no query can see the number of an earlier scope, and the destructor takes the fake out again
// even when an assertion leaves the test early.
struct FreeSpaceScope {
    explicit FreeSpaceScope(uint64_t bytes) {
        gFreeBytes = bytes;
        FileSystemVolume::SetFreeSpaceQuery(&FakeFreeSpace);
    }
    ~FreeSpaceScope() { FileSystemVolume::SetFreeSpaceQuery(nullptr); }
};

TEST_F(HostileServer, RangesAnsweredShortEndTheRetriesInsteadOfStartingThemOver) {
    dleTimings().droppedConnectionSleepMs = 200;
    const std::string bytes = RandomBytes(2 * 1024 * 1024);
    // Each short answer still brings half its bytes, 524288 of 1048576. That progress must not
    // refill the retry budget, or the download would never end.
    serveShortRanges("/cdn/short.bin", bytes, -1);
    DLEInputStruct in = input(server_.url("/cdn/short.bin"));
    in.preferences.threadCount = 2;
    in.preferences.segmentSize = 1024 * 1024;
    in.rampUpThreads = false;
    DLEFileDownloadHandle* h = open(in);
    ASSERT_EQ(h->startDownload(), 0);
    ASSERT_TRUE(recorder_.waitEnded(30));
    EXPECT_FALSE(recorder_.complete);
    const std::vector<ErrorStruct> errors = recorder_.errorsSeen();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back().errorType, -45);
    EXPECT_EQ(errors.back().errorAction, 0u);
    EXPECT_TRUE(log_.has("Retry count overshoot for ERROR_HTTP_CONNECTION_ERR"));
    // The probe and the thirteen tries, and the few on their way as the
    // monitor judged them: never the endless retries of a budget given back.
    EXPECT_LE(getsOf("/cdn/short.bin"), 25u);
}

TEST_F(HostileServer, ARangeAnsweredShortOnceIsFetchedAgainWhole) {
    dleTimings().droppedConnectionSleepMs = 10;
    const std::string bytes = RandomBytes(2 * 1024 * 1024, 9);
    // Just one of the ranged answers is halved. Comparing the whole file would show a gap or
    // shifted bytes where the missing half belongs.
    serveShortRanges("/cdn/once.bin", bytes, 1);
    DLEInputStruct in = input(server_.url("/cdn/once.bin"));
    in.preferences.threadCount = 2;
    in.preferences.segmentSize = 1024 * 1024;
    DLEFileDownloadHandle* h = open(in);
    ASSERT_EQ(h->startDownload(), 0);
    ASSERT_TRUE(recorder_.waitEnded(30));
    ASSERT_TRUE(recorder_.complete);
    EXPECT_EQ(lftest::ReadFile(out_ / "once.bin"), bytes);
}

TEST_F(HostileServer, AnHttpsDownloadFollowsRedirectsOnlyToHttps) {
    lftest::ScratchDir certFolder;
    lftest::TestCertificates certs{certFolder.path()};
    // The engine must accept the test server's certificate, so that a failure below comes from the
    // redirect and not from the TLS handshake.
    lftest::ScopedEnv ca("TRV_CA_BUNDLE", certs.caFile);
    lftest::ServicesServer tls(certs.serverCert, certs.serverKey);
    const std::string plainUrl = server_.url("/bytes?size=5000");
    tls.on("GET", "/to-http", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(plainUrl, 302); });
    tls.on("GET", "/to-https", [&](const httplib::Request&, httplib::Response& res) {
        // tls.url is called when the request comes in, after the server has started.
        res.set_redirect(tls.url("/bytes?size=5000"), 302);
    });
    ASSERT_TRUE(tls.start());
    server_.on("GET", "/plain-hop",
               [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(plainUrl, 302); });
    // From https to http is refused, ranged and as a single stream alike. From https to https and
    // from http to http are followed, which shows that the rule is about the downgrade and not
    // about redirects as such.
    const struct {
        std::string url;
        bool single;
        bool refused;
    } cases[] = {
        {tls.url("/to-http"), false, true},
        {tls.url("/to-http"), true, true},
        {tls.url("/to-https"), false, false},
        {server_.url("/plain-hop"), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + (c.single ? " single" : ""));
        server_.clearReceived();
        unlink((out_ / "r.bin").c_str());
        DLEInputStruct in = input(c.url);
        in.targetFileName = "r.bin";
        in.preferences.singleStreamDownload = c.single;
        DLEFileDownloadHandle* h = open(in);
        const int rc = h->startDownload();
        bool complete = false;
        // A refusal may show at the start or only during the transfer; both are accepted, and the
        // last error is read after either.
        if (rc == 0) {
            ASSERT_TRUE(recorder_.waitEnded());
            complete = recorder_.complete;
        }
        ErrorStruct error;
        h->getLastError(error);
        if (c.refused) {
            EXPECT_FALSE(complete);
            EXPECT_EQ(error.errorType, -4);
            EXPECT_FALSE(error.isResumable);
            EXPECT_TRUE(log_.has("a redirect of an https download to plain http was refused"));
            // The redirect points at the plain server, so a count of 0 shows that the request was
            // never sent there, not merely that its answer was dropped.
            EXPECT_EQ(server_.receivedCount("/bytes"), 0u);
            EXPECT_NE(access((out_ / "r.bin").c_str(), F_OK), 0);
        } else {
            ASSERT_TRUE(complete);
            EXPECT_EQ(lftest::ReadFile(out_ / "r.bin").size(), 5000u);
        }
    }
}

TEST_F(HostileServer, AnEndlessSingleStreamStopsAtTheExpectedSizeOrTheFreeSpace) {
    serveEndless("/endless");
    {
        SCOPED_TRACE("expected size");
        DLEInputStruct in = input(server_.url("/endless"));
        in.targetFileName = "e.bin";
        in.preferences.singleStreamDownload = true;
        // The stream has no end, so this number is the only thing that stops it early: nothing
        // beyond 1048576 bytes may reach the disk. The retries meet the same stream and run out,
        // which ends in -40.
        in.expectedSize = 1024 * 1024;
        const ErrorStruct error = runToEnd(in);
        EXPECT_FALSE(recorder_.complete);
        EXPECT_EQ(error.errorType, -40);
        EXPECT_TRUE(log_.has("the server sent more than the 1048576 bytes expected"));
        EXPECT_TRUE(log_.has("Retry count overshoot for ERROR_HTTP_INTERMITTENT"));
        EXPECT_LE(dataFileSize("e.bin"), 1024u * 1024u);
    }
    {
        SCOPED_TRACE("no size known");
        // Without an expected size the free space is the remaining limit. The fake 3 MiB make it
        // come quickly, and the error is -30 instead of -40.
        FreeSpaceScope space(3 * 1024 * 1024);
        DLEInputStruct in = input(server_.url("/endless"));
        in.targetFileName = "f.bin";
        in.preferences.singleStreamDownload = true;
        const ErrorStruct error = runToEnd(in);
        EXPECT_FALSE(recorder_.complete);
        EXPECT_EQ(error.errorType, -30);
        EXPECT_LE(dataFileSize("f.bin"), 3u * 1024u * 1024u);
    }
}

TEST_F(HostileServer, ADeclaredSizeBeyondTheFreeSpaceIsNotStarted) {
    const uint64_t tebibyte = 1ull << 40;
    server_.on("GET", "/huge", [&](const httplib::Request&, httplib::Response& res) {
        // Declares a Content-Length of 2^40 = 1099511627776 bytes without holding them; each call
        // hands out at most 4096.
        res.set_content_provider(tebibyte, "application/octet-stream",
                                 [](size_t, size_t length, httplib::DataSink& sink) {
                                     const std::string bytes(std::min<size_t>(length, 4096), 'h');
                                     return sink.write(bytes.data(), bytes.size());
                                 });
    });
    FreeSpaceScope space(1ull << 30);
    DLEInputStruct in = input(server_.url("/huge"));
    DLEFileDownloadHandle* h = open(in);
    // The declared size is compared with the faked 1 GiB before anything is fetched, so the start
    // itself fails and no data file is created.
    EXPECT_EQ(h->startDownload(), -1);
    ErrorStruct error;
    h->getLastError(error);
    EXPECT_EQ(error.errorType, -30);
    EXPECT_EQ(error.extendedErrorCode, 10020);
    EXPECT_TRUE(log_.has("upto 1099511627776."));
    // The HEAD and the two-byte probe, no segment.
    EXPECT_EQ(requestsFor("/huge").size(), 2u);
    EXPECT_TRUE(outFiles().empty());
}

// A download is complete only at the size expected of it.
TEST_F(HostileServer, ASizeOtherThanTheExpectedOneIsNeverKeptAsTheFile) {
    // Keeps the pauses after dropped connections short, since the wrong answers below come back on
    // each retry.
    dleTimings().droppedConnectionSleepMs = 10;
    const uint64_t expected = 300000;
    const std::string right = RandomBytes(expected, 5);
    // 299000 and 301000 bytes against the 300000 expected, the numbers the log lines below must
    // name.
    const std::string shorter = right.substr(0, expected - 1000);
    const std::string longer = right + std::string(1000, 'l');
    server_.on("GET", "/declared-short",
               [&](const httplib::Request&, httplib::Response& res) { res.set_content(shorter, "application/octet-stream"); });
    server_.on("GET", "/declared-long",
               [&](const httplib::Request&, httplib::Response& res) { res.set_content(longer, "application/octet-stream"); });
    server_.on("GET", "/chunked-short", [&](const httplib::Request&, httplib::Response& res) {
        // Chunked, so no size is declared and the shortfall shows only when the body ends.
        res.set_chunked_content_provider("application/octet-stream", [&](size_t, httplib::DataSink& sink) {
            sink.write(shorter.data(), shorter.size());
            sink.done();
            return true;
        });
    });
    // A wrong declared size is known from the headers and gives -40, in a single stream as in a
    // ranged download. The chunked body declares none and gives -45 once it stops after 299000
    // bytes.
    const struct {
        std::string path;
        bool single;
        int32_t errorType;
        const char* line;
    } cases[] = {
        {"/declared-short", true, -40, "the server declared 299000 bytes, 300000 expected"},
        {"/declared-long", true, -40, "the server declared 301000 bytes, 300000 expected"},
        {"/chunked-short", true, -45, "the body ended after 299000 of the 300000 bytes expected"},
        {"/declared-short", false, -40, "the server declared 299000 bytes, 300000 expected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + (c.single ? " single" : ""));
        DLEInputStruct in = input(server_.url(c.path));
        in.targetFileName = "p.bin";
        in.preferences.singleStreamDownload = c.single;
        in.expectedSize = expected;
        const ErrorStruct error = runToEnd(in);
        EXPECT_FALSE(recorder_.complete);
        EXPECT_EQ(error.errorType, c.errorType);
        EXPECT_TRUE(log_.has(c.line));
        EXPECT_NE(access((out_ / "p.bin").c_str(), F_OK), 0);
        // The handle is closed first, so that it no longer works on the files. What is left is
        // then removed, or the next case, with the same target name, could find the data of this
        // one.
        closeFileDownloader(handle_);
        for (const std::string& name : outFiles()) unlink((out_ / name).c_str());
    }
    // The right size still downloads, whole or ranged.
    server_.on("GET", "/right", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(right, "application/octet-stream");
    });
    // The counterpart to the cases above: the check must not turn away a file of the right size,
    // in either mode.
    for (bool single : {true, false}) {
        DLEInputStruct in = input(server_.url("/right"));
        in.targetFileName = "p.bin";
        in.preferences.singleStreamDownload = single;
        in.expectedSize = expected;
        runToEnd(in);
        ASSERT_TRUE(recorder_.complete);
        EXPECT_EQ(lftest::ReadFile(out_ / "p.bin"), right);
        unlink((out_ / "p.bin").c_str());
    }
}

TEST_F(HostileServer, AGzipBodyIsInflatedToTheExpectedSizeOnly) {
    const std::string text = RandomBytes(1000, 3) + std::string(200000, 'x');
    lftest::CdnBehaviour gz;
    gz.gzip = true;
    server_.setCdnBehaviour(gz);
    const std::string url = addFile("z.txt", text);
    // One byte too few, one too many, then the exact 201000. The expected size is that of the
    // inflated text; the compressed body is much smaller and would match none of the three.
    for (uint64_t expected : {text.size() - 1, text.size() + 1, text.size()}) {
        SCOPED_TRACE(expected);
        DLEInputStruct in = input(url);
        in.preferences.singleStreamDownload = true;
        in.expectedSize = expected;
        runToEnd(in);
        if (expected == text.size()) {
            ASSERT_TRUE(recorder_.complete);
            EXPECT_EQ(lftest::ReadFile(out_ / "z.txt"), text);
        } else {
            EXPECT_FALSE(recorder_.complete);
            // The wrong size ends in the status of a failed rename, and nothing appears under the
            // target name.
            EXPECT_EQ(recorder_.lastStatus(), kProgressRenameFailed);
            EXPECT_NE(access((out_ / "z.txt").c_str(), F_OK), 0);
        }
        closeFileDownloader(handle_);
        // Leftovers of the two refused rounds must not reach the last one, which has to succeed
        // from an empty folder.
        for (const std::string& name : outFiles()) unlink((out_ / name).c_str());
    }
}

}  // namespace
