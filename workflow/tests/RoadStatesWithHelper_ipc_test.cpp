// The uninstall and update states against the real elevated helper and the
// project's install engine: what the states send reaches the helper over
// the pipes, and the helper's answers come back to the workflow.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/ConfigXml.h"
#include "core/ESDMetaData.h"
#include "core/MessageData.h"
#include "core/SingleProductData.h"
#include "installed/PlatformFamily.h"
#include "installed/QVDAXDB.h"
#include "testing/harness/ParentHarness.h"
#include "testing/support/FixtureBundle.h"
#include "testing/support/ScratchDir.h"
#include "utils/CommandLineParser.h"
#include "workflow/tests/FakeProfile.h"
#include "workflow/tests/ScriptedWorkflow.h"
#include "workflow/tests/WorkflowTestKit.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Driver(const std::string& version) {
    return "<DriverInfo><ProductInfo><KORRCode>LFSAMPLE</KORRCode><Name>Sample</Name><VerrinVersion>" + version +
           "</VerrinVersion><Platform>osx10-64</Platform><EsdDirectory>SampleProduct</EsdDirectory>"
           "<BaseVersion>1.0</BaseVersion></ProductInfo></DriverInfo>";
}

QVInstallStatus Status(const std::string& version) {
    void* session = nullptr;
    if (daxDbCreateSession(&session, kDBOpenReadOnly) != 0) return kQVInstallStatusUnknown;
    QVInstallStatus status = kQVInstallStatusUnknown;
    daxDbGetProductInstallStatus(session, "LFSAMPLE", version.c_str(),
                                 DAXWrapper::PlatformToProcessorFamily("osx10-64"), &status);
    daxDbCloseSession(session);
    return status;
}

// The Verrin version the start-up finds for a product named by its base version.
std::string LatestByBase(const std::string& base) {
    void* session = nullptr;
    if (daxDbCreateSession(&session, kDBOpenReadOnly) != 0) return "";
    char* value = nullptr;
    std::string latest;
    if (daxDbGetProductMetaInfo(session, "LFSAMPLE", base.c_str(), DAXWrapper::PlatformToProcessorFamily("osx10-64"),
                                kMetaLatestInstalledVersion, &value) == 0 && value)
        latest = value;
    daxDbCloseSession(session);
    return latest;
}

// Hands what the workflow sends its peer to the helper, and the helper's
// answers that came after the relay started to the workflow.
class HelperRelay {
public:
    HelperRelay(wftest::RecordingGateway& recorder, lftest::ParentHarness& harness)
        : recorder_(recorder), harness_(harness), answered_(harness.answers().size()), thread_([this] { run(); }) {}
    ~HelperRelay() {
        stop_ = true;
        thread_.join();
    }

private:
    void run() {
        size_t sent = 0;
        while (!stop_) {
            const auto messages = recorder_.sent();
            for (; sent < messages.size(); ++sent)
                if (messages[sent].target == kTargetPeer) harness_.send(messages[sent].name, messages[sent].data);
            const auto answers = harness_.answers();
            for (; answered_ < answers.size(); ++answered_)
                recorder_.deliver(answers[answered_].name, answers[answered_].data);
            std::this_thread::sleep_for(10ms);
        }
    }

