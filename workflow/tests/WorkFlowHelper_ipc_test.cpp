// The elevated helper as a real process: the signed bundle's Install run
// with --pipename=, played by the parent harness over the real pipes, with
// the project's install engine in the scratch root's QVBox.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "core/MessageData.h"
#include "installed/PlatformFamily.h"
#include "installed/QVDAXDB.h"
#include "testing/harness/ParentHarness.h"
#include "testing/support/FixtureBundle.h"
#include "testing/support/ScratchDir.h"
#include "testing/support/Unprivileged.h"
#include "workflow/tests/DaxPackageService.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

size_t Count(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
    return n;
}

std::string Field(const std::string& data, const std::string& path) {
    std::string value;
    getMessageFieldValue(data, path, value);
    return value;
}

std::string ErrorField(const std::string& data, const char* name) {
    return Field(data, std::string("/messageData/errorData/") + name);
}

std::string Driver(const std::string& version, const std::string& extra = "") {
    return "<DriverInfo><ProductInfo><KORRCode>LFSAMPLE</KORRCode><Name>Sample</Name><VerrinVersion>" + version +
           "</VerrinVersion><Platform>osx10-64</Platform><EsdDirectory>SampleProduct</EsdDirectory>"
           "<BaseVersion>1.0</BaseVersion>" +
           extra + "</ProductInfo></DriverInfo>";
}

std::string ProductRequest(const std::string& driver, const std::string& location,
                           const std::string& language = "en_US") {
    return getMessageXMLForData({{"driverXMLData", driver}, {"installLocation", location}, {"installLanguage", language}});
}

class HelperProcess : public ::testing::Test {
protected:
    HelperProcess()
        : root_("TRV_ROOT", scratch_ / "root"),
          home_("TRV_CONSOLE_HOME", scratch_ / "home"),
          bundle_(scratch_.path()) {
        // Others may pass through (a de-elevated launch), never write.
        chmod(scratch_.path().c_str(), 0755);
        lftest::WriteFile(scratch_ / "home/Library/Logs/qup.debug", "");
        bundle_.CopyFrom(lftest::BuiltProductBundle());
        // Payload files besides the signed description.
        bundle_.Write("products/SampleProduct/data/readme.txt", std::string(5000, 'r'));
        bundle_.Write("products/SampleProduct/data/more/notes.txt", "notes");
        bundle_.Write("products/SampleProduct/bin/launch.sh", "#!/bin/sh\nid -u > \"$LF_LAUNCH_OUT\"\n");
        chmod((bundle_ / "products/SampleProduct/bin/launch.sh").c_str(), 0755);
        bundle_.Sign();
        fs::create_directories(box());
    }

    std::string box() const { return scratch_ / "root/Library/Application Support/Tarvo/Tarvo Desktop Common/QVBox"; }
    std::string payload() const { return bundle_ / "products/SampleProduct"; }
    std::string apps() const { return scratch_ / "root/Applications"; }

    void InstallEngine() const {
        fs::copy_file(LF_QVIM_LIBRARY, box() + "/QVIM.dylib", fs::copy_options::overwrite_existing);
        fs::copy_file(std::string(LF_QVIM_LIBRARY) + ".trvsig", box() + "/QVIM.dylib.trvsig",
                      fs::copy_options::overwrite_existing);
    }

    void WriteUpdateList(const std::string& body) const { lftest::WriteFile(box() + "/QVIMUpdates.xml", body); }

    std::string Log() const {
        return lftest::ReadFile(scratch_ / "home/Library/Logs/Lumenfield/Orvel/TarvoDownload/QVInstaller.log");
    }

    bool Start() { return harness_.start(bundle_.executable()); }

