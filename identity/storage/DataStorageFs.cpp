/*
 * Keeps each item as one file of encrypted Base64 text. The public save, read and delete first run
 * the validator, then hand one file at a time to the matching Impl method, once for the item and
 * once more for its attribute companion. An Impl method turns the resource name into a path
 * through PathIn, which refuses names that would leave the folder, and then works on the file
 * through the locking helpers. The folder path is the state these calls share: Folder looks it up
 * on first need under mFolderMutex and hands out copies. Failures travel back as a status, and
 * ReportItem sends them to telemetry on the way.
 */
#include "identity/storage/DataStorageFs.h"

#include <cerrno>
#include <system_error>

#include "identity/frame/RyxDeploymentSettings.h"
#include "identity/frame/RyxLog.h"
#include "identity/frame/SecureClock.h"
#include "identity/platform/CryptoUtility.h"
#include "identity/platform/DataEncryption.h"
#include "identity/platform/OSUtils.h"
#include "identity/platform/StringUtils.h"
#include "identity/storage/DataStorageDataValidator.h"
#include "identity/storage/FileHandlingUtils.h"
#include "identity/storage/FileHandlingUtilsWithLocking.h"
#include "identity/telemetry/RyxIngestSubmitters.h"

namespace tarvo::ryx::internal {

const char* const DataStorageFs::kComponentName = "DataStorageFs";
const char* const DataStorageFs::kSyncLockFolder = ".FsSyncLocks";
const char* const DataStorageFs::kAttributesSuffix = "_ATTRIBUTES";

namespace {

// Sent with a failed folder lookup, which concerns no single item and therefore bypasses
// ReportItem.
constexpr int32_t kFolderFailureCategory = 400;
constexpr RyxStatusCode kFolderFailureStatus = RyxGenericFailure;

using Clock = std::chrono::steady_clock;

// Clock is the steady clock, so a change of the system time during an operation cannot distort or
// negate the logged duration.
long long MicrosecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
}

// A failure without a system error number, such as a failed decryption, is sent as "-1"; error 13
// is sent as "13".
std::string ErrorText(long long error) { return error != 0 ? std::to_string(error) : "-1"; }

// Resource names reach here from requests; one that is not a plain file
// name would put the item outside the folder.
bool IsPlainFileName(const std::string& name) {
    // "." and ".." are excluded by name because they contain no separator and yet name the folder
    // itself and its parent.
    return !name.empty() && name != "." && name != ".." && FileHandlingUtils::IsFileName(name);
}

// Read afresh for each encryption and decryption. A save and a later read must see the same
// setting, or the read cannot recover the value.
std::string StoreKey() { return RyxDeploymentSettings::get(RyxDeploymentSettings::kFileStoreKey); }

}  // namespace

void DataStorageFs::ReportItem(const std::string& item, SecureStorageStatus status, RyxIngestStorageOp op,
                               long long error, const std::string& message) {
    // A missing item is an ordinary answer to a read or delete, so it is kept out of the failure
    // telemetry just as success is.
    if (status == SecureStorageSuccess || status == SecureStorageItemNotFound) return;
    std::string detail = SecureStorageStatusToString(status);
    if (!message.empty()) detail += "|" + message;
    // Adds the system's own text for the number; with error 0 there is nothing to describe and the
    // part is left out.
    if (error != 0) detail += "|desc:" + std::system_category().message(static_cast<int>(error));
    RyxIngestStorageEvent::SubmitEvent(item, op, ErrorText(error), true, detail,
                                       RyxIngestStorageParams(RyxStorageLocationFileStore), false);
}

std::string DataStorageFs::GetFsStorageFolderLocation() {
    std::string folder;
    // The status can be dropped because Folder writes the string only on success, so a failure
    // returns it empty.
    Folder(folder);
    return folder;
}

// Looks up again even when a folder is already known. A failed lookup leaves the earlier folder in
// place, since mFolder is assigned only on success.
SecureStorageStatus DataStorageFs::SetFsStorageFolderLocation() {
    std::lock_guard<std::mutex> lock(mFolderMutex);
    return LookUpFolderLocked();
}

