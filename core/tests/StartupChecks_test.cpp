#include "core/StartupChecks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "core/ApplicationContext.h"
#include "core/ConfigXml.h"
#include "core/QVBSException.h"
#include "core/QVBSUtils.h"
#include "testing/support/FixtureBundle.h"
#include "installed/tests/DaxTestSupport.h"
#include "testing/support/ScratchDir.h"
#include "utils/QVBSUtils.h"

namespace {

const char* kCorrupt = "Installer is corrupt. Please re-download the installer and try again.";
const char* kDamaged =
    "The installation cannot continue as the installer file may be damaged. Download the installer file again.";
const char* kDriver = "<DriverInfo><ProductInfo><EsdDirectory>./P1</EsdDirectory></ProductInfo></DriverInfo>";

size_t Count(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
    return n;
}

// Runs of the installer program on fixture bundles, with the log (at debug
// level) in a scratch home and the system folders in a scratch root.
class StartupRunTest : public ::testing::Test {
protected:
    StartupRunTest() : home_("TRV_CONSOLE_HOME", homeDir_.path()) {
        lftest::WriteFile(homeDir_ / "Library/Logs/qup.debug", "");
    }

    std::string Log() const {
        return lftest::ReadFile(homeDir_ / "Library/Logs/Lumenfield/Orvel/TarvoDownload/QVInstaller.log");
    }

    // The start-up passed every check when the gateway came up.
    bool PassedChecks() const { return Log().find("Message gateway initialized") != std::string::npos; }

    // A signed mode-0 bundle.
    lftest::FixtureBundle SignedProductBundle(const std::string& parent,
                                              const std::string& driver = "products/Driver.xml") const {
        lftest::FixtureBundle b(parent);
        b.Write(driver, kDriver);
        b.Write("resources/Config.xml", "<Config/>");
        b.Sign();
        return b;
    }