    // The status daxDbGetProductInstallStatus answers (3: not recorded).
    static QVInstallStatus Status(const std::string& version) {
        void* session = nullptr;
        if (daxDbCreateSession(&session, kDBOpenReadOnly) != 0) return kQVInstallStatusUnknown;
        QVInstallStatus status = kQVInstallStatusUnknown;
        daxDbGetProductInstallStatus(session, "LFSAMPLE", version.c_str(),
                                     DAXWrapper::PlatformToProcessorFamily("osx10-64"), &status);
        daxDbCloseSession(session);
        return status;
    }

    static bool SameTree(const std::string& a, const std::string& b) {
        return system(("diff -r '" + a + "' '" + b + "' >/dev/null 2>&1").c_str()) == 0;
    }

    static bool Empty(const std::string& folder) {
        return !fs::exists(folder) || fs::is_empty(folder);
    }

    lftest::ScratchDir scratch_;
    lftest::ScopedEnv root_;
    lftest::ScopedEnv home_;
    lftest::FixtureBundle bundle_;
    lftest::ParentHarness harness_;
};

TEST_F(HelperProcess, QuitEndsTheHelperWithZero) {
    ASSERT_TRUE(Start());
    harness_.send("quit");
    EXPECT_EQ(harness_.waitForExit(2s), 0);
    EXPECT_TRUE(harness_.answers().empty());
    EXPECT_EQ(Count(Log(), "is not built yet"), 0u);
}

TEST_F(HelperProcess, RequestsThatDoNotRun) {
    ASSERT_TRUE(Start());
    // Names are compared exactly.
    harness_.send("InstallQVProduct", ProductRequest(Driver("1.2.0"), apps() + "/X"));
    harness_.send("CancelQVProduct");
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(harness_.answers().empty());

    const struct {
        const char* data;
        const char* line;
    } cases[] = {
        {"not xml", "Failed to launch self from QVBox due to incorrect launch arguments."},
        {"<messageData><pipename>../x</pipename></messageData>", "Failed to launch self from QVBox."},
    };
    size_t n = 0;
    for (const auto& c : cases) {
        harness_.send("launchSelfFromQVBox", c.data);
        ASSERT_TRUE(harness_.waitFor("launchSelfError", ++n, 5s)) << c.data;
        const std::string data = harness_.answersNamed("launchSelfError").back().data;
        EXPECT_EQ(ErrorField(data, "errorCode"), "1");
        EXPECT_EQ(ErrorField(data, "isResumable"), "false");
        EXPECT_GE(Count(Log(), c.line), 1u) << c.data;
    }
}