// The lock is held across the lookup, so threads arriving together on first use wait for one
// lookup instead of each starting their own. A failure is not remembered: mFolder stays empty and
// the next call tries again.
SecureStorageStatus DataStorageFs::Folder(std::string& folder) {
    std::lock_guard<std::mutex> lock(mFolderMutex);
    if (mFolder.empty()) {
        // The mutex is not recursive, so this must be the Locked variant;
        // SetFsStorageFolderLocation would lock it a second time.
        const SecureStorageStatus status = LookUpFolderLocked();
        if (status != SecureStorageSuccess) return status;
    }
    // Callers get a copy and build their paths on it outside the lock, unaffected by a later
    // lookup.
    folder = mFolder;
    return SecureStorageSuccess;
}

// The caller must hold mFolderMutex, because mFolder is written here without locking.
SecureStorageStatus DataStorageFs::LookUpFolderLocked() {
    long long error = 0;
    std::string errorText;
    std::string folder;
    // The qualified name is needed: inside the class the plain name finds the member without
    // parameters, which hides the free function.
    const uint32_t result = ::tarvo::ryx::internal::GetFsStorageFolderLocation(folder, error, errorText);
    if (result == 0 && !folder.empty()) {
        mFolder = folder;
        return SecureStorageSuccess;
    }
    // A lookup that answers 0 without a folder is a failure too: an empty
    // folder would put the items in the working folder.
    const auto status = result != 0 ? static_cast<SecureStorageStatus>(result) : SecureStorageOsError;
    RyxLog(RyxLogError, kComponentName, "The file-store folder is not available, error %lld: %s", error,
           errorText.c_str());
    const std::string detail =
        SecureStorageStatusToString(status) + "|" + "Failed in SetFsStorageFolderLocation" + "|" + errorText;
    RyxIngestStorageEvent::SubmitEvent(RyxIngestEventSubCategory(kFolderFailureCategory), kFolderFailureStatus,
                                       ErrorText(error), detail, RyxIngestEventTypeFailure, 1,
                                       RyxIngestStorageParams(RyxStorageLocationFileStore), false);
    return status;
}

// Every item path is built here, so the name check cannot be bypassed by the Impl methods, which
// run without the validator. The name is checked before the folder is looked up, and path is left
// untouched on any failure.
SecureStorageStatus DataStorageFs::PathIn(const std::string& name, std::string& path) {
    if (!IsPlainFileName(name)) {
        RyxLog(RyxLogError, kComponentName, "A resource name that is not a file name is refused");
        return SecureStorageInvalidInput;
    }
    std::string folder;
    const SecureStorageStatus status = Folder(folder);
    if (status != SecureStorageSuccess) return status;
    // Appends to the local copy; the remembered folder never gains a file name.
    if (!FileHandlingUtils::AppendPath(folder, name)) return SecureStorageInvalidInput;
    path = folder;
    return SecureStorageSuccess;
}

std::string DataStorageFs::GetFilePath(const std::string& resourceName, const std::string& /*key*/) {
    std::string path;
    // On refusal or a failed lookup path stays as constructed, which gives the empty result.
    PathIn(resourceName, path);
    return path;
}

std::string DataStorageFs::GetSyncLockFilePath(const std::string& resourceName) {
    std::string folder;
    // The lock folder's own name passes through PathIn like an item name, so it ends up directly
    // inside the store's folder.
    if (GetInstance()->PathIn(kSyncLockFolder, folder) != SecureStorageSuccess) return "";
    // Runs on every call, so a lock folder removed in the meantime is created again.
    if (!FileHandlingUtils::CreateDirectoryPath(folder)) {
        RyxLog(RyxLogError, kComponentName, "The sync-lock folder cannot be created");
        return "";
    }
    std::string path = folder;
    // PathIn has checked only the lock folder's name, so the resource name needs its own check
    // here. A refused name gives an empty path although the folder may just have been created.
    if (!IsPlainFileName(resourceName) || !FileHandlingUtils::AppendPath(path, resourceName)) return "";
    return path;
}

