#include "identity/platform/UserProfileDao.h"

#include "identity/frame/RYXLibFactory.h"
#include "identity/frame/RyxLog.h"
#include "identity/storage/StorageManager.h"

namespace tarvo::ryx::internal {

UserProfileDaoConfig::UserProfileDaoConfig()
    : mStorageManager(RYXLibFactory::GetStorageManagerObject(OperatingMode(1))) {}
UserProfileDaoConfig::UserProfileDaoConfig(std::unique_ptr<StorageManager> storage)
    : mStorageManager(std::move(storage)) {}
UserProfileDaoConfig::~UserProfileDaoConfig() = default;

UserProfileDao::UserProfileDao(std::unique_ptr<UserProfileDaoConfig> config) : mConfig(std::move(config)) {}

namespace {

int Answer(const std::string& component, SecureStorageStatus storage, const char* what) {
    if (storage == SecureStorageSuccess) return 0;
    RyxLog(RyxLogError, component.c_str(), "The user profile could not be %s: storage status %d", what,
           static_cast<int>(storage));
    return 3;
}

}  // namespace

int UserProfileDao::SaveUserProfileInfo(const std::string& text) const {
    if (!mConfig || !mConfig->mStorageManager)
        return Answer(mComponentName, SecureStorageNotPerformed, "stored");
    return Answer(mComponentName, mConfig->mStorageManager->SaveUserProfileInfo(text), "stored");
}

int UserProfileDao::GetUserProfileInfo(std::string& text) const {
    if (!mConfig || !mConfig->mStorageManager)
        return Answer(mComponentName, SecureStorageNotPerformed, "read");
    return Answer(mComponentName, mConfig->mStorageManager->GetUserProfileInfo(text), "read");
}

int UserProfileDao::RemoveUserProfileInfo() const {
    if (!mConfig || !mConfig->mStorageManager)
        return Answer(mComponentName, SecureStorageNotPerformed, "deleted");
    return Answer(mComponentName, mConfig->mStorageManager->RemoveUserProfileInfo(), "deleted");
}

}  // namespace tarvo::ryx::internal
