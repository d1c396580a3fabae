/*
 * Looks for an application bundle that matches a wanted identifier and version prefix. Candidates
 * found through the document extension come first and the one found by identifier last; the first
 * match outside the trash fills the record. Finding no match still returns 0, with installed false
 * and bundlePath empty.
 */
#include "installed/NativeInstallState.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "installed/AppBundleLookup.h"
#include "installed/TrashPath.h"

namespace {

// snprintf always ends the field with a NUL and cuts text longer than 1023 bytes.
void copyField(char (&field)[1024], const std::string& text) { std::snprintf(field, sizeof field, "%s", text.c_str()); }

// Applications that open files with the extension, found through a
// throw-away file of that kind.
std::vector<std::string> candidatesForExtension(const std::string& extension) {
    std::vector<std::string> out;
    // The extension becomes part of a file name: never a path.
    if (extension.find('/') != std::string::npos) return out;
    char folder[1024] = "/tmp/.tempdirXXXXXXXX";
    if (!mkdtemp(folder)) return out;
    const std::string file = std::string(folder) + "/test." + extension;
    const int fd = open(file.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        close(fd);
        out = AppBundleLookup::ApplicationsForFile(file);
        remove(file.c_str());
    }
    // rmdir removes only an empty folder, so the test file has to be gone by now.
    rmdir(folder);
    return out;
}

}  // namespace

uint32_t nrGetNative_InstallState(NativeProductInfo* info) {
    if (!info || !info->bundleIdentifier || !info->bundleVersion) return 1;
    info->installed = false;
    info->bundlePath[0] = '\0';

    std::vector<std::string> candidates;
    if (info->documentExtension && *info->documentExtension) candidates = candidatesForExtension(info->documentExtension);
    const std::string byIdentifier = AppBundleLookup::PathForBundleIdentifier(info->bundleIdentifier);
    if (!byIdentifier.empty()) candidates.push_back(byIdentifier);

    std::vector<std::map<std::string, std::string>> bundles;
    for (const std::string& candidate : candidates) {
        std::map<std::string, std::string> entries;
        if (!AppBundleLookup::ReadInfoDictionary(candidate, entries)) continue;
        // The path travels with the entries it belongs to, so the matching loop below needs no
        // second list.
        entries["ApplicationBundlePath"] = candidate;
        bundles.push_back(entries);
    }

    const std::string wantedVersion = info->bundleVersion;
    for (auto& entries : bundles) {
        if (entries["CFBundleIdentifier"] != info->bundleIdentifier) continue;
        std::string version = entries["CFBundleVersion"];
        if (version.empty()) version = entries["CFBundleShortVersionString"];
        // Only the first wantedVersion.size() characters count: a wanted "12.1" accepts "12.1.3"
        // and "12.10" but refuses "12", and an empty one accepts every version.
        if (version.compare(0, wantedVersion.size(), wantedVersion) != 0) continue;
        const std::string path = entries["ApplicationBundlePath"];
        if (TrashPath::IsInTrash(path)) continue;
        info->installed = true;
        copyField(info->bundlePath, path);
        const size_t slash = path.rfind('/');
        // A bundle directly under the root, such as "/Foo.app", has its slash at 0 and gets "/" as
        // its folder instead of an empty string.
        copyField(info->installFolder, slash == std::string::npos ? std::string() : path.substr(0, slash ? slash : 1));
        break;
    }
    return 0;
}
