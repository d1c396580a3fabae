#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "identity/frame/Logger.h"
#include "identity/frame/RYXLibFactory.h"
#include "identity/frame/RyxFileLocations.h"
#include "identity/frame/RyxSdkConstants.h"
#include "identity/frame/tests/SdkScratchEnv.h"
#include "identity/net/OZMConnector.h"
#include "identity/telemetry/ControlProfile.h"
#include "identity/telemetry/LogControlFile.h"
#include "identity/telemetry/OzmThrottlingConfig.h"
#include "identity/telemetry/ServerConfiguredControlProfile.h"
#include "identity/telemetry/ThrottledRequestState.h"

namespace {

using namespace tarvo::ryx::internal;
using K = RyxServerSettingsConstants;
using sdktest::countOf;

Json::Value parse(const std::string& text) {
    Json::Value value;
    EXPECT_TRUE(Json::Reader().parse(text, value)) << text;
    return value;
}

TEST(LogControlSettings, ReadsTheLogControlObject) {
    const struct {
        const char* json;
        uint32_t level;
        const char* name;
        uint64_t minSize, maxSize, interval;
        bool onStart, second;
    } cases[] = {
        {R"({"level":"wArN"})", 40, "wArN", 500, 1000, 86400000, true, true},
        {R"({"level":"loud"})", 30, "info", 500, 1000, 86400000, true, true},
        {R"({"level":""})", 30, "info", 500, 1000, 86400000, true, true},
        {R"({})", 30, "info", 500, 1000, 86400000, true, true},
        {R"({"level":"ALL","minFileUploadSize":1,"maxFileUploadSize":2,"uploadInterval":3,
             "uploadOnSessionStart":false,"uploadOnCrash":false})",
         0, "ALL", 1, 2, 3, false, false},
        // A conversion error: the fallback values, the level name as read.
        {R"({"level":"error","minFileUploadSize":7,"uploadInterval":"60000"})", 30, "error", 500, 1000, 86400000,
         true, true},
        {R"({"level":"debug","maxFileUploadSize":-1})", 30, "debug", 500, 1000, 86400000, true, true},
        {R"({"level":"debug","uploadOnCrash":"yes"})", 30, "debug", 500, 1000, 86400000, true, true},
    };
    for (const auto& c : cases) {
        Json::Value value = parse(c.json);
        LogControl control;
        control.Deserialize(value);
        EXPECT_EQ(control.GetLogLevel(), c.level) << c.json;
        EXPECT_EQ(control.GetLevelName(), c.name) << c.json;
        EXPECT_EQ(control.GetMinFileUploadSize(), c.minSize) << c.json;
        EXPECT_EQ(control.GetMaxFileUploadSize(), c.maxSize) << c.json;
        EXPECT_EQ(control.GetUploadInterval(), c.interval) << c.json;
        EXPECT_EQ(control.GetUploadOnSessionStart(), c.onStart) << c.json;
        EXPECT_EQ(control.GetSecondFlag(), c.second) << c.json;
    }
}

// A configured SDK with the application id "app" and the server settings at their defaults.
class LogControlRecord : public sdktest::SdkScratchTest {
protected:
    LogControlRecord() {
        RYXLibFactory::GetInstance()->SetRYXConfigSettings(std::make_unique<RYXConfigSettings>(
            "id", "secret", "scope", "app", "9.1", kRyxLibVersion, "LNX", "12.0.0",
            tarvo::ryx::TarvoEnvironmentStage, nullptr));
        resetServerSettings();
    }
    ~LogControlRecord() override { resetServerSettings(); }

    static void resetServerSettings() {
        OzmThrottlingConfig::GetInstance()->Reset();
        ServerConfiguredControlProfile::GetInstance()->SetExternalBrowserAuthDisabled(false);
        ServerConfiguredControlProfile::GetInstance()->SetKeychainRouteToRYXU(0);
        OZMConnector::CleanThrottleRequestMap();
    }

    std::string logFolder() const { return home_.path() + "/Library/Logs/RYX"; }
    std::string savedFile(const std::string& appId) const { return logFolder() + "/" + LogControlFileName(appId); }
    // Every log-control file below the scratch root and home.
    size_t savedFiles() const {
        size_t n = 0;
        for (const std::string& top : {root_.path(), home_.path()})
            for (const auto& entry : std::filesystem::recursive_directory_iterator(top))
                if (entry.path().filename().string().find(K::kLogControlFileSuffix) != std::string::npos) ++n;
        return n;
    }

    ControlProfile record_;
};

