// Stand-in for the desktop application's installed-products library
// "TarvoDAX.dylib": installs the desktop application and the install-engine
// box from a packages folder, reporting progress through the caller's
// callback, and removes them again with its cleaner tools. It runs inside the
// elevated helper; its own log is "<root>/Library/Logs/TarvoDAX.log".

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "lf/BuildKeys.h"
#include "platform/CodeSignature.h"
#include "platform/TarvoDAX.h"
#include "platform/VerifiedCopy.h"
#include "utils/FileUtils.h"
#include "utils/XMLParser1.h"

using AMBRELUtils::FileUtils;

// The library's version, read by FileUtils::GetDynamicLibraryVersion: the
// helper keeps an installed copy that is not older than the offered package.
#ifndef LF_TARVODAX_VERSION
#define LF_TARVODAX_VERSION "0.0.0"
#endif
extern "C" __attribute__((used, section(".info_plist"))) const char kTarvoDAXInfoPlist[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<plist version=\"1.0\"><dict>"
    "<key>CFBundleIdentifier</key><string>com.tarvo.TarvoDAX</string>"
    "<key>CFBundleVersion</key><string>" LF_TARVODAX_VERSION "</string>"
    "<key>CFBundleShortVersionString</key><string>" LF_TARVODAX_VERSION "</string>"
    "</dict></plist>\n";

namespace {

std::string folderOf(int type, const std::string& below = "") {
    std::string path;
    FileUtils::GetDirectoryPath(type, path);
    if (!below.empty()) FileUtils::AppendPath(path, below);
    return path;
}

void daxLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void daxLog(const char* format, ...) {
    const std::string folder = folderOf(FileUtils::kLocalLibrary, "Logs");
    FileUtils::CreateDirectoryAtPathEx(folder);
    // Never through a link: the library runs as root.
    int fd = open((folder + "/TarvoDAX.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return;
    char text[8192];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local;
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    const std::string line = std::string(stamp) + " | TarvoDAX | " + text + "\n";
    ssize_t ignored = write(fd, line.data(), line.size());
    (void)ignored;
    close(fd);
}

// One package of the folder and where it goes; a file travels with its
// detached signature, a bundle carries its own.
struct Package {
    std::string source;
    std::string folder;
    std::string name;
};

std::string desktopCommon(const std::string& below) { return folderOf(FileUtils::kDesktopCommon, below); }

bool isFolder(const std::string& path);

std::vector<Package> packagesOf(const std::string& source) {
    // A downloaded package carries its own installer copy; a bundle's
    // packages folder ("common/<platform>") lies two folders below it.
    std::string bundleFolder = source;
    if (!isFolder(source + "/Install.app")) {
        FileUtils::GetParentDirectory(bundleFolder);  // common
        FileUtils::GetParentDirectory(bundleFolder);  // the folder that holds Install.app
    }
    const std::string orvel = folderOf(FileUtils::kLumenfieldUtility, "Orvel");
    return {
        {source + "/Lumenfield.app", orvel, "Lumenfield.app"},
        {source + "/QVIM.dylib", desktopCommon("QVBox"), "QVIM.dylib"},
        {bundleFolder + "/Install.app", desktopCommon("QVBox"), "Install.app"},
        {source + "/Tarvo Update Helper.app", desktopCommon("QVBox"), "Tarvo Update Helper.app"},
        {source + "/TarvoDAX.dylib", desktopCommon("Core"), "TarvoDAX.dylib"},
        {source + "/TarvoDAX.dylib", desktopCommon("Core/x86"), "TarvoDAX.dylib"},
    };
}

bool isFolder(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFile(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool removeItem(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return true;
    if (S_ISDIR(st.st_mode)) return FileUtils::DeleteDirectoryAtPath(path, true);
    return FileUtils::DeleteFileAtPath(path);
}

// The packages come from a folder the requester may own: each is copied,
// without links, into a stage beside its target and placed (the old one
// replaced whole) only once its seal verifies there with the pinned key.
bool install(const Package& package, std::string& error) {
    return platform::InstallVerified(package.source, package.folder, LF_BUILD_CODESIGN_PUBLIC_KEY, error);
}

// The last failure's text, with its path and the system's error text, which
// dax_lastErrorText answers for the caller's error message.
std::string gLastError;

// The file this library was mapped from. A library loaded through its
// opened descriptor is known to the loader only as "/proc/self/fd/<n>", which
// names nothing once that descriptor is closed; the mapping keeps the path.
std::string ownPath() {
    const auto address = reinterpret_cast<uintptr_t>(&dax_startWorkflow);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long long from = 0, to = 0;
        int pathAt = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx %*s %*s %*s %*s %n", &from, &to, &pathAt) < 2 || pathAt == 0) continue;
        if (address < from || address >= to) continue;
        const std::string path = line.substr(static_cast<size_t>(pathAt));
        return !path.empty() && path[0] == '/' ? path : "";
    }
    Dl_info info;
    if (!dladdr(reinterpret_cast<void*>(&dax_startWorkflow), &info) || !info.dli_fname) return "";
    return info.dli_fname;
}

// "packages" beside this library, as its package brings it; "" when missing.
std::string ownPackagesFolder() {
    std::string folder = ownPath();
    if (folder.empty()) return "";
    FileUtils::GetParentDirectory(folder);
    folder += "/packages";
    return isFolder(folder) ? folder : "";
}

int installFrom(DAXWorkflowRecord* record, const std::string& source, int* out);
int downloadAndInstall(DAXWorkflowRecord* record, const std::string& source, int* out);

int finish(int status, int* out) {
    if (out) *out = status;
    return status;
}

int removeAll(const char* part, const std::vector<std::string>& paths) {
    int result = 0;
    for (const std::string& path : paths) {
        if (!removeItem(path)) {
            daxLog("%s: could not remove %s", part, path.c_str());
            result = 2;
        }
    }
    daxLog("%s cleaner tool finished with %d", part, result);
    return result;
}

}  // namespace

extern "C" {

const char* dax_lastErrorText(void) { return gLastError.c_str(); }

int dax_startWorkflowWithData(DAXWorkflowRecord* record, const char* dataXml, int* out) {
    daxLog("dax_startWorkflowWithData with data XML: %s", dataXml ? dataXml : "(none)");
    AMBRELUtils::XMLParser1 data;
    if (!dataXml || !data.initWithXMLString(dataXml)) {
        daxLog("The data XML does not parse");
        return finish(kDAXStatusBadData, out);
    }
    std::vector<std::string> switches;
    int count = 0;
    data.stringValueListForXQuery("/data/properties/property", switches, count);
    for (const std::string& name : switches) daxLog("switch: %s", name.c_str());
    std::string source;
    if (!data.getNodeForXQuery("/data/sourcePath")) {
        // Download and install: the packages came with this library.
        source = ownPackagesFolder();
        if (source.empty()) {
            daxLog("No packages folder in the data XML or beside the library");
            return finish(kDAXStatusBadData, out);
        }
        return downloadAndInstall(record, source, out);
    }
    if (!data.stringValueForXQuery("/data/sourcePath", source) || source.empty() || !isFolder(source)) {
        daxLog("No packages folder in the data XML");
        return finish(kDAXStatusBadData, out);
    }
    return installFrom(record, source, out);
}

int dax_startWorkflowWithPropertyFlags(DAXWorkflowRecord* record, int flags, int* out) {
    daxLog("dax_startWorkflowWithPropertyFlags with flags %d", flags);
    const std::string source = ownPackagesFolder();
    if (source.empty()) {
        daxLog("No packages folder beside the library: nothing to download and install");
        return finish(kDAXStatusNoPackages, out);
    }
    return downloadAndInstall(record, source, out);
}

int dax_startWorkflow(DAXWorkflowRecord* record, int* out) {
    daxLog("dax_startWorkflow");
    const std::string source = ownPackagesFolder();
    if (source.empty()) {
        daxLog("No packages folder beside the library: nothing to download and install");
        return finish(kDAXStatusNoPackages, out);
    }
    return downloadAndInstall(record, source, out);
}

}  // extern "C"

namespace {

int installFrom(DAXWorkflowRecord* record, const std::string& source, int* out) {
    gLastError.clear();
    daxLog("sourcePath: %s", source.c_str());
    const std::vector<Package> packages = packagesOf(source);
    for (const Package& package : packages) {
        if (!isFolder(package.source) && !isFile(package.source)) {
            daxLog("Package missing: %s", package.source.c_str());
            return finish(kDAXStatusMissingPayload, out);
        }
    }
    for (size_t i = 0; i < packages.size(); ++i) {
        std::string error;
        if (!install(packages[i], error)) {
            gLastError = "Failed to install " + packages[i].source + " into " + packages[i].folder + ": " + error;
            daxLog("%s", gLastError.c_str());
            return finish(kDAXStatusCopyFailed, out);
        }
        daxLog("Installed %s into %s", packages[i].name.c_str(), packages[i].folder.c_str());
        if (record && record->callback) {
            CallBackInfo info = {};
            info.progress = 100.0f * static_cast<float>(i + 1) / static_cast<float>(packages.size());
            if (record->callback(&info) != 0) {
                daxLog("The caller stopped the install");
                return finish(kDAXStatusStopped, out);
            }
        }
    }
    daxLog("Install complete");
    return finish(0, out);
}

int downloadAndInstall(DAXWorkflowRecord* record, const std::string& source, int* out) {
    // Test knob: the installed application is current, nothing new to install.
    const char* nothingNew = std::getenv("TRV_DAX_NOTHING_NEW");
    if (nothingNew && std::string(nothingNew) == "1") {
        daxLog("Download and install: nothing new");
        return finish(kDAXStatusNothingNew, out);
    }
    daxLog("Download and install from %s", source.c_str());
    return installFrom(record, source, out);
}

}  // namespace

extern "C" {

int dax_uninstallQRBUsingQRBCleanerTool(void) {
    return removeAll("QRB", {folderOf(FileUtils::kLumenfieldUtility, "Orvel/Lumenfield.app")});
}

int dax_uninstallQRB64UsingQRBCleanerTool(void) {
    std::vector<std::string> paths;
    for (const char* folder : {"Core", "Core/x86"}) {
        const std::string library = desktopCommon(folder) + "/TarvoDAX.dylib";
        paths.push_back(library);
        paths.push_back(platform::codesign::SignatureFileFor(library));
    }
    return removeAll("QRB64", paths);
}

int dax_uninstallZEBUsingZEBCleanerTool(void) {
    const std::string box = desktopCommon("QVBox");
    return removeAll("ZEB", {box + "/QVIM.dylib", platform::codesign::SignatureFileFor(box + "/QVIM.dylib"),
                             box + "/Install.app", box + "/Tarvo Update Helper.app"});
}

}  // extern "C"
