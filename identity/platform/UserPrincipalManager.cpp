#include "identity/platform/UserPrincipalManager.h"

#include "identity/frame/RYXLibFactory.h"
#include "identity/frame/RyxLog.h"
#include "identity/platform/CryptoUtility.h"
#include "identity/platform/DataEncryption.h"
#include "identity/platform/DeviceIdentifier.h"
#include "identity/platform/OSUtils.h"
#include "identity/platform/StringUtils.h"
#include "identity/storage/RyxuHelper.h"
#include "identity/telemetry/RyxIngestSubmitters.h"

namespace tarvo::ryx::internal {

namespace {

const RYXEncryptionAlgorithm kCipher = RYXEncryptionRC4;

bool VDIMarker() { return RYXLibFactory::GetInstance()->GetEnableVDIMarkerExists(); }

std::string Base64(const std::string& bytes) {
    return CryptoUtility().Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()),
                                        static_cast<unsigned int>(bytes.size()));
}

// The two cipher forms must agree; a disagreement is logged and reported.
void ReportDisagreement(const char* component, int subCategory, int statusCode, const std::string& message) {
    RyxLog(RyxLogError, component, "%s", message.c_str());
    RyxIngestStorageEvent::SubmitEvent(RyxIngestEventSubCategory(subCategory), RyxStatusCode(statusCode),
                                       "-1", message, RyxIngestEventTypeFailure, RyxIngestStorageParams(),
                                       false);
}

}  // namespace

PrincipalMgrOperationStatus TranslateUserPrincipalDaoStatus(UserPrincipalDaoOperationStatus status) {
    switch (status) {
        case UserPrincipalDaoSuccess:
            return PrincipalMgrSuccess;
        case UserPrincipalDaoStoreFailed:
            return PrincipalMgrStoreFailed;
        case UserPrincipalDaoUnreadable:
        case UserPrincipalDaoBadDeviceToken:
        case UserPrincipalDaoIncomplete:
            return PrincipalMgrRecordUnreadable;
        case UserPrincipalDaoReadDenied:
            return PrincipalMgrReadStorageDenied;
        case UserPrincipalDaoStoreDenied:
            return PrincipalMgrWriteStorageDenied;
        case UserPrincipalDaoNotFound:
            return PrincipalMgrNotFound;
        default:
            return PrincipalMgrReadFailed;
    }
}

UserPrincipalManagerConfig::UserPrincipalManagerConfig(const std::string& creatorName,
                                                       const std::string& groupName)
    : mCreatorName(creatorName),
      mGroupName(groupName),
      mUserPrincipalDao(RYXLibFactory::GetInstance()->GetUserPrincipalDao()),
      mUserProfileDao(RYXLibFactory::GetInstance()->GetUserProfileDao()) {}

UserPrincipalManagerConfig::UserPrincipalManagerConfig(const std::string& creatorName,
                                                       const std::string& groupName,
                                                       std::unique_ptr<UserPrincipalDao> principalDao,
                                                       std::unique_ptr<UserProfileDao> profileDao)
    : mCreatorName(creatorName),
      mGroupName(groupName),
      mUserPrincipalDao(std::move(principalDao)),
      mUserProfileDao(std::move(profileDao)) {}

UserPrincipalManager::UserPrincipalManager(std::unique_ptr<UserPrincipalManagerConfig> config)
    : mConfig(std::move(config)) {}

std::string UserPrincipalManager::GetIdentifierEncryptionDecryptionKey() const {
    const DeviceIdentifierMode mode = VDIMarker() ? DeviceIdentifierModeVDI : DeviceIdentifierModeDevice;
    std::string id;
    if (DeviceIdentifierManager::GetDeviceIdentifierForMode(mode, id) != 0) return "";
    std::string key;
    if (!StringUtils::NativeToUTF8(id, key)) return "";
    return key;
}

