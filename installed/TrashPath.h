#pragma once

#include <string>

namespace TrashPath {

// Whether a path lies in a trash folder (the user's ".Trash" or a volume's
// ".Trashes"): what sits there counts as removed.
inline bool IsInTrash(const std::string& path) {
    return path.find("/.Trash/") != std::string::npos || path.find("/.Trashes/") != std::string::npos;
}

}  // namespace TrashPath
