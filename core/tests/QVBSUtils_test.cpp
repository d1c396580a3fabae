#include "core/QVBSUtils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/DeploymentSettings.h"
#include "testing/support/FixtureBundle.h"
#include "platform/tools/CodeSigner.h"
#include "platform/tools/PssrSigner.h"
#include "testing/support/ScratchDir.h"
#include "utils/FileUtils.h"
#include "utils/NativeLibrary.h"
#include "utils/QVBSUtils.h"
#include "utils/SecureHashUtils.h"

#include <json/json.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <utility>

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
    ASSERT_TRUE(getAppSelfDirectory(folder));
    struct {
        const char* arch;
        const char* token;
    } cases[] = {{"2", "macarm64"}, {"1", "osx10"}};
    for (const auto& c : cases) {
        lftest::ScopedEnv arch("TRV_OS_ARCH", c.arch);
        std::string token;
        getPlatformString(token);
        EXPECT_EQ(token, c.token);
        std::string path = "unchanged";
        ASSERT_TRUE(getDAXLibraryPath(path));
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
    getFilePathsToBeVerified(app, dir.path(), kModeProductInstall, paths);
    EXPECT_EQ(paths, (std::vector<std::string>{"kept", app + "/Contents/MacOS/Install", dir / "products/Driver.xml",
                                               dir / "products/PKG/Application.json", dir / "resources/Config.xml"}));

    // The description and the package folder are found in any one spelling,
    // as their use finds them; the list keeps the names as built.
    std::filesystem::rename(dir / "products/Driver.xml", dir / "products/driver.xml");
    std::filesystem::rename(dir / "products/PKG", dir / "products/pkg");
    paths.clear();
    getFilePathsToBeVerified(app, dir.path(), kModeProductInstall, paths);
    EXPECT_EQ(paths, (std::vector<std::string>{app + "/Contents/MacOS/Install", dir / "products/Driver.xml",
                                               dir / "products/PKG/Application.json", dir / "resources/Config.xml"}));
    // Two spellings of a package folder: listed, so that the check refuses it.
    MakeDirs(dir / "products/Pkg");
    paths.clear();
    getFilePathsToBeVerified(app, dir.path(), kModeProductInstall, paths);
    EXPECT_EQ(paths.size(), 4u);
    std::filesystem::remove(dir / "products/Pkg");
    std::filesystem::rename(dir / "products/driver.xml", dir / "products/Driver.xml");

    // Without a readable description only the fixed entries remain.
    lftest::WriteFile(dir / "products/Driver.xml", "not xml");
    paths.clear();
    getFilePathsToBeVerified(app, dir.path(), kModeUpdate, paths);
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
    getFilePathsToBeVerified(app, dir.path(), kModeSuiteInstall, paths);
    // Folders in query order (product, then dependencies); the third-party command without an existence test.
    EXPECT_EQ(paths, (std::vector<std::string>{app + "/Contents/MacOS/Install", dir / "products/SuiteInfo.xml",
                                               dir / "products/B/Application.json",
                                               dir / "products/A/Application.json", dir / "products/T/setup/run.sh",
                                               dir / "resources/Config.xml"}));
}

// The running program's bundle (the test program's folder) and the folder
// that holds it, which has no description files: the fixed entries of each
// mode, appended to what the list held.
TEST(StartupHelpers, FilesToBeVerifiedOfTheRunningBundle) {
    std::string app, folder;
    ASSERT_TRUE(getAppSelfPath(app));
    ASSERT_TRUE(getAppSelfDirectory(folder));
    // Other tests put package folders into "products" for a while; no
    // description file is ever there.
    ASSERT_FALSE(FileUtils::PathExists(folder + "/products/Driver.xml"));
    ASSERT_FALSE(FileUtils::PathExists(folder + "/products/SuiteInfo.xml"));
    std::vector<std::string> paths = {"kept"};
    getFilePathsToBeVerified(kModeProductInstall, paths);
    EXPECT_EQ(paths, (std::vector<std::string>{"kept", app + "/Contents/MacOS/Install", folder + "/products/Driver.xml",
                                               folder + "/resources/Config.xml"}));
    paths.clear();
    getFilePathsToBeVerified(kModeSuiteInstall, paths);
    EXPECT_EQ(paths, (std::vector<std::string>{app + "/Contents/MacOS/Install", folder + "/products/SuiteInfo.xml",
                                               folder + "/resources/Config.xml"}));
}