SecureStorageStatus DataStorageFs::SaveItemToFsStorage(const std::string& resourceName, const std::string& key,
                                                       const std::string& value,
                                                       const StorageAttributes* attributes) {
    // Taken before validation, so the logged time covers refused requests too.
    const Clock::time_point start = Clock::now();
    SecureStorageStatus status = SecureStorageInvalidInput;
    if (!DataStorageDataValidator::ValidateDataKey(key) ||
        !DataStorageDataValidator::ValidateDataResourceName(resourceName) ||
        !DataStorageDataValidator::ValidateAttributes(attributes) ||
        !DataStorageDataValidator::ValidateFsDataLength(value)) {
        RyxLog(RyxLogError, kComponentName, "Save of %s refused by the validator", key.c_str());
    } else {
        status = SaveItemToFsStorageImpl(resourceName, key, value);
        // A null list writes no companion. The companion is written only after the item itself has
        // been stored, so a failed item save leaves nothing to undo.
        if (attributes && status == SecureStorageSuccess) {
            // The suffix adds 11 bytes, which lowers the usable lengths when attributes are given:
            // 244 bytes for a resource name under the limit of 255, and 502 for a key under 513. A
            // resource name of 250 bytes is accepted without attributes, but with them the
            // companion name has 261 bytes, is refused, and the item just written is deleted
            // again.
            const std::string companionName = resourceName + kAttributesSuffix;
            const std::string companionKey = key + kAttributesSuffix;
            if (!DataStorageDataValidator::ValidateDataResourceName(companionName) ||
                !DataStorageDataValidator::ValidateDataKey(companionKey)) {
                RyxLog(RyxLogError, kComponentName, "The attribute item's names of %s are refused", key.c_str());
                status = SecureStorageInvalidInput;
            } else {
                std::string query;
                StringUtils::ConvertPairVectorToQueryString(attributes, query);
                // Goes to the Impl method directly, so the companion does not get a companion of
                // its own.
                status = SaveItemToFsStorageImpl(companionName, companionKey, query);
            }
            // Both files or neither.
            if (status != SecureStorageSuccess) DeleteItemFromFsStorage(resourceName, key);
        }
    }
    RyxLog(RyxLogDebug, kComponentName, "Save of %s took %lld us", key.c_str(), MicrosecondsSince(start));
    return status;
}

SecureStorageStatus DataStorageFs::SaveItemToFsStorageImpl(const std::string& resourceName, const std::string& key,
                                                           const std::string& value) {
    std::string path;
    SecureStorageStatus status = PathIn(resourceName, path);
    if (status != SecureStorageSuccess) return status;
    long long error = 0;
    std::string cipher;
    // On failure nothing is written and error stays 0, so the event carries "-1" and no system
    // text.
    if (EncryptDataWithKeyV2(value, StoreKey(), false, cipher, RYXEncryptionAES) != 0) {
        status = SecureStorageEncryptionFailed;
    } else {
        // Cipher bytes can have any value, zero included; Base64 makes them plain text at the cost
        // of a third more size, for example 48 bytes become 64 characters.
        const std::string text =
            CryptoUtility().Base64Encode(reinterpret_cast<const unsigned char*>(cipher.data()),
                                         static_cast<unsigned int>(cipher.size()));
        status = FileHandlingUtilsWithLocking::WriteFile(path, text, error);
    }
    RyxLog(RyxLogInfo, kComponentName, "Saved %s: %s", key.c_str(), SecureStorageStatusToString(status).c_str());
    ReportItem(key, status, RyxIngestStorageOpSave, error, "");
    return status;
}

SecureStorageStatus DataStorageFs::GetItemFromFsStorage(const std::string& resourceName, const std::string& key,
                                                        std::string& value, StorageAttributes* attributes) {
    const Clock::time_point start = Clock::now();
    SecureStorageStatus status = SecureStorageInvalidInput;
    if (!DataStorageDataValidator::ValidateDataResourceName(resourceName) ||
        !DataStorageDataValidator::ValidateDataKey(key)) {
        RyxLog(RyxLogError, kComponentName, "Read of %s refused by the validator", key.c_str());
    } else {
        status = GetItemFromFsStorageImpl(resourceName, key, value);
        if (attributes && status == SecureStorageSuccess) {
            std::string query;
            // The companion's status does not reach the caller: an item without readable
            // attributes is still a successful read, and the list is then left as it was passed
            // in.
            if (GetItemFromFsStorageImpl(resourceName + kAttributesSuffix, key + kAttributesSuffix, query) ==
                SecureStorageSuccess) {
                StringUtils::ConvertQueryStringToDecodedPairs(query, attributes);
            }
        }
    }
    RyxLog(RyxLogDebug, kComponentName, "Read of %s took %lld us", key.c_str(), MicrosecondsSince(start));
    return status;
}

