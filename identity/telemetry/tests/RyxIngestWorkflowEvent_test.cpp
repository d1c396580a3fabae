#include "identity/telemetry/RyxIngestWorkflowEvent.h"

#include <system_error>

#include "identity/frame/WorkflowEntity.h"
#include "identity/telemetry/tests/IngestKindsTestEnv.h"

namespace {

using namespace kindstest;

using WorkflowEvents = IngestKindsTest;

std::string Size(int w, int h) {
    return "{\"width\":" + std::to_string(w) + ",\"height\":" + std::to_string(h) + "}";
}

// A page descriptor; sizes is JSON members to add (may be empty).
std::string EntityJson(const std::string& sizes) {
    return std::string("{\"type\":\"signin\",\"id\":\"wf-id\",\"instanceId\":\"inst-1\",") +
           "\"entryUrl\":\"https://auth.test/start?jump_token=SECRET\"," +
           "\"interceptUrl\":\"ryxauth://done#code=SECRET\"" + (sizes.empty() ? "" : "," + sizes) + "}";
}

std::shared_ptr<WorkflowEntity> Entity(const std::string& json) {
    bool ok = false;
    std::shared_ptr<WorkflowEntity> entity = WorkflowEntity::Deserialize(json, ok);
    EXPECT_TRUE(ok && entity) << json;
    return entity;
}

APIStatusResult<GetRyxProfileResult> ProfileResult(std::error_code status, bool withValue, std::error_code fetch,
                                                   OperatingMode mode) {
    APIStatusResult<GetRyxProfileResult> result;
    result.status = status;
    if (withValue) {
        const RyxProfile profile("{}", "pid", 0, 0, mode, "dev", 0);
        result.value = std::make_shared<GetRyxProfileResult>("", profile, fetch);
    }
    return result;
}

TEST_F(WorkflowEvents, ContentSizeHasThePartsTheEntityHas) {
    const struct {
        std::string sizes;
        const char* text;
    } cases[] = {
        {"", ""},
        {"\"maxSize\":" + Size(640, 480), " Max:[640x480]"},
        {"\"minSize\":" + Size(3, 4), " Min:[3x4]"},
        {"\"initialSize\":" + Size(1, 2) + ",\"minSize\":" + Size(3, 4) + ",\"maxSize\":" + Size(5, 6),
         "Init:[1x2] Min:[3x4] Max:[5x6]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RyxIngestWorkflowEvent::GetContentSize(*Entity(EntityJson(c.sizes))), c.text) << c.sizes;
    }
}

TEST_F(WorkflowEvents, TheEntityJsonFormTakesTypeAndOsErrorFromTheStatus) {
    const std::string json = EntityJson("\"maxSize\":" + Size(640, 480));
    RyxIngestWorkflowEvent::SubmitEvent(RyxIngestEventSubCategory(13), tarvo::ryx::RyxSuccess, "12", "", json, false);
    RyxIngestWorkflowEvent::SubmitEvent(RyxIngestEventSubCategory(13), RyxStatusCode(5), "12", "failed", json, false);
    RyxIngestWorkflowEvent::SubmitEvent(RyxIngestEventSubCategory(13), RyxStatusCode(5), "12", "failed", "{not json",
                                        false);
    ASSERT_EQ(queued_.size(), 3u);
    const Json::Value ok = dataOf(*queued_[0]);
    EXPECT_EQ(ok[Keys::mOsErrorCode].asString(), "0");
    EXPECT_EQ(ok[Keys::mType].asString(), typeText(RyxIngestEventTypeSuccess));
    EXPECT_EQ(ok[Keys::mContentName].asString(), "wf-id");
    EXPECT_EQ(ok[Keys::mContentId].asString(), "inst-1");
    EXPECT_EQ(ok[Keys::mContentCategory].asString(), "signin");
    EXPECT_EQ(ok[Keys::mContentSize].asString(), " Max:[640x480]");
    EXPECT_EQ(ok[Keys::mWorkflow].asString(), "signin_workflow");
    EXPECT_EQ(ok[Keys::mSubType].asString(), "interactive");
    EXPECT_EQ(ok[Keys::mClientScope].asString(), "a|b");

    const Json::Value failed = dataOf(*queued_[1]);
    EXPECT_EQ(failed[Keys::mOsErrorCode].asString(), "12");
    EXPECT_EQ(failed[Keys::mStatusCode].asString(), "5");
    EXPECT_EQ(failed[Keys::mType].asString(), typeText(RyxIngestEventTypeFailure));

    const Json::Value unparsed = dataOf(*queued_[2]);
    for (const char* key : {Keys::mContentName, Keys::mContentId, Keys::mContentCategory, Keys::mContentAction,
                            Keys::mDestinationUrl, Keys::mContentSize}) {
        EXPECT_EQ(unparsed[key].asString(), "") << key;
    }
    for (const auto& event : queued_) EXPECT_EQ(dataOf(*event)[Keys::mValue].asString(), text(RyxIngestEventValue(8)));
}

TEST_F(WorkflowEvents, PageAddressesAreSentWithoutQueryOrFragment) {
    RyxIngestWorkflowEvent::SubmitEvent(RyxIngestEventSubCategory(13), RyxStatusCode(5), "1", "e", EntityJson(""),
                                        false);
    const Json::Value data = onlyData();
    EXPECT_EQ(data[Keys::mContentAction].asString(), "https://auth.test/start");
    EXPECT_EQ(data[Keys::mDestinationUrl].asString(), "ryxauth://done");
    Json::FastWriter writer;
    EXPECT_EQ(writer.write(data).find("SECRET"), std::string::npos);
}

TEST_F(WorkflowEvents, TheProfileResultFormNeedsAnEntityAndReportsTheFetchStatusOnlyForFailures) {
    const auto failedFetch = ProfileResult(make_error_code(RyxStatusCode(9)), true,
                                           make_error_code(RyxStatusCode(407)), OperatingMode(5));
    for (const std::string& json : {std::string(), std::string("[oops")}) {
        RyxIngestWorkflowEvent::SubmitEvent(RyxIngestEventSubCategory(5), json, failedFetch, RyxIngestEventTypeFailure,
                                            "", false);
    }
    EXPECT_TRUE(queued_.empty());

    RyxIngestWorkflowEvent::SubmitEvent(RyxIngestEventSubCategory(5), EntityJson(""), failedFetch,
                                        RyxIngestEventTypeSuccess, "", false);
    RyxIngestWorkflowEvent::SubmitEvent(RyxIngestEventSubCategory(5), EntityJson(""), failedFetch,
                                        RyxIngestEventTypeFailure, "", false);
    RyxIngestWorkflowEvent::SubmitEvent(RyxIngestEventSubCategory(5), EntityJson(""),
                                        ProfileResult(make_error_code(RyxStatusCode(9)), false, {}, OperatingModeNone),
                                        RyxIngestEventTypeFailure, "", false);
    ASSERT_EQ(queued_.size(), 3u);
    const Json::Value success = dataOf(*queued_[0]);
    EXPECT_EQ(success[Keys::mStatusCode].asString(), "0");
    EXPECT_EQ(success[Keys::mOperatingMode].asString(), RyxIngestConfig::ConvertEnumToStr(OperatingMode(5)));
    EXPECT_EQ(success[Keys::mOsErrorCode].asString(), "");
    EXPECT_EQ(success[Keys::mDestinationUrl].asString(), "ryxauth://done");
    EXPECT_EQ(dataOf(*queued_[1])[Keys::mStatusCode].asString(), "407");
    EXPECT_EQ(dataOf(*queued_[2])[Keys::mStatusCode].asString(), "0");
}

TEST_F(WorkflowEvents, ForceSubmittedRecordsCarryTheFlagAndStillPassTheFilter) {
    RyxIngestWorkflowEvent::SubmitEvent(RyxIngestEventSubCategory(8), 5, "ryxauth://x", "3", "page error", nullptr,
                                        RyxIngestEventTypeFailure, true);
    RyxIngestWorkflowEvent::SubmitEvent(RyxIngestEventSubCategory(8), 5, "ryxauth://x", "3", "page error", nullptr,
                                        RyxIngestEventTypeFailure, false);
    RyxIngestWorkflowEvent::SubmitEvent(RyxIngestEventSubCategory(8), 5, "ryxauth://x",
                                        std::to_string(kBlockedOsError), "page error", nullptr,
                                        RyxIngestEventTypeFailure, true);
    ASSERT_EQ(queued_.size(), 2u);
    EXPECT_TRUE(queued_[0]->IsForceSubmitBeforeClose());
    EXPECT_FALSE(queued_[1]->IsForceSubmitBeforeClose());

    // Stopped: only a force-submitted record is handed on, for the queue to refuse.
    queued_.clear();
    RyxIngestManager::SetIngestRunningForTesting(false);
    RyxIngestWorkflowEvent::SubmitEvent(RyxIngestEventSubCategory(8), 5, "", "3", "e", nullptr,
                                        RyxIngestEventTypeFailure, false);
    RyxIngestWorkflowEvent::SubmitEvent(RyxIngestEventSubCategory(8), 5, "", "3", "e", nullptr,
                                        RyxIngestEventTypeFailure, true);
    ASSERT_EQ(queued_.size(), 1u);
    EXPECT_TRUE(queued_[0]->IsForceSubmitBeforeClose());
}

TEST_F(WorkflowEvents, StatusAndTextWithReportFalseCountsWhateverTheStatus) {
    for (int status : {0, 5, 503}) {
        RyxIngestWorkflowEvent::SubmitEvent(RyxIngestEventSubCategory(11), status, "text", false, false);
    }
    EXPECT_TRUE(queued_.empty());
    EXPECT_EQ(successes(11), 3u);
    RyxIngestWorkflowEvent::SubmitEvent(RyxIngestEventSubCategory(11), 5, "text", true, false);
    const Json::Value data = onlyData();
    EXPECT_EQ(data[Keys::mType].asString(), typeText(RyxIngestEventTypeFailure));
    EXPECT_EQ(data[Keys::mErrorDesc].asString(), "text");
    EXPECT_EQ(data[Keys::mClientId].asString(), "client-id");
}

TEST_F(WorkflowEvents, TheAggregateAndTheFailureLine) {
    RyxIngestWorkflowEvent::SubmitSuccessEvent(RyxIngestEventSubCategory(12), 4);
    RyxIngestWorkflowEvent::SubmitEvent(RyxIngestEventSubCategory(11), 5, "text", true, false);
    ASSERT_EQ(queued_.size(), 2u);
    const std::string line = "Workflow event ";
    const size_t before = logLines(line);
    const Json::Value aggregate = dataOf(*queued_[0]);
    EXPECT_EQ(logLines(line), before);
    EXPECT_EQ(aggregate[Keys::mEventCount].asString(), "4");
    EXPECT_EQ(aggregate[Keys::mStatusCode].asString(), "0");
    EXPECT_EQ(aggregate[Keys::mType].asString(), typeText(RyxIngestEventTypeSuccess));
    EXPECT_EQ(aggregate[Keys::mContentName].asString(), "");
    EXPECT_FALSE(aggregate[Keys::mUserAgent].asString().empty());
    dataOf(*queued_[1]);
    dataOf(*queued_[1]);
    EXPECT_EQ(logLines(line) - before, 2u);
}

}  // namespace
