/*
 * Checks jobs that unpack an archive while it is still being downloaded. Most tests publish an
 * archive, build the request with the fixture's input and let run carry the job to its end, then
 * compare status, extracted byte count and the resulting tree with what unzip produces. One test
 * leaves out the server and feeds the extractor by hand, to control exactly which bytes exist when
 * a segment is announced.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "download/package/AssetDownloadManager.h"
#include "download/tests/PdmFixture.h"
#include "download/package/FileExtractManager.h"
#include "utils/FileSystemUtils.h"
#include "utils/FileUtils.h"

namespace {

using namespace tarvo::PackageDownloadManager;

class PdmOverlapped : public pdmtest::PdmServer {
protected:
    // The asset must be published first, because its signature is computed here. The extraction
    // folder is made on every call, since tests that loop delete everything below out_ between
    // rounds. EXPECT is used because GoogleTest's ASSERT macros cannot return from a function that
    // has a result.
    PDMInputStruct input(const std::string& asset, uint32_t segment = 0x200000) {
        put(asset + ".validation.xml", signatureOf(asset, "TYPE2", segment));
        PDMInputStruct in;
        in.workflowType = PackageFromDataOverlapped;
        in.initiatorData = pdmtest::ManifestOf(zipAsset(
            asset, "<validation_data>" + url(asset + ".validation.xml") + "</validation_data>", false));
        in.operationURL = out_.path();
        in.extractionFolder = tree();
        in.dlePreference.skipFinalRename = true;
        EXPECT_TRUE(AMBRELUtils::FileUtils::CreateDirectoryAtPathEx(tree()));
        return in;
    }
    std::string tree() const { return out_ / "tree"; }
    // Expects an empty error record even when unpacking fails: in this mode the download still
    // counts as completed, and a failed extraction shows in the returned status alone. The handle
    // is gone when callers examine the tree.
    PDMProgressStruct run(const PDMInputStruct& in) {
        AssetDownloadHandle handle;
        EXPECT_EQ(handle.initialize(in), 0);
        EXPECT_EQ(handle.startWorkflow(), 0);
        const PDMProgressStruct end = pdmtest::WaitForEnd(handle, nullptr, 60);
        PDMErrorStruct error;
        handle.getCurrentError(error);
        EXPECT_EQ(error.errorType, None) << error.errorMessage;
        return end;
    }

    lftest::ScratchDir out_;
};

TEST_F(PdmOverlapped, PdmFetchExtractsWhileItDownloads) {
    putFixture("nine.zip");
    server_.setCdnBehaviour(pdmtest::RateCapped(2 * 1024 * 1024));
    const PDMInputStruct in = input("nine.zip");
    lftest::WriteFile(scratch_ / "manifest.xml", in.initiatorData);
    std::string output;
    EXPECT_EQ(pdmtest::Shell(std::string(LF_PDM_FETCH) + " --type 3 --url " + url("manifest.xml") + " --op '" +
                                 out_.path() + "' --data '" + (scratch_ / "manifest.xml") + "' --extract '" + tree() +
                                 "'",
                             &output),
              0)
        << output;
    const std::string sum = std::to_string(pdmtest::SumOfEntrySizes(cdn_ / "nine.zip"));
    EXPECT_NE(output.find("status=128 progress=100 totalSize=" +
                          std::to_string(lftest::ReadFile(cdn_ / "nine.zip").size()) + " extractedBytes=" + sum),
              std::string::npos)
        << output;
    EXPECT_TRUE(pdmtest::SameTreeAsUnzip(cdn_ / "nine.zip", tree(), scratch_.path()));
    struct stat st;
    // The folder's mode has to come through extraction as 0750.
    ASSERT_EQ(::stat((tree() + "/docs").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
}

TEST_F(PdmOverlapped, SegmentLayouts) {
    struct Row {
        const char* asset;
        uint32_t segment;
    } rows[] = {
        {"exact.zip", 0x200000},  // a size that is a whole number of segments
        {"nine.zip", 0x100000},   // the validator's segment size, not a fixed one
        {"small.zip", 0x200000},  // one segment
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.asset);
        lftest::ScratchDir scratch;
        putFixture(row.asset);
        const PDMProgressStruct end = run(input(row.asset, row.segment));
        EXPECT_EQ(end.status, CompletedExtracted);
        EXPECT_EQ(end.extractedBytes, pdmtest::SumOfEntrySizes(cdn_ / row.asset));
        EXPECT_TRUE(pdmtest::SameTreeAsUnzip(cdn_ / row.asset, tree(), scratch.path()));
        // Empties the folder so that the next archive's tree is compared without leftovers from
        // this one.
        pdmtest::Shell("rm -rf '" + out_.path() + "'/*");
    }
}

// Reports 16777216 free bytes for any path. The entries of bomb.zip add up to 33554437, five bytes
// over twice that amount, so they cannot fit.
bool SmallFreeSpace(const std::string&, uint64_t& bytes) {
    bytes = 16u << 20;
    return true;
}

TEST_F(PdmOverlapped, EntriesBeyondTheFreeSpaceAreNotExtracted) {
    putFixture("bomb.zip");
    const PDMInputStruct in = input("bomb.zip");
    pdmtest::BridgeCapture log;
    FileSystemVolume::SetFreeSpaceQuery(&SmallFreeSpace);
    // The query is set for the whole process, so a destructor puts the default back however the
    // test is left.
    struct Restore {
        ~Restore() { FileSystemVolume::SetFreeSpaceQuery(nullptr); }
    } restore;
    const PDMProgressStruct end = run(in);
    EXPECT_EQ(end.status, CompletedExtractionFailed);
    EXPECT_TRUE(log.has("The archive's entries hold 33554437 bytes, more than the 16777216 bytes free at " +
                        tree()));
    // Not even the entries that would have fitted are written: the sum is compared before
    // extraction begins.
    EXPECT_TRUE(std::filesystem::is_empty(tree()));
}

// The extractor alone, fed an archive as the engine writes one: its last two
// segments (the central directory) first, then after a pause longer than an
// entry's two tries the rest from the end. An entry taken before its bytes
// are there reads the zeros of the unwritten file and fails.
TEST(OverlappedPlan, NoEntryIsReadBeforeItsSegmentsWhateverTheCentralOrder) {
    const uint32_t segment = 0x10000;
    for (const char* asset : {"reversed.zip", "shuffled.zip", "nine.zip"}) {
        SCOPED_TRACE(asset);
        lftest::ScratchDir scratch;
        const std::string archive = pdmtest::ZipFixtures() + "/" + asset;
        const std::string bytes = lftest::ReadFile(archive);
        const std::string tree = scratch / "tree";
        ASSERT_TRUE(AMBRELUtils::FileUtils::CreateDirectoryAtPathEx(tree));
        const int fd = ::open((scratch / "a.zip.zebdownload").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        // Gives the file its full length at once, as the extractor expects from job.totalSize; the
        // parts not yet written read as zeros.
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(bytes.size())), 0);

        FileExtractManager extractor;
        extractor.initialize("x", scratch.path(), "a.zip");
        FileExtractManager::Job job;
        job.totalSize = bytes.size();
        job.segmentSize = segment;
        job.destination = tree;
        extractor.setJob(job);
        ASSERT_TRUE(extractor.startManager());
        // Index of the last segment. The - 1 matters for whole multiples: 131072 bytes give 131071
        // / 65536 = 1, so segments 0 and 1, where a plain division would add an empty segment 2.
        const int last = static_cast<int>((bytes.size() - 1) / segment);
        for (int i = last; i >= 0; --i) {
            const size_t at = static_cast<size_t>(i) * segment;
            const size_t size = std::min<size_t>(segment, bytes.size() - at);
            // The bytes are written before the segment is announced, because from addSegmentInfo
            // on the extractor may read them.
            ASSERT_EQ(::pwrite(fd, bytes.data() + at, size, static_cast<off_t>(at)), static_cast<ssize_t>(size));
            extractor.addSegmentInfo(i);
            std::this_thread::sleep_for(std::chrono::milliseconds(i == last - 1 ? 400 : 2));
        }
        ::close(fd);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Idle counts as not finished, since the extractor may not have reached its running state
        // yet. The deadline turns a hang into a failed check.
        while ((extractor.getExtractState() == ExtractRunning || extractor.getExtractState() == ExtractIdle) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(extractor.getExtractState(), ExtractFinished);
        EXPECT_EQ(extractor.getExtractedBytes(), pdmtest::SumOfEntrySizes(archive));
        EXPECT_TRUE(pdmtest::SameTreeAsUnzip(archive, tree, scratch.path()));
    }
}

// Through the engine: the archive's middle ranges come late, its end first.
TEST_F(PdmOverlapped, AReversedCentralDirectoryExtractsWhileTheMiddleIsLate) {
    const uint32_t segment = 0x40000;
    for (const char* asset : {"reversed.zip"}) {
        const std::string bytes = lftest::ReadFile(pdmtest::ZipFixtures() + "/" + asset);
        // Still needed although the handler below answers for this path: the signature and the
        // final comparison read the copy in cdn_.
        put(asset, bytes);
        const uint64_t tail = bytes.size() - 2 * segment;
        // Delays ranges that start after byte 0 and before the last two segments, so the tail with
        // the central directory arrives early. The bytes are captured by value because the handler
        // stays registered after this round. It sets the whole content, and httplib cuts out the
        // requested range.
        server_.on("GET", "/cdn/" + std::string(asset), [bytes, tail](const httplib::Request& req,
                                                                   httplib::Response& res) {
            if (!req.ranges.empty() && req.ranges[0].first > 0 && static_cast<uint64_t>(req.ranges[0].first) < tail)
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            res.set_content(bytes, "application/zip");
        });
        const PDMProgressStruct end = run(input(asset, segment));
        EXPECT_EQ(end.status, CompletedExtracted);
        EXPECT_EQ(end.extractedBytes, pdmtest::SumOfEntrySizes(cdn_ / asset));
        EXPECT_TRUE(pdmtest::SameTreeAsUnzip(cdn_ / asset, tree(), scratch_.path()));
        pdmtest::Shell("rm -rf '" + out_.path() + "'/*");
    }
}

// Leaving out such links is not an error: the job still ends as CompletedExtracted, and the
// ordinary file is unpacked.
TEST_F(PdmOverlapped, LinksThatLeaveOnlyTogetherAreNotMade) {
    putFixture("links.zip");
    const PDMProgressStruct end = run(input("links.zip"));
    EXPECT_EQ(end.status, CompletedExtracted);
    EXPECT_EQ(lftest::ReadFile(tree() + "/d/file.txt"), "inside\n");
    EXPECT_TRUE(pdmtest::ResolvesInside(tree()));
}

// The download is sound and only the unpacking fails, so the status is CompletedExtractionFailed,
// not the Failed that a job without overlap gives for this archive. An entry climbing one level
// out of tree would appear as out_/evil.
TEST_F(PdmOverlapped, FailedEntryEndsAsExtractionFailed) {
    putFixture("evil.zip");
    const PDMProgressStruct end = run(input("evil.zip"));
    EXPECT_EQ(end.status, CompletedExtractionFailed);
    EXPECT_FALSE(AMBRELUtils::FileUtils::PathExists(out_ / "evil"));
}

TEST_F(PdmOverlapped, CloseDuringExtractionStopsTheThreads) {
    putFixture("nine.zip");
    server_.setCdnBehaviour(pdmtest::RateCapped(256 * 1024));
    auto manager = std::make_unique<AssetDownloadManager>();
    ASSERT_EQ(manager->initialize(input("nine.zip")), 0);
    ASSERT_EQ(manager->startWorkflow(), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The close must hit a running extraction, so the test waits for that state and asserts it
    // before going on.
    while (manager->getFileExtractManager().getExtractState() != ExtractRunning &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(manager->getFileExtractManager().getExtractState(), ExtractRunning);
    EXPECT_EQ(manager->closeWorkflow(), 0);
    EXPECT_EQ(manager->status(), Idle);
    // The job is Idle at once, but the extraction threads get a moment to notice the close before
    // their state is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(manager->getFileExtractManager().getExtractState(), ExtractCancelled);
    const auto started = std::chrono::steady_clock::now();
    manager.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

}  // namespace
