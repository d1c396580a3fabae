#include "core/TempCopyRelaunch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "core/ProxyCredentialHandoff.h"
#include "core/tests/FixtureBundle.h"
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

    lftest::ScratchDir homeDir_;
    lftest::ScopedEnv home_;
    daxtest::ScratchRoot root_;
};

TEST_F(RelaunchTest, UninstallRunsFromAMarkedCopyThatDeletesItself) {
    OutsideTemp outside;
    lftest::FixtureBundle b(outside.path());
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
    lftest::ProgramRun r =
        b.Run({"--uninstall=1", "--korrCode=X", "--productPlatform=osx10", "--verrinVersion=7.1", "--silent=1"});
    const std::string log = Log();
    EXPECT_EQ(Count(log, "App already running from temp location"), 1u) << log;
    EXPECT_EQ(Count(log, "Copied and launched self"), 0u);
    EXPECT_EQ(Count(log, "Failed to delete self."), 1u) << log;
    EXPECT_TRUE(fs::exists(b.executable()));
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
    EXPECT_TRUE(ProxyCredentialHandoff::take(copy));
    std::string user, password;
    copy.getValueForArgument("proxyUserName", user);
    copy.getValueForArgument("proxyPassword", password);
    EXPECT_EQ(user, "u=ser");
    EXPECT_EQ(password, "p a\nss");
    EXPECT_FALSE(fs::exists(folder));
}

TEST(ProxyCredentialHandoff, FoldersThatAreNotPrivateAreLeftAlone) {
    lftest::ScratchDir dir;
    lftest::WriteFile(dir / ProxyCredentialHandoff::kCredentialsFileName, std::string("proxyPassword\0x\0", 16));
    chmod(dir.path().c_str(), 0755);
    fs::create_directory_symlink(dir.path(), dir.path() + "-link");
    for (const std::string& folder : {dir.path(), dir.path() + "-link", dir / "missing"}) {
        AMBRELUtils::CommandLineParser parser;
        parser.setValueForArgument(ProxyCredentialHandoff::kProxyCredentialsOption, folder);
        EXPECT_FALSE(ProxyCredentialHandoff::take(parser)) << folder;
        std::string password;
        EXPECT_FALSE(parser.getValueForArgument("proxyPassword", password)) << folder;
    }
    EXPECT_TRUE(fs::exists(dir / ProxyCredentialHandoff::kCredentialsFileName));
    fs::remove(dir.path() + "-link");

    AMBRELUtils::CommandLineParser none;
    EXPECT_FALSE(ProxyCredentialHandoff::hasCredentials(none));
    EXPECT_FALSE(ProxyCredentialHandoff::take(none));
}

}  // namespace
