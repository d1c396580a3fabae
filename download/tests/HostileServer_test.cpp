// The engine against servers that answer wrongly on purpose: bodies cut
// short, bodies without end, sizes that disagree, redirects that downgrade.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

#include "download/tests/DownloadFixture.h"
#include "testing/services/TestCertificates.h"

namespace {

using dletest::CdnFixture;
using dletest::RandomBytes;

// "bytes=a-b" of a request; false without one.
bool RangeOf(const httplib::Request& req, uint64_t& first, uint64_t& last) {
    const std::string range = req.get_header_value("Range");
    return std::sscanf(range.c_str(), "bytes=%llu-%llu", reinterpret_cast<unsigned long long*>(&first),
                       reinterpret_cast<unsigned long long*>(&last)) == 2;
}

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
            if (!RangeOf(req, first, last) || last >= bytes.size() || first > last) {
                res.set_content(bytes, "application/octet-stream");
                return;
            }
            res.status = 206;
            res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                                std::to_string(bytes.size()));
            std::string part = bytes.substr(first, last - first + 1);
            if (part.size() <= 2) {
                res.set_content(part, "application/octet-stream");
                return;
            }
            if (shortLeft_ != 0) {
                if (shortLeft_ > 0) --shortLeft_;
                part.resize(part.size() / 2);
            }
            res.set_chunked_content_provider("application/octet-stream", [part](size_t, httplib::DataSink& sink) {
                sink.write(part.data(), part.size());
                sink.done();
                return true;
            });
        });
    }

    size_t getsOf(const std::string& path) {
        size_t n = 0;
        for (const auto& r : server_.received()) n += r.path == path && r.method == "GET";
        return n;
    }

    std::atomic<int> shortLeft_{0};
};

TEST_F(HostileServer, RangesAnsweredShortEndTheRetriesInsteadOfStartingThemOver) {
    dleTimings().droppedConnectionSleepMs = 200;
    const std::string bytes = RandomBytes(2 * 1024 * 1024);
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
    // The probe and the thirteen tries, and what was on its way as the download paused.
    EXPECT_LE(getsOf("/cdn/short.bin"), 20u);
}

TEST_F(HostileServer, ARangeAnsweredShortOnceIsFetchedAgainWhole) {
    dleTimings().droppedConnectionSleepMs = 10;
    const std::string bytes = RandomBytes(2 * 1024 * 1024, 9);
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
    lftest::ScopedEnv ca("TRV_CA_BUNDLE", certs.caFile);
    lftest::ServicesServer tls(certs.serverCert, certs.serverKey);
    const std::string plainUrl = server_.url("/bytes?size=5000");
    tls.on("GET", "/to-http", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(plainUrl, 302); });
    tls.on("GET", "/to-https", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(tls.url("/bytes?size=5000"), 302);
    });
    ASSERT_TRUE(tls.start());
    server_.on("GET", "/plain-hop",
               [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(plainUrl, 302); });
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
            EXPECT_EQ(server_.receivedCount("/bytes"), 0u);
            EXPECT_NE(access((out_ / "r.bin").c_str(), F_OK), 0);
        } else {
            ASSERT_TRUE(complete);
            EXPECT_EQ(lftest::ReadFile(out_ / "r.bin").size(), 5000u);
        }
    }
}

}  // namespace
