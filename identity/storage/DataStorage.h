#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "identity/frame/RyxErrorContext.h"
#include "identity/storage/SecureStorageStatus.h"
#include "identity/telemetry/RyxIngestTypes.h"

namespace tarvo::ryx::internal {

// Optional (name, value) pairs of a stored item; a null pointer means none
// (write) or not wanted (read).
using StorageAttributes = std::vector<std::pair<std::string, std::string>>;

// The execution mode chosen by the typed front end; the router keeps it.
enum DataStorageExecutionMode : int32_t {
    DataStorageExecutionModeNormal = 0,
    DataStorageExecutionModeVirtualDesktop = 1,
};

// Extra input of the storage layer's own encryption; kept, never read.
struct EncryptionEntropyBlob {
    uint32_t mValue32 = 0;
    uint64_t mValue64 = 0;
};

// The storage interface, in its fixed slot order. An item is named by its
// service (resource name) and key and holds one UTF-8 value.
class SecureStorage {
public:
    virtual SecureStorageStatus SaveToUserStorage(const std::string& service, const std::string& key,
                                                  const std::string& value, const StorageAttributes* attributes,
                                                  EncryptionEntropyBlob entropy) = 0;
    virtual SecureStorageStatus GetFromUserStorage(const std::string& service, const std::string& key,
                                                   std::string& value, StorageAttributes* attributes,
                                                   EncryptionEntropyBlob entropy) = 0;
    virtual SecureStorageStatus DeleteFromUserStorage(const std::string& service, const std::string& key,
                                                      bool flag) = 0;
    virtual SecureStorageStatus SaveToDeviceStorage(const std::string& service, const std::string& key,
                                                    const std::string& value, const StorageAttributes* attributes,
                                                    EncryptionEntropyBlob entropy) = 0;
    virtual SecureStorageStatus GetFromDeviceStorage(const std::string& service, const std::string& key,
                                                     std::string& value, StorageAttributes* attributes,
                                                     EncryptionEntropyBlob entropy) = 0;
    virtual SecureStorageStatus DeleteFromDeviceStorage(const std::string& service, const std::string& key,
                                                        bool flag) = 0;
    virtual ~SecureStorage() = default;
};

// The storage router: one new object per storage operation, owned by the
// caller. It keeps an item in the keychain only, in the file store only, or
// in both with the keychain as the master copy (the file store's switches
// decide, asked at every operation), and hands keychain operations to the
// helper executable when the marker file or the server's route bits say so.
class DataStorage : public SecureStorage {
public:
    // Which keychain an operation works on.
    enum StorageMode : int32_t {
        StorageModeUser = 0,    // the user's default keychain
        StorageModeDevice = 1,  // the system keychain
    };

    static std::unique_ptr<DataStorage> GetInstance(DataStorageExecutionMode mode, EncryptionEntropyBlob entropy);
    ~DataStorage() override = default;
    DataStorage(const DataStorage&) = delete;
    DataStorage& operator=(const DataStorage&) = delete;

    SecureStorageStatus SaveToUserStorage(const std::string& service, const std::string& key,
                                          const std::string& value, const StorageAttributes* attributes,
                                          EncryptionEntropyBlob entropy) override;
    SecureStorageStatus GetFromUserStorage(const std::string& service, const std::string& key, std::string& value,
                                           StorageAttributes* attributes, EncryptionEntropyBlob entropy) override;
    SecureStorageStatus DeleteFromUserStorage(const std::string& service, const std::string& key,
                                              bool flag) override;
    SecureStorageStatus SaveToDeviceStorage(const std::string& service, const std::string& key,
                                            const std::string& value, const StorageAttributes* attributes,
                                            EncryptionEntropyBlob entropy) override;
    SecureStorageStatus GetFromDeviceStorage(const std::string& service, const std::string& key, std::string& value,
                                             StorageAttributes* attributes, EncryptionEntropyBlob entropy) override;
    SecureStorageStatus DeleteFromDeviceStorage(const std::string& service, const std::string& key,
                                                bool flag) override;

    // The virtual-desktop and application operations are the user ones.
    SecureStorageStatus SaveToVDIStorage(const std::string& service, const std::string& key, const std::string& value,
                                         const StorageAttributes* attributes, EncryptionEntropyBlob entropy);
    SecureStorageStatus GetFromVDIStorage(const std::string& service, const std::string& key, std::string& value,
                                          StorageAttributes* attributes, EncryptionEntropyBlob entropy);
    SecureStorageStatus DeleteFromVDIStorage(const std::string& service, const std::string& key, bool flag);
    SecureStorageStatus SaveToAppStorage(const std::string& service, const std::string& key, const std::string& value,
                                         const StorageAttributes* attributes, EncryptionEntropyBlob entropy);
    SecureStorageStatus GetFromAppStorage(const std::string& service, const std::string& key, std::string& value,
                                          StorageAttributes* attributes, EncryptionEntropyBlob entropy);
    SecureStorageStatus DeleteFromAppStorage(const std::string& service, const std::string& key, bool flag);

