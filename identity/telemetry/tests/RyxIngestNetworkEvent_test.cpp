#include "identity/telemetry/RyxIngestNetworkEvent.h"

#include <cstdio>

#include "identity/net/OZMConnector.h"
#include "identity/telemetry/tests/IngestKindsTestEnv.h"

namespace {

using namespace kindstest;

using NetworkEvents = IngestKindsTest;

std::string Formatted(int http, const char* text) {
    char buffer[128];
    std::snprintf(buffer, sizeof(buffer), kRyxIngestNetworkErrorFormat, http, text);
    return buffer;
}

TEST_F(NetworkEvents, TheConnectorCountsAnsweredExchangesAndQueuesTheOthers) {
    OZMConnector connector(std::make_unique<OZMConnectorConfig>("conn-client", "secret", "x,y", "https://id.test"));
    for (int http : {200, 204}) {
        connector.SubmitRyxIngestEvent(RyxIngestEventSubCategory(101), OZMConnectorSuccess, http, "", HttpRequestSuccess,
                                       "/ims/profile", "req-1");
    }
    EXPECT_TRUE(queued_.empty());
    EXPECT_EQ(successes(101), 2u);
    EXPECT_EQ(RyxIngestEventCountMonitor::GetInstance()->GetSuccessEventWorkflow(RyxIngestEventSubCategory(101)),
              RyxIngestWorkflowNetwork);

    connector.SubmitRyxIngestEvent(RyxIngestEventSubCategory(101), OZMConnectorServiceError, 500, "server fault",
                                   HttpRequestSuccess, "/ims/profile", "req-2");
    const Json::Value data = onlyData();
    EXPECT_EQ(successes(101), 0u);
    EXPECT_EQ(data[Keys::mType].asString(), typeText(RyxIngestEventTypeFailure));
    EXPECT_EQ(data[Keys::mWorkflow].asString(), "network");
    EXPECT_EQ(data[Keys::mClientId].asString(), "conn-client");
    EXPECT_EQ(data[Keys::mClientScope].asString(), "x|y");
    EXPECT_EQ(data[Keys::mRequestId].asString(), "req-2");
    EXPECT_EQ(data[Keys::mAPIPath].asString(), "/ims/profile");
    EXPECT_EQ(data[Keys::mErrorDesc].asString(), Formatted(500, "server fault"));
    EXPECT_NE(data[Keys::mStatusCode].asString(), "0");
}

TEST_F(NetworkEvents, ReportFalseCountsEvenWhenTheFilterBlocksButOnlyWhileRunning) {
    const RyxIngestEventSubCategory sub = RyxIngestEventSubCategory(102);
    RyxIngestNetworkEvent::SubmitEvent(sub, "c", "s", tarvo::ryx::RyxSuccess, 200, "", kBlockedOsError, "/p", "r",
                                       false);
    EXPECT_EQ(successes(102), 1u);
    RyxIngestNetworkEvent::SubmitEvent(sub, "c", "s", RyxStatusCode(3), 500, "e", kBlockedOsError, "/p", "r", true);
    EXPECT_TRUE(queued_.empty());

    RyxIngestManager::SetIngestRunningForTesting(false);
    RyxIngestNetworkEvent::SubmitEvent(RyxIngestEventSubCategory(100), "c", "s", tarvo::ryx::RyxSuccess, 200, "", 0,
                                       "/p", "r", false);
    EXPECT_EQ(successes(100), 0u);
    // Stopped: nothing is queued, whatever the filter would say.
    RyxIngestNetworkEvent::SubmitEvent(RyxIngestEventSubCategory(100), "c", "s", RyxStatusCode(3), 500, "e", 7, "/p",
                                       "r", RyxIngestEventTypeFailure, uint64_t(1));
    EXPECT_TRUE(queued_.empty());
}

TEST_F(NetworkEvents, MembersOfAnInformationRecord) {
    RyxIngestConfig::GetInstance()->UpdateRyxIngestConfig(OperatingMode(5));
    RyxIngestNetworkEvent::SubmitEvent(RyxIngestEventSubCategory(107), "client", "a,b,c", tarvo::ryx::RyxSuccess, 200,
                                       "", 0, "/path", "req", RyxIngestEventTypeSuccess);
    ASSERT_EQ(queued_.size(), 1u);
    // The mode is read when the JSON is built.
    RyxIngestConfig::GetInstance()->UpdateRyxIngestConfig(OperatingMode(1));
    const Json::Value data = dataOf(*queued_.front());
    EXPECT_EQ(data[Keys::mClientScope].asString(), "a|b|c");
    EXPECT_EQ(data[Keys::mOperatingMode].asString(), RyxIngestConfig::ConvertEnumToStr(OperatingMode(1)));
    EXPECT_EQ(data[Keys::mSubType].asString(), "transport");
    EXPECT_EQ(data[Keys::mErrorDesc].asString(), Formatted(200, ""));
    EXPECT_EQ(data[Keys::mOsErrorCode].asString(), "0");
    RyxIngestConfig::GetInstance()->UpdateRyxIngestConfig(OperatingModeNone);
}

TEST_F(NetworkEvents, TheErrorDescriptionKeepsALongTextWhole) {
    const std::string longText(5000, 'x');
    RyxIngestNetworkEvent::SubmitEvent(RyxIngestEventSubCategory(100), "c", "s", RyxStatusCode(3), 503, longText, 0,
                                       "/p", "r", true);
    const Json::Value data = onlyData();
    const std::string expected = Formatted(503, "") + longText;
    EXPECT_EQ(data[Keys::mErrorDesc].asString(), expected);
}

TEST_F(NetworkEvents, AFailureRecordLogsOneLineEachTimeItsJsonIsBuilt) {
    RyxIngestNetworkEvent::SubmitEvent(RyxIngestEventSubCategory(100), "c", "s", RyxStatusCode(3), 500, "e", 0, "/p",
                                       "r", true);
    RyxIngestNetworkEvent::SubmitEvent(RyxIngestEventSubCategory(100), "c", "s", tarvo::ryx::RyxSuccess, 200, "", 0,
                                       "/p", "r", RyxIngestEventTypeSuccess);
    ASSERT_EQ(queued_.size(), 2u);
    const std::string line = "Network event ";
    const size_t before = logLines(line);
    dataOf(*queued_[0]);
    dataOf(*queued_[0]);
    dataOf(*queued_[1]);
    EXPECT_EQ(logLines(line) - before, 2u);
}

TEST_F(NetworkEvents, TheAggregateCarriesTheCountAndNoDetails) {
    RyxIngestNetworkEvent::SubmitSuccessEvent(RyxIngestEventSubCategory(100), 3);
    const Json::Value data = onlyData();
    EXPECT_EQ(data[Keys::mStatusCode].asString(), "0");
    EXPECT_EQ(data[Keys::mOsErrorCode].asString(), "0");
    EXPECT_EQ(data[Keys::mRequestId].asString(), "");
    EXPECT_EQ(data[Keys::mAPIPath].asString(), "");
    EXPECT_EQ(data[Keys::mType].asString(), typeText(RyxIngestEventTypeSuccess));
    EXPECT_EQ(data[Keys::mEventCount].asString(), "3");
    EXPECT_EQ(data[Keys::mClientId].asString(), "client-id");
    EXPECT_EQ(data[Keys::mClientScope].asString(), "a|b");
}

TEST_F(NetworkEvents, WithoutClientTakesTheConfiguredOneOrNone) {
    RyxIngestNetworkEvent::SubmitEvent(RyxIngestEventSubCategory(103), RyxStatusCode(3), 401, "denied", 0, "/p", "r",
                                       true);
    RYXLibFactory::GetInstance()->SetRYXConfigSettings(nullptr);
    RyxIngestNetworkEvent::SubmitEvent(RyxIngestEventSubCategory(103), RyxStatusCode(3), 401, "denied", 0, "/p", "r",
                                       true);
    ASSERT_EQ(queued_.size(), 2u);
    EXPECT_EQ(dataOf(*queued_[0])[Keys::mClientId].asString(), "client-id");
    EXPECT_EQ(dataOf(*queued_[1])[Keys::mClientId].asString(), "");
    EXPECT_EQ(dataOf(*queued_[1])[Keys::mClientScope].asString(), "");
}

}  // namespace
