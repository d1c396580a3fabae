// The desktop application's install in the elevated helper as a real
// process: the signed bundle's Install run with --pipename=, played by the
// parent harness, installing from the bundle's common/<platform> packages.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/MessageData.h"
#include "core/QVBSUtils.h"
#include "core/DeploymentSettings.h"
#include "platform/CodeSignature.h"
#include "testing/harness/ParentHarness.h"
#include "testing/support/FixtureBundle.h"
#include "testing/support/HelperToolFixture.h"
#include "testing/support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const kOrvel = "Applications/Utilities/Tarvo Lumenfield/Orvel/Lumenfield.app";
const char* const kBox = "Library/Application Support/Tarvo/Tarvo Desktop Common/QVBox";

// One helper with a scratch root and a copy of the built product bundle.
struct Helper {
    // The order of these members matters: both environment variables are set before the
    // constructor body runs and before a test starts the harness, and on the way out the harness
    // goes first, while its bundle and folders still exist.
    lftest::ScratchDir scratch;
    lftest::ScopedEnv root{"TRV_ROOT", scratch / "root"};
    lftest::ScopedEnv home{"TRV_CONSOLE_HOME", scratch / "home"};
    lftest::FixtureBundle bundle{scratch.path()};
    lftest::ParentHarness harness;

    Helper() {
        // Another user must be able to pass through the scratch folder, since a test may hand the
        // bundle in it to a second user.
        fs::permissions(scratch.path(), fs::perms(0755));
        lftest::WriteFile(scratch / "home/Library/Logs/qup.debug", "");
        bundle.CopyFrom(lftest::BuiltProductBundle());
        fs::create_directories(scratch / "root");
    }
    std::string packages() const {
        std::string platform;
        getPlatformString(platform);
        return bundle / ("common/" + platform);
    }
    std::string installed(const std::string& rel) const { return scratch / ("root/" + rel); }
    std::string log() const {
        return lftest::ReadFile(scratch / "home/Library/Logs/Lumenfield/Orvel/TarvoDownload/QVInstaller.log");
    }
    // Reads the last answer of that name. There must be one, as back() on an empty list is
    // undefined, so a caller first asserts that waitFor() saw it.
    std::string errorCode(const std::string& answer) {
        std::string code;
        getMessageFieldValue(harness.answersNamed(answer).back().data, "/messageData/errorData/errorCode", code);
        return code;
    }
    // Searches the whole scratch root, as a staging entry may lie beside any installed package.
    // The tests expect none after a refusal and none after a success.
    std::vector<std::string> stages() const {
        std::vector<std::string> found;
        for (const auto& e : fs::recursive_directory_iterator(scratch / "root"))
            if (e.path().filename().string().find(".stage-") != std::string::npos) found.push_back(e.path());
        return found;
    }
};

bool Valid(const std::string& path) {
    return platform::codesign::VerifyPinned(path, DeploymentSettings::codeSigningPublicKey());
}