    lftest::ScratchDir homeDir_;
    lftest::ScopedEnv home_;
    daxtest::ScratchRoot root_;
    lftest::ScratchDir scratch_;
};

TEST_F(StartupRunTest, ModeSelection) {
    struct Case {
        std::vector<std::string> files;
        std::vector<std::string> args;
        std::string logged;
    } cases[] = {
        {{"products/SuiteInfo.xml", "products/Driver.xml"}, {"--pipename=x"}, "ESD Helper mode set."},
        {{"products/Driver.xml"}, {"--uninstall=false"}, "ESD Uninstall mode set."},
        {{"products/Driver.xml"}, {"--update=1"}, "ESD Update mode set."},
        {{"products/SuiteInfo.xml", "products/Driver.xml"}, {}, "ESD Suite mode set."},
        {{"products/Driver.xml"}, {}, "ESD Product mode set."},
        {{"Install.app/Contents/Resources/Driver.xml"}, {}, "KOV Install mode set."},
        {{}, {}, "Suite KOV Install mode set."},
        {{}, {"--embeddedData=/nowhere/package.json"},
         "NIMBO Package Download mode is set via command line /nowhere/package.json"},
    };
    int n = 0;
    for (const auto& c : cases) {
        lftest::FixtureBundle b(scratch_.path(), "b" + std::to_string(n++));
        for (const auto& f : c.files) b.Write(f, "<x/>");
        std::vector<std::string> args = c.args;
        args.push_back("--silent=1");
        unlink((homeDir_ / "Library/Logs/Lumenfield/Orvel/TarvoDownload/QVInstaller.log").c_str());
        b.Run(args);
        const std::string log = Log();
        EXPECT_EQ(Count(log, "mode set.") + Count(log, "mode is set"), 1u) << c.logged << "\n" << log;
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        EXPECT_NE(log.find("Setting application Mode"), std::string::npos);
    }
}

TEST_F(StartupRunTest, HelperModeKeepsTheParentsSourcePath) {
    // The later steps read the parent's source path from the store.
    ApplicationContext& context = ApplicationContext::getInstance();
    context.parser().setValueForArgument("pipename", "p");
    context.parser().setValueForArgument("sourcePath", "/Volumes/Sample");
    EXPECT_TRUE(StartupChecks::setApplicationMode(context));
    EXPECT_EQ(context.getMode(), kModeHelper);
    EXPECT_EQ(context.config()->getValueForKey("esdSourcePath"), "/Volumes/Sample");
    ApplicationContext::deleteInstance();
}

TEST_F(StartupRunTest, BoxCopyKeepsTheParentsSourceFolder) {
    // A copy started from the engine's box gets only --sourceFolder; a given sourcePath still wins.
    struct Case {
        const char* sourcePath;
        const char* sourceFolder;
        const char* stored;
    } cases[] = {{"", "/Volumes/Box", "/Volumes/Box"}, {"/Volumes/Sample", "/Volumes/Box", "/Volumes/Sample"}};
    for (const Case& c : cases) {
        ApplicationContext& context = ApplicationContext::getInstance();
        context.parser().setValueForArgument("pipename", "p");
        if (*c.sourcePath) context.parser().setValueForArgument("sourcePath", c.sourcePath);
        context.parser().setValueForArgument("sourceFolder", c.sourceFolder);
        EXPECT_TRUE(StartupChecks::setApplicationMode(context));
        EXPECT_EQ(context.config()->getValueForKey("esdSourcePath"), c.stored);
        ApplicationContext::deleteInstance();
    }
}

TEST_F(StartupRunTest, ValidSignedBundlePassesEveryCheck) {
    // Bundle names resolve case-insensitively, as on the bundle's own volumes.
    for (const char* driver : {"products/Driver.xml", "products/driver.xml"}) {
        lftest::ScratchDir parent;
        lftest::FixtureBundle b = SignedProductBundle(parent.path(), driver);
        unlink((homeDir_ / "Library/Logs/Lumenfield/Orvel/TarvoDownload/QVInstaller.log").c_str());
        b.Run({"--silent=1"});
        EXPECT_TRUE(PassedChecks()) << driver << "\n" << Log();
        EXPECT_NE(Log().find("ESD Product mode set."), std::string::npos) << driver;
    }
}

TEST_F(StartupRunTest, MetadataChangedAfterSigningEndsWith162) {
    lftest::FixtureBundle b = SignedProductBundle(scratch_.path());
    b.Write("products/Driver.xml", std::string(kDriver) + " ");
    lftest::ProgramRun r = b.Run({"--silent=1"});
    EXPECT_EQ(r.exitCode, 162);
    EXPECT_EQ(r.out, std::string(kCorrupt) + "\nExit Code: 162          \n");
    const std::string log = Log();
    std::regex fatal("\\[FATAL\\].*Verification failed for file " + b.folder() + "/products/Driver.xml");
    EXPECT_TRUE(std::regex_search(log, fatal)) << log;
    EXPECT_EQ(Count(log, "Something bad occured."), 0u);
}

// A second spelling of a signed metadata file added beside it after
// signing: no spelling is picked, neither by the check nor by the use, and
// the run ends as for a failed signature.
TEST_F(StartupRunTest, SecondSpellingOfASignedFileEndsWith162) {
    struct Case {
        const char* signedDriver;
        const char* added;
    } cases[] = {
        {"products/Driver.xml", "products/driver.xml"},
        {"products/driver.xml", "products/Driver.xml"},
        {"products/Driver.xml", "resources/config.xml"},
        {"products/Driver.xml", "products/p1/Application.json"},
        {"products/Driver.xml", "PRODUCTS/Driver.xml"},
    };
    for (const auto& c : cases) {
        lftest::ScratchDir parent;
        lftest::FixtureBundle b(parent.path());
        b.Write(c.signedDriver, kDriver);
        b.Write("resources/Config.xml", "<Config/>");
        b.Write("products/P1/Application.json", "{}");
        b.Sign();
        // What the unsigned spelling would make the run read.
        b.Write(c.added, "<DriverInfo><ProductInfo><EsdDirectory>./Other</EsdDirectory></ProductInfo></DriverInfo>");
        unlink((homeDir_ / "Library/Logs/Lumenfield/Orvel/TarvoDownload/QVInstaller.log").c_str());
        lftest::ProgramRun r = b.Run({"--silent=1"});
        EXPECT_EQ(r.exitCode, 162) << c.added;
        EXPECT_EQ(r.out, std::string(kCorrupt) + "\nExit Code: 162          \n") << c.added;
        const std::string log = Log();
        EXPECT_NE(log.find("Metadata file has more than one spelling at path "), std::string::npos) << c.added << log;
        EXPECT_EQ(log.find("Install configuration read from"), std::string::npos) << c.added;
    }
}

// Both sample bundles, as the build lays them out and signs them, pass the
// real start-up checks and read their metadata. The end of the start-up is
// judged with the workflow doubles in place of the program's workflow and
// view (which are re-signed with the build's signing), so that this holds
// when the workflow lands. What the build's signer signed is the
// installer's own list.
TEST_F(StartupRunTest, SampleBundlesSignedByTheBuildPassTheStartup) {
    struct Case {
        std::string built;
        ApplicationMode mode;
        const char* read;
    } cases[] = {
        {lftest::BuiltProductBundle(), kModeProductInstall,
         "Install configuration read from driver xml at path: '%s/products/driver.xml'"},
        {lftest::BuiltSuiteBundle(), kModeSuiteInstall,
         "Install configuration read from suite xml at path: '%s/products/SuiteInfo.xml'"},
    };
    for (const auto& c : cases) {
        auto installersList = [&c](const std::string& folder) {
            std::vector<std::string> verified, signedFiles;
            getFilePathsToBeVerified(folder + "/Install.app", folder, c.mode, verified);
            getFilePathsToBeSigned(folder + "/Install.app", folder, c.mode, signedFiles);
            // The metadata check's list, then the desktop application's description.
            EXPECT_EQ(std::vector<std::string>(signedFiles.begin(), signedFiles.end() - 1), verified);
            EXPECT_EQ(signedFiles.back(), getDesktopAppDescriptionPath(folder));
            return lftest::RelativeTo(folder, signedFiles);
        };
        EXPECT_EQ(lftest::SignedMemberPaths(c.built), installersList(c.built)) << c.built;

        lftest::ScratchDir parent;
        lftest::FixtureBundle b(parent.path());
        b.CopyFrom(c.built);
        std::filesystem::copy_file(LF_INSTALL_WITH_WORKFLOW_DOUBLE, b.executable(),
                                   std::filesystem::copy_options::overwrite_existing);
        b.Sign();
        EXPECT_EQ(lftest::SignedMemberPaths(b.folder()), installersList(b.folder())) << c.built;

        unlink((homeDir_ / "Library/Logs/Lumenfield/Orvel/TarvoDownload/QVInstaller.log").c_str());
        lftest::ProgramRun r = b.Run({"--silent=1"});
        const std::string log = Log();
        EXPECT_EQ(r.exitCode, 0) << c.built << "\n" << r.out << log;
        EXPECT_EQ(r.out.find("Exit Code"), std::string::npos) << r.out;
        char read[1024];
        std::snprintf(read, sizeof read, c.read, b.folder().c_str());
        for (const char* line : {static_cast<const char*>(read), "Message gateway initialized", "Workflow end"})
            EXPECT_NE(log.find(line), std::string::npos) << c.built << ": " << line;
        EXPECT_EQ(Count(log, "[FATAL]") + Count(log, "Something bad occured."), 0u) << log;
    }
}

TEST_F(StartupRunTest, MetadataSignatureFailures) {
    struct Case {
        const char* what;
        void (*spoil)(const lftest::FixtureBundle&);
        std::string reason;
    } cases[] = {
        {"no AppInfo.json", [](const lftest::FixtureBundle& b) { unlink((b / "resources/AppInfo.json").c_str()); },
         "The AppInfo.json file is missing"},
        {"AppInfo.json not JSON", [](const lftest::FixtureBundle& b) { b.Write("resources/AppInfo.json", "{ nope"); },
         "The AppInfo.json file is missing"},
        {"product description added after signing",
         [](const lftest::FixtureBundle& b) { b.Write("products/P1/Application.json", "{}"); },
         "Metadata file does not exist at path "},
        {"Config.xml changed", [](const lftest::FixtureBundle& b) { b.Write("resources/Config.xml", "<Other/>"); },
         "Verification failed for file "},
    };
    int n = 0;
    for (const auto& c : cases) {
        lftest::ScratchDir parent;
        lftest::FixtureBundle b = SignedProductBundle(parent.path());
        c.spoil(b);
        lftest::ProgramRun r = b.Run({"--silent=1", "--n=" + std::to_string(n++)});
        EXPECT_EQ(r.exitCode, 162) << c.what;
        EXPECT_EQ(r.out, std::string(kCorrupt) + "\nExit Code: 162          \n") << c.what;
        EXPECT_NE(Log().find(c.reason), std::string::npos) << c.what;
    }
}

TEST_F(StartupRunTest, FailedChecksShowTheirTextAndEndWithOne) {
    struct Case {
        const char* env;
        const char* value;
        std::string shown;
        std::string logged;
    } cases[] = {
        {"TRV_OS_VERSION", "10.11.6",
         "OS does not meet the minimum system requirements for this installer. Mac OS 10.12.0 is the minimum required "
         "for installation.",
         "you are running an incompatible os version"},
        {"TRV_CASE_SENSITIVE", "1",
         "Installation on case-sensitive volumes is not supported.Please choose a different volume for installation.",
         "Drive is Case sensitive. Cannot Install."},
    };
    lftest::FixtureBundle b(scratch_.path());
    // Case sensitivity is only refused when the user's folder can be asked too.
    std::filesystem::create_directories(homeDir_ / "Library/Application Support/Tarvo/AMBREL");
    for (const auto& c : cases) {
        lftest::ScopedEnv env(c.env, c.value);
        lftest::ProgramRun r = b.Run({"--silent=1"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, c.shown + "\nExit Code: 1          \n");
        const std::string log = Log();
        EXPECT_NE(log.find(c.logged), std::string::npos);
        EXPECT_NE(log.find("System Requirements check failed."), std::string::npos);
    }
}

TEST_F(StartupRunTest, OldestSupportedOSPasses) {
    lftest::ScopedEnv os("TRV_OS_VERSION", "10.12.0");
    lftest::FixtureBundle b(scratch_.path());
    b.Run({"--silent=1"});
    EXPECT_TRUE(PassedChecks()) << Log();
}

TEST_F(StartupRunTest, TheElevatedHelperRunsTheMachineChecksToo) {
    lftest::ScopedEnv os("TRV_OS_VERSION", "10.11.6");
    lftest::FixtureBundle b(scratch_.path());
    lftest::ProgramRun r = b.Run({"--pipename=x", "--silent=1"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out.find("OS does not meet the minimum system requirements"), 0u) << r.out;
}

TEST_F(StartupRunTest, BundleWithABrokenCodeSignatureIsRefused) {
    // The code signature is checked first: the old OS is not reached.
    lftest::ScopedEnv os("TRV_OS_VERSION", "10.11.6");
    lftest::FixtureBundle b(scratch_.path());
    b.Write("Install.app/Contents/MacOS/extra", "added after signing");
    lftest::ProgramRun r = b.Run({"--silent=1"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, std::string(kDamaged) + "\nExit Code: 1          \n");
    const std::string log = Log();
    EXPECT_NE(log.find("Installer code sign validation failed"), std::string::npos);
    EXPECT_NE(log.find("Binaries code signing failed."), std::string::npos);
}

class UninstallTest : public StartupRunTest {
protected:
    // Product X: base version Y, Verrin version 7.1, installed.
    void SeedInstalledProduct() {
        root_.seedDax(
            "INSERT INTO product_installation_info VALUES ('X', '7.1', '32Bit', 1);"
            "INSERT INTO product_installation_meta_info VALUES ('X', 'Y', '32Bit', 'LatestInstalledVersion', '7.1');"
            "INSERT INTO product_installation_meta_info VALUES ('X', '7.1', '32Bit', 'Name', 'Product X');");
    }
};

TEST_F(UninstallTest, MandatoryArgumentsAndInstallStatus) {
    root_.seedDax("");
    struct Case {
        std::vector<std::string> args;
        std::string text;
    } cases[] = {
        {{"--uninstall=1"}, "Mandatory argument korrCode is empty/not-specified"},
        {{"--uninstall=1", "--korrCode=X", "--productPlatform=osx10"},
         "Mandatory argument verrinVersion/baseVersion is empty/not-specified"},
        {{"--update=1", "--korrCode=X", "--baseVersion=Y"}, "Mandatory argument platform is empty/not-specified"},
    };
    lftest::FixtureBundle b(scratch_.path());
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("--silent=1");
        lftest::ProgramRun r = b.Run(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, c.text + ". Please quit the installer and start over.\nExit Code: 1          \n");
    }
    lftest::ProgramRun r = b.Run({"--uninstall=1", "--korrCode=X", "--productPlatform=osx10", "--baseVersion=Y",
                                  "--silent=1"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out,
              "Specified product is not installed on this machine. Please quit the installer and start over.\n"
              "Exit Code: 1          \n");
    EXPECT_NE(Log().find("Specified product is not installed on this machine. Cannot continue"), std::string::npos);
}

TEST_F(UninstallTest, UnreadableDatabaseEndsWithOne) {
    lftest::WriteFile(root_.daxPath(), std::string(4096, 'x'));
    lftest::FixtureBundle b(scratch_.path());
    lftest::ProgramRun r =
        b.Run({"--uninstall=1", "--korrCode=X", "--productPlatform=osx10", "--verrinVersion=7.1", "--silent=1"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "Exit Code: 1          \n");
    EXPECT_NE(Log().find("Something bad occured."), std::string::npos);
}

// The bundle runs from below the temporary folder, so the run goes on in
// place: the checks fill the missing values in from the database.
TEST_F(UninstallTest, ArgumentsAreCompletedFromTheDatabase) {
    SeedInstalledProduct();
    lftest::FixtureBundle b(scratch_.path());
    // The checks are under test, not the uninstall that follows them.
    std::filesystem::copy_file(LF_INSTALL_WITH_WORKFLOW_DOUBLE, b.executable(),
                               std::filesystem::copy_options::overwrite_existing);
    b.Sign();
    b.Run({"--uninstall=1", "--korrCode=X", "--productPlatform=osx10", "--baseVersion=Y", "--silent=1"});
    const std::string log = Log();
    EXPECT_TRUE(PassedChecks()) << log;
    EXPECT_NE(log.find("App already running from temp location"), std::string::npos);
}

// The sample product bundle as the build lays it out, re-signed: after the
// configuration is read, the desktop application's description and the
// installed-products helper library are checked.
TEST_F(StartupRunTest, DesktopApplicationChecksAfterTheConfiguration) {
    struct Case {
        const char* what;
        bool library;
        void (*spoil)(const lftest::FixtureBundle&);
        bool beforeSigning;
        int exitCode;
        std::string shown;
        std::string logged;
    } cases[] = {
        {"no helper library", false, nullptr, false, 1, kDamaged, "TarvoDAX code sign validation failed"},
        {"description changed after signing", true,
         [](const lftest::FixtureBundle& b) {
             lftest::WriteFile(getDesktopAppDescriptionPath(b.folder()), "<applications/>");
         },
         false, 162, kCorrupt, "Verification failed for file "},
        {"no description when signed", true,
         [](const lftest::FixtureBundle& b) { unlink(getDesktopAppDescriptionPath(b.folder()).c_str()); }, true, 162,
         kCorrupt, "Metadata file does not exist at path "},
        {"second spelling of the description", true,
         [](const lftest::FixtureBundle& b) {
             std::string other = getDesktopAppDescriptionPath(b.folder());
             other.replace(other.size() - 19, 19, "applicationinfo.xml");
             lftest::WriteFile(other, "<applications/>");
         },
         false, 162, kCorrupt, "Metadata file has more than one spelling at path "},
        // The shipped program would now run the whole install: real start-up, workflow doubles.
        {"everything signed", true, nullptr, false, 0, "", "Workflow end"},
    };
    for (const auto& c : cases) {
        lftest::ScratchDir parent;
        lftest::FixtureBundle b(parent.path());
        b.CopyFrom(lftest::BuiltProductBundle());
        if (!c.library) {
            std::string library;
            getPlatformString(library);
            std::filesystem::remove_all(b / ("resources/" + library));
        }
        if (c.spoil && c.beforeSigning) c.spoil(b);
        const bool passes = c.exitCode == 0;
        if (passes)
            std::filesystem::copy_file(LF_INSTALL_WITH_WORKFLOW_DOUBLE, b.executable(),
                                       std::filesystem::copy_options::overwrite_existing);
        b.Sign();
        if (c.spoil && !c.beforeSigning) c.spoil(b);
        unlink((homeDir_ / "Library/Logs/Lumenfield/Orvel/TarvoDownload/QVInstaller.log").c_str());
        lftest::ProgramRun r = b.Run({"--silent=1"});
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what;
        EXPECT_EQ(r.out, passes ? std::string() : c.shown + "\nExit Code: " + std::to_string(c.exitCode) + "          \n")
            << c.what;
        const std::string log = Log();
        EXPECT_NE(log.find("Install configuration read from driver xml"), std::string::npos) << c.what;
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.what << "\n" << log;
        EXPECT_EQ(Count(log, "TarvoDAX code sign validation failed"), c.library ? 0u : 1u) << c.what;
    }
}

// In the test process: the bundle is the test program's folder.
class ZQDComponentsTest : public ::testing::Test {
protected:
    ZQDComponentsTest() : home_("TRV_CONSOLE_HOME", homeDir_.path()) {}
    ~ZQDComponentsTest() override { ApplicationContext::deleteInstance(); }

    static std::string DescriptionPath() {
        std::string folder, platform;
        getAppSelfDirectory(folder);
        getPlatformString(platform);
        return folder + "/common/" + platform + "/packages/ApplicationInfo.xml";
    }

    lftest::ScratchDir homeDir_;
    lftest::ScopedEnv home_;
};

TEST_F(ZQDComponentsTest, UnsignedDescriptionEndsWith162) {
    ApplicationContext& context = ApplicationContext::getInstance();
    context.setMode(kModeProductInstall);
    for (bool listed : {false, true}) {
        context.signedFiles().clear();
        if (listed) context.signedFiles()[DescriptionPath()] = "bm90IGEgc2lnbmF0dXJl";
        try {
            StartupChecks::checkSanityForZQDComponents(context);
            FAIL() << "no exception";
        } catch (const QVBSException& e) {
            EXPECT_EQ(e.getCode(), 162);
            EXPECT_EQ(e.getMessage(), kCorrupt);
        }
    }
    // Only product and suite installs check the description.
    context.signedFiles().clear();
    context.setMode(kModeUninstall);
    EXPECT_NO_THROW(StartupChecks::checkSanityForZQDComponents(context));
}

TEST(TempProbe, WritesAndRemovesAFile) {
    lftest::ScratchDir dir;
    EXPECT_TRUE(isTempAccessible(dir.path()));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    EXPECT_FALSE(isTempAccessible(dir / "missing"));
    if (geteuid() != 0) {
        chmod(dir.path().c_str(), 0500);
        EXPECT_FALSE(isTempAccessible(dir.path()));
        chmod(dir.path().c_str(), 0700);
    }
}

}  // namespace

namespace {

// Runs that would show the window, where no display can be opened: the
// start-up's own refusals first, else the run ends before any workflow state.
TEST_F(StartupRunTest, NonSilentRunsWithoutADisplay) {
    lftest::ScopedEnv display("DISPLAY", "");
    lftest::ScopedEnv wayland("WAYLAND_DISPLAY", "");
    lftest::ScopedEnv backend("GDK_BACKEND", "x11");
    const char* kNoDisplay = "The installer cannot open its window: no display is available.";
    const struct {
        const char* what;
        int code;
        const char* out;
    } cases[] = {{"intact", 1, kNoDisplay}, {"code", 1, kDamaged}, {"metadata", 162, kCorrupt}};
    for (const auto& c : cases) {
        lftest::ScratchDir folder;
        lftest::FixtureBundle b(folder.path());
        b.CopyFrom(lftest::BuiltProductBundle());
        b.Sign();
        if (std::string(c.what) == "code") b.Write("Install.app/Contents/MacOS/extra", "added after signing");
        if (std::string(c.what) == "metadata")
            b.Write("products/driver.xml", lftest::ReadFile(b.folder() + "/products/driver.xml") + " ");
        const std::string before = Log();
        lftest::ProgramRun r = b.Run({});
        EXPECT_EQ(r.exitCode, c.code) << c.what;
        EXPECT_EQ(r.out, std::string(c.out) + "\nExit Code: " + std::to_string(c.code) + "          \n") << c.what;
        const std::string log = Log().substr(before.size());
        EXPECT_EQ(Count(log, "Native alerts are not built yet"), 0u) << c.what;
        EXPECT_EQ(Count(log, "Failed to open a display"), std::string(c.what) == "intact" ? 1u : 0u) << c.what;
        EXPECT_EQ(Count(log, "state transition"), 0u) << c.what;
    }
}

}  // namespace
