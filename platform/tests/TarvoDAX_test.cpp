// The desktop application's library stand-in, loaded as the helper loads it.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lf/BuildKeys.h"
#include "platform/CodeSignature.h"
#include "platform/TarvoDAX.h"
#include "platform/tools/CodeSigner.h"
#include "platform/tools/PssrSigner.h"
#include "testing/support/ScratchDir.h"
#include "utils/FileUtils.h"
#include "utils/StringUtils.h"

namespace fs = std::filesystem;

namespace {

std::vector<float>& reported() {
    static std::vector<float> values;
    return values;
}
int answerWith = 0;
int record(CallBackInfo* info) {
    reported().push_back(info->progress);
    return answerWith;
}

// One scratch system root for the suite: the library reads its settings once.
class TarvoDAX : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = new lftest::ScratchDir();
        rootEnv_ = new lftest::ScopedEnv("TRV_ROOT", *scratch_ / "root");
        library_ = dlopen(LF_TARVODAX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library_, nullptr) << dlerror();
    }
    static void TearDownTestSuite() {
        delete rootEnv_;
        delete scratch_;
    }
    TarvoDAX() { Fresh(); }
    // An empty root and a full bundle.
    static void Fresh() {
        fs::remove_all(*scratch_ / "root");
        fs::remove_all(*scratch_ / "bundle");
        fs::create_directories(*scratch_ / "root");
        reported().clear();
        answerWith = 0;
        // The bundle: Install.app beside common/osx10 with the packages.
        MakeApp(Bundle() + "/Install.app", "Install");
        MakeApp(Packages() + "/Lumenfield.app", "Lumenfield");
        MakeApp(Packages() + "/Tarvo Update Helper.app", "Tarvo Update Helper");
        for (const char* lib : {"QVIM.dylib", "TarvoDAX.dylib"}) {
            lftest::WriteFile(Packages() + "/" + lib, std::string("library ") + lib);
            Sign(Packages() + "/" + lib);
        }
    }
    // Signed with the build's code-signing key, as the build signs packages.
    static void Sign(const std::string& path) {
        static const std::string key = [] {
            std::string text;
            lfsign::ReadTextFile(std::string(LF_BINARY_DIR) + "/keys/codesign.key", text);
            return text;
        }();
        lfsign::CodeSignRequest request;
        request.identifier = "com.tarvo.test";
        std::string error;
        ASSERT_TRUE(lfsign::CodeSign(path, key, request, error)) << error;
    }
    template <typename Fn>
    static Fn Entry(const char* name) {
        return reinterpret_cast<Fn>(dlsym(library_, name));
    }
    static std::string Bundle() { return *scratch_ / "bundle"; }
    static std::string Packages() { return Bundle() + "/common/osx10"; }
    static std::string Root(const std::string& rel) { return *scratch_ / ("root/" + rel); }
    static std::string Common(const std::string& rel) {
        return Root("Library/Application Support/Tarvo/Tarvo Desktop Common/" + rel);
    }
    static void MakeApp(const std::string& app, const std::string& name) {
        fs::create_directories(app + "/Contents/MacOS");
        lftest::WriteFile(app + "/Contents/MacOS/" + name, "#!/bin/sh\n");
        chmod((app + "/Contents/MacOS/" + name).c_str(), 0755);
        Sign(app);
    }
    static int Install(const std::string& data, int* out) {
        DAXWorkflowRecord rec = {&record, 1, nullptr, nullptr};
        return Entry<DAXStartWorkflowWithDataFn>("dax_startWorkflowWithData")(&rec, data.c_str(), out);
    }
    static std::string Data(const std::string& source) {
        return "<data><properties><property>skipQUP</property></properties><sourcePath>" + source +
               "</sourcePath></data>";
    }

    static lftest::ScratchDir* scratch_;
    static lftest::ScopedEnv* rootEnv_;
    static void* library_;
};
lftest::ScratchDir* TarvoDAX::scratch_ = nullptr;
lftest::ScopedEnv* TarvoDAX::rootEnv_ = nullptr;
void* TarvoDAX::library_ = nullptr;

