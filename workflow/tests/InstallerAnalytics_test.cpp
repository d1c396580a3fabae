// The installer's analytics manager: the default fields of its events, what
// each mode sends, the suite events, and the workflow's call sites, against
// the local ingestion service.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/ConfigXml.h"
#include "core/ESDMetaData.h"
#include "testing/support/ScratchDir.h"
#include "utils/EventUtils.h"
#include "workflow/AnalyticsManager.h"
#include "workflow/WorkflowManager.h"
#include "workflow/analytics/IngestManager.h"
#include "workflow/tests/AnalyticsTestKit.h"
#include "workflow/tests/NoIdentityProfile.h"

namespace {

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(LF_SOURCE_DIR) + "/workflow/tests/data/analytics/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class SignedIn : public wftest::NoIdentityProfile {
public:
    SignedIn() {
        profile_.userId = "user-1";
        profile_.deviceId = "device-1";
        profile_.countryCode = "DE";
        profile_.accountType = "type1";
        profile_.accessToken = "token-1";
        profile_.signInClientId = "client-1";
    }
};

class InstallerAnalytics : public ::testing::Test {
protected:
    InstallerAnalytics() {
        antest::useFixedSources();
        config.setAppLocale("de_DE");
        config.setProductInstallLanguage("fr_FR");
        config.setProductInstallLocation("/Applications");
        config.setValueForKey("isSilent", "false");
    }

    SingleProductData* addProduct(const std::string& code, const std::string& version, const std::string& platform,
                                  const std::string& selected = "true") {
        SingleProductData* product = metadata.getNewSingleProductObject();
        product->korrCode = code;
        product->verrinVersion = version;
        product->platform = platform;
        product->productName = "Product " + code;
        product->isSelected = selected;
        return product;
    }

    std::unique_ptr<AnalyticsManager> make(ApplicationMode mode) {
        return std::make_unique<AnalyticsManager>(mode, &logger, &config, &metadata, nullptr);
    }

    // The attributes of the manager's current event.
    static AnalyticsFramework::AnalyticsEvent::Attributes current(AnalyticsManager& manager) {
        auto* record = AnalyticsFramework::IngestManager::getInstance()->findEvent(manager.currentEvent());
        return record ? record->event->attributes() : AnalyticsFramework::AnalyticsEvent::Attributes{};
    }
    static std::string attribute(AnalyticsManager& manager, const std::string& key) {
        for (const auto& a : current(manager)) {
            if (a.first == key) return a.second;
        }
        return "<absent>";
    }
    // "event.type/event.subtype" of every event received.
    std::vector<std::string> kinds() {
        std::vector<std::string> out;
        for (const auto& e : service.events()) {
            out.push_back(e["data"]["event.type"].asString() + "/" + e["data"]["event.subtype"].asString());
        }
        return out;
    }

    lftest::ScopedEnv os{"TRV_OS_VERSION", "13.4.1"};
    lftest::ScopedEnv arch{"TRV_OS_ARCH", "1"};
    antest::CapturingLogger logger;
    antest::IngestService service;
    ConfigXml config;
    ESDMetaData metadata{&config};
};

TEST_F(InstallerAnalytics, DefaultFieldsOfAnInstallStartEqualTheFixture) {
    addProduct("ZQPS", "25.0", "osx10-64")->productName = "Lumenfield Photo";
    auto manager = make(kModeProductInstall);
    // Extra fields follow the product fields in key order.
    manager->addEventParamAnalytics("B", "zqd.qvbs.feature_flag_b", "false");
    manager->addEventParamAnalytics("A", "zqd.qvbs.feature_flag_a", "true");
    ASSERT_TRUE(manager->createDefaultEvent(QVESD_INSTALL_START));
    std::string text;
    for (const auto& a : current(*manager)) text += a.first + "=" + a.second + "\n";
    EXPECT_EQ(text, fixture("install-start-mode0.txt"));

    // Without a configuration the configuration's fields are left out.
    AnalyticsManager bare(kModeProductInstall, &logger, nullptr, &metadata, nullptr);
    ASSERT_TRUE(bare.createDefaultEvent(QVESD_INSTALL_START));
    EXPECT_EQ(attribute(bare, "content.id"), "<absent>");
    EXPECT_EQ(attribute(bare, "ui.view_type"), "<absent>");
    EXPECT_EQ(attribute(bare, "event.context_sequence"), "Unknown");
}

