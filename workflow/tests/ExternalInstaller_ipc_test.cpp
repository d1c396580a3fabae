// The helper's external-installer slot as a real process, played by the
// parent harness: a recording installer program signed in a scratch bundle.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/MessageData.h"
#include "testing/harness/ParentHarness.h"
#include "testing/support/FixtureBundle.h"
#include "testing/support/ScratchDir.h"
#include "testing/support/Unprivileged.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Field(const std::string& data, const std::string& path) {
    std::string value;
    getMessageFieldValue(data, path, value);
    return value;
}

// The recorder's lines, "" when it did not run.
std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string Value(const std::vector<std::string>& lines, const std::string& key) {
    for (const auto& line : lines)
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return "";
}

std::vector<std::string> Arguments(const std::vector<std::string>& lines) {
    std::vector<std::string> args;
    for (const auto& line : lines)
        if (line.rfind("arg=", 0) == 0) args.push_back(line.substr(4));
    return args;
}

class ExternalInstaller : public ::testing::Test {
protected:
    ExternalInstaller()
        : root_("TRV_ROOT", scratch_ / "root"),
          home_("TRV_CONSOLE_HOME", scratch_ / "home"),
          record_("LF_EXTERNAL_RECORD", scratch_ / "out/record"),
          bundle_(scratch_.path()) {
        // Others may pass through (the de-elevated launch writes its record), never write.
        chmod(scratch_.path().c_str(), 0755);
        fs::create_directories(scratch_ / "out");
        chmod((scratch_ / "out").c_str(), 0777);
        lftest::WriteFile(scratch_ / "home/Library/Logs/qup.debug", "");
        bundle_.CopyFrom(lftest::BuiltProductBundle());
        Program(bundle_ / "products/Ext/recorder");
        bundle_.Write("products/Ext/data.txt", "beside the installer");
        bundle_.Write("products/Broken/run.sh", "#!/nonexistent/interpreter\n");
        chmod((bundle_ / "products/Broken/run.sh").c_str(), 0755);
        bundle_.Sign();
    }

    static void Program(const std::string& path) {
        fs::create_directories(fs::path(path).parent_path());
        fs::copy_file(LF_EXTERNAL_INSTALLER, path, fs::copy_options::overwrite_existing);
        chmod(path.c_str(), 0755);
    }

    std::string record() const { return scratch_ / "out/record"; }
    std::string recorder() const { return bundle_ / "products/Ext/recorder"; }
    std::string Log() const {
        return lftest::ReadFile(scratch_ / "home/Library/Logs/Lumenfield/Orvel/TarvoDownload/QVInstaller.log");
    }

    static std::string Install(const std::string& path, const std::string& arguments, const std::string& codes = "",
                               const std::string& location = "", const std::string& defaultDir = "") {
        return getMessageXMLForData({{"path", path},
                                     {"arguments", arguments},
                                     {"successExitCodes", codes},
                                     {"installLocation", location},
                                     {"installLanguage", "en_US"},
                                     {"platform", "osx10-64"},
                                     {"defaultInstallDir", defaultDir}});
    }

    // Sends the request and waits for its answer: the error code, or "" for success.
    std::string Run(const std::string& request) {
        const size_t done = harness_.answersNamed("thirdPartyInstallComplete").size();
        const size_t failed = harness_.answersNamed("thirdPartyInstallError").size();
        harness_.send("installThirdPartyProduct", request);
        for (int i = 0; i < 300; ++i) {
            if (harness_.answersNamed("thirdPartyInstallComplete").size() > done) return "";
            const auto errors = harness_.answersNamed("thirdPartyInstallError");
            if (errors.size() > failed) return Field(errors.back().data, "/messageData/errorData/errorCode");
            std::this_thread::sleep_for(50ms);
        }
        return "no answer";
    }

    lftest::ScratchDir scratch_;
    lftest::ScopedEnv root_;
    lftest::ScopedEnv home_;
    lftest::ScopedEnv record_;
    lftest::FixtureBundle bundle_;
    lftest::ParentHarness harness_;
};

