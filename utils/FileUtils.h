#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "utils/StringUtils.h"
#include "utils/logging/Logger.h"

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
    // The form callers elsewhere use: the flag has no effect, the answer is the same.
    static bool GetDirectoryPath(int type, std::string& path, bool flag);
    static bool ConvertPathToOSPath(std::string& path);
    static bool getAbsoluteFilePath(const std::string& path, std::string& absolute);
    static bool GetParentDirectory(std::string& path);
    static bool AppendPath(std::string& path, const std::string& component, ambrel::Logger* logger = nullptr);
    static bool GetFileNameFromPath(const std::string& path, std::string& name, ambrel::Logger* logger = nullptr);
    static std::string RenameExtension(const std::string& path, const std::string& extension);
    // The same into out; always true.
    static bool RenameExtension(const std::string& path, const std::string& extension, std::string& out);
    static std::string GetExistentParentDirectory(std::string path);
    // The one resolver of names inside and beside a bundle, for every check
    // and every use: each component of relative below base is the one entry
    // of its folder whose name matches it ignoring case (its spelling on
    // disk); from a component that matches nothing on, the text is kept as
    // asked. False, resolved empty and a log line, when a folder holds two
    // or more spellings of a component: the maker's case-insensitive
    // volumes cannot hold such a bundle.
    static bool ResolveCaseInsensitive(const std::string& base, const std::string& relative, std::string& resolved,
                                       ambrel::Logger* logger = nullptr);

    // Link types of CheckFileType.
    enum LinkType { kNoLink = 0, kSymbolicLink = 1, kLinkedParent = 2, kHardLinked = 3 };

    // File and folder operations.
    static bool PathExists(const std::string& path, ambrel::Logger* logger = nullptr);
    static bool PathExists(const std::string& path, bool& isDirectory, ambrel::Logger* logger = nullptr);
    static bool GetVolumePath(const std::string& path, std::string& volume);
    static bool IsVolumeRoot(const std::string& path, ambrel::Logger* logger = nullptr);
    static bool isDriveCaseSensitive(const std::string& path, bool& sensitive);
    // Whether writing at path could go through a link: 0 none, 1 the path is
    // a link, 2 a folder above it is, 3 it has several hard links.
    static int CheckFileType(const std::string& path, bool checkParents, bool checkHardLinks);
    // With shouldSetPermission the new folders get mode 0775 and the owner of
    // the nearest existing parent.
    static bool CreateDirectoryAtPathEx(const std::string& path, ambrel::Logger* logger = nullptr,
                                        bool shouldSetPermission = false);
    static bool CreateDirectoryAtPath(const std::string& path, bool shouldSetPermission,
                                      ambrel::Logger* logger = nullptr);
    static bool CreateDirectoryAtPath(int type, std::string& path, bool setPermissions);
    static bool CopyFileFromSourceToDestination(const std::string& source, const std::string& destination,
                                                bool overwrite, bool flag1 = false, bool flag2 = false,
                                                ambrel::Logger* logger = nullptr);
    static bool CopyFileToDirectory(const std::string& source, const std::string& folder, bool overwrite,
                                    bool flag1 = false, bool flag2 = false, ambrel::Logger* logger = nullptr);
    // Merges the source tree into the destination, replacing files.
    static bool utilCopySrcFolderToDstFolder(const std::string& source, const std::string& destination,
                                             bool flag1 = false, bool flag2 = false);
    static bool RenamePathToPath(const std::string& from, const std::string& to, bool flag = false,
                                 ambrel::Logger* logger = nullptr);
    static bool DeleteFileAtPath(const std::string& path, bool flag = false, ambrel::Logger* logger = nullptr);
    static bool DeleteDirectoryAtPath(const std::string& path, bool recursive, bool flag = false,
                                      ambrel::Logger* logger = nullptr, bool logSuccess = false,
                                      bool refuseSpecialPaths = false);
    static bool DeleteDirectoryAtPath(const std::string& path, const std::vector<std::string>& untouched,
                                      bool recursive, bool flag = false, ambrel::Logger* logger = nullptr,
                                      bool logSuccess = false, bool refuseSpecialPaths = false);
    static bool IsOSSpecialPath(const std::string& path, ambrel::Logger* logger = nullptr);
    static bool GetTarvoSpecialPaths(std::vector<std::string>& list);
    static bool GetFilePathsWithExtensionAtPath(const std::string& folder, const std::string& extension,
                                                std::vector<std::string>& paths, bool recursive,
                                                ambrel::Logger* logger = nullptr);
    static bool CreateFileWithContentAtPath(const std::string& path, const std::string& content,
                                            ambrel::Logger* logger = nullptr, bool allowLinks = false);
    static bool LoadContentOfFileAtPath(const std::string& path, std::string& content,
                                        ambrel::Logger* logger = nullptr);
    static bool GetFileSize(const std::string& path, uint64_t& size);
    static bool FlushFileBuffers(const std::string& path);
    static bool SetWorkingDirectory(const std::string& path);
    static std::string GetUniquifiedFileInDirectory(const std::string& folder, const std::string& name);

    // Disk images, through the disk-image tool of the platform settings.
    static bool MountDmgAtPath(const std::string& image, std::string& wantedMountPoint, std::string& mountPath,
                               bool flag, bool& mountedNow, ambrel::Logger* logger = nullptr);
    static bool UnmountDmgAtPath(const std::string& mountPoint, ambrel::Logger* logger = nullptr);
    static bool GetDmgPathFromMountPath(const std::string& mountOrDevice, std::string& imagePath);
    // No translocation on this platform: always false.
    static bool GetMountPathForTranslocatedApp(const std::string& encodedPath, std::string& sourcePath);
    static bool GetSelfDmgPath(const std::string& sourceFolder, std::string& imagePath, std::string& mountPath);
    // The image's XML property list, located by its 512-byte trailer.
    static bool GetEmbeddedDataFromDMG(const std::string& image, std::string& text);

    // Library versions read from the embedded property list of a Mach-O or an ELF file.
    static bool GetDynamicLibraryVersion(const std::string& path, StringUtils::PackageVersion& version,
                                         ambrel::Logger* logger = nullptr);
    static bool GetUniversalDynamicLibraryVersion(const std::string& path, StringUtils::PackageVersion& version,
                                                  ambrel::Logger* logger = nullptr);
    static bool getApplicationVersion(std::string bundlePath, std::string& version);
};

}  // namespace AMBRELUtils
