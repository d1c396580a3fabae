// The keychain store: the router's members that keep items in the keychain.

#include <atomic>
#include <new>
#include <string>
#include <vector>

#include "identity/frame/RYXLibFactory.h"
#include "identity/frame/RyxDeploymentSettings.h"
#include "identity/frame/RyxLog.h"
#include "identity/frame/SecureClock.h"
#include "identity/platform/StringUtils.h"
#include "identity/storage/BinaryLock.h"
#include "identity/storage/DataStorage.h"
#include "identity/storage/DataStorageDataValidator.h"
#include "identity/storage/DataStorageFs.h"
#include "identity/storage/DataStorageKeychain.h"
#include "identity/storage/FileHandlingUtils.h"
#include "identity/telemetry/RyxIngestSubmitters.h"
#include "platform/Keychain.h"

namespace tarvo::ryx::internal {

namespace kc = platform::keychain;

namespace {

using Clock = std::chrono::steady_clock;

const char* const kAttributesSuffix = "{|}ATTRIBUTES";
const char* const kLockFolder = "/.KcOpsSyncronisationLocks";
const char* const kAccessDescriptor = "Lumenfield identity item";
// Entries of every access list of ours: act without asking the user.
constexpr uint32_t kPromptSelector = 0x40;

long long MicrosSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
}

long long MillisSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

RyxIngestStorageParams KeychainParams() { return RyxIngestStorageParams(RyxStorageLocationKeychain); }

std::vector<std::string> SharedItemsApplications() {
    std::vector<std::string> apps;
    for (const std::string& app :
         StringUtils::Split(RyxDeploymentSettings::get(RyxDeploymentSettings::kSharedItemsApplications), ",")) {
        if (!app.empty()) apps.push_back(app);
    }
    return apps;
}

// Once per process and keychain: where its key is kept.
void LogKeyHolder(kc::Domain domain, const std::string& component) {
    static std::atomic<bool> logged[2];
    if (logged[domain == kc::DomainSystem].exchange(true)) return;
    const std::string holder = kc::KeyHolder(domain);
    RyxLog(RyxLogInfo, component.c_str(), "Keychain %s keeps its key in %s", kc::StorePath(domain).c_str(),
           holder == "file" ? "its key file" : holder == "secret-service" ? "the Secret Service" : "no known place");
}

}  // namespace

bool PrepareKeychainOpsLock(const std::string& service, std::string& lockPath, unsigned long& waitTries) {
    RYXLibFactory* factory = RYXLibFactory::GetInstance();
    if (!factory || !factory->GetIsKcOpsSyncroEnabled()) return false;
    waitTries = static_cast<unsigned long>(factory->GetKcOpsSyncroLockWaitTime());
    std::string folder = DataStorageFs::GetInstance()->GetFsStorageFolderLocation();
    if (folder.empty() || !FileHandlingUtils::AppendPath(folder, kLockFolder) ||
        !FileHandlingUtils::CreateDirectoryPath(folder)) {
        return false;
    }
    lockPath = folder;
    return FileHandlingUtils::AppendPath(lockPath, service);
}

void SubmitKeychainItemEvent(const std::string& key, long long osStatus, RyxIngestStorageOp op) {
    RyxIngestStorageEvent::SubmitEvent(key, op, std::to_string(osStatus), osStatus != 0, "", KeychainParams(),
                                       false);
}

void SubmitKeychainAccessEvent(long long osStatus, RyxIngestStorageOp op, RyxIngestEventSubCategory subCategory) {
    RyxIngestStorageEvent::SubmitEvent(op, std::to_string(osStatus), subCategory, osStatus != 0, KeychainParams(),
                                       false);
}