std::unique_ptr<UserPrincipalEntity> UserPrincipalManager::GetUserPrincipal(
    PrincipalMgrOperationStatus& status) const {
    status = PrincipalMgrSuccess;
    if (!mConfig || !mConfig->mUserPrincipalDao) {
        status = PrincipalMgrReadFailed;
        return nullptr;
    }
    UserPrincipalDaoOperationStatus storeStatus = UserPrincipalDaoSuccess;
    std::unique_ptr<UserPrincipalEntity> entity =
        mConfig->mUserPrincipalDao->GetUserPrincipal(mConfig->mGroupName, storeStatus);
    if (storeStatus != UserPrincipalDaoSuccess || !entity) {
        status = storeStatus != UserPrincipalDaoSuccess ? TranslateUserPrincipalDaoStatus(storeStatus)
                                                        : PrincipalMgrReadFailed;
        return nullptr;
    }
    const std::string encrypted =
        CryptoUtility().Base64Decode(entity->GetEncryptedIdentifierForOZMInteraction());
    const std::string key = GetIdentifierEncryptionDecryptionKey();
    const bool vdi = VDIMarker();
    std::string plain;
    if (DecryptDataWithKey(encrypted, key, vdi, plain, kCipher) != 0) {
        RyxLog(RyxLogError, mComponentName.c_str(), "The stored identifier could not be decrypted");
        return entity;
    }
    std::string plainV2;
    const bool v2 = DecryptDataWithKeyV2(encrypted, key, vdi, plainV2, kCipher) == 0;
    if (!v2 || plainV2 != plain) {
        ReportDisagreement(mComponentName.c_str(), 505, 507,
                           std::string(v2 ? "The two decryptions of the identifier differ"
                                          : "The second decryption of the identifier failed") +
                               "|" + entity->GetEncryptedIdentifierForOZMInteraction());
    }
    // Another machine's key gives other bytes; bytes that are not text are nobody's identifier.
    if (!IsValidOzmDeviceId(plain)) {
        RyxLog(RyxLogError, mComponentName.c_str(), "The stored identifier does not decrypt to text");
        status = PrincipalMgrNotFound;
        return nullptr;
    }
    entity->SetIdentifierForOZMInteraction(plain);
    return entity;
}

PrincipalMgrOperationStatus UserPrincipalManager::SaveUserPrincipal(const std::string& deviceToken,
                                                                    const std::string& identifier, bool flag,
                                                                    const std::string& extra) const {
    if (!mConfig || !mConfig->mUserPrincipalDao) return PrincipalMgrStoreFailed;
    const std::string plain =
        identifier.empty() ? RYXLibFactory::GetInstance()->GetIdentifierForOZMInteraction(false) : identifier;
    const std::string key = GetIdentifierEncryptionDecryptionKey();
    const bool vdi = VDIMarker();
    std::string stored;
    std::string cipher;
    if (EncryptDataWithKey(plain, key, vdi, cipher, kCipher) == 0) {
        stored = Base64(cipher);
        std::string cipherV2;
        const bool v2 = EncryptDataWithKeyV2(plain, key, vdi, cipherV2, kCipher) == 0;
        if (!v2 || cipherV2 != cipher) {
            ReportDisagreement(mComponentName.c_str(), 504, 506,
                               v2 ? "The two encryptions of the identifier differ"
                                  : "The second encryption of the identifier failed");
        }
    } else {
        // The record is stored all the same, without an identifier.
        RyxLog(RyxLogError, mComponentName.c_str(), "The identifier could not be encrypted");
    }
    const UserPrincipalDaoOperationStatus storeStatus = mConfig->mUserPrincipalDao->SaveUserPrincipal(
        mConfig->mGroupName, mConfig->mCreatorName, deviceToken, stored);
    if (storeStatus != UserPrincipalDaoSuccess) {
        RyxLog(RyxLogError, mComponentName.c_str(), "The user record was not stored: %d",
               static_cast<int>(storeStatus));
        return TranslateUserPrincipalDaoStatus(storeStatus);
    }
    if (std::shared_ptr<RyxuHelper> helper = RYXLibFactory::GetRyxuHelperInstance()) {
        std::string tokenResponse = extra;
        helper->UpdateIdentity(deviceToken,
                               RYXLibFactory::GetInstance()->GetIdentifierForOZMInteraction(false), flag,
                               tokenResponse);
    }
    RyxLog(RyxLogInfo, mComponentName.c_str(), "The user record was stored");
    return PrincipalMgrSuccess;
}

PrincipalMgrOperationStatus UserPrincipalManager::SaveUserPrincipalAndProfile(
    const std::string& deviceToken, const std::string& profile, const std::string& identifier) const {
    const PrincipalMgrOperationStatus status = SaveUserPrincipal(deviceToken, identifier, false, "");
    if (status == PrincipalMgrSuccess) return SaveUserProfile(profile, identifier);
    RyxLog(RyxLogInfo, mComponentName.c_str(), "The profile was not stored: the user record was not (%d)",
           static_cast<int>(status));
    return status;
}

