#include "core/QVBSUtils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/DeploymentSettings.h"
#include "platform/tools/CodeSigner.h"
#include "platform/tools/PssrSigner.h"
#include "testing/support/ScratchDir.h"
#include "utils/FileUtils.h"
#include "utils/SecureHashUtils.h"

#include <json/json.h>

#include <fstream>

using AMBRELUtils::FileUtils;

namespace {

void MakeDirs(const std::string& path) {
    std::string partial;
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0755);
    }
}

std::string ToolPath() { return std::string(LF_BINARY_DIR) + "/platform/trv-codesign"; }

std::string BuildCodeSignKey() {
    std::string key;
    lfsign::ReadTextFile(std::string(LF_BINARY_DIR) + "/keys/codesign.key", key);
    return key;
}

void Sign(const std::string& path, const std::string& key, const std::string& signer) {
    lfsign::CodeSignRequest request;
    request.identifier = "com.tarvo.test";
    request.authorities = {signer, "Lumenfield Build Signing CA", "Lumenfield Build Root CA"};
    std::string error;
    ASSERT_TRUE(lfsign::CodeSign(path, key, request, error)) << error;
}

}  // namespace

TEST(StartupHelpers, PlatformTokenAndLibraryPath) {
    std::string folder;
    ASSERT_TRUE(FileUtils::GetDirectoryPath(FileUtils::kSelfAppFolder, folder));
    struct {
        const char* arch;
        const char* token;
    } cases[] = {{"2", "macarm64"}, {"1", "osx10"}};
    for (const auto& c : cases) {
        lftest::ScopedEnv arch("TRV_OS_ARCH", c.arch);
        std::string token;
        QVBSUtils::getPlatformString(token);
        EXPECT_EQ(token, c.token);
        std::string path = "unchanged";
        ASSERT_TRUE(QVBSUtils::getDAXLibraryPath(path));
        EXPECT_EQ(path, folder + "/resources/" + c.token + "/TarvoDAX.dylib");
    }
}

TEST(StartupHelpers, FilesToBeVerifiedInAProductBundle) {
    lftest::ScratchDir dir;
    const std::string app = dir / "Install.app";
    MakeDirs(dir / "products/PKG");
    MakeDirs(dir / "products/DEP");
    lftest::WriteFile(dir / "products/Driver.xml",
                      "<DriverInfo><ProductInfo><EsdDirectory>./PKG</EsdDirectory>"
                      "<Dependencies><Dependency><EsdDirectory>./DEP/</EsdDirectory></Dependency></Dependencies>"
                      "</ProductInfo></DriverInfo>");
    lftest::WriteFile(dir / "products/PKG/Application.json", "{}");

    std::vector<std::string> paths = {"kept"};
    QVBSUtils::getFilePathsToBeVerified(app, dir.path(), 0, paths);
    EXPECT_EQ(paths, (std::vector<std::string>{"kept", app + "/Contents/MacOS/Install", dir / "products/Driver.xml",
                                               dir / "products/PKG/Application.json", dir / "resources/Config.xml"}));

    // Without a readable description only the fixed entries remain.
    lftest::WriteFile(dir / "products/Driver.xml", "not xml");
    paths.clear();
    QVBSUtils::getFilePathsToBeVerified(app, dir.path(), 2, paths);
    EXPECT_EQ(paths, (std::vector<std::string>{app + "/Contents/MacOS/Install", dir / "products/Driver.xml",
                                               dir / "resources/Config.xml"}));
}

TEST(StartupHelpers, FilesToBeVerifiedInASuiteBundle) {
    lftest::ScratchDir dir;
    const std::string app = dir / "Install.app";
    MakeDirs(dir / "products/A");
    MakeDirs(dir / "products/B");
    lftest::WriteFile(dir / "products/A/Application.json", "{}");
    lftest::WriteFile(dir / "products/B/Application.json", "{}");
    lftest::WriteFile(
        dir / "products/SuiteInfo.xml",
        "<SuiteInfo><ProductInfos>"
        "<ProductInfo><InstallData><QVData><EsdDirectory>./products/B/</EsdDirectory>"
        "<Dependencies><Dependency><EsdDirectory>./products/A</EsdDirectory></Dependency></Dependencies>"
        "</QVData></InstallData></ProductInfo>"
        "<ProductInfo><InstallData><ThirdPartyData><EsdDirectory>./products/T/</EsdDirectory>"
        "<InstallCommand><Path>setup/run.sh</Path></InstallCommand></ThirdPartyData></InstallData></ProductInfo>"
        "</ProductInfos></SuiteInfo>");

    std::vector<std::string> paths;
    QVBSUtils::getFilePathsToBeVerified(app, dir.path(), QVBSUtils::kSuiteInstallMode, paths);
    // Folders in query order (product, then dependencies); the third-party command without an existence test.
    EXPECT_EQ(paths, (std::vector<std::string>{app + "/Contents/MacOS/Install", dir / "products/SuiteInfo.xml",
                                               dir / "products/B/Application.json",
                                               dir / "products/A/Application.json", dir / "products/T/setup/run.sh",
                                               dir / "resources/Config.xml"}));
}