SecureStorageStatus DataStorageFs::GetItemFromFsStorageImpl(const std::string& resourceName, const std::string& key,
                                                            std::string& value) {
    std::string path;
    SecureStorageStatus status = PathIn(resourceName, path);
    if (status != SecureStorageSuccess) return status;
    // Stays 0 when the file is read but its content cannot be decrypted, which separates that case
    // in telemetry from a file access error.
    long long error = 0;
    std::string text;
    status = FileHandlingUtilsWithLocking::ReadFile(path, text, error);
    if (status == SecureStorageSuccess) {
        // The decoding step gives no status of its own, so damaged text can only show up as a
        // failed decryption.
        const std::string cipher = CryptoUtility().Base64Decode(text);
        if (DecryptDataWithKeyV2(cipher, StoreKey(), false, value, RYXEncryptionAES) != 0) {
            status = SecureStorageDecryptionFailed;
        }
    }
    RyxLog(RyxLogInfo, kComponentName, "Read %s: %s", key.c_str(), SecureStorageStatusToString(status).c_str());
    ReportItem(key, status, RyxIngestStorageOpGet, error, "");
    return status;
}

SecureStorageStatus DataStorageFs::DeleteItemFromFsStorage(const std::string& resourceName, const std::string& key) {
    const Clock::time_point start = Clock::now();
    SecureStorageStatus status = SecureStorageInvalidInput;
    if (!DataStorageDataValidator::ValidateDataResourceName(resourceName) ||
        !DataStorageDataValidator::ValidateDataKey(key)) {
        RyxLog(RyxLogError, kComponentName, "Delete of %s refused by the validator", key.c_str());
    } else {
        status = DeleteItemFromFsStorageImpl(resourceName, key);
        // A missing item still leads to the companion, which may have been left behind. Any other
        // failure stops here, so an item that could not be deleted keeps its attributes.
        if (status == SecureStorageSuccess || status == SecureStorageItemNotFound) {
            // The result is ignored on purpose: most callers' view of the delete is the item's
            // status, and an item saved without attributes has no companion to remove.
            DeleteItemFromFsStorageImpl(resourceName + kAttributesSuffix, key + kAttributesSuffix);
        }
    }
    RyxLog(RyxLogDebug, kComponentName, "Delete of %s took %lld us", key.c_str(), MicrosecondsSince(start));
    return status;
}

SecureStorageStatus DataStorageFs::DeleteItemFromFsStorageImpl(const std::string& resourceName,
                                                               const std::string& key) {
    std::string path;
    SecureStorageStatus status = PathIn(resourceName, path);
    if (status != SecureStorageSuccess) return status;
    long long error = 0;
    status = FileHandlingUtilsWithLocking::RemoveFile(path, error);
    RyxLog(RyxLogInfo, kComponentName, "Deleted %s: %s", key.c_str(), SecureStorageStatusToString(status).c_str());
    ReportItem(key, status, RyxIngestStorageOpDelete, error, "");
    return status;
}

// Runs without the validator; PathIn is the only check on the resource name, and the key serves
// the log line alone. modified is meaningful only on success, and error is written only when the
// file's time cannot be read.
SecureStorageStatus DataStorageFs::GetLastModifiedTime(const std::string& resourceName, const std::string& key,
                                                       std::chrono::microseconds& modified, long long& error) {
    std::string path;
    const SecureStorageStatus status = PathIn(resourceName, path);
    if (status != SecureStorageSuccess) return status;
    long seconds = 0;
    // Cleared so that a value left by an earlier call is not taken for the cause when the helper
    // fails without setting errno.
    errno = 0;
    if (FileHandlingUtils::GetFileLastModifiedTime(path, seconds)) {
        std::string text;
        // The text is in milliseconds: 1700000000 seconds become "1700000000000". Widening before
        // the multiplication avoids an overflow where long has 32 bits.
        StringUtils::UTF8ToNative(std::to_string(static_cast<long long>(seconds) * 1000), text);
        return SecureClock::ConvertStringToDuration(text, modified) ? SecureStorageSuccess
                                                                    : SecureStorageConversionFailed;
    }
    // Copied before logging, which may itself change errno. When errno is still 0, EINVAL stands
    // in, and the switch below turns it into SecureStorageOsError.
    error = errno != 0 ? errno : EINVAL;
    RyxLog(RyxLogInfo, kComponentName, "No modification time of %s, error %lld", key.c_str(), error);
    switch (error) {
        case ENOENT:
            return SecureStorageItemNotFound;
        case ENOMEM:
            return SecureStorageOutOfResources;
        case EACCES:
            return SecureStorageAccessDenied;
        case ENOSPC:
            return SecureStorageCapacityError;
        default:
            return SecureStorageOsError;
    }
}

}  // namespace tarvo::ryx::internal
