#pragma once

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
// caller. Placement between the stores is not built yet: the public
// operations answer SecureStorageNotPerformed.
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

    // The OS errors of this router's failed keychain calls, oldest first.
    const RyxErrorInfo& GetErrorInfo() const { return mErrorInfo; }
    // The logger component of the router and of the keychain store (11 characters).
    const std::string& GetComponentName() const { return mComponentName; }
    DataStorageExecutionMode GetExecutionMode() const { return mExecutionMode; }
    EncryptionEntropyBlob GetEntropy() const { return mEntropy; }
    // Allows the keychain read one retry after access was denied.
    bool GetKeychainRetryFlag() const { return mKeychainRetry; }

private:
    DataStorage(DataStorageExecutionMode mode, EncryptionEntropyBlob entropy);
    SecureStorageStatus NotRouted(const char* operation) const;

    RyxErrorInfo mErrorInfo;
    std::string mComponentName;
    DataStorageExecutionMode mExecutionMode;
    EncryptionEntropyBlob mEntropy;
    bool mKeychainRetry = false;
};

}  // namespace tarvo::ryx::internal
