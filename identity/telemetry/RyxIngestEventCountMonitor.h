#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "identity/telemetry/RyxIngestTypes.h"

namespace tarvo::ryx::internal {

// Success counters per subcategory, counted while telemetry runs and read
// and reset by the success-count thread, which sends one aggregated record
// per subcategory.
class RyxIngestEventCountMonitor {
public:
    static RyxIngestEventCountMonitor* GetInstance();
    ~RyxIngestEventCountMonitor();

    // The first success of a subcategory records its workflow; later ones keep it.
    void IncrementSuccessEventCount(const RyxIngestEventSubCategory& subCategory,
                                    const RyxIngestWorkflow& workflow);
    // The count since the last read, 0 without a counter; resets it in the same hold of the lock.
    uint64_t GetSuccessEventCountAndReset(const RyxIngestEventSubCategory& subCategory);
    // Throws std::out_of_range for a subcategory without a counter.
    RyxIngestWorkflow GetSuccessEventWorkflow(const RyxIngestEventSubCategory& subCategory);
    bool IsSubCategoryExist(const RyxIngestEventSubCategory& subCategory);
    std::set<RyxIngestEventSubCategory> GetActiveCategory();
    void ClearEventMapTable();

    RyxIngestEventCountMonitor(const RyxIngestEventCountMonitor&) = delete;
    RyxIngestEventCountMonitor& operator=(const RyxIngestEventCountMonitor&) = delete;

private:
    RyxIngestEventCountMonitor() = default;

    std::mutex mMutex;
    std::map<RyxIngestEventSubCategory, std::pair<RyxIngestWorkflow, uint64_t>> mCounters;
    std::set<RyxIngestEventSubCategory> mActive;

    static std::unique_ptr<RyxIngestEventCountMonitor> sInstance;
    static std::mutex sInstanceMutex;
};

}  // namespace tarvo::ryx::internal
