#include "utils/FolderResolver.h"

#include <initializer_list>

#include "utils/FileUtils.h"

namespace {

struct FolderKey {
    const char* key;
    int pathType;
    std::initializer_list<const char*> segments;
};

const FolderKey kKeys[] = {
    {"TarvoCommon", 21, {}},
    {"TarvoProgramFiles", 0, {}},
    {"Common", 2, {}},
    {"ProgramFiles", 0, {}},
    {"SharedApplicationData", 2, {}},
    {"SharedDocuments", 14, {}},
    {"Utilities", 16, {}},
    {"FontsFolder", 42, {"Fonts"}},
    {"Library", 42, {}},
    {"LibraryPreferences", 42, {"Preferences"}},
    {"ScriptingAdditions", 42, {"ScriptingAdditions"}},
    {"InternetPlugins", 42, {"Internet Plug-Ins"}},
    {"ColorSyncProfiles", 42, {"ColorSync", "Profiles"}},
    {"UserInternetPlugins", 43, {"Internet Plug-Ins"}},
    {"UserPreferences", 43, {"Preferences"}},
    {"UserCommon", 13, {}},
    {"UserDocuments", 11, {}},
    {"UserHome", 9, {}},
    {"UserDesktop", 44, {}},
    {"_AMBRELHome", 21, {}},
};

}  // namespace

bool FolderResolver::ExpandPathKey(const std::string& key, FileSystemPath& folder) {
    for (const FolderKey& k : kKeys) {
        if (key != k.key) continue;
        std::string base;
        if (!AMBRELUtils::FileUtils::GetDirectoryPath(k.pathType, base)) return false;
        FileSystemPath result(base);
        for (const char* segment : k.segments) result.AppendUTF8Segment(segment);
        folder = result;
        return true;
    }
    return false;
}
