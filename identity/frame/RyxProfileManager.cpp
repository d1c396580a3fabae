#include "identity/frame/RyxProfileManager.h"

#include "identity/frame/RYXLibFactory.h"
#include "identity/frame/RyxLog.h"
#include "identity/frame/RyxSdkConstants.h"
#include "identity/frame/SecureClock.h"
#include "identity/platform/UserPrincipalManager.h"
#include "identity/storage/InMemoryStorage.h"
#include "identity/telemetry/ControlProfile.h"

namespace tarvo::ryx::internal {

namespace {

using K = RyxProfileAnswerConstants;

// The server settings of every profile answer go to one record; answers
// may be handled on several threads.
std::mutex& ControlProfileMutex() {
    static std::mutex mutex;
    return mutex;
}
ControlProfile& ProcessControlProfile() {
    static ControlProfile profile;
    return profile;
}

uint64_t UnsignedMember(const Json::Value& object, const char* name, uint64_t fallback, bool positive) {
    const Json::Value& member = object[name];
    if (!member.isUInt64()) return fallback;
    const uint64_t value = member.asUInt64();
    return positive && value == 0 ? fallback : value;
}

std::string DeviceId() {
    RYXLibFactory* factory = RYXLibFactory::GetInstance();
    return factory ? factory->GetDeviceID() : std::string();
}

}  // namespace

RyxProfile RyxProfileManager::ProfileFromAnswer(const std::string& body, Json::Value* control) {
    if (control) *control = Json::Value();
    Json::Value answer;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    std::string profileId;
    uint64_t refreshInterval = K::kDefaultRefreshInterval;
    uint64_t controlCreated = 0;
    if (reader->parse(body.data(), body.data() + body.size(), &answer, &errors) && answer.isObject()) {
        const Json::Value& id = answer[K::kProfileId];
        if (id.isString()) profileId = id.asString();
        refreshInterval = UnsignedMember(answer, K::kRefreshInterval, K::kDefaultRefreshInterval, true);
        controlCreated = UnsignedMember(answer, K::kControlProfileCreated, 0, false);
        if (control && answer[K::kControlProfile].isObject()) *control = answer[K::kControlProfile];
    }
    return RyxProfile(body, profileId, SecureClock::GetCurrentTimestamp(0), refreshInterval, OperatingMode(1),
                      DeviceId(), controlCreated);
}

std::shared_ptr<const GetRyxProfileResult> RyxProfileManager::GetCachedProfile() const {
    std::lock_guard<std::mutex> lock(mCacheMutex);
    return mCachedProfile;
}

std::shared_ptr<const GetRyxProfileResult> RyxProfileManager::GetPrefetchedProfile() const {
    RYXLibFactory* factory = RYXLibFactory::GetInstance();
    const std::unique_ptr<UserPrincipalManager> principals = factory ? factory->GetUserPrincipalManager() : nullptr;
    if (!principals) return nullptr;
    std::string text;
    if (principals->GetUserProfile(text) != PrincipalMgrSuccess) return nullptr;
    return std::make_shared<const GetRyxProfileResult>("", ProfileFromAnswer(text, nullptr), std::error_code());
}

std::shared_ptr<const GetRyxProfileResult> RyxProfileManager::AcceptFetchedProfile(const std::string& body) {
    Json::Value control;
    auto result = std::make_shared<const GetRyxProfileResult>("", ProfileFromAnswer(body, &control), std::error_code());

    RYXLibFactory* factory = RYXLibFactory::GetInstance();
    const std::unique_ptr<UserPrincipalManager> principals = factory ? factory->GetUserPrincipalManager() : nullptr;
    PrincipalMgrOperationStatus status = PrincipalMgrSuccess;
    const std::unique_ptr<UserPrincipalEntity> principal = principals ? principals->GetUserPrincipal(status) : nullptr;
    if (principal) InMemoryStorage::GetInstance()->SetPrincipal(principal->GetDeviceToken());

    if (control.isObject()) {
        std::lock_guard<std::mutex> lock(ControlProfileMutex());
        ProcessControlProfile().Deserialize(control);
    }
    {
        std::lock_guard<std::mutex> lock(mCacheMutex);
        mCachedProfile = result;
    }
    if (principal && principals->SaveUserProfile(body, principal->GetIdentifierForOZMInteraction()) !=
                         PrincipalMgrSuccess)
        RyxLog(RyxLogError, K::kComponent, "The fetched profile was not stored");
    return result;
}

void RyxProfileManager::ClearCachedProfile() {
    std::lock_guard<std::mutex> lock(mCacheMutex);
    mCachedProfile.reset();
}

}  // namespace tarvo::ryx::internal
