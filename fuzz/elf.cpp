// ELF images: the "Info.plist" the project's shared libraries carry in a
// ".info_plist" section (32- or 64-bit, either byte order), found through
// the section headers and the section-name table, and the version read
// from it.
// Entry points: platform::IsElfImage, platform::ReadElfInfoPlist, and
// AMBRELUtils::FileUtils::GetDynamicLibraryVersion on the image as a file.
// Checks: a plist found lies inside the image and ends in no zero byte;
// nothing but the image file appears in the scratch folder.
// Input: the image.

#include <cstring>

#include "fuzz/support/FuzzSupport.h"
#include "platform/ElfInfoPlist.h"
#include "utils/FileUtils.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lffuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const bool elf = platform::IsElfImage(data, size);
    std::string plist;
    if (platform::ReadElfInfoPlist(data, size, plist)) {
        LF_FUZZ_CHECK(elf);
        LF_FUZZ_CHECK(plist.empty() || plist.back() != '\0');
        const std::string image(reinterpret_cast<const char*>(data), size);
        LF_FUZZ_CHECK(image.find(plist) != std::string::npos);
    }
    const std::string path = lffuzz::WriteScratchFile("library.so", data, size);
    StringUtils::PackageVersion version;
    const bool found = AMBRELUtils::FileUtils::GetDynamicLibraryVersion(path, version);
    if (elf && found) LF_FUZZ_CHECK(!plist.empty());
    lffuzz::CheckScratchHoldsOnly({"library.so"});
    return 0;
}
