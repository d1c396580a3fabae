#include "installed/NativeInstallState.h"

#include <gtest/gtest.h>

#include "installed/tests/AppBundleSupport.h"

namespace {

using daxtest::MakeApp;

class NativeInstallState : public ::testing::Test {
protected:
    NativeInstallState() : home_("TRV_CONSOLE_HOME", root_ / "Users/u") {}

    NativeProductInfo Ask(const char* id, const char* version, const char* ext = nullptr) {
        NativeProductInfo info{};
        info.bundleIdentifier = id;
        info.bundleVersion = version;
        info.documentExtension = ext;
        EXPECT_EQ(nrGetNative_InstallState(&info), 0u);
        return info;
    }

    daxtest::ScratchRoot root_;
    lftest::ScopedEnv home_;
};

TEST_F(NativeInstallState, VersionPrefixesAndShortVersions) {
    MakeApp(root_ / "Applications/Tool.app", "com.tarvo.tool", "5.3.1");
    MakeApp(root_ / "Applications/Tarvo/Short.app", "com.tarvo.short", "", "2.0.4");
    struct Case {
        const char* id;
        const char* version;
        bool installed;
    } cases[] = {{"com.tarvo.tool", "5.3", true},   {"com.tarvo.tool", "5.3.1", true},
                 {"com.tarvo.tool", "", true},      {"com.tarvo.tool", "5.4", false},
                 {"com.tarvo.tool", "5.3.1.0", false}, {"COM.TARVO.TOOL", "5", false},
                 {"com.tarvo.short", "2.0", true},  {"com.tarvo.none", "", false}};
    for (const Case& c : cases) {
        const NativeProductInfo info = Ask(c.id, c.version);
        EXPECT_EQ(info.installed, c.installed) << c.id << " " << c.version;
    }
    const NativeProductInfo info = Ask("com.tarvo.short", "2");
    EXPECT_EQ(std::string(info.bundlePath), root_ / "Applications/Tarvo/Short.app");
    EXPECT_EQ(std::string(info.installFolder), root_ / "Applications/Tarvo");
}

TEST_F(NativeInstallState, TrashCopiesDoNotCount) {
    MakeApp(root_ / "Users/u/.Trash/Tool.app", "com.tarvo.tool", "1.0");
    NativeProductInfo info = Ask("com.tarvo.tool", "1.0");
    EXPECT_FALSE(info.installed);
    EXPECT_STREQ(info.bundlePath, "");
}

TEST_F(NativeInstallState, DocumentHandlersComeFirst) {
    MakeApp(root_ / "Applications/Plain.app", "com.tarvo.tool", "1.0");
    MakeApp(root_ / "Users/u/Applications/Handler.app", "com.tarvo.tool", "1.0", "", "qvx");
    EXPECT_EQ(std::string(Ask("com.tarvo.tool", "1", "qvx").bundlePath), root_ / "Users/u/Applications/Handler.app");
    EXPECT_EQ(std::string(Ask("com.tarvo.tool", "1").bundlePath), root_ / "Applications/Plain.app");
    // An extension is a file-name part, never a path.
    EXPECT_EQ(std::string(Ask("com.tarvo.tool", "1", "../qvx").bundlePath), root_ / "Applications/Plain.app");
}

TEST_F(NativeInstallState, RequiredFields) {
    EXPECT_EQ(nrGetNative_InstallState(nullptr), 1u);
    NativeProductInfo info{};
    info.bundleIdentifier = "com.tarvo.tool";
    info.installed = true;
    EXPECT_EQ(nrGetNative_InstallState(&info), 1u);
    EXPECT_TRUE(info.installed);  // untouched
}

}  // namespace
