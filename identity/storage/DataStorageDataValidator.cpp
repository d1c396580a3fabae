#include "identity/storage/DataStorageDataValidator.h"

#include "identity/frame/RyxLog.h"
#include "identity/telemetry/RyxIngestSubmitters.h"

namespace tarvo::ryx::internal {

const char* const DataStorageDataValidator::kComponentName = "DataStorageDataValidator";

namespace {

constexpr RyxStatusCode kOversizeStatus = RyxGenericFailure;
constexpr int32_t kSoftLimitEvent = 484;
constexpr int32_t kHardLimitEvent = 483;

bool InRange(const std::string& text, size_t max, const char* what) {
    if (text.empty()) {
        RyxLog(RyxLogError, DataStorageDataValidator::kComponentName, "The %s is empty", what);
        return false;
    }
    if (text.size() > max) {
        RyxLog(RyxLogError, DataStorageDataValidator::kComponentName, "The %s has %zu bytes, more than %zu", what,
               text.size(), max);
        return false;
    }
    return true;
}

void ReportOversize(int32_t subCategory, size_t size) {
    RyxIngestStorageEvent::SubmitEvent(RyxIngestEventSubCategory(subCategory), kOversizeStatus, "-1",
                                       std::to_string(size), RyxIngestEventTypeFailure,
                                       RyxIngestStorageParams(RyxStorageLocationFileStore), false);
}

}  // namespace

bool DataStorageDataValidator::ValidateAttributes(const StorageAttributes* attributes) {
    if (!attributes) return true;
    if (attributes->size() > kMaxAttributes) {
        RyxLog(RyxLogError, kComponentName, "%zu attributes, more than %zu", attributes->size(), kMaxAttributes);
        return false;
    }
    for (size_t i = 0; i < attributes->size(); ++i) {
        const auto& [name, value] = (*attributes)[i];
        if (name.size() > kMaxAttributeText || value.size() > kMaxAttributeText) {
            RyxLog(RyxLogError, kComponentName, "Attribute %zu is longer than %zu bytes", i, kMaxAttributeText);
            return false;
        }
    }
    return true;
}

bool DataStorageDataValidator::ValidateDataResourceName(const std::string& resourceName) {
    return InRange(resourceName, kMaxResourceName, "resource name");
}

bool DataStorageDataValidator::ValidateDataKey(const std::string& key) { return InRange(key, kMaxKey, "key"); }

bool DataStorageDataValidator::ValidateKeychainDataLength(const std::string& data) {
    return InRange(data, std::string::npos, "keychain value");
}

bool DataStorageDataValidator::ValidateFsDataLength(const std::string& data) {
    const size_t n = data.size();
    if (n == 0) {
        RyxLog(RyxLogError, kComponentName, "The file-store value is empty");
        return false;
    }
    if (n <= kFsSoftLimit) return true;
    if (n <= kFsHardLimit) {
        ReportOversize(kSoftLimitEvent, n);
        RyxLog(RyxLogError, kComponentName, "The file-store value has %zu bytes, over the soft limit %zu", n,
               kFsSoftLimit);
        return true;
    }
    ReportOversize(kHardLimitEvent, n);
    RyxLog(RyxLogError, kComponentName, "The file-store value has %zu bytes, over the hard limit %zu", n,
           kFsHardLimit);
    return false;
}

}  // namespace tarvo::ryx::internal
