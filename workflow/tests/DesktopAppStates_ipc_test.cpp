// The parent's desktop-application states: the helper's install requests,
// the background launch and the conflicting-process check.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "core/MessageData.h"
#include "utils/XMLParser1.h"
#include "workflow/tests/StatesKit.h"

namespace {

class DesktopAppStates : public wftest::StatesTest {};

TEST_F(DesktopAppStates, InstallRequestsCarryTheSwitches) {
    metadata_.isZEBRequired = false;
    metadata_.isZQDRequired = true;
    metadata_.isNonZQ = true;
    Make();
    recorder_.answer(kTargetPeer, "installOrvel", "orvelInstallComplete");
    recorder_.answer(kTargetPeer, "downloadAndInstallOrvel", "orvelInstallComplete");
    for (int (*state)(void*) : {&WorkflowManager::installOrvel, &WorkflowManager::downloadAndInstallOrvel}) {
        auto run = Start(state);
        ASSERT_TRUE(Ends(run));
        EXPECT_EQ(run.get(), -1);
    }
    const std::string install = DataOf(kTargetPeer, "installOrvel");
    EXPECT_EQ(Field(install, "IsZEBRequired"), "false");
    EXPECT_EQ(Field(install, "IsZQDRequired"), "true");
    const std::string download = DataOf(kTargetPeer, "downloadAndInstallOrvel");
    EXPECT_EQ(Field(download, "IsZEBRequired"), "false");
    EXPECT_EQ(Field(download, "IsNonZQProduct"), "true");
    EXPECT_EQ(Field(download, "ProxyUserName"), "");
    EXPECT_NE(Field(download, "packageServiceURL"), "<none>");
}

// An error answer is shown by the view and does not end the wait; a retry does.
TEST_F(DesktopAppStates, ErrorWaitsForTheUsersRetry) {
    Make();
    recorder_.answer(kTargetPeer, "installOrvel", "orvelInstallError", getMessageXMLForError(7, false, "", ""));
    auto run = Start(&WorkflowManager::installOrvel);
    ASSERT_TRUE(recorder_.waitFor(kTargetView, "orvelInstallError"));
    EXPECT_FALSE(Ends(run, 200));
    recorder_.deliver("locationRetryClicked", getMessageXMLForData("installLocation", "/x"));
    ASSERT_TRUE(Ends(run));
    EXPECT_EQ(run.get(), 15);
}

TEST_F(DesktopAppStates, BackgroundLaunch) {
    Make();
    EXPECT_EQ(WorkflowManager::launchOrvelInSilentMode(workflow_.get()), -1);
    // A small program that writes its arguments into a marker.
    const std::string app = root_ / "Applications/Utilities/Tarvo Lumenfield/Orvel/Lumenfield.app/Contents/MacOS";
    daxtest::MakeDirs(app);
    const std::string marker = home_ / "lumenfield.marker";
    lftest::WriteFile(app + "/Lumenfield", "#!/bin/sh\necho \"$@\" > '" + marker + "'\n");
    chmod((app + "/Lumenfield").c_str(), 0755);
    EXPECT_EQ(WorkflowManager::launchOrvelInSilentMode(workflow_.get()), -1);
    for (int i = 0; i < 100 && lftest::ReadFile(marker).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(lftest::ReadFile(marker), "--showwindow=false\n");
    const std::string log = Log();
    EXPECT_NE(log.find("Path existence check for Orvel failed. Skipping its launch."), std::string::npos);
    EXPECT_EQ(Count(log, "Launching Tarvo Lumenfield"), 2u);
}

TEST_F(DesktopAppStates, ConflictingProcessesOfTheSelectedProducts) {
    const char* one = "<ConflictingProcesses><ConflictingProcess><Name>A</Name></ConflictingProcess></ConflictingProcesses>";
    const char* two =
        "<ConflictingProcesses><ConflictingProcess><Name>B</Name></ConflictingProcess>"
        "<ConflictingProcess><Name>C</Name></ConflictingProcess></ConflictingProcesses>";
    struct Case {
        std::vector<std::pair<const char*, const char*>> products;  // IsSelected, processes
        std::vector<std::string> names;
    } cases[] = {
        {{{"True", one}, {"true", two}, {"true", ""}, {"true", "<broken"}}, {"B", "C"}},
        {{{"true", one}, {"false", two}}, {"A"}},
        {{{"false", one}}, {}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        ConfigXml config;
        ESDMetaData metadata(&config);
        for (const auto& p : c.products) {
            SingleProductData* product = metadata.getNewSingleProductObject();
            product->isSelected = p.first;
            product->conflictingProcesses = p.second;
        }
        recorder_.clearSent();
        WorkflowManager w(&config, kModeSuiteInstall, recorder_.gateway(), nullptr, &metadata);
        recorder_.setWorkflow(&w);
        recorder_.answer(kTargetPeer, "checkConflictingProcess", "conflictingProcessNotRunning");
        EXPECT_EQ(WorkflowManager::checkConflictingProcess(&w), -1);
        const std::string sent = DataOf(kTargetPeer, "checkConflictingProcess");
        AMBRELUtils::XMLParser1 merged;
        ASSERT_TRUE(merged.initWithXMLString(sent)) << sent;
        std::vector<std::string> names;
        int count = 0;
        merged.stringValueListForXQuery("/ConflictingProcesses/ConflictingProcess/Name", names, count);
        EXPECT_EQ(names, c.names) << sent;
        EXPECT_EQ(merged.getNodeForXQuery("/ConflictingProcesses/*") != nullptr, !c.names.empty());
        recorder_.waitDelivered();
        recorder_.setWorkflow(nullptr);
    }
}

// Running processes go to the view as the helper sent them; the state waits
// for the user and then forgets them.
TEST_F(DesktopAppStates, RunningProcessesWaitForTheUser) {
    Make();
    const std::string running = getMessageXMLForData("processes", "A");
    recorder_.answer(kTargetPeer, "checkConflictingProcess", "conflictingProcessRunning", running);
    auto run = Start(&WorkflowManager::checkConflictingProcess);
    ASSERT_TRUE(recorder_.waitFor(kTargetView, "conflictingProcessRunning"));
    EXPECT_EQ(DataOf(kTargetView, "conflictingProcessRunning"), running);
    EXPECT_FALSE(Ends(run, 100));
    recorder_.deliver("installOptionsContinueClicked");
    ASSERT_TRUE(Ends(run));
    EXPECT_EQ(run.get(), -1);
    EXPECT_EQ(workflow_->getConflictingProcesses(), "");
}

}  // namespace