int OpenAccessListEntries(void* access, const std::string& componentName) {
    auto* list = static_cast<kc::Access*>(access);
    std::vector<kc::Acl*> entries;
    const kc::OSStatus listed = kc::AccessCopyAclList(list, entries);
    SubmitKeychainAccessEvent(listed, RyxIngestStorageOpAccess, RyxIngestEventSubCategory(439));
    if (listed != kc::kSuccess) {
        RyxLog(RyxLogError, componentName.c_str(), "Reading the access list failed: %d", listed);
        return 1;
    }
    const std::vector<std::string> apps = SharedItemsApplications();
    int result = 0;
    for (kc::Acl* acl : entries) {
        std::vector<std::string> applications;
        std::string description;
        uint32_t prompt = 0;
        const kc::OSStatus copied = kc::AclCopyContents(acl, applications, description, prompt);
        SubmitKeychainAccessEvent(copied, RyxIngestStorageOpGet, RyxIngestEventSubCategory(437));
        if (copied != kc::kSuccess) {
            RyxLog(RyxLogError, componentName.c_str(), "Reading an access entry failed: %d", copied);
            result = 1;
            continue;
        }
        const kc::OSStatus set = kc::AclSetContents(list, acl, apps, description, kPromptSelector);
        SubmitKeychainAccessEvent(set, RyxIngestStorageOpSave, RyxIngestEventSubCategory(438));
        if (set != kc::kSuccess) result = 1;
    }
    return result;
}

// The keychain-operations lock of one operation, when the switch is on
// and the caller does not hold it already. A lock not obtained within its
// budget does not stop the operation.
class KeychainOpsLock {
public:
    KeychainOpsLock(const std::string& service, bool lockHeld, const std::string& component) {
        if (lockHeld) return;
        std::string path;
        unsigned long tries = 0;
        if (!PrepareKeychainOpsLock(service, path, tries)) return;
        used_ = true;
        lock_.setWaitTimeout(tries);
        held_ = lock_.create(path);
        if (!held_) RyxLog(RyxLogWarn, component.c_str(), "Keychain operation goes on without its lock");
    }
    ~KeychainOpsLock() {
        if (held_) lock_.release();
    }
    KeychainOpsLock(const KeychainOpsLock&) = delete;
    KeychainOpsLock& operator=(const KeychainOpsLock&) = delete;
    // Whether this operation took its turn at the lock: nested calls then
    // never wait for it again, whether or not it was obtained.
    bool used() const { return used_; }

private:
    BinaryLock lock_;
    bool used_ = false;
    bool held_ = false;
};

SecureStorageStatus DataStorage::MapOSErrorToSecureStorageError(long osStatus) const {
    SecureStorageStatus status = SecureStorageOsError;
    switch (osStatus) {
        case 0: return SecureStorageSuccess;
        case kc::kItemNotFound: return SecureStorageItemNotFound;
        case -25306: case -25303: status = SecureStorageItemNotFound; break;
        case -25312: case -25302: case -25301: status = SecureStorageCapacityError; break;
        case -25317: case -25316: status = SecureStorageDataUnavailable; break;
        case -909: case -50: case -67767: case -67766: case -67765: case -67764:
            status = SecureStorageInvalidInput;
            break;
        case -108: case -34: case -25311: case -67597: case -67596: case -67672: case -67735:
            status = SecureStorageOutOfResources;
            break;
        case -128: case -61: case -25320: case -25309: case -25293: case -25292: case -67726:
            status = SecureStorageAccessDenied;
            break;
        case -67594: status = SecureStorageConversionFailed; break;
        default: break;
    }
    RyxLog(RyxLogError, mComponentName.c_str(), "Keychain status %ld gives %s", osStatus,
           SecureStorageStatusToString(status).c_str());
    return status;
}

SecureStorageStatus DataStorage::GetItemFromKcStorage(StorageMode mode, const std::string& service,
                                                      const std::string& key, std::string& value,
                                                      StorageAttributes* attributes, const void** itemReference,
                                                      bool lockHeld) {
    const Clock::time_point start = Clock::now();
    SecureStorageStatus status = SecureStorageInvalidInput;
    if (!DataStorageDataValidator::ValidateDataResourceName(service) || !DataStorageDataValidator::ValidateDataKey(key)) {
        RyxLog(RyxLogError, mComponentName.c_str(), "Keychain read of %s refused by the validator", key.c_str());
    } else {
        KeychainOpsLock lock(service, lockHeld, mComponentName);
        const void* reference = nullptr;
        status = GetItemFromKcStorageImpl(mode, service, key, value, &reference);
        if (attributes && status == SecureStorageSuccess) {
            std::string query;
            if (GetItemFromKcStorageImpl(mode, service, key + kAttributesSuffix, query, nullptr) ==
                SecureStorageSuccess) {
                StringUtils::ConvertQueryStringToDecodedPairs(query, attributes);
            }
        }
        if (itemReference) {
            *itemReference = reference;
        } else {
            ReleaseItemReference(reference);
        }
    }
    RyxContext().ReportStorageLastError(mErrorInfo);
    RyxLog(RyxLogDebug, mComponentName.c_str(), "Keychain read of %s took %lld us", key.c_str(), MicrosSince(start));
    return status;
}

