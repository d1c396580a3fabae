#include "identity/frame/RyxFileLocations.h"

#include <fcntl.h>
#include <unistd.h>

#include <regex>

#include "identity/platform/OSUtils.h"
#include "identity/platform/StringUtils.h"
#include "identity/storage/FileHandlingUtils.h"
#include "platform/FdIO.h"

namespace tarvo::ryx::internal {

const char* const kRyxLibVersion = "1.37.0.8";

const char* const RyxSharedFileNames::kStateFolder = "Tarvo";
const char* const RyxSharedFileNames::kStateFile = ".tarvosigninstatefile";
const char* const RyxSharedFileNames::kStatusFile = ".tarvostatusnotification";
const char* const RyxSharedFileNames::kSignedIn = "SIGNIN";
const char* const RyxSharedFileNames::kSignedOut = "SIGNOUT";
const char* const RyxSharedFileNames::kStatusChanged = "RENEW";
const char* const RyxSharedFileNames::kHookOnly = "HOOKNOTIFY";

const char* const kRyxuModuleName = "ryxu";
const char* const kKcOpsSyncroFileName = "RyxKcOpsSyncroEnable.config";
const char* const kKeychainRouteMarkerName = "RyxKcRouteToRyxu.config";

namespace {

constexpr const char* kOperatingConfigPart = "RYXCommon";
constexpr const char* kModuleSeparator = "/";
constexpr const char* kModuleExtraComponent = "Current";
// The regular-expression compiler recurses per nesting level: a huge element
// would overflow the stack. No version pattern comes near this length.
constexpr size_t kMaxVersionPattern = 1024;
// The compiler reads a repetition count or back-reference number into a long
// without an overflow check: longer digit runs are refused before it sees them.
constexpr size_t kMaxPatternDigits = 9;

bool hasLongDigitRun(const std::string& text) {
    size_t run = 0;
    for (const char c : text) {
        run = (c >= '0' && c <= '9') ? run + 1 : 0;
        if (run > kMaxPatternDigits) return true;
    }
    return false;
}

void appendModulePath(std::vector<std::string> components, const std::string& moduleName, bool extra,
                      std::string& path) {
    if (extra) components.emplace_back(kModuleExtraComponent);
    components.push_back(moduleName);
    for (size_t i = 0; i < components.size(); ++i) {
        if (i > 0) path += kModuleSeparator;
        path += components[i];
    }
}

// "<application data>/<state folder>", created when missing.
bool stateFolder(std::string& folder) {
    std::string appData;
    if (GetUserAppDataFolderPath(appData) != 0) return false;
    folder = appData + "/" + RyxSharedFileNames::kStateFolder;
    return FileHandlingUtils::CreateDirectoryPath(folder);
}

}  // namespace

std::string ConvertEnumToString(RYXExternalConfigKeys key) {
    switch (key) {
        case RYXExternalConfigKeyExternalBrowserAuth:
            return "RyxExternalBrowserAuth";
        case RYXExternalConfigKeyControllerSwitch:
            return "RyxSigninControllerSwitch";
        case RYXExternalConfigKey3:
            return "RyxConfigValue3";
        case RYXExternalConfigKey4:
            return "RyxConfigValue4";
        case RYXExternalConfigKey5:
            return "RyxConfigValue5";
        case RYXExternalConfigKey6:
            return "RyxConfigValue6";
        case RYXExternalConfigKey7:
            return "RyxConfigValue7";
    }
    return std::string();
}

uint32_t CreateFileWithData(const std::string& data, const std::string& path) {
    // Never through a link: root processes write these into the user's folders.
    platform::OwnedFd fd(OpenOrCreateFile(path, O_WRONLY, 0600));
    if (fd.get() < 0 || ::ftruncate(fd.get(), 0) != 0) return 1;
    if (!platform::WriteAll(fd.get(), data.data(), data.size())) return 1;
    return ::close(fd.release()) == 0 ? 0 : 1;
}

void GenerateModulePathFromCommonFilesPath(const std::string& moduleName, bool extra, std::string& path) {
    appendModulePath({"RYX", "RYXU"}, moduleName, extra, path);
}

void GenerateModulePathFromAlternatePath(const std::string& moduleName, bool extra, std::string& path) {
    appendModulePath({"RYX", "Helpers", "RYXU"}, moduleName, extra, path);
}

uint32_t GetDefaultRyxuPath(std::string& path) {
    std::string common;
    const uint32_t status = GetPathTillCommonFilesTarvo(common);
    if (status != 0) {
        path.clear();
        return status;
    }
    path = common;
    GenerateModulePathFromCommonFilesPath(kRyxuModuleName, false, path);
    if (FileExistsAtPath(path) == 0) return 0;
    path = common;
    GenerateModulePathFromAlternatePath(kRyxuModuleName, false, path);
    if (FileExistsAtPath(path) == 0) return 0;
    path.clear();
    return 1;
}

uint32_t GetSSOFilePaths(std::vector<std::string>& paths) {
    std::string folder;
    if (!stateFolder(folder)) return 1;
    paths.push_back(folder + "/" + RyxSharedFileNames::kStateFile);
    return 0;
}

uint32_t GetOZMStatusFilePaths(std::vector<std::string>& paths) {
    std::string folder;
    if (!stateFolder(folder)) return 1;
    paths.push_back(folder + "/" + RyxSharedFileNames::kStatusFile);
    return 0;
}

uint32_t GetOperatingConfigPath(std::string& path) {
    const uint32_t status = GetPathTillProgramDataTarvo(path);
    if (status == 0) path += kOperatingConfigPart;
    return status;
}

bool ShallKeychainRouteToRYXU() {
    std::string folder;
    if (GetOperatingConfigPath(folder) != 0) return false;
    return FileExistsAtPath(folder + "/" + kKeychainRouteMarkerName) == 0;
}

void FindAndReplaceAll(std::string& text, const std::string& search, const std::string& replacement) {
    if (search.empty()) return;
    for (size_t at = text.find(search); at != std::string::npos;
         at = text.find(search, at + replacement.size())) {
        text.replace(at, search.size(), replacement);
    }
}

bool IsRyxLibVersionMatch(const std::string& versionList) {
    if (versionList.empty()) return false;
    for (const std::string& element : StringUtils::Split(versionList, ",")) {
        if (element.size() > kMaxVersionPattern)
            throw std::regex_error(std::regex_constants::error_complexity);
        if (hasLongDigitRun(element)) throw std::regex_error(std::regex_constants::error_badbrace);
        // Matched without backtracking (libstdc++'s polynomial mode): stacked
        // quantifiers would otherwise take exponential time even on this short
        // version. A back-reference, which that mode cannot match, is refused.
        const std::regex pattern(element, std::regex::ECMAScript | std::regex_constants::__polynomial);
        if (std::regex_match(kRyxLibVersion, pattern)) return true;
    }
    return false;
}

std::string AppendQueryParamsToUrl(std::string url, std::string query) {
    if (url.empty()) return url;
    const size_t mark = url.find('?');
    if (mark == std::string::npos) {
        url += "?";
    } else if (mark + 1 < url.size()) {
        url += "&";
    }
    url += query;
    return url;
}

}  // namespace tarvo::ryx::internal
