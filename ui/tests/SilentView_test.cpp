/*
 * Drives ViewMediatorSilent through handleMessage and loadUI and checks the answers it sends to
 * the workflow, the text it prints, its exit code and, in some tests, the log. Answers go through
 * the recorder's gateway and reach an AnswerLog on another thread, so a test waits for delivery
 * before its final comparison. Printed text is compared after the view has been destroyed, so that
 * output written on its way out is included. The resource steps outlive a single test, so a test
 * that replaces one resets them before its expectations.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "core/ApplicationContext.h"
#include "core/ConfigXml.h"
#include "core/ESDMetaData.h"
#include "core/QVBSException.h"
#include "core/ViewMediatorBase.h"
#include "core/MessageData.h"
#include "testing/support/ScratchDir.h"
#include "ui/AnalyticsAdapter.h"
#include "ui/ViewMediatorSilent.h"
#include "workflow/AnalyticsManager.h"
#include "workflow/tests/WorkflowTestKit.h"

namespace {

// Standard output of the mediator, read back after it is gone.
class Console {
public:
    Console() : file_(open_memstream(&buffer_, &size_)) {}
    ~Console() {
        if (file_) std::fclose(file_);
        // The stream may move its buffer until fclose, so the buffer is freed only after that. If
        // the stream could not be opened, buffer_ is still null, which free accepts.
        std::free(buffer_);
    }
    std::FILE* file() { return file_; }
    std::string text() {
        // open_memstream brings buffer_ and size_ up to date on a flush or close; without this the
        // text could lack the latest output.
        std::fflush(file_);
        return std::string(buffer_, size_);
    }

private:
    // These two stay declared ahead of file_: members are initialised in declaration order, and
    // the initial values must be in place before open_memstream takes over both variables.
    char* buffer_ = nullptr;
    size_t size_ = 0;
    std::FILE* file_;
};

// Where the mediator's answers arrive, on the recorder's thread.
class AnswerLog : public WorkFlowBase {
public:
    void runWorkFlowThread() override {}
    void handleMessage(const std::string& name, const std::string& data) override {
        // The recorder's thread appends here while the test thread may be polling names(), so both
        // sides take the lock.
        std::lock_guard<std::mutex> lock(mutex_);
        got_.push_back(wftest::Sent{kTargetWorkflow, name, data});
    }
    // Returns a copy made under the lock, so callers can loop over it while further answers
    // arrive.
    std::vector<wftest::Sent> got() {
        std::lock_guard<std::mutex> lock(mutex_);
        return got_;
    }
    // Takes no lock itself, because got() does; std::mutex is not recursive, and holding it here
    // would block forever.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const wftest::Sent& s : got()) out.push_back(s.name);
        return out;
    }

private:
    std::mutex mutex_;
    std::vector<wftest::Sent> got_;
};

class SilentViewTest : public ::testing::Test {
protected:
    // The home variable is set by the initialiser list, and the log folder exists before the
    // context singleton is created in the last step. mkdir makes one level at a time, hence the
    // two calls.
    SilentViewTest() : homeEnv_("TRV_CONSOLE_HOME", home_.path()) {
        recorder_.setWorkflow(&answers_);
        mkdir((home_ / "Library").c_str(), 0700);
        mkdir((home_ / "Library/Logs").c_str(), 0700);
        lftest::WriteFile(home_ / "Library/Logs/qup.debug", "");
        ApplicationContext::getInstance();
    }
    ~SilentViewTest() override {
        // Pending answers are delivered before the workflow is detached, so none is under way to
        // answers_ while the fixture is torn down.
        recorder_.waitDelivered();
        recorder_.setWorkflow(nullptr);
        if (ApplicationContext::hasInstance()) ApplicationContext::deleteInstance();
    }
    // Ends the context before reading the file and does not create a new one, so tests call it
    // after their last view is gone.
    std::string Log() {
        if (ApplicationContext::hasInstance()) ApplicationContext::deleteInstance();
        return lftest::ReadFile(home_ / "Library/Logs/Lumenfield/Orvel/TarvoDownload/QVInstaller.log");
    }
    // Names of what the mediator answered the workflow, once all arrived.
    std::vector<std::string> Answers() {
        recorder_.waitDelivered();
        return answers_.names();
    }

    // Order matters: homeEnv_ needs the path of home_, and recorder_ is destroyed before the
    // answers_ it points to.
    lftest::ScratchDir home_;
    lftest::ScopedEnv homeEnv_;
    AnswerLog answers_;
    wftest::RecordingGateway recorder_;
    ConfigXml config_;
};

// An error document as the workflow forwards it; no code: no errorCode element.
std::string errorWith(const char* code) {
    // For "118" the errorData holds an errorCode of 118 followed by isResumable; for null it holds
    // isResumable alone.
    return std::string("<messageData><errorData>") + (code ? std::string("<errorCode>") + code + "</errorCode>" : "") +
           "<isResumable>false</isResumable></errorData></messageData>";
}

// The exit code comes from the leading digits of errorCode: "72x" gives 72 and "x" gives 0.
// Without the element it is 1, and 130 counts as success and gives 0.
TEST_F(SilentViewTest, ErrorsSetTheExitCodeAndCancel) {
    struct Case {
        const char* name;
        const char* code;  // errorCode text; null: no errorCode element
        int exitCode;
    } cases[] = {
        {"genericError", "130", 0},          {"genericError", nullptr, 1},
        {"qvInstallError", "118", 118},      {"orvelInstallError", "72x", 72},
        {"launchSelfError", "x", 0},         {"qvLaunchError", "501", 501},
        {"downloadPackageError", "119", 119}, {"thirdPartyInstallError", "7", 7},
        {"showPackageExpiredScreen", nullptr, 1}, {"showSignInFailAlert", "7", 7},
    };
    for (const Case& c : cases) {
        AnswerLog answers;
        // The log is swapped only when the queue is empty, otherwise an answer from the previous
        // case could land in this one.
        recorder_.waitDelivered();
        recorder_.setWorkflow(&answers);
        Console console;
        {
            ViewMediatorSilent view(recorder_.gateway(), &config_, kModeProductInstall, nullptr, nullptr,
                                    console.file());
            view.handleMessage(c.name, errorWith(c.code));
            EXPECT_EQ(view.getExitCode(), c.exitCode) << c.name << " " << (c.code ? c.code : "none");
        }
        recorder_.waitDelivered();
        // The recorder goes back to the fixture's log before the local one goes out of scope, so
        // it is not left with a dangling pointer.
        recorder_.setWorkflow(&answers_);
        EXPECT_EQ(answers.names(), std::vector<std::string>{"cancelClicked"}) << c.name;
        // Errors print nothing of their own.
        EXPECT_EQ(console.text(), "\nExit Code: " + std::to_string(c.exitCode) + "          \n") << c.name;
    }
    EXPECT_NE(Log().find("Considering Error 130 as success."), std::string::npos);
}

// Each row names the screen message, the preference setting, the answers expected in order, the
// exit code and any extra text. An empty answer list means that nothing may be sent. The setting
// is compared with case: "true" removes the preferences, "TRUE" keeps them.
TEST_F(SilentViewTest, ScreensAreAnsweredForTheUser) {
    struct Case {
        const char* name;
        const char* deletePreferences;
        std::vector<std::string> answers;
        int exitCode;
        std::string printed;
    } cases[] = {
        {"showNoNetworkScreen", "", {"cancelClicked"}, 118, ""},
        {"showProxyAlert", "", {"cancelClicked"}, 124, ""},
        {"conflictingProcessRunning", "", {"cancelClicked"}, 1, ""},
        {"showUninstallPreferencesScreen", "TRUE", {"keepUninstallPreferencesClicked"}, 0, ""},
        {"showUninstallPreferencesScreen", "true", {"removeUninstallPreferencesClicked"}, 0, ""},
        {"showPIIScreen", "", {"piiContinueButtonClicked"}, 0, ""},
        {"showInstallOptionScreen", "", {"installOptionsContinueClicked"}, 0, ""},
        {"showSuiteOptionsScreen", "", {"suiteOptionsContinueClicked"}, 0, ""},
        {"showDownloadOptionScreen", "", {"downloadOptionsContinueClicked"}, 0, ""},
        {"showSuiteInstallFinishScreen", "", {"cancelClicked"}, 0, ""},
        {"showOZMScreen", "", {"signInComplete"}, 0, ""},
        {"showUpdateAvailableScreen", "", {"updateNowClicked"}, 0, "\rUpdate is available\n"},
        {"showNoUpdateAvailableScreen", "", {"cancelClicked"}, 0, "\rNo update is available\n"},
        {"showCheckingUpdateScreen", "", {}, 0, "\rChecking for update...\n"},
        {"showMainScreen", "", {}, 0, ""},
        {"showLaunchingProductScreen", "", {}, 0, ""},
        {"showQuittingScreen", "", {}, 0, ""},
        {"setProxyCredentials", "", {}, 0, ""},
        {"somethingElse", "", {}, 0, ""},
    };
    for (const Case& c : cases) {
        AnswerLog log;
        recorder_.waitDelivered();
        recorder_.setWorkflow(&log);
        Console console;
        // config_ is shared by the rows, so the value is written each time, even when empty; the
        // "true" of an earlier row would otherwise remain.
        config_.setValueForKey("deleteUserPreferences", c.deletePreferences);
        {
            ViewMediatorSilent view(recorder_.gateway(), &config_, kModeProductInstall, nullptr, nullptr,
                                    console.file());
            view.handleMessage(c.name, "");
            EXPECT_EQ(view.getExitCode(), c.exitCode) << c.name;
        }
        recorder_.waitDelivered();
        recorder_.setWorkflow(&answers_);
        std::vector<std::string> answers;
        for (const wftest::Sent& s : log.got()) {
            answers.push_back(s.name);
            if (s.name == "signInComplete") {
                // Starting from "unset" tells a token that was found empty from one that was not
                // written at all.
                std::string token = "unset";
                EXPECT_TRUE(getMessageFieldValue(s.data, "/messageData/deviceToken", token));
                EXPECT_EQ(token, "");
            }
        }
        EXPECT_EQ(answers, c.answers) << c.name << " " << c.deletePreferences;
        // For showUpdateAvailableScreen this is a newline, "\rUpdate is available\n" and then the
        // exit code line.
        EXPECT_EQ(console.text(), "\n" + c.printed + "Exit Code: " + std::to_string(c.exitCode) + "          \n")
            << c.name;
    }
    EXPECT_NE(Log().find("Unknown message received on message gateway. Message: 'somethingElse'"),
              std::string::npos);
}

// A whole run: loadUI on the main thread says "UILoaded" and returns on
// "quit"; progress overwrites itself and a report without a value repeats
// the last one.
TEST_F(SilentViewTest, RunPrintsProgressAndTheExitCode) {
    Console console;
    {
        ViewMediatorSilent view(recorder_.gateway(), &config_, kModeProductInstall, nullptr, nullptr, console.file());
        std::thread main([&] { view.loadUI(); });
        // Waits up to 500 times 10 ms, five seconds, for loadUI to report. If it does not, the
        // loop still ends and the comparison of the answers fails instead of the test hanging
        // here.
        for (int i = 0; i < 500 && answers_.names().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // No value has been seen yet, so this report prints 0%. The later one that carries only
        // another element repeats 42%.
        view.handleMessage("updateProgress", "<messageData/>");
        view.handleMessage("updateProgress", getMessageXMLForData("progress", "42"));
        view.handleMessage("updateProgress", "<messageData><other>1</other></messageData>");
        view.handleMessage("updateProgress", getMessageXMLForData("progress", "100"));
        EXPECT_EQ(view.lastProgress(), "100");
        view.handleMessage("quit", "");
        // The thread uses the view by reference, so it is joined before the view is destroyed;
        // destroying a joinable std::thread would also terminate the process.
        main.join();
    }
    // Each report starts with a carriage return and overwrites the one before. "Exit Code: 0" has
    // 12 characters and "Progress: 100%" has 14, so the trailing spaces wipe what would remain of
    // the longer text.
    EXPECT_EQ(console.text(),
              "\n\rProgress: 0%\rProgress: 42%\rProgress: 42%\rProgress: 100%\rExit Code: 0          \n");
    EXPECT_EQ(Answers(), std::vector<std::string>{"UILoaded"});
}

// The privacy screen's silent answer turns analytics off first.
TEST_F(SilentViewTest, PrivacyScreenSwitchesAnalyticsOff) {
    AnalyticsManager analytics(kModeProductInstall, nullptr, &config_, nullptr, nullptr);
    // Switched on first, so that the later false can only come from handling the screen.
    analytics.setAnalyticsStatus(true);
    AnalyticsAdapter adapter(&analytics);
    Console console;
    {
        ViewMediatorSilent view(recorder_.gateway(), &config_, kModeProductInstall, &adapter, nullptr,
                                console.file());
        view.handleMessage("showPIIScreen", "");
        EXPECT_FALSE(analytics.getAnalyticsStatus());
        view.handleMessage("quit", "");
    }
    // There is no "UILoaded" here because loadUI was not run.
    EXPECT_EQ(Answers(), std::vector<std::string>{"piiContinueButtonClicked"});
}

bool refusePermissions() { return false; }

// A failed permission change of the shared folder is logged; the run goes on.
TEST_F(SilentViewTest, FailedSharedFolderPermissionsAreLogged) {
    uiResourceSteps().setPermissionsOnXRF = &refusePermissions;
    Console console;
    {
        ViewMediatorSilent view(recorder_.gateway(), &config_, kModeNimboPackageDownload, nullptr, nullptr,
                                console.file());
        std::thread main([&] { view.loadUI(); });
        for (int i = 0; i < 500 && answers_.names().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        view.handleMessage("quit", "");
        main.join();
    }
    // Reset before the checks, since the ASSERT below may leave the test early and the replaced
    // step would then stay in force for later tests.
    resetUiResourceSteps();
    EXPECT_EQ(Answers(), std::vector<std::string>{"UILoaded"});
    const std::string log = Log();
    const size_t at = log.find("Failed to set access permissions for some files/directories in XRF");
    ASSERT_NE(at, std::string::npos);
    // Cuts out the log line around the match, including its newline: with newlines at 9 and 30 it
    // takes 21 characters from 10. On the first line rfind returns npos, and npos + 1 wraps to 0.
    const std::string line = log.substr(log.rfind('\n', at) + 1, log.find('\n', at) - log.rfind('\n', at));
    EXPECT_NE(line.find("ViewMediatorSilent"), std::string::npos) << line;
}

// The end of an uninstall closes the run and removes the product's shared
// folder; the mediator's temporary resource folder goes with the mediator.
TEST_F(SilentViewTest, UninstallFinishAndDestructionCleanUp) {
    lftest::ScratchDir root;
    lftest::ScopedEnv rootEnv("TRV_ROOT", root.path());
    ESDMetaData metadata(&config_);
    SingleProductData* product = metadata.getNewSingleProductObject();
    product->korrCode = "LFSAMPLE";
    product->baseVersion = "1.0";
    // The folder name is the product code, an underscore and the base version; the subfolder
    // created below makes the removal work on a folder that isn't empty.
    const std::string shared = root / "Users/Shared/Tarvo/Installer/Icons/LFSAMPLE_1.0";
    std::filesystem::create_directories(shared + "/carousel");
    Console console;
    std::string temp;
    {
        ViewMediatorSilent view(recorder_.gateway(), &config_, kModeUninstall, nullptr, &metadata, console.file());
        // The path is kept so that it can be checked after the view is gone without another call
        // to getTempLocation, which can itself create a folder.
        temp = ViewMediatorBase::getTempLocation();
        view.handleMessage("showUninstallFinishScreen", "");
        // The shared folder must be gone as soon as the message is handled, while the temporary
        // one has to last as long as the view.
        EXPECT_FALSE(std::filesystem::exists(shared));
        EXPECT_TRUE(std::filesystem::exists(temp));
    }
    EXPECT_FALSE(std::filesystem::exists(temp));
    EXPECT_EQ(Answers(), std::vector<std::string>{"cancelClicked"});
    EXPECT_EQ(console.text(), "\nExit Code: 0          \n");
}

// The step is a plain function pointer and cannot capture, so the path reaches it through this
// global.
std::string gDamagedBundle;
bool damagedBundle(std::string& path) {
    path = gDamagedBundle;
    return true;
}

// A resource step that ends the run leaves the exit code to the run's error
// road: the mediator prints no second "Exit Code:" line.
TEST_F(SilentViewTest, AFailedResourceStepPrintsNoExitCode) {
    lftest::ScratchDir root;
    lftest::ScopedEnv rootEnv("TRV_ROOT", root.path());
    gDamagedBundle = root / "Install.app";
    std::filesystem::create_directories(gDamagedBundle + "/Contents/Resources");
    lftest::WriteFile(gDamagedBundle + "/Contents/Resources/icons.zip", "not an archive");
    uiResourceSteps().bundleFolder = &damagedBundle;
    ESDMetaData metadata(&config_);
    Console console;
    {
        ViewMediatorSilent view(recorder_.gateway(), &config_, kModeKOVSuiteInstall, nullptr, &metadata,
                                console.file());
        // Caught inside the view's scope, so the destructor runs normally afterwards and its
        // output can be checked.
        try {
            view.extractAndMapResources();
            ADD_FAILURE() << "no exception";
        } catch (const QVBSException& e) {
            EXPECT_EQ(e.getCode(), 162);
        }
    }
    resetUiResourceSteps();
    // The leading newline is the one the other runs print too; no exit code line follows it, and
    // the workflow gets no answer.
    EXPECT_EQ(console.text(), "\n");
    EXPECT_EQ(Answers(), std::vector<std::string>{});
}

}  // namespace