TEST(StartupHelpers, CodeSignCheckNeedsMakerNameAndPinnedKey) {
    lftest::ScratchDir dir;
    lftest::ScopedEnv tool("TRV_TOOL_CODESIGN", ToolPath());
    const std::string lib = dir / "TarvoDAX.dylib";
    lftest::WriteFile(lib, "library code");

    EXPECT_FALSE(checkBinaryCodeSign(dir / "missing.dylib"));
    EXPECT_FALSE(checkBinaryCodeSign(lib)) << "unsigned";

    Sign(lib, BuildCodeSignKey(), "Tarvo Systems, Incorporated (LFBUILD)");
    EXPECT_TRUE(checkBinaryCodeSign(lib));

    Sign(lib, BuildCodeSignKey(), "Someone Else Ltd");
    EXPECT_FALSE(checkBinaryCodeSign(lib)) << "signer does not name the maker";

    Sign(lib, BuildCodeSignKey(), "Tarvo Systems, Incorporated (LFBUILD)");
    lftest::WriteFile(lib, "patched code");
    EXPECT_FALSE(checkBinaryCodeSign(lib)) << "tampered";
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
    EXPECT_FALSE(checkBinaryCodeSign(lib));
    DeploymentSettings::overrideForTesting(DeploymentSettings::kCodeSigningPublicKey, pub);
    EXPECT_TRUE(checkBinaryCodeSign(lib));
    DeploymentSettings::clearOverridesForTesting();
}

TEST(StartupHelpers, OlderPreferencesFolder) {
    lftest::ScopedEnv home("TRV_CONSOLE_HOME", "/Users/u");
    std::string path;
    ASSERT_TRUE(getBraskPreferencesFilePath(path));
    EXPECT_EQ(path, "/Users/u/Library/Application Support/Tarvo/AMBREL/");
    lftest::ScopedEnv root("TRV_ROOT", "/tmp/scratch-root");
    ASSERT_TRUE(getBraskPreferencesFilePath(path));
    EXPECT_EQ(path, "/Users/u/Library/Application Support/Tarvo/AMBREL/");
}

// Both sample bundles as the build lays them out: the code signatures of
// Install.app and of the desktop application's library, and every recorded
// signature of resources/AppInfo.json, of the file the installer reads.
TEST(StartupHelpers, TheBuiltBundleIsSigned) {
    std::string platform;
    getPlatformString(platform);
    for (const std::string& bundle : {lftest::BuiltProductBundle(), lftest::BuiltSuiteBundle()}) {
        const std::string app = bundle + "/Install.app";
        std::ifstream in(bundle + "/resources/AppInfo.json");
        ASSERT_TRUE(in) << "the build lays out and signs " << bundle;
        Json::Value root;
        Json::CharReaderBuilder builder;
        std::string errors;
        ASSERT_TRUE(Json::parseFromStream(builder, in, &root, &errors)) << errors;

        lftest::ScopedEnv tool("TRV_TOOL_CODESIGN", app + "/Contents/MacOS/trv-codesign");
        EXPECT_TRUE(checkBinaryCodeSign(app)) << bundle;
        EXPECT_TRUE(checkBinaryCodeSign(bundle + "/resources/" + platform + "/TarvoDAX.dylib")) << bundle;

        SecureHashUtils verifier(DeploymentSettings::metadataPublicKey(), false);
        EXPECT_GE(root["MemberGUIDS"].size(), 5u) << bundle;
        for (const auto& member : root["MemberGUIDS"]) {
            std::string path;
            ASSERT_TRUE(FileUtils::ResolveCaseInsensitive(bundle, member["MemberPath"].asString(), path));
            EXPECT_TRUE(verifier.verifyEncryptedHash(path, member["MemberGUID"].asString())) << path;
        }
    }
}

