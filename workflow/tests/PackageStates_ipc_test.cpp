// The package-download mode's states: expiry, disk space, the download thread
// against the local services server, and the finish screen.
#include <dirent.h>
#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "core/MessageData.h"
#include "download/engine/DLETimings.h"
#include "testing/services/ServicesServer.h"
#include "utils/FileSystemUtils.h"
#include "workflow/tests/StatesKit.h"

namespace {

// The generator has a fixed seed, so a given size yields the same bytes on each run, and a shorter
// result is the beginning of a longer one.
std::string RandomBytes(size_t size) {
    std::mt19937 generator(11);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(generator() & 0xff);
    return bytes;
}

// Names of files and subfolders, hidden ones included. A folder that cannot be opened gives an
// empty set too, so an expectation of "no files" says something only about a folder that exists.
std::set<std::string> Entries(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.insert(name);
        }
        closedir(dir);
    }
    return names;
}

// Package-mode states against a local server that serves cdn_ under /cdn/. server_ is declared
// after cdn_ and therefore destroyed before the folder it serves. The download folder lies inside
// the scratch home, where a file that escapes it can be noticed.
class PackageStates : public wftest::StatesTest {
protected:
    // The check on start() is an EXPECT because an ASSERT returns from its function, which a
    // constructor does not allow.
    PackageStates() {
        daxtest::MakeDirs(downloads_);
        config_.setPackageDownloadLocation(downloads_);
        server_.serveCdn(cdn_.path());
        EXPECT_TRUE(server_.start());
    }
    ~PackageStates() override { server_.stop(); }

    // The run's package description; a served file's size unless given.
    void Describe(const std::string& file, const std::string& fileName, const std::string& expiry = "",
                  const std::string& size = "") {
        const std::string url = server_.url("/cdn/" + file);
        const std::string served = lftest::ReadFile(cdn_ / file);
        // The values go into the JSON unescaped, so a name with a quote or a backslash would break
        // it. The ASSERT below leaves only this function: after a failure the calling test still
        // goes on.
        const std::string json = "{\"packageName\": \"Sample Package\", \"expiryTimestamp\": \"" + expiry +
                                 "\", \"downloadUrl\": \"" + url + "\", \"headUrl\": \"" + url +
                                 "\", \"downloadFileSize\": \"" +
                                 (size.empty() ? std::to_string(served.size()) : size) +
                                 "\", \"downloadFileName\": \"" + fileName + "\"}";
        ASSERT_TRUE(metadata_.initWithEmbeddedDataJson(json));
    }
    // A fresh workflow, once the answers to the last one were handed over.
    WorkflowManager& MakePackageRun() {
        recorder_.waitDelivered();
        return Make(kModeNimboPackageDownload);
    }
    std::string Served(const std::string& name, size_t size) {
        const std::string bytes = RandomBytes(size);
        lftest::WriteFile(cdn_ / name, bytes);
        return bytes;
    }
    // Counts GET alone; a HEAD for the same path is left out.
    size_t Gets(const std::string& name) {
        size_t count = 0;
        for (const auto& r : server_.received())
            if (r.method == "GET" && r.path == "/cdn/" + name) ++count;
        return count;
    }
    std::string ErrorField(const std::string& name) {
        // Starts as a marker that no expectation on an error field uses, not as an empty string,
        // which could pass for a field without content.
        std::string value = "<none>";
        getMessageFieldValue(DataOf(kTargetView, "downloadPackageError"), "/messageData/errorData/" + name,
                             value);
        return value;
    }

    lftest::ScratchDir cdn_;
    std::string downloads_ = home_ / "Downloads";
    lftest::ServicesServer server_;
};

// Seconds since 1970 just after a second began, so that a case cannot straddle one.
long long FreshSecond() {
    using namespace std::chrono;
    const auto now = system_clock::now().time_since_epoch();
    const auto into = duration_cast<milliseconds>(now) % 1000;
    // At 850 ms into a second this sleeps 160 ms and returns about 10 ms into the next; at 200 ms
    // it returns at once. The caller so has roughly 300 ms or more before the clock moves on.
    if (into.count() > 700) std::this_thread::sleep_for(milliseconds(1000 - into.count() + 10));
    return static_cast<long long>(time(nullptr));
}

