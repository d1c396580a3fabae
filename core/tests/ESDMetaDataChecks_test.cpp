#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/ConfigXml.h"
#include "core/DeploymentSettings.h"
#include "core/ESDMetaData.h"
#include "core/QVBSException.h"
#include "testing/support/ScratchDir.h"

namespace {

const char* kArchitectureMessage =
    "The installation failed as architecture of your OS is not compatible with the Application you are trying to "
    "install.";

TEST(MetadataSanity, ArmOnlyProductsNeedAppleSiliconOutsideKOVInstalls) {
    struct Case {
        const char* platform;
        const char* arch;
        ApplicationMode mode;
        bool passes;
    } cases[] = {
        {"macarm64", "1", kModeProductInstall, false}, {"MacArm64", "1", kModeUninstall, false},
        {"WINARM64", "1", kModeSuiteInstall, false},   {"macarm64", "2", kModeProductInstall, true},
        {"macarm64", "1", kModeKOVProductInstall, true}, {"macarm64", "1", kModeKOVSuiteInstall, true},
        {"macuniversal", "1", kModeProductInstall, true}, {"osx10", "2", kModeProductInstall, true},
        {"macarm64x", "1", kModeProductInstall, true},
    };
    for (const auto& c : cases) {
        lftest::ScopedEnv arch("TRV_OS_ARCH", c.arch);
        ConfigXml config;
        ESDMetaData metadata(&config);
        metadata.getNewSingleProductObject()->platform = c.platform;
        EXPECT_EQ(metadata.checkForArchitectureCompatibility(c.mode), c.passes) << c.platform << " " << c.mode;
        if (c.passes) {
            EXPECT_TRUE(metadata.checkForSanity(c.mode));
            continue;
        }
        try {
            metadata.checkForSanity(c.mode);
            ADD_FAILURE() << c.platform << " not refused";
        } catch (const QVBSException& e) {
            EXPECT_EQ(e.getCode(), 1);
            EXPECT_EQ(e.getMessage(), kArchitectureMessage);
        }
    }

    // Without a product there is nothing to refuse.
    lftest::ScopedEnv arch("TRV_OS_ARCH", "1");
    ConfigXml config;
    ESDMetaData empty(&config);
    EXPECT_TRUE(empty.checkForSanity(kModeProductInstall));
}

class PackageSanity : public ::testing::Test {
protected:
    PackageSanity() {
        DeploymentSettings::overrideForTesting("packageHostOrigin.1", "https://pkg.example");
        DeploymentSettings::overrideForTesting("consoleHostOrigin.1", "https://console.example");
    }
    ~PackageSanity() override { DeploymentSettings::clearOverridesForTesting(); }

    // A package-download run with these addresses; the console's ends up in console.
    bool check(const std::string& head, const std::string& download, const std::string& adminConsole,
               std::string* console = nullptr) {
        ConfigXml config;
        ESDMetaData metadata(&config);
        metadata.initWithEmbeddedDataJson("{\"headUrl\":\"" + head + "\",\"downloadUrl\":\"" + download +
                                          "\",\"adminConsoleUrl\":\"" + adminConsole + "\"}");
        const bool passes = metadata.checkForSanity(kModeNimboPackageDownload);
        if (console) *console = metadata.getPackageData()->adminConsoleUrl;
        return passes;
    }
};

TEST_F(PackageSanity, AddressesMustLieOnTheMakersHosts) {
    const std::string good = "https://pkg.example/x";
    const std::string consoleUrl = "https://console.example/org/1";
    struct Case {
        std::string head, download;
        bool passes;
    } cases[] = {
        {good, good, true},
        {"https://packages-qe-accelerated.tarvo.example/p", good, true},
        {"https://pkg.example.evil/x", good, false},
        {"https://pkg.example", good, false},
        {"http://pkg.example/x", good, false},
        {"", good, false},
        {good, "https://pkg.example.evil/x", false},
        {good, "", false},
    };
    for (const auto& c : cases) {
        std::string console;
        EXPECT_EQ(check(c.head, c.download, consoleUrl, &console), c.passes) << c.head << " " << c.download;
        if (c.passes) {
            EXPECT_EQ(console, consoleUrl);
        }
    }
}

TEST_F(PackageSanity, UnlistedConsoleIsReplacedNotRefused) {
    std::string console;
    EXPECT_TRUE(check("https://pkg.example/x", "https://pkg.example/y", "https://console.example.evil/", &console));
    EXPECT_EQ(console, "https://console.example");
    EXPECT_TRUE(check("https://pkg.example/x", "https://pkg.example/y", "", &console));
    EXPECT_EQ(console, "https://console.example");
}

TEST_F(PackageSanity, NoPackageFailsAtTheHeadAddress) {
    ConfigXml config;
    ESDMetaData metadata(&config);
    EXPECT_FALSE(metadata.checkForSanity(kModeNimboPackageDownload));
    // Other modes never look at the package.
    EXPECT_TRUE(metadata.checkForSanity(kModeProductInstall));
}

class UIConfigPath : public ::testing::Test {
protected:
    UIConfigPath() : rootEnv_("TRV_ROOT", root_.path()), metadata_(&config_) {
        SingleProductData* p = metadata_.getNewSingleProductObject();
        p->korrCode = "APP";
        p->baseVersion = "1.0";
        p->verrinVersion = "2.0";
        p->platform = "osx10";
    }
    std::string icons() const { return root_ / "Users/Shared/Tarvo/Installer/Icons/"; }

    lftest::ScratchDir root_;
    lftest::ScopedEnv rootEnv_;
    ConfigXml config_;
    ESDMetaData metadata_;
};

TEST_F(UIConfigPath, UninstallAndUpdateTakeTheFirstExistingProductFolder) {
    // None exists: code and Verrin version, untested.
    EXPECT_EQ(metadata_.getUIConfigPathForMode(kModeUninstall), icons() + "APP_2.0/config.xml");
    const char* folders[] = {"APP_2.0_osx10", "APP_1.0_osx10", "APP_1.0"};
    for (const char* folder : folders) {
        std::filesystem::create_directories(icons() + folder);
        EXPECT_EQ(metadata_.getUIConfigPathForMode(kModeUpdate), icons() + folder + "/config.xml");
        EXPECT_EQ(metadata_.getUIConfigPathForMode(kModeUninstall), icons() + folder + "/config.xml");
    }
}

TEST_F(UIConfigPath, OtherModes) {
    // A bare test program is its own bundle, held by its folder.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string folder = std::filesystem::path(self).parent_path().string();
    EXPECT_EQ(metadata_.getUIConfigPathForMode(kModeProductInstall), folder + "/resources/config.xml");
    EXPECT_EQ(metadata_.getUIConfigPathForMode(kModeSuiteInstall), folder + "/resources/config.xml");
    EXPECT_EQ(metadata_.getUIConfigPathForMode(kModeKOVProductInstall), self + "/Contents/Resources/Config.xml");
    EXPECT_EQ(metadata_.getUIConfigPathForMode(kModeKOVSuiteInstall), self + "/Contents/Resources/Config.xml");
    EXPECT_EQ(metadata_.getUIConfigPathForMode(kModeHelper), "");
    EXPECT_EQ(metadata_.getUIConfigPathForMode(kModeNimboPackageDownload), "");
}

}  // namespace
