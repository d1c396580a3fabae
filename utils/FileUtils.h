#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "utils/logging/Logger.h"

namespace StringUtils {
struct PackageVersion;
}

namespace AMBRELUtils {

// Files, well-known folders and path helpers. Every member is static and
// keeps no state; paths are UTF-8 texts in POSIX form.
class FileUtils {
public:
    // Well-known folders by number; the numbers are the interface.
    enum PathType {
        kApplications = 0,
        kLocalAppSupport = 2,
        kLocalAppSupport2 = 3,
        kUserHome = 9,
        kConsoleUserHome = 10,
        kUserDocuments = 11,
        kUserAppSupport = 13,
        kUsersShared = 14,
        kUtilities = 16,
        kLaunchAgents = 17,
        kTemp = 18,
        kSelfApp = 19,
        kSelfAppFolder = 20,
        kTarvoCommon = 21,
        kUserTarvo = 24,
        kSharedTarvo = 25,
        kTarvoAmbrel = 26,
        kUserTarvoAmbrel = 27,
        kSharedTarvoAmbrel = 28,
        kAppManagerUtility = 29,
        kDesktopCommon = 35,
        kLumenfieldUtility = 37,
        kLocalPreferences = 39,
        kUserPreferences = 40,
        kUserLogs = 41,
        kLocalLibrary = 42,
        kUserLibrary = 43,
        kUserDesktop = 44,
        kUserDownloads = 45,
        kLastPathType = 47
    };

    // The one spelling of the shared folder below the maker's folders.
    static const char* const kAmbrelFolderName;

    // Well-known folders and path strings.
    static bool GetDirectoryPath(int type, std::string& path, ambrel::Logger* logger = nullptr);
    static bool ConvertPathToOSPath(std::string& path);
    static bool getAbsoluteFilePath(const std::string& path, std::string& absolute);
    static bool GetParentDirectory(std::string& path);
    static bool AppendPath(std::string& path, const std::string& component, ambrel::Logger* logger = nullptr);
    static bool GetFileNameFromPath(const std::string& path, std::string& name, ambrel::Logger* logger = nullptr);
    static std::string RenameExtension(const std::string& path, const std::string& extension);
    static std::string GetExistentParentDirectory(std::string path);
    // Bundle-relative names: the exact spelling when it exists, else one
    // case-insensitive match per component below base. The exact text when
    // nothing matches.
    static std::string ResolveCaseInsensitive(const std::string& base, const std::string& relative);
};

}  // namespace AMBRELUtils
