#include "core/TempCopyRelaunch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "core/ProxyCredentialHandoff.h"
#include "testing/support/FixtureBundle.h"
#include "installed/tests/DaxTestSupport.h"
#include "testing/support/ScratchDir.h"
#include "utils/CommandLineParser.h"
#include "utils/QVBSUtils.h"

namespace {

namespace fs = std::filesystem;

size_t Count(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
    return n;
}

// A folder outside the temporary folder whose name merely contains "tmp".
class OutsideTemp {
public:
    OutsideTemp() {
        // The build tree itself may sit under /tmp (a checkout there): then /var/tmp.
        std::string base = std::string(LF_BINARY_DIR) + "/core/fixtures";
        if (base.rfind("/tmp/", 0) == 0 || base.rfind("/private/tmp/", 0) == 0) base = "/var/tmp/lf-fixtures";
        fs::create_directories(base);
        std::string pattern = base + "/tmpfiles-XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~OutsideTemp() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

class RelaunchTest : public ::testing::Test {
protected:
    RelaunchTest() : home_("TRV_CONSOLE_HOME", homeDir_.path()) {
        lftest::WriteFile(homeDir_ / "Library/Logs/qup.debug", "");
        root_.seedDax(
            "INSERT INTO product_installation_info VALUES ('X', '7.1', '32Bit', 1);"
            "INSERT INTO product_installation_meta_info VALUES ('X', 'Y', '32Bit', 'LatestInstalledVersion', '7.1');"
            "INSERT INTO product_installation_meta_info VALUES ('X', '7.1', '32Bit', 'Name', 'ProductX');");
    }

    std::string Log() const {
        return lftest::ReadFile(homeDir_ / "Library/Logs/Lumenfield/Orvel/TarvoDownload/QVInstaller.log");
    }

    // The arguments the first process started the copy with, in order.
    static std::vector<std::string> LaunchArguments(const std::string& log, std::string& executable) {
        std::smatch m;
        std::regex at("Launch Process at path (\\S+)");
        if (std::regex_search(log, m, at)) executable = m[1];
        std::vector<std::string> args;
        std::regex arg("Launch Process With Arg (\\d+) : (\\S*)");
        for (auto it = std::sregex_iterator(log.begin(), log.end(), arg); it != std::sregex_iterator(); ++it) {
            EXPECT_EQ(std::stoul((*it)[1]), args.size());
            args.push_back((*it)[2]);
        }
        return args;
    }

    // The real start-up and relaunch with the workflow doubles: what follows
    // the relaunch is not under test here.
    static void WithWorkflowDoubles(const lftest::FixtureBundle& b) {
        fs::copy_file(LF_INSTALL_WITH_WORKFLOW_DOUBLE, b.executable(), fs::copy_options::overwrite_existing);
        b.Sign();
    }

    lftest::ScratchDir homeDir_;
    lftest::ScopedEnv home_;
    daxtest::ScratchRoot root_;
};

TEST_F(RelaunchTest, UninstallRunsFromAMarkedCopyThatDeletesItself) {
    OutsideTemp outside;
    lftest::FixtureBundle b(outside.path());
    WithWorkflowDoubles(b);
    lftest::ProgramRun r =
        b.Run({"--uninstall=1", "--korrCode=X", "--productPlatform=osx10", "--baseVersion=Y", "--silent=1"});
    // The output ends when the copy ends too; the first process itself ended with 0.
    EXPECT_EQ(r.exitCode, 0);
    const std::string log = Log();
    EXPECT_EQ(Count(log, "Copied and launched self to run from temp location."), 1u) << log;

    std::string executable;
    std::vector<std::string> args = LaunchArguments(log, executable);
    const std::vector<std::string> expected = {"--baseVersion=Y",        "--korrCode=X",  "--productName=ProductX",
                                               "--productPlatform=osx10", "--silent=1",   "--uninstall=1",
                                               "--verrinVersion=7.1"};
    EXPECT_EQ(args, expected);
    std::regex copy("^/tmp/[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}/Install\\.app/Contents/MacOS/Install$");
    EXPECT_TRUE(std::regex_match(executable, copy)) << executable;

    // The copy knew itself, made no further copy and removed its folder.
    EXPECT_EQ(Count(log, "App already running from temp location"), 1u);
    EXPECT_EQ(Count(log, "Successfully deleted self from temp."), 1u) << log;
    const std::string folder = fs::path(executable).parent_path().parent_path().parent_path().parent_path();
    EXPECT_FALSE(fs::exists(folder)) << folder;
    // The original bundle stays.
    EXPECT_TRUE(fs::exists(b.executable()));
}

TEST_F(RelaunchTest, ProxyCredentialsReachTheCopyOnlyThroughAPrivateFile) {
    OutsideTemp outside;
    lftest::FixtureBundle b(outside.path());
    WithWorkflowDoubles(b);
    b.Run({"--update=1", "--korrCode=X", "--productPlatform=osx10", "--verrinVersion=7.1", "--proxyUserName=puser",
           "--proxyPassword=s3cret-pw", "--silent=1"});
    const std::string log = Log();
    std::string executable;
    std::vector<std::string> args = LaunchArguments(log, executable);
    std::string folder;
    for (const auto& a : args) {
        EXPECT_EQ(a.find("s3cret-pw"), std::string::npos);
        EXPECT_EQ(a.find("puser"), std::string::npos);
        const std::string option = std::string("--") + ProxyCredentialHandoff::kProxyCredentialsOption + "=";
        if (a.compare(0, option.size(), option) == 0) folder = a.substr(option.size());
    }
    ASSERT_FALSE(folder.empty()) << log;
    EXPECT_EQ(Count(log, "Proxy credentials received from the relaunching process."), 1u) << log;
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(log.find("s3cret-pw"), std::string::npos);
}

TEST_F(RelaunchTest, AnUnmarkedBundleUnderTheTemporaryFolderIsNeverDeleted) {
    lftest::ScratchDir parent;
    lftest::FixtureBundle b(parent.path());
    WithWorkflowDoubles(b);
    lftest::ProgramRun r =
        b.Run({"--uninstall=1", "--korrCode=X", "--productPlatform=osx10", "--verrinVersion=7.1", "--silent=1"});
    const std::string log = Log();
    EXPECT_EQ(Count(log, "App already running from temp location"), 1u) << log;
    EXPECT_EQ(Count(log, "Copied and launched self"), 0u);
    EXPECT_EQ(Count(log, "Failed to delete self."), 1u) << log;
    EXPECT_TRUE(fs::exists(b.executable()));
}

// A run that is not the relaunched copy, here a root run of the bundle as
// the helper tool would start it, never reads or removes a hand-off folder.
TEST_F(RelaunchTest, ARunThatIsNotTheCopyLeavesAHandOffFolderAlone) {
    OutsideTemp outside;
    lftest::FixtureBundle b(outside.path());
    WithWorkflowDoubles(b);
    AMBRELUtils::CommandLineParser first;
    first.setValueForArgument("proxyPassword", "s3cret-pw");
    std::string folder;
    ASSERT_TRUE(ProxyCredentialHandoff::write(first, folder));
    b.Run({std::string("--") + ProxyCredentialHandoff::kProxyCredentialsOption + "=" + folder, "--silent=1"});
    const std::string log = Log();
    const char* ignored =
        "Proxy credentials are handed over only to the relaunched copy; the folder is ignored.";
    EXPECT_EQ(Count(log, ignored), 1u) << log;
    EXPECT_EQ(Count(log, "Proxy credentials received"), 0u);
    EXPECT_TRUE(fs::exists(folder + "/" + ProxyCredentialHandoff::kCredentialsFileName));
    ProxyCredentialHandoff::discard(folder);
}

TEST(ProxyCredentialHandoff, TheCopyTakesTheCredentialsAndTheFileGoes) {
    AMBRELUtils::CommandLineParser first;
    first.setValueForArgument("proxyUserName", "u=ser");
    first.setValueForArgument("proxyPassword", "p a\nss");
    ASSERT_TRUE(ProxyCredentialHandoff::hasCredentials(first));
    std::string folder;
    ASSERT_TRUE(ProxyCredentialHandoff::write(first, folder));
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const std::string file = folder + "/" + ProxyCredentialHandoff::kCredentialsFileName;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    AMBRELUtils::CommandLineParser copy;
    copy.setValueForArgument(ProxyCredentialHandoff::kProxyCredentialsOption, folder);
    // The test program does not run from a marked temporary copy.
    EXPECT_FALSE(ProxyCredentialHandoff::take(copy));
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(ProxyCredentialHandoff::take(copy, true));
    std::string user, password;
    copy.getValueForArgument("proxyUserName", user);
    copy.getValueForArgument("proxyPassword", password);
    EXPECT_EQ(user, "u=ser");
    EXPECT_EQ(password, "p a\nss");
    EXPECT_FALSE(fs::exists(folder));
    std::error_code ec;
    fs::remove_all(folder, ec);  // after a failure
}

// Even in the copy, only the real user's private folder directly under the
// temporary folder counts, and only its private file; nothing else is read
// or removed.
TEST(ProxyCredentialHandoff, FoldersAndFilesThatAreNotPrivateAreLeftAlone) {
    OutsideTemp outside;
    const std::string file = std::string("/") + ProxyCredentialHandoff::kCredentialsFileName;
    struct Case {
        const char* what;
        bool needsRoot;
        // Spoils the sound hand-off folder f; option is what the copy is given.
        bool (*spoil)(const std::string& f, const std::string& file, const std::string& outside,
                      std::string& option);
    } cases[] = {
        {"folder open to the group", false,
         [](const std::string& f, const std::string&, const std::string&, std::string& o) {
             o = f;
             return chmod(f.c_str(), 0750) == 0;
         }},
        {"link to the folder", false,
         [](const std::string& f, const std::string&, const std::string&, std::string& o) {
             o = f + "-link";
             return symlink(f.c_str(), o.c_str()) == 0;
         }},
        {"missing folder", false,
         [](const std::string& f, const std::string&, const std::string&, std::string& o) {
             o = f + "-missing";
             return true;
         }},
        {"folder inside a folder of the temporary folder", false,
         [](const std::string& f, const std::string& file, const std::string&, std::string& o) {
             o = f + "/inner";
             return mkdir(o.c_str(), 0700) == 0 && rename((f + file).c_str(), (o + file).c_str()) == 0;
         }},
        {"folder outside the temporary folder", false,
         [](const std::string& f, const std::string& file, const std::string& out, std::string& o) {
             o = out + "/handoff";
             return mkdir(o.c_str(), 0700) == 0 && rename((f + file).c_str(), (o + file).c_str()) == 0;
         }},
        {"the folder named through ..", false,
         [](const std::string& f, const std::string&, const std::string&, std::string& o) {
             o = "/tmp/../tmp/" + fs::path(f).filename().string();
             return true;
         }},
        {"file readable by the group", false,
         [](const std::string& f, const std::string& file, const std::string&, std::string& o) {
             o = f;
             return chmod((f + file).c_str(), 0640) == 0;
         }},
        {"file with a second name", false,
         [](const std::string& f, const std::string& file, const std::string&, std::string& o) {
             o = f;
             return link((f + file).c_str(), (f + "-second").c_str()) == 0;
         }},
        {"FIFO in place of the file", false,
         [](const std::string& f, const std::string& file, const std::string&, std::string& o) {
             o = f;
             return unlink((f + file).c_str()) == 0 && mkfifo((f + file).c_str(), 0600) == 0;
         }},
        {"folder of another user", true,
         [](const std::string& f, const std::string&, const std::string&, std::string& o) {
             o = f;
             return chown(f.c_str(), 65534, 65534) == 0;
         }},
        {"file of another user", true,
         [](const std::string& f, const std::string& file, const std::string&, std::string& o) {
             o = f;
             return chown((f + file).c_str(), 65534, 65534) == 0;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && geteuid() != 0) continue;
        AMBRELUtils::CommandLineParser first;
        first.setValueForArgument("proxyPassword", "pw");
        std::string folder, option;
        ASSERT_TRUE(ProxyCredentialHandoff::write(first, folder));
        ASSERT_TRUE(c.spoil(folder, file, outside.path(), option));
        // What the hand-off folder and the named folder hold before the call.
        std::vector<std::string> before;
        for (const std::string& top : {folder, option}) {
            std::error_code ec;
            for (auto it = fs::recursive_directory_iterator(top, ec);
                 !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
                before.push_back(it->path());
        }
        ASSERT_FALSE(before.empty());
        AMBRELUtils::CommandLineParser copy;
        copy.setValueForArgument(ProxyCredentialHandoff::kProxyCredentialsOption, option);
        EXPECT_FALSE(ProxyCredentialHandoff::take(copy, true));
        std::string password;
        EXPECT_FALSE(copy.getValueForArgument("proxyPassword", password));
        for (const auto& path : before) EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << path;
        std::error_code ec;
        fs::remove_all(folder, ec);
        fs::remove(folder + "-link", ec);
        fs::remove(folder + "-second", ec);
        fs::remove_all(outside.path() + "/handoff", ec);
    }

    AMBRELUtils::CommandLineParser none;
    EXPECT_FALSE(ProxyCredentialHandoff::hasCredentials(none));
    EXPECT_FALSE(ProxyCredentialHandoff::take(none, true));
}

}  // namespace