TEST_F(ExternalInstaller, RunsTheSignedInstallerAndJudgesItsExitCode) {
    ASSERT_TRUE(harness_.start(bundle_.executable()));
    EXPECT_EQ(Run(Install(recorder(), "a#@#[installDir]#@#$(touch x);`id` 'q'#@#--exit=2", "0#@#2")), "");
    const auto lines = Lines(record());
    EXPECT_EQ(Arguments(lines), (std::vector<std::string>{"a", scratch_ / "root/Applications",
                                                          "$(touch x);`id` 'q'", "--exit=2"}));

    const struct {
        const char* arguments;
        const char* codes;
        const char* error;
    } cases[] = {
        {"--exit=1", "0#@#2", "1"},
        {"--exit=7", "", ""},
        {"--exit=0", "3", "0"},
        // A signal is no exit code: no success list accepts it.
        {"--signal=2", "0#@#2", "6"},
        {"--signal=2", "", "6"},
        {"--exit=130", "130", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(Run(Install(recorder(), c.arguments, c.codes, "/chosen")), c.error);
    }
    EXPECT_EQ(Value(Lines(record()), "arg"), "--exit=130");
    const std::string log = Log();
    EXPECT_NE(log.find("Failed to execute third party installer " + recorder() + " with return code 6"),
              std::string::npos);
    EXPECT_NE(log.find("Third party installer " + recorder() + " failed with exit code 1"), std::string::npos);
    EXPECT_NE(log.find("Third party installer " + recorder() + " failed with exit code 0"), std::string::npos);
}

TEST_F(ExternalInstaller, OnlyASignedProgramOfTheBundleRuns) {
    // Signed, but outside the bundle; and reached through a link from inside it.
    const std::string outside = scratch_ / "outside/recorder";
    Program(outside);
    fs::copy_file(recorder() + ".trvsig", outside + ".trvsig");
    fs::create_directory_symlink(scratch_ / "outside", bundle_ / "products/Link");
    // Unsigned, and signed but changed since.
    Program(bundle_ / "products/Ext/unsigned");
    Program(bundle_ / "products/Ext/changed");
    fs::copy_file(recorder() + ".trvsig", bundle_ / "products/Ext/changed.trvsig");
    std::ofstream(bundle_ / "products/Ext/changed", std::ios::app) << "x";
    ASSERT_TRUE(harness_.start(bundle_.executable()));

    for (const std::string& path : {outside, bundle_ / "products/Link/recorder", bundle_ / "products/Ext/unsigned",
                                    bundle_ / "products/Ext/changed", bundle_ / "products/Ext/missing",
                                    bundle_ / "products/../products/../outside/recorder"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(Run(Install(path, "--exit=0")), "1");
    }
    EXPECT_FALSE(fs::exists(record()));
    const std::string log = Log();
    EXPECT_NE(log.find("is not inside the bundle's products; not started."), std::string::npos);
    EXPECT_NE(log.find("is not code-signed; not started."), std::string::npos);

    // Signed and inside, but no program can start from it.
    EXPECT_EQ(Run(Install(bundle_ / "products/Broken/run.sh", "")), "3");
    EXPECT_NE(Log().find("Failed to execute third party installer " + bundle_ / "products/Broken/run.sh" +
                         " with return code 3"),
              std::string::npos);
    // A request that does not parse.
    EXPECT_EQ(Run("<messageData><path>"), "1");
}

TEST_F(ExternalInstaller, AsRootAUserOwnedBundleRunsFromAPrivateCopy) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    ASSERT_TRUE(harness_.start(bundle_.executable()));
    // Root-owned and closed to others: in place.
    EXPECT_EQ(Run(Install(recorder(), "--exit=0")), "");
    EXPECT_EQ(Value(Lines(record()), "exe"), recorder());

    // Owned by the user who downloaded it: a checked copy only root can reach.
    for (const auto& entry : fs::recursive_directory_iterator(bundle_.folder()))
        lchown(entry.path().c_str(), lftest::UnprivilegedUid(), lftest::UnprivilegedGid());
    lchown(bundle_.folder().c_str(), lftest::UnprivilegedUid(), lftest::UnprivilegedGid());
    fs::remove(record());
    EXPECT_EQ(Run(Install(recorder(), "--exit=0")), "");
    const auto lines = Lines(record());
    const std::string exe = Value(lines, "exe");
    EXPECT_EQ(exe.rfind("/tmp/lfexternal.", 0), 0u) << exe;
    EXPECT_EQ(exe.substr(exe.rfind('/')), "/recorder");
    EXPECT_EQ(Value(lines, "folder"), "0700 0");
    EXPECT_EQ(Value(lines, "euid"), "0");
    // Gone once the installer ended.
    EXPECT_FALSE(fs::exists(fs::path(exe).parent_path()));
}

TEST_F(ExternalInstaller, TheSuiteSamplesInstallerInstallsBelowTheScratchRoot) {
    lftest::FixtureBundle suite(scratch_.path(), "suite");
    suite.CopyFrom(lftest::BuiltSuiteBundle());
    ASSERT_TRUE(harness_.start(suite.executable()));
    // As the suite describes it: the default folder and the arguments hold tokens.
    EXPECT_EQ(Run(Install(suite / "products/SuiteHelper/install.sh", "--quiet#@#[installDir]", "0", "",
                          "[TarvoProgramFiles]/Suite Helper")),
              "");
    EXPECT_EQ(lftest::ReadFile(scratch_ / "root/Applications/Suite Helper/helper.txt"),
              lftest::ReadFile(suite / "products/SuiteHelper/helper.txt"));
}

TEST_F(ExternalInstaller, QuitDoesNotWaitForARunningInstaller) {
    ASSERT_TRUE(harness_.start(bundle_.executable()));
    harness_.send("installThirdPartyProduct", Install(recorder(), "--sleep-ms=8000"));
    for (int i = 0; i < 200 && !fs::exists(record()); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(fs::exists(record()));
    harness_.send("quit");
    EXPECT_EQ(harness_.waitForExit(5s), 0);
    EXPECT_TRUE(harness_.answersNamed("thirdPartyInstallComplete").empty());
}

TEST_F(ExternalInstaller, TheLaunchRunsAsTheConsoleUserWithoutWaiting) {
    const bool root = geteuid() == 0;
    lftest::ScopedEnv user("TRV_CONSOLE_USER", root ? "nobody" : "");
    // Installed products lie anywhere: the launch is not held to the bundle.
    const std::string installed = scratch_ / "root/Applications/Helper/recorder";
    Program(installed);
    ASSERT_TRUE(harness_.start(bundle_.executable()));
    harness_.send("launchThirdPartyProduct",
                  getMessageXMLForData({{"path", installed}, {"arguments", "x#@#--sleep-ms=3000"}}));
    ASSERT_TRUE(harness_.waitFor("thirdPartyLaunchComplete", 1, 2s));
    for (int i = 0; i < 100 && !fs::exists(record()); ++i) std::this_thread::sleep_for(50ms);
    const auto lines = Lines(record());
    EXPECT_EQ(Value(lines, "euid"), std::to_string(root ? lftest::UnprivilegedUid() : geteuid()));
    EXPECT_EQ(Arguments(lines), (std::vector<std::string>{"x", "--sleep-ms=3000"}));

    harness_.send("launchThirdPartyProduct", getMessageXMLForData("path", scratch_ / "missing"));
    ASSERT_TRUE(harness_.waitFor("thirdPartyLaunchError"));
    EXPECT_EQ(Field(harness_.answersNamed("thirdPartyLaunchError")[0].data, "/messageData/errorData/errorCode"), "1");
}

}  // namespace
