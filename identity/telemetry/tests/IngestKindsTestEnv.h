#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "identity/frame/RYXConfigSettings.h"
#include "identity/frame/RYXLibFactory.h"
#include "identity/frame/RyxJson.h"
#include "identity/frame/RyxSdkConstants.h"
#include "identity/frame/tests/SdkScratchEnv.h"
#include "identity/telemetry/RyxIngestConfig.h"
#include "identity/telemetry/RyxIngestEvent.h"
#include "identity/telemetry/RyxIngestEventCountMonitor.h"
#include "identity/telemetry/RyxIngestFilterEvent.h"
#include "identity/telemetry/RyxIngestSubmitters.h"

namespace kindstest {

using namespace tarvo::ryx::internal;
using Keys = RyxIngestConstants;
using tarvo::ryx::APIStatusResult;
using tarvo::ryx::GetRyxProfileResult;
using tarvo::ryx::RyxProfile;
using tarvo::ryx::RyxStatusCode;

// A configured SDK (client "client-id", scope "a,b"), telemetry running,
// empty success counters, and every record that a submitter hands to the
// queue kept in queued_.
class IngestKindsTest : public sdktest::SdkScratchTest {
protected:
    IngestKindsTest() {
        RYXLibFactory::GetInstance()->SetRYXConfigSettings(std::make_unique<RYXConfigSettings>(
            "client-id", "client-secret", "a,b", "app-id", "7.2", "1.0", "Mac OS", "13.4",
            tarvo::ryx::TarvoEnvironment(2), nullptr));
        RyxIngestEventSources sources;
        sources.deviceId = [] { return std::string("device-1"); };
        RyxIngestEvent::SetSourcesForTesting(sources);
        RyxIngestEventCountMonitor::GetInstance()->ClearEventMapTable();
        RyxIngestManager::SetIngestRunningForTesting(true);
        SetRyxIngestQueueTap([this](const std::shared_ptr<RyxIngestEvent>& event) { queued_.push_back(event); });
    }
    ~IngestKindsTest() override {
        SetRyxIngestQueueTap(nullptr);
        RyxIngestManager::SetIngestRunningForTesting(false);
        RyxIngestEventCountMonitor::GetInstance()->ClearEventMapTable();
        RyxIngestEvent::SetSourcesForTesting({});
    }

    // The data object of a record's JSON.
    static Json::Value dataOf(RyxIngestEvent& event) {
        Json::Value record;
        event.GetRyxIngestEventJson(record);
        return record[Keys::mEventData];
    }
    // The data object of the only queued record; null when not exactly one.
    Json::Value onlyData() {
        EXPECT_EQ(queued_.size(), 1u);
        if (queued_.size() != 1) return Json::Value();
        return dataOf(*queued_.front());
    }
    static uint64_t successes(int32_t subCategory) {
        return RyxIngestEventCountMonitor::GetInstance()->GetSuccessEventCountAndReset(
            RyxIngestEventSubCategory(subCategory));
    }
    static std::string text(RyxIngestEventValue value) { return RyxIngestConfig::ConvertEnumToStr(value); }
    static std::string typeText(RyxIngestEventType type) { return RyxIngestConfig::ConvertEnumToStr(type); }
    // Blocked by the filter whatever the subcategory and status.
    static constexpr int64_t kBlockedOsError = -25308;
    size_t logLines(const std::string& part) const { return sdktest::countOf(sdkLog(), part); }

    std::vector<std::shared_ptr<RyxIngestEvent>> queued_;
};

}  // namespace kindstest
