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

// A ThirdParty product of the fixture's suite description: its package
// folder below products/, its program there, its arguments and codes.
struct ThirdPartyProduct {
    const char* name;
    const char* folder;
    const char* program;
    std::vector<std::string> arguments;
    std::vector<std::string> codes;
};

const ThirdPartyProduct kProducts[] = {
    {"Ext Tokens", "Ext", "recorder", {"a", "[installDir]", "$(touch x);`id` 'q'", "--exit=2"}, {"0", "2"}},
    {"Ext Fails", "Ext", "recorder", {"--exit=1"}, {"0", "2"}},
    {"Ext Any Code", "Ext", "recorder", {"--exit=7"}, {}},
    {"Ext Zero Fails", "Ext", "recorder", {"--exit=0"}, {"3"}},
    {"Ext Signal", "Ext", "recorder", {"--signal=2"}, {"0", "2"}},
    {"Ext Signal Any Code", "Ext", "recorder", {"--signal=2"}, {}},
    {"Ext Exit 130", "Ext", "recorder", {"--exit=130"}, {"130"}},
    {"Ext Plain", "Ext", "recorder", {"--exit=0"}, {"0"}},
    {"Ext Sleeps", "Ext", "recorder", {"--sleep-ms=8000"}, {}},
    {"Broken", "Broken", "run.sh", {}, {}},
};

std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    return out;
}

std::string SuiteDescription() {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SuiteInfo><SuiteName>Fixture Suite</SuiteName>"
        "<VerrinVersion>1.0</VerrinVersion><IsZQDRequired>false</IsZQDRequired><ProductInfos>";
    for (const ThirdPartyProduct& p : kProducts) {
        xml += std::string("<ProductInfo><Name>") + p.name + "</Name><InstallerType>ThirdParty</InstallerType>"
               "<InstallData><ThirdPartyData><VerrinVersion>1.0</VerrinVersion><Platform>osx10-64</Platform>"
               "<EsdDirectory>./products/" + p.folder + "/</EsdDirectory><InstallCommand><Path>" + p.program +
               "</Path><Arguments>";
        for (const std::string& a : p.arguments) xml += "<Argument>" + Escaped(a) + "</Argument>";
        xml += "</Arguments><SuccessExitCodes>";
        for (const std::string& c : p.codes) xml += "<ExitCode>" + c + "</ExitCode>";
        // One package folder a line, as the build's signing reads them.
        xml += "</SuccessExitCodes></InstallCommand></ThirdPartyData></InstallData></ProductInfo>\n";
    }
    return xml + "</ProductInfos></SuiteInfo>\n";
}

std::string Joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : "#@#") + item;
    return out;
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
        bundle_.CopyFrom(lftest::BuiltSuiteBundle());
        bundle_.Write("products/SuiteInfo.xml", SuiteDescription());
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
                               const std::string& location = "", const std::string& language = "en_US") {
        return getMessageXMLForData({{"path", path},
                                     {"arguments", arguments},
                                     {"successExitCodes", codes},
                                     {"installLocation", location},
                                     {"installLanguage", language},
                                     {"platform", "osx10-64"},
                                     {"defaultInstallDir", ""}});
    }
    // The request the parent sends for a described product.
    std::string Described(const char* name, const std::string& location = "") const {
        for (const auto& p : kProducts)
            if (std::string(p.name) == name)
                return Install(bundle_ / (std::string("products/") + p.folder + "/" + p.program), Joined(p.arguments),
                               Joined(p.codes), location);
        return "";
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
    EXPECT_EQ(Run(Described("Ext Tokens")), "") << Log();
    const auto lines = Lines(record());
    EXPECT_EQ(Arguments(lines), (std::vector<std::string>{"a", scratch_ / "root/Applications",
                                                          "$(touch x);`id` 'q'", "--exit=2"}));

    const std::string chosen = scratch_ / "chosen";
    const struct {
        const char* product;
        const char* error;
    } cases[] = {
        {"Ext Fails", "1"},
        {"Ext Any Code", ""},
        {"Ext Zero Fails", "0"},
        // A signal is no exit code: no success list accepts it.
        {"Ext Signal", "6"},
        {"Ext Signal Any Code", "6"},
        {"Ext Exit 130", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.product);
        EXPECT_EQ(Run(Described(c.product, chosen)), c.error);
    }
    EXPECT_EQ(Value(Lines(record()), "arg"), "--exit=130");
    const std::string log = Log();
    EXPECT_NE(log.find("Failed to execute third party installer " + recorder() + " with return code 6"),
              std::string::npos);
    EXPECT_NE(log.find("Third party installer " + recorder() + " failed with exit code 1"), std::string::npos);
    EXPECT_NE(log.find("Third party installer " + recorder() + " failed with exit code 0"), std::string::npos);
}

