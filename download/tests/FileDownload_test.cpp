/*
 * Drives the download engine through its handle against a local server and compares three things:
 * the file in the output folder, the requests the server saw, and the statuses, errors and log
 * lines the engine gave. A typical test puts a file on the server, opens a handle on its input,
 * starts it and waits on the recorder. startDownload returns while the transfer still runs, so the
 * target file and the complete flag can be judged only after waitEnded. A ranged download sends a
 * HEAD and a two-byte probe before its segments; a single stream sends one GET without a range.
 */
#include <gtest/gtest.h>

#include "download/tests/DownloadFixture.h"

namespace {

using dletest::CdnFixture;
using dletest::RandomBytes;

using FileDownload = CdnFixture;

TEST_F(FileDownload, FourConnectionsFetchThreeSegmentsAfterOneHeadAndTheProbe) {
    const std::string bytes = RandomBytes(5 * 1024 * 1024);
    const std::string url = addFile("5m.bin", bytes);
    DLEInputStruct in = input(url);
    // More threads than segments: 5242880 bytes cut at 2097152 give two whole segments and a rest
    // of 1048576 bytes. The number of GETs follows the segments, not the threads.
    in.preferences.threadCount = 4;
    DLEFileDownloadHandle* h = open(in);
    ASSERT_EQ(h->startDownload(), 0);
    ASSERT_TRUE(recorder_.waitEnded());
    ASSERT_TRUE(recorder_.complete);
    EXPECT_EQ(recorder_.completePath, out_ / "5m.bin");
    EXPECT_EQ(lftest::ReadFile(out_ / "5m.bin"), bytes);
    const std::vector<std::string> seen = requestsFor("/cdn/5m.bin");
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0], "HEAD ");
    // The probe asks for the last two bytes, 5242880 - 2 = 5242878 onwards, which tells whether
    // the server honours ranges.
    EXPECT_EQ(seen[1], "GET bytes=5242878-5242879");
    // The HEAD and the probe come first in a fixed order; the segments race each other and are
    // sorted. The sort is by text, so the expected list must stand in text order too.
    std::vector<std::string> ranges(seen.begin() + 2, seen.end());
    std::sort(ranges.begin(), ranges.end());
    EXPECT_EQ(ranges, (std::vector<std::string>{"GET bytes=0-2097151", "GET bytes=2097152-4194303",
                                                "GET bytes=4194304-5242879"}));
    // Neither the temporary data nor the resume file is left.
    EXPECT_EQ(outFiles(), std::vector<std::string>{"5m.bin"});
    EXPECT_EQ(recorder_.lastStatus(), kProgressComplete);
    EXPECT_NE(recorder_.etagText.find("The value of ETAG for the file is \""), std::string::npos);
}

