#include "ui/ViewTesterHook.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "ui/shell/HeadlessShell.h"
#include "ui/tests/UiTestKit.h"

using namespace uitest;

namespace {

// The project's automation library in place of a real one: with an output
// folder and no script it only records what the installer handed it.
class ViewTesterHookTest : public UiTest {
protected:
    void SetUp() override {
#ifndef LF_VIEW_TESTER_LIBRARY
        GTEST_SKIP() << "built without the view-automation hook";
#else
        makerFolder_ = root_ / "Library/Application Support/Tarvo";
        std::filesystem::create_directories(makerFolder_);
        chmod(makerFolder_.c_str(), 0755);
        library_ = makerFolder_ + "/HTMLViewTester.dylib";
        std::filesystem::copy_file(LF_VIEW_TESTER_LIBRARY, library_);
        chmod(library_.c_str(), 0644);
#endif
    }
    // The library's lines without their time stamps.
    std::string Recorded() {
        std::istringstream in(lftest::ReadFile(out_ / "viewtester.log"));
        std::string all;
        for (std::string line; std::getline(in, line);) all += line.substr(line.find(' ') + 1) + "\n";
        return all;
    }

    lftest::ScratchDir root_;
    lftest::ScopedEnv rootEnv_{"TRV_ROOT", root_.path()};
    lftest::ScratchDir out_;
    lftest::ScopedEnv outEnv_{"TRV_VIEW_TESTER_OUT", out_.path()};
    lftest::ScopedEnv scriptEnv_{"TRV_VIEW_TESTER_SCRIPT", ""};
    std::string makerFolder_, library_;
};

TEST_F(ViewTesterHookTest, TheMediatorHandsTheLibraryTheArgumentsAndBothMainWindowViews) {
    char program[] = "Install", flag[] = "--mode=0";
    char* argv[] = {program, flag, nullptr};
    config_.setCmdLineArguments(CmdLineArgs{2, argv});
    HeadlessShell shell;
    ViewMediatorUI view(recorder_.gateway(), &config_, kModeProductInstall, &analytics_, &metadata_, &shell);
    view.extractAndMapResources();
    Play(view, [](Page&) {});
    EXPECT_EQ(Recorded(),
              "initializeTester argc=2\nargv[0]=Install\nargv[1]=--mode=0\n" + std::string() +
                  "registerHTMLView main\nregisterHTMLView ozm\n")
        << Recorded();
    EXPECT_TRUE(has(Log(), "Successfully loaded HTMLViewTester."));
}

TEST_F(ViewTesterHookTest, ALibraryOrFolderOthersCanChangeIsRefusedWithAWarning) {
    const struct {
        const char* name;
        mode_t file, folder;
        bool link;
    } cases[] = {
        {"group-writable file", 0664, 0755, false},
        {"world-writable file", 0646, 0755, false},
        {"world-writable folder", 0644, 0777, false},
        {"group-writable folder", 0644, 0775, false},
        {"symbolic link", 0644, 0755, true},
    };
    for (const auto& c : cases) {
        chmod(makerFolder_.c_str(), c.folder);
        if (c.link) {
            const std::string real = out_ / "real.dylib";
            std::filesystem::rename(library_, real);
            ASSERT_EQ(symlink(real.c_str(), library_.c_str()), 0);
        }
        chmod(c.link ? (out_ / "real.dylib").c_str() : library_.c_str(), c.file);
        ViewTesterHook hook;
        hook.load(&config_);
        EXPECT_FALSE(hook.isLoaded()) << c.name;
        EXPECT_EQ(Recorded(), "") << c.name;
        const std::string log = Log();
        EXPECT_TRUE(has(log, "Not loading " + library_ + ":")) << c.name << "\n" << log;
        EXPECT_EQ(log.find("Successfully loaded HTMLViewTester."), std::string::npos) << c.name;
        std::filesystem::remove(home_ / "Library/Logs/Lumenfield/Orvel/TarvoDownload/QVInstaller.log");
        ApplicationContext::getInstance();
        if (c.link) {
            std::filesystem::remove(library_);
            std::filesystem::rename(out_ / "real.dylib", library_);
        }
    }
    // Put right again, the same file loads.
    chmod(makerFolder_.c_str(), 0755);
    chmod(library_.c_str(), 0644);
    ViewTesterHook hook;
    hook.load(&config_);
    EXPECT_TRUE(hook.isLoaded());
}

TEST_F(ViewTesterHookTest, WithoutTheFileNothingIsLoadedOrLogged) {
    std::filesystem::remove(library_);
    ViewTesterHook hook;
    hook.load(&config_);
    EXPECT_FALSE(hook.isLoaded());
    const std::string log = Log();
    EXPECT_EQ(log.find("HTMLViewTester"), std::string::npos) << log;
}

}  // namespace
