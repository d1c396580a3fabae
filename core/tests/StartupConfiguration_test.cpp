#include "core/StartupConfiguration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "core/ApplicationContext.h"
#include "core/ConfigXml.h"
#include "platform/tools/PssrSigner.h"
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
        ::mkdir((root_ / "Applications").c_str(), 0755);
        ::mkdir((root_ / "Applications/Utilities").c_str(), 0755);
        ::mkdir(folder_.c_str(), 0755);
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

}  // namespace