TEST_F(InstallerAnalytics, EachModeSendsItsOwnCodesWithItsOwnFields) {
    addProduct("ZQPS", "25.0", "osx10-64");
    struct Case {
        ApplicationMode mode;
        EventCode code;
        bool sent;
        // key=value pairs the event must carry; "<absent>" for a missing one.
        std::vector<std::pair<std::string, std::string>> fields;
    } cases[] = {
        {kModeUninstall, QVESD_INSTALL_ORVEL_INSTALL_START, false, {}},
        {kModeUninstall, QVESD_INSTALL_START, true, {{"event.type", "uninstall"}, {"event.subcategory", "Uninstall"}}},
        {kModeUninstall, QVESD_INSTALL_END, true, {{"event.type", "uninstall"}, {"event.subtype", "end"}}},
        {kModeHelper, QVESD_INSTALL_START, false, {}},
        {kModeHelper, QVESD_SIGN_IN_START, true, {{"event.subcategory", "<absent>"}, {"event.type", "signin"}}},
        {kModeNimboPackageDownload, DATA_COLLECTION_CONSENT_ALREADY_ACCEPTED, true,
         {{"event.subtype", "already-accepted"}, {"event.subcategory", "<absent>"}}},
        {kModeNimboPackageDownload, QVESD_INSTALL_END, false, {}},
        {kModeProductInstall, QVESD_CHECK_FOR_UPDATE_START, false, {}},
        {kModeUpdate, QVESD_CHECK_FOR_UPDATE_START, true,
         {{"event.workflow", "Debug"}, {"event.type", "debug"}, {"event.value", "check_for_update_start"},
          {"env.fw.name", "update"}}},
        {kModeUpdate, QVESD_NO_UPDATE_AVAILABLE, true, {{"event.value", "no_update_available"}}},
        {kModeUpdate, QVESD_INSTALL_ORVEL_INSTALL_START, true, {{"event.workflow", "Apps"}}},
        {kModeKOVProductInstall, QVESD_INSTALL_START, true,
         {{"event.workflow", "Bootstrap"}, {"event.subcategory", "LBSInstall"}, {"zqd.qvbs.is_lbs", "true"}}},
        {kModeKOVSuiteInstall, QVESD_INSTALL_START, true,
         {{"event.workflow", "Bootstrap"}, {"zqd.qvbs.is_suite", "true"}, {"zqd.qvbs.is_lbs", "true"}}},
        {kModeSuiteInstall, QVESD_INSTALL_OPTIONS_CONTINUE_CLICKED, true,
         {{"event.type", "language"}, {"event.subtype", ""}}},
        {kModeProductInstall, SIGN_IN_FAILED_WORKFLOW_CONTINUE, true,
         {{"event.subtype", "continued-with-browser-signin-error"}}},
        {kModeProductInstall, kNoEvent, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.code));
        auto manager = make(c.mode);
        EXPECT_EQ(manager->createDefaultEvent(c.code), c.sent);
        EXPECT_EQ(manager->createAndSendEvent(c.code), c.sent);
        if (!c.sent) {
            EXPECT_EQ(manager->eventName(c.code), "");
        } else {
            ASSERT_TRUE(manager->createDefaultEvent(c.code));
        }
        for (const auto& field : c.fields) EXPECT_EQ(attribute(*manager, field.first), field.second) << field.first;
        manager->shutdown();
    }
}

TEST_F(InstallerAnalytics, UninstallStateEventsComeOnlyFromItsUninstallState) {
    addProduct("ZQPS", "25.0", "osx10-64");
    auto manager = make(kModeUninstall);
    WorkflowManager workflow(&config, kModeUninstall, nullptr, manager.get(), &metadata);
    workflow.constructWorkFlow();
    ASSERT_FALSE(workflow.stateEventCodes().empty());
    for (const auto& state : workflow.stateEventCodes()) {
        manager->addEventParamAnalytics("", "test.state", std::to_string(state.first));
        workflow.trackStateInKvt(state.first, kStateStart, "", "");
        workflow.trackStateInKvt(state.first, kStateEnd, "", "");
    }
    manager->shutdown();
    std::vector<std::string> got;
    for (const auto& e : service.events()) {
        got.push_back(e["data"]["test.state"].asString() + " " + e["data"]["event.type"].asString() + "/" +
                      e["data"]["event.subtype"].asString());
    }
    EXPECT_EQ(got, (std::vector<std::string>{"28 uninstall/start", "28 uninstall/end"}));
}