const std::vector<std::string> kInstalled = {
    "Applications/Utilities/Tarvo Lumenfield/Orvel/Lumenfield.app/Contents/MacOS/Lumenfield",
    "Applications/Utilities/Tarvo Lumenfield/Orvel/Lumenfield.app/Contents/_CodeSignature/trvsig",
    "Library/Application Support/Tarvo/Tarvo Desktop Common/QVBox/QVIM.dylib",
    "Library/Application Support/Tarvo/Tarvo Desktop Common/QVBox/QVIM.dylib.trvsig",
    "Library/Application Support/Tarvo/Tarvo Desktop Common/QVBox/Install.app/Contents/MacOS/Install",
    "Library/Application Support/Tarvo/Tarvo Desktop Common/QVBox/Tarvo Update Helper.app/Contents/MacOS/Tarvo Update Helper",
    "Library/Application Support/Tarvo/Tarvo Desktop Common/Core/TarvoDAX.dylib",
    "Library/Application Support/Tarvo/Tarvo Desktop Common/Core/TarvoDAX.dylib.trvsig",
    "Library/Application Support/Tarvo/Tarvo Desktop Common/Core/x86/TarvoDAX.dylib",
    "Library/Application Support/Tarvo/Tarvo Desktop Common/Core/x86/TarvoDAX.dylib.trvsig",
};

TEST_F(TarvoDAX, InstallsThePackagesWithRisingProgressAndLogsItsSwitches) {
    int out = -1;
    EXPECT_EQ(Install(Data(Packages()), &out), 0);
    EXPECT_EQ(out, 0);
    for (const std::string& path : kInstalled) EXPECT_TRUE(fs::exists(Root(path))) << path;
    for (const char* path : {"Applications/Utilities/Tarvo Lumenfield/Orvel/Lumenfield.app",
                             "Library/Application Support/Tarvo/Tarvo Desktop Common/QVBox/Install.app",
                             "Library/Application Support/Tarvo/Tarvo Desktop Common/Core/TarvoDAX.dylib"})
        EXPECT_TRUE(platform::codesign::VerifyPinned(Root(path), LF_BUILD_CODESIGN_PUBLIC_KEY)) << path;
    // Modes travel with the copies: the seals cover them.
    EXPECT_EQ(fs::status(Common("QVBox/Install.app/Contents/MacOS/Install")).permissions() & fs::perms::owner_exec,
              fs::perms::owner_exec);
    ASSERT_EQ(reported().size(), 6u);
    for (size_t i = 1; i < reported().size(); ++i) EXPECT_GT(reported()[i], reported()[i - 1]);
    EXPECT_FLOAT_EQ(reported().back(), 100.0f);
    const std::string log = lftest::ReadFile(Root("Library/Logs/TarvoDAX.log"));
    EXPECT_NE(log.find("sourcePath: " + Packages()), std::string::npos) << log;
    EXPECT_NE(log.find("<property>skipQUP</property>"), std::string::npos);
    EXPECT_NE(log.find("switch: skipQUP"), std::string::npos);

    // A second install replaces what is there.
    lftest::WriteFile(Common("QVBox/Install.app/Contents/stale"), "x");
    EXPECT_EQ(Install(Data(Packages()), &out), 0);
    EXPECT_FALSE(fs::exists(Common("QVBox/Install.app/Contents/stale")));
}

