#include "identity/storage/DataStorage.h"

#include "identity/frame/RyxLog.h"

namespace tarvo::ryx::internal {

std::unique_ptr<DataStorage> DataStorage::GetInstance(DataStorageExecutionMode mode, EncryptionEntropyBlob entropy) {
    return std::unique_ptr<DataStorage>(new DataStorage(mode, entropy));
}

DataStorage::DataStorage(DataStorageExecutionMode mode, EncryptionEntropyBlob entropy)
    : mComponentName("DataStorage"), mExecutionMode(mode), mEntropy(entropy) {}

SecureStorageStatus DataStorage::NotRouted(const char* operation) const {
    RyxLog(RyxLogError, mComponentName.c_str(), "%s: storage routing is not built yet", operation);
    return SecureStorageNotPerformed;
}

SecureStorageStatus DataStorage::SaveToUserStorage(const std::string&, const std::string&, const std::string&,
                                                   const StorageAttributes*, EncryptionEntropyBlob) {
    return NotRouted("SaveToUserStorage");
}

SecureStorageStatus DataStorage::GetFromUserStorage(const std::string&, const std::string&, std::string&,
                                                    StorageAttributes*, EncryptionEntropyBlob) {
    return NotRouted("GetFromUserStorage");
}

SecureStorageStatus DataStorage::DeleteFromUserStorage(const std::string&, const std::string&, bool) {
    return NotRouted("DeleteFromUserStorage");
}

SecureStorageStatus DataStorage::SaveToDeviceStorage(const std::string&, const std::string&, const std::string&,
                                                     const StorageAttributes*, EncryptionEntropyBlob) {
    return NotRouted("SaveToDeviceStorage");
}

SecureStorageStatus DataStorage::GetFromDeviceStorage(const std::string&, const std::string&, std::string&,
                                                      StorageAttributes*, EncryptionEntropyBlob) {
    return NotRouted("GetFromDeviceStorage");
}

SecureStorageStatus DataStorage::DeleteFromDeviceStorage(const std::string&, const std::string&, bool) {
    return NotRouted("DeleteFromDeviceStorage");
}

}  // namespace tarvo::ryx::internal