TEST_F(HelperProcess, StartsTheSignedCopyInTheBox) {
    // The copy in the box takes the pipes its parent made for it.
    fs::copy(bundle_.app(), box() + "/Install.app", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    ASSERT_TRUE(Start());
    lftest::ParentHarness copy;
    ASSERT_TRUE(copy.prepare());
    harness_.send("launchSelfFromQVBox",
                  getMessageXMLForData({{"pipename", copy.pipeName()}, {"sourceFolder", bundle_.folder()}}));
    ASSERT_TRUE(harness_.waitFor("launchedSelfFromQVBoxSuccessful", 1, 10s)) << Log();
    ASSERT_TRUE(copy.connect());
    copy.send("cancelQVProduct");
    EXPECT_TRUE(copy.waitFor("qvCancelComplete"));
    EXPECT_GE(Count(Log(), "sourcePath for parent ESD " + bundle_.folder()), 1u);

    if (geteuid() != 0) return;
    // As root, a copy that others could have changed is not started.
    chmod(box().c_str(), 0777);
    lftest::ParentHarness refused;
    ASSERT_TRUE(refused.prepare());
    harness_.send("launchSelfFromQVBox", getMessageXMLForData("pipename", refused.pipeName()));
    ASSERT_TRUE(harness_.waitFor("launchSelfError"));
    EXPECT_EQ(Count(Log(), "Failed to launch self from QVBox."), 1u);
    chmod(box().c_str(), 0755);
}

TEST_F(HelperProcess, InstallsThroughTheEngine) {
    InstallEngine();
    ASSERT_TRUE(Start());
    const std::string location = apps() + "/Chosen";
    lftest::WriteFile(location + "/stale.txt", "x");
    fs::remove(location + "/stale.txt");
    harness_.send("installQVProduct",
                  ProductRequest(lftest::ReadFile(bundle_ / "products/driver.xml"), location));
    ASSERT_TRUE(harness_.waitFor("qvInstallComplete")) << Log();
    const auto progress = harness_.answersNamed("qvInstallProgress");
    ASSERT_GE(progress.size(), 3u);
    double last = -1;
    for (const auto& p : progress) {
        const double percent = std::stod(Field(p.data, "/messageData/progressPercentage"));
        EXPECT_GE(percent, last);
        last = percent;
        EXPECT_NE(Field(p.data, "/messageData/QVProgress/currentFile"), "");
    }
    EXPECT_EQ(last, 100.0);
    EXPECT_EQ(harness_.answers().size(), progress.size() + 1);
    EXPECT_TRUE(SameTree(payload(), location));
    EXPECT_EQ(Status("1.2.0"), 1u);
    const std::string log = Log();
    EXPECT_EQ(Count(log, "zqim_UserAction: operation 'install', mode 1, field 7 set, field 9 set"), 1u) << log;

    // Without location and language the engine gets null fields and installs
    // below the Applications folder.
    harness_.send("installQVProduct", ProductRequest(Driver("1.2.5"), "", ""));
    ASSERT_TRUE(harness_.waitFor("qvInstallComplete", 2));
    EXPECT_EQ(Count(Log(), "zqim_UserAction: operation 'install', mode 1, field 7 null, field 9 null"), 1u);
    EXPECT_TRUE(SameTree(payload(), apps() + "/Sample"));
    EXPECT_EQ(Status("1.2.5"), 1u);

    // The name, and so the default folder, is the signed description's, not the request's.
    std::string renamed = Driver("1.2.6");
    renamed.replace(renamed.find("<Name>Sample</Name>"), std::string("<Name>Sample</Name>").size(),
                    "<Name>../../Planted</Name>");
    harness_.send("installQVProduct", ProductRequest(renamed, "", ""));
    ASSERT_TRUE(harness_.waitFor("qvInstallComplete", 3));
    EXPECT_TRUE(SameTree(payload(), apps() + "/Sample"));
    EXPECT_FALSE(fs::exists(scratch_ / "Planted"));
}

TEST_F(HelperProcess, ResumableErrorThenRetry) {
    InstallEngine();
    ASSERT_TRUE(Start());
    const std::string location = apps() + "/ReadOnly";
    fs::create_directories(location);
    chmod(location.c_str(), 0555);
    harness_.send("installQVProduct", ProductRequest(Driver("1.2.0"), location));
    ASSERT_TRUE(harness_.waitFor("qvInstallError"));
    const std::string error = harness_.answersNamed("qvInstallError")[0].data;
    EXPECT_EQ(ErrorField(error, "isResumable"), "true");
    EXPECT_EQ(ErrorField(error, "errorCode"), "3001");
    EXPECT_NE(ErrorField(error, "moreInfoLink"), "");
    EXPECT_NE(Field(error, "/messageData/errorData/errorDetail"), "");
    EXPECT_NE(Field(error, "/messageData/errorData/errorDetail").find("<installLocation>" + location),
              std::string::npos);
    EXPECT_EQ(Status("1.2.0"), kQVInstallStatusUnknown);

    chmod(location.c_str(), 0755);
    harness_.send("retryQVProduct", getMessageXMLForData("driverXMLData", Driver("1.2.0")));
    ASSERT_TRUE(harness_.waitFor("qvInstallComplete"));
    EXPECT_EQ(harness_.answersNamed("qvInstallError").size(), 1u);
    EXPECT_EQ(Count(Log(), "operation 'retryv2'"), 1u);
    EXPECT_TRUE(SameTree(payload(), location));
    EXPECT_EQ(Status("1.2.0"), 1u);
}

TEST_F(HelperProcess, QuitWhileTheEngineWaitsAfterAnErrorEndsTheHelper) {
    InstallEngine();
    ASSERT_TRUE(Start());
    const std::string location = apps() + "/Waiting";
    fs::create_directories(location);
    chmod(location.c_str(), 0555);
    harness_.send("installQVProduct", ProductRequest(Driver("1.2.0"), location));
    ASSERT_TRUE(harness_.waitFor("qvInstallError"));
    harness_.send("quit");
    EXPECT_EQ(harness_.waitForExit(5s), 0);
    EXPECT_EQ(harness_.answers().size(), 1u) << harness_.answers().back().name;
    EXPECT_EQ(Status("1.2.0"), kQVInstallStatusUnknown);
}

// A large file moves the bar while it is copied: a report at each further
// whole percent of the payload's bytes, none twice.
TEST_F(HelperProcess, ReportsProgressInsideALargeFile) {
    InstallEngine();
    bundle_.Write("products/SampleProduct/data/large.bin", std::string(4 << 20, 'L'));
    bundle_.Sign();  // the package's seal covers the new file
    ASSERT_TRUE(Start());
    harness_.send("installQVProduct", ProductRequest(Driver("1.2.0"), apps() + "/Large"));
    ASSERT_TRUE(harness_.waitFor("qvInstallComplete"));
    const auto progress = harness_.answersNamed("qvInstallProgress");
    EXPECT_GE(progress.size(), 50u);
    double last = -1;
    for (const auto& p : progress) {
        const double percent = std::stod(Field(p.data, "/messageData/progressPercentage"));
        EXPECT_GT(percent, last);
        last = percent;
    }
    EXPECT_EQ(last, 100.0);
}

TEST_F(HelperProcess, CancelDuringTheCopyRemovesWhatWasCopied) {
    InstallEngine();
    lftest::ScopedEnv pause("TRV_QVIM_PAUSE_MS", "400");
    ASSERT_TRUE(Start());
    // No engine loaded yet: the answer comes at once, and only once.
    harness_.send("cancelQVProduct");
    ASSERT_TRUE(harness_.waitFor("qvCancelComplete", 1, 2s));

    const std::string location = apps() + "/Cancelled";
    harness_.send("installQVProduct", ProductRequest(Driver("1.2.0"), location));
    ASSERT_TRUE(harness_.waitFor("qvInstallProgress"));
    harness_.send("cancelQVProduct");
    ASSERT_TRUE(harness_.waitFor("qvCancelComplete", 2));
    // The flag is set: the engine is not asked again.
    harness_.send("cancelQVProduct");
    ASSERT_TRUE(harness_.waitFor("qvCancelComplete", 3, 2s));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(harness_.answersNamed("qvInstallComplete").empty());
    EXPECT_EQ(harness_.answersNamed("qvCancelComplete").size(), 3u);
    EXPECT_EQ(Count(Log(), "zqim_UserAction: operation 'cancel'"), 1u);
    EXPECT_TRUE(Empty(location));
    EXPECT_EQ(Status("1.2.0"), kQVInstallStatusUnknown);
}

TEST_F(HelperProcess, UpdatesAndUninstall) {
    InstallEngine();
    ASSERT_TRUE(Start());
    const std::string location = apps() + "/Updated";
    harness_.send("installQVProduct", ProductRequest(Driver("1.2.0"), location));
    ASSERT_TRUE(harness_.waitFor("qvInstallComplete"));

    const std::string check = getMessageXMLForData({{"driverXMLData", Driver("1.2.0")}, {"installLanguage", "en_US"}});
    WriteUpdateList("<QVIMUpdates updatesEnabled=\"false\"/>");
    harness_.send("getAvailableUpdate", check);
    ASSERT_TRUE(harness_.waitFor("noUpdateAvailable"));
    EXPECT_EQ(Count(Log(), "operation 'checkForUpdate'"), 0u);

    const std::string offered = scratch_ / "offer";
    lftest::WriteFile(offered + "/data/readme.txt", "version two");
    lftest::WriteFile(offered + "/new.txt", "new");
    WriteUpdateList("<QVIMUpdates><Offer KORRCode=\"LFSAMPLE\" BaseVersion=\"1.0\" VerrinVersion=\"1.3.0\" Payload=\"" +
                    offered + "\" Description=\"Fixes &amp; more\"/></QVIMUpdates>");
    const size_t before = harness_.answersNamed("qvInstallProgress").size();
    harness_.send("getAvailableUpdate", check);
    ASSERT_TRUE(harness_.waitFor("updateIsAvailable"));
    EXPECT_EQ(harness_.answersNamed("qvInstallProgress").size(), before);
    EXPECT_EQ(Count(Log(), "operation 'checkForUpdate'"), 1u);
    const std::string offer = Field(harness_.answersNamed("updateIsAvailable")[0].data, "/messageData/updateInfo");
    EXPECT_EQ(offer,
              "<DriverInfo><ProductInfo><KORRCode>LFSAMPLE</KORRCode><Name>Sample</Name><VerrinVersion>1.3.0"
              "</VerrinVersion><Platform>osx10-64</Platform><BaseVersion>1.0</BaseVersion><Description>Fixes "
              "&amp; more</Description></ProductInfo></DriverInfo>");

    harness_.send("installQVUpdate", ProductRequest(offer, ""));
    ASSERT_TRUE(harness_.waitFor("qvInstallComplete", 2));
    EXPECT_EQ(Count(Log(), "operation 'update', mode 4"), 1u);
    EXPECT_EQ(Status("1.3.0"), 1u);
    EXPECT_EQ(Status("1.2.0"), kQVInstallStatusUnknown);
    EXPECT_TRUE(SameTree(offered, location));

    harness_.send("uninstallQVProduct", ProductRequest(offer, ""));
    ASSERT_TRUE(harness_.waitFor("qvUninstallComplete"));
    EXPECT_EQ(Status("1.3.0"), kQVInstallStatusUnknown);
    EXPECT_FALSE(fs::exists(location));

    harness_.send("uninstallQVProduct", ProductRequest(Driver("9.9.9"), ""));
    ASSERT_TRUE(harness_.waitFor("qvUninstallError"));
    EXPECT_EQ(ErrorField(harness_.answersNamed("qvUninstallError")[0].data, "isResumable"), "false");
    harness_.send("cancelQVProduct");
    ASSERT_TRUE(harness_.waitFor("qvCancelComplete"));
    EXPECT_TRUE(harness_.answersNamed("qvUninstallComplete").size() == 1u);
}

TEST_F(HelperProcess, LibraryChecksRefuseWithCode501) {
    ASSERT_TRUE(Start());
    const std::string location = apps() + "/Refused";
    auto refused = [&](size_t n, const std::string& line) {
        harness_.send("installQVProduct", ProductRequest(Driver("1.2.0"), location));
        ASSERT_TRUE(harness_.waitFor("qvInstallError", n)) << line;
        EXPECT_EQ(ErrorField(harness_.answersNamed("qvInstallError").back().data, "errorCode"), "501") << line;
        EXPECT_GE(Count(Log(), line), 1u) << line;
        EXPECT_TRUE(Empty(location));
    };
    refused(1, "Failed to load QVIM library at path: '" + box() + "/QVIM.dylib'");

    InstallEngine();
    {
        std::fstream f(box() + "/QVIM.dylib", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(4096);
        f.put('\x5A');
    }
    refused(2, "its code signature is not valid");

    if (geteuid() == 0) {
        InstallEngine();
        chmod(fs::path(box()).parent_path().c_str(), 0777);
        refused(3, "from a folder that others can change");
        chmod(fs::path(box()).parent_path().c_str(), 0755);
    }
    EXPECT_EQ(Count(Log(), "zqim_"), 0u);
    EXPECT_EQ(Status("1.2.0"), kQVInstallStatusUnknown);
}

TEST_F(HelperProcess, ConflictingProcesses) {
    InstallEngine();
    lftest::ScopedEnv pause("TRV_QVIM_CHECK_PAUSE_MS", "700");
    const std::string name = "lfconflict" + std::to_string(getpid());
    fs::copy_file("/bin/sleep", scratch_ / name);
    const pid_t running = fork();
    if (running == 0) {
        const std::string path = scratch_ / name;
        execl(path.c_str(), path.c_str(), "60", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_TRUE(Start());
    const std::string request = "<ConflictingProcesses><ConflictingProcess>" + name +
                                "</ConflictingProcess><ConflictingProcess>lfnotrunning" + std::to_string(getpid()) +
                                "</ConflictingProcess></ConflictingProcesses>";
    harness_.send("checkConflictingProcess", request);
    ASSERT_TRUE(harness_.waitFor("conflictingProcessRunning"));
    EXPECT_EQ(harness_.answersNamed("conflictingProcessRunning")[0].data,
              "<messageData><errorData><conflictingProcesses><process>" + name +
                  "</process></conflictingProcesses></errorData></messageData>");
    kill(running, SIGKILL);
    int status = 0;
    waitpid(running, &status, 0);
    harness_.send("checkConflictingProcess", request);
    ASSERT_TRUE(harness_.waitFor("conflictingProcessNotRunning"));

    // A cancel during the check is answered once the check has ended.
    harness_.send("checkConflictingProcess", request);
    std::this_thread::sleep_for(200ms);
    const auto asked = lftest::ParentHarness::Clock::now();
    harness_.send("cancelQVProduct");
    ASSERT_TRUE(harness_.waitFor("qvCancelComplete"));
    EXPECT_GE(harness_.answersNamed("qvCancelComplete")[0].at - asked, 300ms);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(harness_.answersNamed("conflictingProcessNotRunning").size(), 1u);
}

TEST_F(HelperProcess, LaunchRunsTheProductAsTheConsoleUser) {
    InstallEngine();
    const std::string out = scratch_ / "launched/uid";
    fs::create_directories(fs::path(out).parent_path());
    chmod(fs::path(out).parent_path().c_str(), 0777);
    lftest::ScopedEnv where("LF_LAUNCH_OUT", out);
    const bool root = geteuid() == 0;
    lftest::ScopedEnv user("TRV_CONSOLE_USER", root ? "nobody" : "");
    ASSERT_TRUE(Start());
    const std::string driver = Driver("1.2.0", "<AppLaunch>bin/launch.sh</AppLaunch>");
    harness_.send("installQVProduct", ProductRequest(driver, apps() + "/Launchable"));
    ASSERT_TRUE(harness_.waitFor("qvInstallComplete"));
    harness_.send("launchQVProduct", getMessageXMLForData("driverXMLData", driver));
    ASSERT_TRUE(harness_.waitFor("qvLaunchComplete"));
    for (int i = 0; i < 100 && lftest::ReadFile(out).empty(); ++i) std::this_thread::sleep_for(50ms);
    const uid_t expected = root ? lftest::UnprivilegedUid() : getuid();
    EXPECT_EQ(lftest::ReadFile(out), std::to_string(expected) + "\n");

    harness_.send("launchQVProduct", getMessageXMLForData("driverXMLData", Driver("7.7.7")));
    ASSERT_TRUE(harness_.waitFor("qvLaunchError"));
}

TEST_F(HelperProcess, RequestDataThatDoesNotParseNeverReachesTheLog) {
    InstallEngine();
    ASSERT_TRUE(Start());
    const struct {
        const char* request;
        const char* answer;
        const char* data;
    } cases[] = {
        {"installQVProduct", "qvInstallError", "<messageData><ProxyPassword>s3cret</ProxyPassword>"},
        {"getAvailableUpdate", "qvCheckForUpdateError",
         "<messageData><userAuthenticationToken>t0ken</userAuthenticationToken>"},
        {"checkConflictingProcess", "qvInstallError", "<x><ProxyPassword>s3cret</ProxyPassword>"},
        {"launchSelfFromQVBox", "launchSelfError", "<a><userAuthenticationToken>t0ken</userAuthenticationToken>"},
    };
    std::map<std::string, size_t> seen;
    for (const auto& c : cases) {
        harness_.send(c.request, c.data);
        ASSERT_TRUE(harness_.waitFor(c.answer, ++seen[c.answer])) << c.request;
        EXPECT_EQ(ErrorField(harness_.answersNamed(c.answer).back().data, "errorCode"), "1") << c.request;
    }
    harness_.send("quit");
    EXPECT_EQ(harness_.waitForExit(5s), 0);
    const std::string log = Log();
    EXPECT_EQ(Count(log, "s3cret"), 0u);
    EXPECT_EQ(Count(log, "t0ken"), 0u);
    EXPECT_GE(Count(log, "Failed to parse XML: <"), 2u) << log;
}

// The desktop application's download road in the helper process: the
// application list and the library's package from the local package service,
// the downloaded library loaded and run, and its working folder gone.
TEST_F(HelperProcess, DownloadsAndInstallsTheDesktopApplication) {
    daxtest::PackageService service;
    lftest::ScopedEnv script("LF_SCRIPTED_DAX", scratch_ / "script");
    lftest::ScopedEnv data("LF_SCRIPTED_DAX_DATA", scratch_ / "data.xml");
    lftest::WriteFile(scratch_ / "script", "progress 30\nstatus 6\n");
    ASSERT_TRUE(Start());
    harness_.send("downloadAndInstallOrvel", service.request());
    ASSERT_TRUE(harness_.waitFor("orvelInstallComplete", 1, 30s)) << Log();
    std::vector<std::string> names;
    for (const auto& answer : harness_.answers()) names.push_back(answer.name);
    EXPECT_EQ(names, (std::vector<std::string>{"orvelInstallProgress", "orvelInstallProgress", "orvelInstallComplete"}));
    EXPECT_EQ(Field(harness_.answersNamed("orvelInstallProgress").back().data, "/messageData/progressPercentage"),
              "100.000000");
    EXPECT_EQ(service.gets("applications.xml"), 1u);
    EXPECT_EQ(service.gets("dax.zip"), 1u);
    EXPECT_NE(lftest::ReadFile(scratch_ / "data.xml").find("skipZIM"), std::string::npos);
    const std::string log = Log(), marker = "Loaded DAX successfully from path: ";
    const size_t at = log.find(marker);
    ASSERT_NE(at, std::string::npos) << log;
    const fs::path library = log.substr(at + marker.size(), log.find('\n', at) - at - marker.size());
    EXPECT_EQ(library.parent_path().parent_path().parent_path(), "/tmp");
    EXPECT_FALSE(fs::exists(library.parent_path().parent_path()));

    // An application list the service cannot find: the package manager's 404 as the helper's code.
    lftest::Fault missing;
    missing.status = 404;
    service.server().setFault("/cdn/applications.xml", missing);
    harness_.send("downloadAndInstallOrvel", service.request());
    ASSERT_TRUE(harness_.waitFor("orvelInstallError", 1, 30s));
    EXPECT_EQ(ErrorField(harness_.answersNamed("orvelInstallError").back().data, "errorCode"), "213");
}

}  // namespace