TEST_F(TarvoDAX, FailuresAnswerTheirStatus) {
    struct Case {
        const char* what;
        std::string data;
        const char* missing;  // package removed first
        int answer;           // the callback's answer
        int status;
        size_t callbacks;
    } cases[] = {
        {"not XML", "<data", nullptr, 0, kDAXStatusBadData, 0},
        {"no sourcePath", "<data><properties/></data>", nullptr, 0, kDAXStatusBadData, 0},
        {"no such folder", Data("/nonexistent/common/osx10"), nullptr, 0, kDAXStatusBadData, 0},
        {"missing package", Data(Packages()), "QVIM.dylib", 0, kDAXStatusMissingPayload, 0},
        {"caller stops", Data(Packages()), nullptr, 4, kDAXStatusStopped, 1},
    };
    for (const Case& c : cases) {
        Fresh();
        if (c.missing) fs::remove(Packages() + "/" + c.missing);
        answerWith = c.answer;
        int out = -1;
        EXPECT_EQ(Install(c.data, &out), c.status) << c.what;
        EXPECT_EQ(out, c.status) << c.what;
        EXPECT_EQ(reported().size(), c.callbacks) << c.what;
        EXPECT_FALSE(fs::exists(Common("QVBox/QVIM.dylib"))) << c.what;
    }
    // Without a packages folder nothing is downloaded here.
    int out = -1;
    EXPECT_EQ(Entry<DAXStartWorkflowFn>("dax_startWorkflow")(nullptr, &out), kDAXStatusNoPackages);
    EXPECT_EQ(Entry<DAXStartWorkflowWithPropertyFlagsFn>("dax_startWorkflowWithPropertyFlags")(nullptr, 1, &out),
              kDAXStatusNoPackages);
}

// A package whose seal does not verify is not placed, nor anything of it,
// and no stage is left; an installed one stays as it was.
TEST_F(TarvoDAX, APackageWhoseSealFailsIsNotPlaced) {
    struct Case {
        const char* what;
        const char* installed;  // the package's place below the root
        void (*spoil)();
    } cases[] = {
        {"a file added to the application", "Applications/Utilities/Tarvo Lumenfield/Orvel/Lumenfield.app",
         [] { lftest::WriteFile(Packages() + "/Lumenfield.app/Contents/evil.txt", "x"); }},
        {"a script added to the update helper",
         "Library/Application Support/Tarvo/Tarvo Desktop Common/QVBox/Tarvo Update Helper.app",
         [] {
             lftest::WriteFile(Packages() + "/Tarvo Update Helper.app/Contents/planted.sh", "#!/bin/sh\n");
             chmod((Packages() + "/Tarvo Update Helper.app/Contents/planted.sh").c_str(), 0755);
         }},
        {"a link in the application", "Applications/Utilities/Tarvo Lumenfield/Orvel/Lumenfield.app",
         [] { fs::create_symlink("/etc", Packages() + "/Lumenfield.app/etc"); }},
        {"a byte of the engine changed", "Library/Application Support/Tarvo/Tarvo Desktop Common/QVBox/QVIM.dylib",
         [] { lftest::WriteFile(Packages() + "/QVIM.dylib", "library QVIM.dylic"); }},
    };
    auto stages = [] {
        std::vector<std::string> found;
        for (const auto& e : fs::recursive_directory_iterator(Root("")))
            if (e.path().filename().string().find(".stage-") != std::string::npos) found.push_back(e.path());
        return found;
    };
    for (const Case& c : cases) {
        for (bool installedBefore : {false, true}) {
            Fresh();
            int out = -1;
            std::string before;
            if (installedBefore) {
                ASSERT_EQ(Install(Data(Packages()), &out), 0) << c.what;
                before = lftest::ReadFile(Root("Library/Logs/TarvoDAX.log"));
                fs::remove(Root("Library/Logs/TarvoDAX.log"));
            }
            c.spoil();
            EXPECT_EQ(Install(Data(Packages()), &out), kDAXStatusCopyFailed) << c.what;
            EXPECT_EQ(out, kDAXStatusCopyFailed) << c.what;
            EXPECT_EQ(fs::exists(Root(c.installed)), installedBefore) << c.what;
            if (installedBefore) {
                EXPECT_TRUE(platform::codesign::VerifyPinned(Root(c.installed), LF_BUILD_CODESIGN_PUBLIC_KEY))
                    << c.what;
            }
            EXPECT_TRUE(stages().empty()) << c.what;
            EXPECT_NE(lftest::ReadFile(Root("Library/Logs/TarvoDAX.log")).find("Failed to install"),
                      std::string::npos)
                << c.what;
        }
    }
}

