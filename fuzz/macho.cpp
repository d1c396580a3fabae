// Mach-O: the version a library embeds in its __TEXT,__info_plist section,
// thin 64-bit images and universal files (first slice), read from a file.
// Entry point: AMBRELUtils::FileUtils::GetDynamicLibraryVersion (which hands
// universal files to GetUniversalDynamicLibraryVersion).

#include "fuzz/support/FuzzSupport.h"
#include "utils/FileUtils.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lffuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = lffuzz::WriteScratchFile("library.dylib", data, size);
    StringUtils::PackageVersion version;
    AMBRELUtils::FileUtils::GetDynamicLibraryVersion(path, version);
    StringUtils::PackageVersion universal;
    AMBRELUtils::FileUtils::GetUniversalDynamicLibraryVersion(path, universal);
    return 0;
}
