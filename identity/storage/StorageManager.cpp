#include "identity/storage/StorageManager.h"

#include "identity/frame/RYXLibFactory.h"
#include "identity/frame/RyxLog.h"
#include "identity/platform/StringUtils.h"

namespace tarvo::ryx::internal {

const char* const StorageManager::kProxyUsernameService = "Tarvo Proxy Username";
const char* const StorageManager::kProxyPasswordService = "Tarvo Proxy Password";
const char* const StorageManager::kOSUserService = "Tarvo User OS Info";
const char* const StorageManager::kProxyUsernameKey = "Username";
const char* const StorageManager::kProxyPasswordKey = "Password";
const char* const StorageManager::kOSUserKey = "User OS Info";
const char* const StorageManager::kUserRecordKey = "User DT";
const char* const StorageManager::kUserProfileKey = "User Profile";

std::string StorageManager::mProxyUsername;
std::string StorageManager::mProxyPassword;
std::mutex StorageManager::mProxyMutex;

namespace {

bool VDIMarker() {
    RYXLibFactory* factory = RYXLibFactory::GetInstance();
    return factory && factory->GetEnableVDIMarkerExists();
}

}  // namespace

std::unique_ptr<StorageManager> StorageManager::GetInstance(DataStorageExecutionMode mode, OperatingMode) {
    return std::unique_ptr<StorageManager>(new StorageManager(mode));
}

StorageManager::StorageManager(DataStorageExecutionMode mode) : mExecutionMode(mode) { SetConfigParams(); }

void StorageManager::SetConfigParams() {
    mEnvironment = TarvoEnvironmentProduction;
    RYXLibFactory* factory = RYXLibFactory::GetInstance();
    if (const RYXConfigSettings* settings = factory ? factory->GetRYXConfigSettings() : nullptr) {
        mEnvironment = settings->GetEnvironment();
        return;
    }
    TarvoEnvironment discovered;
    if (DiscoverEnvironment(discovered)) mEnvironment = discovered;
}

bool StorageManager::ReInit() {
    std::lock_guard<std::mutex> lock(mProxyMutex);
    mProxyUsername.clear();
    mProxyPassword.clear();
    return true;
}

std::unique_ptr<DataStorage> StorageManager::Router(EncryptionEntropyBlob entropy) const {
    return DataStorage::GetInstance(mExecutionMode, entropy);
}

std::string StorageManager::UserRecordService() const {
    return mEnvironment == TarvoEnvironmentProduction ? "Tarvo User Info" : "Tarvo User Info (STG)";
}

std::string StorageManager::UserProfileService() const {
    return mEnvironment == TarvoEnvironmentStage ? "Tarvo Profile Info (STG)" : "Tarvo Profile Info";
}

SecureStorageStatus StorageManager::SetProxyCredentials(const std::string& userName, const std::string& password,
                                                        bool persist) {
    std::lock_guard<std::mutex> lock(mProxyMutex);
    if (!userName.empty()) {
        mProxyUsername = userName;
        mProxyPassword = password;
    } else {
        mProxyUsername.clear();
        mProxyPassword.clear();
    }
    if (!persist) return SecureStorageSuccess;
    std::unique_ptr<DataStorage> router = Router();
    if (!router) return SecureStorageNotPerformed;
    if (!userName.empty()) {
        SecureStorageStatus status =
            router->SaveToUserStorage(kProxyUsernameService, kProxyUsernameKey, userName, nullptr, {});
        if (status == SecureStorageSuccess) {
            status = router->SaveToUserStorage(kProxyPasswordService, kProxyPasswordKey, password, nullptr, {});
        }
        return status;
    }
    SecureStorageStatus status = router->DeleteFromUserStorage(kProxyUsernameService, kProxyUsernameKey, true);
    if (status == SecureStorageSuccess) {
        status = router->DeleteFromUserStorage(kProxyPasswordService, kProxyPasswordKey, true);
    }
    return status;
}

SecureStorageStatus StorageManager::GetProxyCredentials(std::string& userName, std::string& password) {
    std::lock_guard<std::mutex> lock(mProxyMutex);
    if (!mProxyUsername.empty()) {
        userName = mProxyUsername;
        password = mProxyPassword;
        return SecureStorageSuccess;
    }
    std::unique_ptr<DataStorage> router = Router();
    if (!router) return SecureStorageNotPerformed;
    SecureStorageStatus status = router->GetFromUserStorage(kProxyUsernameService, kProxyUsernameKey, userName,
                                                            nullptr, {});
    if (status != SecureStorageSuccess) return status;
    status = router->GetFromUserStorage(kProxyPasswordService, kProxyPasswordKey, password, nullptr, {});
    if (status == SecureStorageSuccess) {
        mProxyUsername = userName;
        mProxyPassword = password;
    }
    return status;
}

SecureStorageStatus StorageManager::SaveOSUserGuid(const std::string& identifier, EncryptionEntropyBlob entropy) {
    if (identifier.empty()) return SecureStorageInvalidInput;
    std::unique_ptr<DataStorage> router = Router(entropy);
    const SecureStorageStatus status =
        router ? router->SaveToUserStorage(kOSUserService, kOSUserKey, identifier, nullptr, entropy)
               : SecureStorageNotPerformed;
    RyxLog(RyxLogDebug, mComponentName.c_str(), "OS-user identifier saved: %d", status);
    return status;
}

SecureStorageStatus StorageManager::RemoveOSUserGuid() {
    std::unique_ptr<DataStorage> router = Router();
    const SecureStorageStatus status =
        router ? router->DeleteFromUserStorage(kOSUserService, kOSUserKey, true) : SecureStorageNotPerformed;
    RyxLog(RyxLogDebug, mComponentName.c_str(), "OS-user identifier removed: %d", status);
    return status;
}

SecureStorageStatus StorageManager::SaveUserProfile(const std::string& record, EncryptionEntropyBlob entropy) {
    if (record.empty()) return SecureStorageInvalidInput;
    std::unique_ptr<DataStorage> router = Router(entropy);
    SecureStorageStatus status = SecureStorageNotPerformed;
    if (router) {
        status = VDIMarker() ? router->SaveToVDIStorage(UserRecordService(), kUserRecordKey, record, nullptr, entropy)
                             : router->SaveToUserStorage(UserRecordService(), kUserRecordKey, record, nullptr, entropy);
    }
    RyxLog(RyxLogDebug, mComponentName.c_str(), "User record saved: %d", status);
    return status;
}

SecureStorageStatus StorageManager::GetUserProfile(std::string& record, EncryptionEntropyBlob entropy) {
    std::unique_ptr<DataStorage> router = Router(entropy);
    SecureStorageStatus status = SecureStorageNotPerformed;
    if (router) {
        status = VDIMarker()
                     ? router->GetFromVDIStorage(UserRecordService(), kUserRecordKey, record, nullptr, entropy)
                     : router->GetFromUserStorage(UserRecordService(), kUserRecordKey, record, nullptr, entropy);
    }
    RyxLog(RyxLogDebug, mComponentName.c_str(), "User record read: %d", status);
    return status;
}

SecureStorageStatus StorageManager::RemoveUserProfile(bool flag) {
    std::unique_ptr<DataStorage> router = Router();
    SecureStorageStatus status = SecureStorageNotPerformed;
    if (router) {
        status = VDIMarker() ? router->DeleteFromVDIStorage(UserRecordService(), kUserRecordKey, flag)
                             : router->DeleteFromUserStorage(UserRecordService(), kUserRecordKey, flag);
    }
    RyxLog(RyxLogDebug, mComponentName.c_str(), "User record removed: %d", status);
    return status;
}

SecureStorageStatus StorageManager::SaveUserProfileInfo(const std::string& profile) {
    std::unique_ptr<DataStorage> router = Router();
    if (!router) return SecureStorageNotPerformed;
    std::string native;
    StringUtils::UTF8ToNative(profile, native);
    return router->SaveToUserStorage(UserProfileService(), kUserProfileKey, native, nullptr, {});
}

SecureStorageStatus StorageManager::GetUserProfileInfo(std::string& profile) {
    profile.clear();
    std::unique_ptr<DataStorage> router = Router();
    if (!router) return SecureStorageNotPerformed;
    std::string native;
    const SecureStorageStatus status =
        router->GetFromUserStorage(UserProfileService(), kUserProfileKey, native, nullptr, {});
    if (!native.empty()) StringUtils::NativeToUTF8(native, profile);
    return status;
}

SecureStorageStatus StorageManager::RemoveUserProfileInfo() {
    std::unique_ptr<DataStorage> router = Router();
    if (!router) return SecureStorageNotPerformed;
    return router->DeleteFromUserStorage(UserProfileService(), kUserProfileKey, true);
}

}  // namespace tarvo::ryx::internal
