#include "core/QVBSUtils.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <initializer_list>
#include <system_error>

#include "core/AppLog.h"
#include "core/DeploymentSettings.h"
#include "platform/CodeSignature.h"
#include "platform/FdIO.h"
#include "platform/PlatformSettings.h"
#include "utils/CryptUtils.h"
#include "utils/FileUtils.h"
#include "utils/NativeLibrary.h"
#include "utils/OSUtils.h"
#include "utils/QVBSUtils.h"
#include "utils/StringUtils.h"
#include "utils/XMLParser1.h"

using AMBRELUtils::FileUtils;

namespace {

constexpr const char* kComponent = "QVBSUtils";

std::string joined(std::string base, std::initializer_list<std::string> components) {
    for (const auto& c : components) FileUtils::AppendPath(base, c);
    return base;
}

// Package folder names from the description file, prefix and every "/" removed.
void collectFolders(AMBRELUtils::XMLParser1& xml, const std::string& query, const std::string& prefix,
                    std::vector<std::string>& names) {
    std::vector<std::string> values;
    int count = 0;
    xml.stringValueListForXQuery(query, values, count);
    for (std::string v : values) {
        StringUtils::Replace(v, prefix, "");
        StringUtils::Replace(v, "/", "");
        names.push_back(v);
    }
}

// The path's part below folder ("" for folder itself or a path elsewhere).
std::string below(const std::string& folder, const std::string& path) {
    if (path.size() <= folder.size() + 1 || path.compare(0, folder.size(), folder) != 0 || path[folder.size()] != '/')
        return "";
    return path.substr(folder.size() + 1);
}

}  // namespace

bool bundleHoldsFile(const std::string& base, const std::string& relative) {
    std::string path;
    return !FileUtils::ResolveCaseInsensitive(base, relative, path) || FileUtils::PathExists(path);
}

ApplicationMode bundleInstallMode(const std::string& appBundle, const std::string& bundleFolder) {
    if (bundleHoldsFile(bundleFolder, "products/SuiteInfo.xml")) return kModeSuiteInstall;
    if (bundleHoldsFile(bundleFolder, "products/Driver.xml")) return kModeProductInstall;
    if (bundleHoldsFile(appBundle, "Contents/Resources/Driver.xml")) return kModeKOVProductInstall;
    return kModeKOVSuiteInstall;
}

std::string getDesktopAppDescriptionPath(const std::string& bundleFolder) {
    std::string platform;
    getPlatformString(platform);
    return joined(bundleFolder, {"common", platform, "packages", "ApplicationInfo.xml"});
}

void getPlatformString(std::string& platform) {
    AMBRELUtils::OSUtils::OSArchitecture arch = AMBRELUtils::OSUtils::kIntel;
    AMBRELUtils::OSUtils::GetCurrentOSArchitecture(arch);
    platform = arch == AMBRELUtils::OSUtils::kAppleSilicon ? "macarm64" : "osx10";
}

bool getDAXLibraryPath(std::string& path) {
    std::string folder;
    if (!getAppSelfDirectory(folder) || folder.empty()) {
        LF_APPLOG(30, kComponent, "TarvoDAX Library path could not be located");
        return false;
    }
    std::string platform;
    getPlatformString(platform);
    // The file whose signature the start-up checks is the one the helper loads.
    std::string resolved;
    if (!FileUtils::ResolveCaseInsensitive(folder, "resources/" + platform + "/TarvoDAX.dylib", resolved)) return false;
    path = resolved;
    return true;
}

bool checkBinaryCodeSign(const std::string& path) {
    if (!FileUtils::PathExists(path)) return false;
    // The pinned-key check reads the same files as the tool: it runs while the
    // tool does, and its answer is taken only after the tool's, in that order.
    auto verifyPinned = [path] {
        return platform::codesign::VerifyPinned(path, DeploymentSettings::codeSigningPublicKey());
    };
    std::future<bool> pinned;
    try {
        pinned = std::async(std::launch::async, verifyPinned);
    } catch (const std::system_error&) {
        pinned = std::async(std::launch::deferred, verifyPinned);  // no thread to be had: in turn
    }
    std::string chain;
    if (AMBRELUtils::CryptUtils::GetFileDSCANameChain(path, chain) != 0) return false;
    if (!AMBRELUtils::CryptUtils::VerifyTarvoChainCertificate(chain)) return false;
    // A signer name is only text: the signature must also be made with the pinned key.
    if (!pinned.get()) {
        LF_APPLOG(50, kComponent, "Code signature of %s is not made with the pinned key", path.c_str());
        return false;
    }
    return true;
}

namespace {

// Only root can change it: owned by root and closed to group and others; a
// folder with the sticky bit lets nobody else rename or remove root's entries.
bool onlyRootChanges(const struct stat& st, bool last) {
    if (st.st_uid != 0) return false;
    if (last) return S_ISREG(st.st_mode) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    return S_ISDIR(st.st_mode) && ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0);
}

// Not as root: nobody but this user (and root) can change it.
bool onlyThisUserChanges(const struct stat& st, bool last) {
    if (st.st_uid != geteuid() && st.st_uid != 0) return false;
    if (last) return S_ISREG(st.st_mode) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    return S_ISDIR(st.st_mode) && ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0);
}

}  // namespace

