#include "identity/storage/DataStorage.h"

#include "identity/frame/RYXLibFactory.h"
#include "identity/frame/RyxFileLocations.h"
#include "identity/frame/RyxLog.h"
#include "identity/storage/DataStorageFs.h"
#include "identity/storage/RyxuHelper.h"
#include "identity/storage/SyncManager.h"
#include "identity/telemetry/RyxIngestSubmitters.h"
#include "identity/telemetry/ServerConfiguredControlProfile.h"

namespace tarvo::ryx::internal {

namespace {

using Clock = std::chrono::steady_clock;

// Where the file store's switches put an item, asked at every operation.
enum class Placement { KeychainOnly, FileStoreOnly, Both };

Placement CurrentPlacement(DataStorageFs* fs) {
    if (!fs->IsFeatureSupported()) return Placement::KeychainOnly;
    return fs->IsLegacyStorageSupported() ? Placement::Both : Placement::FileStoreOnly;
}

std::shared_ptr<RyxuHelper> Helper() { return RYXLibFactory::GetRyxuHelperInstance(); }

}  // namespace

std::unique_ptr<DataStorage> DataStorage::GetInstance(DataStorageExecutionMode mode, EncryptionEntropyBlob entropy) {
    return std::unique_ptr<DataStorage>(new DataStorage(mode, entropy));
}

DataStorage::DataStorage(DataStorageExecutionMode mode, EncryptionEntropyBlob entropy)
    : mComponentName("DataStorage"), mExecutionMode(mode), mEntropy(entropy) {}

void DataStorage::LogDuration(const char* operation, const std::string& key, Clock::time_point start) const {
    const long long micros =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    RyxLog(RyxLogDebug, mComponentName.c_str(), "%s of %s took %lld us", operation, key.c_str(), micros);
}

SecureStorageStatus DataStorage::SaveToUserStorage(const std::string& service, const std::string& key,
                                                   const std::string& value, const StorageAttributes* attributes,
                                                   EncryptionEntropyBlob) {
    return LocateAndSaveToStorage(service, key, value, attributes, StorageModeUser);
}

SecureStorageStatus DataStorage::GetFromUserStorage(const std::string& service, const std::string& key,
                                                    std::string& value, StorageAttributes* attributes,
                                                    EncryptionEntropyBlob) {
    return LocateAndGetFromStorage(service, key, value, attributes, StorageModeUser);
}

SecureStorageStatus DataStorage::DeleteFromUserStorage(const std::string& service, const std::string& key, bool flag) {
    return LocateAndDeleteFromStorage(service, key, flag, StorageModeUser);
}

SecureStorageStatus DataStorage::SaveToDeviceStorage(const std::string& service, const std::string& key,
                                                     const std::string& value, const StorageAttributes* attributes,
                                                     EncryptionEntropyBlob) {
    return LocateAndSaveToStorage(service, key, value, attributes, StorageModeDevice);
}

SecureStorageStatus DataStorage::GetFromDeviceStorage(const std::string& service, const std::string& key,
                                                      std::string& value, StorageAttributes* attributes,
                                                      EncryptionEntropyBlob) {
    return LocateAndGetFromStorage(service, key, value, attributes, StorageModeDevice);
}

SecureStorageStatus DataStorage::DeleteFromDeviceStorage(const std::string& service, const std::string& key,
                                                         bool flag) {
    return LocateAndDeleteFromStorage(service, key, flag, StorageModeDevice);
}

SecureStorageStatus DataStorage::SaveToVDIStorage(const std::string& service, const std::string& key,
                                                  const std::string& value, const StorageAttributes* attributes,
                                                  EncryptionEntropyBlob entropy) {
    return SaveToUserStorage(service, key, value, attributes, entropy);
}

SecureStorageStatus DataStorage::GetFromVDIStorage(const std::string& service, const std::string& key,
                                                   std::string& value, StorageAttributes* attributes,
                                                   EncryptionEntropyBlob entropy) {
    return GetFromUserStorage(service, key, value, attributes, entropy);
}

SecureStorageStatus DataStorage::DeleteFromVDIStorage(const std::string& service, const std::string& key, bool flag) {
    return DeleteFromUserStorage(service, key, flag);
}

SecureStorageStatus DataStorage::SaveToAppStorage(const std::string& service, const std::string& key,
                                                  const std::string& value, const StorageAttributes* attributes,
                                                  EncryptionEntropyBlob entropy) {
    return SaveToUserStorage(service, key, value, attributes, entropy);
}

SecureStorageStatus DataStorage::GetFromAppStorage(const std::string& service, const std::string& key,
                                                   std::string& value, StorageAttributes* attributes,
                                                   EncryptionEntropyBlob entropy) {
    return GetFromUserStorage(service, key, value, attributes, entropy);
}

SecureStorageStatus DataStorage::DeleteFromAppStorage(const std::string& service, const std::string& key, bool flag) {
    return DeleteFromUserStorage(service, key, flag);
}

SecureStorageStatus DataStorage::LocateAndGetFromStorage(const std::string& service, const std::string& key,
                                                         std::string& value, StorageAttributes* attributes,
                                                         StorageMode mode) {
    const Clock::time_point start = Clock::now();
    DataStorageFs* fs = DataStorageFs::GetInstance();
    SecureStorageStatus result;
    switch (CurrentPlacement(fs)) {
        case Placement::KeychainOnly:
            result = GetFromStorage(mode, service, key, value, attributes, RyxStorageLocationKeychain);
            break;
        case Placement::FileStoreOnly:
            result = fs->GetItemFromFsStorage(service, key, value, attributes);
            break;
        case Placement::Both:
        default:
            if (!SyncManager::IsFsInSync(service, key)) {
                result = GetFromStorage(mode, service, key, value, attributes, RyxStorageLocationKeychain);
                break;
            }
            result = fs->GetItemFromFsStorage(service, key, value, attributes);
            if (result == SecureStorageSuccess || result == SecureStorageItemNotFound) break;
            RyxLog(RyxLogError, mComponentName.c_str(), "File store read of %s failed (%d); reading the keychain",
                   key.c_str(), result);
            RyxIngestStorageEvent::SubmitEvent("Fallback", RyxIngestStorageOpGet, "-1", true,
                                               SecureStorageStatusToString(result) + "|" + "pKey:" + key,
                                               RyxIngestStorageParams(RyxStorageLocationFileStore), false);
            // What the file store could not give is never handed out.
            value.clear();
            if (attributes) attributes->clear();
            result = GetFromStorage(mode, service, key, value, attributes, RyxStorageLocationKeychain);
            SyncManager::PostSyncTask(key, "");
            break;
    }
    LogDuration("Get", key, start);
    return result;
}

SecureStorageStatus DataStorage::LocateAndSaveToStorage(const std::string& service, const std::string& key,
                                                        const std::string& value, const StorageAttributes* attributes,
                                                        StorageMode mode) {
    const Clock::time_point start = Clock::now();
    DataStorageFs* fs = DataStorageFs::GetInstance();
    SecureStorageStatus result;
    switch (CurrentPlacement(fs)) {
        case Placement::KeychainOnly:
            result = SaveToStorage(mode, service, key, value, attributes, RyxStorageLocationKeychain, true);
            break;
        case Placement::FileStoreOnly:
            result = SaveToStorage(mode, service, key, value, attributes, RyxStorageLocationFileStore, true);
            break;
        case Placement::Both:
        default:
            result = SaveToStorage(mode, service, key, value, attributes, RyxStorageLocationKeychain, true);
            if (result != SecureStorageSuccess) break;
            if (SyncManager::IsSyncServiceReady()) {
                SyncManager::PostSyncTask(key, service);
                break;
            }
            // The keychain is the master copy; a failed copy is repaired by a later sync.
            SaveToStorage(mode, service, key, value, attributes, RyxStorageLocationFileStore, true);
            RyxLog(RyxLogInfo, mComponentName.c_str(), "Synchronous file-store write of %s", service.c_str());
            RyxIngestStorageEvent::SubmitEvent(RyxIngestEventSubCategory(482), RyxStatusCode(503), "-1",
                                               "Write to FS is synchronous", RyxIngestEventTypeFailure,
                                               RyxIngestStorageParams(RyxStorageLocationFileStore), false);
            break;
    }
    LogDuration("Save", key, start);
    return result;
}

SecureStorageStatus DataStorage::LocateAndDeleteFromStorage(const std::string& service, const std::string& key,
                                                            bool flag, StorageMode mode) {
    const Clock::time_point start = Clock::now();
    DataStorageFs* fs = DataStorageFs::GetInstance();
    SecureStorageStatus result;
    switch (CurrentPlacement(fs)) {
        case Placement::KeychainOnly:
            result = DeleteFromStorage(mode, service, key, flag, RyxStorageLocationKeychain);
            break;
        case Placement::FileStoreOnly:
            result = fs->DeleteItemFromFsStorage(service, key);
            break;
        case Placement::Both:
        default:
            result = DeleteFromStorage(mode, service, key, flag, RyxStorageLocationKeychain);
            if (result != SecureStorageSuccess) break;
            fs->DeleteItemFromFsStorage(service, key);
            break;
    }
    LogDuration("Delete", key, start);
    return result;
}

SecureStorageStatus DataStorage::GetFromStorage(StorageMode mode, const std::string& service, const std::string& key,
                                                std::string& value, StorageAttributes* attributes,
                                                RyxStorageLocation location) {
    if (location == RyxStorageLocationFileStore) {
        return DataStorageFs::GetInstance()->GetItemFromFsStorage(service, key, value, attributes);
    }
    if (location != RyxStorageLocationKeychain) return SecureStorageNotPerformed;
    if (!ShallKeychainRouteToRYXU() && !ServerConfiguredControlProfile::GetInstance()->IsKeychainReadRouteToRYXU()) {
        return GetItemFromKcStorage(mode, service, key, value, attributes, nullptr, false);
    }
    RyxLog(RyxLogInfo, mComponentName.c_str(), "Keychain read of %s goes to the helper", key.c_str());
    const std::shared_ptr<RyxuHelper> helper = Helper();
    return helper ? helper->RYXUGetItemFromStorage(service, key, value, attributes) : SecureStorageNotPerformed;
}

SecureStorageStatus DataStorage::SaveToStorage(StorageMode mode, const std::string& service, const std::string& key,
                                               const std::string& value, const StorageAttributes* attributes,
                                               RyxStorageLocation location, bool mayUseHelper) {
    if (location == RyxStorageLocationFileStore) {
        return DataStorageFs::GetInstance()->SaveItemToFsStorage(service, key, value, attributes);
    }
    if (location != RyxStorageLocationKeychain) return SecureStorageNotPerformed;
    if (!mayUseHelper ||
        (!ShallKeychainRouteToRYXU() && !ServerConfiguredControlProfile::GetInstance()->IsKeychainWriteRouteToRYXU())) {
        return SaveItemToKcStorage(mode, service, key, value, attributes, false);
    }
    RyxLog(RyxLogInfo, mComponentName.c_str(), "Keychain save of %s goes to the helper", key.c_str());
    const std::shared_ptr<RyxuHelper> helper = Helper();
    const SecureStorageStatus status =
        helper ? helper->RYXUSaveToStorage(service, key, value) : SecureStorageNotPerformed;
    if (status == SecureStorageSuccess) return status;
    RyxLog(RyxLogError, mComponentName.c_str(), "Helper save of %s failed (%d); saving in this process", key.c_str(),
           status);
    return SaveToStorage(mode, service, key, value, attributes, RyxStorageLocationKeychain, false);
}

SecureStorageStatus DataStorage::DeleteFromStorage(StorageMode mode, const std::string& service,
                                                   const std::string& key, bool flag, RyxStorageLocation location) {
    if (location == RyxStorageLocationFileStore) {
        return DataStorageFs::GetInstance()->DeleteItemFromFsStorage(service, key);
    }
    if (location != RyxStorageLocationKeychain) return SecureStorageNotPerformed;
    if (!ShallKeychainRouteToRYXU() &&
        !ServerConfiguredControlProfile::GetInstance()->IsKeychainDeleteRouteToRYXU()) {
        return DeleteItemFromKcStorage(mode, service, key, flag, false);
    }
    RyxLog(RyxLogInfo, mComponentName.c_str(), "Keychain delete of %s goes to the helper", key.c_str());
    const std::shared_ptr<RyxuHelper> helper = Helper();
    return helper ? helper->RYXUDeleteItemFromStorage(service, key) : SecureStorageNotPerformed;
}

}  // namespace tarvo::ryx::internal