SecureStorageStatus DataStorage::GetItemFromKcStorageImpl(StorageMode mode, const std::string& service,
                                                          const std::string& key, std::string& value,
                                                          const void** itemReference) {
    const Clock::time_point start = Clock::now();
    std::string data;
    kc::ItemRef* item = nullptr;
    const kc::OSStatus os = kc::CopyMatching(service, key, &data, nullptr, itemReference ? &item : nullptr);
    RyxLog(RyxLogError, mComponentName.c_str(), "Keychain read of %s: %d", key.c_str(), os);
    SubmitKeychainItemEvent(key, os, RyxIngestStorageOpGet);
    if (os == kc::kSuccess) {
        try {
            if (!data.empty() && StringUtils::IsValidUTF8(data)) value = data;
        } catch (const std::exception& e) {
            RyxLog(RyxLogError, mComponentName.c_str(), "Decoding %s failed: %s", key.c_str(), e.what());
            kc::Release(item);
            return SecureStorageOutOfResources;
        }
        if (itemReference) *itemReference = item;
        return SecureStorageSuccess;
    }
    const SecureStorageStatus status = MapOSErrorToSecureStorageError(os);
    mErrorInfo.push(RyxModuleStorage, os);
    if (status == SecureStorageAccessDenied && !mKeychainRetry.load()) {
        const long long elapsed = MillisSince(start);
        // A denial that took this long followed a prompt the user answered.
        if (elapsed >= 500) {
            RyxLog(RyxLogError, mComponentName.c_str(), "Keychain read of %s denied after %lld ms", key.c_str(),
                   elapsed);
            return status;
        }
        if (!mKeychainRetry.exchange(true)) {
            RyxLog(RyxLogError, mComponentName.c_str(), "Keychain read of %s denied in %lld ms, trying again",
                   key.c_str(), elapsed);
            return GetItemFromKcStorageImpl(mode, service, key, value, itemReference);
        }
    }
    return status;
}

SecureStorageStatus DataStorage::SaveItemToKcStorage(StorageMode mode, const std::string& service,
                                                     const std::string& key, const std::string& value,
                                                     const StorageAttributes* attributes, bool lockHeld) {
    const Clock::time_point start = Clock::now();
    if (!DataStorageDataValidator::ValidateDataKey(key) || !DataStorageDataValidator::ValidateDataResourceName(service) ||
        !DataStorageDataValidator::ValidateAttributes(attributes) ||
        !DataStorageDataValidator::ValidateKeychainDataLength(value)) {
        RyxLog(RyxLogError, mComponentName.c_str(), "Keychain save of %s refused by the validator", key.c_str());
        return SecureStorageInvalidInput;
    }
    SecureStorageStatus status;
    {
        KeychainOpsLock lock(service, lockHeld, mComponentName);
        const bool nestedHeld = lockHeld || lock.used();
        status = SaveItemToKcStorageImpl(mode, service, key, value, false, nestedHeld);
        if (status == SecureStorageSuccess && attributes) {
            const std::string companion = key + kAttributesSuffix;
            if (!DataStorageDataValidator::ValidateDataKey(companion)) {
                RyxLog(RyxLogError, mComponentName.c_str(), "The attribute item's key of %s is refused", key.c_str());
                status = SecureStorageInvalidInput;
            } else {
                std::string query;
                StringUtils::ConvertPairVectorToQueryString(attributes, query);
                status = SaveItemToKcStorageImpl(mode, service, companion, query, false, nestedHeld);
            }
            // No item stays without its attributes.
            if (status != SecureStorageSuccess) DeleteItemFromKcStorage(mode, service, key, true, nestedHeld);
        }
    }
    RyxContext().ReportStorageLastError(mErrorInfo);
    RyxLog(RyxLogDebug, mComponentName.c_str(), "Keychain save of %s took %lld us", key.c_str(), MicrosSince(start));
    return status;
}

