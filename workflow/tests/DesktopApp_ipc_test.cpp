// The elevated helper's desktop-application operations against a scripted
// library in a scratch bundle. One at a time: a test puts a library in the
// resources folder beside the test program, which every load looks at first.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <utility>
#include <vector>

#include "core/QVBSException.h"
#include "core/QVBSUtils.h"
#include "workflow/DesktopAppOperations.h"
#include "workflow/tests/DaxPackageService.h"
#include "workflow/tests/StatesKit.h"

namespace fs = std::filesystem;

namespace {

class DesktopApp : public wftest::StatesTest {
protected:
    DesktopApp()
        : codesignEnv_("TRV_TOOL_CODESIGN", std::string(LF_BINARY_DIR) + "/platform/trv-codesign"),
          scriptEnv_("LF_SCRIPTED_DAX", bundle_ / "script"),
          dataEnv_("LF_SCRIPTED_DAX_DATA", bundle_ / "data.xml"),
          answersEnv_("LF_SCRIPTED_DAX_ANSWERS", bundle_ / "answers") {
        getPlatformString(platform_);
        fs::create_directories(bundle_ / ("common/" + platform_));
        Library(bundle_ / ("resources/" + platform_ + "/TarvoDAX.dylib"));
        config_.setValueForKey("esdSourcePath", bundle_.path());
        getDAXLibraryPath(firstPath_);
    }
    ~DesktopApp() override {
        // The first path lies beside the test program: nothing stays there.
        fs::remove_all(fs::path(firstPath_).parent_path().parent_path());
    }
    static void Library(const std::string& path) { daxtest::SignedScriptedLibrary(path); }
    static void ChangeOneByte(const std::string& path) { daxtest::ChangeOneByte(path); }
    void Script(const std::string& text) { lftest::WriteFile(bundle_ / "script", text + "\n"); }
    DesktopAppOperations::Sender Recorder() {
        return [this](const std::string& name, const std::string& data) { got_.emplace_back(name, data); };
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& m : got_) names.push_back(m.first);
        return names;
    }
    // "orvelInstallProgress" values as whole percent, errors as "error <code>".
    std::vector<std::string> Reports() const {
        std::vector<std::string> out;
        for (const auto& m : got_) {
            if (m.first == "orvelInstallProgress") {
                out.push_back(std::to_string(static_cast<int>(std::floor(std::stod(Field(m.second, "progressPercentage"))))));
            } else if (m.first == "orvelInstallError") {
                EXPECT_EQ(Field(m.second, "errorData/isResumable"), "false");
                out.push_back("error " + Field(m.second, "errorData/errorCode"));
            } else {
                out.push_back(m.first);
            }
        }
        return out;
    }

    lftest::ScratchDir bundle_;
    lftest::ScopedEnv codesignEnv_, scriptEnv_, dataEnv_, answersEnv_;
    std::string platform_;
    std::string firstPath_;
    std::vector<std::pair<std::string, std::string>> got_;
};

TEST_F(DesktopApp, ProgressBecomesMessages) {
    Script("progress 10.4 10.9 0.5 55 55.9");
    DesktopAppOperations operations(&config_, Recorder());
    operations.runInstall(getMessageXMLForData("IsZEBRequired", "false"));
    EXPECT_EQ(Reports(), (std::vector<std::string>{"10", "55", "100", "orvelInstallComplete"}));
    const std::string data = lftest::ReadFile(bundle_ / "data.xml");
    EXPECT_EQ(data, "<data><properties><property>skipQUP</property></properties><sourcePath>" + bundle_.path() +
                        "/common/" + platform_ + "</sourcePath></data>");
    const std::string log = Log();
    EXPECT_NE(log.find("Loaded DAX successfully from path: " + bundle_.path() + "/resources/" + platform_), std::string::npos)
        << log;
    EXPECT_NE(log.find("Path to ZEB/ZQD packages: " + bundle_.path() + "/common/" + platform_), std::string::npos);
}

TEST_F(DesktopApp, OnlyAFalseZebSwitchSkipsQup) {
    for (const char* value : {"true", "False", ""}) {
        DesktopAppOperations operations(&config_, Recorder());
        operations.runInstall(getMessageXMLForData("IsZEBRequired", value));
        EXPECT_EQ(lftest::ReadFile(bundle_ / "data.xml").find("skipQUP"), std::string::npos) << value;
    }
}

// The callback's error goes to the parent once, not resumable, and stops the library.
TEST_F(DesktopApp, CallbackErrorIsReportedOnce) {
    Script("progress 20\nerror 7");
    DesktopAppOperations operations(&config_, Recorder());
    operations.runInstall(getMessageXMLForData("IsZEBRequired", "true"));
    EXPECT_EQ(Reports(), (std::vector<std::string>{"20", "error 7"}));
    EXPECT_EQ(lftest::ReadFile(bundle_ / "answers"), "0\n4\n");
    // Outside an install, and without a record.
    EXPECT_EQ(DesktopAppOperations::orvelInstallProgressCallBack(nullptr), -1);
}