// With the clock at second 1000, offset 0 gives 1000999 ms, which is cut to 1000 and still valid;
// offset -1 gives 999999 ms, cut to 999 and expired. A package without an expiry counts as
// expired.
TEST_F(PackageStates, PackageExpiryComparesWholeSeconds) {
    Served("p.bin", 10);
    struct Case {
        long long offsetSeconds;
        bool empty;
        bool expired;
    } cases[] = {{0, false, false}, {1, false, false}, {-1, false, true}, {0, true, true}};
    for (const Case& c : cases) {
        // Only a case expected to be valid can go round again, and only if the clock has left the
        // second it was built for: at most four runs, attempts 0 to 3. Each one describes the
        // package anew from a fresh second.
        for (int attempt = 0;; ++attempt) {
            const long long now = FreshSecond();
            // The milliseconds of the expiry second are cut off, so 999 of them still count as that second.
            Describe("p.bin", "p.bin", c.empty ? "" : std::to_string((now + c.offsetSeconds) * 1000 + 999));
            MakePackageRun();
            recorder_.clearSent();
            std::future<int> state = Start(&WorkflowManager::checkPackageURLValidity);
            if (!c.expired) {
                if (!Ends(state)) {
                    // The state waits on the expired screen: end it before this case's future goes.
                    recorder_.deliver("cancelClicked");
                    ASSERT_TRUE(Ends(state));
                    // On a busy machine the check may run in the next second, a later clock: once more.
                    if (time(nullptr) != now && attempt < 3) continue;
                    ADD_FAILURE() << "a package valid until " << c.offsetSeconds
                                  << " s from now counted as expired";
                    break;
                }
                // A valid package passes without a message to the view.
                EXPECT_EQ(state.get(), -1);
                EXPECT_EQ(recorder_.sentNames(), std::vector<std::string>{}) << c.offsetSeconds;
                break;
            }
            ASSERT_TRUE(recorder_.waitFor(kTargetView, "showPackageExpiredScreen")) << c.offsetSeconds;
            EXPECT_EQ(DataOf(kTargetView, "showPackageExpiredScreen"), "");
            EXPECT_FALSE(Ends(state, 200)) << "the expired screen waits for the user";
            recorder_.deliver("cancelClicked");
            ASSERT_TRUE(Ends(state));
            break;
        }
    }
}

// Atomic because the state under test reads it on another thread than the one that sets it. A
// negative value makes the query fail.
std::atomic<int> fakeFree{-1};
bool FakeFreeSpace(const std::string&, uint64_t& bytes) {
    if (fakeFree < 0) return false;
    bytes = static_cast<uint64_t>(fakeFree.load());
    return true;
}

// A package of 1000 bytes needs 1000 + 1000 / 5 = 1200 free: 1200 passes, 1199 does not. A failed
// query counts as too little space, not as a reason to go on.
TEST_F(PackageStates, PackageDiskSpaceWantsOneFifthMore) {
    Served("p.bin", 10);
    FileSystemVolume::SetFreeSpaceQuery(&FakeFreeSpace);
    // The query is set for the whole process. A destructor puts it back even when an ASSERT leaves
    // the test early, so that later tests ask the real volume again.
    struct Restore {
        ~Restore() { FileSystemVolume::SetFreeSpaceQuery(nullptr); }
    } restore;
    struct Case {
        int free;            // -1: the query fails
        const char* folder;  // null: the download folder
        bool passes;
    } cases[] = {{1200, nullptr, true},
                 {5000, nullptr, true},
                 {1199, nullptr, false},
                 {-1, nullptr, false},
                 {5000, "not/absolute", false}};
    for (const Case& c : cases) {
        fakeFree = c.free;
        // The relative folder fails although the query would report 5000: the log line checked
        // below gives its free space as 0.
        config_.setPackageDownloadLocation(c.folder ? c.folder : downloads_);
        // The size comes from the description, not from the served file, which has only 10 bytes.
        Describe("p.bin", "p.bin", "", "1000");
        MakePackageRun();
        recorder_.clearSent();
        // Set before the state starts: the error screen waits for the user, and without this
        // answer the state would not end.
        recorder_.answer(kTargetView, "downloadPackageError", "cancelClicked");
        std::future<int> state = Start(&WorkflowManager::checkDiskSpaceForPackage);
        ASSERT_TRUE(Ends(state)) << c.free;
        state.get();
        if (c.passes) {
            EXPECT_EQ(DataOf(kTargetView, "downloadPackageError"), "<none>") << c.free;
        } else {
            EXPECT_EQ(ErrorField("errorCode"), "120") << c.free;
            EXPECT_EQ(ErrorField("isResumable"), "false") << c.free;
        }
    }
    const std::string log = Log();
    EXPECT_NE(log.find("Available disk space 1199 is less than required disk space 1200 in directory " +
                       downloads_),
              std::string::npos)
        << log;
    EXPECT_NE(
        log.find("Available disk space 0 is less than required disk space 1200 in directory not/absolute"),
        std::string::npos);
}

