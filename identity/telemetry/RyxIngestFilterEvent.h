#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "identity/frame/RyxStatusCode.h"
#include "identity/telemetry/RyxIngestTypes.h"

namespace tarvo::ryx::internal {

// The kinds of telemetry record that are never sent: four fixed tables,
// turned once into one set of hashed keys and only read afterwards.
class RyxIngestFilterEvent {
public:
    static RyxIngestFilterEvent* GetInstance();

    // False when records of this kind are blocked.
    bool IsEventAllowed(const RyxIngestEventSubCategory& subCategory, const RyxStatusCode& status,
                        const std::string& osError) const;

    static std::string GetHashKey(const std::string& osError);
    static std::string GetHashKey(const RyxIngestEventSubCategory& subCategory);
    static std::string GetHashKey(const RyxIngestEventSubCategory& subCategory, const RyxStatusCode& status);
    static std::string GetHashKey(const RyxIngestEventSubCategory& subCategory, const std::string& osError);

    // The tables, named by the order in which their keys are tested.
    static const std::vector<std::string> sBlockedOsErrorCodePriority10;
    static const std::vector<RyxIngestEventSubCategory> sBlockedSubcategoryPriority20;
    static const std::vector<std::pair<RyxIngestEventSubCategory, RyxStatusCode>>
        sBlockedRYXStatusCodePriority25;
    static const std::vector<std::pair<RyxIngestEventSubCategory, std::string>> sBlockedOsErrorCodePriority30;

    static const char* const sSubCategorySuffix;
    static const char* const sSeperator;
    static const char* const sStatusCodeSuffix;
    static const char* const sOsErrorCodeSuffix;

    RyxIngestFilterEvent(const RyxIngestFilterEvent&) = delete;
    RyxIngestFilterEvent& operator=(const RyxIngestFilterEvent&) = delete;

private:
    RyxIngestFilterEvent() { InitFilterList(); }
    void InitFilterList();

    std::unordered_set<std::string> mBlockedKeys;

    static std::unique_ptr<RyxIngestFilterEvent> sInstance;
    static std::mutex sInstanceMutex;
};

}  // namespace tarvo::ryx::internal
