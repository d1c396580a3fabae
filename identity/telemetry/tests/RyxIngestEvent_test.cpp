#include "identity/telemetry/RyxIngestEvent.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>

#include "identity/frame/RYXConfigSettings.h"
#include "identity/frame/RyxSdkConstants.h"
#include "identity/frame/tests/SdkScratchEnv.h"
#include "identity/telemetry/RyxIngestConfig.h"
#include "identity/telemetry/RyxIngestFilterEvent.h"

namespace {

using namespace tarvo::ryx::internal;
using Keys = RyxIngestConstants;
using Clock = std::chrono::system_clock;

// A record kind that writes one member of its own.
class TestEvent : public RyxIngestEvent {
public:
    explicit TestEvent(int32_t subCategory, const std::string& errorDescription = "")
        : RyxIngestEvent(RyxIngestEventSubCategory(subCategory)) {
        mWorkflow = RyxIngestWorkflowNetwork;
        mEventType = RyxIngestEventTypeSuccess;
        mEventSubType = RyxIngestEventSubTypeTransport;
        mErrorDescription = errorDescription;
    }
    void GetEventInfoJson(Json::Value& data) override { data["test.member"] = "own"; }
};

// 2026-03-01T12:30:45 UTC and 7 ms.
const Clock::time_point kFixedTime = Clock::from_time_t(1772368245) + std::chrono::milliseconds(7);

// Sets TZ for the scope and back.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        const char* old = getenv("TZ");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (had_) {
            setenv("TZ", old_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    bool had_ = false;
    std::string old_;
};

class IngestEnvelope : public sdktest::SdkScratchTest {
protected:
    IngestEnvelope() {
        sources_.now = [] { return kFixedTime; };
        sources_.guid = [] { return std::string("event-guid"); };
        sources_.sessionId = [this] { return session_; };
        sources_.deviceId = [this] { return device_; };
        RyxIngestEvent::SetSourcesForTesting(sources_);
    }
    ~IngestEnvelope() override { RyxIngestEvent::SetSourcesForTesting({}); }

    void configure(tarvo::ryx::TarvoEnvironment environment) {
        RYXLibFactory::GetInstance()->SetRYXConfigSettings(
            std::make_unique<RYXConfigSettings>("client-id", "client-secret", "openid,profile", "app-id",
                                                "7.2", "1.0", "Mac OS", "13.4", environment, nullptr));
    }
    static void setUserGuid(const std::string& guid) {
        tarvo::ryx::APIStatusResult<tarvo::ryx::GetRyxProfileResult> result;
        result.value = std::make_shared<tarvo::ryx::GetRyxProfileResult>(
            "", tarvo::ryx::RyxProfile("{\"authId\":\"" + guid + "\"}", "p", 0, 0, OperatingMode(1), "", 0),
            std::error_code());
        RyxIngestConfig::GetInstance()->UpdateRyxIngestConfig(result);
    }
    static Json::Value record(RyxIngestEvent& event, bool* complete = nullptr) {
        Json::Value value;
        const bool ok = event.GetRyxIngestEventJson(value);
        if (complete) *complete = ok;
        return value;
    }

