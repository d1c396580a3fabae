#include "identity/telemetry/RyxIngestStorageEvent.h"

#include <set>

#include "identity/telemetry/tests/IngestKindsTestEnv.h"

namespace {

using namespace kindstest;

using StorageEvents = IngestKindsTest;

// The subcategory and status texts of the only queued record, cleared afterwards.
std::pair<std::string, std::string> Classified(std::vector<std::shared_ptr<RyxIngestEvent>>& queued) {
    EXPECT_EQ(queued.size(), 1u);
    if (queued.size() != 1) return {};
    Json::Value record;
    queued.front()->GetRyxIngestEventJson(record);
    queued.clear();
    const Json::Value& data = record[Keys::mEventData];
    return {data[Keys::mSubcategory].asString(), data[Keys::mStatusCode].asString()};
}

std::string Sub(int32_t value) { return RyxIngestConfig::ConvertEnumToStr(RyxIngestEventSubCategory(value)); }

TEST_F(StorageEvents, EveryCellOfTheItemTable) {
    // Columns: get, save, delete, op 7, op 8, op 1 (any other).
    const RyxIngestStorageOp ops[] = {RyxIngestStorageOpGet,     RyxIngestStorageOpSave, RyxIngestStorageOpDelete,
                                      RyxIngestStorageOpCompare, RyxIngestStorageOpSync, RyxIngestStorageOpAdd};
    const struct {
        const char* item;
        int32_t cells[6][2];
    } rows[] = {
        {"My User DT item", {{410, 239}, {419, 240}, {428, 241}, {467, 257}, {474, 258}, {401, 219}}},
        {"Username", {{411, 239}, {420, 240}, {429, 241}, {468, 257}, {475, 258}, {402, 103}}},
        {"Password", {{412, 239}, {421, 240}, {430, 241}, {469, 257}, {476, 258}, {402, 103}}},
        {"User OS Info", {{416, 239}, {425, 240}, {434, 241}, {473, 257}, {480, 258}, {404, 242}}},
        {"User Profile", {{415, 239}, {424, 240}, {433, 241}, {472, 257}, {479, 258}, {404, 242}}},
        {"Config", {{461, 239}, {462, 240}, {463, 241}, {460, 503}, {460, 503}, {460, 503}}},
        {"Fallback", {{465, 239}, {466, 240}, {464, 503}, {464, 503}, {464, 503}, {464, 503}}},
        {"Username2", {{400, 503}, {400, 503}, {400, 503}, {400, 503}, {400, 503}, {400, 503}}},
        {"Passwords", {{400, 503}, {400, 503}, {400, 503}, {400, 503}, {400, 503}, {400, 503}}},
        // The first matching row decides.
        {"User DT Config", {{410, 239}, {419, 240}, {428, 241}, {467, 257}, {474, 258}, {401, 219}}},
    };
    for (const auto& row : rows) {
        for (size_t column = 0; column < 6; ++column) {
            RyxIngestStorageEvent::SubmitEvent(row.item, ops[column], "5", true, "detail", RyxIngestStorageParams(),
                                               false);
            const auto got = Classified(queued_);
            EXPECT_EQ(got.first, Sub(row.cells[column][0])) << row.item << " op " << ops[column];
            EXPECT_EQ(got.second, std::to_string(row.cells[column][1])) << row.item << " op " << ops[column];
        }
    }
}

TEST_F(StorageEvents, ASuccessfulItemOperationIsOnlyCounted) {
    RyxIngestStorageEvent::SubmitEvent("Config", RyxIngestStorageOpGet, "0", false, "", RyxIngestStorageParams(),
                                       false);
    EXPECT_TRUE(queued_.empty());
    EXPECT_EQ(RyxIngestEventCountMonitor::GetInstance()->GetSuccessEventWorkflow(RyxIngestEventSubCategory(461)),
              RyxIngestWorkflowStorage);
    EXPECT_EQ(successes(461), 1u);
}

TEST_F(StorageEvents, TheOperationFormsMapTheOperation) {
    const struct {
        int32_t op;
        int32_t subCategory;
        int32_t status;
    } cases[] = {{1, 409, 503}, {2, 400, 239}, {3, 400, 240}, {4, 400, 241},
                 {5, 400, 239}, {6, 408, 503}, {7, 400, 503}, {0, 400, 503}};
    for (const auto& c : cases) {
        const RyxIngestStorageOp op = RyxIngestStorageOp(c.op);
        RyxIngestStorageEvent::SubmitEvent(op, "5", true, RyxIngestStorageParams(), false);
        ASSERT_EQ(queued_.size(), 1u) << c.op;
        EXPECT_EQ(dataOf(*queued_[0])[Keys::mErrorDesc].asString(), RyxIngestConfig::ConvertEnumToStr(op));
        const auto got = Classified(queued_);
        EXPECT_EQ(got, std::make_pair(Sub(c.subCategory), std::to_string(c.status))) << c.op;
        // With a subcategory of the caller's, only the status comes from the operation.
        RyxIngestStorageEvent::SubmitEvent(op, "5", RyxIngestEventSubCategory(443), true, RyxIngestStorageParams(),
                                           false);
        EXPECT_EQ(Classified(queued_), std::make_pair(Sub(443), std::to_string(c.status))) << c.op;
    }
    RyxIngestStorageEvent::SubmitEvent(RyxIngestStorageOpAdd, "0", false, RyxIngestStorageParams(), false);
    RyxIngestStorageEvent::SubmitEvent(RyxIngestStorageOpAccess, "0", RyxIngestEventSubCategory(443), false,
                                       RyxIngestStorageParams(), false);
    EXPECT_TRUE(queued_.empty());
    EXPECT_EQ(successes(409), 1u);
    EXPECT_EQ(successes(443), 1u);
}

TEST_F(StorageEvents, AnEmptyOsErrorFollowsTheStatus) {
    RyxIngestStorageEvent::SubmitEvent(RyxIngestEventSubCategory(446), tarvo::ryx::RyxSuccess, "", "d",
                                       RyxIngestEventTypeSuccess, RyxIngestStorageParams(), false);
    RyxIngestStorageEvent::SubmitEvent(RyxIngestEventSubCategory(446), RyxStatusCode(506), "", "d",
                                       RyxIngestEventTypeFailure, RyxIngestStorageParams(), true);
    ASSERT_EQ(queued_.size(), 2u);
    EXPECT_EQ(dataOf(*queued_[0])[Keys::mOsErrorCode].asString(), "0");
    EXPECT_EQ(dataOf(*queued_[1])[Keys::mOsErrorCode].asString(), "-1");
    EXPECT_FALSE(queued_[0]->IsForceSubmitBeforeClose());
    EXPECT_TRUE(queued_[1]->IsForceSubmitBeforeClose());
}

TEST_F(StorageEvents, ParameterMembersAreWrittenOnlyWhenSet) {
    const std::set<std::string> required = {Keys::mOsErrorCode,    Keys::mClientId,   Keys::mClientScope,
                                            Keys::mOperatingMode,  Keys::mStatusCode, Keys::mValue,
                                            Keys::mContentCategory};
    const std::set<std::string> optional = {Keys::mZQDInstalledPath, Keys::mRYXWFInstalledPath, Keys::mUserAgent,
                                            Keys::mContentAction,    Keys::mResourcePresent,    Keys::mContentType};
    RyxIngestStorageParams full;
    full.mZQDInstalledPath = "/Applications/App";
    full.mRyxWfInstalledPath = "/Library/Wf";
    full.mUserAgent = "agent";
    full.mInstalledStatus = ZQDAndRyxWfInstalledStatus(8);
    full.mStorageLocation = RyxStorageLocationKeychain;
    full.mContentAction = "act";
    const struct {
        RyxIngestStorageParams params;
        std::set<std::string> present;
    } cases[] = {{RyxIngestStorageParams(), {}},
                 {RyxIngestStorageParams(RyxStorageLocationFileStore), {Keys::mContentType}},
                 {full, optional}};
    for (const auto& c : cases) {
        RyxIngestStorageEvent::SubmitEvent(RyxIngestEventSubCategory(482), RyxStatusCode(503), "-1", "d",
                                           RyxIngestEventTypeFailure, c.params, false);
        const Json::Value data = onlyData();
        queued_.clear();
        for (const std::string& key : required) EXPECT_TRUE(data.isMember(key)) << key;
        for (const std::string& key : optional) EXPECT_EQ(data.isMember(key), c.present.count(key) == 1) << key;
        EXPECT_EQ(data[Keys::mContentCategory], data[Keys::mValue]);
        EXPECT_EQ(data[Keys::mClientScope].asString(), "a_b");
        EXPECT_EQ(data[Keys::mWorkflow].asString(), "storage");
    }
    RyxIngestStorageEvent::SubmitEvent(RyxIngestEventSubCategory(482), RyxStatusCode(503), "-1", "d",
                                       RyxIngestEventTypeFailure, full, false);
    const Json::Value data = onlyData();
    EXPECT_EQ(data[Keys::mContentType].asString(), RyxIngestConfig::ConvertEnumToStr(RyxStorageLocationKeychain));
    EXPECT_EQ(data[Keys::mResourcePresent].asString(),
              RyxIngestConfig::ConvertEnumToStr(ZQDAndRyxWfInstalledStatus(8)));
    EXPECT_EQ(data[Keys::mZQDInstalledPath].asString(), "/Applications/App");
}

TEST_F(StorageEvents, EventValuesOfSubCategories) {
    const struct {
        int32_t subCategory;
        int32_t value;
    } cases[] = {{402, 2}, {416, 4}, {50, 3}, {112, 3}, {600, 6}, {6, 6}, {603, 0}, {400, 1}, {509, 1},
                 {510, 5}, {410, 3}, {476, 2}, {480, 4}, {485, 0}, {100, 0}, {2, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(RyxIngestStorageEvent::GetRyxIngestEventValue(RyxIngestEventSubCategory(c.subCategory)), c.value)
            << c.subCategory;
    }
    // Outside the table the value's fallback text is written.
    RyxIngestStorageEvent::SubmitEvent(RyxIngestEventSubCategory(603), RyxStatusCode(503), "-1", "d",
                                       RyxIngestEventTypeFailure, RyxIngestStorageParams(), false);
    EXPECT_EQ(onlyData()[Keys::mValue].asString(), kRyxIngestUndefinedText);
}

TEST_F(StorageEvents, AggregatesAndTheSingleDeviceTokenRead) {
    RyxIngestStorageEvent::SubmitSuccessEvent(RyxIngestEventSubCategory(410), 1);
    EXPECT_TRUE(queued_.empty());
    RyxIngestStorageEvent::SubmitSuccessEvent(RyxIngestEventSubCategory(410), 5);
    const Json::Value data = onlyData();
    EXPECT_EQ(data[Keys::mEventCount].asString(), "5");
    EXPECT_EQ(data[Keys::mStatusCode].asString(), "0");
    EXPECT_EQ(data[Keys::mOsErrorCode].asString(), "0");
    EXPECT_EQ(data[Keys::mType].asString(), typeText(RyxIngestEventTypeSuccess));
    EXPECT_FALSE(data.isMember(Keys::mErrorDesc));
}

TEST_F(StorageEvents, StoppedOrBlockedGivesNothingAndFailuresLogEachBuild) {
    RyxIngestStorageEvent::SubmitEvent("Password", RyxIngestStorageOpGet, kRyxFilterBlockedOsError, true, "d",
                                       RyxIngestStorageParams(), false);
    RyxIngestManager::SetIngestRunningForTesting(false);
    RyxIngestStorageEvent::SubmitEvent("Password", RyxIngestStorageOpSave, "5", true, "d", RyxIngestStorageParams(),
                                       true);
    RyxIngestStorageEvent::SubmitEvent("Config", RyxIngestStorageOpGet, "0", false, "", RyxIngestStorageParams(),
                                       false);
    EXPECT_TRUE(queued_.empty());
    EXPECT_EQ(successes(461), 0u);
    RyxIngestManager::SetIngestRunningForTesting(true);
    RyxIngestStorageEvent::SubmitEvent("Password", RyxIngestStorageOpSave, "5", true, "d", RyxIngestStorageParams(),
                                       false);
    RyxIngestStorageEvent::SubmitSuccessEvent(RyxIngestEventSubCategory(461), 2);
    ASSERT_EQ(queued_.size(), 2u);
    const size_t before = logLines("Storage event ");
    dataOf(*queued_[0]);
    dataOf(*queued_[0]);
    dataOf(*queued_[1]);
    EXPECT_EQ(logLines("Storage event ") - before, 2u);
}

}  // namespace
