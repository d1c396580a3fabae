/*
 * Runs dle-fetch as a child process, kills it midway and checks that a second run goes on from the
 * records the first one left. The fixture polls the resume file while the child is writing it and
 * sends the kill once enough bytes are recorded. The tests then compare the ranged GETs of the
 * second run with those records: with the same file only missing bytes may be asked for, with
 * another ETag each segment must be fetched from its start. The server's list of requests is
 * cleared between the runs, so that only the second run is judged.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>

#include <set>
#include <sstream>

#include "download/engine/ZEBDFileManager.h"
#include "download/tests/DownloadFixture.h"

extern char** environ;

namespace {

// Also handed to the child as --segment, so a record equal to it means a finished segment.
constexpr uint64_t kSegment = 1024 * 1024;
constexpr uint64_t kSegments = 64;

class DownloadKillResume : public dletest::CdnFixture {
protected:
    pid_t spawnFetch(const std::string& url) {
        const std::string tool = std::string(LF_BINARY_DIR) + "/download/dle-fetch";
        std::vector<std::string> args{tool, "--url", url, "--dir", out_.path(), "--threads", "4", "--segment",
                                      std::to_string(kSegment)};
        // posix_spawn wants a null-terminated array of mutable pointers. They point into the
        // strings of args, which must neither change nor go away before the spawn.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    static int waitExit(pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        // A child ended by a signal gives -1, which no normal exit code equals.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The resume file's records, or empty when it cannot be read.
    std::vector<uint64_t> records() {
        std::string text;
        {
            std::ifstream in(out_ / "big.bin.zebdownload.zebd", std::ios::binary);
            std::ostringstream all;
            all << in.rdbuf();
            text = all.str();
        }
        std::vector<uint64_t> out;
        // recordOffset(kSegments) is the end of the last record. A shorter file, such as one the
        // child is still creating, counts as unreadable, and each record parsed below lies inside
        // text.
        if (text.size() < ZEBDFileManager::recordOffset(kSegments)) return out;
        for (uint64_t i = 0; i < kSegments; ++i) {
            out.push_back(ZEBDFileManager::parseRecord(text.data() + ZEBDFileManager::recordOffset(i),
                                                       ZEBDFileManager::kRecordLength));
        }
        return out;
    }

    // Runs dle-fetch and kills it once at least 8 MiB are recorded.
    std::vector<uint64_t> runAndKill(const std::string& url) {
        const pid_t pid = spawnFetch(url);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            std::vector<uint64_t> r = records();
            uint64_t sum = 0;
            for (uint64_t v : r) sum += v;
            // An empty result sums to 0, so polling goes on until the file appears. The deadline
            // ends the loop as well; the caller's check of the sum tells the two apart.
            if (sum >= 8 * kSegment || std::chrono::steady_clock::now() > until) break;
            usleep(20000);
        }
        // SIGKILL cannot be caught, so the child gets no chance to flush or tidy up. It is reaped
        // before the records are read, so they can no longer change.
        kill(pid, SIGKILL);
        waitExit(pid);
        return records();
    }

    // Start offsets of the ranged GETs after the probe.
    std::vector<uint64_t> rangeStarts() {
        std::vector<uint64_t> starts;
        for (const std::string& r : requestsFor("/cdn/big.bin")) {
            if (r.compare(0, 10, "GET bytes=") != 0) continue;
            // stoull stops at the dash: "GET bytes=1048576-2097151" gives 1048576.
            const uint64_t start = std::stoull(r.substr(10));
            if (start == kSegments * kSegment - 2) continue;  // the probe
            starts.push_back(start);
        }
        return starts;
    }
};

TEST_F(DownloadKillResume, SecondRunAsksOnlyWhatTheResumeRecordsLack) {
    const std::string bytes = dletest::RandomBytes(kSegments * kSegment);
    lftest::CdnBehaviour capped;
    // The cap slows the first run so that the kill lands before the file is whole; the second run
    // goes without it.
    capped.rateCap = 3 * 1024 * 1024;
    server_.setCdnBehaviour(capped);
    const std::string url = addFile("big.bin", bytes);
    const std::vector<uint64_t> kept = runAndKill(url);
    ASSERT_EQ(kept.size(), kSegments);
    uint64_t sum = 0;
    for (uint64_t v : kept) sum += v;
    ASSERT_GE(sum, 8 * kSegment);
    ASSERT_LT(sum, kSegments * kSegment);

    server_.clearReceived();
    capped.rateCap = 0;
    server_.setCdnBehaviour(capped);
    ASSERT_EQ(waitExit(spawnFetch(url)), 0);
    EXPECT_EQ(lftest::ReadFile(out_ / "big.bin"), bytes);
    EXPECT_EQ(outFiles(), std::vector<std::string>{"big.bin"});

    const std::vector<uint64_t> starts = rangeStarts();
    std::set<uint64_t> asked(starts.begin(), starts.end());
    for (uint64_t start : starts) {
        const uint64_t i = start / kSegment;
        EXPECT_LT(kept[i], kSegment) << "segment " << i << " was complete and fetched again";
    }
    for (uint64_t i = 0; i < kSegments; ++i) {
        if (kept[i] == kSegment) continue;
        // A segment begun must continue right after its recorded bytes: segment 2 with 4096 bytes
        // is asked for from 2 * 1048576 + 4096 = 2101248.
        EXPECT_EQ(asked.count(i * kSegment + kept[i]), 1u) << "segment " << i << " with " << kept[i] << " bytes";
    }
}

TEST_F(DownloadKillResume, AChangedETagBetweenTheRunsFetchesTheWholeFileAgain) {
    const std::string bytes = dletest::RandomBytes(kSegments * kSegment, 11);
    lftest::CdnBehaviour capped;
    capped.rateCap = 3 * 1024 * 1024;
    capped.etag = "\"first\"";
    server_.setCdnBehaviour(capped);
    const std::string url = addFile("big.bin", bytes);
    runAndKill(url);

    server_.clearReceived();
    capped.rateCap = 0;
    capped.etag = "\"second\"";
    server_.setCdnBehaviour(capped);
    ASSERT_EQ(waitExit(spawnFetch(url)), 0);
    EXPECT_EQ(lftest::ReadFile(out_ / "big.bin"), bytes);
    EXPECT_TRUE(log_.has("Either ETAG value or server URL is changed from the last download. Hence download will "
                         "resume from start again"));
    std::vector<uint64_t> starts = rangeStarts();
    // The segments are fetched in parallel, so their order varies. The starts stay a vector, not a
    // set, so a segment asked for twice would fail the comparison.
    std::sort(starts.begin(), starts.end());
    std::vector<uint64_t> all;
    for (uint64_t i = 0; i < kSegments; ++i) all.push_back(i * kSegment);
    EXPECT_EQ(starts, all);
}

}  // namespace