SecureStorageStatus DataStorage::SaveItemToKcStorageImpl(StorageMode mode, const std::string& service,
                                                         const std::string& key, const std::string& value,
                                                         bool isRetry, bool lockHeld) {
    if (key.empty() || service.empty()) {
        RyxLog(RyxLogError, mComponentName.c_str(), "Keychain save without a service name or key");
        return SecureStorageInvalidInput;
    }
    std::string scratch;
    const void* found = nullptr;
    const SecureStorageStatus lookup = GetItemFromKcStorage(mode, service, key, scratch, nullptr, &found, lockHeld);
    auto* item = const_cast<kc::ItemRef*>(static_cast<const kc::ItemRef*>(found));
    kc::OSStatus os = kc::kSuccess;
    SecureStorageStatus status = SecureStorageSuccess;
    bool mapped = false;
    if (lookup == SecureStorageSuccess && item) {
        os = kc::ModifyAttributesAndData(item, kc::kTypeNote, value);
        SubmitKeychainItemEvent(key, os, RyxIngestStorageOpSave);
        mErrorInfo.push(RyxModuleStorage, os);
        if (os == kc::kSuccess) {
            const int acl = PopulateACLForKeychainItem(item);
            if (acl != 0) {
                RyxLog(RyxLogError, mComponentName.c_str(), "Access list of %s not opened: %d", key.c_str(), acl);
                status = SecureStorageStatus(acl);
            }
        } else if (os == kc::kDuplicateItem && !isRetry) {
            RyxLog(RyxLogError, mComponentName.c_str(), "Update of %s met a duplicate; creating it again", key.c_str());
            kc::Release(item);
            item = nullptr;
            if (DeleteItemFromKcStorageImpl(mode, service, key, false) == SecureStorageSuccess) {
                return SaveItemToKcStorageImpl(mode, service, key, value, true, lockHeld);
            }
            RyxLog(RyxLogError, mComponentName.c_str(), "Removing the duplicate %s failed", key.c_str());
            mapped = true;
        } else {
            mapped = true;
        }
    } else {
        void* access = nullptr;
        void* keychain = nullptr;
        const int made = CreateAccess(&access);
        if (made != 0) {
            RyxLog(RyxLogError, mComponentName.c_str(), "No access list for %s: %d", key.c_str(), made);
            status = SecureStorageStatus(made);
        } else if (const int handle = GetKeychainHandle(&keychain, mode); handle != 0) {
            RyxLog(RyxLogError, mComponentName.c_str(), "No keychain for %s: %d", key.c_str(), handle);
            status = SecureStorageStatus(handle);
        } else {
            os = kc::CreateFromContent(static_cast<kc::Keychain*>(keychain), service, key, kc::kTypeNote, value,
                                       static_cast<kc::Access*>(access));
            SubmitKeychainItemEvent(key, os, RyxIngestStorageOpAdd);
            mapped = os != kc::kSuccess;
            if (!mapped) LogKeyHolder(static_cast<kc::Keychain*>(keychain)->domain, mComponentName);
        }
        ReleaseKeychainHandle(keychain);
        ReleaseAccess(access);
    }
    kc::Release(item);
    if (mapped) {
        mErrorInfo.push(RyxModuleStorage, os);
        status = MapOSErrorToSecureStorageError(os);
        RyxLog(RyxLogError, mComponentName.c_str(), "Keychain save of %s failed: %d", key.c_str(), os);
    } else if (status == SecureStorageSuccess) {
        RyxLog(RyxLogInfo, mComponentName.c_str(), "Keychain saved %s", key.c_str());
    }
    return status;
}

SecureStorageStatus DataStorage::DeleteItemFromKcStorage(StorageMode mode, const std::string& service,
                                                         const std::string& key, bool, bool lockHeld) {
    const Clock::time_point start = Clock::now();
    if (!DataStorageDataValidator::ValidateDataResourceName(service) || !DataStorageDataValidator::ValidateDataKey(key)) {
        RyxLog(RyxLogError, mComponentName.c_str(), "Keychain delete of %s refused by the validator", key.c_str());
        return SecureStorageInvalidInput;
    }
    SecureStorageStatus status;
    {
        KeychainOpsLock lock(service, lockHeld, mComponentName);
        status = DeleteItemFromKcStorageImpl(mode, service, key, false);
        if (status == SecureStorageSuccess || status == SecureStorageItemNotFound) {
            DeleteItemFromKcStorageImpl(mode, service, key + kAttributesSuffix, false);
        }
    }
    RyxContext().ReportStorageLastError(mErrorInfo);
    RyxLog(RyxLogDebug, mComponentName.c_str(), "Keychain delete of %s took %lld us", key.c_str(), MicrosSince(start));
    return status;
}