TEST_F(FileDownload, FilesSmallerThanASegmentOrWithARemainderAreCutIntoWholeSegmentsAndTheRest) {
    struct Case {
        size_t size;
        uint64_t segment;
        std::vector<std::string> ranges;
    };
    // One segment larger than the file, an exact multiple that must not bring an empty third
    // range, and a single byte left over, which becomes the range 65536-65536.
    const Case cases[] = {
        {1000, 0x200000, {"GET bytes=0-999"}},
        {0x10000 * 2, 0x10000, {"GET bytes=0-65535", "GET bytes=65536-131071"}},
        {0x10000 + 1, 0x10000, {"GET bytes=0-65535", "GET bytes=65536-65536"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // Each case has its own name, so the finished file of one does not block the rename of the
        // next. n also seeds the bytes, so the contents differ.
        const std::string name = "f" + std::to_string(n++);
        const std::string bytes = RandomBytes(c.size, n);
        DLEInputStruct in = input(addFile(name, bytes));
        in.preferences.segmentSize = c.segment;
        in.preferences.threadCount = 2;
        server_.clearReceived();
        DLEFileDownloadHandle* h = open(in);
        ASSERT_EQ(h->startDownload(), 0);
        ASSERT_TRUE(recorder_.waitEnded());
        ASSERT_TRUE(recorder_.complete);
        EXPECT_EQ(lftest::ReadFile(out_ / name), bytes);
        std::vector<std::string> seen = requestsFor("/cdn/" + name);
        // Without this the iterator begin() + 2 below could run past the end.
        ASSERT_GE(seen.size(), 2u);
        std::vector<std::string> ranges(seen.begin() + 2, seen.end());
        std::sort(ranges.begin(), ranges.end());
        EXPECT_EQ(ranges, c.ranges);
    }
}

// Walks a handle through its states: no handle or library gives -3, a handle without input -4, a
// second create or init 30, and a pause with nothing running 10.
TEST_F(FileDownload, InterfaceAnswersWrongStatesAndBadParameters) {
    DLEFileDownloadHandle* none = nullptr;
    DLELibraryStruct* noLib = nullptr;
    EXPECT_EQ(createFileDownloader(noLib, none), -3);
    EXPECT_EQ(closeFileDownloader(none), -3);
    ASSERT_EQ(createFileDownloader(lib_, none), 0);
    DLEFileDownloadHandle* kept = none;
    // The handle already there is kept; replacing it would leave nothing to close the first one
    // with.
    EXPECT_EQ(createFileDownloader(lib_, none), 30);
    EXPECT_EQ(none, kept);

    // Before initialisation.
    uint64_t size = 0;
    bool ranges = false;
    EXPECT_EQ(none->getFileSize(size, ranges), -4);
    EXPECT_EQ(none->startDownload(), -4);
    EXPECT_EQ(none->pauseDownload(), -4);
    EXPECT_EQ(none->setPreference(DLEPrefStruct()), -4);
    EXPECT_EQ(closeFileDownloader(none), 0);
    EXPECT_EQ(none, nullptr);

    DLEInputStruct in = input(addFile("1000.bin", RandomBytes(1000)));
    DLEFileDownloadHandle* h = open(in);
    // open() has already initialised this handle with the same input.
    EXPECT_EQ(h->initFileDownloader(in), 30);
    EXPECT_EQ(h->pauseDownload(), 10);  // idle
    ASSERT_EQ(h->getFileSize(size, ranges), 0);
    EXPECT_EQ(size, 1000u);
    EXPECT_TRUE(ranges);
}

TEST_F(FileDownload, PartialWindowMustLieInsideTheFile) {
    const std::string bytes = RandomBytes(1000);
    const std::string url = addFile("1000.bin", bytes);
    {
        DLEInputStruct in = input(url);
        // A window from 100 to the end of 1000 bytes: the range is 100-999 and the target holds
        // just those 900 bytes, without a gap in front.
        in.preferences.downloadStartAddress = 100;
        DLEFileDownloadHandle* h = open(in);
        ASSERT_EQ(h->startDownload(), 0);
        ASSERT_TRUE(recorder_.waitEnded());
        ASSERT_TRUE(recorder_.complete);
        EXPECT_EQ(lftest::ReadFile(out_ / "1000.bin"), bytes.substr(100));
        EXPECT_EQ(requestsFor("/cdn/1000.bin").back(), "GET bytes=100-999");
    }
    // A finished target would block a later rename, so the name is freed again.
    unlink((out_ / "1000.bin").c_str());
    // Offsets run from 0 to 999, so 1000 is the first one outside. The start itself fails with -1,
    // hence nothing to wait for here.
    for (uint64_t start : {1000ull, 5000ull}) {
        DLEInputStruct in = input(url);
        in.preferences.downloadStartAddress = start;
        DLEFileDownloadHandle* h = open(in);
        EXPECT_EQ(h->startDownload(), -1);
        ErrorStruct error;
        h->getLastError(error);
        EXPECT_EQ(error.errorType, -10);
        EXPECT_EQ(error.errorMessage, "File Part to be downloaded doesn't falls in the range of File size");
    }
}

TEST_F(FileDownload, AnExistingTargetIsNeverOverwritten) {
    const std::string url = addFile("t.bin", RandomBytes(3000));
    lftest::WriteFile(out_ / "t.bin", "mine");
    DLEFileDownloadHandle* h = open(input(url));
    // The start succeeds although the target exists; the conflict comes out only at the end, when
    // the finished data would take the target's name.
    ASSERT_EQ(h->startDownload(), 0);
    ASSERT_TRUE(recorder_.waitEnded());
    EXPECT_FALSE(recorder_.complete);
    EXPECT_EQ(lftest::ReadFile(out_ / "t.bin"), "mine");
    ErrorStruct error;
    h->getLastError(error);
    EXPECT_EQ(error.errorType, -100);
    EXPECT_EQ(error.errorMessage, "Failed to rename the file as there is already another file with that name present");
    EXPECT_EQ(recorder_.lastStatus(), kProgressRenameFailed);
}

TEST_F(FileDownload, FiveFailedRenamesEndInStatusSixAndTheErrorIntercept) {
    // Shortens the pause between rename tries, so that five of them pass quickly.
    dleTimings().renameRetryMs = 20;
    const std::string url = addFile("r.bin", RandomBytes(3000));
    DLEFileDownloadHandle* h = open(input(url));
    // The data file goes away once written, so no rename can succeed.
    const std::string data = out_ / "r.bin.zebdownload";
    // The hook runs during the transfer and holds data by reference, so the string must live until
    // the download has ended.
    recorder_.onSegment = [&](InterceptType type, const DLESegmentData&, uint32_t) {
        if (type == kInterceptSegmentWritten) unlink(data.c_str());
        return 0;
    };
    ASSERT_EQ(h->startDownload(), 0);
    ASSERT_TRUE(recorder_.waitEnded());
    EXPECT_FALSE(recorder_.complete);
    EXPECT_EQ(recorder_.lastStatus(), kProgressRenameFailed);
    // The error intercept follows the progress report.
    for (int i = 0; i < 200 && recorder_.errorsSeen().empty(); ++i) usleep(10000);
    EXPECT_EQ(recorder_.errorsSeen().size(), 1u);
    EXPECT_TRUE(log_.has("Renaming the file failed... retrying attempt: (5)"));
    EXPECT_FALSE(log_.has("retrying attempt: (6)"));
}

TEST_F(FileDownload, SingleStreamGzipBodyIsInflatedIntoTheTarget) {
    // 1000 random bytes that hardly compress, then 200000 equal ones that shrink to almost
    // nothing. The body on the wire is far smaller than the 201000 bytes of the target, so a body
    // stored without inflating could not pass.
    const std::string text = RandomBytes(300000, 3).substr(0, 1000) + std::string(200000, 'x');
    lftest::CdnBehaviour gz;
    gz.gzip = true;
    server_.setCdnBehaviour(gz);
    DLEInputStruct in = input(addFile("z.txt", text));
    in.preferences.singleStreamDownload = true;
    // The text is more than three times this size, so the inflated data does not fit into one
    // piece.
    in.preferences.segmentSize = 0x10000;
    DLEFileDownloadHandle* h = open(in);
    ASSERT_EQ(h->startDownload(), 0);
    ASSERT_TRUE(recorder_.waitEnded());
    ASSERT_TRUE(recorder_.complete);
    EXPECT_EQ(lftest::ReadFile(out_ / "z.txt"), text);
    EXPECT_TRUE(log_.has("successfully unzipped the gzip response"));
    const auto seen = server_.received();
    ASSERT_EQ(seen.size(), 1u);  // one unranged GET, no HEAD
    EXPECT_EQ(seen[0].header("Accept-Encoding"), "gzip");
    EXPECT_FALSE(seen[0].hasHeader("Range"));
    // The compressed data must not stay behind beside the target.
    EXPECT_EQ(outFiles(), std::vector<std::string>{"z.txt"});
}

TEST_F(FileDownload, PauseResumeAndAChangedETagWhilePaused) {
    const std::string bytes = RandomBytes(4 * 1024 * 1024);
    lftest::CdnBehaviour slow;
    // With the cap the 4 MiB take long enough for the calls below to meet a running download.
    slow.rateCap = 1024 * 1024;
    slow.etag = "\"one\"";
    server_.setCdnBehaviour(slow);
    DLEInputStruct in = input(addFile("p.bin", bytes));
    in.preferences.segmentSize = 0x100000;
    in.preferences.threadCount = 2;
    DLEFileDownloadHandle* h = open(in);
    ASSERT_EQ(h->startDownload(), 0);
    // While it runs, a second start answers 30 and new preferences are refused with 20; neither
    // disturbs the transfer.
    EXPECT_EQ(h->startDownload(), 30);
    EXPECT_EQ(h->resumeDownload(), 0);  // running: nothing changes
    EXPECT_EQ(h->setPreference(DLEPrefStruct()), 20);
    ASSERT_EQ(h->pauseDownload(), 0);
    EXPECT_EQ(recorder_.lastStatus(), kProgressPaused);
    EXPECT_EQ(h->pauseDownload(), 10);
    // Same file: resumes and completes.
    ASSERT_EQ(h->resumeDownload(), 0);
    // Paused once more, so that the change of the ETag falls between pause and resume.
    ASSERT_EQ(h->pauseDownload(), 0);
    slow.etag = "\"two\"";
    server_.setCdnBehaviour(slow);
    // The bytes already held belong to the old file, and going on would mix two versions. The call
    // answers -999, the reason is in the last error, and the download stays paused.
    EXPECT_EQ(h->resumeDownload(), -999);
    ErrorStruct error;
    h->getLastError(error);
    EXPECT_EQ(error.errorType, -55);
    EXPECT_EQ(error.errorAction, 4u);
    EXPECT_EQ(error.errorMessage, "The file has changed on the server. Please close this workflow and try again.");
    EXPECT_EQ(recorder_.lastStatus(), kProgressPaused);
    EXPECT_EQ(closeFileDownloader(handle_), 0);
    // The target name appears only with a complete file, so closing a paused download leaves none.
    EXPECT_EQ(access((out_ / "p.bin").c_str(), F_OK), -1);
}

TEST_F(FileDownload, AServerIgnoringRangesFailsTheProbeAndOneUnrangedGetBringsTheRightBytes) {
    lftest::CdnBehaviour plain;
    // The server now answers a ranged request with the whole file, as if no range had been given.
    plain.ignoreRanges = true;
    server_.setCdnBehaviour(plain);
    const std::string bytes = RandomBytes(700000);
    DLEInputStruct in = input(addFile("n.bin", bytes));
    in.preferences.segmentSize = 0x10000;
    in.preferences.threadCount = 4;
    DLEFileDownloadHandle* h = open(in);
    uint64_t size = 0;
    // Starts as true, so the false checked below must have been set by the call.
    bool ranges = true;
    ASSERT_EQ(h->getFileSize(size, ranges), 0);
    EXPECT_EQ(size, bytes.size());
    EXPECT_FALSE(ranges);
    ASSERT_EQ(h->startDownload(), 0);
    ASSERT_TRUE(recorder_.waitEnded());
    ASSERT_TRUE(recorder_.complete);
    EXPECT_EQ(lftest::ReadFile(out_ / "n.bin"), bytes);
    const auto seen = requestsFor("/cdn/n.bin");
    // The HEAD, the failed probe and one GET for everything, although 700000 bytes at 65536 would
    // make 11 segments. startDownload does not repeat the HEAD and probe that getFileSize already
    // sent. The text "GET " ends in a space because the range after it is empty.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2], "GET ");
}

TEST_F(FileDownload, AShortBodyOrDroppedConnectionIsFetchedAgainNeverKeptWrong) {
    std::string expected(300000, '\0');
    // Must match what /bytes serves: the alphabet over and over, so offset 27 holds 'b'. A piece
    // written at the wrong offset shows up unless it is shifted by a multiple of 26.
    for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<char>('a' + i % 26);
    struct Case {
        bool drop;
        bool single;
        long cut;
    };
    // A single stream is cut after three whole chunks: it starts over with new ones.
    for (const Case& c : {Case{false, false, 1000}, Case{true, false, -1}, Case{false, true, 200000}}) {
        SCOPED_TRACE(c.single ? "single" : c.drop ? "drop" : "cut");
        unlink((out_ / "s.bin").c_str());
        server_.clearFaults();
        DLEInputStruct in = input(server_.url("/bytes?size=300000"));
        in.targetFileName = "s.bin";
        in.preferences.segmentSize = 0x10000;
        in.preferences.threadCount = 1;
        in.preferences.singleStreamDownload = c.single;
        DLEFileDownloadHandle* h = open(in);
        // The size is asked for before the fault is set. Otherwise the HEAD or the probe would use
        // up the one fault, and no segment would be hit. A single stream sends neither, so its
        // first GET takes the fault.
        if (!c.single) {
            uint64_t size = 0;
            bool ranges = false;
            ASSERT_EQ(h->getFileSize(size, ranges), 0);
            ASSERT_TRUE(ranges);
        }
        // The first download answer is cut short or dropped once.
        lftest::Fault fault;
        fault.truncateAt = c.cut;
        fault.drop = c.drop;
        fault.times = 1;
        server_.setFault("/bytes", fault);
        ASSERT_EQ(h->startDownload(), 0);
        ASSERT_TRUE(recorder_.waitEnded());
        ASSERT_TRUE(recorder_.complete);
        EXPECT_EQ(lftest::ReadFile(out_ / "s.bin"), expected);
    }
}

TEST_F(FileDownload, SegmentsShareKeptConnectionsAndAServerThatClosesEachStillGetsTheSameRequests) {
    // 128 segments of 65536 bytes make 8388608, so the probe asks for 8388606-8388607.
    const std::string bytes = RandomBytes(128 * 0x10000, 72);
    addFile("k.bin", bytes);
    std::vector<std::string> expected{"HEAD ", "GET bytes=8388606-8388607"};
    for (uint64_t i = 0; i < 128; ++i) {
        // The end of a range is inclusive: segment 1 is 65536-131071.
        expected.push_back("GET bytes=" + std::to_string(i * 0x10000) + "-" + std::to_string(i * 0x10000 + 0xffff));
    }
    std::sort(expected.begin() + 2, expected.end());
    for (const bool closeEach : {false, true}) {
        SCOPED_TRACE(closeEach ? "closes each" : "keeps alive");
        unlink((out_ / "k.bin").c_str());
        // Each round has its own server, so the count of accepted connections starts from nothing.
        lftest::ServicesServer server;
        server.closeEachConnection(closeEach);
        server.serveCdn(cdn_.path());
        ASSERT_TRUE(server.start());
        DLEInputStruct in = input(server.url("/cdn/k.bin"));
        in.preferences.segmentSize = 0x10000;
        in.preferences.threadCount = 16;
        DLEFileDownloadHandle* h = open(in);
        ASSERT_EQ(h->startDownload(), 0);
        ASSERT_TRUE(recorder_.waitEnded());
        ASSERT_TRUE(recorder_.complete);
        EXPECT_EQ(lftest::ReadFile(out_ / "k.bin"), bytes);
        std::vector<std::string> seen;
        for (const auto& r : server.received()) seen.push_back(r.method + " " + r.header("Range"));
        // Closing after each answer must not cause repeated requests, so both rounds see the same
        // 130: the HEAD, the probe and 128 segments.
        ASSERT_EQ(seen.size(), expected.size());
        std::sort(seen.begin() + 2, seen.end());
        EXPECT_EQ(seen, expected);
        // Kept: each downloader thread's connection, the head's and the probe's at most.
        if (closeEach) {
            // With each connection closed after its answer, every one of the 130 requests needs
            // its own. Kept alive, 18 must do for all of them.
            EXPECT_EQ(server.acceptedConnections(), expected.size());
        } else {
            EXPECT_LE(server.acceptedConnections(), 16u + 2u);
        }
        // The handle goes before its server does, because the server is local to this round.
        closeFileDownloader(handle_);
        handle_ = nullptr;
        server.stop();
    }
}

}  // namespace
