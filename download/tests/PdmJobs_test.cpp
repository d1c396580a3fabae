/*
 * Runs package download jobs against a local test server and checks how they end: status, error
 * record, progress and the files on disk. The usual path is to publish files, build a
 * PDMInputStruct with one of the fixture's builders, call initialize and startWorkflow, then poll
 * until the job ends. A few tests drive the command line program or the manager directly instead.
 * An asset has to be published before its validation document is made, since the signature is
 * computed from the published bytes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <mutex>
#include <thread>

#include "download/package/AssetDownloadManager.h"
#include "download/tests/DownloadFixture.h"
#include "download/tests/EngineLogScope.h"
#include "download/tests/PdmFixture.h"
#include "platform/Subprocess.h"
#include "standins/signing/CodeSigner.h"
#include "standins/signing/PssrSigner.h"
#include "utils/FileUtils.h"

namespace {

using namespace tarvo::PackageDownloadManager;
using pdmtest::PdmServer;
using pdmtest::Shell;
using pdmtest::SameTreeAsUnzip;

class PdmJobs : public PdmServer {
protected:
    // The job writes below out_/target under the published name, so "5m.bin" ends as
    // target/5m.bin. Signature checking is off because most tests publish plain bytes without a
    // signature; SingleFileSignatureCheck turns it on after the call.
    PDMInputStruct singleFile(const std::string& name) {
        PDMInputStruct input;
        input.workflowType = SingleFile;
        input.initiatorURL = url(name);
        input.operationURL = out_ / "target";
        input.validateSignature = false;
        return input;
    }
    // The job starts from an address, so the manifest itself is downloaded before the assets it
    // lists. The archive's content ends up in out_/tree.
    PDMInputStruct fromManifest(const std::string& name) {
        PDMInputStruct input;
        input.workflowType = Package;
        input.initiatorURL = url(name);
        input.operationURL = out_ / "tree";
        return input;
    }
    // The manifest text travels inside the request, so no manifest download is needed. Assets land
    // directly in out_, which lets AlreadyDownloadedAssetIsNotFetchedAgain plant a file there in
    // advance. Tests that run several jobs replace operationURL afterwards to keep the rounds
    // apart.
    PDMInputStruct fromData(const std::string& manifest, int type = PackageFromData) {
        PDMInputStruct input;
        input.workflowType = type;
        input.initiatorData = manifest;
        input.operationURL = out_.path();
        if (type == PackageFromDataOverlapped) {
            input.extractionFolder = out_ / "tree";
            AMBRELUtils::FileUtils::CreateDirectoryAtPathEx(input.extractionFolder);
            input.dlePreference.skipFinalRename = true;
        }
        return input;
    }
    // Publishes the validation document and returns the manifest element that points to it. The
    // asset must already be in cdn_. The default segment of 0x200000 is 2097152 bytes, so a 5 MiB
    // asset would have three segments, the last one shorter.
    std::string validationElement(const std::string& asset, const std::string& type = "TYPE2",
                                  uint32_t segment = 0x200000) {
        put(asset + ".validation.xml", signatureOf(asset, type, segment));
        return "<validation_data>" + url(asset + ".validation.xml") + "</validation_data>";
    }
    // Counts GET requests with an exact path match, so a HEAD request or a fetch of the asset's
    // .validation.xml is left out. A file fetched in several ranges counts once for every range
    // request.
    size_t gets(const std::string& name) {
        size_t count = 0;
        for (const auto& request : server_.received()) {
            if (request.path == "/cdn/" + name && request.method == "GET") ++count;
        }
        return count;
    }

    // GoogleTest builds a new fixture object for every test, so this folder starts empty each
    // time. Within one test the jobs share it, and a file left at a target makes the next single
    // file job fail.
    lftest::ScratchDir out_;
};

TEST_F(PdmJobs, SingleFileProgressRisesToTheEnd) {
    const std::string bytes = dletest::RandomBytes(5 * 1024 * 1024);
    put("5m.bin", bytes);
    // The cap is a fifth of the file, which stretches the transfer so that polling can catch
    // values between 0 and 100.
    server_.setCdnBehaviour(pdmtest::RateCapped(1024 * 1024));
    AssetDownloadHandle handle;
    ASSERT_EQ(handle.initialize(singleFile("5m.bin")), 0);
    ASSERT_EQ(handle.startWorkflow(), 0);
    std::vector<PDMProgressStruct> seen;
    const PDMProgressStruct end = pdmtest::WaitForEnd(handle, &seen);
    EXPECT_EQ(end.status, Completed);
    EXPECT_EQ(end.progressPercent, 100);
    // Two separate conditions: the percentage never drops, and at least one poll saw it strictly
    // between 0 and 100. A job that jumped straight from 0 to 100 would satisfy the first alone.
    EXPECT_TRUE(pdmtest::NeverFalls(seen));
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
                            [](const PDMProgressStruct& p) { return p.progressPercent > 0 && p.progressPercent < 100; }));
    // Compared with == inside EXPECT_TRUE so that a mismatch does not print megabytes of random
    // bytes.
    EXPECT_TRUE(lftest::ReadFile(out_ / "target/5m.bin") == bytes);
}

// The exit code matters as much as the text: 0 for the completed job, 1 for the failed one and 2
// for the call with type 7, which starts no download.
TEST_F(PdmJobs, PdmFetchRunsASingleFile) {
    const std::string bytes = dletest::RandomBytes(5 * 1024 * 1024, 3);
    put("5m.bin", bytes);
    std::string output;
    EXPECT_EQ(Shell(std::string(LF_PDM_FETCH) + " --type 1 --url " + url("5m.bin") + " --op '" + (out_ / "f") + "'",
                  &output),
              0)
        << output;
    EXPECT_NE(output.find("status=32 progress=100"), std::string::npos) << output;
    EXPECT_NE(output.find("errorType=0 "), std::string::npos) << output;
    EXPECT_TRUE(lftest::ReadFile(out_ / "f/5m.bin") == bytes);
    // Emptied so that the searches below can match only the second run's text.
    output.clear();
    EXPECT_EQ(Shell(std::string(LF_PDM_FETCH) + " --type 1 --url " + url("missing.bin") + " --op '" + (out_ / "f") + "'",
                  &output),
              1);
    // The trailing space keeps this from matching a longer number such as status=40.
    EXPECT_NE(output.find("status=4 "), std::string::npos) << output;
    // P and G are both -4 because this engine type passes into the job's record unchanged;
    // errorDetail carries the address that was not found.
    EXPECT_NE(output.find("errorType=-4 isResumable=0 errorMessage=P:-4,PS:404,G:-4 errorDetail=" + url("missing.bin")),
              std::string::npos)
        << output;
    EXPECT_EQ(Shell(std::string(LF_PDM_FETCH) + " --type 7 --url x --op y 2>/dev/null"), 2);
}

// No transfer takes place: an engine error is handed in and the resulting record is read back. In
// these rows -4, -60 and -45 keep their number, -70, -90 and -100 become -190, and -40 and -7
// become -210. The status follows the resumable flag: true gives PausedOnError, false gives
// Failed.
TEST_F(PdmJobs, EngineErrorTypesBecomeTheJobsRecord) {
    struct Row {
        int32_t engine;
        bool resumable;
        int32_t type;
        PDMWorkflowStatus status;
    } rows[] = {
        {-4, false, -4, Failed},          {-60, false, -60, Failed},        {-45, true, -45, PausedOnError},
        {-70, false, -190, Failed},       {-90, true, -190, PausedOnError}, {-100, false, -190, Failed},
        {-40, false, -210, Failed},       {-7, true, -210, PausedOnError},
    };
    for (const Row& row : rows) {
        // A new manager for every row, so no status or error is carried over from the row before.
        AssetDownloadManager manager;
        ErrorStruct error;
        error.errorType = row.engine;
        error.extendedErrorCode = 503;
        error.isResumable = row.resumable;
        // Hands the error to the downloader's intercept entry. This has to come before
        // handleDownloadError, which turns the error into the job's record and status.
        ASSERT_EQ(manager.getFileDownloader().execute(kInterceptError, &error, sizeof error), 0);
        manager.handleDownloadError();
        PDMErrorStruct record;
        manager.getCurrentError(record);
        EXPECT_EQ(record.errorType, row.type) << row.engine;
        EXPECT_EQ(record.isResumable, row.resumable) << row.engine;
        // The message keeps both types: engine type -70 with code 503 reads "P:-190,PS:503,G:-70",
        // so the engine's own cause survives the mapping.
        EXPECT_EQ(record.errorMessage, "P:" + std::to_string(row.type) + ",PS:503,G:" + std::to_string(row.engine));
        EXPECT_EQ(manager.status(), row.status) << row.engine;
    }
}

TEST_F(PdmJobs, TargetThatExistsGives190) {
    put("a.bin", "new");
    lftest::WriteFile(out_ / "target/a.bin", "old");
    AssetDownloadHandle handle;
    ASSERT_EQ(handle.initialize(singleFile("a.bin")), 0);
    ASSERT_EQ(handle.startWorkflow(), 0);
    const PDMProgressStruct end = pdmtest::WaitForEnd(handle);
    PDMErrorStruct error;
    handle.getCurrentError(error);
    EXPECT_EQ(error.errorType, TargetFileProblem) << error.errorMessage;
    // Both end states are accepted, since type -190 comes from resumable and from final engine
    // errors alike.
    EXPECT_TRUE(end.status == Failed || end.status == PausedOnError);
    EXPECT_EQ(lftest::ReadFile(out_ / "target/a.bin"), "old");
}

// Walks one job through its states: a 503 pauses it, a second start is refused with 30, a resume
// is accepted with 0, and a resume after completion gives -1.
TEST_F(PdmJobs, ResumableErrorPausesAndResumeContinues) {
    put("r.bin", dletest::RandomBytes(300000));
    lftest::Fault unavailable;
    unavailable.status = 503;
    server_.setFault("/cdn/r.bin", unavailable);
    AssetDownloadHandle handle;
    ASSERT_EQ(handle.initialize(singleFile("r.bin")), 0);
    ASSERT_EQ(handle.startWorkflow(), 0);
    PDMProgressStruct end = pdmtest::WaitForEnd(handle, nullptr, 100);
    ASSERT_EQ(end.status, PausedOnError);
    PDMErrorStruct error;
    handle.getCurrentError(error);
    EXPECT_TRUE(error.isResumable);
    EXPECT_NE(error.errorType, None);
    EXPECT_EQ(handle.startWorkflow(), 30);
    // The fault has to be lifted before the resume, or the job would meet the 503 again.
    server_.clearFaults();
    EXPECT_EQ(handle.resumeWorkflow(), 0);
    // Read straight after the resume, before any waiting: the old error must be gone as soon as
    // the job runs again, not only when the download finishes.
    handle.getCurrentProgress(end);
    handle.getCurrentError(error);
    EXPECT_EQ(end.status, Running);
    EXPECT_EQ(error.errorType, None);
    EXPECT_TRUE(error.errorMessage.empty());
    end = pdmtest::WaitForEnd(handle);
    EXPECT_EQ(end.status, Completed);
    EXPECT_EQ(handle.resumeWorkflow(), -1);
}

TEST_F(PdmJobs, CloseDuringTheDownloadCancelsIt) {
    put("slow.bin", dletest::RandomBytes(4 * 1024 * 1024));
    // The cap is about a twentieth of the 4 MiB file, so the job is still far from its end when it
    // is closed.
    server_.setCdnBehaviour(pdmtest::RateCapped(200 * 1024));
    auto handle = std::make_unique<AssetDownloadHandle>();
    ASSERT_EQ(handle->initialize(singleFile("slow.bin")), 0);
    ASSERT_EQ(handle->startWorkflow(), 0);
    // Waits until the server has seen two requests for the file, then a little longer, so that the
    // close lands in a running transfer and not in the start-up.
    ASSERT_TRUE(server_.waitForCount("/cdn/slow.bin", 2, 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(handle->closeWorkflow(), 0);
    PDMProgressStruct progress;
    handle->getCurrentProgress(progress);
    EXPECT_EQ(progress.status, Idle);
    // The destructor is timed apart from the close. It must come back within five seconds instead
    // of waiting for the rest of the slow transfer.
    const auto started = std::chrono::steady_clock::now();
    handle.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_FALSE(AMBRELUtils::FileUtils::PathExists(out_ / "target/slow.bin"));
}

TEST_F(PdmJobs, PackageFromManifestAddress) {
    putFixture("nine.zip");
    const std::string validation = validationElement("nine.zip");
    put("manifest.xml", pdmtest::ManifestOf(zipAsset("nine.zip", validation)));
    server_.setCdnBehaviour(pdmtest::RateCapped(3 * 1024 * 1024));
    std::string folder;
    {
        // The manager is used directly, not through a handle, because the test reads its
        // workingFolder.
        AssetDownloadManager manager;
        // Every progress report as the manager makes it: the states follow
        // one another faster than a poll.
        struct Reports : IPDMIntercept {
            void execute(PDMInterceptType type, const void* data, uint32_t size) override {
                // A report may arrive on another thread while the test body reads the list, so
                // both sides take the lock. Type and size are compared before the cast because
                // data is an untyped pointer.
                std::lock_guard<std::mutex> hold(mutex);
                if (type == PDMInterceptProgress && size == sizeof(PDMProgressStruct)) {
                    seen.push_back(*static_cast<const PDMProgressStruct*>(data));
                }
            }
            std::mutex mutex;
            std::vector<PDMProgressStruct> seen;
        } reports;
        PDMInputStruct input;
        input.workflowType = Package;
        input.initiatorURL = url("manifest.xml");
        input.operationURL = out_ / "tree";
        input.intercept = &reports;
        ASSERT_EQ(manager.initialize(input), 0);
        ASSERT_EQ(manager.startWorkflow(), 0);
        // Copied now because the name is needed after the manager is gone, to check that the
        // folder was removed.
        folder = manager.workingFolder;
        struct stat st;
        // lstat looks at the name itself and not at what a link would lead to. The mask 07777
        // takes in the set-id and sticky bits, so the mode must be exactly 0700.
        ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(folder.compare(0, 5, "/tmp/"), 0);
        std::vector<PDMProgressStruct> seen;
        PDMProgressStruct end;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            manager.getCurrentProgress(end);
            seen.push_back(end);
            if (pdmtest::JobEnded(end.status)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(end.status, Completed);
        EXPECT_EQ(end.progressPercent, 100);
        EXPECT_EQ(end.totalSize, lftest::ReadFile(cdn_ / "nine.zip").size());
        // Has to run on the polled list alone. The intercept's reports are appended afterwards,
        // which puts early percentages behind the final 100 and breaks the order.
        EXPECT_TRUE(pdmtest::NeverFalls(seen));
        {
            std::lock_guard<std::mutex> hold(reports.mutex);
            seen.insert(seen.end(), reports.seen.begin(), reports.seen.end());
        }
        // True if some report lies in the closed range lo to hi, so saw(5, 5) asks for exactly 5.
        // The polls and the intercept's reports are searched together.
        auto saw = [&](int lo, int hi) {
            return std::any_of(seen.begin(), seen.end(), [&](const PDMProgressStruct& p) {
                return p.progressPercent >= lo && p.progressPercent <= hi;
            });
        };
        EXPECT_TRUE(saw(5, 5) && saw(10, 10) && saw(80, 80)) << "manifest, validation and asset shares";
        EXPECT_TRUE(saw(30, 60)) << "part of the asset";
        EXPECT_TRUE(SameTreeAsUnzip(cdn_ / "nine.zip", out_ / "tree", scratch_.path()));
    }
    EXPECT_FALSE(AMBRELUtils::FileUtils::PathExists(folder)) << "the working folder goes with the handle";
}

TEST_F(PdmJobs, InlineValidationDownloadsNoValidationFile) {
    putFixture("small.zip");
    std::string escaped;
    // The signature is XML placed inside XML text, so '<' and '&' are replaced. Working through
    // the source one character at a time means that the '&' of an added "&lt;" is not escaped
    // again.
    for (char c : signatureOf("small.zip")) escaped += c == '<' ? "&lt;" : c == '&' ? "&amp;" : std::string(1, c);
    put("manifest.xml", pdmtest::ManifestOf(zipAsset(
                            "small.zip", "<validation_data_string>" + escaped + "</validation_data_string>")));
    AssetDownloadHandle handle;
    ASSERT_EQ(handle.initialize(fromManifest("manifest.xml")), 0);
    ASSERT_EQ(handle.startWorkflow(), 0);
    const PDMProgressStruct end = pdmtest::WaitForEnd(handle);
    EXPECT_EQ(end.status, Completed);
    // The job is complete at 95, not 100: the five points between 5 and 10 belong to the download
    // of a validation file, and none happens here.
    EXPECT_EQ(end.progressPercent, 95);
    for (const auto& request : server_.received()) EXPECT_EQ(request.path.find("validation"), std::string::npos);
    EXPECT_TRUE(SameTreeAsUnzip(cdn_ / "small.zip", out_ / "tree", scratch_.path()));
}

// Runs the same damaged download twice. With 1 the next fetch of the segment brings good bytes and
// the job completes; with -1 the damage goes on and the job ends with -60.
TEST_F(PdmJobs, CorruptSegmentIsFetchedAgainOrFailsTheJob) {
    putFixture("nine.zip");
    const std::string validation = validationElement("nine.zip");
    for (int times : {1, -1}) {
        SCOPED_TRACE(times);
        // A folder for each round, so that the archive from the first round cannot count as
        // already downloaded in the second.
        lftest::ScratchDir op;
        pdmtest::BridgeCapture log;
        lftest::CdnBehaviour corrupt;
        corrupt.corruptName = "nine.zip";
        // Segments count from 0 and hold 2097152 bytes, so offset 2098152 lies 1000 bytes into
        // segment 1, the one named in the log line below.
        corrupt.corruptFrom = 0x200000 + 1000;
        corrupt.corruptLength = 16;
        corrupt.corruptTimes = times;
        server_.setCdnBehaviour(corrupt);
        PDMInputStruct input = fromData(pdmtest::ManifestOf(zipAsset("nine.zip", validation)));
        input.operationURL = op.path();
        AssetDownloadHandle handle;
        ASSERT_EQ(handle.initialize(input), 0);
        ASSERT_EQ(handle.startWorkflow(), 0);
        const PDMProgressStruct end = pdmtest::WaitForEnd(handle, nullptr, 100);
        EXPECT_TRUE(log.has("Segment 1 of size 2097152 is Invalid"));
        PDMErrorStruct error;
        handle.getCurrentError(error);
        if (times == 1) {
            EXPECT_EQ(end.status, Completed) << error.errorMessage;
            // The archive and its validation document sit beside the unpacked entries, and the
            // comparison with unzip must see the entries only.
            std::remove((op / "nine.zip").c_str());
            std::remove((op / "validation.xml").c_str());
            EXPECT_TRUE(SameTreeAsUnzip(cdn_ / "nine.zip", op.path(), scratch_.path()));
        } else {
            EXPECT_EQ(error.errorType, -60) << error.errorMessage;
            EXPECT_FALSE(AMBRELUtils::FileUtils::PathExists(op / "nine.zip")) << "no corrupt file passed on";
            EXPECT_FALSE(AMBRELUtils::FileUtils::PathExists(op / "a.bin"));
        }
    }
}

TEST_F(PdmJobs, ActionsThatFailEndWith230) {
    putFixture("evil.zip");
    put("plain.bin", "just bytes");
    struct Row {
        std::string asset, type;
    } rows[] = {{"evil.zip", "ZIP"}, {"plain.bin", "BINARY"}};
    for (const Row& row : rows) {
        lftest::ScratchDir op;
        // The target is one level below op, so an entry that climbs out by one folder would show
        // up as op/evil, where the test looks for it.
        ASSERT_TRUE(AMBRELUtils::FileUtils::CreateDirectoryAtPathEx(op / "inner"));
        PDMInputStruct input =
            fromData(pdmtest::ManifestOf(zipAsset(row.asset, validationElement(row.asset), true, row.type)));
        input.operationURL = op / "inner";
        AssetDownloadHandle handle;
        ASSERT_EQ(handle.initialize(input), 0);
        ASSERT_EQ(handle.startWorkflow(), 0);
        const PDMProgressStruct end = pdmtest::WaitForEnd(handle);
        PDMErrorStruct error;
        handle.getCurrentError(error);
        EXPECT_EQ(end.status, Failed) << row.asset;
        EXPECT_EQ(error.errorType, ActionFailed) << row.asset;
        // The message has only its P part: the failure comes after the download, with no server
        // status or engine error to add.
        EXPECT_EQ(error.errorMessage, "P:-230");
        EXPECT_FALSE(AMBRELUtils::FileUtils::PathExists(op / "evil")) << "nothing outside the target";
    }
}

TEST_F(PdmJobs, BadDocumentsEndWith3AndExtractNothing) {
    putFixture("small.zip");
    put("other.bin", "a file of another size");
    // This validation document describes the 22 bytes of other.bin while the manifest offers
    // small.zip, so the sizes disagree.
    const std::string wrongSize = "<validation_data>" + url("other.validation.xml") + "</validation_data>";
    put("other.validation.xml", signatureOf("other.bin"));
    const std::string rows[] = {
        "<manifest><version>1</version><asset_list>",               // does not parse
        pdmtest::ManifestOf(zipAsset("small.zip", wrongSize)),      // validation of another size
        pdmtest::ManifestOf(zipAsset("small.zip", "<validation_data>" + url("small.zip") + "</validation_data>")),
        // an address that names no file
        pdmtest::ManifestOf("<asset_type>ZIP</asset_type><validation_data>" + url("small.zip.validation.xml") +
                            "</validation_data><asset_path>" + url("") + "</asset_path><sequence_no>1</sequence_no>"
                            "<asset_size>" + std::to_string(lftest::ReadFile(cdn_ / "small.zip").size()) +
                            "</asset_size>"),
    };
    // Can be published after the rows are built, because the manifests hold only its address, but
    // it must be there before the jobs run.
    put("small.zip.validation.xml", signatureOf("small.zip"));
    for (const std::string& manifest : rows) {
        lftest::ScratchDir op;
        PDMInputStruct input = fromData(manifest);
        input.operationURL = op.path();
        AssetDownloadHandle handle;
        ASSERT_EQ(handle.initialize(input), 0);
        ASSERT_EQ(handle.startWorkflow(), 0);
        const PDMProgressStruct end = pdmtest::WaitForEnd(handle);
        PDMErrorStruct error;
        handle.getCurrentError(error);
        EXPECT_EQ(end.status, Failed) << manifest;
        EXPECT_EQ(error.errorType, ManifestOrValidationInvalid) << manifest;
        EXPECT_EQ(error.errorMessage, "P:-3");
        EXPECT_FALSE(AMBRELUtils::FileUtils::PathExists(op / "only.txt"));
    }
    // Summed over the four jobs: had one of them gone on to download the asset itself, the count
    // would be higher.
    EXPECT_EQ(gets("small.zip"), 1u) << "only as the third row's validation document";
}

TEST_F(PdmJobs, DiskImageAssetReplacesTheTargetFolder) {
    // The two variables name the disk image program to run and the place where it keeps its state.
    lftest::ScopedEnv state("TRV_HDIUTIL_STATE", scratch_ / "hdiutil");
    lftest::ScopedEnv tool("TRV_TOOL_HDIUTIL", LF_TRV_HDIUTIL);
    ASSERT_TRUE(AMBRELUtils::FileUtils::CreateDirectoryAtPathEx(scratch_ / "image/App"));
    lftest::WriteFile(scratch_ / "image/App/payload.txt", "payload");
    // The image is a tar archive written straight into cdn_, so it needs no put. With -C the paths
    // are relative to the image folder, which is why App appears directly below the target.
    ASSERT_EQ(Shell("tar -cf '" + (cdn_ / "p.dmg") + "' -C '" + (scratch_ / "image") + "' ."), 0);
    lftest::ScratchDir op;
    // An older file in the target shows whether the folder is replaced or merged: it must be gone
    // after the job.
    lftest::WriteFile(op / "target/old.txt", "old");
    PDMInputStruct input = fromData(pdmtest::ManifestOf(zipAsset("p.dmg", validationElement("p.dmg"), true, "DMG")));
    input.operationURL = op / "target";
    {
        AssetDownloadHandle handle;
        ASSERT_EQ(handle.initialize(input), 0);
        ASSERT_EQ(handle.startWorkflow(), 0);
        const PDMProgressStruct end = pdmtest::WaitForEnd(handle);
        PDMErrorStruct error;
        handle.getCurrentError(error);
        ASSERT_EQ(end.status, Completed) << error.errorMessage;
    }
    EXPECT_EQ(lftest::ReadFile(op / "target/App/payload.txt"), "payload");
    EXPECT_FALSE(AMBRELUtils::FileUtils::PathExists(op / "target/old.txt"));
}

TEST_F(PdmJobs, AlreadyDownloadedAssetIsNotFetchedAgain) {
    putFixture("small.zip");
    const std::string manifest = pdmtest::ManifestOf(zipAsset("small.zip", validationElement("small.zip"), false));
    // These are the published archive's own bytes, placed where the job would store its download,
    // so they match the validation document and the asset needs no GET.
    lftest::WriteFile(out_ / "small.zip", lftest::ReadFile(cdn_ / "small.zip"));
    pdmtest::BridgeCapture log;
    AssetDownloadHandle handle;
    ASSERT_EQ(handle.initialize(fromData(manifest)), 0);
    ASSERT_EQ(handle.startWorkflow(), 0);
    const PDMProgressStruct end = pdmtest::WaitForEnd(handle);
    EXPECT_EQ(end.status, Completed);
    EXPECT_EQ(end.progressPercent, 100);
    EXPECT_TRUE(log.has("Asset is already downloaded and validated at '" + (out_ / "small.zip") + "'"));
    EXPECT_EQ(gets("small.zip"), 0u);
}

TEST_F(PdmJobs, SingleFileSignatureCheck) {
    lftest::ScopedEnv tool("TRV_TOOL_CODESIGN", LF_TRV_CODESIGN);
    std::string buildKey;
    ASSERT_TRUE(lfsign::ReadTextFile(std::string(LF_BINARY_DIR) + "/keys/codesign.key", buildKey));
    std::string otherKey, otherPublic;
    lfsign::MakeKeyPair(2048, otherKey, otherPublic);
    // Writes, signs and publishes one file; an empty key leaves it unsigned. The signature is a
    // separate file with the suffix .trvsig, published beside the signed one. The file is read
    // back after signing, so the server offers exactly the bytes left on disk.
    auto sign = [&](const std::string& name, const std::string& key) {
        lftest::WriteFile(scratch_ / name, "tool code " + name);
        if (!key.empty()) {
            lfsign::CodeSignRequest request;
            request.identifier = "com.tarvo.test";
            request.authorities = {"Tarvo Systems, Incorporated (LFBUILD)", "Lumenfield Build Signing CA",
                                   "Lumenfield Build Root CA"};
            std::string error;
            EXPECT_TRUE(lfsign::CodeSign(scratch_ / name, key, request, error)) << error;
        }
        put(name, lftest::ReadFile(scratch_ / name));
        if (!key.empty()) put(name + ".trvsig", lftest::ReadFile(scratch_ / (name + ".trvsig")));
    };
    sign("signed.bin", buildKey);
    sign("unsigned.bin", "");
    // Carries the same identifier and authority names as signed.bin but is signed with another
    // key, so a check of the names alone would accept it.
    sign("foreign.bin", otherKey);
    const std::pair<std::string, bool> rows[] = {{"signed.bin", true}, {"unsigned.bin", false}, {"foreign.bin", false}};
    for (const auto& [name, good] : rows) {
        PDMInputStruct input = singleFile(name);
        input.validateSignature = true;
        AssetDownloadHandle handle;
        ASSERT_EQ(handle.initialize(input), 0);
        ASSERT_EQ(handle.startWorkflow(), 0);
        const PDMProgressStruct end = pdmtest::WaitForEnd(handle);
        PDMErrorStruct error;
        handle.getCurrentError(error);
        EXPECT_EQ(end.status, good ? Completed : Failed) << name;
        EXPECT_EQ(error.errorType, good ? None : SignatureInvalid) << name;
    }
}

TEST_F(PdmJobs, HandlesShareOneEngineLibraryReference) {
    // Opened before the first handle so that the engine's start line is captured.
    dletest::EngineLogScope log;
    put("one.bin", dletest::RandomBytes(200000, 1));
    put("two.bin", dletest::RandomBytes(200000, 2));
    {
        AssetDownloadHandle first;
        AssetDownloadHandle second;
        ASSERT_EQ(first.initialize(singleFile("one.bin")), 0);
        ASSERT_EQ(second.initialize(singleFile("two.bin")), 0);
        ASSERT_EQ(first.startWorkflow(), 0);
        ASSERT_EQ(second.startWorkflow(), 0);
        EXPECT_EQ(pdmtest::WaitForEnd(first).status, Completed);
        EXPECT_EQ(pdmtest::WaitForEnd(second).status, Completed);
        // Both jobs have ended, but both handles still exist, so the end line must not have been
        // written yet.
        EXPECT_FALSE(log.has("*******************End****************")) << "still referenced";
    }
    // Taken after the inner block, because the end line is due only when the last handle is gone.
    const std::string text = log.text();
    auto count = [&](const std::string& needle) {
        size_t n = 0;
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("*******************start of Download****************"), 1u);
    EXPECT_EQ(count("*******************End****************"), 1u);
}

}  // namespace

namespace {

// A file of another size than the one described is never presented as it.
TEST_F(PdmJobs, AnAnswerOfAnotherSizeThanDescribedIsNeverTheFile) {
    // Shortens a wait held in shared settings to 10 ms; the last line of the test puts the
    // defaults back.
    dleTimings().droppedConnectionSleepMs = 10;
    const uint64_t described = 300000;
    // With 300000 bytes described, the files hold 299000 and 301000, one too short and one too
    // long. Both are tried as a single stream and in ranges, which makes four jobs.
    put("short.bin", dletest::RandomBytes(described - 1000));
    put("long.bin", dletest::RandomBytes(described + 1000));
    for (const char* name : {"short.bin", "long.bin"}) {
        for (bool single : {true, false}) {
            SCOPED_TRACE(std::string(name) + (single ? " single" : " ranged"));
            AssetDownloadHandle handle;
            PDMInputStruct input = singleFile(name);
            input.fileSize = described;
            input.dlePreference.singleStreamDownload = single;
            ASSERT_EQ(handle.initialize(input), 0);
            ASSERT_EQ(handle.startWorkflow(), 0);
            const PDMProgressStruct end = pdmtest::WaitForEnd(handle);
            EXPECT_EQ(end.status, Failed);
            PDMErrorStruct error;
            handle.getCurrentError(error);
            // -40 is the engine's type and stands in the G part; the job's own type for it is
            // -210, as in the table of EngineErrorTypesBecomeTheJobsRecord.
            EXPECT_NE(error.errorMessage.find("G:-40"), std::string::npos) << error.errorMessage;
            // This also keeps the rounds independent: they share out_/target, and a file left
            // there would end the next job with TargetFileProblem.
            EXPECT_FALSE(AMBRELUtils::FileUtils::PathExists(out_ / ("target/" + std::string(name))));
        }
    }
    dleTimings() = DLETimings();
}

TEST_F(PdmJobs, AManifestDeclaringMoreThanAManifestHoldsIsRefused) {
    // 16777217 blanks, one byte above 16 MiB. The refusal must come from the size and not from
    // parsing, which would give "P:-3" without a G part.
    put("big-manifest.xml", std::string((16u << 20) + 1, ' '));
    AssetDownloadHandle handle;
    ASSERT_EQ(handle.initialize(fromManifest("big-manifest.xml")), 0);
    ASSERT_EQ(handle.startWorkflow(), 0);
    const PDMProgressStruct end = pdmtest::WaitForEnd(handle);
    EXPECT_EQ(end.status, Failed);
    PDMErrorStruct error;
    handle.getCurrentError(error);
    EXPECT_NE(error.errorMessage.find("G:-40"), std::string::npos) << error.errorMessage;
    // The refusal is final: one GET and no second try.
    EXPECT_EQ(gets("big-manifest.xml"), 1u) << error.errorMessage;
}

}  // namespace
