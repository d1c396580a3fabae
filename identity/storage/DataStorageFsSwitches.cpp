/*
 * Decides whether the file store is used and whether the keychain stays in use beside it.
 * Construction applies the fallback marker and the operating mode, which lock the file store off,
 * then the capability file and the flags files; SetFsFlags repeats the last two. The capability
 * file has to come before the flags files, because it can switch the keychain on again and would
 * undo a full-enable match. A server answer takes a longer way: ProcessFsFlags rewrites its
 * override and stores it in a file, and a later reading of the flags files applies it.
 */
#include <json/json.h>

#include <exception>
#include <memory>
#include <sstream>

#include "identity/frame/RYXLibFactory.h"
#include "identity/frame/RyxFileLocations.h"
#include "identity/frame/RyxLog.h"
#include "identity/platform/OSUtils.h"
#include "identity/platform/StringUtils.h"
#include "identity/storage/DataStorageFs.h"
#include "identity/storage/FileHandlingUtils.h"
#include "identity/storage/FileHandlingUtilsWithLocking.h"

namespace tarvo::ryx::internal {

const char* const DataStorageFs::kLegacyFallbackFile = "LEGACY_FALLBACK";
const char* const DataStorageFs::kCapabilityFile = ".CAPABILITY";
const char* const DataStorageFs::kLocalFlagsFile = "FS_FLAGS_LOCAL.CONFIG";
const char* const DataStorageFs::kServerFlagsFile = ".FS_FLAGS_SERVER.CONFIG";

namespace {

constexpr const char* kOverrideMember = "MAC_FS_OVERRIDE";
constexpr const char* kFullEnableMember = "MAC_FS_FULL_ENABLE";
constexpr const char* kConfigItem = "Config";
constexpr const char* kProgramDataFolder = "RYX";

std::mutex g_instanceMutex;
// Built on first use. Callers must hold g_instanceMutex, since the pointer is both read and
// replaced through this reference.
std::unique_ptr<DataStorageFs>& Instance() {
    static std::unique_ptr<DataStorageFs> instance;
    return instance;
}

// A member as text: a number or a boolean in its text form; a missing
// member, an array or an object counts as empty.
std::string MemberText(const Json::Value& root, const char* name) {
    // JsonCpp does not allow a lookup by name on an array or a plain value, so valid JSON such as
    // "[1]" has to be turned away first.
    if (!root.isObject()) return "";
    const Json::Value& member = root[name];
    if (member.isArray() || member.isObject()) return "";
    // A missing member arrives here as a null value, whose text is empty; true becomes "true".
    return member.asString();
}

bool OperatingModeLocksStoreOff() {
    const std::optional<OperatingMode> mode = RYXLibFactory::GetInstance()->GetOperatingMode();
    // Without a known mode the store is left as it is.
    return mode && (*mode == 2 || *mode == 3 || *mode == 4);
}

}  // namespace

DataStorageFs* DataStorageFs::GetInstance() {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    // Created under the lock, so threads making the first call together get the same object, with
    // its switches already set.
    if (!Instance()) Instance().reset(new DataStorageFs());
    return Instance().get();
}

void DataStorageFs::ResetInstance() {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    // Pointers obtained from GetInstance earlier dangle from here on and must be fetched again.
    Instance().reset();
}

DataStorageFs::DataStorageFs() : mComponentName(kComponentName) {
    if (LegacyFallbackMarkerFileExists()) {
        mFeatureSupported = false;
        // From here on SetFeatureSupported is ignored, so neither a caller nor a flags file can
        // change the switch during this object's life.
        mFeatureLockedOff = true;
        RyxLog(RyxLogInfo, kComponentName, "Fallback marker found: file store off");
    }
    if (OperatingModeLocksStoreOff()) {
        mFeatureSupported = false;
        mFeatureLockedOff = true;
        RyxLog(RyxLogInfo, kComponentName, "Operating mode: file store off");
    }
    RyxLog(RyxLogInfo, kComponentName, "File store in use: %d", mFeatureSupported.load() ? 1 : 0);
    SetLegacyStorageSupportedFromCapabilityFile();
    SetFsFlagsFromConfigFile();
}

bool DataStorageFs::LegacyFallbackMarkerFileExists() {
    std::string path;
    // When the folder cannot be had, the marker counts as absent and does not lock the store.
    return PathIn(kLegacyFallbackFile, path) == SecureStorageSuccess && FileHandlingUtils::FileExistsAtPath(path);
}

void DataStorageFs::SetFeatureSupported(bool supported) {
    // The lock turns away both values, not just true; the switch is already false whenever the
    // lock is set.
    if (mFeatureLockedOff) {
        RyxLog(RyxLogInfo, kComponentName, "The file store is locked off");
        return;
    }
    mFeatureSupported = supported;
    RyxLog(RyxLogInfo, kComponentName, "File store in use: %d", supported ? 1 : 0);
}

void DataStorageFs::SetLegacyStorageSupported(bool supported) {
    mLegacyStorageSupported = supported;
    RyxLog(RyxLogInfo, kComponentName, "Keychain storage in use: %d", supported ? 1 : 0);
}

void DataStorageFs::SetFsFlags() {
    // Must stay ahead of the flags files: with no capability file this call sets the keychain
    // switch to true, and a full-enable match may then set it to false.
    SetLegacyStorageSupportedFromCapabilityFile();
    SetFsFlagsFromConfigFile();
}

// Sets the keychain switch from the file's leading integer: 2 switches the keychain off, any other
// content leaves it on. A failure other than a missing file, such as a folder that cannot be had,
// does not touch the switch.
SecureStorageStatus DataStorageFs::SetLegacyStorageSupportedFromCapabilityFile() {
    std::string path;
    long long error = 0;
    SecureStorageStatus status = PathIn(kCapabilityFile, path);
    if (status == SecureStorageSuccess) {
        std::string content;
        status = FileHandlingUtilsWithLocking::ReadFile(path, content, error);
        if (status == SecureStorageItemNotFound) {
            // A missing file is the ordinary case and means the keychain stays in use; ReportItem
            // sends nothing for it.
            SetLegacyStorageSupported(true);
        } else if (status == SecureStorageSuccess) {
            // Read as a text stream reads an integer: "2", " 2\n" and "02" are 2.
            std::istringstream stream(content);
            long long capability = 0;
            // An empty or non-numeric text fails the extraction and gives true. Only the leading
            // number counts, so "2 abc" also switches the keychain off, while "3" does not.
            SetLegacyStorageSupported(!((stream >> capability) && capability == 2));
        }
    }
    RyxLog(RyxLogInfo, kComponentName, "Capability file: %s", SecureStorageStatusToString(status).c_str());
    ReportItem(kConfigItem, status, RyxIngestStorageOpGet, error, path);
    return status;
}

// Gathers both flags texts and applies them in one call. A missing file is no failure and yields
// an empty text. A file that exists but cannot be read sets the returned status without stopping
// the other; when both fail, the server file's status is returned.
SecureStorageStatus DataStorageFs::SetFsFlagsFromConfigFile() {
    SecureStorageStatus result = SecureStorageSuccess;
    long long error = 0;

    std::string localPath;
    // The copy in the store's folder takes precedence; the program-data folder is tried only when
    // that copy is absent or the store's folder cannot be had.
    if (PathIn(kLocalFlagsFile, localPath) != SecureStorageSuccess || !FileHandlingUtils::FileExistsAtPath(localPath)) {
        localPath.clear();
        std::string programData;
        std::string machinePath;
        if (GetPathTillProgramDataTarvo(programData) == 0 && StringUtils::UTF8ToNative(programData, machinePath) &&
            FileHandlingUtils::AppendPath(machinePath, kProgramDataFolder) &&
            FileHandlingUtils::AppendPath(machinePath, kLocalFlagsFile) &&
            FileHandlingUtils::FileExistsAtPath(machinePath)) {
            localPath = machinePath;
        }
    }
    std::string localText;
    if (!localPath.empty()) {
        const SecureStorageStatus status = FileHandlingUtilsWithLocking::ReadFile(localPath, localText, error);
        if (status != SecureStorageSuccess) {
            result = status;
            // Drops whatever a failed read may have left, so a partial text is never parsed.
            localText.clear();
        }
    }

    std::string serverPath;
    std::string serverText;
    if (PathIn(kServerFlagsFile, serverPath) == SecureStorageSuccess &&
        FileHandlingUtils::FileExistsAtPath(serverPath)) {
        const SecureStorageStatus status = FileHandlingUtilsWithLocking::ReadFile(serverPath, serverText, error);
        if (status != SecureStorageSuccess) {
            result = status;
            serverText.clear();
        }
    }

    DeserializeAndSetFsFlags(localText, serverText);
    RyxLog(RyxLogInfo, kComponentName, "Flags files: %s", SecureStorageStatusToString(result).c_str());
    ReportItem(kConfigItem, result, RyxIngestStorageOpGet, error, serverPath);
    return result;
}

// True when at least one entry of the comma-separated list matches. The comma always separates, so
// a pattern cannot contain one: "1.{1,2}" would be tried as "1.{1" and "2}".
bool DataStorageFs::FlagMatches(const std::string& versionList) const {
    // Entry by entry, so that one broken pattern neither hides the others
    // nor lets an exception out of the switches' readers.
    for (const std::string& entry : StringUtils::Split(versionList, ",")) {
        try {
            if (IsRyxLibVersionMatch(entry)) return true;
        } catch (const std::exception& e) {
            RyxLog(RyxLogError, kComponentName, "A flags entry is not a usable pattern: %s", e.what());
        }
    }
    return false;
}

void DataStorageFs::DeserializeAndSetFsFlags(const std::string& localFlags, const std::string& serverFlags) {
    // These stay empty when a text is missing or not JSON, and an empty list is never tried
    // against the version.
    std::string localOverride;
    std::string fullEnable;
    std::string serverOverride;
    Json::Value root;
    if (!localFlags.empty() && Deserialize(localFlags, root)) {
        localOverride = MemberText(root, kOverrideMember);
        fullEnable = MemberText(root, kFullEnableMember);
    }
    // Starts the server text from an empty document, so no member of the local one can be taken
    // for the server's.
    root = Json::Value();
    // Only the override is taken from the server; a full-enable member has an effect in the local
    // file alone.
    if (!serverFlags.empty() && Deserialize(serverFlags, root)) serverOverride = MemberText(root, kOverrideMember);

    // The first match wins; nothing here switches a flag on.
    if (!localOverride.empty() && FlagMatches(localOverride)) {
        SetFeatureSupported(false);
    } else if (!serverOverride.empty() && FlagMatches(serverOverride)) {
        SetFeatureSupported(false);
    } else if (!fullEnable.empty() && FlagMatches(fullEnable)) {
        // Reached only when no override matched, so a single call never switches off both stores.
        SetLegacyStorageSupported(false);
    }
}

void DataStorageFs::ProcessFsFlags(std::string serverFlags) {
    if (mFeatureLockedOff) {
        RyxLog(RyxLogDebug, kComponentName, "The file store is locked off: server flags not kept");
        return;
    }
    // Nothing usable to keep, so a file stored earlier remains as it is; the same goes for an
    // answer without the override member. An override that is present but empty is still written.
    if (serverFlags.empty() || StringUtils::CompareStr(serverFlags, "null")) return;
    Json::Value root;
    if (!Deserialize(serverFlags, root) || !root.isObject() || !root.isMember(kOverrideMember)) return;
    // The server writes a literal dot of the version pattern as "x".
    std::string versions = MemberText(root, kOverrideMember);
    // "1x10x.*" becomes "1\.10\..*", where each former "x" matches only a real dot. Every "x" is
    // replaced, so a pattern from the server cannot use that letter for anything else.
    FindAndReplaceAll(versions, "x", "\\.");
    // A new object carries the override alone, so other members of the answer are not stored. The
    // writer escapes the backslashes, and parsing the file later restores them.
    Json::Value flags(Json::objectValue);
    flags[kOverrideMember] = versions;
    StoreFsFlags(Json::writeString(Json::StreamWriterBuilder(), flags));
}

bool DataStorageFs::Deserialize(const std::string& json, Json::Value& out) {
    RyxLog(RyxLogDebug, kComponentName, "Flags text: %s", json.c_str());
    // JsonCpp reports most bad text through the return value but throws on text nested too deeply;
    // both end as false here.
    try {
        std::string errors;
        const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
        if (!reader->parse(json.data(), json.data() + json.size(), &out, &errors)) {
            RyxLog(RyxLogError, kComponentName, "Flags text is not JSON: %s", errors.c_str());
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        RyxLog(RyxLogError, kComponentName, "Flags text could not be read: %s", e.what());
        return false;
    }
}

// Stores the text for a later reading and leaves the current switches alone. ProcessFsFlags
// ignores the status, so a failed write shows only in the log and in telemetry.
SecureStorageStatus DataStorageFs::StoreFsFlags(std::string json) {
    std::string path;
    long long error = 0;
    SecureStorageStatus status = PathIn(kServerFlagsFile, path);
    if (status == SecureStorageSuccess) status = FileHandlingUtilsWithLocking::WriteFile(path, json, error);
    RyxLog(RyxLogInfo, kComponentName, "Server flags kept: %s", SecureStorageStatusToString(status).c_str());
    ReportItem(kConfigItem, status, RyxIngestStorageOpSave, error, path);
    return status;
}

}  // namespace tarvo::ryx::internal
