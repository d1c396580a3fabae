#include "identity/telemetry/RyxIngestFilterEvent.h"

#include <gtest/gtest.h>

#include <string>

#include "identity/frame/RyxSdkConstants.h"

namespace {

using namespace tarvo::ryx::internal;
using tarvo::ryx::RyxStatusCode;

TEST(IngestFilter, BlocksTheKindsOfItsTables) {
    const struct {
        int32_t subCategory;
        uint32_t status;
        std::string osError;
        bool allowed;
    } cases[] = {
        {1, 0, "0", false},
        {1, 110, "0", false},
        {1, 5, "0", true},
        {3, 0, "0", true},
        {3, 110, "0", false},
        {52, 0, "0", false},
        {11, 0, "0", false},
        {443, 0, "0", false},
        {439, 0, "0", false},
        {439, 1, "0", true},
        // The get subcategories with "item not found", and only with it.
        {410, 5, kRyxFilterBlockedGetOsError, false},
        {418, 5, kRyxFilterBlockedGetOsError, false},
        {410, 5, "-1", true},
        {419, 5, kRyxFilterBlockedGetOsError, true},
        // Blocked whatever the subcategory and status.
        {410, 5, kRyxFilterBlockedOsError, false},
        {600, 0, kRyxFilterBlockedOsError, false},
        {0, 77, kRyxFilterBlockedOsError, false},
        // "0" stands for no OS error and blocks nothing by itself.
        {600, 0, "0", true},
        {600, 110, "-1", true},
        {0, 0, "", true},
    };
    RyxIngestFilterEvent* filter = RyxIngestFilterEvent::GetInstance();
    for (const auto& c : cases) {
        EXPECT_EQ(filter->IsEventAllowed(RyxIngestEventSubCategory(c.subCategory), RyxStatusCode(c.status),
                                         c.osError),
                  c.allowed)
            << c.subCategory << " " << c.status << " " << c.osError;
    }
}

TEST(IngestFilter, KeysKeepTheirPartsApart) {
    using Sub = RyxIngestEventSubCategory;
    // A status and an OS error of the same digits, and subcategories whose
    // digits run into the next part, give different keys.
    EXPECT_NE(RyxIngestFilterEvent::GetHashKey(Sub(1), RyxStatusCode(10)),
              RyxIngestFilterEvent::GetHashKey(Sub(1), std::string("10")));
    EXPECT_NE(RyxIngestFilterEvent::GetHashKey(Sub(11), RyxStatusCode(0)),
              RyxIngestFilterEvent::GetHashKey(Sub(1), RyxStatusCode(10)));
    EXPECT_NE(RyxIngestFilterEvent::GetHashKey(std::string("1")), RyxIngestFilterEvent::GetHashKey(Sub(1)));
    EXPECT_EQ(RyxIngestFilterEvent::GetHashKey(Sub(410), std::string("-25300")),
              RyxIngestFilterEvent::GetHashKey(Sub(410), std::string("-25300")));
}

}  // namespace
