#include "core/StartupConfiguration.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/ApplicationContext.h"
#include "core/ConfigXml.h"
#include "core/ESDMetaData.h"
#include "core/QVBSException.h"
#include "standins/signing/PssrSigner.h"
#include "testing/support/FixtureBundle.h"
#include "testing/support/ScratchDir.h"
#include "utils/CommandLineParser.h"

namespace {

std::string key(const char* name) {
    std::string text;
    EXPECT_TRUE(lfsign::ReadTextFile(std::string(LF_BINARY_DIR) + "/keys/" + name + ".key", text));
    return text;
}

// A scratch system root and login home, with the installer's log open so a
// test can read what the readers wrote.
class StartupConfigurationTest : public ::testing::Test {
protected:
    StartupConfigurationTest()
        : rootEnv_("TRV_ROOT", root_.path()), homeEnv_("TRV_CONSOLE_HOME", home_.path()) {
        ApplicationContext::getInstance();
    }
    ~StartupConfigurationTest() override { ApplicationContext::deleteInstance(); }

    std::string log() {
        ApplicationContext::deleteInstance();
        std::string text = lftest::ReadFile(home_ / "Library/Logs/Lumenfield/Orvel/TarvoDownload/QVInstaller.log");
        ApplicationContext::getInstance();
        return text;
    }

    StartupConfiguration reader(ApplicationMode mode = kModeProductInstall) {
        return StartupConfiguration(mode, parser_, config_, nullptr, "");
    }

    lftest::ScratchDir root_, home_;
    lftest::ScopedEnv rootEnv_, homeEnv_;
    AMBRELUtils::CommandLineParser parser_;
    ConfigXml config_;
};

class J5Config : public StartupConfigurationTest {
protected:
    J5Config() {
        folder_ = root_ / "Applications/Utilities/Tarvo Lumenfield";
        std::filesystem::create_directories(folder_);
    }

    // The xml as given and a signature file naming `size` (the real size by
    // default), signed with the named build key.
    void install(const std::string& xml, const std::string& size = "", const char* signer = "j5config") {
        const std::string path = folder_ + "/J5Config.xml";
        lftest::WriteFile(path, xml);
        const std::string signature = lfsign::SignFileSamples(key(signer), path, 0);
        ASSERT_FALSE(signature.empty());
        lftest::WriteFile(folder_ + "/J5Config.sig",
                          "<?xml version=\"1.0\"?>\n<Signature><FileSize>" +
                              (size.empty() ? std::to_string(xml.size()) : size) + "</FileSize><CheckSum>" + signature +
                              "</CheckSum></Signature>\n");
    }

