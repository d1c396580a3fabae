#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "identity/storage/DataStorage.h"

namespace Json {
class Value;
}

namespace tarvo::ryx::internal {

// The file store: secure items kept as files in the folder the SDK's
// processes share (the application group's container). One file per
// resource name holds the Base64 text of the value encrypted with the
// store's key; an attribute list is a companion item "<name>_ATTRIBUTES".
// The key takes no part in the file name: two keys under one resource name
// share one file. Every file access takes the file's own lock, so any
// thread may call at once.
//
// The process-wide object also owns two switches, read before every routed
// operation: whether the file store is in use, and whether the keychain
// stays in use beside it. Marker and flags files in the folder, the local
// flags file of the maker's program-data folder and the SDK's operating
// mode set them at construction and at every SetFsFlags.
class DataStorageFs {
public:
    static const char* const kComponentName;      // 13 characters
    static const char* const kSyncLockFolder;     // 12 characters
    static const char* const kAttributesSuffix;   // "_ATTRIBUTES"
    static const char* const kLegacyFallbackFile;  // "LEGACY_FALLBACK"
    static const char* const kCapabilityFile;      // ".CAPABILITY"
    static const char* const kLocalFlagsFile;      // "FS_FLAGS_LOCAL.CONFIG"
    static const char* const kServerFlagsFile;     // ".FS_FLAGS_SERVER.CONFIG"

    // Created on the first call (reading the switch files), then the same object.
    static DataStorageFs* GetInstance();
    // Deletes the process-wide object so that the next GetInstance reads the
    // switch files afresh: for the factory's reset and for tests, while no
    // operation is running.
    static void ResetInstance();

    // The folder path (ending with "/"), looked up on first use; empty while
    // the lookup fails, and the next use tries again.
    std::string GetFsStorageFolderLocation();
    // Looks the folder up; the lookup's status, with one telemetry event on failure.
    SecureStorageStatus SetFsStorageFolderLocation();
    // The item file; empty when the folder cannot be had or the resource
    // name is not a plain file name.
    std::string GetFilePath(const std::string& resourceName, const std::string& key);
    // "<folder>/<sync-lock folder>/<resource name>" of the process-wide
    // object, the sync-lock folder created when missing; empty as GetFilePath.
    std::string GetSyncLockFilePath(const std::string& resourceName);

    // Validated item operations, with the companion attribute item. A save
    // with attributes stores both files or neither; a read fills attributes
    // only when it is not null (pairs appended); a delete also removes a
    // left-over companion when the item is missing (still 8).
    SecureStorageStatus SaveItemToFsStorage(const std::string& resourceName, const std::string& key,
                                            const std::string& value, const StorageAttributes* attributes);
    SecureStorageStatus GetItemFromFsStorage(const std::string& resourceName, const std::string& key,
                                             std::string& value, StorageAttributes* attributes);
    SecureStorageStatus DeleteItemFromFsStorage(const std::string& resourceName, const std::string& key);

    // One file each, without the validator and without the companion; a
    // resource name that is not a plain file name is refused (5).
    SecureStorageStatus SaveItemToFsStorageImpl(const std::string& resourceName, const std::string& key,
                                                const std::string& value);
    SecureStorageStatus GetItemFromFsStorageImpl(const std::string& resourceName, const std::string& key,
                                                 std::string& value);
    SecureStorageStatus DeleteItemFromFsStorageImpl(const std::string& resourceName, const std::string& key);

    // The item file's modification time (whole seconds, as microseconds).
    // A failure leaves the system error number in error: 2 gives 8, 12
    // gives 6, 13 gives 9, 28 gives 7, any other 1.
    SecureStorageStatus GetLastModifiedTime(const std::string& resourceName, const std::string& key,
                                            std::chrono::microseconds& modified, long long& error);

    // The switches; atomic reads.
    bool IsFeatureSupported() const { return mFeatureSupported.load(); }
    bool IsLegacyStorageSupported() const { return mLegacyStorageSupported.load(); }
    // No effect once the store is locked off.
    void SetFeatureSupported(bool supported);
    void SetLegacyStorageSupported(bool supported);

    // Re-reads ".CAPABILITY" and the flags files. Flags only switch off:
    // the file store stays off for the process once a flag matched.
    void SetFsFlags();
    SecureStorageStatus SetLegacyStorageSupportedFromCapabilityFile();
    SecureStorageStatus SetFsFlagsFromConfigFile();
    // Either text may be empty. A list entry that is not a usable regular
    // expression is logged and counts as no match.
    void DeserializeAndSetFsFlags(const std::string& localFlags, const std::string& serverFlags);
    // Keeps the override of a server answer (every "x" read as a literal
    // dot) in the server flags file for the next SetFsFlags.
    void ProcessFsFlags(std::string serverFlags);
    static bool Deserialize(const std::string& json, Json::Value& out);
    SecureStorageStatus StoreFsFlags(std::string json);
    bool LegacyFallbackMarkerFileExists();

    ~DataStorageFs() = default;
    DataStorageFs(const DataStorageFs&) = delete;
    DataStorageFs& operator=(const DataStorageFs&) = delete;

private:
    DataStorageFs();

    // The folder under the object's lock; the lookup's status when it fails.
    SecureStorageStatus Folder(std::string& folder);
    SecureStorageStatus LookUpFolderLocked();
    // folder + name, for a name that is a plain file name; else status 5.
    SecureStorageStatus PathIn(const std::string& name, std::string& path);
    // Storage telemetry of one file access (nothing for 0 and 8).
    static void ReportItem(const std::string& item, SecureStorageStatus status, RyxIngestStorageOp op,
                           long long error, const std::string& message);
    // The version list of a flags member matches the library's version.
    bool FlagMatches(const std::string& versionList) const;

    std::string mFolder;
    std::mutex mFolderMutex;
    std::string mComponentName;
    std::atomic<bool> mFeatureSupported{true};
    std::atomic<bool> mLegacyStorageSupported{true};
    bool mFeatureLockedOff = false;
};

}  // namespace tarvo::ryx::internal