bool onlyRootCanChange(const std::string& path) {
    std::string error;
    platform::OwnedFd file(platform::OpenWithoutLinks(path, O_RDONLY, error, onlyRootChanges));
    if (file.get() < 0) {
        LF_APPLOG(50, kComponent, "%s is not only root's to change: %s", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

bool loadSignedLibrary(AMBRELUtils::NativeLibrary& library, const std::string& path) {
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved)) {
        LF_APPLOG(50, kComponent, "Refusing to load %s: it cannot be found.", path.c_str());
        return false;
    }
    std::string error;
    const bool root = geteuid() == 0;
    platform::OwnedFd file(
        platform::OpenWithoutLinks(resolved, O_RDONLY, error, root ? onlyRootChanges : onlyThisUserChanges));
    struct stat st;
    if (file.get() < 0 || fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        LF_APPLOG(50, kComponent, "Refusing to load %s from a folder that others can change: %s", resolved,
                  error.c_str());
        return false;
    }
    // The signer's names as checkBinaryCodeSign reads them, from a signature that verified.
    platform::codesign::SignatureInfo info;
    std::string chain;
    const bool valid = platform::codesign::VerifyPinnedDescriptor(
        resolved, ".", file.get(), DeploymentSettings::codeSigningPublicKey(), info);
    for (const auto& authority : info.authorities) chain += authority + "{|}";
    if (!valid || !AMBRELUtils::CryptUtils::VerifyTarvoChainCertificate(chain)) {
        LF_APPLOG(50, kComponent, "Refusing to load %s: its code signature is not valid.", resolved);
        return false;
    }
    // Loaded from the descriptor checked; the library keeps it open.
    const auto loaded = library.loadLibraryFromDescriptor(file.release());
    if (loaded == AMBRELUtils::NativeLibrary::DescriptorLoad::kNotThatFile)
        LF_APPLOG(50, kComponent, "Refusing to load %s: not the file that was checked.", resolved);
    return loaded == AMBRELUtils::NativeLibrary::DescriptorLoad::kLoaded;
}

void getFilePathsToBeVerified(const ApplicationMode& mode, std::vector<std::string>& paths) {
    std::string app;
    std::string folder;
    getAppSelfPath(app);
    getAppSelfDirectory(folder);
    getFilePathsToBeVerified(app, folder, mode, paths);
}

void getFilePathsToBeVerified(const std::string& appBundle, const std::string& bundleFolder, const ApplicationMode& mode,
                              std::vector<std::string>& paths) {
    const bool suite = mode == kModeSuiteInstall;
    paths.push_back(joined(appBundle, {"Contents/MacOS/Install"}));
    const std::string description = joined(bundleFolder, {"products", suite ? "SuiteInfo.xml" : "Driver.xml"});
    paths.push_back(description);

    // Read where the check and the use of the description read it.
    AMBRELUtils::XMLParser1 xml;
    std::string onDisk;
    const bool loaded = FileUtils::ResolveCaseInsensitive(bundleFolder, below(bundleFolder, description), onDisk) &&
                        FileUtils::PathExists(onDisk) && xml.initWithXMLPath(onDisk);
    std::vector<std::string> folders;
    if (loaded) {
        if (suite) {
            collectFolders(xml, "/SuiteInfo/ProductInfos/ProductInfo/InstallData/QVData/EsdDirectory", "./products/",
                           folders);
            collectFolders(xml,
                           "/SuiteInfo/ProductInfos/ProductInfo/InstallData/QVData/Dependencies/Dependency/EsdDirectory",
                           "./products/", folders);
        } else {
            collectFolders(xml, "/DriverInfo/ProductInfo/EsdDirectory", "./", folders);
            collectFolders(xml, "/DriverInfo/ProductInfo/Dependencies/Dependency/EsdDirectory", "./", folders);
        }
    }
    for (const auto& name : folders) {
        const std::string json = joined(bundleFolder, {"products", name, "Application.json"});
        if (bundleHoldsFile(bundleFolder, below(bundleFolder, json))) paths.push_back(json);
    }

    if (suite && loaded) {
        int count = 0;
        void* list = xml.getNodeListForXQuery("/SuiteInfo/ProductInfos/ProductInfo/InstallData/ThirdPartyData", count);
        for (int i = 0; list && i < count; ++i) {
            std::string markup;
            void* node = xml.getNodeAtIndexFromNodeList(list, i);
            if (!node || !xml.getXMLStringOfNode(node, markup)) continue;
            AMBRELUtils::XMLParser1 thirdParty;
            std::string folder;
            std::string command;
            if (thirdParty.initWithXMLString(markup)) {
                thirdParty.stringValueForXQuery("/ThirdPartyData/EsdDirectory", folder);
                thirdParty.stringValueForXQuery("/ThirdPartyData/InstallCommand/Path", command);
            }
            StringUtils::Replace(folder, "./products/", "");
            StringUtils::Replace(folder, "/", "");
            paths.push_back(joined(bundleFolder, {"products", folder, command}));
        }
    }

    paths.push_back(joined(bundleFolder, {"resources", "Config.xml"}));
}

void getFilePathsToBeSigned(const std::string& appBundle, const std::string& bundleFolder, const ApplicationMode& mode,
                            std::vector<std::string>& paths) {
    if (mode != kModeProductInstall && mode != kModeSuiteInstall) return;
    getFilePathsToBeVerified(appBundle, bundleFolder, mode, paths);
    paths.push_back(getDesktopAppDescriptionPath(bundleFolder));
}

bool getBraskPreferencesFilePath(std::string& path) {
    std::string support;
    if (!FileUtils::GetDirectoryPath(FileUtils::kLocalAppSupport, support)) return false;
    // The local folder as seen from the system root, placed under the user's home.
    const std::string& root = platform::PlatformSettings::get().root();
    if (!root.empty() && support.compare(0, root.size(), root) == 0) support.erase(0, root.size());
    std::string home;
    FileUtils::GetDirectoryPath(FileUtils::kUserHome, home);
    path = home + support + "/Tarvo/" + FileUtils::kAmbrelFolderName + "/";
    return true;
}