    std::string folder_;
};

const char* kTwoEnvironments =
    "<J5Config><config>"
    "<namespace name='other'><property name='fromOther'>x</property></namespace>"
    "<namespace name='kov.bootstrapper'>"
    "<property name='environment'>STG</property>"
    "<!-- later wins -->"
    "<property name='environment'>QE</property>"
    "<property name='hideVersion'>true</property>"
    "<property name='serviceNote'><!-- c --><b>bold</b></property>"
    "</namespace></config></J5Config>\n";

TEST_F(J5Config, VerifiedPropertiesReachTheStoreInDocumentOrder) {
    install(kTwoEnvironments);
    config_.setValueForKey("hideVersion", "false");
    reader().parseOrvelConfigXml();
    EXPECT_EQ(config_.getEnvironment(), "QE");
    EXPECT_EQ(config_.getValueForKey("hideVersion"), "true");
    EXPECT_EQ(config_.getValueForKey("serviceNote"), "<b>bold</b>");
    EXPECT_EQ(config_.getValueForKey("fromOther"), "");
}

TEST_F(J5Config, RecordedSizeTakesTheBaseFromItsPrefix) {
    const std::string xml = kTwoEnvironments;
    char hex[32], octal[32];
    std::snprintf(hex, sizeof hex, "0x%zx", xml.size());
    std::snprintf(octal, sizeof octal, "0%zo", xml.size());
    for (const std::string& size : {std::string(hex), std::string(octal)}) {
        ConfigXml fresh;
        install(xml, size);
        StartupConfiguration(kModeProductInstall, parser_, fresh, nullptr, "").parseOrvelConfigXml();
        EXPECT_EQ(fresh.getEnvironment(), "QE") << size;
    }
}

TEST_F(J5Config, UnverifiedFilesAreIgnoredAsAWhole) {
    const std::string xml = kTwoEnvironments;
    struct Case {
        const char* what;
        std::string size;
        const char* signer;
        const char* logged;
    } cases[] = {
        {"size off by one", std::to_string(xml.size() + 1), "j5config", "validation failed with status 5"},
        {"size not a number", "many", "j5config", "validation failed with status 2"},
        {"signed with another key", "", "metadata", "J5Config signature validation failed"},
    };
    for (const auto& c : cases) {
        ConfigXml fresh;
        install(xml, c.size, c.signer);
        const size_t before = log().size();
        StartupConfiguration(kModeProductInstall, parser_, fresh, nullptr, "").parseOrvelConfigXml();
        EXPECT_EQ(fresh.getEnvironment(), "PROD") << c.what;
        EXPECT_EQ(fresh.getValueForKey("hideVersion"), "") << c.what;
        EXPECT_NE(log().find(c.logged, before), std::string::npos) << c.what;
    }

    // The file changed after signing.
    install(xml);
    lftest::WriteFile(folder_ + "/J5Config.xml", std::string(xml).replace(xml.find("QE"), 2, "XY"));
    reader().parseOrvelConfigXml();
    EXPECT_EQ(config_.getEnvironment(), "PROD");
}

TEST_F(J5Config, MissingOrMalformedFilesLeaveTheStoreAlone) {
    // Either file missing: nothing, and nothing said.
    install(kTwoEnvironments);
    ::unlink((folder_ + "/J5Config.sig").c_str());
    reader().parseOrvelConfigXml();
    install(kTwoEnvironments);
    ::unlink((folder_ + "/J5Config.xml").c_str());
    reader().parseOrvelConfigXml();
    EXPECT_EQ(config_.getEnvironment(), "PROD");
    EXPECT_EQ(log().find("J5Config"), std::string::npos);

    lftest::WriteFile(folder_ + "/J5Config.xml", "<J5Config/>");
    lftest::WriteFile(folder_ + "/J5Config.sig", "<Signature>");
    reader().parseOrvelConfigXml();
    EXPECT_NE(log().find("Could not initialize J5Config sig file as XML data"), std::string::npos);

    install("<J5Config><config><namespace name='kov.bootstrapper'>");
    reader().parseOrvelConfigXml();
    EXPECT_NE(log().find("Could not initialize J5Config xml"), std::string::npos);

    install("<J5Config><config><namespace name='kov.bootstrapper'/></config></J5Config>");
    reader().parseOrvelConfigXml();
    EXPECT_NE(log().find("No kov property node found in J5Config xml"), std::string::npos);
    EXPECT_EQ(config_.getEnvironment(), "PROD");
}

TEST(DefaultInstallLanguage, FollowsTheUsersPreferenceElseEnglishElseTheFirst) {
    struct Case {
        const char* languages;
        std::vector<std::string> locales;
        const char* expected;
    } cases[] = {
        {"fr:en", {"de_DE", "en_US", "fr_FR"}, "fr_FR"},
        {"ja", {"de_DE", "en_US", "fr_FR"}, "en_US"},
        {"ja", {"de_DE", "fr_FR"}, "de_DE"},
        {"fr", {}, "en_US"},
    };
    for (const auto& c : cases) {
        lftest::ScopedEnv language("LANGUAGE", c.languages);
        EXPECT_EQ(StartupConfiguration::defaultInstallLanguageOf(c.locales), c.expected) << c.languages;
    }
}

// The options as the program would have been started with them.
void parse(AMBRELUtils::CommandLineParser& parser, std::vector<std::string> options) {
    options.insert(options.begin(), "Install");
    std::vector<char*> argv;
    for (auto& option : options) argv.push_back(option.data());
    argv.push_back(nullptr);
    parser.parseCommandLineArguments(static_cast<int>(options.size()), argv.data());
}

class ProductConfig : public StartupConfigurationTest {
protected:
    ProductConfig() : metadata_(&config_) {}
    StartupConfiguration reader(ApplicationMode mode, const std::string& embedded = "") {
        return StartupConfiguration(mode, parser_, config_, &metadata_, embedded);
    }
    ESDMetaData metadata_;
};

TEST_F(ProductConfig, ModeOptionsReachTheStore) {
    // Update stores skipUpdateInfo only when given; uninstall always stores
    // deleteUserPreferences.
    struct Case {
        ApplicationMode mode;
        std::vector<std::string> options;
        const char* key;
        const char* expected;
    } cases[] = {
        {kModeUpdate, {"--update=1", "--korrCode=APP"}, "skipUpdateInfo", "earlier"},
        {kModeUpdate, {"--update=1", "--korrCode=APP", "--skipUpdateInfo="}, "skipUpdateInfo", ""},
        {kModeUpdate, {"--update=1", "--korrCode=APP", "--skipUpdateInfo=true"}, "skipUpdateInfo", "true"},
        {kModeUninstall, {"--uninstall=1", "--korrCode=APP"}, "deleteUserPreferences", ""},
        {kModeUninstall, {"--uninstall=1", "--korrCode=APP", "--deleteUserPreferences=true"}, "deleteUserPreferences",
         "true"},
    };
    for (const auto& c : cases) {
        ConfigXml config;
        config.setValueForKey(c.key, "earlier");
        AMBRELUtils::CommandLineParser parser;
        parse(parser, c.options);
        ESDMetaData metadata(&config);
        StartupConfiguration(c.mode, parser, config, &metadata, "").parseProductConfig();
        EXPECT_EQ(config.getValueForKey(c.key), c.expected) << c.options.back();
        ASSERT_NE(metadata.getCurrentProduct(), nullptr);
        EXPECT_EQ(metadata.getCurrentProduct()->korrCode, "APP");
    }
}

TEST_F(ProductConfig, ProxyOptionsAlwaysOverwriteTheStore) {
    config_.setValueForKey("proxyUserName", "old user");
    config_.setValueForKey("proxyPassword", "old secret");
    parse(parser_, {"--uninstall=1", "--korrCode=APP", "--proxyUserName=someone"});
    reader(kModeUninstall).parseProductConfig();
    EXPECT_EQ(config_.getValueForKey("proxyUserName"), "someone");
    EXPECT_EQ(config_.getValueForKey("proxyPassword"), "");
}

TEST_F(ProductConfig, MissingSourcesAndFailedChecksEndTheRun) {
    // The test program is no bundle with product files: each file mode
    // finds its source missing.
    struct Case {
        ApplicationMode mode;
        const char* logged;
    } cases[] = {
        {kModeProductInstall, "Driver XML does not exist at: '"},
        {kModeSuiteInstall, "Suite XML does not exist at: '"},
        {kModeKOVProductInstall, "KOV Driver XML does not exist at: '"},
        {kModeKOVSuiteInstall, "KOV suite XML does not exist at: '"},
    };
    for (const auto& c : cases) {
        ESDMetaData metadata(&config_);
        StartupConfiguration reader(c.mode, parser_, config_, &metadata, "");
        EXPECT_THROW(reader.parseProductConfig(), std::runtime_error) << c.mode;
        EXPECT_NE(log().find(c.logged), std::string::npos) << c.mode;
    }

    // A package outside the maker's hosts fails the sanity check.
    EXPECT_THROW(reader(kModeNimboPackageDownload, R"({"headUrl":"https://elsewhere.example/x"})").parseProductConfig(),
                 std::runtime_error);
    EXPECT_NE(log().find("Sanity failed on configuration files."), std::string::npos);

    // The architecture refusal keeps its own code and message.
    lftest::ScopedEnv intel("TRV_OS_ARCH", "1");
    AMBRELUtils::CommandLineParser arm;
    parse(arm, {"--uninstall=1", "--korrCode=APP", "--productPlatform=macarm64"});
    ESDMetaData metadata(&config_);
    try {
        StartupConfiguration(kModeUninstall, arm, config_, &metadata, "").parseProductConfig();
        ADD_FAILURE() << "no refusal";
    } catch (const QVBSException& e) {
        EXPECT_EQ(e.getCode(), 1);
        EXPECT_EQ(e.getMessage(),
                  "The installation failed as architecture of your OS is not compatible with the Application you are "
                  "trying to install.");
    }
}

class UIConfig : public ProductConfig {
protected:
    // The uninstall's UI configuration of product APP 2.0.
    std::string install(const std::string& content) {
        parse(parser_, {"--uninstall=1", "--korrCode=APP", "--verrinVersion=2.0"});
        const std::string folder = root_ / "Users/Shared/Tarvo/Installer/Icons/APP_2.0";
        std::filesystem::create_directories(folder);
        lftest::WriteFile(folder + "/config.xml", content);
        return folder + "/config.xml";
    }
};

TEST_F(UIConfig, HideProductLaunchReachesEveryProduct) {
    install("<Config><UIConfig><HideProductLaunch>true</HideProductLaunch><HideVersion>true</HideVersion>"
            "</UIConfig></Config>");
    SingleProductData* first = metadata_.getNewSingleProductObject();
    reader(kModeUninstall).parseProductConfig();
    reader(kModeUninstall).parseUIConfig();
    EXPECT_TRUE(config_.isHideVersion());
    EXPECT_EQ(first->hideProductLaunch, "true");
    EXPECT_EQ(metadata_.getCurrentProduct()->hideProductLaunch, "true");
}

TEST_F(UIConfig, UnusableFilesKeepTheDefaults) {
    const std::string path = install("<Config><UIConfig><HideVersion>true</HideVersion>");
    reader(kModeUninstall).parseProductConfig();
    config_.setValueForKey("hideVersion", "default");
    reader(kModeUninstall).parseUIConfig();
    EXPECT_EQ(config_.getValueForKey("hideVersion"), "default");
    EXPECT_EQ(metadata_.getCurrentProduct()->hideProductLaunch, "false");
    EXPECT_NE(log().find("Failed to initialize with config xml at: '" + path + "'"), std::string::npos);

    ::unlink(path.c_str());
    reader(kModeUninstall).parseUIConfig();
    EXPECT_EQ(config_.getValueForKey("hideVersion"), "default");
}

class AppLocale : public ProductConfig {
protected:
    ~AppLocale() override { StartupConfiguration::setOSLocaleSourceForTesting(nullptr); }
};

// The OS locale a case stands for; null: the system's answer from LANGUAGE.
const char* stubbedLocale = nullptr;
bool answerStubbed(std::string& locale) {
    locale = stubbedLocale;
    return true;
}

TEST_F(AppLocale, OnlyUILocalesAreKept) {
    struct Case {
        const char* stubbed;
        const char* languages;
        const char* expected;
    } cases[] = {
        {"pt_PT", "", "en_US"},
        {nullptr, "pt_PT", "pt_BR"},  // the system's conversion
        {nullptr, "fr_CA", "fr_CA"},
        {nullptr, "ar", "en_US"},
        // Any part of the list passes, the empty text too.
        {"", "", ""},
        {"en", "", "en"},
        {"DK,de", "", "DK,de"},
        {"US,d", "", "en_US"},  // not a part: en_US is followed by es_ES
    };
    for (const auto& c : cases) {
        ConfigXml fresh;
        lftest::ScopedEnv language("LANGUAGE", c.languages);
        stubbedLocale = c.stubbed;
        StartupConfiguration::setOSLocaleSourceForTesting(c.stubbed ? answerStubbed : nullptr);
        StartupConfiguration(kModeProductInstall, parser_, fresh, &metadata_, "").setAppLocale();
        EXPECT_EQ(fresh.getAppLocale(), c.expected) << (c.stubbed ? c.stubbed : c.languages);
    }
}

TEST_F(AppLocale, InstallLanguageFromTheUsersPreferenceUnlessGiven) {
    lftest::ScopedEnv language("LANGUAGE", "fr:en");
    metadata_.supportedLocales = {"de_DE", "en_US", "fr_FR"};
    reader(kModeProductInstall).setAppLocale();
    EXPECT_EQ(config_.getProductInstallLanguage(), "fr_FR");
    EXPECT_EQ(config_.getAppLocale(), "fr_FR");

    ConfigXml given;
    given.setProductInstallLanguage("de_DE");
    StartupConfiguration(kModeProductInstall, parser_, given, &metadata_, "").setAppLocale();
    EXPECT_EQ(given.getProductInstallLanguage(), "de_DE");
}

// A whole silent run of a signed product bundle, with every real start-up
// step and the workflow and view doubles after them: the configuration is
// read from the bundle's files before the workflow starts.
TEST(ConfigurationRun, SignedProductBundleRunsToTheWorkflow) {
    lftest::ScratchDir home, root, scratch;
    lftest::ScopedEnv homeEnv("TRV_CONSOLE_HOME", home.path()), rootEnv("TRV_ROOT", root.path()),
        intel("TRV_OS_ARCH", "1");
    lftest::WriteFile(home / "Library/Logs/qup.debug", "");
    lftest::FixtureBundle b(scratch.path());
    std::filesystem::copy_file(LF_INSTALL_WITH_WORKFLOW_DOUBLE, b.executable(),
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy(std::string(LF_SOURCE_DIR) + "/testing/bundles/product/products", b / "products",
                          std::filesystem::copy_options::recursive);
    b.Write("resources/Config.xml", "<Config><UIConfig><HideVersion>true</HideVersion></UIConfig></Config>");
    b.Write("common/osx10/packages/ApplicationInfo.xml", "<ApplicationInfo/>");
    b.Write("resources/osx10/TarvoDAX.dylib", "installed-products helper");
    b.Sign();
    const lftest::ProgramRun run = b.Run({"--silent=1"});
    const std::string log = lftest::ReadFile(home / "Library/Logs/Lumenfield/Orvel/TarvoDownload/QVInstaller.log");
    EXPECT_EQ(run.exitCode, 0) << run.out << log;
    for (const char* line : {"Workflow start. Version: 6.2.0.554", "Command line arguments as XML:",
                             "Message gateway initialized", "Workflow end"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    EXPECT_NE(log.find("Install configuration read from driver xml at path: '" + b.folder() + "/products/driver.xml'"),
              std::string::npos);
    // resources/Config.xml answers for resources/config.xml.
    EXPECT_NE(log.find("hideVersion = true"), std::string::npos);
    EXPECT_EQ(log.find("Something bad occured."), std::string::npos);
}

}  // namespace
