#pragma once

#include <string>

#include "utils/FileSystemUtils.h"

// Symbolic folder keys ("UserHome", "ProgramFiles", "LibraryPreferences" …)
// expanded to this system's folders.
class FolderResolver {
public:
    // True and folder set when the key is known (exact case) and its base folder resolves.
    static bool ExpandPathKey(const std::string& key, FileSystemPath& folder);
};