TEST_F(LogControlRecord, SavesTheLogSettingsOfTheConfiguredApplication) {
    Json::Value control = parse(R"({"app_name":"app","logControl":{"level":"WARN","uploadInterval":"60000"}})");
    record_.Deserialize(control);
    ASSERT_TRUE(record_.GetLogControl());
    EXPECT_EQ(record_.GetLogControl()->GetLogLevel(), 30u);
    EXPECT_EQ(countOf(sdkLog(), "Log control not read"), 1u);
    EXPECT_EQ(lftest::ReadFile(savedFile("app")),
              "{\n\t\"level\" : \"WARN\",\n\t\"maxFileUploadSize\" : 1000,\n\t\"minFileUploadSize\" : 500,\n"
              "\t\"uploadInterval\" : 86400000,\n\t\"uploadOnCrash\" : true,\n\t\"uploadOnSessionStart\" : true\n}");

    // A later record replaces the file; one without the object leaves it and the settings.
    control = parse(R"({"app_name":"app","logControl":{"level":"dEbUg","uploadInterval":60000}})");
    record_.Deserialize(control);
    const Json::Value saved = parse(lftest::ReadFile(savedFile("app")));
    EXPECT_EQ(saved[K::kLogLevel].asString(), "dEbUg");
    EXPECT_EQ(saved[K::kLogUploadInterval].asUInt64(), 60000u);
    control = parse(R"({"app_name":"app"})");
    record_.Deserialize(control);
    ASSERT_TRUE(record_.GetLogControl());
    EXPECT_EQ(record_.GetLogControl()->GetUploadInterval(), 60000u);
    EXPECT_EQ(savedFiles(), 1u);
}

TEST_F(LogControlRecord, AnIdOtherThanTheConfiguredOneWritesNoFile) {
    const struct {
        const char* appId;
        size_t errorLines;
    } cases[] = {{"", 0}, {"../x", 1}, {"other", 1}, {"/tmp/x", 1}, {"app/../../x", 1}, {"APP", 1}};
    for (const auto& c : cases) {
        Json::Value control(Json::objectValue);
        control[K::kAppId] = c.appId;
        control[K::kLogControl] = parse(R"({"level":"error"})");
        const size_t before = countOf(sdkLog(), "Log control of another application id not saved");
        record_.Deserialize(control);
        ASSERT_TRUE(record_.GetLogControl()) << c.appId;
        EXPECT_EQ(record_.GetLogControl()->GetLogLevel(), 50u) << "kept in memory: " << c.appId;
        EXPECT_EQ(savedFiles(), 0u) << c.appId;
        EXPECT_EQ(countOf(sdkLog(), "Log control of another application id not saved"), before + c.errorLines)
            << c.appId;
    }
    // Before the SDK is configured no id is ours.
    RYXLibFactory::ResetState();
    Json::Value control = parse(R"({"app_name":"app","logControl":{"level":"error"}})");
    record_.Deserialize(control);
    EXPECT_EQ(savedFiles(), 0u);
}

TEST_F(LogControlRecord, AppliesThrottlingSwitchAndRoutingFromOneRecord) {
    Json::Value control = parse(R"({"app_name":"app","logControl":{"level":"eRRor","uploadInterval":60000},
        "throttling_settings":{"profileThrottleWindowSec":60,"profileThrottleCallLimit":2},
        "disable_external_browser_auth":true,"keychain_route_to_ryxu":2})");
    record_.Deserialize(control);
    EXPECT_EQ(parse(lftest::ReadFile(savedFile("app")))[K::kLogLevel].asString(), "eRRor");
    EXPECT_TRUE(record_.IsExternalBrowserAuthDisabled());
    ServerConfiguredControlProfile* server = ServerConfiguredControlProfile::GetInstance();
    EXPECT_TRUE(server->IsExternalBrowserAuthDisabled());
    EXPECT_TRUE(server->IsKeychainReadRouteToRYXU());
    EXPECT_FALSE(server->IsKeychainWriteRouteToRYXU());
    const ThrottlingConfig profile = OzmThrottlingConfig::GetInstance()->GetProfileConfig();
    EXPECT_EQ(profile.windowSeconds, 60);
    EXPECT_EQ(profile.requestsPerWindow, 2);
    uint64_t wait = 0;
    const std::string key = OZMConnector::GetThrottleRequestKey({"new profile key"});
    EXPECT_EQ(OZMConnector::ThrottleRequest(key, ThrottlingConfigProfile, wait), 0);
    EXPECT_EQ(OZMConnector::ThrottleRequest(key, ThrottlingConfigProfile, wait), 0);
    EXPECT_EQ(OZMConnector::ThrottleRequest(key, ThrottlingConfigProfile, wait), 41);

    // A record read to its end without the two sets them to false and 0.
    control = parse("{}");
    record_.Deserialize(control);
    EXPECT_FALSE(server->IsExternalBrowserAuthDisabled());
    EXPECT_FALSE(server->IsKeychainReadRouteToRYXU());
    EXPECT_EQ(OzmThrottlingConfig::GetInstance()->GetProfileConfig().requestsPerWindow, 2) << "no throttling object";
}