// A package changed after signing is not installed, nor anything of it.
TEST(HelperDesktopApp, APackageChangedAfterSigningIsNotInstalled) {
    // Each case changes the scratch copy of the bundle before the helper starts, and names the one
    // package that must then be missing below the root.
    struct Case {
        const char* what;
        std::string installed;  // the package's place below the root
        std::function<void(const std::string& packages)> spoil;
    } cases[] = {
        {"a file added to the application", kOrvel,
         [](const std::string& p) { lftest::WriteFile(p + "/Lumenfield.app/Contents/evil.txt", "evil"); }},
        {"a script added to the update helper", std::string(kBox) + "/Tarvo Update Helper.app",
         [](const std::string& p) {
             lftest::WriteFile(p + "/Tarvo Update Helper.app/Contents/planted.sh", "#!/bin/sh\n");
             fs::permissions(p + "/Tarvo Update Helper.app/Contents/planted.sh", fs::perms(0755));
         }},
        {"a link in the application", kOrvel,
         [](const std::string& p) { fs::create_symlink("/etc", p + "/Lumenfield.app/Contents/etc"); }},
        {"a byte of the engine changed", std::string(kBox) + "/QVIM.dylib",
         [](const std::string& p) {
             // Flips the lowest bit of the middle byte, so 0x40 would become 0x41. The size stays
             // the same and the signature file beside it is untouched, which leaves the content as
             // the only difference.
             std::string bytes = lftest::ReadFile(p + "/QVIM.dylib");
             bytes[bytes.size() / 2] ^= 1;
             lftest::WriteFile(p + "/QVIM.dylib", bytes);
         }},
    };
    // As root the bundle is another user's, as a requester's copy would be.
    lftest::ScopedUser user;
    // A new Helper for each case gives an empty root and an unspoiled bundle, so no case can pass
    // or fail because of the one before.
    for (const auto& c : cases) {
        Helper helper;
        c.spoil(helper.packages());
        if (user.made()) {
            const std::string owner = std::to_string(user.uid()) + ":" + std::to_string(user.gid());
            // Runs after spoil() so that the added entries change owner too. The -h is needed for
            // the case with a link to /etc: it changes the link itself and not the folder it
            // points to.
            ASSERT_EQ(std::system(("chown -hR " + owner + " '" + helper.bundle.folder() + "'").c_str()), 0);
        }
        ASSERT_TRUE(helper.harness.start(helper.bundle.executable())) << c.what;
        helper.harness.send("installOrvel", "<messageData/>");
        ASSERT_TRUE(helper.harness.waitFor("orvelInstallError", 1, 30s)) << c.what << "\n" << helper.log();
        EXPECT_EQ(helper.errorCode("orvelInstallError"), "4") << c.what;
        EXPECT_TRUE(helper.harness.answersNamed("orvelInstallComplete").empty()) << c.what;
        // The package and its signature file are looked up separately, since one could be left
        // behind without the other.
        EXPECT_FALSE(fs::exists(helper.installed(c.installed))) << c.what;
        EXPECT_FALSE(fs::exists(helper.installed(c.installed) + ".trvsig")) << c.what;
        EXPECT_TRUE(helper.stages().empty()) << c.what;
        helper.harness.send("quit");
        EXPECT_EQ(helper.harness.waitForExit(5s), 0) << c.what;
    }
}

// One helper installs the desktop application and then a product: the
// engine it loads is the box's, not the desktop application's library that
// stays mapped after its unload.
TEST(HelperDesktopApp, InstallsTheApplicationThenAProductInOneHelper) {
    // The scratch root starts out empty, so the order of the two requests is part of the test: the
    // first one puts QVIM.dylib into the box, where the second one needs it.
    Helper helper;
    ASSERT_TRUE(helper.harness.start(helper.bundle.executable()));
    helper.harness.send("installOrvel", "<messageData/>");
    ASSERT_TRUE(helper.harness.waitFor("orvelInstallComplete", 1, 30s)) << helper.log();
    // Checks the signature of each package where it was installed, which shows more than
    // existence: a copy that was cut short or altered on the way would fail here.
    for (const std::string& rel :
         {std::string(kOrvel), std::string(kBox) + "/QVIM.dylib", std::string(kBox) + "/Install.app",
          std::string(kBox) + "/Tarvo Update Helper.app",
          std::string("Library/Application Support/Tarvo/Tarvo Desktop Common/Core/TarvoDAX.dylib")})
        EXPECT_TRUE(Valid(helper.installed(rel))) << rel;
    EXPECT_TRUE(helper.stages().empty());

    const std::string location = helper.installed("Applications/Chosen");
    helper.harness.send("installQVProduct",
                        getMessageXMLForData({{"driverXMLData", lftest::ReadFile(helper.bundle / "products/driver.xml")},
                                              {"installLocation", location},
                                              {"installLanguage", "en_US"}}));
    ASSERT_TRUE(helper.harness.waitFor("qvInstallComplete", 1, 30s)) << helper.log();
    EXPECT_TRUE(helper.harness.answersNamed("qvInstallError").empty());
    EXPECT_TRUE(fs::exists(location + "/Application.json"));
    // An exit status of 0 within five seconds shows that the helper ended by itself after both
    // installs.
    helper.harness.send("quit");
    EXPECT_EQ(helper.harness.waitForExit(5s), 0);
}

}  // namespace
