#include "identity/telemetry/RyxIngestEventCountMonitor.h"

#include "identity/telemetry/RyxIngestManager.h"

namespace tarvo::ryx::internal {

std::unique_ptr<RyxIngestEventCountMonitor> RyxIngestEventCountMonitor::sInstance;
std::mutex RyxIngestEventCountMonitor::sInstanceMutex;

RyxIngestEventCountMonitor* RyxIngestEventCountMonitor::GetInstance() {
    std::lock_guard<std::mutex> lock(sInstanceMutex);
    if (!sInstance) sInstance.reset(new RyxIngestEventCountMonitor());
    return sInstance.get();
}

RyxIngestEventCountMonitor::~RyxIngestEventCountMonitor() { ClearEventMapTable(); }

void RyxIngestEventCountMonitor::IncrementSuccessEventCount(const RyxIngestEventSubCategory& subCategory,
                                                            const RyxIngestWorkflow& workflow) {
    if (!RyxIngestManager::IngestRunning()) return;
    std::lock_guard<std::mutex> lock(mMutex);
    auto found = mCounters.find(subCategory);
    if (found != mCounters.end()) {
        ++found->second.second;
        return;
    }
    mCounters.emplace(subCategory, std::make_pair(workflow, uint64_t{1}));
    mActive.insert(subCategory);
}

uint64_t RyxIngestEventCountMonitor::GetSuccessEventCountAndReset(
    const RyxIngestEventSubCategory& subCategory) {
    std::lock_guard<std::mutex> lock(mMutex);
    auto found = mCounters.find(subCategory);
    if (found == mCounters.end()) return 0;
    const uint64_t count = found->second.second;
    found->second.second = 0;
    return count;
}

RyxIngestWorkflow RyxIngestEventCountMonitor::GetSuccessEventWorkflow(
    const RyxIngestEventSubCategory& subCategory) {
    std::lock_guard<std::mutex> lock(mMutex);
    return mCounters.at(subCategory).first;
}

bool RyxIngestEventCountMonitor::IsSubCategoryExist(const RyxIngestEventSubCategory& subCategory) {
    std::lock_guard<std::mutex> lock(mMutex);
    return mCounters.count(subCategory) != 0;
}

std::set<RyxIngestEventSubCategory> RyxIngestEventCountMonitor::GetActiveCategory() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mActive;
}

void RyxIngestEventCountMonitor::ClearEventMapTable() {
    std::lock_guard<std::mutex> lock(mMutex);
    mCounters.clear();
    mActive.clear();
}

}  // namespace tarvo::ryx::internal
