#include "identity/telemetry/RyxIngestEventCountMonitor.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "identity/telemetry/RyxIngestEvent.h"
#include "identity/telemetry/RyxIngestManager.h"

namespace {

using namespace tarvo::ryx::internal;
using Sub = RyxIngestEventSubCategory;

// The counters with telemetry switched on, emptied before and after.
class SuccessCounters : public ::testing::Test {
protected:
    SuccessCounters() {
        RyxIngestManager::SetIngestRunningForTesting(true);
        monitor_->ClearEventMapTable();
    }
    ~SuccessCounters() override {
        monitor_->ClearEventMapTable();
        RyxIngestManager::SetIngestRunningForTesting(false);
    }
    RyxIngestEventCountMonitor* monitor_ = RyxIngestEventCountMonitor::GetInstance();
};

TEST_F(SuccessCounters, CountsPerSubCategoryUnderTheFirstWorkflow) {
    monitor_->IncrementSuccessEventCount(Sub(100), RyxIngestWorkflowNetwork);
    EXPECT_TRUE(monitor_->IsSubCategoryExist(Sub(100)));
    EXPECT_EQ(monitor_->GetSuccessEventCountAndReset(Sub(100)), 1u);

    monitor_->IncrementSuccessEventCount(Sub(100), RyxIngestWorkflowStorage);
    monitor_->IncrementSuccessEventCount(Sub(100), RyxIngestWorkflowNetwork);
    monitor_->IncrementSuccessEventCount(Sub(461), RyxIngestWorkflowStorage);
    EXPECT_EQ(monitor_->GetSuccessEventWorkflow(Sub(100)), RyxIngestWorkflowNetwork);
    EXPECT_EQ(monitor_->GetSuccessEventWorkflow(Sub(461)), RyxIngestWorkflowStorage);
    EXPECT_EQ(monitor_->GetSuccessEventCountAndReset(Sub(100)), 2u);
    EXPECT_EQ(monitor_->GetSuccessEventCountAndReset(Sub(100)), 0u);
    // A counter read down to 0 stays, with its workflow.
    EXPECT_TRUE(monitor_->IsSubCategoryExist(Sub(100)));
    EXPECT_EQ(monitor_->GetActiveCategory(), (std::set<Sub>{Sub(100), Sub(461)}));

    EXPECT_EQ(monitor_->GetSuccessEventCountAndReset(Sub(12)), 0u);
    EXPECT_FALSE(monitor_->IsSubCategoryExist(Sub(12)));
    EXPECT_EQ(monitor_->GetActiveCategory().count(Sub(12)), 0u);
    EXPECT_THROW(monitor_->GetSuccessEventWorkflow(Sub(12)), std::out_of_range);

    monitor_->ClearEventMapTable();
    EXPECT_EQ(monitor_->GetSuccessEventCountAndReset(Sub(461)), 0u);
    EXPECT_FALSE(monitor_->IsSubCategoryExist(Sub(100)));
    EXPECT_TRUE(monitor_->GetActiveCategory().empty());
}

TEST_F(SuccessCounters, NothingIsCountedWhileTelemetryIsStopped) {
    RyxIngestManager::SetIngestRunningForTesting(false);
    monitor_->IncrementSuccessEventCount(Sub(100), RyxIngestWorkflowNetwork);
    RyxIngestEvent::ReportSuccessEvent(Sub(101), RyxIngestWorkflowNetwork);
    EXPECT_FALSE(monitor_->IsSubCategoryExist(Sub(100)));
    EXPECT_FALSE(monitor_->IsSubCategoryExist(Sub(101)));

    RyxIngestManager::SetIngestRunningForTesting(true);
    RyxIngestEvent::ReportSuccessEvent(Sub(101), RyxIngestWorkflowSignIn);
    EXPECT_EQ(monitor_->GetSuccessEventWorkflow(Sub(101)), RyxIngestWorkflowSignIn);
    EXPECT_EQ(monitor_->GetSuccessEventCountAndReset(Sub(101)), 1u);
}

TEST_F(SuccessCounters, NoSuccessIsLostBetweenConcurrentCountsAndReads) {
    std::vector<std::thread> threads;
    uint64_t readWhileCounting = 0;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([this] {
            for (int i = 0; i < 1000; ++i)
                monitor_->IncrementSuccessEventCount(Sub(504), RyxIngestWorkflowStorage);
        });
    }
    // A reader that resets while the counting goes on.
    std::thread reader([&] {
        for (int i = 0; i < 200; ++i) readWhileCounting += monitor_->GetSuccessEventCountAndReset(Sub(504));
    });
    for (auto& thread : threads) thread.join();
    reader.join();
    EXPECT_EQ(readWhileCounting + monitor_->GetSuccessEventCountAndReset(Sub(504)), 8000u);
    EXPECT_EQ(monitor_->GetSuccessEventCountAndReset(Sub(504)), 0u);
}

}  // namespace
