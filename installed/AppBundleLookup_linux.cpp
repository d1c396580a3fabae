#include "installed/AppBundleLookup.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "platform/PlatformSettings.h"
#include "platform/PropertyList.h"
#include "utils/StringUtils.h"

namespace AppBundleLookup {
namespace {

// Folders with application bundles, as the registry knows them: the local
// Applications folder, the user's, and the user's Trash (which the registry
// still lists; callers rule those out).
constexpr int kMaxDepth = 3;

std::vector<std::string> registryFolders() {
    const platform::PlatformSettings& s = platform::PlatformSettings::get();
    std::vector<std::string> folders = {s.underRoot("/Applications")};
    if (!s.consoleHome().empty()) {
        folders.push_back(s.consoleHome() + "/Applications");
        folders.push_back(s.consoleHome() + "/.Trash");
    }
    return folders;
}

bool isDirectory(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);  // links are not followed
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Calls visit for every ".app" folder, without descending into bundles;
// stops when visit answers true.
bool walk(const std::string& folder, int depth, const std::function<bool(const std::string&)>& visit) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    std::vector<std::string> children;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") children.push_back(name);
    }
    closedir(dir);
    std::sort(children.begin(), children.end());
    for (const std::string& name : children) {
        const std::string path = folder + "/" + name;
        if (!isDirectory(path)) continue;
        if (endsWith(name, ".app")) {
            if (visit(path)) return true;
        } else if (depth + 1 < kMaxDepth && walk(path, depth + 1, visit)) {
            return true;
        }
    }
    return false;
}

bool readPlist(const std::string& bundlePath, platform::PlistValue& plist) {
    return platform::PropertyList::readFile(bundlePath + "/Contents/Info.plist", plist) && plist.isDictionary();
}

bool opensExtension(const platform::PlistValue& plist, const std::string& extension) {
    const platform::PlistValue* types = plist.get("CFBundleDocumentTypes");
    if (!types || !types->isArray()) return false;
    const std::string wanted = StringUtils::ToLower(extension);
    for (const platform::PlistValue& type : types->items) {
        const platform::PlistValue* extensions = type.get("CFBundleTypeExtensions");
        if (!extensions || !extensions->isArray()) continue;
        for (const platform::PlistValue& e : extensions->items)
            if (e.isString() && (e.text == "*" || StringUtils::ToLower(e.text) == wanted)) return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> ApplicationsForFile(const std::string& path) {
    std::vector<std::string> out;
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return out;
    const std::string extension = path.substr(dot + 1);
    for (const std::string& folder : registryFolders()) {
        walk(folder, 0, [&](const std::string& bundle) {
            platform::PlistValue plist;
            if (readPlist(bundle, plist) && opensExtension(plist, extension)) out.push_back(bundle);
            return false;
        });
    }
    return out;
}

std::string PathForBundleIdentifier(const std::string& bundleIdentifier) {
    std::string found;
    for (const std::string& folder : registryFolders()) {
        if (walk(folder, 0, [&](const std::string& bundle) {
                platform::PlistValue plist;
                if (!readPlist(bundle, plist)) return false;
                const platform::PlistValue* id = plist.get("CFBundleIdentifier");
                if (!id || !id->isString() || id->text != bundleIdentifier) return false;
                found = bundle;
                return true;
            }))
            break;
    }
    return found;
}

bool ReadInfoDictionary(const std::string& bundlePath, std::map<std::string, std::string>& entries) {
    platform::PlistValue plist;
    if (!readPlist(bundlePath, plist)) return false;
    for (const auto& member : plist.members)
        if (member.second.isString()) entries[member.first] = member.second.text;
    return true;
}

}  // namespace AppBundleLookup
