#include "identity/telemetry/RyxIngestConfig.h"

#include <algorithm>
#include <iterator>
#include <sstream>

#include "identity/frame/RyxJson.h"
#include "identity/frame/RyxLog.h"
#include "identity/frame/RyxSdkConstants.h"

namespace tarvo::ryx::internal {

const char* const RyxIngestConfig::kComponentName = "RyxIngestConfig";
std::unique_ptr<RyxIngestConfig> RyxIngestConfig::sInstance;
std::mutex RyxIngestConfig::sInstanceMutex;
std::mutex RyxIngestConfig::sUpdateMutex;

namespace {

template <size_t N>
const char* Lookup(const RyxEnumText (&table)[N], int32_t value) {
    const auto* row = std::find_if(std::begin(table), std::end(table),
                                   [value](const RyxEnumText& r) { return r.value == value; });
    return row == std::end(table) ? nullptr : row->text;
}

// A value outside its table gives the fallback; where the vocabulary asks
// for it, one error line names the enumeration and the value.
template <size_t N>
std::string TextOf(const RyxEnumText (&table)[N], int32_t value, const char* fallback, const char* loggedAs) {
    if (const char* text = Lookup(table, value)) return text;
    if (loggedAs) RyxLog(RyxLogError, RyxIngestConfig::kComponentName, "No text for %s %d", loggedAs, value);
    return fallback;
}

}  // namespace

RyxIngestConfig* RyxIngestConfig::GetInstance() {
    std::lock_guard<std::mutex> lock(sInstanceMutex);
    if (!sInstance) sInstance.reset(new RyxIngestConfig());
    return sInstance.get();
}

std::string RyxIngestConfig::GetUserGuid() const {
    std::lock_guard<std::mutex> lock(sUpdateMutex);
    return mUserGuid;
}

std::string RyxIngestConfig::GetAccountType() const {
    std::lock_guard<std::mutex> lock(sUpdateMutex);
    return mAccountType;
}

bool RyxIngestConfig::CanPostEvent() const {
    const OperatingMode mode = GetOperatingMode();
    return mode == OperatingMode(1) || mode == OperatingMode(5);
}

void RyxIngestConfig::UpdateRyxIngestConfig(const OperatingMode& mode) {
    std::lock_guard<std::mutex> lock(sUpdateMutex);
    mOperatingMode.exchange(mode);
}

void RyxIngestConfig::UpdateRyxIngestConfig(const APIStatusResult<GetRyxProfileResult>& result) {
    if (!result.value || result.value->GetRyxProfile().GetUserProfile().empty()) return;
    std::lock_guard<std::mutex> lock(sUpdateMutex);
    const std::string text = result.value->GetRyxProfile().GetUserProfile();
    Json::Value profile;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(text);
    if (!Json::parseFromStream(builder, in, &profile, &errors)) return;
    try {
        // A member of the wrong kind ends the update; what was already set stays.
        mUserGuid = profile.get(RyxIngestConstants::mReqUserProfileAuthId, "").asString();
        mAccountType = profile.get(RyxIngestConstants::mReqUserProfileAccountType, "").asString();
    } catch (const Json::Exception&) {
    }
}

std::string RyxIngestConfig::ConvertEnumToStr(const RyxIngestWorkflow& value) {
    return TextOf(kRyxIngestWorkflowTexts, value, kRyxIngestUndefinedText, "workflow");
}

std::string RyxIngestConfig::ConvertEnumToStr(const RyxIngestEventSubType& value) {
    return TextOf(kRyxIngestEventSubTypeTexts, value, kRyxIngestEventSubTypeOther, nullptr);
}

std::string RyxIngestConfig::ConvertEnumToStr(const RyxIngestEventType& value) {
    return TextOf(kRyxIngestEventTypeTexts, value, kRyxIngestEventTypeOther, nullptr);
}

std::string RyxIngestConfig::ConvertEnumToStr(const RyxIngestEventSubCategory& value) {
    return TextOf(kRyxIngestSubCategoryTexts, value, kRyxIngestSubCategoryFallback, "subcategory");
}

std::string RyxIngestConfig::ConvertEnumToStr(const RyxIngestEventValue& value) {
    return TextOf(kRyxIngestEventValueTexts, value, kRyxIngestUndefinedText, "event value");
}

std::string RyxIngestConfig::ConvertEnumToStr(const OperatingMode& value) {
    return TextOf(kRyxOperatingModeTexts, value, kRyxOperatingModeFallback, nullptr);
}

std::string RyxIngestConfig::ConvertEnumToStr(const RyxIngestStorageOp& value) {
    return TextOf(kRyxIngestStorageOpTexts, value, kRyxIngestStorageOpFallback, nullptr);
}

std::string RyxIngestConfig::ConvertEnumToStr(const ZQDAndRyxWfInstalledStatus& value) {
    return TextOf(kRyxInstalledStatusTexts, value, kRyxIngestNoneText, nullptr);
}

std::string RyxIngestConfig::ConvertEnumToStr(const RyxStorageLocation& value) {
    return TextOf(kRyxStorageLocationTexts, value, kRyxIngestNoneText, nullptr);
}

}  // namespace tarvo::ryx::internal
