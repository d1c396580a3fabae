// The engine against servers that answer wrongly on purpose: bodies cut
// short, bodies without end, sizes that disagree, redirects that downgrade.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

#include "download/tests/DownloadFixture.h"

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

}  // namespace