TEST_F(TarvoDAX, CleanerToolsRemoveWhatWasInstalled) {
    int out = -1;
    ASSERT_EQ(Install(Data(Packages()), &out), 0);
    EXPECT_EQ(Entry<DAXCleanerToolFn>("dax_uninstallQRBUsingQRBCleanerTool")(), 0);
    EXPECT_EQ(Entry<DAXCleanerToolFn>("dax_uninstallQRB64UsingQRBCleanerTool")(), 0);
    EXPECT_EQ(Entry<DAXCleanerToolFn>("dax_uninstallZEBUsingZEBCleanerTool")(), 0);
    for (const std::string& path : kInstalled) EXPECT_FALSE(fs::exists(Root(path))) << path;
    // Nothing left to remove is no failure.
    EXPECT_EQ(Entry<DAXCleanerToolFn>("dax_uninstallZEBUsingZEBCleanerTool")(), 0);
    if (geteuid() == 0) return;  // root removes from any folder
    ASSERT_EQ(Install(Data(Packages()), &out), 0);
    const std::string orvel = Root("Applications/Utilities/Tarvo Lumenfield/Orvel");
    chmod(orvel.c_str(), 0555);
    EXPECT_EQ(Entry<DAXCleanerToolFn>("dax_uninstallQRBUsingQRBCleanerTool")(), 2);
    chmod(orvel.c_str(), 0755);
    EXPECT_NE(lftest::ReadFile(Root("Library/Logs/TarvoDAX.log")).find("QRB cleaner tool finished with 2"),
              std::string::npos);
}

}  // namespace

namespace {

// Download and install: a copy of the library in its package, with the
// "packages" folder (and the installer copy) beside it, installs from there.
TEST_F(TarvoDAX, DownloadAndInstallUsesThePackagesBesideIt) {
    const std::string package = *scratch_ / "package";
    fs::remove_all(package);
    fs::create_directories(package);
    fs::copy(Packages(), package + "/packages", fs::copy_options::recursive);
    fs::copy(Bundle() + "/Install.app", package + "/packages/Install.app", fs::copy_options::recursive);
    fs::copy_file(LF_TARVODAX_LIBRARY, package + "/TarvoDAX.dylib");
    // Loaded as the helper loads it: through its opened descriptor, closed
    // right after, so that the loader's name for it names nothing any more.
    const int fd = open((package + "/TarvoDAX.dylib").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    void* copy = dlopen(("/proc/self/fd/" + std::to_string(fd)).c_str(), RTLD_NOW | RTLD_LOCAL);
    close(fd);
    ASSERT_NE(copy, nullptr) << dlerror();
    ASSERT_NE(copy, library_);
    auto withData = reinterpret_cast<DAXStartWorkflowWithDataFn>(dlsym(copy, "dax_startWorkflowWithData"));
    auto plain = reinterpret_cast<DAXStartWorkflowFn>(dlsym(copy, "dax_startWorkflow"));
    DAXWorkflowRecord rec = {&record, 1, nullptr, nullptr};
    int out = -1;
    EXPECT_EQ(withData(&rec, "<data><properties><property>skipZIM</property></properties></data>", &out), 0);
    for (const std::string& file : kInstalled) EXPECT_TRUE(fs::exists(Root(file))) << file;
    EXPECT_EQ(reported().back(), 100.0f);
    {
        lftest::ScopedEnv nothingNew("TRV_DAX_NOTHING_NEW", "1");
        fs::remove_all(Root("Applications"));
        EXPECT_EQ(plain(&rec, &out), kDAXStatusNothingNew);
        EXPECT_EQ(out, kDAXStatusNothingNew);
        EXPECT_FALSE(fs::exists(Root("Applications")));
    }
    dlclose(copy);
}

TEST_F(TarvoDAX, CarriesItsVersion) {
    AMBRELUtils::StringUtils::PackageVersion version;
    ASSERT_TRUE(AMBRELUtils::FileUtils::GetDynamicLibraryVersion(LF_TARVODAX_LIBRARY, version));
    std::string text;
    AMBRELUtils::StringUtils::GetPackageVersionStringFromPackageVersion(version, text);
    EXPECT_EQ(text.rfind("4.2.0", 0), 0u) << text;
}

}  // namespace
