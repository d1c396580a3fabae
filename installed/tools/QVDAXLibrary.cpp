// The installed-products library "QVDAX.dylib": answers install-status
// questions from the installed-products database through the daxDb functions.

#include "installed/QVDAXLibrary.h"

#include <cstdio>
#include <string>

#include "installed/PlatformFamily.h"
#include "installed/QVDAXDB.h"
#include "utils/XMLParser1.h"

namespace {

int notSupported(const char* name) {
    std::fprintf(stderr, "QVDAX: %s is not supported by this library\n", name);
    return kQVDAXNotSupported;
}

}  // namespace

extern "C" {

int qvdaxGetProductInstallStatus(void*, const char* request, int* answer) {
    if (!request || !answer) return kQVDAXBadArgument;
    *answer = 0;
    AMBRELUtils::XMLParser1 xml;
    std::string code, version, platform, language;
    if (!xml.initWithXMLString(request) || !xml.stringValueForXQuery("/DriverInfo/ProductInfo/KORRCode", code) ||
        !xml.stringValueForXQuery("/DriverInfo/ProductInfo/VerrinVersion", version) || code.empty())
        return kQVDAXBadArgument;
    xml.stringValueForXQuery("/DriverInfo/ProductInfo/Platform", platform);
    xml.stringValueForXQuery("/DriverInfo/RequestInfo/InstallLanguage", language);
    const QVProcessorFamily family = DAXWrapper::PlatformToProcessorFamily(platform);

    // The database is machine-wide: both user scopes read the same records.
    void* session = nullptr;
    uint32_t result = daxDbCreateSession(&session, kDBOpenReadOnly);
    if (result != kDAXDBSuccess) return static_cast<int>(result);
    QVInstallStatus status = kQVInstallStatusUnknown;
    result = daxDbGetProductInstallStatus(session, code.c_str(), version.c_str(), family, &status);
    bool installed = result == kDAXDBSuccess && (status == 1 || status == 2);
    if (result == kDAXDBNotFound) result = kDAXDBSuccess;
    if (installed && !language.empty()) {
        char* stored = nullptr;
        installed = daxDbGetProductMetaInfo(session, code.c_str(), version.c_str(), family, kMetaInstallLang,
                                            &stored) == kDAXDBSuccess &&
                    stored && language == stored;
    }
    daxDbCloseSession(session);
    *answer = installed ? 1 : 0;
    return static_cast<int>(result);
}

int qvdaxCreateSession(void**) { return notSupported("qvdaxCreateSession"); }
int qvdaxTerminateSession(void*) { return notSupported("qvdaxTerminateSession"); }
int qvdaxSetLogger(void*) { return notSupported("qvdaxSetLogger"); }
int qvdaxSetLoggerFnPtr(void*) { return notSupported("qvdaxSetLoggerFnPtr"); }
int qvdaxLaunchProduct(void*, const char*) { return notSupported("qvdaxLaunchProduct"); }
int qvdaxGetProductInstalledVersions(void*, const char*, char**) {
    return notSupported("qvdaxGetProductInstalledVersions");
}
int qvdaxGetProductReferenceInfo(void*, const char*, char**) { return notSupported("qvdaxGetProductReferenceInfo"); }
int qvdaxAreUpdatesEnabled(void*, const char*, int*) { return notSupported("qvdaxAreUpdatesEnabled"); }
int qvdaxGetProductInstallDirIsMoved(void*, const char*, int*) {
    return notSupported("qvdaxGetProductInstallDirIsMoved");
}
int qvdaxGetInstalledProductsList(void*, char**) { return notSupported("qvdaxGetInstalledProductsList"); }

}  // extern "C"
