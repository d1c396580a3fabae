#include <algorithm>

#include "identity/frame/RYXConfigSettings.h"
#include "identity/frame/RYXLibFactory.h"
#include "identity/frame/TarvoEndpointConfig.h"
#include "identity/net/HttpRequest.h"
#include "identity/platform/OSUtils.h"
#include "identity/platform/StringUtils.h"
#include "identity/storage/FileHandlingUtils.h"
#include "identity/storage/StorageManager.h"
#include "signin/RyxLogFileAccess.h"
#include "signin/RyxService.h"

namespace tarvo::ryxcontroller {

namespace {

namespace ri = ryx::internal;

constexpr const char* kLogFileEnding = ".log";
constexpr int kPostLogTimeoutSeconds = 60;
constexpr int kNoRequestStatus = 16;

// Which names a list takes in one folder, for the configured application.
enum class LogFileSet { CurrentVersion, AllVersions };

std::vector<std::string> PatternsOf(LogFileSet set, const ri::RYXConfigSettings& settings) {
    std::vector<std::string> patterns;
    for (const char* prefix : RyxService::kLogFilePrefixes) {
        if (set == LogFileSet::CurrentVersion)
            patterns.push_back(prefix + settings.GetRYXAppId() + settings.GetAppVersion() + " *");
        else
            patterns.push_back(prefix + settings.GetRYXAppId() + "* *" + kLogFileEnding);
    }
    return patterns;
}

std::vector<std::string> LogFilesOf(LogFileSet set) {
    std::vector<std::string> paths;
    ri::RYXLibFactory* factory = ri::RYXLibFactory::GetInstance();
    const ri::RYXConfigSettings* settings = factory ? factory->GetRYXConfigSettings() : nullptr;
    if (!settings) return paths;
    const std::vector<std::string> patterns = PatternsOf(set, *settings);
    for (auto folderOf : {&ri::GetTempPathForWritingLogs, &ri::GetOldTempPathForWritingLogs}) {
        std::string native;
        std::string folder;
        if (folderOf(native) == 0 && ri::StringUtils::NativeToUTF8(native, folder))
            logfiles::ListRegularFiles(folder, patterns, paths);
    }
    std::sort(paths.begin(), paths.end(), RyxService::LogFileComparator);
    return paths;
}

}  // namespace

const char* const RyxService::kLogFilePrefixes[2] = {ri::RyxLogNames::kFilePrefix, "RYXSDKClient"};

bool RyxService::LogFileComparator(const std::string& a, const std::string& b) {
    // Only the names: a space in a folder name (a home "/home/a b") must not
    // order the files by their folder.
    const std::string nameA = a.substr(a.rfind('/') == std::string::npos ? 0 : a.rfind('/') + 1);
    const std::string nameB = b.substr(b.rfind('/') == std::string::npos ? 0 : b.rfind('/') + 1);
    const size_t spaceA = nameA.find(' ');
    const size_t spaceB = nameB.find(' ');
    if (spaceA == std::string::npos || spaceB == std::string::npos) return nameA < nameB;
    return nameA.compare(spaceA, std::string::npos, nameB, spaceB, std::string::npos) < 0;
}

std::vector<std::string> RyxService::GetExistingLogFilesList() { return LogFilesOf(LogFileSet::CurrentVersion); }

std::vector<std::string> RyxService::GetExistingLogFilesListAllVersions() {
    return LogFilesOf(LogFileSet::AllVersions);
}

bool RyxService::IsFileMarkedAsUploaded(const std::string& path) {
    const std::string mark = kUploadedMark;
    return path.size() >= mark.size() && path.compare(path.size() - mark.size(), mark.size(), mark) == 0;
}

bool RyxService::MarkFileAsUploaded(std::string& path) {
    const std::string original = path;
    ri::FileHandlingUtils::RemoveFileExtension(path);
    return logfiles::RenameInFolder(original, path + kUploadedMark);
}

int RyxService::PostLogContent(const std::string& content, const std::string& accessToken,
                               ri::HttpRestResponseData& response) {
    ri::RYXLibFactory* factory = ri::RYXLibFactory::GetInstance();
    const ri::RYXConfigSettings* settings = factory ? factory->GetRYXConfigSettings() : nullptr;
    std::string url;
    if (factory) {
        if (const std::unique_ptr<ri::ITarvoEndpointConfig> endpoints = factory->GetTarvoEndpointConfig()) {
            const std::string root = endpoints->GetVeskoRootUrl();
            if (!root.empty()) url = root + endpoints->GetPostLogUrlPath();
        }
    }
    const ri::HttpKeyValuePairs headers = {{"Content-Type", "text/plain; charset=utf-8"},
                                           {"X-Api-Key", settings ? settings->GetOZMClientId() : std::string()},
                                           {"Authorization", "Bearer " + accessToken}};
    std::unique_ptr<ri::HttpRequest> request = ri::HttpRequest::GetInstanceForPostMethod(url, headers, {}, content);
    if (!request) return kNoRequestStatus;
    try {
        if (std::unique_ptr<ri::StorageManager> storage =
                ri::RYXLibFactory::GetStorageManagerObject(ri::OperatingMode(1))) {
            std::string proxyUser;
            std::string proxyPassword;
            if (storage->GetProxyCredentials(proxyUser, proxyPassword) == ri::SecureStorageSuccess)
                request->SetProxyCredentials(proxyUser, proxyPassword);
        }
    } catch (...) {
        // A proxy pair that cannot be read leaves the request without one.
    }
    return request->SendHttpRequestSync(response, kPostLogTimeoutSeconds, 0);
}

}  // namespace tarvo::ryxcontroller
