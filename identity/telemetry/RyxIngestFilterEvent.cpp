#include "identity/telemetry/RyxIngestFilterEvent.h"

#include <functional>

#include "identity/frame/RyxSdkConstants.h"

namespace tarvo::ryx::internal {

namespace {

using Sub = RyxIngestEventSubCategory;

// Keys live only inside this process, so the standard library's hash serves.
std::string Hashed(const std::string& text) { return std::to_string(std::hash<std::string>{}(text)); }

std::string SubCategoryPart(const RyxIngestEventSubCategory& subCategory) {
    return std::string(RyxIngestFilterEvent::sSubCategorySuffix) + std::to_string(int32_t(subCategory));
}

}  // namespace

const char* const RyxIngestFilterEvent::sSubCategorySuffix = kRyxFilterSubCategorySuffix;
const char* const RyxIngestFilterEvent::sSeperator = kRyxFilterSeparator;
const char* const RyxIngestFilterEvent::sStatusCodeSuffix = kRyxFilterStatusCodeSuffix;
const char* const RyxIngestFilterEvent::sOsErrorCodeSuffix = kRyxFilterOsErrorCodeSuffix;

const std::vector<std::string> RyxIngestFilterEvent::sBlockedOsErrorCodePriority10 = {
    kRyxFilterBlockedOsError};

const std::vector<RyxIngestEventSubCategory> RyxIngestFilterEvent::sBlockedSubcategoryPriority20 = {};

// Status 0 is success: the successes of these subcategories, aggregated ones
// included, are never sent.
const std::vector<std::pair<RyxIngestEventSubCategory, RyxStatusCode>>
    RyxIngestFilterEvent::sBlockedRYXStatusCodePriority25 = {
        {Sub(443), RyxStatusCode(0)}, {Sub(1), RyxStatusCode(0)},   {Sub(1), RyxStatusCode(110)},
        {Sub(2), RyxStatusCode(0)},   {Sub(3), RyxStatusCode(110)}, {Sub(414), RyxStatusCode(0)},
        {Sub(422), RyxStatusCode(0)}, {Sub(423), RyxStatusCode(0)}, {Sub(454), RyxStatusCode(0)},
        {Sub(455), RyxStatusCode(0)}, {Sub(52), RyxStatusCode(0)},  {Sub(11), RyxStatusCode(0)},
        {Sub(437), RyxStatusCode(0)}, {Sub(438), RyxStatusCode(0)}, {Sub(439), RyxStatusCode(0)}};

// The get operations of stored items report "not found" on every run with nothing stored yet.
const std::vector<std::pair<RyxIngestEventSubCategory, std::string>>
    RyxIngestFilterEvent::sBlockedOsErrorCodePriority30 = {
        {Sub(413), kRyxFilterBlockedGetOsError}, {Sub(410), kRyxFilterBlockedGetOsError},
        {Sub(414), kRyxFilterBlockedGetOsError}, {Sub(412), kRyxFilterBlockedGetOsError},
        {Sub(411), kRyxFilterBlockedGetOsError}, {Sub(415), kRyxFilterBlockedGetOsError},
        {Sub(416), kRyxFilterBlockedGetOsError}, {Sub(417), kRyxFilterBlockedGetOsError},
        {Sub(418), kRyxFilterBlockedGetOsError}};

std::unique_ptr<RyxIngestFilterEvent> RyxIngestFilterEvent::sInstance;
std::mutex RyxIngestFilterEvent::sInstanceMutex;

RyxIngestFilterEvent* RyxIngestFilterEvent::GetInstance() {
    std::lock_guard<std::mutex> lock(sInstanceMutex);
    if (!sInstance) sInstance.reset(new RyxIngestFilterEvent());
    return sInstance.get();
}

std::string RyxIngestFilterEvent::GetHashKey(const std::string& osError) { return Hashed(osError); }

std::string RyxIngestFilterEvent::GetHashKey(const RyxIngestEventSubCategory& subCategory) {
    return Hashed(SubCategoryPart(subCategory));
}

std::string RyxIngestFilterEvent::GetHashKey(const RyxIngestEventSubCategory& subCategory,
                                             const RyxStatusCode& status) {
    return Hashed(SubCategoryPart(subCategory) + sSeperator + sStatusCodeSuffix +
                  std::to_string(static_cast<int32_t>(status)));
}

std::string RyxIngestFilterEvent::GetHashKey(const RyxIngestEventSubCategory& subCategory,
                                             const std::string& osError) {
    return Hashed(SubCategoryPart(subCategory) + sSeperator + sOsErrorCodeSuffix + osError);
}

void RyxIngestFilterEvent::InitFilterList() {
    for (const auto& osError : sBlockedOsErrorCodePriority10) mBlockedKeys.insert(GetHashKey(osError));
    for (const auto& subCategory : sBlockedSubcategoryPriority20)
        mBlockedKeys.insert(GetHashKey(subCategory));
    for (const auto& [subCategory, status] : sBlockedRYXStatusCodePriority25)
        mBlockedKeys.insert(GetHashKey(subCategory, status));
    for (const auto& [subCategory, osError] : sBlockedOsErrorCodePriority30)
        mBlockedKeys.insert(GetHashKey(subCategory, osError));
}

bool RyxIngestFilterEvent::IsEventAllowed(const RyxIngestEventSubCategory& subCategory,
                                          const RyxStatusCode& status, const std::string& osError) const {
    if (mBlockedKeys.count(GetHashKey(osError))) return false;
    if (mBlockedKeys.count(GetHashKey(subCategory))) return false;
    if (mBlockedKeys.count(GetHashKey(subCategory, status))) return false;
    return mBlockedKeys.count(GetHashKey(subCategory, osError)) == 0;
}

}  // namespace tarvo::ryx::internal