SecureStorageStatus DataStorage::DeleteItemFromKcStorageImpl(StorageMode, const std::string& service,
                                                             const std::string& key, bool) {
    const kc::OSStatus os = kc::Delete(service, key);
    SubmitKeychainItemEvent(key, os, RyxIngestStorageOpDelete);
    if (os == kc::kSuccess) {
        RyxLog(RyxLogInfo, mComponentName.c_str(), "Keychain deleted %s", key.c_str());
        return SecureStorageSuccess;
    }
    RyxLog(RyxLogError, mComponentName.c_str(), "Keychain delete of %s: %d", key.c_str(), os);
    mErrorInfo.push(RyxModuleStorage, os);
    return MapOSErrorToSecureStorageError(os);
}

void DataStorage::ReleaseItemReference(const void* itemReference) {
    kc::Release(const_cast<kc::ItemRef*>(static_cast<const kc::ItemRef*>(itemReference)));
}

SecureStorageStatus DataStorage::GetLastModifiedTime(const std::string& service, const std::string& key,
                                                     std::chrono::microseconds& modified, long long& osStatus) {
    kc::ItemAttributes attributes;
    const kc::OSStatus os = kc::CopyMatching(service, key, nullptr, &attributes, nullptr);
    if (os != kc::kSuccess) {
        osStatus = os;
        return MapOSErrorToSecureStorageError(os);
    }
    if (attributes.modified.count() <= 0) return SecureStorageNotPerformed;
    // Whole seconds, as the keychain's dates are compared.
    const long long seconds = attributes.modified.count() / 1000000;
    return SecureClock::ConvertStringToDuration(std::to_string(seconds * 1000), modified)
               ? SecureStorageSuccess
               : SecureStorageConversionFailed;
}

int DataStorage::GetKeychainHandle(void** keychain, const StorageMode& mode) {
    const kc::Domain domain = mode == StorageModeUser ? kc::DomainUser : kc::DomainSystem;
    kc::Keychain* handle = nullptr;
    const kc::OSStatus os = kc::CopyDomainDefault(domain, &handle);
    SubmitKeychainAccessEvent(os, RyxIngestStorageOpAccess,
                              RyxIngestEventSubCategory(domain == kc::DomainUser ? 443 : 444));
    if (os != kc::kSuccess) {
        if (keychain) *keychain = nullptr;
        RyxLog(RyxLogError, mComponentName.c_str(), "No default keychain: %d", os);
        return SecureStorageAccessDenied;
    }
    kc::Unlock(handle);
    if ((mode != StorageModeUser && mode != StorageModeDevice) || !keychain) {
        kc::Release(handle);
        return SecureStorageOsError;
    }
    *keychain = handle;
    return SecureStorageSuccess;
}

void DataStorage::ReleaseKeychainHandle(void* keychain) { kc::Release(static_cast<kc::Keychain*>(keychain)); }

int DataStorage::CreateAccess(void** access) const {
    kc::Access* made = nullptr;
    const kc::OSStatus os = kc::AccessCreate(kAccessDescriptor, &made);
    int result = 1;
    if (os == kc::kSuccess) {
        result = OpenAccessListEntries(made, mComponentName);
        if (result == 0 && access) {
            *access = made;
            made = nullptr;
        }
        kc::Release(made);
    } else {
        RyxLog(RyxLogError, mComponentName.c_str(), "Making an access list failed: %d", os);
    }
    RyxIngestStorageEvent::SubmitEvent(RyxIngestStorageOpAdd, std::to_string(os), os != 0, KeychainParams(), false);
    return result;
}

void DataStorage::ReleaseAccess(void* access) { kc::Release(static_cast<kc::Access*>(access)); }

int DataStorage::PopulateACLForKeychainItem(void* itemRef) const {
    kc::Access* access = nullptr;
    const kc::OSStatus os = kc::CopyAccess(static_cast<kc::ItemRef*>(itemRef), &access);
    SubmitKeychainAccessEvent(os, RyxIngestStorageOpAccess, RyxIngestEventSubCategory(441));
    if (os != kc::kSuccess) {
        RyxLog(RyxLogError, mComponentName.c_str(), "Reading an item's access failed: %d", os);
        return 1;
    }
    const int result = OpenAccessListEntries(access, mComponentName);
    kc::Release(access);
    return result;
}

}  // namespace tarvo::ryx::internal
