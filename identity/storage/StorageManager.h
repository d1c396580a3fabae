#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "identity/frame/TarvoEndpointConfig.h"
#include "identity/storage/DataStorage.h"
#include "identity/telemetry/RyxIngestTypes.h"

namespace tarvo::ryx::internal {

// The typed front end of the SDK's secure storage: names each item of the
// sign-in road once (by service environment), stores it through a new
// router per operation, and caches the proxy credentials for the process.
// One short-lived object per request; values are never logged.
class StorageManager {
public:
    static const char* const kProxyUsernameService;  // "Tarvo Proxy Username"
    static const char* const kProxyPasswordService;  // "Tarvo Proxy Password"
    static const char* const kOSUserService;         // "Tarvo User OS Info"
    static const char* const kProxyUsernameKey;      // "Username"
    static const char* const kProxyPasswordKey;      // "Password"
    static const char* const kOSUserKey;             // "User OS Info"
    static const char* const kUserRecordKey;         // "User DT"
    static const char* const kUserProfileKey;        // "User Profile"

    // The operating mode changes none of the items.
    static std::unique_ptr<StorageManager> GetInstance(DataStorageExecutionMode mode, OperatingMode operatingMode);
    // Empties the proxy cache; always true.
    static bool ReInit();

    // With an empty user name the cache is emptied (the password ignored)
    // and, when persisting, both proxy items are deleted.
    SecureStorageStatus SetProxyCredentials(const std::string& userName, const std::string& password, bool persist);
    SecureStorageStatus GetProxyCredentials(std::string& userName, std::string& password);
    SecureStorageStatus SaveOSUserGuid(const std::string& identifier, EncryptionEntropyBlob entropy);
    SecureStorageStatus RemoveOSUserGuid();
    SecureStorageStatus SaveUserProfile(const std::string& record, EncryptionEntropyBlob entropy);
    SecureStorageStatus GetUserProfile(std::string& record, EncryptionEntropyBlob entropy);
    SecureStorageStatus RemoveUserProfile(bool flag);
    SecureStorageStatus SaveUserProfileInfo(const std::string& profile);
    SecureStorageStatus GetUserProfileInfo(std::string& profile);
    SecureStorageStatus RemoveUserProfileInfo();

    // The item names in force for this front end's environment.
    std::string UserRecordService() const;
    std::string UserProfileService() const;
    TarvoEnvironment GetEnvironment() const { return mEnvironment; }

    StorageManager(const StorageManager&) = delete;
    StorageManager& operator=(const StorageManager&) = delete;

private:
    explicit StorageManager(DataStorageExecutionMode mode);
    void SetConfigParams();
    std::unique_ptr<DataStorage> Router(EncryptionEntropyBlob entropy = {}) const;

    const std::string mComponentName = "StorageManager";
    DataStorageExecutionMode mExecutionMode;
    TarvoEnvironment mEnvironment = TarvoEnvironmentProduction;

    static std::string mProxyUsername;
    static std::string mProxyPassword;
    static std::mutex mProxyMutex;
};

}  // namespace tarvo::ryx::internal