TEST_F(InstallerAnalytics, ViewTypeAndSuiteContent) {
    addProduct("ZQPS", "25.0", "osx10-64");
    struct Case {
        const char* silent;
        const char* view;
    } cases[] = {{"true", "silent"}, {"TRUE", "ui"}, {"", "ui"}};
    for (const Case& c : cases) {
        config.setValueForKey("isSilent", c.silent);
        auto manager = make(kModeProductInstall);
        ASSERT_TRUE(manager->createDefaultEvent(QVESD_SIGN_IN_START));
        EXPECT_EQ(attribute(*manager, "ui.view_type"), c.view) << c.silent;
        manager->shutdown();
    }

    metadata.name = "Lumenfield All-Apps 2024";
    metadata.version = "2024.1";
    auto suite = make(kModeSuiteInstall);
    ASSERT_TRUE(suite->createDefaultEvent(QVESD_INSTALL_START));
    EXPECT_EQ(attribute(*suite, "content.id"), "LumenfieldAllApps2024");
    EXPECT_EQ(attribute(*suite, "content.name"), "Lumenfield All-Apps 2024");
    EXPECT_EQ(attribute(*suite, "content.version"), "2024.1");
    // The product events name the product, but the suite's name and version stay.
    ASSERT_TRUE(suite->createDefaultEvent(QVESD_INSTALL_PRODUCT_INSTALL_START));
    EXPECT_EQ(attribute(*suite, "content.id"), "ZQPS");
    EXPECT_EQ(attribute(*suite, "content.name"), "Lumenfield All-Apps 2024");
    EXPECT_EQ(attribute(*suite, "content.version"), "2024.1");
}

TEST_F(InstallerAnalytics, SuiteEventsReportEachProductOnce) {
    metadata.name = "Suite";
    addProduct("AAA", "1.0", "osx10-64");
    addProduct("BBB", "2.0", "macarm64")->errorState.isError = true;
    addProduct("CCC", "3.0", "osx10-64", "false");
    auto manager = make(kModeSuiteInstall);
    EXPECT_TRUE(manager->createAndSendInstallOptionsContinueEvent(QVESD_INSTALL_OPTIONS_CONTINUE_CLICKED));
    EXPECT_TRUE(manager->createAndSendSuiteInstallCompleteEvent(QVESD_INSTALL_END));
    manager->shutdown();

    auto events = service.events();
    ASSERT_EQ(events.size(), 2u);
    const Json::Value options = events[0]["data"];
    EXPECT_EQ(options["event.type"].asString(), "language");
    EXPECT_EQ(options["event.subtype"].asString(), "");
    EXPECT_EQ(options["zqd.qvbs.suite_mode_products_selected"].asString(),
              "{\"SelectedProducts\":[{\"KorrCode\":\"AAA\",\"Platform\":\"osx10-64\",\"VerrinVersion\":\"1.0\"},"
              "{\"KorrCode\":\"BBB\",\"Platform\":\"macarm64\",\"VerrinVersion\":\"2.0\"}]}");
    EXPECT_EQ(options["zqd.qvbs.product_install_location"].asString(), "/Applications");

    const Json::Value complete = events[1]["data"];
    EXPECT_EQ(complete["event.type"].asString() + "/" + complete["event.subtype"].asString(), "install/end");
    EXPECT_EQ(complete["zqd.qvbs.suite_product_status"].asString(), fixture("suite-product-status.json"));
    EXPECT_EQ(complete["zqd.qvbs.suite_selected_install_count"].asString(), "2");
    EXPECT_EQ(complete["zqd.qvbs.suite_success_install_count"].asString(), "1");
    EXPECT_EQ(complete["zqd.qvbs.suite_failed_install_count"].asString(), "1");
    EXPECT_EQ(complete["zqd.qvbs.suite_unattempted_install_count"].asString(), "1");
}

