#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "identity/frame/RyxAppLib.h"
#include "identity/frame/RyxSdkConstants.h"
#include "identity/net/tests/TokenServiceFixture.h"
#include "identity/telemetry/RyxIngestConfig.h"
#include "identity/telemetry/RyxIngestEvent.h"
#include "identity/telemetry/RyxIngestEventCountMonitor.h"
#include "identity/telemetry/RyxIngestManager.h"
#include "testing/services/IngestionService.h"

namespace {

using namespace tarvo::ryx::internal;
using Keys = RyxIngestConstants;
using Clock = std::chrono::steady_clock;
using lftest::IdentityService;

// Set before the fixture's bases read the platform settings: the SDK reads
// its time divisor once, and it shortens the success-count interval.
struct TimeDivisor {
    lftest::ScopedEnv divisor{"TRV_SDK_TIME_DIVISOR", "1000"};
};

// A signed-in SDK configured through its public front, with telemetry
// running against the local ingestion service on the identity service's server.
class IngestTokenRoad : public TimeDivisor, public sdktest::TokenServiceTest {
protected:
    IngestTokenRoad() {
        tarvo::ryx::RyxAppLibConfig config;
        config.applicationId = "app";
        config.applicationVersion = "9.1";
        config.clientId = kClientId;
        config.clientSecret = "secret-1";
        config.clientScope = "openid,profile email";
        config.environment = tarvo::ryx::TarvoEnvironmentStage;
        EXPECT_EQ(front()->SetConfig(config).status.value(), 0);

        RyxIngestEventSources sources;
        sources.deviceId = [] { return std::string("device-1"); };
        RyxIngestEvent::SetSourcesForTesting(sources);
        RyxIngestEventCountMonitor::GetInstance()->ClearEventMapTable();
        const std::string switchFile = home_.path() + "/Library/RYX/" +
                                       Keys::mRyxIngestConfigFileStartingName + Keys::mRyxIngestConfigFileExt;
        std::filesystem::create_directories(std::filesystem::path(switchFile).parent_path());
        std::ofstream(switchFile) << "{}";
        RyxIngestManager::LoadIngestSettings();
        std::filesystem::remove(switchFile);
        RyxIngestManager::StartIngest(OperatingMode(1));
        EXPECT_TRUE(RyxIngestManager::IngestRunning());
    }
    ~IngestTokenRoad() override {
        RyxIngestManager::Shutdown();
        RyxIngestManager::CleanEventQ();
        RyxIngestEvent::SetSourcesForTesting({});
        RyxIngestEventCountMonitor::GetInstance()->ClearEventMapTable();
    }

    static tarvo::ryx::RyxAppLib* front() { return tarvo::ryx::RyxAppLib::GetInstance(); }

    // The subcategory-100 records uploaded so far, oldest first.
    std::vector<Json::Value> tokenRecords() const {
        const std::string text = RyxIngestConfig::ConvertEnumToStr(RyxIngestEventSubCategory(100));
        std::vector<Json::Value> found;
        for (const auto& upload : ingestion_.uploads()) {
            Json::Value root;
            EXPECT_TRUE(Json::Reader().parse(upload.body, root)) << upload.body;
            for (const Json::Value& record : root[Keys::mEvents])
                if (record[Keys::mEventData][Keys::mSubcategory].asString() == text)
                    found.push_back(record[Keys::mEventData]);
        }
        return found;
    }
    // Every record carries a count; successes go out only as counts.
    static bool isAggregate(const Json::Value& record) { return record[Keys::mType].asString() == "success"; }
    // The successes that the aggregates uploaded so far report.
    long long aggregatedSuccesses() const {
        long long sum = 0;
        for (const Json::Value& record : tokenRecords())
            if (isAggregate(record)) sum += std::stoll(record[Keys::mEventCount].asString());
        return sum;
    }

    lftest::IngestionService ingestion_{server_};
};

TEST_F(IngestTokenRoad, ForcedTokenFetchesAreCountedAndAFailureIsSentAlone) {
    ASSERT_TRUE(started_);
    const std::string code = service_.issueCode(IdentityService::testUser().userId, kClientId);
    const auto signIn = front()->ProcessAuthorizationResult(tarvo::ryx::WorkflowResult(
        "signin-page", "inst-1", "1", "page", "ryxauth://signin/complete?state=s1&code=" + code));
    ASSERT_EQ(signIn.status.value(), 0);

    // Whatever the sign-in counted goes out with the next aggregate, before the fetches.
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    const long long before = aggregatedSuccesses();
    const size_t failuresBefore = tokenRecords().size();
    const size_t requestsBefore = tokenRequests().size();

    ASSERT_EQ(front()->OzmAccessToken(true).status.value(), 0);
    ASSERT_EQ(front()->OzmAccessToken(true).status.value(), 0);
    const size_t answeredOk = tokenRequests().size() - requestsBefore;
    service_.setAnswer(IdentityService::tokenPath(), 500, "{\"error\":\"server_error\"}");
    EXPECT_NE(front()->OzmAccessToken(true).status.value(), 0);
    service_.clearAnswer(IdentityService::tokenPath());
    ASSERT_EQ(answeredOk, 2u);

    const auto end = Clock::now() + std::chrono::seconds(5);
    while (aggregatedSuccesses() - before < static_cast<long long>(answeredOk) && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(aggregatedSuccesses() - before, static_cast<long long>(answeredOk));

    const std::vector<Json::Value> records = tokenRecords();
    std::vector<Json::Value> failures;
    for (size_t i = failuresBefore; i < records.size(); ++i)
        if (!isAggregate(records[i])) failures.push_back(records[i]);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0][Keys::mType].asString(), "failure");
    EXPECT_EQ(failures[0][Keys::mEventCount].asString(), "1");

    std::vector<std::string> secrets = service_.issuedAccessTokens();
    for (const std::string& token : service_.issuedDeviceTokens()) secrets.push_back(token);
    secrets.push_back(IdentityService::testUser().email);
    ASSERT_GE(secrets.size(), 4u);
    for (const auto& upload : ingestion_.uploads())
        for (const std::string& secret : secrets)
            EXPECT_EQ(upload.body.find(secret), std::string::npos) << "a record carries a secret";
}

}  // namespace
