#pragma once

#include <string>

class SingleProductData;

// The one resolver of a product's folder in the maker's shared icons folder
// ("<shared>/Installer/Icons/<code>_<version>[_<platform>]"), for the view's
// copies and deletions and the start-up's reader alike. Returns "" after a
// level-40 line (component names the caller) when the shared folder is
// unknown, there is no product, or the code, the version or (when used) the
// platform is empty or holds "/", "\", ".." or a NUL byte: those come from
// the command line, the metadata and the catalogue.
std::string sharedProductFolderPath(const SingleProductData* product, const std::string& version, bool withPlatform,
                                    const char* component);

// The shared icons folder; "" when the maker's shared folder is unknown.
std::string sharedIconsFolderPath();