TEST(StartupHelpers, FilesToBeVerifiedOfTheRunningBundle) {
    std::string app;
    ASSERT_TRUE(FileUtils::GetDirectoryPath(FileUtils::kSelfApp, app));
    std::vector<std::string> paths;
    QVBSUtils::getFilePathsToBeVerified(0, paths);
    ASSERT_GE(paths.size(), 3u);
    EXPECT_EQ(paths.front(), app + "/Contents/MacOS/Install");
}

TEST(StartupHelpers, CodeSignCheckNeedsMakerNameAndPinnedKey) {
    lftest::ScratchDir dir;
    lftest::ScopedEnv tool("TRV_TOOL_CODESIGN", ToolPath());
    const std::string lib = dir / "TarvoDAX.dylib";
    lftest::WriteFile(lib, "library code");

    EXPECT_FALSE(QVBSUtils::checkBinaryCodeSign(dir / "missing.dylib"));
    EXPECT_FALSE(QVBSUtils::checkBinaryCodeSign(lib)) << "unsigned";

    Sign(lib, BuildCodeSignKey(), "Tarvo Systems, Incorporated (LFBUILD)");
    EXPECT_TRUE(QVBSUtils::checkBinaryCodeSign(lib));

    Sign(lib, BuildCodeSignKey(), "Someone Else Ltd");
    EXPECT_FALSE(QVBSUtils::checkBinaryCodeSign(lib)) << "signer does not name the maker";

    Sign(lib, BuildCodeSignKey(), "Tarvo Systems, Incorporated (LFBUILD)");
    lftest::WriteFile(lib, "patched code");
    EXPECT_FALSE(QVBSUtils::checkBinaryCodeSign(lib)) << "tampered";
}

TEST(StartupHelpers, LookalikeSignerWithAnotherKeyIsRefused) {
    lftest::ScratchDir dir;
    const std::string lib = dir / "TarvoDAX.dylib";
    lftest::WriteFile(lib, "library code");
    std::string priv, pub;
    lfsign::MakeKeyPair(2048, priv, pub);
    Sign(lib, priv, "Tarvo Inc Imitations");
    // A tool that vouches for anything: the name matches, only the pinned key refuses it.
    const std::string fake = dir / "lenient-codesign";
    lftest::WriteFile(fake, "#!/bin/sh\nfor a; do p=\"$a\"; done\n"
                            "case \"$1\" in -dvv) echo 'Authority=Tarvo Inc Imitations';;\n"
                            "*) echo \"$p: explicit requirement satisfied\";; esac\n");
    ::chmod(fake.c_str(), 0755);
    lftest::ScopedEnv tool("TRV_TOOL_CODESIGN", fake);
    EXPECT_FALSE(QVBSUtils::checkBinaryCodeSign(lib));
    DeploymentSettings::overrideForTesting(DeploymentSettings::kCodeSigningPublicKey, pub);
    EXPECT_TRUE(QVBSUtils::checkBinaryCodeSign(lib));
    DeploymentSettings::clearOverridesForTesting();
}

TEST(StartupHelpers, OlderPreferencesFolder) {
    lftest::ScopedEnv home("TRV_CONSOLE_HOME", "/Users/u");
    std::string path;
    ASSERT_TRUE(QVBSUtils::getBraskPreferencesFilePath(path));
    EXPECT_EQ(path, "/Users/u/Library/Application Support/Tarvo/AMBREL/");
    lftest::ScopedEnv root("TRV_ROOT", "/tmp/scratch-root");
    ASSERT_TRUE(QVBSUtils::getBraskPreferencesFilePath(path));
    EXPECT_EQ(path, "/Users/u/Library/Application Support/Tarvo/AMBREL/");
}

TEST(StartupHelpers, TheBuiltBundleIsSigned) {
    const std::string bundle = std::string(LF_BINARY_DIR) + "/bundle";
    const std::string app = bundle + "/Install.app";
    std::ifstream in(bundle + "/resources/AppInfo.json");
    if (!in) GTEST_SKIP() << "the bundle is laid out by a full build";
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    ASSERT_TRUE(Json::parseFromStream(builder, in, &root, &errors)) << errors;

    lftest::ScopedEnv tool("TRV_TOOL_CODESIGN", app + "/Contents/MacOS/trv-codesign");
    EXPECT_TRUE(QVBSUtils::checkBinaryCodeSign(app));

    SecureHashUtils verifier(DeploymentSettings::metadataPublicKey(), false);
    ASSERT_GE(root["MemberGUIDS"].size(), 1u);
    for (const auto& member : root["MemberGUIDS"]) {
        std::string path = bundle;
        FileUtils::AppendPath(path, member["MemberPath"].asString());
        EXPECT_TRUE(verifier.verifyEncryptedHash(path, member["MemberGUID"].asString())) << path;
    }
}