TEST_F(ExternalInstaller, OnlyTheSignedCommandOfTheSuiteRuns) {
    // Signed, but outside the bundle; reached through a link from inside it;
    // in the package but named by no install command.
    const std::string outside = scratch_ / "outside/recorder";
    Program(outside);
    if (fs::exists(recorder() + ".trvsig")) fs::copy_file(recorder() + ".trvsig", outside + ".trvsig");
    fs::create_directory_symlink(scratch_ / "outside", bundle_ / "products/Link");
    ASSERT_TRUE(harness_.start(bundle_.executable()));

    const struct {
        std::string path, arguments, codes, language;
    } cases[] = {
        {outside, "--exit=0", "0", "en_US"},
        {bundle_ / "products/Link/recorder", "--exit=0", "0", "en_US"},
        {bundle_ / "products/Ext/data.txt", "--exit=0", "0", "en_US"},
        {bundle_ / "products/Ext/../Ext/recorder", "--exit=0", "0", "en_US"},
        {bundle_ / "products/Ext/missing", "--exit=0", "0", "en_US"},
        // The signed program with arguments, codes or a language of the request's own.
        {recorder(), "--exit=0#@#--more", "0", "en_US"},
        {recorder(), "--exit=0", "0#@#1", "en_US"},
        {recorder(), "--exit=0", "0", "[installDir]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + c.arguments + " " + c.codes + " " + c.language);
        EXPECT_EQ(Run(Install(c.path, c.arguments, c.codes, "", c.language)), "1");
    }
    EXPECT_FALSE(fs::exists(record()));

    // A package changed since it was sealed runs nothing of it.
    lftest::WriteFile(bundle_ / "products/Ext/planted.sh", "#!/bin/sh\n");
    EXPECT_EQ(Run(Described("Ext Plain")), "1");
    EXPECT_FALSE(fs::exists(record()));
    fs::remove(bundle_ / "products/Ext/planted.sh");
    EXPECT_EQ(Run(Described("Ext Plain")), "");

    // Signed and sealed, but no program can start from it.
    EXPECT_EQ(Run(Described("Broken")), "3");
    // A request that does not parse.
    EXPECT_EQ(Run("<messageData><path>"), "1");
}

TEST_F(ExternalInstaller, AsRootAUserOwnedBundleRunsFromAPrivateCopy) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    ASSERT_TRUE(harness_.start(bundle_.executable()));
    // Root-owned and closed to others: in place.
    EXPECT_EQ(Run(Described("Ext Plain")), "");
    EXPECT_EQ(Value(Lines(record()), "exe"), recorder());

    // Owned by the user who downloaded it: a checked copy only root can reach.
    for (const auto& entry : fs::recursive_directory_iterator(bundle_.folder()))
        lchown(entry.path().c_str(), lftest::UnprivilegedUid(), lftest::UnprivilegedGid());
    lchown(bundle_.folder().c_str(), lftest::UnprivilegedUid(), lftest::UnprivilegedGid());
    fs::remove(record());
    EXPECT_EQ(Run(Described("Ext Plain")), "");
    const auto lines = Lines(record());
    const std::string exe = Value(lines, "exe");
    EXPECT_EQ(exe.rfind("/tmp/lfverified.", 0), 0u) << exe;
    EXPECT_EQ(exe.substr(exe.rfind('/')), "/recorder");
    EXPECT_EQ(Value(lines, "euid"), "0");
    // Gone once the installer ended.
    EXPECT_FALSE(fs::exists(fs::path(exe).parent_path()));
}

TEST_F(ExternalInstaller, TheSuiteSamplesInstallerInstallsBelowTheScratchRoot) {
    lftest::FixtureBundle suite(scratch_.path(), "suite");
    suite.CopyFrom(lftest::BuiltSuiteBundle());
    ASSERT_TRUE(harness_.start(suite.executable()));
    // As the suite describes it: the signed default folder and arguments hold tokens.
    EXPECT_EQ(Run(Install(suite / "products/SuiteHelper/install.sh", "--quiet#@#[installDir]", "0")), "");
    EXPECT_EQ(lftest::ReadFile(scratch_ / "root/Applications/Suite Helper/helper.txt"),
              lftest::ReadFile(suite / "products/SuiteHelper/helper.txt"));
}

TEST_F(ExternalInstaller, QuitDoesNotWaitForARunningInstaller) {
    ASSERT_TRUE(harness_.start(bundle_.executable()));
    harness_.send("installThirdPartyProduct", Described("Ext Sleeps"));
    for (int i = 0; i < 200 && !fs::exists(record()); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(fs::exists(record()));
    harness_.send("quit");
    EXPECT_EQ(harness_.waitForExit(5s), 0);
    EXPECT_TRUE(harness_.answersNamed("thirdPartyInstallComplete").empty());
    // The installer ended with the helper: no process runs its program.
    const std::string exe = Value(Lines(record()), "exe");
    ASSERT_FALSE(exe.empty());
    bool running = false;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::error_code ec;
        running = running || fs::read_symlink(entry.path() / "exe", ec) == exe;
    }
    EXPECT_FALSE(running) << exe;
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