    // The placement policy over the two stores.
    SecureStorageStatus LocateAndGetFromStorage(const std::string& service, const std::string& key,
                                                std::string& value, StorageAttributes* attributes, StorageMode mode);
    SecureStorageStatus LocateAndSaveToStorage(const std::string& service, const std::string& key,
                                               const std::string& value, const StorageAttributes* attributes,
                                               StorageMode mode);
    SecureStorageStatus LocateAndDeleteFromStorage(const std::string& service, const std::string& key, bool flag,
                                                   StorageMode mode);
    // One operation on one store; an unknown location answers 4 and touches
    // nothing. A routed keychain save that the helper fails is done again
    // in this process (mayUseHelper false skips the helper).
    SecureStorageStatus GetFromStorage(StorageMode mode, const std::string& service, const std::string& key,
                                       std::string& value, StorageAttributes* attributes,
                                       RyxStorageLocation location);
    SecureStorageStatus SaveToStorage(StorageMode mode, const std::string& service, const std::string& key,
                                      const std::string& value, const StorageAttributes* attributes,
                                      RyxStorageLocation location, bool mayUseHelper);
    SecureStorageStatus DeleteFromStorage(StorageMode mode, const std::string& service, const std::string& key,
                                          bool flag, RyxStorageLocation location);

    // The OS errors of this router's failed keychain calls, oldest first.
    const RyxErrorInfo& GetErrorInfo() const { return mErrorInfo; }
    // The logger component of the router and of the keychain store (11 characters).
    const std::string& GetComponentName() const { return mComponentName; }
    DataStorageExecutionMode GetExecutionMode() const { return mExecutionMode; }
    EncryptionEntropyBlob GetEntropy() const { return mEntropy; }
    // Allows the keychain read one retry after access was denied.
    bool GetKeychainRetryFlag() const { return mKeychainRetry.load(); }

    // The keychain store: one item (service = item name, account = key) and
    // its attribute companion "<key>{|}ATTRIBUTES" in the keychain of a
    // storage mode. lockHeld says that the caller already holds the
    // keychain-operations lock of the service. Each reports the router's
    // error record as the calling thread's last storage error.
    SecureStorageStatus GetItemFromKcStorage(StorageMode mode, const std::string& service, const std::string& key,
                                             std::string& value, StorageAttributes* attributes,
                                             const void** itemReference, bool lockHeld);
    SecureStorageStatus SaveItemToKcStorage(StorageMode mode, const std::string& service, const std::string& key,
                                            const std::string& value, const StorageAttributes* attributes,
                                            bool lockHeld);
    // flag is not acted on; a missing item answers 8 and its companion is still removed.
    SecureStorageStatus DeleteItemFromKcStorage(StorageMode mode, const std::string& service, const std::string& key,
                                                bool flag, bool lockHeld);
    // One keychain call each, without validation and without the lock. An
    // item reference handed out is released with ReleaseItemReference.
    SecureStorageStatus GetItemFromKcStorageImpl(StorageMode mode, const std::string& service, const std::string& key,
                                                 std::string& value, const void** itemReference);
    SecureStorageStatus SaveItemToKcStorageImpl(StorageMode mode, const std::string& service, const std::string& key,
                                                const std::string& value, bool isRetry, bool lockHeld);
    SecureStorageStatus DeleteItemFromKcStorageImpl(StorageMode mode, const std::string& service,
                                                    const std::string& key, bool flag);
    static void ReleaseItemReference(const void* itemReference);
    // The item's modification time in whole seconds (as microseconds).
    SecureStorageStatus GetLastModifiedTime(const std::string& service, const std::string& key,
                                            std::chrono::microseconds& modified, long long& osStatus);
    // Access lists: opens every entry of an updated item's list, or makes
    // the list of a new item (the caller releases it with ReleaseAccess).
    int PopulateACLForKeychainItem(void* itemRef) const;
    int CreateAccess(void** access) const;
    static void ReleaseAccess(void* access);
    // The keychain of a mode (released with ReleaseKeychainHandle); 9 when it cannot be had.
    int GetKeychainHandle(void** keychain, const StorageMode& mode);
    static void ReleaseKeychainHandle(void* keychain);
    SecureStorageStatus MapOSErrorToSecureStorageError(long osStatus) const;

private:
    DataStorage(DataStorageExecutionMode mode, EncryptionEntropyBlob entropy);
    void LogDuration(const char* operation, const std::string& key,
                     std::chrono::steady_clock::time_point start) const;

    RyxErrorInfo mErrorInfo;
    std::string mComponentName;
    DataStorageExecutionMode mExecutionMode;
    EncryptionEntropyBlob mEntropy;
    std::atomic<bool> mKeychainRetry{false};
};

}  // namespace tarvo::ryx::internal
