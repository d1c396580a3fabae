// Installed-products data: the alias and bookmark blobs of stored folders
// (install folder, launch path) read from the installed-products database.
// Entry points: InstallDirAlias::ResolveAliasData and ResolveBookmarkData.

#include "fuzz/support/FuzzSupport.h"
#include "installed/InstallDirAlias.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string stored(reinterpret_cast<const char*>(data), size);
    std::string path;
    if (InstallDirAlias::ResolveAliasData(stored, path)) {
        LF_FUZZ_CHECK(!path.empty() && path[0] == '/' && path.find('\0') == std::string::npos);
    }
    path.clear();
    if (InstallDirAlias::ResolveBookmarkData(stored, path)) {
        LF_FUZZ_CHECK(!path.empty() && path[0] == '/' && path.find('\0') == std::string::npos);
    }
    return 0;
}