    wftest::RecordingGateway& recorder_;
    lftest::ParentHarness& harness_;
    size_t answered_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class RoadStatesWithHelper : public ::testing::Test {
protected:
    void SetUp() override {
        chmod(scratch.path().c_str(), 0755);
        bundle.CopyFrom(lftest::BuiltProductBundle());
        bundle.Write("products/SampleProduct/data/readme.txt", "version one");
        bundle.Sign();
        fs::create_directories(box());
        fs::copy_file(LF_QVIM_LIBRARY, box() + "/QVIM.dylib");
        fs::copy_file(std::string(LF_QVIM_LIBRARY) + ".trvsig", box() + "/QVIM.dylib.trvsig");
        ASSERT_TRUE(harness.start(bundle.executable()));
        // Installed before the road starts, as the uninstall and update roads find it.
        harness.send("installQVProduct", getMessageXMLForData({{"driverXMLData", Driver("1.2.0")},
                                                                {"installLocation", location()}}));
        ASSERT_TRUE(harness.waitFor("qvInstallComplete"));
        ASSERT_EQ(Status("1.2.0"), 1u);
    }

    void makeWorkflow(ApplicationMode mode) {
        SingleProductData* product = metadata.getNewSingleProductObject();
        product->properties.setProperty("driverXMLData", Driver("1.2.0"));
        workflow.reset(new wftest::ScriptedWorkflow(&config, recorder.gateway(), &metadata, mode));
        recorder.setWorkflow(workflow.get());
        relay.reset(new HelperRelay(recorder, harness));
    }

    // The driver XML a silent uninstall or update builds from its options ("KorrCode", no base version).
    void nameOnTheCommandLine() {
        AMBRELUtils::CommandLineParser options;
        options.setValueForArgument("korrCode", "LFSAMPLE");
        options.setValueForArgument("productPlatform", "osx10-64");
        options.setValueForArgument("verrinVersion", "1.2.0");
        ASSERT_TRUE((*metadata.begin())->initWithCommandLine(options));
    }
    void offerVersionTwo() {
        const std::string offered = scratch / "offer";
        lftest::WriteFile(offered + "/data/readme.txt", "version two");
        lftest::WriteFile(box() + "/QVIMUpdates.xml",
                          "<QVIMUpdates><Offer KORRCode=\"LFSAMPLE\" BaseVersion=\"1.0\" VerrinVersion=\"1.3.0\" "
                          "Payload=\"" + offered + "\"/></QVIMUpdates>");
    }

    std::string box() const { return scratch / "root/Library/Application Support/Tarvo/Tarvo Desktop Common/QVBox"; }
    std::string location() const { return scratch / "root/Applications/Sample"; }
    std::string engineLog() const { return log.text(); }

    lftest::ScratchDir scratch;
    lftest::ScopedEnv root{"TRV_ROOT", scratch / "root"};
    wftest::ScratchLog log;
    wftest::ScopedFakeProfile facade;
    wftest::ScopedMutexSets sets;
    lftest::FixtureBundle bundle{scratch.path()};
    lftest::ParentHarness harness;
    ConfigXml config;
    ESDMetaData metadata{&config};
    wftest::RecordingGateway recorder;
    std::unique_ptr<wftest::ScriptedWorkflow> workflow;
    std::unique_ptr<HelperRelay> relay;
};

TEST_F(RoadStatesWithHelper, UninstallStatesRemoveTheProductWithTheUsersAnswer) {
    makeWorkflow(kModeUninstall);
    recorder.deliver("keepUninstallPreferencesClicked");
    ASSERT_TRUE(recorder.waitDelivered());
    EXPECT_EQ(WorkflowManager::uninstallProduct(workflow.get()), -1);
    EXPECT_EQ(Status("1.2.0"), kQVInstallStatusUnknown);
    EXPECT_FALSE(fs::exists(location()));
    EXPECT_NE(engineLog().find("uninstall: deleteUserPreferences 'false'"), std::string::npos) << engineLog();
}

TEST_F(RoadStatesWithHelper, UninstallStatesRemoveAProductNamedOnTheCommandLine) {
    makeWorkflow(kModeUninstall);
    nameOnTheCommandLine();
    ASSERT_EQ(LatestByBase("1.0"), "1.2.0");
    recorder.deliver("removeUninstallPreferencesClicked");
    ASSERT_TRUE(recorder.waitDelivered());
    EXPECT_EQ(WorkflowManager::uninstallProduct(workflow.get()), -1);
    EXPECT_EQ(Status("1.2.0"), kQVInstallStatusUnknown);
    EXPECT_EQ(LatestByBase("1.0"), "");
    EXPECT_FALSE(fs::exists(location())) << engineLog();
}

TEST_F(RoadStatesWithHelper, UninstallStatesShowTheEnginesErrorForAProductNotInstalledUntilTheUserCancels) {
    makeWorkflow(kModeUninstall);
    (*metadata.begin())->properties.setProperty("driverXMLData", Driver("9.9.9"));
    std::thread user([&] {
        if (recorder.waitFor(kTargetView, "qvUninstallError")) recorder.deliver("cancelClicked");
    });
    WorkflowManager::uninstallProduct(workflow.get());
    user.join();
    // What the helper says once the cancel ended its operation may still be on its way.
    const auto names = recorder.sentNames();
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4),
              (std::vector<std::string>{"2:uninstallQVProduct", "0:qvUninstallError", "0:showQuittingScreen",
                                        "2:cancelQVProduct"}));
    // The installed version is untouched.
    EXPECT_EQ(Status("1.2.0"), 1u);
    EXPECT_TRUE(fs::exists(location()));
}

TEST_F(RoadStatesWithHelper, UpdateStatesFindAndInstallTheOffer) {
    makeWorkflow(kModeUpdate);
    offerVersionTwo();
    EXPECT_EQ(WorkflowManager::checkForUpdate(workflow.get()), 18);
    ASSERT_NE(workflow->getUpdateInfo().find("<VerrinVersion>1.3.0</VerrinVersion>"), std::string::npos);
    WorkflowManager::installProductUpdate(workflow.get());
    EXPECT_EQ(Status("1.3.0"), 1u);
    EXPECT_EQ(Status("1.2.0"), kQVInstallStatusUnknown);
    EXPECT_EQ(LatestByBase("1.0"), "1.3.0");
    EXPECT_EQ(lftest::ReadFile(location() + "/data/readme.txt"), "version two");
    EXPECT_EQ((*metadata.begin())->properties.getProperty("driverXMLData"), workflow->getUpdateInfo());
}

TEST_F(RoadStatesWithHelper, UpdateStatesFindTheOfferOfTheBaseVersionOfAProductNamedOnTheCommandLine) {
    makeWorkflow(kModeUpdate);
    nameOnTheCommandLine();
    offerVersionTwo();
    ASSERT_EQ(WorkflowManager::checkForUpdate(workflow.get()), 18);
    WorkflowManager::installProductUpdate(workflow.get());
    EXPECT_EQ(Status("1.3.0"), 1u);
    EXPECT_EQ(lftest::ReadFile(location() + "/data/readme.txt"), "version two");
}

}  // namespace
