#include "identity/telemetry/RyxIngestProfileEvent.h"

#include "identity/telemetry/tests/IngestKindsTestEnv.h"

namespace {

using namespace kindstest;

using ProfileEvents = IngestKindsTest;

TEST_F(ProfileEvents, TheValueDependsOnTheSubCategory) {
    RyxIngestProfileEvent::SubmitEvent(RyxIngestEventSubCategory(2), "c", "s", OperatingMode(1), 2, 5);
    RyxIngestProfileEvent::SubmitEvent(RyxIngestEventSubCategory(5), "c", "s", OperatingMode(1), 9, 407);
    ASSERT_EQ(queued_.size(), 2u);
    EXPECT_EQ(dataOf(*queued_[0])[Keys::mValue].asString(), text(RyxIngestEventValue(7)));
    EXPECT_EQ(dataOf(*queued_[1])[Keys::mValue].asString(), text(RyxIngestEventValue(8)));
}

TEST_F(ProfileEvents, AResultWithoutAProfileResultGivesZeroStatusAndNoMode) {
    APIStatusResult<GetRyxProfileResult> result;
    result.status = make_error_code(RyxStatusCode(9));
    RyxIngestProfileEvent::SubmitEvent(RyxIngestEventSubCategory(4), result);
    const Json::Value data = onlyData();
    EXPECT_EQ(data[Keys::mStatusCode].asString(), "0");
    EXPECT_EQ(data[Keys::mProfileStatus].asString(), "9");
    EXPECT_EQ(data[Keys::mOperatingMode].asString(), kRyxOperatingModeFallback);
    EXPECT_EQ(data[Keys::mClientId].asString(), "client-id");
    EXPECT_EQ(data[Keys::mClientScope].asString(), "a|b");
    EXPECT_EQ(data[Keys::mWorkflow].asString(), "profile");
    EXPECT_EQ(data[Keys::mSubType].asString(), "interactive");
    EXPECT_EQ(data[Keys::mType].asString(), typeText(RyxIngestEventTypeFailure));
}

TEST_F(ProfileEvents, AProfileResultGivesItsFetchStatusAndMode) {
    APIStatusResult<GetRyxProfileResult> result;
    result.status = make_error_code(RyxStatusCode(7));
    result.value = std::make_shared<GetRyxProfileResult>(
        "", RyxProfile("{}", "pid", 0, 0, OperatingMode(5), "dev", 0), make_error_code(RyxStatusCode(408)));
    RYXLibFactory::GetInstance()->SetRYXConfigSettings(nullptr);
    RyxIngestProfileEvent::SubmitEvent(RyxIngestEventSubCategory(4), result);
    const Json::Value data = onlyData();
    EXPECT_EQ(data[Keys::mStatusCode].asString(), "408");
    EXPECT_EQ(data[Keys::mProfileStatus].asString(), "7");
    EXPECT_EQ(data[Keys::mOperatingMode].asString(), RyxIngestConfig::ConvertEnumToStr(OperatingMode(5)));
    EXPECT_EQ(data[Keys::mClientId].asString(), "");
}

TEST_F(ProfileEvents, DroppedWhenStoppedOrBlockedAndLoggedEachTimeTheJsonIsBuilt) {
    // Subcategory 2 with fetch status 0 is a blocked kind.
    RyxIngestProfileEvent::SubmitEvent(RyxIngestEventSubCategory(2), "c", "s", OperatingMode(1), 9, 0);
    RyxIngestManager::SetIngestRunningForTesting(false);
    RyxIngestProfileEvent::SubmitEvent(RyxIngestEventSubCategory(2), "c", "s", OperatingMode(1), 9, 5);
    EXPECT_TRUE(queued_.empty());
    RyxIngestManager::SetIngestRunningForTesting(true);
    RyxIngestProfileEvent::SubmitEvent(RyxIngestEventSubCategory(2), "c", "s", OperatingMode(1), 9, 5);
    ASSERT_EQ(queued_.size(), 1u);
    const size_t before = logLines("Profile event ");
    dataOf(*queued_[0]);
    dataOf(*queued_[0]);
    EXPECT_EQ(logLines("Profile event ") - before, 2u);
}

}  // namespace