TEST_F(LogControlRecord, AWrongTypeResetsTheRecordAndKeepsWhatWasApplied) {
    Json::Value control = parse(R"({"app_name":"app","logControl":{"level":"warn"},
        "app_usage_tracking_ctrl":{"trackingEnabled":true},
        "throttling_settings":{"profileThrottleCallLimit":3},
        "disable_external_browser_auth":true,"keychain_route_to_ryxu":"2"})");
    record_.Deserialize(control);
    EXPECT_EQ(countOf(sdkLog(), "Control record not read, reset"), 1u);
    EXPECT_EQ(record_.GetAppId(), "");
    EXPECT_FALSE(record_.GetLogControl());
    EXPECT_FALSE(record_.GetUsageTrackingControl());
    EXPECT_FALSE(record_.IsExternalBrowserAuthDisabled());
    // Applied before the failing member: these stay.
    EXPECT_TRUE(std::filesystem::exists(savedFile("app")));
    EXPECT_EQ(OzmThrottlingConfig::GetInstance()->GetProfileConfig().requestsPerWindow, 3);
    EXPECT_TRUE(ServerConfiguredControlProfile::GetInstance()->IsExternalBrowserAuthDisabled());
    EXPECT_FALSE(ServerConfiguredControlProfile::GetInstance()->IsKeychainReadRouteToRYXU());

    // Neither a record that is no object nor a switch of the wrong type gets out.
    for (const char* text : {"[1]", "\"text\"", R"({"app_name":["a"]})", R"({"disable_external_browser_auth":"x"})"}) {
        Json::Value bad = parse(text);
        record_.Deserialize(bad);
        EXPECT_EQ(record_.GetAppId(), "") << text;
    }
}

TEST_F(LogControlRecord, UsageTrackingListIsReadOnlyFromAnArray) {
    const struct {
        const char* usage;
        bool first, second;
        std::vector<std::string> list;
        size_t errorLines;
    } cases[] = {
        {R"({"trackingEnabled":true,"sendUsageToService":true,"trackedEvents":["b","a","b"]})", true, true,
         {"b", "a", "b"}, 0},
        {R"({"trackedEvents":"a,b"})", false, false, {}, 0},
        {R"({"trackingEnabled":true,"trackedEvents":["a",["x"]]})", false, false, {}, 1},
        {R"({"trackingEnabled":"no"})", false, false, {}, 1},
    };
    for (const auto& c : cases) {
        Json::Value control(Json::objectValue);
        control[K::kUsageTracking] = parse(c.usage);
        const size_t before = countOf(sdkLog(), "Usage tracking not read");
        record_.Deserialize(control);
        const auto usage = record_.GetUsageTrackingControl();
        ASSERT_TRUE(usage) << c.usage;
        EXPECT_EQ(usage->GetFirstFlag(), c.first) << c.usage;
        EXPECT_EQ(usage->GetSecondFlag(), c.second) << c.usage;
        EXPECT_EQ(usage->GetList(), c.list) << c.usage;
        EXPECT_EQ(countOf(sdkLog(), "Usage tracking not read"), before + c.errorLines) << c.usage;
    }
}

TEST_F(LogControlRecord, TheLoggerReadsABadSavedFileWithoutWritingAboutIt) {
    // A conversion error in the saved file while the logger sets its level:
    // the fallback level, and no line that would need the logger's own lock.
    lftest::WriteFile(logFolder() + "/" + LogControlFileName("App"),
                      R"({"level":"error","uploadInterval":"soon"})");
    RYXLibFactory::ResetState();  // the first logger call names the file and reads its settings
    auto log = RYXLibFactory::GetLoggerInstance("LoggerTest", "App", "1.0");
    ASSERT_TRUE(log);
    log->info("info line kept");
    const std::string text = lftest::ReadFile(logFolder() + "/RYXClientApp1.0.log");
    EXPECT_NE(text.find("info line kept"), std::string::npos);
    EXPECT_EQ(text.find("Log control not read"), std::string::npos);
}

}  // namespace