// Of "../../x.bin" only x.bin is used, and as that name is taken, the package becomes x(1).bin.
// The file already there keeps its content, and the metadata takes on the name really used.
TEST_F(PackageStates, DownloadLandsUnderAFreeNameInsideTheFolder) {
    const std::string bytes = Served("pkg.bin", 300 * 1024);
    lftest::WriteFile(downloads_ + "/x.bin", "taken");
    // The service's name climbs out of the folder; only its last component counts.
    Describe("pkg.bin", "../../x.bin");
    MakePackageRun();
    std::future<int> state = Start(&WorkflowManager::downloadPackage);
    ASSERT_TRUE(Ends(state, 30000));
    EXPECT_EQ(state.get(), -1);
    // Comparing the whole folder also shows that no temporary file stayed behind.
    EXPECT_EQ(Entries(downloads_), (std::set<std::string>{"x.bin", "x(1).bin"}));
    EXPECT_EQ(lftest::ReadFile(downloads_ + "/x.bin"), "taken");
    EXPECT_TRUE(lftest::ReadFile(downloads_ + "/x(1).bin") == bytes);
    EXPECT_EQ(metadata_.getPackageData()->downloadFileName, "x(1).bin");
    EXPECT_EQ(Gets("pkg.bin"), 1u);
    // Together with the single GET above, no Range header means that the package came whole, in
    // one stream.
    for (const auto& r : server_.received()) {
        if (r.method == "GET") {
            EXPECT_FALSE(r.hasHeader("Range"));
        }
    }
    EXPECT_EQ(DataOf(kTargetView, "downloadPackageError"), "<none>");

    // The finish screen waits for the user too, so its answer is set first. It works on the
    // metadata the download left behind.
    recorder_.answer(kTargetView, "showDownloadFinishScreen", "cancelClicked");
    std::future<int> finish = Start(&WorkflowManager::showDownloadFinishScreen);
    ASSERT_TRUE(Ends(finish));
    EXPECT_EQ(Field(DataOf(kTargetView, "showDownloadFinishScreen"), "packageName"), "Sample Package");
    const std::string log = Log();
    EXPECT_NE(log.find("Starting the download for package ../../x.bin"), std::string::npos);
    EXPECT_NE(log.find("Package download completed"), std::string::npos);
}

// The download itself succeeds here and only the naming fails. So the error is reported in the
// first run, without the answer 15 that a failed download gives, and the description keeps the
// name it had.
TEST_F(PackageStates, ANameOfNoFileOrAFailedMoveKeepsTheDownloadAndReports113) {
    const std::string bytes = Served("pkg.bin", 4096);
    // Names of no file, and one the move refuses (longer than a file name may be).
    const std::string tooLong(300, 'a');
    for (const std::string& name :
         {std::string(), std::string("."), std::string(".."), std::string("sub/"), tooLong}) {
        Describe("pkg.bin", name);
        MakePackageRun();
        recorder_.clearSent();
        recorder_.answer(kTargetView, "downloadPackageError", "cancelClicked");
        std::future<int> state = Start(&WorkflowManager::downloadPackage);
        ASSERT_TRUE(Ends(state, 30000)) << name;
        EXPECT_EQ(ErrorField("errorCode"), "113") << name;
        EXPECT_EQ(ErrorField("isResumable"), "false") << name;
        EXPECT_EQ(metadata_.getPackageData()->downloadFileName, name);
        // Kept under its temporary name, never lost.
        const std::set<std::string> left = Entries(downloads_);
        // Has to be an ASSERT: the next line dereferences begin(), which an empty set does not
        // permit.
        ASSERT_EQ(left.size(), 1u) << name;
        EXPECT_TRUE(lftest::ReadFile(downloads_ + "/" + *left.begin()) == bytes);
        // Empties the folder for the next name; otherwise that case would find two files.
        std::remove((downloads_ + "/" + *left.begin()).c_str());
    }
    // The home folder is where ".." leads from the download folder. Nothing new in it means that
    // no name made the package leave that folder.
    EXPECT_EQ(Entries(home_.path()), (std::set<std::string>{"Downloads", "Library"}));
}