    RyxIngestEventSources sources_;
    std::string session_ = "a.b.c";
    std::string device_ = "device-id";
};

TEST_F(IngestEnvelope, SessionIdIsCutBeforeItsFirstDot) {
    const struct {
        const char* given;
        const char* written;
    } cases[] = {{"a.b.c", "a"}, {"abc", "abc"}, {"", ""}, {".x", ""}};
    for (const auto& c : cases) {
        session_ = c.given;
        TestEvent event(100);
        EXPECT_EQ(record(event)[Keys::mEventData][Keys::mSessionGuid].asString(), c.written) << c.given;
    }
}

TEST_F(IngestEnvelope, EventTimeHasMillisecondsAndTheLocalOffset) {
    const std::regex form(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d{4}$)");
    {
        ScopedTimeZone zone("Asia/Kolkata");
        TestEvent event(100);
        const Json::Value value = record(event);
        const std::string time = value[Keys::mEventTime].asString();
        EXPECT_EQ(time, "2026-03-01T18:00:45.007+0530");
        EXPECT_TRUE(std::regex_match(time, form)) << time;
        EXPECT_EQ(value[Keys::mEventData][Keys::mDtsStart].asString(), time);
        EXPECT_EQ(value[Keys::mEventData][Keys::mDtsEnd].asString(), time);
    }
    ScopedTimeZone zone("UTC");
    const struct {
        Clock::time_point when;
        const char* text;
    } cases[] = {
        {Clock::from_time_t(1772368245), "2026-03-01T12:30:45.000+0000"},
        {Clock::from_time_t(1772368245) + std::chrono::microseconds(999999), "2026-03-01T12:30:45.999+0000"},
        {Clock::from_time_t(1772368245) + std::chrono::microseconds(42999), "2026-03-01T12:30:45.042+0000"},
    };
    for (const auto& c : cases) {
        const Clock::time_point when = c.when;
        sources_.now = [when] { return when; };
        RyxIngestEvent::SetSourcesForTesting(sources_);
        EXPECT_EQ(RyxIngestEvent::GetEventCurrentTime(), c.text);
    }
}

TEST_F(IngestEnvelope, ErrorDescriptionIsWrittenWithSemicolonsOrNotAtAll) {
    TestEvent withCommas(100, "a,b,,c");
    EXPECT_EQ(record(withCommas)[Keys::mEventData][Keys::mErrorDesc].asString(), "a;b;;c");
    TestEvent without(100);
    EXPECT_FALSE(record(without)[Keys::mEventData].isMember(Keys::mErrorDesc));
}

TEST_F(IngestEnvelope, EnvironmentsOutsideOneToFiveGiveTheFallbackWithALine) {
    const struct {
        int environment;
        const char* text;
    } cases[] = {{1, "dev"}, {2, "stage"}, {3, "qa"}, {4, "stg"}, {5, "prod"}, {0, nullptr}, {6, nullptr}};
    for (const auto& c : cases) {
        configure(tarvo::ryx::TarvoEnvironment(c.environment));
        const size_t before = sdktest::countOf(sdkLog(), "No text for environment");
        TestEvent event(100);
        EXPECT_EQ(event.GetEnvironmentStr(), c.text ? c.text : kRyxIngestEnvironmentFallback)
            << c.environment;
        const size_t lines = sdktest::countOf(sdkLog(), "No text for environment") - before;
        EXPECT_EQ(lines, c.text ? 0u : 1u) << c.environment;
    }
    // Without any configuration the SDK is in environment 6.
    RYXLibFactory::ResetState();
    TestEvent unconfigured(100);
    EXPECT_EQ(record(unconfigured)[Keys::mEventEnvironment].asString(), kRyxIngestEnvironmentFallback);
    EXPECT_EQ(sdktest::countOf(sdkLog(), "No text for environment 6"), 2u);
}

TEST_F(IngestEnvelope, WithoutDeviceAndUserTheRecordIsIncompleteButWhole) {
    setUserGuid("");
    device_.clear();
    TestEvent event(100, "x");
    bool complete = true;
    const Json::Value value = record(event, &complete);
    EXPECT_FALSE(complete);
    EXPECT_EQ(sdktest::countOf(sdkLog(), "Neither a device identifier nor a user guid"), 1u);
    const Json::Value& data = value[Keys::mEventData];
    for (const char* key :
         {Keys::mGuid,     Keys::mSessionGuid, Keys::mWorkflow,   Keys::mDtsStart,  Keys::mDtsEnd,
          Keys::mCategory, Keys::mSubcategory, Keys::mType,       Keys::mSubType,   Keys::mLanguage,
          Keys::mDevice,   Keys::mAppName,     Keys::mAppVersion, Keys::mPlatform,  Keys::mOsVersion,
          Keys::mEnvName,  Keys::mEnvVersion,  Keys::mEventCount, Keys::mErrorDesc, "test.member"}) {
        EXPECT_TRUE(data.isMember(key)) << key;
    }
    EXPECT_FALSE(data.isMember(Keys::mUserGuid));
    EXPECT_FALSE(data.isMember(Keys::mDeviceGuid));
    for (const char* key :
         {Keys::mEventTime, Keys::mEventProject, Keys::mEventEnvironment, Keys::mEventIngestType}) {
        EXPECT_TRUE(value.isMember(key)) << key;
    }

    // Either identifier alone makes it complete.
    device_ = "device-id";
    EXPECT_TRUE(event.InitEventJson(*std::make_unique<Json::Value>()));
    device_.clear();
    setUserGuid("user");
    EXPECT_TRUE(event.InitEventJson(*std::make_unique<Json::Value>()));
    setUserGuid("");
}

TEST_F(IngestEnvelope, TheDeviceGuidIsTheFactorysDeviceIdentifier) {
    sources_.deviceId = nullptr;
    RyxIngestEvent::SetSourcesForTesting(sources_);
    TestEvent event(100);
    const std::string deviceId = RYXLibFactory::GetInstance()->GetDeviceID();
    ASSERT_FALSE(deviceId.empty());
    EXPECT_EQ(record(event)[Keys::mEventData][Keys::mDeviceGuid].asString(), deviceId);
}

TEST_F(IngestEnvelope, EveryValueIsAString) {
    configure(tarvo::ryx::TarvoEnvironment(5));
    TestEvent event(485, "e");  // a subcategory without a text of its own
    const Json::Value value = record(event);
    for (const auto& key : value.getMemberNames()) {
        if (key == Keys::mEventData) continue;
        EXPECT_TRUE(value[key].isString()) << key;
    }
    const Json::Value& data = value[Keys::mEventData];
    ASSERT_TRUE(data.isObject());
    for (const auto& key : data.getMemberNames()) EXPECT_TRUE(data[key].isString()) << key;
    EXPECT_EQ(data[Keys::mEventCount].asString(), "1");
    EXPECT_EQ(data[Keys::mSubcategory].asString(), kRyxIngestSubCategoryFallback);
}

TEST_F(IngestEnvelope, ClientScopeAndApiPathTexts) {
    configure(tarvo::ryx::TarvoEnvironment(2));
    TestEvent event(100);
    EXPECT_EQ(event.GetOzmClientScope(), "openid_profile");
    EXPECT_EQ(RyxIngestEvent::GetOzmClientScope("a,b"), "a|b");
    EXPECT_EQ(RyxIngestEvent::GetOzmClientScope(""), "");
    const struct {
        const char* uri;
        const char* path;
    } cases[] = {
        {"https://h/a/b", "a/b"},           {"http://h", ""},
        {"ftp://h/x", "ftp://h/x"},         {"https://h//a", "/a"},
        {"https://h:8443/a?q=1", "a?q=1"},  {"/a/b", "/a/b"},
        {"x https://h/a", "x https://h/a"},
    };
    for (const auto& c : cases) EXPECT_EQ(RyxIngestEvent::GetApiPathFromURI(c.uri), c.path) << c.uri;
}

TEST_F(IngestEnvelope, FetchPredicatesAndValidation) {
    EXPECT_TRUE(TestEvent(410).IsFetchStoragePrincipalEvent());
    EXPECT_FALSE(TestEvent(411).IsFetchStoragePrincipalEvent());
    EXPECT_TRUE(TestEvent(411).IsFetchStorageProxyEvent());
    EXPECT_TRUE(TestEvent(412).IsFetchStorageProxyEvent());
    EXPECT_FALSE(TestEvent(410).IsFetchStorageProxyEvent());
    EXPECT_FALSE(TestEvent(410).IsForceSubmitBeforeClose());

    using Sub = RyxIngestEventSubCategory;
    // OS error 0 is asked about as "0", the text of the overload without one.
    EXPECT_EQ(
        RyxIngestEvent::ValidateEvent(Sub(600), tarvo::ryx::RyxStatusCode(5), int64_t{0}),
        RyxIngestFilterEvent::GetInstance()->IsEventAllowed(Sub(600), tarvo::ryx::RyxStatusCode(5), "0"));
    EXPECT_TRUE(RyxIngestEvent::ValidateEvent(Sub(600), 5));
    EXPECT_FALSE(RyxIngestEvent::ValidateEvent(Sub(410), tarvo::ryx::RyxStatusCode(5), int64_t{-25300}));
    EXPECT_TRUE(RyxIngestEvent::ValidateEvent(Sub(410), tarvo::ryx::RyxStatusCode(5), int64_t{-1}));
    EXPECT_FALSE(RyxIngestEvent::ValidateEvent(Sub(1), 110, std::string("0")));
    EXPECT_FALSE(RyxIngestEvent::ValidateEvent(Sub(2), 0));
    EXPECT_TRUE(RyxIngestEvent::ValidateEvent(Sub(2), 1));
}

// The whole record as the queue writes it, against the fixture.
TEST_F(IngestEnvelope, GoldenRecord) {
    ScopedTimeZone zone("Asia/Kolkata");
    put(root_.path() + "/etc/machine-info", "PRETTY_HOSTNAME=\"Test Mac\"\n");
    put(home_.path() + "/Library/Application Support/Tarvo/AMBREL/temp_lbs_wid",
        "{0F3C6A52-0C0B-4E8B-9F3A-1D2E3F405162}\n");
    lftest::ScopedEnv osVersion("TRV_OS_VERSION", "13.4.1");
    configure(tarvo::ryx::TarvoEnvironment(2));
    RYXLibFactory::GetInstance()->SetRYXAppRuntimeConfigSettings(
        std::make_unique<tarvo::ryx::AppRuntimeConfig>(tarvo::ryx::AppRuntimeConfig{"de_DE", "Host", "7.2"}));
    setUserGuid("user-guid");
    TestEvent event(410, "read failed, item missing");
    Json::Value value;
    EXPECT_TRUE(event.GetRyxIngestEventJson(value));
    setUserGuid("");
    const std::string written = Json::writeString(Json::StreamWriterBuilder(), value);
    const std::string fixture =
        lftest::ReadFile(LF_SOURCE_DIR "/identity/telemetry/tests/data/golden_record.json");
    EXPECT_EQ(written, fixture);
}

}  // namespace