// Each package folder the sample descriptions name carries its seal beside
// it; a file added afterwards breaks it.
TEST(StartupHelpers, TheBuiltPackageFoldersAreSealed) {
    namespace fs = std::filesystem;
    const std::string tool = std::string(LF_BINARY_DIR) + "/platform/trv-codesign --verify '-R=anchor trusted' ";
    struct Package {
        std::string bundle, folder;
    } packages[] = {
        {lftest::BuiltProductBundle(), "products/SampleProduct"},
        {lftest::BuiltSuiteBundle(), "products/SuiteProductA"},
        {lftest::BuiltSuiteBundle(), "products/SuiteHelper"},
    };
    for (const auto& p : packages) {
        const std::string built = p.bundle + "/" + p.folder;
        EXPECT_EQ(std::system((tool + "'" + built + "' 2>/dev/null").c_str()), 0) << built;
        lftest::ScratchDir dir;
        const std::string copy = dir / "package";
        fs::copy(built, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        fs::copy_file(built + ".trvsig", copy + ".trvsig");
        ASSERT_EQ(std::system((tool + "'" + copy + "' 2>/dev/null").c_str()), 0) << built;
        lftest::WriteFile(copy + "/planted.sh", "#!/bin/sh\n");
        EXPECT_NE(std::system((tool + "'" + copy + "' 2>/dev/null").c_str()), 0) << built;
    }
}

// Libraries loaded one after another from their descriptors: each is the
// file that was checked, also after one that stays mapped was unloaded.
TEST(StartupHelpers, EachSignedLibraryLoadedIsTheFileChecked) {
    std::string platform;
    getPlatformString(platform);
    const std::string packages = lftest::BuiltProductBundle() + "/common/" + platform;
    AMBRELUtils::NativeLibrary dax;
    ASSERT_TRUE(loadSignedLibrary(dax, packages + "/TarvoDAX.dylib"));
    EXPECT_NE(dax.getMethodHandle("dax_startWorkflow"), nullptr);
    EXPECT_TRUE(dax.unloadLibrary());
    AMBRELUtils::NativeLibrary qvim;
    ASSERT_TRUE(loadSignedLibrary(qvim, packages + "/QVIM.dylib"));
    EXPECT_NE(qvim.getMethodHandle("zqim_startWorkflow"), nullptr);
    EXPECT_EQ(qvim.getMethodHandle("dax_startWorkflow"), nullptr);
}

// trv-appinfo, the build's signer of AppInfo.json: the installer's own list,
// each file read where the installer reads it.
TEST(StartupHelpers, TheSignerTakesTheInstallersList) {
    lftest::ScratchDir dir;
    const std::string tool = std::string(LF_BINARY_DIR) + "/core/trv-appinfo";
    const std::string key = std::string(LF_BINARY_DIR) + "/keys/metadata.key";
    lftest::WriteFile(dir / "Install.app/Contents/MacOS/Install", "program");
    lftest::WriteFile(dir / "products/driver.xml",
                      "<DriverInfo><ProductInfo><EsdDirectory>./PKG</EsdDirectory></ProductInfo></DriverInfo>");
    lftest::WriteFile(dir / "products/pkg/Application.json", "{}");
    lftest::WriteFile(dir / "resources/config.xml", "<Config/>");
    auto run = [&](const std::string& args) {
        const std::string command = "'" + tool + "' --bundle '" + dir.path() + "' " + args + " 2>&1";
        std::string out;
        FILE* p = popen(command.c_str(), "r");
        char buf[512];
        while (p && fgets(buf, sizeof buf, p)) out += buf;
        const int status = p ? pclose(p) : -1;
        return std::make_pair(status, out);
    };

    std::vector<std::string> expected;
    getFilePathsToBeSigned(dir / "Install.app", dir.path(), kModeProductInstall, expected);
    std::string listed;
    for (const auto& path : lftest::RelativeTo(dir.path(), expected)) listed += path + "\n";
    EXPECT_EQ(run(""), std::make_pair(0, listed));

    // Signed as listed; the desktop application's description is not there, so it is left out.
    ASSERT_EQ(run("--key '" + key + "' --out '" + dir / "resources/AppInfo.json'").first, 0);
    expected.pop_back();
    EXPECT_EQ(lftest::SignedMemberPaths(dir.path()), lftest::RelativeTo(dir.path(), expected));
    SecureHashUtils verifier(DeploymentSettings::metadataPublicKey(), false);
    std::ifstream in(dir / "resources/AppInfo.json");
    Json::Value root;
    std::string errors;
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &root, &errors));
    EXPECT_TRUE(
        verifier.verifyEncryptedHash(dir / "products/driver.xml", root["MemberGUIDS"][1]["MemberGUID"].asString()));

    // A suite: its own list.
    lftest::WriteFile(dir / "products/SuiteInfo.xml", "<SuiteInfo/>");
    expected.clear();
    getFilePathsToBeSigned(dir / "Install.app", dir.path(), kModeSuiteInstall, expected);
    listed.clear();
    for (const auto& path : lftest::RelativeTo(dir.path(), expected)) listed += path + "\n";
    EXPECT_EQ(run("").second, listed);
    std::filesystem::remove(dir / "products/SuiteInfo.xml");

    // Two spellings of a listed name: nothing is signed.
    lftest::WriteFile(dir / "resources/Config.xml", "<Config/>");
    EXPECT_NE(run("--key '" + key + "' --out '" + dir / "resources/Other.json'").first, 0);
    EXPECT_FALSE(FileUtils::PathExists(dir / "resources/Other.json"));
    // And no signing without a key.
    EXPECT_NE(run("--out '" + dir / "resources/Other.json'").first, 0);

    // A KOV bundle, its description inside Install.app: its start-up looks
    // up no signature, so nothing is listed, signed or named as missing.
    std::filesystem::remove(dir / "resources/Config.xml");
    std::filesystem::remove(dir / "products/driver.xml");
    lftest::WriteFile(dir / "Install.app/Contents/Resources/Driver.xml", "<DriverInfo/>");
    EXPECT_EQ(run(""), std::make_pair(0, std::string()));
    EXPECT_EQ(run("--key '" + key + "' --out '" + dir / "resources/AppInfo.json'"), std::make_pair(0, std::string()));
    EXPECT_TRUE(lftest::SignedMemberPaths(dir.path()).empty());
}
