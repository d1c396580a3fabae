// Well-known folders: the macOS layout under the platform settings' system
// root, and the console user's folders under that user's home.
#include <errno.h>
#include <sys/stat.h>

#include "platform/MainBundle.h"
#include "platform/PlatformSettings.h"
#include "utils/FileUtils.h"
#include "utils/SwitchToLoginUser.h"

namespace AMBRELUtils {

namespace {

bool makeFolders(const std::string& path, mode_t mode) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    std::string parent = path;
    if (FileUtils::GetParentDirectory(parent) && parent != path && !makeFolders(parent, mode)) return false;
    return mkdir(path.c_str(), mode) == 0 || errno == EEXIST;
}

// The file manager's standard-folder request with creation of a missing folder.
bool lookup(const std::string& folder, std::string& out) {
    if (!makeFolders(folder, 0755)) return false;
    out = folder;
    return true;
}

bool localLookup(const char* relative, std::string& out) {
    return lookup(platform::PlatformSettings::get().underRoot(relative), out);
}

// The per-user request runs as the console user, so a folder it creates is theirs.
bool userLookup(const char* relative, std::string& out) {
    SwitchToLoginUser scope;
    return lookup(platform::PlatformSettings::get().consoleHome() + relative, out);
}

std::string loginHome() {
    SwitchToLoginUser scope;
    return platform::PlatformSettings::get().consoleHome();
}

std::string selfPath() {
    std::string exe = platform::MainBundle::executablePath();
    std::string bundle = platform::MainBundle::bundlePathFor(exe);
    std::string folder = exe;
    FileUtils::GetParentDirectory(folder);
    FileUtils::ConvertPathToOSPath(folder);
    std::string standardBundle = bundle;
    FileUtils::ConvertPathToOSPath(standardBundle);
    return folder == standardBundle ? exe : bundle;
}

bool composed(bool (*base)(const char*, std::string&), const char* relative, std::string& path,
              std::initializer_list<const char*> suffixes) {
    base(relative, path);
    for (const char* s : suffixes) path += s;
    return true;
}

}  // namespace

bool FileUtils::GetDirectoryPath(int type, std::string& path, bool) { return GetDirectoryPath(type, path); }

bool FileUtils::GetDirectoryPath(int type, std::string& path, ambrel::Logger*) {
    const std::string ambrel = std::string("/") + kAmbrelFolderName;
    const char* kApps = "/Applications";
    const char* kSupport = "/Library/Application Support";
    const char* kUsers = "/Users";
    switch (type) {
        case 0: return localLookup(kApps, path);
        case 2:
        case 3: return localLookup(kSupport, path);
        case 9:
        case 10: path = loginHome(); return true;
        case 11: userLookup("/Documents", path); return true;
        case 13: userLookup(kSupport, path); return true;
        case 14: return composed(localLookup, kUsers, path, {"/Shared"});
        case 16: return composed(localLookup, kApps, path, {"/Utilities"});
        case 17: return composed(localLookup, kSupport, path, {"/../LaunchAgents/"});
        case 18: path = "/tmp"; return true;
        case 19: path = selfPath(); return true;
        case 20: path = selfPath(); GetParentDirectory(path); return true;
        case 21:
        case 22:
        case 23: return composed(localLookup, kSupport, path, {"/Tarvo"});
        case 24: return composed(userLookup, kSupport, path, {"/Tarvo"});
        case 25: return composed(localLookup, kUsers, path, {"/Shared", "/Tarvo"});
        case 26: return composed(localLookup, kSupport, path, {"/Tarvo", ambrel.c_str()});
        case 27: return composed(userLookup, kSupport, path, {"/Tarvo", ambrel.c_str()});
        case 28: return composed(localLookup, kUsers, path, {"/Shared", "/Tarvo", ambrel.c_str()});
        case 29: return composed(localLookup, kApps, path, {"/Utilities", "/Tarvo Application Manager/"});
        case 30: return composed(localLookup, kSupport, path, {"/Tarvo", ambrel.c_str(), "/Kestrel"});
        case 31: return composed(userLookup, kSupport, path, {"/Tarvo", ambrel.c_str(), "/Kestrel"});
        case 32: return composed(localLookup, kSupport, path, {"/Tarvo", "/TarvoApplicationManager/ZEBRefs"});
        case 33:
        case 34: return composed(localLookup, kSupport, path, {"/Tarvo", "/QRBRefs"});
        case 35:
        case 36: return composed(localLookup, kSupport, path, {"/Tarvo", "/Tarvo Desktop Common"});
        case 37:
        case 38: return composed(localLookup, kApps, path, {"/Utilities", "/Tarvo Lumenfield/"});
        case 39: {
            if (!localLookup("/Library", path)) return false;
            path += "/Preferences";
            return true;
        }
        case 40: return composed(userLookup, "/Library", path, {"/Preferences"});
        case 41: {
            // Made as the console user: on this system the folders usually do
            // not exist yet, and a root-owned 0700 ~/Library would lock the
            // user out of their own log and support folders.
            SwitchToLoginUser scope;
            std::string home = platform::PlatformSettings::get().consoleHome();
            std::string library = home + "/Library";
            std::string logs = library + "/Logs";
            if (mkdir(library.c_str(), 0700) != 0 && errno != EEXIST) return false;
            if (mkdir(logs.c_str(), 0700) != 0 && errno != EEXIST) return false;
            path = logs;
            return true;
        }
        case 42: return localLookup("/Library", path);
        case 43: userLookup("/Library", path); return true;
        case 44: userLookup("/Desktop", path); return true;
        case 45: userLookup("/Downloads", path); return true;
        case 46:
        case 47: return composed(localLookup, kSupport, path, {"/Tarvo", "/KXP"});
        default: return false;
    }
}

}  // namespace AMBRELUtils