// A failed install's status is the error's code; the library's account of
// the failure (path and system error) goes with it for the view's log.
TEST_F(DesktopApp, AFailedStatusCarriesTheLibrarysReason) {
    const struct {
        const char* script;
        const char* detail;
    } cases[] = {
        {"status 4\nwhy Could not copy to /x/QVBox/Install.app: No space left on device",
         "Could not copy to /x/QVBox/Install.app: No space left on device"},
        {"status 3", "<none>"},
    };
    for (const auto& c : cases) {
        got_.clear();
        Script(c.script);
        DesktopAppOperations operations(&config_, Recorder());
        operations.runInstall(getMessageXMLForData("IsZEBRequired", "true"));
        ASSERT_EQ(Names(), std::vector<std::string>{"orvelInstallError"}) << c.script;
        EXPECT_EQ(Field(got_[0].second, "errorData/errorCode"), c.script[7] == '4' ? "4" : "3");
        EXPECT_EQ(Field(got_[0].second, "errorData/errorDetail"), c.detail) << got_[0].second;
    }
    EXPECT_NE(Log().find("The desktop application's install failed with status 4: Could not copy to "
                         "/x/QVBox/Install.app: No space left on device"),
              std::string::npos);
}

// Once the helper is told to stop, the library's next report is answered
// with stop, and the install ends in its error.
TEST_F(DesktopApp, AStoppedHelperStopsTheLibrary) {
    Script("progress 10 20 30");
    DesktopAppOperations operations(&config_, Recorder());
    operations.stop();
    operations.runInstall(getMessageXMLForData("IsZEBRequired", "true"));
    EXPECT_EQ(Reports(), (std::vector<std::string>{"error 5"}));
    EXPECT_EQ(lftest::ReadFile(bundle_ / "answers"), "1\n1\n1\n");
}

TEST_F(DesktopApp, LoadFailures) {
    const std::string second = bundle_ / ("resources/" + platform_ + "/TarvoDAX.dylib");
    struct Case {
        const char* what;
        bool firstPresent, firstChanged, secondPresent, secondChanged;
        const char* reports;
        std::string logged;
    } cases[] = {
        {"changed resources copy", true, true, true, false, "error 72", "Sign-check failed for DAX at path: " + firstPath_},
        {"good resources copy", true, false, false, false, "orvelInstallComplete",
         "Loaded DAX successfully from path: " + firstPath_},
        {"changed second copy", false, false, true, true, "error 72", "Sign-check failed for DAX at path: " + second},
        {"no library", false, false, false, false, "error 1", "Failed while loading DAX at path: " + second},
    };
    for (const Case& c : cases) {
        fs::remove(firstPath_);
        fs::remove(second);
        if (c.firstPresent) Library(firstPath_);
        if (c.firstChanged) ChangeOneByte(firstPath_);
        if (c.secondPresent) Library(second);
        if (c.secondChanged) ChangeOneByte(second);
        got_.clear();
        DesktopAppOperations operations(&config_, Recorder());
        operations.runInstall(getMessageXMLForData("IsZEBRequired", "true"));
        std::vector<std::string> reports = Reports();
        if (!reports.empty() && reports.back() == "orvelInstallComplete") reports.erase(reports.begin(), reports.end() - 1);
        EXPECT_EQ(reports, std::vector<std::string>{c.reports}) << c.what;
    }
    const std::string log = Log();
    for (const Case& c : cases) EXPECT_NE(log.find(c.logged), std::string::npos) << c.what << "\n" << log;
}

