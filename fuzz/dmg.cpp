// Disk images: the 512-byte trailer of a .dmg file and the embedded data
// range it names (offset and length, big-endian, at 216 and 224), read from a file.
// Entry point: AMBRELUtils::FileUtils::GetEmbeddedDataFromDMG; the text it
// gives is then read as a property list, as the bundle's embedded data is.

#include "fuzz/support/FuzzSupport.h"
#include "platform/PropertyList.h"
#include "utils/FileUtils.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lffuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = lffuzz::WriteScratchFile("image.dmg", data, size);
    std::string text;
    if (AMBRELUtils::FileUtils::GetEmbeddedDataFromDMG(path, text)) {
        LF_FUZZ_CHECK(text.size() <= size);
        platform::PlistValue plist;
        platform::PropertyList::parse(text, plist);
    }
    return 0;
}