TEST_F(PackageStates, CancelWhilePollingRemovesTheJobsFiles) {
    Served("big.bin", 8 * 1024 * 1024);
    lftest::CdnBehaviour slow;
    // Slows the transfer down so that it is still under way when the cancel arrives.
    slow.rateCap = 256 * 1024;
    server_.setCdnBehaviour(slow);
    Describe("big.bin", "big.bin");
    MakePackageRun();
    std::future<int> state = Start(&WorkflowManager::downloadPackage);
    // Until the engine writes its temporary file, and then some more.
    for (int i = 0; i < 200 && Entries(downloads_).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The loop above waits up to 10 seconds for a first file. The state must still run a second
    // later, or there would be no polling left to cancel.
    EXPECT_FALSE(Ends(state, 1000));
    const std::set<std::string> during = Entries(downloads_);
    ASSERT_EQ(during.size(), 1u);
    // The engine's file; its resume file and a finished temporary, as a pause
    // or a completing job leave them, go too.
    const std::string engineFile = *during.begin();
    // Cuts the suffix off, X.zebdownload to X; the ASSERT below proves that it was there. With a
    // name shorter than the suffix the subtraction wraps, substr returns the whole name and that
    // ASSERT fails.
    const std::string temporary =
        engineFile.substr(0, engineFile.size() - std::string(".zebdownload").size());
    ASSERT_EQ(temporary + ".zebdownload", engineFile);
    // Two planted files beside the engine's own: X and X.zebdownload.zebd. The cancel has to
    // remove all three.
    lftest::WriteFile(downloads_ + "/" + temporary, "x");
    lftest::WriteFile(downloads_ + "/" + engineFile + ".zebd", "x");
    recorder_.deliver("cancelClicked");
    ASSERT_TRUE(Ends(state, 10000));
    EXPECT_EQ(Entries(downloads_), std::set<std::string>{});
    const std::string log = Log();
    EXPECT_NE(log.find("Path for deleting file " + downloads_ + "/" + engineFile), std::string::npos) << log;
    EXPECT_EQ(log.find("Package download completed"), std::string::npos);
}

// A failing server: the frame runs state 27 again on its answer 15, as a new
// job; the second job's failure is reported, and no job leaves a file.
TEST_F(PackageStates, AFailingJobRunsOnceMoreAsANewJobThenReports) {
    Served("pkg.bin", 64 * 1024);
    // The engine's own pause after each dropped connection, shortened.
    struct ShortSleep {
        // The initialiser runs before the constructor's body, so it holds the value from before
        // the change. The destructor restores it on every way out of the test, a failed ASSERT
        // included.
        uint32_t was = dleTimings().droppedConnectionSleepMs;
        ShortSleep() { dleTimings().droppedConnectionSleepMs = 10; }
        ~ShortSleep() { dleTimings().droppedConnectionSleepMs = was; }
    } shortSleep;
    // A dropped connection is retried three times within the job and ends as 119. An answer of
    // status 400 ends the job as 113 with no force retry.
    struct Case {
        lftest::Fault fault;
        const char* code;
        int forceRetries;
    } cases[] = {{lftest::Fault{0, 0, true, -1, -1}, "119", 3},
                 {lftest::Fault{400, 0, false, -1, -1}, "113", 0}};
    for (const Case& c : cases) {
        server_.setFault("/cdn/pkg.bin", c.fault);
        Describe("pkg.bin", "pkg.bin");
        // A new workflow for each case, since the one extra job is granted once per workflow:
        // reusing the last one would report the error in the first run.
        MakePackageRun();
        recorder_.clearSent();
        recorder_.answer(kTargetView, "downloadPackageError", "cancelClicked");
        const auto started = std::chrono::steady_clock::now();
        std::future<int> first = Start(&WorkflowManager::downloadPackage);
        ASSERT_TRUE(Ends(first, 60000)) << c.code;
        // 15 asks the frame to run the state again, and nothing has reached the view yet. No frame
        // runs here, so the test starts the state a second time itself, on the same workflow.
        EXPECT_EQ(first.get(), 15) << c.code;
        // The force retries pause 1, 2 and 3 seconds.
        EXPECT_GE(std::chrono::steady_clock::now() - started,
                  std::chrono::seconds(c.forceRetries == 3 ? 6 : 0));
        EXPECT_EQ(DataOf(kTargetView, "downloadPackageError"), "<none>") << c.code;
        std::future<int> second = Start(&WorkflowManager::downloadPackage);
        ASSERT_TRUE(Ends(second, 60000)) << c.code;
        EXPECT_EQ(ErrorField("errorCode"), c.code);
        EXPECT_EQ(ErrorField("isResumable"), "false");
        EXPECT_EQ(Entries(downloads_), std::set<std::string>{}) << c.code;
    }
    const std::string log = Log();
    // Each count appears twice, once for each of the two jobs of the dropped-connection case; the
    // 400 case adds none.
    for (const char* count : {"1", "2", "3"})
        EXPECT_EQ(Count(log, std::string("Attempting a force retry for the '") + count + "' time"), 2u)
            << count;
    EXPECT_EQ(Count(log, "Attempting a force retry for the '4' time"), 0u);
    for (const char* code : {"113", "119"}) {
        EXPECT_EQ(Count(log, std::string("Download for current package failed with error ") + code +
                                 ", retrying once more with single stream"),
                  1u)
            << log;
        // Twice for each code: the first job logs its failure as well, although only the second
        // shows it to the user.
        EXPECT_EQ(Count(log, std::string("Fatal Error '") + code + "' occurred while download"), 2u);
    }
    // Each job had a temporary name of its own.
    std::set<std::string> cleaned;
    // Collects the distinct log lines, each cut at its line end. Two cases of two jobs make four
    // names; a name used again would fall together in the set and give fewer.
    for (size_t p = log.find("Path for deleting file "); p != std::string::npos;
         p = log.find("Path for deleting file ", p + 1))
        cleaned.insert(log.substr(p, log.find('\n', p) - p));
    EXPECT_EQ(cleaned.size(), 4u);
}

// A package is only ever the size its description gives: a server's answer
// of another size is reported, never kept; a temporary file a killed run
// left behind goes at the next run.
TEST_F(PackageStates, AnAnswerOfAnotherSizeIsNeverThePackageAndLeftoversGo) {
    // The server holds 300000 bytes. A description of 301000 makes the answer too short, one of
    // 299000 too long; both are treated as a failed download, with 15 first and 113 after the
    // second job.
    Served("pkg.bin", 300000);
    const std::string leftover = "0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3.zebdownload";
    for (const char* size : {"301000", "299000"}) {
        // Planted again for each size, because the run before has removed it.
        lftest::WriteFile(downloads_ + "/" + leftover, "");
        Describe("pkg.bin", "pkg.bin", "", size);
        MakePackageRun();
        recorder_.clearSent();
        recorder_.answer(kTargetView, "downloadPackageError", "cancelClicked");
        std::future<int> first = Start(&WorkflowManager::downloadPackage);
        ASSERT_TRUE(Ends(first, 60000)) << size;
        EXPECT_EQ(first.get(), 15) << size;
        std::future<int> second = Start(&WorkflowManager::downloadPackage);
        ASSERT_TRUE(Ends(second, 60000)) << size;
        EXPECT_EQ(ErrorField("errorCode"), "113") << size;
        EXPECT_EQ(Entries(downloads_), std::set<std::string>{}) << size;
    }
    const std::string log = Log();
    EXPECT_EQ(log.find("Package download completed"), std::string::npos);
    // Once for each size: the first job removes the leftover, so the second finds none.
    EXPECT_EQ(Count(log, "Removed the leftover download " + leftover), 2u) << log;
}

// The frame's current state is what the view's retry answers act on.
class PackageRunAt : public WorkflowManager {
public:
    PackageRunAt(ConfigXml* config, MessageGateway* gateway, ESDMetaData* metadata, int state)
        : WorkflowManager(config, kModeNimboPackageDownload, gateway, nullptr, metadata) {
        // Sets the state without running the frame, as the tests call the state's function
        // directly. Left at its initial state, the machine would not be at the download when the
        // retry answer arrives.
        machine().setCurrentState(state);
    }
};

// Over plain HTTP: the server's proxy builds no tunnel.
TEST_F(PackageStates, AResumedJobContinuesWithTheNewProxyCredentials) {
    // Sends plain HTTP through the local server. Both spellings of the exemption list are emptied,
    // so that one inherited from the machine cannot lead the request past the proxy.
    lftest::ScopedEnv proxyEnv("http_proxy", server_.url(""));
    lftest::ScopedEnv noProxy("no_proxy", "");
    lftest::ScopedEnv noProxyUpper("NO_PROXY", "");
    lftest::ProxyBehaviour proxy;
    proxy.user = "proxy-user";
    proxy.password = "proxy-secret";
    server_.actAsProxy(proxy);
    // The proxy answers with the target it got: the address must arrive as signed.
    const std::string url = "http://files.example/cdn/pkg.bin?sig=a%2Bb";
    // The description must give this text's exact length, as an answer of another size is refused.
    // Since the text repeats the address, comparing the file at the end also shows that "%2B" was
    // not decoded on the way.
    const std::string answer = "proxied " + url;
    const std::string json = "{\"packageName\": \"P\", \"downloadUrl\": \"" + url + "\", \"headUrl\": \"" +
                             url + "\", \"downloadFileSize\": \"" + std::to_string(answer.size()) +
                             "\", \"downloadFileName\": \"pkg.bin\"}";
    ASSERT_TRUE(metadata_.initWithEmbeddedDataJson(json));
    workflow_.reset(new PackageRunAt(&config_, recorder_.gateway(), &metadata_, 27));
    recorder_.setWorkflow(workflow_.get());
    // Answers the error with a login instead of a cancel, so the waiting state resumes its job
    // rather than ending it.
    recorder_.answer(
        kTargetView, "downloadPackageError", "proxyAlertLoginButtonClicked",
        getMessageXMLForData(
            {{"userName", "proxy-user"}, {"password", "proxy-secret"}, {"rememberMe", "false"}}));
    std::future<int> state = Start(&WorkflowManager::downloadPackage);
    ASSERT_TRUE(Ends(state, 60000));
    // Completed after the resume: not the retry's 15, which would download it twice.
    EXPECT_EQ(state.get(), -1);
    EXPECT_EQ(ErrorField("errorCode"), "124");
    EXPECT_EQ(ErrorField("isResumable"), "true");
    EXPECT_EQ(Entries(downloads_), std::set<std::string>{"pkg.bin"});
    EXPECT_EQ(lftest::ReadFile(downloads_ + "/pkg.bin"), answer);
    // The last argument selects the header meant for a proxy; second is its value, without the
    // name.
    const std::string credentials =
        httplib::make_basic_authentication_header("proxy-user", "proxy-secret", true).second;
    size_t authorisedGets = 0;
    for (const auto& r : server_.received()) {
        EXPECT_EQ(r.target, url);
        if (r.method == "GET" && r.header("Proxy-Authorization") == credentials) ++authorisedGets;
    }
    // One GET with the right credentials: the package is fetched once after the login and not
    // again by another job.
    EXPECT_EQ(authorisedGets, 1u);
    const std::string log = Log();
    // One start and one resume, with no file deleted, show that the same job went on instead of
    // being thrown away and replaced.
    EXPECT_EQ(Count(log, "Starting the download for package"), 1u);
    EXPECT_EQ(Count(log, "Resuming package download"), 1u);
    EXPECT_EQ(Count(log, "Path for deleting file"), 0u);
    EXPECT_EQ(log.find("proxy-secret"), std::string::npos);
}

}  // namespace