TEST_F(DesktopApp, UninstallGoesOnAfterAFailedCleanerAndAlwaysCompletes) {
    Script("clean 2 0 3");
    int killed = 0;
    {
        DesktopAppOperations operations(&config_, Recorder());
        // No desktop application installed: nothing to load, nothing stopped.
        operations.runUninstall([&] { ++killed; });
        EXPECT_EQ(killed, 0);
        Library(DesktopCommon() + "/Core/TarvoDAX.dylib");
        operations.runUninstall([&] { ++killed; });
        EXPECT_EQ(killed, 1);
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"orvelUninstallComplete", "orvelUninstallComplete"}));
    const std::string log = Log();
    for (const char* line : {"Could not find Tarvo DAX DLL from path ", "Error 1 occurred in Orvel uninstall",
                             "Failed to uninstall QRB with return code 2", "Failed to uninstall ZEB with return code 3",
                             "Completed VZS folder uninstall", "Completed VZS64 folder uninstall",
                             "Completed ZEB folder uninstall", "Completed Orvel uninstall workflow"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(Count(log, "Failed to uninstall QRB64"), 0u);
}

// The download road against a local package service: the application list,
// the library's package (a zip with the library, its signature and one
// "daxx" file, with segment validation data) and a scripted library.
class DesktopAppDownload : public DesktopApp {
protected:
    DesktopAppDownload() { fs::remove(firstPath_); }

    std::string Request() const { return service_.request(); }
    size_t Gets(const std::string& name) const { return service_.gets(name); }
    // The folder the library was loaded from, as logged.
    std::string LoadedFrom() {
        const std::string log = Log(), marker = "Loaded DAX successfully from path: ";
        const size_t at = log.rfind(marker);
        if (at == std::string::npos) return "";
        return fs::path(log.substr(at + marker.size(), log.find('\n', at) - at - marker.size())).parent_path();
    }

    daxtest::PackageService service_;
};

TEST_F(DesktopAppDownload, NewerPackageIsDownloadedLoadedAndRemoved) {
    Script("progress 40\nstatus 6");
    DesktopAppOperations operations(&config_, Recorder());
    operations.runDownloadAndInstall(Request());
    EXPECT_EQ(Reports(), (std::vector<std::string>{"40", "100", "orvelInstallComplete"}));
    EXPECT_EQ(lftest::ReadFile(bundle_ / "data.xml"),
              "<data><properties><property>skipZIM</property><property>skipQUP</property></properties></data>");
    EXPECT_EQ(Gets("dax.zip"), 1u);
    const std::string folder = LoadedFrom();
    EXPECT_EQ(fs::path(folder).filename(), "dax") << Log();
    EXPECT_FALSE(folder.empty() || fs::exists(fs::path(folder).parent_path())) << "the working folder stays";
}

TEST_F(DesktopAppDownload, InstalledLibraryOfTheDescribedVersionIsCopied) {
    Library(DesktopCommon() + "/Core/x86/TarvoDAX.dylib");  // 4.2.0
    service_.applications("4.2.0");
    DesktopAppOperations operations(&config_, Recorder());
    operations.runDownloadAndInstall(Request());
    EXPECT_EQ(Reports(), (std::vector<std::string>{"100", "orvelInstallComplete"}));
    EXPECT_NE(Log().find("DAX dll is latest on machine"), std::string::npos);
    EXPECT_EQ(Gets("dax-manifest.xml") + Gets("dax.zip"), 0u);
    EXPECT_TRUE(fs::exists(DesktopCommon() + "/Core/x86/TarvoDAX.dylib"));
    EXPECT_FALSE(fs::exists(LoadedFrom()));
}

TEST_F(DesktopAppDownload, FailuresEndInTheirCodeBeforeAnythingLoads) {
    struct Case {
        const char* what;
        int daxxFiles;
        bool changeLibrary;
        int applicationsStatus;  // not 0: the list's answer
        const char* script;
        const char* reports;
    } cases[] = {
        {"unsigned library", 1, true, 0, "", "error 72"},
        {"no daxx file", 0, false, 0, "", "error 1"},
        {"two daxx files", 2, false, 0, "", "error 1"},
        {"application list not found", 1, false, 404, "", "error 213"},
        {"library fails", 1, false, 0, "status 3", "error 3"},
    };
    for (const Case& c : cases) {
        service_.package(c.daxxFiles, c.changeLibrary);
        Script(c.script);
        service_.server().clearFaults();
        if (c.applicationsStatus) {
            lftest::Fault fault;
            fault.status = c.applicationsStatus;
            service_.server().setFault("/cdn/applications.xml", fault);
        }
        std::remove((bundle_ / "data.xml").c_str());
        got_.clear();
        DesktopAppOperations operations(&config_, Recorder());
        operations.runDownloadAndInstall(Request());
        EXPECT_EQ(Reports(), std::vector<std::string>{c.reports}) << c.what;
        if (std::string(c.script).empty()) {
            EXPECT_FALSE(fs::exists(bundle_ / "data.xml")) << c.what;
        }
    }
    const std::string log = Log();
    EXPECT_NE(log.find("Sign-check failed for DAX at path: /tmp/"), std::string::npos) << log;
}

TEST(DaxErrorCodes, PackageManagerErrorsMapToTheHelpersCodes) {
    const std::pair<int, int> table[] = {{0, 0},     {-10, 211}, {-8, 212},   {-4, 213},   {-3, 214},  {-15, 210},
                                         {-20, 209}, {-30, 208}, {-45, 207},  {-50, 206},  {-60, 205}, {-190, 204},
                                         {-220, 203}, {-230, 46}, {-1, 201},  {-2, 201},   {-5, 201},  {-6, 201},
                                         {-7, 201},  {-9, 201},  {-201, 201}, {-210, 201}, {1, 201}};
    for (const auto& row : table)
        EXPECT_EQ(DesktopAppOperations::getDAXErrorCodeForPDMErrorCode(row.first), row.second) << row.first;
}

}  // namespace
