// The states that install and launch products and walk a suite's products.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>
#include <vector>

#include "core/MessageData.h"
#include "core/QVBSException.h"
#include "testing/support/MachOImage.h"
#include "workflow/tests/ScriptedWorkflow.h"
#include "workflow/WorkflowServices.h"
#include "workflow/tests/StatesKit.h"
#include "workflow/tests/WorkflowTestKit.h"

namespace {

class ProductStates : public wftest::StatesTest {
protected:
    void InstallEngine(const std::string& version) {
        daxtest::MakeDirs(DesktopCommon() + "/QVBox");
        lftest::WriteFile(DesktopCommon() + "/QVBox/QVIM.dylib", lftest::imageWithVersion(version));
    }
};

TEST_F(ProductStates, RuntimeClientCheck) {
    struct Case {
        const char* installed;  // null: no library
        const char* minimum;
        bool passes;
        const char* logged;
    } cases[] = {
        {"5.4.0", "5.4.0", true, nullptr},
        {"5.10.0", "5.4.0", true, nullptr},
        {"5.3.9", "5.4.0", false,
         "Current version of QV Client 5.3.9.0.0 does not support this build with minimum supported version 5.4.0"},
        {nullptr, "5.4.0", false, "QVIM Library missing at path: "},
        {"5.4.0", "", false, "Minimum Supported Runtime Version found to be empty"},
    };
    Make();
    for (const Case& c : cases) {
        std::remove((DesktopCommon() + "/QVBox/QVIM.dylib").c_str());
        if (c.installed) InstallEngine(c.installed);
        metadata_.minimumSupportedRuntimeVersion = c.minimum;
        EXPECT_EQ(workflow_->checkForMinimumRuntimeClient(), c.passes) << (c.installed ? c.installed : "none");
    }
    const std::string log = Log();
    for (const Case& c : cases) {
        if (!c.logged) continue;
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.logged << "\n" << log;
    }
}

// A failed check ends the state with 501, which the frame shows as the
// generic error (code 1); the KOV modes never check.
TEST_F(ProductStates, TooOldEngineEndsInTheGenericErrorExceptInKovModes) {
    InstallEngine("5.3.0");
    metadata_.minimumSupportedRuntimeVersion = "5.4.0";
    AddProduct("P");
    {
        wftest::ScriptedWorkflow scripted(&config_, recorder_.gateway(), &metadata_);
        recorder_.setWorkflow(&scripted);
        scripted.setState(0, [](wftest::ScriptedWorkflow& w) { return WorkflowManager::installProduct(&w); });
        scripted.startWorkflow(true);
        recorder_.deliver("UILoaded");
        ASSERT_TRUE(recorder_.waitFor(kTargetView, "genericError"));
        EXPECT_EQ(Field(DataOf(kTargetView, "genericError"), "errorData/errorCode"), "1");
        EXPECT_EQ(DataOf(kTargetPeer, "installQVProduct"), "<none>");
        recorder_.deliver("cancelClicked");
        scripted.waitForWorkflowThread();
        recorder_.waitDelivered();
        recorder_.setWorkflow(nullptr);
    }
    // The KOV modes bring the product up to date with the catalogue first,
    // tell the view its version and send the updated driver XML.
    wftest::ServicesScript script;
    static int catalogueCalls;
    catalogueCalls = 0;
    workflowServices().downloadProductTRVXML = [](ESDMetaData& metadata) {
        ++catalogueCalls;
        metadata.getCurrentProduct()->verrinVersion = "2.10.0";
        metadata.getCurrentProduct()->properties.setProperty("driverXMLData", "<DriverInfo><ProductInfo>new</ProductInfo></DriverInfo>");
    };
    for (ApplicationMode mode : {kModeKOVProductInstall, kModeKOVSuiteInstall}) {
        Make(mode);
        recorder_.answer(kTargetPeer, "installQVProduct", "qvInstallComplete");
        auto state = Start(&WorkflowManager::installProduct);
        ASSERT_TRUE(Ends(state));
        EXPECT_EQ(state.get(), -1);
        const std::string sent = DataOf(kTargetPeer, "installQVProduct");
        EXPECT_EQ(Field(sent, "kovMode"), "true");
        EXPECT_NE(Field(sent, "driverXMLData").find("<ProductInfo>new</ProductInfo>"), std::string::npos);
        EXPECT_EQ(Field(DataOf(kTargetView, "updateVerrinVersion"), "updatedVerrinVersion"), "2.10.0");
    }
    EXPECT_EQ(catalogueCalls, 2);
    EXPECT_NE(Log().find("Minimum Runtime client check failed. QVIM can't be loaded"), std::string::npos);
}

// "locationRetryClicked" cancels the helper's install (same data), waits for
// it and returns 15; the frame runs the state again, with the new location.
TEST_F(ProductStates, LocationRetryCancelsAndRunsAgainWithTheNewLocation) {
    InstallEngine("5.4.0");
    metadata_.minimumSupportedRuntimeVersion = "5.4.0";
    AddProduct("P");
    config_.setProductInstallLocation("/Applications/Old");
    config_.setProductInstallLanguage("fr_FR");
    wftest::ScriptedWorkflow w(&config_, recorder_.gateway(), &metadata_);
    recorder_.setWorkflow(&w);
    std::vector<int> returns;
    w.setState(0, [&](wftest::ScriptedWorkflow& self) {
        returns.push_back(WorkflowManager::installProduct(&self));
        return returns.back();
    });
    w.setState(1, [](wftest::ScriptedWorkflow& self) { return WorkflowManager::terminateState(&self); });
    w.setRows({{0, -1, 1}});
    w.startWorkflow(true);
    recorder_.deliver("UILoaded");

    ASSERT_TRUE(recorder_.waitFor(kTargetPeer, "installQVProduct"));
    const std::string sent = DataOf(kTargetPeer, "installQVProduct");
    EXPECT_EQ(Field(sent, "installLocation"), "/Applications/Old");
    EXPECT_EQ(Field(sent, "installLanguage"), "fr_FR");
    EXPECT_EQ(Field(sent, "kovMode"), "<none>");
    EXPECT_NE(Field(sent, "driverXMLData").find("<ProductInfo>P</ProductInfo>"), std::string::npos);
    recorder_.deliver("locationRetryClicked", getMessageXMLForData("installLocation", "/Applications/New"));
    ASSERT_TRUE(recorder_.waitFor(kTargetPeer, "cancelQVProduct"));
    EXPECT_EQ(DataOf(kTargetPeer, "cancelQVProduct"), sent);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    size_t toHelper = 0;
    for (const wftest::Sent& m : recorder_.sent()) toHelper += m.target == kTargetPeer;
    EXPECT_EQ(toHelper, 2u) << "the state waits for the helper's answer";
    recorder_.deliver("qvCancelComplete");

    ASSERT_TRUE(recorder_.waitFor(kTargetPeer, "installQVProduct", 2));
    EXPECT_EQ(Field(DataOf(kTargetPeer, "installQVProduct"), "installLocation"), "/Applications/New");
    recorder_.deliver("qvInstallComplete");
    w.waitForWorkflowThread();
    EXPECT_EQ(returns, (std::vector<int>{15, -1}));
    EXPECT_EQ(recorder_.waitFor(kTargetView, "isRetryDone"), true);
    recorder_.waitDelivered();
    recorder_.setWorkflow(nullptr);
}

TEST_F(ProductStates, InstallerTypesChooseTheRequest) {
    InstallEngine("5.4.0");
    metadata_.minimumSupportedRuntimeVersion = "5.4.0";
    SingleProductData* product = AddProduct("T");
    product->installerType = SingleProductData::kThirdParty;
    product->installCommand.path = "/Volumes/T/setup";
    product->installCommand.arguments = {"--quiet", "--to=x y"};
    product->installCommand.successExitCodes = {"0", "3010"};
    product->properties.setProperty("DefaultInstallDir", "/Applications/T");
    config_.setProductInstallLocation("/Applications");
    Make();
    recorder_.answer(kTargetPeer, "installThirdPartyProduct", "thirdPartyInstallComplete");
    auto state = Start(&WorkflowManager::installProduct);
    ASSERT_TRUE(Ends(state));
    EXPECT_EQ(state.get(), -1);
    const std::string data = DataOf(kTargetPeer, "installThirdPartyProduct");
    EXPECT_EQ(Field(data, "path"), "/Volumes/T/setup");
    EXPECT_EQ(Field(data, "arguments"), "--quiet#@#--to=x y");
    EXPECT_EQ(Field(data, "successExitCodes"), "0#@#3010");
    EXPECT_EQ(Field(data, "installLocation"), "/Applications");
    EXPECT_EQ(Field(data, "platform"), "osx10");
    EXPECT_EQ(Field(data, "defaultInstallDir"), "/Applications/T");

    // Neither technology: nothing sent, nothing awaited.
    product->installerType = 5;
    recorder_.clearSent();
    auto other = Start(&WorkflowManager::installProduct);
    ASSERT_TRUE(Ends(other, 1000));
    EXPECT_EQ(other.get(), -1);
    EXPECT_TRUE(recorder_.sent().empty());
}

// Only products whose IsSelected is exactly "true" are installed, in order.
TEST_F(ProductStates, SuiteWalksTheSelectedProducts) {
    struct Case {
        std::vector<std::string> selected;
        std::vector<int> returns;
        std::vector<std::string> installed;
    } cases[] = {
        {{"false", "false", "true"}, {19, 20}, {"P2"}},
        {{"TRUE", "True", "false"}, {20}, {}},
        {{"true", "false", "true"}, {19, 19, 20}, {"P0", "P2"}},
    };
    for (const Case& c : cases) {
        wftest::RecordingGateway& recorder = recorder_;
        ConfigXml config;
        ESDMetaData metadata(&config);
        for (size_t i = 0; i < c.selected.size(); ++i) {
            SingleProductData* p = metadata.getNewSingleProductObject();
            p->korrCode = "P" + std::to_string(i);
            p->isSelected = c.selected[i];
        }
        wftest::ScriptedWorkflow w(&config, recorder.gateway(), &metadata, kModeSuiteInstall);
        recorder.setWorkflow(&w);
        std::vector<int> returns;
        std::vector<std::string> installed;
        w.setState(0, [&](wftest::ScriptedWorkflow& self) {
            returns.push_back(WorkflowManager::installProducts(&self));
            return returns.back();
        });
        // The helper's completion moves the iterator past the current product.
        w.setState(1, [&](wftest::ScriptedWorkflow& self) {
            installed.push_back(metadata.getCurrentProduct()->korrCode);
            self.handleMessage("qvInstallComplete", "");
            return -1;
        });
        w.setState(2, [](wftest::ScriptedWorkflow& self) { return WorkflowManager::terminateState(&self); });
        w.setRows({{0, 19, 1}, {1, -1, 0}, {0, 20, 2}});
        w.startWorkflow(true);
        recorder.deliver("UILoaded");
        w.waitForWorkflowThread();
        EXPECT_EQ(returns, c.returns);
        EXPECT_EQ(installed, c.installed);
        recorder.setWorkflow(nullptr);
    }
}

TEST_F(ProductStates, LaunchAfterInstall) {
    AddProduct("P");
    const std::string helper = DesktopCommon() + "/QVBox/Tarvo Update Helper.app/Contents/MacOS";
    daxtest::MakeDirs(helper);
    const std::string marker = home_ / "update-helper.marker";
    lftest::WriteFile(helper + "/Tarvo Update Helper", "#!/bin/sh\necho \"$@\" >> '" + marker + "'\n");
    chmod((helper + "/Tarvo Update Helper").c_str(), 0755);
    Make();
    recorder_.answer(kTargetPeer, "launchQVProduct", "qvLaunchComplete");
    for (const char* detail : {"", "<ProductInfo><KorrCode>Q</KorrCode></ProductInfo>"}) {
        config_.setValueForKey("launchProductDetail", detail);
        recorder_.clearSent();
        auto state = Start(&WorkflowManager::launchProduct);
        ASSERT_TRUE(Ends(state));
        EXPECT_EQ(state.get(), -1);
        EXPECT_EQ(recorder_.sentNames(), (std::vector<std::string>{"0:showLaunchingProductScreen", "2:launchQVProduct"}));
        EXPECT_EQ(Field(DataOf(kTargetPeer, "launchQVProduct"), "driverXMLData"),
                  *detail ? "<DriverInfo>" + std::string(detail) + "</DriverInfo>"
                          : "<DriverInfo><ProductInfo>P</ProductInfo></DriverInfo>");
    }
    // Each launch has the update helper register the address handler.
    for (int i = 0; i < 100 && lftest::ReadFile(marker).size() < 26; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(lftest::ReadFile(marker), "--register=1\n--register=1\n");
}

TEST_F(ProductStates, SuiteLaunchFindsTheLatestInstalledVersion) {
    daxtest::MakeDirs(root_ / "Apps/P");
    root_.seedDax(
        "INSERT INTO product_installation_meta_info VALUES ('P', '1.0', '32Bit', 'LatestInstalledVersion', '1.2');"
        "INSERT INTO product_installation_info VALUES ('P', '1.2', '32Bit', 1);"
        "INSERT INTO product_installation_meta_info VALUES ('P', '1.2', '32Bit', 'Name', 'Sample Pro');"
        "INSERT INTO product_installation_meta_info VALUES ('P', '1.2', '32Bit', 'InstallDir', '" +
        root_ / "Apps/P" + "');");
    Make(kModeSuiteInstall);
    recorder_.answer(kTargetPeer, "launchQVProduct", "qvLaunchComplete");
    const std::string detail =
        "<ProductInfo><KorrCode>P</KorrCode><BaseVersion>1.0</BaseVersion><VerrinVersion></VerrinVersion>"
        "<Platform>osx10</Platform></ProductInfo>";
    config_.setValueForKey("launchProductDetail", detail);
    auto state = Start(&WorkflowManager::launchSuiteProduct);
    ASSERT_TRUE(Ends(state));
    EXPECT_EQ(state.get(), -1);
    EXPECT_EQ(DataOf(kTargetView, "showLaunchingProductScreen"), "Sample Pro");
    EXPECT_EQ(Field(DataOf(kTargetPeer, "launchQVProduct"), "driverXMLData"), "<DriverInfo>" + detail + "</DriverInfo>");

    // A product that is not installed: a log line and the finish screen's event.
    config_.setValueForKey("launchProductDetail",
                           "<ProductInfo><KorrCode>Q</KorrCode><BaseVersion>2.0</BaseVersion>"
                           "<VerrinVersion>2.1</VerrinVersion><Platform>osx10</Platform></ProductInfo>");
    recorder_.clearSent();
    auto missing = Start(&WorkflowManager::launchSuiteProduct);
    ASSERT_TRUE(Ends(missing));
    EXPECT_EQ(missing.get(), 23);
    EXPECT_TRUE(recorder_.sent().empty());
    const std::string log = Log();
    EXPECT_NE(log.find("Launching Product: Sample Pro from suite with launch details: "), std::string::npos);
    EXPECT_NE(log.find("Cannot launch Product KorrCode Q BaseVersion 2.0 as it is not installed"), std::string::npos);
}

// The view's thread hands the launch to a worker: the delivery returns at
// once, the helper is asked for the matching product only.
TEST_F(ProductStates, SuiteProductLaunchClickedDoesNotBlockTheView) {
    AddProduct("P", "1.0", "osx10");
    SingleProductData* tool = AddProduct("T", "2.0", "osx10");
    tool->installerType = SingleProductData::kThirdParty;
    tool->launchCommand.path = "/Applications/T.app";
    tool->launchCommand.arguments = {"-a", "-b"};
    Make(kModeSuiteInstall);
    auto click = [&](const char* code, const char* version) {
        std::map<std::string, std::string> fields{{"KorrCode", code}, {"VerrinVersion", version}, {"Platform", "osx10"}};
        recorder_.deliver("suiteProductLaunchClicked", getMessageXMLForData(fields));
        EXPECT_TRUE(recorder_.waitDelivered(std::chrono::milliseconds(2000)));
    };
    // One launch at a time: the next click waits until the last one ended.
    auto settle = [&] {
        for (int i = 0; i < 200 && workflow_->isProductLaunchRunning(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(workflow_->isProductLaunchRunning());
    };
    click("T", "2.0");
    ASSERT_TRUE(recorder_.waitFor(kTargetPeer, "launchThirdPartyProduct"));
    EXPECT_EQ(Field(DataOf(kTargetPeer, "launchThirdPartyProduct"), "path"), "/Applications/T.app");
    EXPECT_EQ(Field(DataOf(kTargetPeer, "launchThirdPartyProduct"), "arguments"), "-a#@#-b");
    click("P", "1.0");  // dropped: the first launch still waits for the helper
    recorder_.deliver("thirdPartyLaunchComplete");
    ASSERT_TRUE(recorder_.waitDelivered());
    settle();
    click("P", "9.9");  // no such product
    settle();
    click("P", "1.0");
    ASSERT_TRUE(recorder_.waitFor(kTargetPeer, "launchQVProduct"));
    EXPECT_EQ(Field(DataOf(kTargetPeer, "launchQVProduct"), "driverXMLData"),
              "<DriverInfo><ProductInfo>P</ProductInfo></DriverInfo>");
    EXPECT_EQ(recorder_.sent().size(), 2u);
    // The launch still waits for the helper: the workflow's end wakes it.
}

TEST_F(ProductStates, ScreensShowAndWaitAsTheirFlagsSay) {
    struct Case {
        int (*state)(void*);
        const char* flag;     // configuration flag set to "true", or ""
        const char* message;  // null: nothing shown
        bool waits;
    } cases[] = {
        {&WorkflowManager::showPIIScreen, "", "showPIIScreen", true},
        {&WorkflowManager::showPIIScreen, "hidePIIScreen", nullptr, false},
        {&WorkflowManager::showMainScreen, "", "showMainScreen", false},
        {&WorkflowManager::showInstallOptionScreen, "", nullptr, false},
        {&WorkflowManager::showInstallOptionScreen, "showInstallOptions", "showInstallOptionScreen", true},
        {&WorkflowManager::showSuiteInstallOptionScreen, "showInstallOptions", "showSuiteOptionsScreen", true},
        {&WorkflowManager::showDownloadPackageOptionScreen, "", "showDownloadOptionScreen", true},
        {&WorkflowManager::showSignInErrorAlert, "", "showSignInFailAlert", true},
        {&WorkflowManager::showInstallFinishScreen, "", "showInstallFinishScreen", true},
        {&WorkflowManager::showSuiteInstallFinishScreen, "", "showSuiteInstallFinishScreen", true},
        {&WorkflowManager::showUninstallPreferenceScreen, "", "showUninstallPreferencesScreen", true},
        {&WorkflowManager::showUninstallFinishScreen, "", "showUninstallFinishScreen", true},
        {&WorkflowManager::showUpdateAvailableScreen, "", "showUpdateAvailableScreen", true},
        {&WorkflowManager::showUpdateAvailableScreen, "skipUpdateInfo", "showUpdateAvailableScreen", false},
        {&WorkflowManager::showNoUpdateAvailableScreen, "", "showNoUpdateAvailableScreen", true},
        {&WorkflowManager::showUpdateFinishScreen, "", "showUpdateFinishScreen", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.message ? c.message : "hidden") + " " + c.flag);
        ConfigXml config;
        if (*c.flag) config.setValueForKey(c.flag, "true");
        wftest::RecordingGateway& recorder = recorder_;
        recorder.clearSent();
        WorkflowManager w(&config, kModeProductInstall, recorder.gateway(), nullptr, &metadata_);
        recorder.setWorkflow(&w);
        WorkflowManager* manager = &w;
        auto state = std::async(std::launch::async, [&c, manager] { return c.state(manager); });
        if (c.waits) {
            EXPECT_FALSE(Ends(state, 100));
            recorder.deliver("qvLaunchProduct");  // any answer that sets an event
        }
        ASSERT_TRUE(Ends(state));
        EXPECT_EQ(state.get(), c.waits ? 14 : -1);
        std::vector<std::string> shown;
        if (c.message) shown.push_back(std::string("0:") + c.message);
        EXPECT_EQ(recorder.sentNames(), shown);
        recorder.waitDelivered();
        recorder.setWorkflow(nullptr);
    }
}

}  // namespace