PrincipalMgrOperationStatus UserPrincipalManager::SaveUserProfile(const std::string& profile,
                                                                  const std::string& identifier) const {
    if (profile.empty() || identifier.empty()) {
        RyxLog(RyxLogError, mComponentName.c_str(),
               "A profile is stored only with a profile and an identifier");
        return PrincipalMgrProfileFailed;
    }
    std::string cipher;
    if (EncryptDataWithKey(profile, identifier, VDIMarker(), cipher, kCipher) != 0) {
        RyxLog(RyxLogError, mComponentName.c_str(), "The profile could not be encrypted");
        return PrincipalMgrProfileFailed;
    }
    if (!mConfig || !mConfig->mUserProfileDao ||
        mConfig->mUserProfileDao->SaveUserProfileInfo(Base64(cipher)) != 0) {
        RyxLog(RyxLogError, mComponentName.c_str(), "The profile could not be stored");
        return PrincipalMgrProfileFailed;
    }
    RyxLog(RyxLogInfo, mComponentName.c_str(), "The profile was stored");
    return PrincipalMgrSuccess;
}

PrincipalMgrOperationStatus UserPrincipalManager::GetUserProfile(std::string& profile) const {
    std::string stored;
    if (!mConfig || !mConfig->mUserProfileDao || mConfig->mUserProfileDao->GetUserProfileInfo(stored) != 0) {
        RyxLog(RyxLogError, mComponentName.c_str(), "The profile could not be read");
        return PrincipalMgrProfileFailed;
    }
    PrincipalMgrOperationStatus status = PrincipalMgrSuccess;
    const std::unique_ptr<UserPrincipalEntity> principal = GetUserPrincipal(status);
    if (status != PrincipalMgrSuccess || !principal) {
        DeleteUserProfile();
        RyxLog(RyxLogError, mComponentName.c_str(),
               "The profile was deleted: no user record to read it with (%d)", static_cast<int>(status));
        return PrincipalMgrProfileFailed;
    }
    const std::string cipher = CryptoUtility().Base64Decode(stored);
    if (DecryptDataWithKey(cipher, principal->GetIdentifierForOZMInteraction(), VDIMarker(), profile,
                           kCipher) != 0) {
        DeleteUserProfile();
        RyxLog(RyxLogError, mComponentName.c_str(), "The profile was deleted: it could not be decrypted");
        return PrincipalMgrProfileFailed;
    }
    RyxLog(RyxLogInfo, mComponentName.c_str(), "The profile was read");
    return PrincipalMgrSuccess;
}

PrincipalMgrOperationStatus UserPrincipalManager::DeleteUserProfile() const {
    if (!mConfig || !mConfig->mUserProfileDao || mConfig->mUserProfileDao->RemoveUserProfileInfo() != 0) {
        RyxLog(RyxLogError, mComponentName.c_str(), "The profile could not be deleted");
        return PrincipalMgrProfileFailed;
    }
    RyxLog(RyxLogInfo, mComponentName.c_str(), "The profile was deleted");
    return PrincipalMgrSuccess;
}

PrincipalMgrOperationStatus UserPrincipalManager::DeleteUserPrincipal() const {
    if (!mConfig || !mConfig->mUserPrincipalDao) return PrincipalMgrStoreFailed;
    PrincipalMgrOperationStatus readStatus = PrincipalMgrSuccess;
    const std::unique_ptr<UserPrincipalEntity> principal = GetUserPrincipal(readStatus);
    const UserPrincipalDaoOperationStatus storeStatus =
        mConfig->mUserPrincipalDao->DeleteUserPrincipal(mConfig->mGroupName, mConfig->mCreatorName);
    if (storeStatus != UserPrincipalDaoSuccess) {
        RyxLog(RyxLogError, mComponentName.c_str(), "The user record could not be deleted: %d",
               static_cast<int>(storeStatus));
        return TranslateUserPrincipalDaoStatus(storeStatus);
    }
    if (readStatus == PrincipalMgrSuccess && principal) {
        if (std::shared_ptr<RyxuHelper> helper = RYXLibFactory::GetRyxuHelperInstance()) {
            helper->Signout(principal->GetUserId());
        }
    }
    RyxLog(RyxLogInfo, mComponentName.c_str(), "The user record was deleted");
    return PrincipalMgrSuccess;
}

}  // namespace tarvo::ryx::internal