TEST_F(InstallerAnalytics, SessionIdErrorAndConsentEvents) {
    addProduct("ZQPS", "25.0", "osx10-64");
    AnalyticsFramework::analyticsSources().uuid = [](std::string&) { return false; };
    auto manager = make(kModeProductInstall);
    EXPECT_EQ(manager->sessionId(), "{SDEFAULT-D7CA-4F31-B4C0-15DB86C98250}");
    EXPECT_TRUE(manager->createAndSendErrorEvent(QVESD_INSTALL_ERROR, "v", "type", "121", "desc", true));
    EXPECT_TRUE(manager->createAndSendPIIEvent(DATA_COLLECTION_CONSENT_ACCEPTED, "Continue"));
    EXPECT_TRUE(manager->createAndSendEvent(QVESD_INSTALL_CANCEL_CLICKED, "cancelled-at-3"));
    manager->shutdown();
    EXPECT_FALSE(manager->createAndSendEvent(QVESD_INSTALL_END)) << "nothing is created after the shut-down";

    auto events = service.events();
    ASSERT_EQ(events.size(), 3u);
    for (const auto& e : events) {
        EXPECT_EQ(e["data"]["event.session_guid"].asString(), "{SDEFAULT-D7CA-4F31-B4C0-15DB86C98250}");
    }
    const Json::Value error = events[0]["data"];
    EXPECT_EQ(error["event.type"].asString() + "/" + error["event.subtype"].asString(), "error/errorproduct");
    EXPECT_EQ(error["event.error_type"].asString(), "type");
    EXPECT_EQ(error["event.error_code"].asString(), "121");
    EXPECT_EQ(error["event.error_desc"].asString(), "desc");
    EXPECT_EQ(error["zqd.qvbs.is_error_retryable"].asString(), "true");
    EXPECT_EQ(error["event.value"].asString(), "v");
    EXPECT_EQ(events[1]["data"]["zqd.qvbs.consent_button_label"].asString(), "Continue");
    EXPECT_EQ(events[2]["data"]["event.value"].asString(), "cancelled-at-3");
}

TEST_F(InstallerAnalytics, SignedInUserFieldsAndToken) {
    addProduct("ZQPS", "25.0", "osx10-64");
    SignedIn profile;
    auto manager = make(kModeProductInstall);
    manager->setUserProfile(&profile);
    EXPECT_TRUE(manager->createAndSendEvent(QVESD_SIGN_IN_COMPLETE));
    manager->shutdown();
    auto requests = service.ingestRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer token-1");
    const Json::Value data = service.events().at(0)["data"];
    EXPECT_EQ(data["event.user_guid"].asString(), "user-1");
    EXPECT_EQ(data["event.device_guid"].asString(), "device-1");
    EXPECT_EQ(data["zqd.qvbs.country_code"].asString(), "DE");
    EXPECT_EQ(data["zqd.qvbs.account_type"].asString(), "type1");
    EXPECT_EQ(data["source.client_id"].asString(), "client-1");
    EXPECT_EQ(requests[0].body.find("token-1"), std::string::npos);
}

TEST_F(InstallerAnalytics, WorkflowMessagesSendTheirEventsAndSwitchAnalyticsOff) {
    addProduct("ZQPS", "25.0", "osx10-64");
    auto manager = make(kModeProductInstall);
    WorkflowManager workflow(&config, kModeProductInstall, nullptr, manager.get(), &metadata);
    workflow.handleMessage("signInComplete", "<messageData><code>c</code></messageData>");
    ASSERT_EQ(AMBRELUtils::EventUtils::WaitforEvent(workflow.userActionEvent(), 5000), 0);
    // Its event follows the hand-over, which the waiting sign-in state makes.
    workflow.handOverSignInAnswer();
    workflow.handleMessage("installOptionsContinueClicked",
                           "<messageData><installLocation>/Opt</installLocation></messageData>");
    // The embedded page after a failed browser sign-in sends nothing.
    workflow.handleMessage("browserSignInError",
                           "<messageData><errorType>browserSignInFail</errorType></messageData>");
    workflow.handleMessage("browserSignInError", "<messageData><errorType>other</errorType></messageData>");
    EXPECT_FALSE(manager->getAnalyticsStatus());
    EXPECT_FALSE(manager->createAndSendEvent(QVESD_INSTALL_END));
    manager->setAnalyticsStatus(true);
    workflow.handleMessage("signInError", "<messageData><errorType>proxyError</errorType></messageData>");
    EXPECT_TRUE(manager->getAnalyticsStatus());
    workflow.handleMessage("signInError", "<messageData><errorType>other</errorType></messageData>");
    EXPECT_FALSE(manager->getAnalyticsStatus());
    manager->shutdown();
    EXPECT_EQ(kinds(), (std::vector<std::string>{"signin/end", "language/", "signin/continued-with-browser-signin-error"}));
    EXPECT_EQ(service.events().at(1)["data"]["zqd.qvbs.product_install_location"].asString(), "/Opt");
}

}  // namespace
