#include "identity/platform/UserPrincipalDao.h"

#include <exception>

#include "identity/frame/DeviceTokenParser.h"
#include "identity/frame/RYXLibFactory.h"
#include "identity/frame/RyxLog.h"
#include "identity/frame/SecureClock.h"
#include "identity/platform/StringUtils.h"
#include "identity/storage/StorageManager.h"

namespace tarvo::ryx::internal {

UserPrincipalDaoConfig::UserPrincipalDaoConfig()
    : mStorageManager(RYXLibFactory::GetStorageManagerObject(OperatingMode(1))) {}
UserPrincipalDaoConfig::UserPrincipalDaoConfig(std::unique_ptr<StorageManager> storage)
    : mStorageManager(std::move(storage)) {}
UserPrincipalDaoConfig::~UserPrincipalDaoConfig() = default;

UserPrincipalDao::UserPrincipalDao(std::unique_ptr<UserPrincipalDaoConfig> config)
    : mConfig(std::move(config)) {}

std::unique_ptr<UserPrincipalEntity> UserPrincipalDao::GetUserPrincipal(
    const std::string& /*groupName*/, UserPrincipalDaoOperationStatus& status) const {
    if (!mConfig || !mConfig->mStorageManager) {
        RyxLog(RyxLogError, mComponentName.c_str(), "No storage for the user record");
        status = UserPrincipalDaoReadFailed;
        return nullptr;
    }
    std::string stored;
    const SecureStorageStatus storage =
        mConfig->mStorageManager->GetUserProfile(stored, EncryptionEntropyBlob());
    if (storage != SecureStorageSuccess) {
        status = storage == SecureStorageAccessDenied   ? UserPrincipalDaoReadDenied
                 : storage == SecureStorageItemNotFound ? UserPrincipalDaoNotFound
                                                        : UserPrincipalDaoReadFailed;
        RyxLog(RyxLogError, mComponentName.c_str(), "The user record could not be read: storage status %d",
               static_cast<int>(storage));
        return nullptr;
    }
    return ReadStoredRecord(stored, status);
}

std::unique_ptr<UserPrincipalEntity> UserPrincipalDao::ReadStoredRecord(
    const std::string& stored, UserPrincipalDaoOperationStatus& status) const {
    std::unique_ptr<UserPrincipalStoredEntity> record;
    try {
        std::string text;
        StringUtils::NativeToUTF8(stored, text);
        Json::CharReaderBuilder builder;
        const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        Json::Value root;
        std::string errors;
        if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) {
            status = UserPrincipalDaoUnreadable;
            RyxLog(RyxLogError, mComponentName.c_str(), "The stored user record is not JSON");
            return nullptr;
        }
        record = UserPrincipalStoredEntity::Deserialize(root);
    } catch (const std::exception& e) {
        status = UserPrincipalDaoUnreadable;
        RyxLog(RyxLogError, mComponentName.c_str(), "The stored user record could not be read: %s", e.what());
        return nullptr;
    } catch (...) {
        status = UserPrincipalDaoUnreadable;
        RyxLog(RyxLogError, mComponentName.c_str(), "The stored user record could not be read");
        return nullptr;
    }
    if (!record || record->GetDeviceToken().empty() || record->GetCreationTimestamp() == 0 ||
        record->GetModificationTimestamp() == 0 || record->GetCreatorId().empty()) {
        status = UserPrincipalDaoIncomplete;
        RyxLog(RyxLogError, mComponentName.c_str(), "The stored user record is incomplete");
        return nullptr;
    }
    std::string first, userId, third, clientId;
    if (!DeviceTokenParser().ParseDeviceToken(record->GetDeviceToken(), first, userId, third, clientId)) {
        status = UserPrincipalDaoBadDeviceToken;
        RyxLog(RyxLogError, mComponentName.c_str(),
               "The stored user record's device token could not be read");
        return nullptr;
    }
    return std::make_unique<UserPrincipalEntity>(
        record->GetCreatorId(), record->GetCreationTimestamp(), record->GetModificationTimestamp(), userId,
        record->GetIdentifierForOZMInteraction(), record->GetDeviceToken());
}

namespace {

UserPrincipalDaoOperationStatus WriteStatus(SecureStorageStatus storage) {
    if (storage == SecureStorageSuccess) return UserPrincipalDaoSuccess;
    return storage == SecureStorageAccessDenied ? UserPrincipalDaoStoreDenied : UserPrincipalDaoStoreFailed;
}

}  // namespace

UserPrincipalDaoOperationStatus UserPrincipalDao::SaveUserPrincipal(const std::string& /*groupName*/,
                                                                    const std::string& creatorId,
                                                                    const std::string& deviceToken,
                                                                    const std::string& identifier) const {
    const unsigned long long created = SecureClock::GetCurrentTimestamp(0);
    const unsigned long long modified = SecureClock::GetCurrentTimestamp(0);
    UserPrincipalStoredEntity record(creatorId, created, modified, deviceToken, identifier);
    std::string json;
    // An unwritten record is not stored as an empty item.
    if (!record.Serialize(json)) return UserPrincipalDaoStoreFailed;
    std::string text;
    StringUtils::UTF8ToNative(json, text);
    if (!mConfig || !mConfig->mStorageManager) {
        RyxLog(RyxLogError, mComponentName.c_str(), "No storage for the user record");
        return UserPrincipalDaoStoreFailed;
    }
    const SecureStorageStatus storage =
        mConfig->mStorageManager->SaveUserProfile(text, EncryptionEntropyBlob());
    if (storage != SecureStorageSuccess) {
        RyxLog(RyxLogError, mComponentName.c_str(), "The user record could not be stored: storage status %d",
               static_cast<int>(storage));
    }
    return WriteStatus(storage);
}

UserPrincipalDaoOperationStatus UserPrincipalDao::DeleteUserPrincipal(std::string /*groupName*/,
                                                                      std::string /*creatorName*/) const {
    if (!mConfig || !mConfig->mStorageManager) {
        RyxLog(RyxLogError, mComponentName.c_str(), "No storage for the user record");
        return UserPrincipalDaoStoreFailed;
    }
    const SecureStorageStatus storage = mConfig->mStorageManager->RemoveUserProfile(true);
    if (storage != SecureStorageSuccess) {
        RyxLog(RyxLogError, mComponentName.c_str(), "The user record could not be deleted: storage status %d",
               static_cast<int>(storage));
    }
    return WriteStatus(storage);
}

}  // namespace tarvo::ryx::internal
