#include "identity/frame/RyxHostRecords.h"

#include <gtest/gtest.h>

#include "identity/frame/RyxApiResults.h"

namespace {

using namespace tarvo::ryx;
using namespace tarvo::ryx::internal;

TEST(RyxHostRecords, WorkflowResultFromFiveTexts) {
    WorkflowResult result("id", "instance", "1.0", "signin", "https://r.example/?code=1");
    EXPECT_EQ(result.GetId(), "id");
    EXPECT_EQ(result.GetInstanceId(), "instance");
    EXPECT_EQ(result.GetVersion(), "1.0");
    EXPECT_EQ(result.GetType(), "signin");
    EXPECT_EQ(result.GetResponse(), "https://r.example/?code=1");
    EXPECT_EQ(result.GetAuthTerminationURL(), "");
    EXPECT_FALSE(result.GetDeviceTokenInvalidationCheckRequired());
    EXPECT_TRUE(result.GetWorkflowLog().empty());

    result.SetResponse("other");
    result.AddWorkflowLog(WorkflowLog(RyxIngestEventTypeFailure, RyxIngestEventSubCategory(8),
                                      RyxGenericFailure, "https://p.example", "-1", "load failed"));
    const WorkflowResult copy = result;
    EXPECT_EQ(copy.GetResponse(), "other");
    ASSERT_EQ(copy.GetWorkflowLog().size(), 1u);
    const WorkflowLog& log = copy.GetWorkflowLog()[0];
    // "none" is the all-ones 32-bit value.
    EXPECT_EQ(static_cast<uint32_t>(log.GetIngestEventType()), 4294967295u);
    EXPECT_EQ(log.GetIngestSubCategory(), RyxIngestEventSubCategory(8));
    EXPECT_EQ(log.GetRyxStatusCode(), RyxGenericFailure);
    EXPECT_EQ(log.GetURl(), "https://p.example");
    EXPECT_EQ(log.GetOsErrorCode(), "-1");
    EXPECT_EQ(log.GetErrorStr(), "load failed");
}

TEST(RyxHostRecords, InternalProfileResultSharesItsPublicResult) {
    auto shared = std::make_shared<GetRyxProfileResult>(
        "{}", RyxProfile("{\"a\":1}", "p1", 10, 20, OperatingMode(5), "dev", 30),
        make_error_code(RyxSuccess));
    const GetRyxProfileResultInternal internal(shared, PlimbResponseType(3));
    EXPECT_EQ(internal.GetRyxProfileResult().get(), shared.get());
    EXPECT_EQ(internal.GetRyxProfileResult().get(), internal.GetRyxProfileResult().get());
    EXPECT_EQ(internal.GetPlimbResponseType(), PlimbResponseType(3));
    EXPECT_EQ(shared.use_count(), 2);

    const GetRyxProfileResultInternal statusOnly(make_error_code(RyxProfileNotConfigured));
    EXPECT_EQ(statusOnly.GetPlimbResponseType(), PlimbResponseType(9));
    ASSERT_TRUE(statusOnly.GetRyxProfileResult());
    EXPECT_EQ(statusOnly.GetRyxProfileResult()->GetProfileFetchStatusCode(),
              make_error_code(RyxProfileNotConfigured));
    EXPECT_EQ(statusOnly.GetRyxProfileResult()->GetWorkflow(), "");
}

TEST(RyxHostRecords, FreshRecordsAreEmpty) {
    const APIStatusResult<GetOzmAccessTokenApiResult> result;
    EXPECT_EQ(result.status.value(), 0);
    // Compared with the SDK's own success, value and category together.
    EXPECT_EQ(result.status, make_error_code(RyxSuccess));
    EXPECT_EQ(result.value, nullptr);
    const APIStatusResult<std::string> token;
    EXPECT_EQ(token.status, make_error_code(RyxSuccess));
    EXPECT_EQ(token.value, "");

    const RyxProfile profile;
    EXPECT_EQ(profile.GetUserProfile(), "");
    EXPECT_EQ(profile.GetRyxProfileId(), "");
    EXPECT_EQ(profile.GetDeviceId(), "");
    EXPECT_EQ(profile.GetCurrentTimestamp(), 0u);
    EXPECT_EQ(profile.GetRefreshInterval(), 0u);
    EXPECT_EQ(profile.GetOperatingMode(), OperatingMode(0));
    EXPECT_EQ(profile.GetControlProfileCreationTimestamp(), 0u);
    EXPECT_EQ(SetConfigResultInternal().GetOperatingMode(), OperatingMode(0));

    RyxProfile full("{}", "id", 1, 2, OperatingMode(1), "device", 3);
    full.UpdateUserProfile("{\"b\":2}");
    EXPECT_EQ(full.GetUserProfile(), "{\"b\":2}");
    EXPECT_EQ(full.GetRefreshInterval(), 2u);
    EXPECT_EQ(full.GetControlProfileCreationTimestamp(), 3u);
}

}  // namespace
