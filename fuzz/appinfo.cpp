// Server documents: the maker's application-info XML (the light
// bootstrapper package and the desktop application, with package sizes).
// Entry point: OrvelApplicationInfo::parseApplicationInfoXML.

#include "core/OrvelApplicationInfo.h"
#include "fuzz/support/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lffuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    OrvelApplicationInfo info;
    if (info.parseApplicationInfoXML(std::string(reinterpret_cast<const char*>(data), size))) {
        LF_FUZZ_CHECK(!info.packageVersion.empty() && !info.manifestUrl.empty() && !info.applicationXml.empty());
    }
    return 0;
}
