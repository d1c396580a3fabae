#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvo::ryx::internal {

// The SDK library's own version, matched against version lists.
extern const char* const kRyxLibVersion;

// Keys of the machine-wide SDK configuration values. Key 1 switches
// sign-in in the system browser on; key 2 is one of the sign-in controller's switches.
enum RYXExternalConfigKeys : int32_t {
    RYXExternalConfigKeyExternalBrowserAuth = 1,
    RYXExternalConfigKeyControllerSwitch = 2,
    RYXExternalConfigKey3 = 3,
    RYXExternalConfigKey4 = 4,
    RYXExternalConfigKey5 = 5,
    RYXExternalConfigKey6 = 6,
    RYXExternalConfigKey7 = 7,
};

// The entry name of a key in the configuration property list; "" outside 1 to 7.
std::string ConvertEnumToString(RYXExternalConfigKeys key);

// The shared sign-in files below "<home>/Library/Application Support": the
// state folder, the sign-in state file and the status notification file,
// and the four words written into the status file.
struct RyxSharedFileNames {
    static const char* const kStateFolder;    // "Tarvo"
    static const char* const kStateFile;      // ".tarvosigninstatefile"
    static const char* const kStatusFile;     // ".tarvostatusnotification"
    static const char* const kSignedIn;       // "SIGNIN"
    static const char* const kSignedOut;      // "SIGNOUT"
    static const char* const kStatusChanged;  // "RENEW"
    static const char* const kHookOnly;       // "HOOKNOTIFY"
};

// The helper executable's module name, the switch file of the
// keychain-operation lock and the keychain-routing marker (both in the
// common configuration folder).
extern const char* const kRyxuModuleName;
extern const char* const kKcOpsSyncroFileName;  // "RyxKcOpsSyncroEnable.config"
extern const char* const kKeychainRouteMarkerName;

// Creates or truncates path (mode 0600 when created) and writes data; 1 when
// it cannot be opened, a symbolic link is at path or a write fails.
uint32_t CreateFileWithData(const std::string& data, const std::string& path);

// The helper executable below the maker's common-files folder, at the
// common-files module location, else at the alternative one; 1 and an empty
// path when neither holds a file.
uint32_t GetDefaultRyxuPath(std::string& path);
void GenerateModulePathFromCommonFilesPath(const std::string& moduleName, bool extra, std::string& path);
void GenerateModulePathFromAlternatePath(const std::string& moduleName, bool extra, std::string& path);

// The shared sign-in state file and the status file; both create the state
// folder when it is missing. 1 when the folder cannot be had.
uint32_t GetSSOFilePaths(std::vector<std::string>& paths);
uint32_t GetOZMStatusFilePaths(std::vector<std::string>& paths);

// The SDK's machine-wide common configuration folder (not created).
uint32_t GetOperatingConfigPath(std::string& path);
// True when the keychain-routing marker exists in the common configuration folder.
bool ShallKeychainRouteToRYXU();

// Replaces every occurrence of search, left to right; inserted text is not
// searched again. An empty search leaves text unchanged.
void FindAndReplaceAll(std::string& text, const std::string& search, const std::string& replacement);

// True when one element of the comma-separated list, read as an ECMAScript
// regular expression, matches the whole library version. An element that is
// not a regular expression, is longer than 1024 characters, holds a
// back-reference or a run of more than 9 digits throws std::regex_error to the caller.
bool IsRyxLibVersionMatch(const std::string& versionList);

// url with the query appended after "?", or "&" when a parameter follows
// its first "?"; an empty url stays empty.
std::string AppendQueryParamsToUrl(std::string url, std::string query);

}  // namespace tarvo::ryx::internal
