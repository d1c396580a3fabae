#include "utils/QVBSUtils.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <vector>

#include "utils/FileUtils.h"
#include "utils/LibraryLog.h"
#include "utils/StringUtils.h"
#include "platform/PlatformSettings.h"

using AMBRELUtils::FileUtils;

namespace {

const char* const kComponent = "QVBSUtilsMac";

bool isGuid(const std::string& s) {
    if (s.size() != 36) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (s[i] != '-') return false;
        } else if (!isxdigit(static_cast<unsigned char>(s[i]))) {
            return false;
        }
    }
    return true;
}

bool isTempFolder(const std::string& p) { return p == "/tmp" || p == "/private/tmp"; }

// "/tmp/<GUID>" (or below "/private/tmp") by its text.
bool isTempCopyFolderName(const std::string& folder, std::string& guid) {
    std::string parent = folder;
    if (!FileUtils::GetParentDirectory(parent) || !isTempFolder(parent)) return false;
    guid = folder.substr(folder.rfind('/') + 1);
    return isGuid(guid);
}

}  // namespace

const char* const kTempCopyMarkerName = ".trv-temp-copy";

bool isDiskSpaceAvailable(const std::string& path, uint64_t required, uint64_t& available) {
    struct statvfs st;
    if (statvfs(path.c_str(), &st) != 0) return false;
    available = static_cast<uint64_t>(st.f_frsize) * st.f_bavail;
    return available >= required;
}

bool isTempAccessible(const std::string& folder) {
    std::string pattern = folder + "/.trv-probe-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) return false;
    const bool written = write(fd, "1", 1) == 1;
    close(fd);
    const bool removed = unlink(name.data()) == 0;
    return written && removed;
}

bool utilIsDriveCaseSensitive(const std::string& path, bool& sensitive) {
    return FileUtils::isDriveCaseSensitive(path, sensitive);
}

bool getAppSelfPath(std::string& path) {
    path = "";
    std::string self;
    if (!FileUtils::GetDirectoryPath(FileUtils::kSelfApp, self)) return false;
    std::string encoded = self;
    StringUtils::GetURLEncodedString(encoded);
    std::string original;
    if (FileUtils::GetMountPathForTranslocatedApp(encoded, original)) {
        StringUtils::GetURLDecodedString(original);
        if (original.empty()) return false;
        path = original;
    } else {
        path = self;
    }
    LF_LIBLOG(20, kComponent, "Self Path for current App is %s", path.c_str());
    return true;
}

bool getAppSelfDirectory(std::string& folder) {
    folder = "";
    return getAppSelfPath(folder) && FileUtils::GetParentDirectory(folder);
}

bool getNimboPackageDownloadMetaData(const std::string& selfPath, std::string& metadata) {
    LF_LIBLOG(30, kComponent, "Self Path for Current APP is %s ", selfPath.c_str());
    std::string imagePath;
    std::string encoded = selfPath;
    StringUtils::GetURLEncodedString(encoded);
    std::string original;
    std::string mount;
    if (FileUtils::GetMountPathForTranslocatedApp(encoded, original)) {
        LF_LIBLOG(30, kComponent, "Mount Path for Translocated app is %s ", original.c_str());
        FileUtils::GetParentDirectory(original);
        StringUtils::GetURLDecodedString(original);
        FileUtils::GetDmgPathFromMountPath(original, imagePath);
        LF_LIBLOG(30, kComponent, "DMG path for Translocated app is %s ", imagePath.c_str());
    } else {
        FileUtils::GetDirectoryPath(FileUtils::kSelfAppFolder, mount);
        LF_LIBLOG(30, kComponent, "Mount path for app is %s ", mount.c_str());
        const std::string volumes = platform::PlatformSettings::get().underRoot("/Volumes/");
        if (mount.compare(0, volumes.size(), volumes) == 0) {
            FileUtils::GetDmgPathFromMountPath(mount, imagePath);
            LF_LIBLOG(30, kComponent, "DMG path for app is %s ", imagePath.c_str());
        }
    }
    if (imagePath.empty() && !FileUtils::GetSelfDmgPath("", imagePath, mount)) {
        LF_LIBLOG(30, kComponent, "Unable to find self DMG path for App %s", selfPath.c_str());
        return false;
    }
    LF_LIBLOG(30, kComponent, "DMG path for current app is %s ", imagePath.c_str());
    std::string text;
    if (!FileUtils::GetEmbeddedDataFromDMG(imagePath, text)) {
        LF_LIBLOG(30, kComponent, "Unable to find embedded data in DMG %s", imagePath.c_str());
        return false;
    }
    LF_LIBLOG(10, kComponent, "Embedded data found in DMG is %s", text.c_str());
    size_t key = text.find("<key>PackageData</key>");
    if (key == std::string::npos) return false;
    size_t open = text.find("<string>", key);
    if (open == std::string::npos) return false;
    size_t close = text.find("</string>", open);
    if (close == std::string::npos) return false;
    open += 8;
    std::string encodedData = text.substr(open, close - open);
    std::string decoded;
    if (!StringUtils::DecodeBase64Data(encodedData.c_str(), static_cast<int>(encodedData.size()), decoded)) return false;
    metadata = decoded;
    LF_LIBLOG(30, kComponent, "Embedded data for package download is %s", metadata.c_str());
    return true;
}

bool markTempCopyFolder(const std::string& folder) {
    std::string guid;
    if (!isTempCopyFolderName(folder, guid)) return false;
    return FileUtils::CreateFileWithContentAtPath(folder + "/" + kTempCopyMarkerName, guid, nullptr, false);
}

bool getSelfTempCopyFolder(std::string& folder) {
    std::string self, temp;
    FileUtils::GetDirectoryPath(FileUtils::kSelfApp, self);
    FileUtils::GetParentDirectory(self);
    FileUtils::GetDirectoryPath(FileUtils::kTemp, temp);
    if (!FileUtils::PathExists(self)) return false;
    if (self.find(temp) == std::string::npos) return false;
    std::string standard = self;
    FileUtils::ConvertPathToOSPath(standard);
    if (isTempFolder(standard)) return false;
    // Only the marked copy counts, never a folder the user keeps under /tmp.
    std::string guid;
    if (!isTempCopyFolderName(standard, guid)) return false;
    const std::string marker = standard + "/" + kTempCopyMarkerName;
    struct stat st;
    std::string content;
    if (lstat(marker.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        !FileUtils::LoadContentOfFileAtPath(marker, content) || content != guid)
        return false;
    folder = self;
    return true;
}

bool deleteSelfDirInTemp() {
    std::string folder;
    if (!getSelfTempCopyFolder(folder)) return false;
    return FileUtils::DeleteDirectoryAtPath(folder, true, false, nullptr, true, true);
}
