/*
 * Drives the package downloader from its outer handle down to single callbacks and pins the return
 * codes, states and log texts that callers see. The handle tests go through initialize,
 * startWorkflow and a polled end state, while the manifest table skips the handle and passes a
 * manager straight to the two parser functions. Scripted actions stand in for real ones to show
 * the order in which an asset runs them, and the downloader test calls the callback entry point by
 * hand with no transfer running. Host settings are static, so the test that changes them also sets
 * them back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "download/package/AssetDownloadHandle.h"
#include "download/package/AssetDownloadManager.h"
#include "download/package/LoggerBridge.h"
#include "download/package/PDMSettings.h"
#include "download/tests/PdmFixture.h"
#include "testing/support/ScratchDir.h"
#include "utils/FileUtils.h"
#include "utils/logging/Logger.h"

namespace {

using namespace tarvo::PackageDownloadManager;

// Input for a manifest handed over as text. No initiatorURL is set, because this type takes its
// manifest from initiatorData; the folder travels as operationURL.
PDMInputStruct FromData(const std::string& manifest, const std::string& folder) {
    PDMInputStruct input;
    input.workflowType = PackageFromData;
    input.initiatorData = manifest;
    input.operationURL = folder;
    return input;
}

// The defaults matter to callers that read a record before anything has run: the percentage is -1
// rather than 0, and an error counts as resumable until something says otherwise.
TEST(PdmRecords, DefaultsAndInputRules) {
    const PDMProgressStruct progress;
    EXPECT_EQ(progress.progressPercent, -1);
    EXPECT_EQ(progress.totalSize, 0u);
    EXPECT_EQ(progress.status, Idle);
    EXPECT_EQ(progress.extractedBytes, 0u);
    const PDMErrorStruct error;
    EXPECT_EQ(error.errorType, None);
    EXPECT_TRUE(error.isResumable);

    // Declared before the handle, so it is destroyed after it and still exists while the handle's
    // destructor runs.
    pdmtest::BridgeCapture log;
    AssetDownloadHandle handle;
    // All three calls answer -40 as long as no initialize has succeeded.
    EXPECT_EQ(handle.startWorkflow(), -40);
    EXPECT_EQ(handle.resumeWorkflow(), -40);
    EXPECT_EQ(handle.closeWorkflow(), -40);

    // Each row is rejected for one field, named in the message. The two from-data rows also have
    // an empty initiatorURL yet fail on the data, so the URL is not demanded of those types;
    // likewise the Package row is not asked for data.
    struct Row {
        int32_t type;
        std::string url, op, data, message;
    } rows[] = {
        {SingleFile, "", "/tmp/x", "", "Failed to Init PDM instance as the initiator URL is empty"},
        {Package, "http://h/m.xml", "", "", "Failed to Init PDM instance as the operation URL is empty"},
        {PackageFromData, "", "/tmp/x", "", "Failed to Init PDM instance as the initiator data is empty"},
        {PackageFromDataOverlapped, "", "/tmp/x", "", "Failed to Init PDM instance as the initiator data is empty"},
    };
    for (const Row& row : rows) {
        PDMInputStruct input;
        input.workflowType = row.type;
        input.initiatorURL = row.url;
        input.operationURL = row.op;
        input.initiatorData = row.data;
        // One handle takes all rows in turn, so a rejected input must not keep the next one from
        // being checked. The rejections share the code -10, and only the log tells them apart.
        EXPECT_EQ(handle.initialize(input), -10) << row.message;
        EXPECT_TRUE(log.has(row.message)) << row.message;
    }
    EXPECT_EQ(handle.startWorkflow(), -40) << "a rejected input leaves the handle uninitialised";
}

// Holds the response back so that the second start meets a workflow that is still running. Closing
// after the end succeeds, and progress can still be read then, with Completed unchanged.
TEST(PdmRecords, SecondStartWhileRunningAndCloseAfterCompletion) {
    lftest::ScratchDir op;
    lftest::ServicesServer server;
    // The delay has to outlast the gap between the two startWorkflow calls. With an instant answer
    // the first workflow could be finished before the second call, and the 30 might not be seen.
    server.on("GET", "/held", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        res.set_content("late", "text/plain");
    });
    ASSERT_TRUE(server.start());
    AssetDownloadHandle handle;
    PDMInputStruct input;
    input.initiatorURL = server.url("/held");
    input.operationURL = op / "out";
    input.validateSignature = false;
    input.dlePreference.singleStreamDownload = true;
    ASSERT_EQ(handle.initialize(input), 0);
    ASSERT_EQ(handle.startWorkflow(), 0);
    // The refused second start must not disturb the first, which goes on to complete and store its
    // file.
    EXPECT_EQ(handle.startWorkflow(), 30);
    const PDMProgressStruct end = pdmtest::WaitForEnd(handle);
    ASSERT_EQ(end.status, Completed);
    // The test never makes the folder "out", so the workflow has to create it. The file name
    // "held" is the last part of the address.
    EXPECT_EQ(lftest::ReadFile(op / "out/held"), "late");
    EXPECT_EQ(handle.closeWorkflow(), 0);
    PDMProgressStruct after;
    handle.getCurrentProgress(after);
    EXPECT_EQ(after.status, Completed);
}

// A type number without states is not rejected: with an address and a folder present it
// initialises and starts. No server runs here, so Completed cannot come from a download.
TEST(PdmRecords, TypeWithoutAStateListCompletesAtOnce) {
    lftest::ScratchDir dir;
    AssetDownloadHandle handle;
    PDMInputStruct input;
    input.workflowType = 9;
    input.initiatorURL = "http://127.0.0.1:9/a.bin";
    input.operationURL = dir.path();
    ASSERT_EQ(handle.initialize(input), 0);
    ASSERT_EQ(handle.startWorkflow(), 0);
    EXPECT_EQ(pdmtest::WaitForEnd(handle, nullptr, 5).status, Completed);
}

// A bad target passes initialize and is caught by startWorkflow. The status stays Idle, so a
// caller has to look at the return code; polling the progress would show no error.
TEST(PdmRecords, TargetFolderThatCannotBeMadeOrIsMissing) {
    lftest::ScratchDir dir;
    // A regular file in the place of a parent folder makes "file/below" impossible to create,
    // whatever rights the user running the test has.
    lftest::WriteFile(dir / "file", "x");
    const std::pair<int32_t, std::string> rows[] = {
        {SingleFile, dir / "file/below"},       // cannot be created
        {SingleFile, dir.path()},               // the address names no file (below)
        {PackageFromData, dir / "missing"},      // must exist
        {PackageFromDataOverlapped, dir / "missing"},
    };
    for (const auto& [type, folder] : rows) {
        AssetDownloadHandle handle;
        PDMInputStruct input;
        input.workflowType = type;
        // Only the second row targets the scratch folder itself, so it alone gets the address
        // ending in a slash, from which no file name can be taken. That folder exists, which
        // leaves the address as the reason for the failure.
        input.initiatorURL = folder == dir.path() ? "http://127.0.0.1:9/dir/" : "http://127.0.0.1:9/a.bin";
        // Filled for every row, so that the types that need data pass initialize and get as far as
        // the folder check.
        input.initiatorData = "<manifest/>";
        input.operationURL = folder;
        ASSERT_EQ(handle.initialize(input), 0);
        EXPECT_EQ(handle.startWorkflow(), -1) << type;
        PDMProgressStruct progress;
        handle.getCurrentProgress(progress);
        EXPECT_EQ(progress.status, Idle);
    }
}

// Plain http addresses on the two configured hosts move to https. The package host also gets an
// "s" at the end of its first label, zqmdl becoming zqmdls, while the staging host keeps its name.
// Port, path and query are carried over.
TEST(PdmRecords, SecureHostRule) {
    PDMSettings::setPackageServiceHost("zqmdl.lumenfield-maker.test");
    PDMSettings::setStagingFileServiceHost("files-stage.lumenfield-corp.test");
    // An address already on https is left alone, host label included. The host match ignores case
    // and writes the lower-case name, and "http" inside a query is not touched. A configured host
    // that turns up in the path, or as the front part of a longer host name, does not match.
    const std::pair<std::string, std::string> rows[] = {
        {"http://zqmdl.lumenfield-maker.test/http/zqmdl/p.zip", "https://zqmdls.lumenfield-maker.test/http/zqmdl/p.zip"},
        {"https://zqmdl.lumenfield-maker.test/http/zqmdl/p.zip", "https://zqmdl.lumenfield-maker.test/http/zqmdl/p.zip"},
        {"http://ZQMDL.lumenfield-maker.test:8080/a?u=http", "https://zqmdls.lumenfield-maker.test:8080/a?u=http"},
        {"http://files-stage.lumenfield-corp.test/zqmdl/x", "https://files-stage.lumenfield-corp.test/zqmdl/x"},
        {"http://other.test/zqmdl.lumenfield-maker.test/p.zip", "http://other.test/zqmdl.lumenfield-maker.test/p.zip"},
        {"http://zqmdl.lumenfield-maker.test.evil.test/p", "http://zqmdl.lumenfield-maker.test.evil.test/p"},
        {"http://127.0.0.1:8443/cdn/p.zip", "http://127.0.0.1:8443/cdn/p.zip"},
    };
    for (const auto& [in, out] : rows) EXPECT_EQ(ApplySecureHostRule(in), out) << in;
    // The test profile points a host setting at the local server, port and all.
    PDMSettings::setStagingFileServiceHost("127.0.0.1:8443");
    // With a port in the setting, the port has to match too: 8443 moves to https, 9 on the same
    // host does not. In the table above the setting had no port, and an address with port 8080
    // still matched.
    EXPECT_EQ(ApplySecureHostRule("http://127.0.0.1:8443/cdn/p.zip"), "https://127.0.0.1:8443/cdn/p.zip");
    EXPECT_EQ(ApplySecureHostRule("http://127.0.0.1:9/cdn/p.zip"), "http://127.0.0.1:9/cdn/p.zip");
    // The settings are static and outlive this test. Left in place, they would go on rewriting
    // matching addresses, such as those of a local server on port 8443, in tests that run later.
    PDMSettings::setPackageServiceHost("");
    PDMSettings::setStagingFileServiceHost("");
}

// One table over the manifest and validation readers.
TEST(Manifest, ReadersAcceptAndRejectAsTheFormatSays) {
    lftest::ScratchDir dir;
    // The signature made from this file describes 3000 bytes. Rows with an inline signature give
    // 3000 or 3001 as asset_size to meet or miss that number.
    lftest::WriteFile(dir / "asset.bin", std::string(3000, 'a'));
    ValidatorFactory factory;
    std::unique_ptr<ValidatorBase> signer(factory.createFromType("TYPE2"));
    ASSERT_TRUE(signer->createSignatureFile(dir / "asset.bin", dir / "sig.xml", 1024));
    std::string inlineSig = lftest::ReadFile(dir / "sig.xml");
    // Inline data travels as element text.
    std::string escaped;
    // The signature is XML itself. Left raw, its tags would become child elements of
    // validation_data_string instead of its text. Working character by character keeps the
    // ampersands of escapes already written from being escaped again.
    for (char c : inlineSig) escaped += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : std::string(1, c);
    // Leaves out asset_size so that each row can set its own. The rows about sequence number and
    // size spell out these elements themselves.
    const std::string tail = "<asset_path>http://h/p.bin</asset_path><sequence_no>1</sequence_no>";

    // "parses" is the expected result of the manifest reader and "log" a text it must have
    // written; an empty text is not checked. validationPath is empty where the signature is
    // inline. The last two fields matter only for inline rows, so the others leave them at their
    // defaults.
    struct Row {
        const char* name;
        std::string manifest;
        bool parses;
        std::string validationPath;
        std::string log;
        bool validates = true;
        std::string validationLog = "";
    } rows[] = {
        {"type2 wins over type1",
         pdmtest::ManifestOf("<asset_type>BINARY</asset_type><validation_urls><type1>http://h/v1.xml</type1>"
                                      "<type2>http://h/v2.xml</type2></validation_urls>" + tail +
                                      "<asset_size>3000</asset_size>"),
         true, "http://h/v2.xml", "Using Type2 validation URL"},
        {"inline string only",
         pdmtest::ManifestOf("<asset_type>BINARY</asset_type><validation_data_string>" + escaped +
                                      "</validation_data_string>" + tail + "<asset_size>3000</asset_size>"),
         true, "", ""},
        {"inline string of another size",
         pdmtest::ManifestOf("<asset_type>BINARY</asset_type><validation_data_string>" + escaped +
                                      "</validation_data_string>" + tail + "<asset_size>3001</asset_size>"),
         true, "", "", false, "The size of asset does not match with the size in the validator"},
        {"lower-case type",
         pdmtest::ManifestOf("<asset_type>zip</asset_type><validation_data>http://h/v.xml</validation_data>" +
                                      tail + "<asset_size>3000</asset_size>"),
         false, "", "The type zip does not correspond to any asset type"},
        {"sequence 0",
         pdmtest::ManifestOf("<asset_type>ZIP</asset_type><validation_data>v</validation_data><asset_path>p"
                                      "</asset_path><sequence_no>0</sequence_no><asset_size>3</asset_size>"),
         false, "", "Sequence number (0) is invalid"},
        {"sequence abc",
         pdmtest::ManifestOf("<asset_type>ZIP</asset_type><validation_data>v</validation_data><asset_path>p"
                                      "</asset_path><sequence_no>abc</sequence_no><asset_size>3</asset_size>"),
         false, "", "Sequence number (abc) is invalid"},
        {"size -5",
         pdmtest::ManifestOf("<asset_type>ZIP</asset_type><validation_data>v</validation_data><asset_path>p"
                                      "</asset_path><sequence_no>1</sequence_no><asset_size>-5</asset_size>"),
         false, "", "Specified asset size (-5) is invalid"},
        {"no validation at all",
         pdmtest::ManifestOf("<asset_type>ZIP</asset_type>" + tail + "<asset_size>3</asset_size>"), false, "",
         "Neither relative, absolute Validation data url nor validation String not found for asset."},
        {"unknown action",
         pdmtest::ManifestOf("<asset_type>ZIP</asset_type><validation_data>v</validation_data>" + tail +
                                      "<asset_size>3</asset_size><actions><action><name>run</name><sequence_no>1"
                                      "</sequence_no></action></actions>"),
         false, "", "Actions specified for asset are invalid"},
        {"no version", "<manifest><asset_list><asset/></asset_list></manifest>", false, "",
         "Could not find manifest version"},
        {"no asset", "<manifest><version>1</version><asset_list/></manifest>", false, "",
         "Could not find the asset info in manifest file"},
        {"not xml", "<manifest><version>", false, "", "Could not init xml parser with download manifest XML"},
    };
    // Each row gets its own capture and manager, so a message logged for an earlier row cannot
    // satisfy a later one.
    for (const Row& row : rows) {
        pdmtest::BridgeCapture log;
        AssetDownloadManager manager;
        ASSERT_EQ(manager.initialize(FromData(row.manifest, dir.path())), 0);
        // The reader is called directly, without startWorkflow, so the test puts the manifest text
        // in place itself.
        manager.operationData = row.manifest;
        EXPECT_EQ(parseAssetInfoFromManifest(&manager), row.parses) << row.name;
        EXPECT_TRUE(row.log.empty() || log.has(row.log)) << row.name;
        // currentAsset is only expected after a successful parse, so a rejected manifest ends its
        // row here.
        if (!row.parses) continue;
        ASSERT_TRUE(manager.currentAsset) << row.name;
        EXPECT_EQ(manager.currentAsset->getValidationDataPath(), row.validationPath) << row.name;
        // An inline signature can be checked with nothing fetched. Rows that name a validation
        // address stop here.
        if (!manager.currentAsset->isValidationStringAvailable()) continue;
        manager.assetURL = manager.currentAsset->getAssetPath();
        // With asset_size 3001 the signature is still well formed, yet validation has to fail,
        // because it covers 3000 bytes.
        EXPECT_EQ(parseValidationInfoForAsset(&manager), row.validates) << row.name;
        EXPECT_TRUE(row.validationLog.empty() || log.has(row.validationLog)) << row.name;
    }
}

// Records the order in which its actions ran.
class ScriptedAction : public ActionBase {
public:
    // "ran" is held by reference and shared by several actions, so it has to outlive them.
    // "results" are the values execute hands out, first to last.
    ScriptedAction(std::vector<uint32_t>& ran, std::vector<int> results)
        : ActionBase(ActionTypeExtract), ran_(ran), results_(std::move(results)) {}
    // Notes its sequence number, then returns the next scripted result. A script that is used up
    // gives ActionDone: with {ActionInProgress, ActionDone} the first call answers in progress,
    // the second and all later ones done. The asset is not looked at.
    int execute(AssetBase*) override {
        ran_.push_back(sequenceNumber_);
        const int result = results_.empty() ? ActionDone : results_.front();
        // Calling erase on an empty vector is undefined behaviour, hence the check.
        if (!results_.empty()) results_.erase(results_.begin());
        return result;
    }

private:
    std::vector<uint32_t>& ran_;
    std::vector<int> results_;
};

// Derives from BinaryAsset to reach actions_, so that tests can place actions in it without a
// manifest.
class ScriptedAsset : public BinaryAsset {
public:
    // The action reads its sequence number from XML through its own initialize, and is stored
    // under the same number. Adding a number twice replaces the earlier action. ASSERT_TRUE
    // requires a function that returns void.
    void add(uint32_t sequence, std::vector<uint32_t>& ran, std::vector<int> results) {
        auto action = std::make_unique<ScriptedAction>(ran, std::move(results));
        ASSERT_TRUE(action->initialize("<action><sequence_no>" + std::to_string(sequence) + "</sequence_no></action>"));
        actions_[sequence] = std::move(action);
    }
};

TEST(PdmAssets, ActionsRunInSequenceOrderAndContinueOrRestart) {
    // Declared before the asset, whose actions keep a reference to it until they are destroyed.
    std::vector<uint32_t> ran;
    ScriptedAsset asset;
    ActionType type = ActionTypeNone;
    int64_t exitCode = -1;
    EXPECT_EQ(asset.executeActions(type, exitCode), ActionDone) << "no actions";
    // Added as 2, then 1, to show that the sequence number decides the order and not the time of
    // adding.
    asset.add(2, ran, {ActionInProgress, ActionDone});
    asset.add(1, ran, {ActionDone, ActionFailedResult, ActionDone});
    // Action 1 is done, then action 2 reports progress and ends the call. The second call resumes
    // at action 2 without repeating 1, which gives 1, 2, 2.
    EXPECT_EQ(asset.executeActions(type, exitCode), ActionInProgress);
    EXPECT_EQ(asset.executeActions(type, exitCode), ActionDone);
    EXPECT_EQ(ran, (std::vector<uint32_t>{1, 2, 2}));
    ran.clear();
    // A finished run starts over at action 1, which now hands out its scripted failure; action 2
    // is not reached, and "type" tells which kind of action failed. The next call runs 1 and then
    // 2, whose script is used up and so answers done.
    EXPECT_EQ(asset.executeActions(type, exitCode), ActionFailedResult);
    EXPECT_EQ(type, ActionTypeExtract);
    EXPECT_EQ(asset.executeActions(type, exitCode), ActionDone);
    EXPECT_EQ(ran, (std::vector<uint32_t>{1, 1, 2})) << "a failed run starts again at the first action";
}

// A binary asset and a null pointer both come back as a failed result, so a caller gets an answer
// it can handle in either case.
TEST(PdmAssets, ExtractActionOnlyOnCompressedAssets) {
    ExtractAction action;
    BinaryAsset binary;
    EXPECT_EQ(action.execute(&binary), ActionFailedResult);
    EXPECT_EQ(action.execute(nullptr), ActionFailedResult);
}

// With the last argument false, an existing target is replaced and not merged into, so old.txt is
// gone afterwards. With true, an existing target makes the call fail.
TEST(PdmAssets, FolderCopyReplacesTheTargetAndKeepsLinksAsLinks) {
    lftest::ScratchDir dir;
    ASSERT_TRUE(AMBRELUtils::FileUtils::CreateDirectoryAtPathEx(dir / "src/sub"));
    lftest::WriteFile(dir / "src/sub/new.txt", "new");
    // The link leads to a directory outside the source tree. Following it would copy that
    // directory's contents into the target.
    ASSERT_EQ(::symlink("/etc", (dir / "src/out").c_str()), 0);
    ASSERT_TRUE(AMBRELUtils::FileUtils::CreateDirectoryAtPathEx(dir / "dst"));
    lftest::WriteFile(dir / "dst/old.txt", "old");
    ASSERT_TRUE(UtilCopySourceFolderToDestinationFolder(dir / "src", dir / "dst", false));
    EXPECT_FALSE(AMBRELUtils::FileUtils::PathExists(dir / "dst/old.txt"));
    EXPECT_EQ(lftest::ReadFile(dir / "dst/sub/new.txt"), "new");
    struct stat st;
    // lstat describes the link itself. stat would follow it and report the directory behind it, so
    // a link could not be told from a copy.
    ASSERT_EQ(::lstat((dir / "dst/out").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_FALSE(UtilCopySourceFolderToDestinationFolder(dir / "src", dir / "dst", true)) << "fail if exists";
    EXPECT_FALSE(UtilCopySourceFolderToDestinationFolder(dir / "missing", dir / "dst2", false));
}

}  // namespace

namespace {

TEST(PdmFileDownloader, CallbacksCheckSegmentsWithTheValidator) {
    lftest::ScratchDir dir;
    // Two full segments and a 4-byte tail, 2052 bytes in all. Different letters in each mean that
    // a block checked against the wrong segment would not match.
    const std::string data = std::string(1024, 'x') + std::string(1024, 'y') + "tail";
    lftest::WriteFile(dir / "asset.bin", data);
    ValidatorFactory factory;
    std::unique_ptr<ValidatorBase> validator(factory.createFromType("TYPE1"));
    ASSERT_TRUE(validator->createSignatureFile(dir / "asset.bin", dir / "sig.xml", 1024));
    // Loaded again from the signature file, so the checks below rest on what was stored and not on
    // the object that wrote it.
    validator.reset(factory.createFromPath(dir / "sig.xml"));
    ASSERT_TRUE(validator);

    FileDownloader downloader;
    EXPECT_FALSE(downloader.closeDownloader()) << "nothing to close";
    // A copy of bytes 1024 to 2047, so it can be damaged later while "data" stays whole. The
    // segment points into this string, which therefore must not be resized.
    std::string bytes = data.substr(1024, 1024);
    DLESegmentData segment{1024, 1, reinterpret_cast<uint8_t*>(bytes.data())};
    // Missing data and a zero length are refused even though no validator is set yet.
    EXPECT_EQ(downloader.execute(kInterceptSegmentDownloaded, nullptr, 1024), -7);
    EXPECT_EQ(downloader.execute(kInterceptSegmentDownloaded, &segment, 0), -7);
    EXPECT_EQ(downloader.execute(kInterceptSegmentDownloaded, &segment, 1024), 0) << "no validator: accepted";
    // The unique_ptr keeps ownership and is declared before the downloader, so the plain pointer
    // stays valid for the downloader's whole life. Setting it also takes over the signature's
    // segment size of 1024, so that blocks arrive in the units the signature covers.
    downloader.setValidator(validator.get());
    EXPECT_EQ(downloader.preferences().segmentSize, 1024u);
    EXPECT_EQ(downloader.execute(kInterceptSegmentDownloaded, &segment, 1024), 0);
    // Wrong length and wrong content have separate codes: 1000 of 1024 bytes give -3, one changed
    // byte at full length gives -5.
    EXPECT_EQ(downloader.execute(kInterceptSegmentDownloaded, &segment, 1000), -3) << "short segment";
    bytes[10] = 'z';
    EXPECT_EQ(downloader.execute(kInterceptSegmentDownloaded, &segment, 1024), -5) << "corrupt segment";
    EXPECT_EQ(downloader.execute(kInterceptETag, "x", 1), 0);

    // With no transfer running, the state follows the events alone. An error event that comes
    // after completion still replaces the complete state.
    DLEProgressData progress;
    progress.bytesDownloaded = 10;
    progress.status = kProgressComplete;
    EXPECT_EQ(downloader.execute(kInterceptProgress, &progress, sizeof progress), 0);
    EXPECT_EQ(downloader.getCurrentState(), DownloaderComplete);
    ErrorStruct error;
    error.errorType = -45;
    error.isResumable = true;
    EXPECT_EQ(downloader.execute(kInterceptError, &error, sizeof error), 0);
    EXPECT_EQ(downloader.getCurrentState(), DownloaderResumableError);
    // The same call failed at the top of the test, when there was nothing to close.
    EXPECT_TRUE(downloader.closeDownloader());
    EXPECT_EQ(downloader.getCurrentState(), DownloaderClosed);
}

}  // namespace
