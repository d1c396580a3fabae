#pragma once

// Entry points of the installed-products library "QVDAX.dylib" (built from
// installed/tools/QVDAXLibrary.cpp). Only the install-status question is
// answered; the others answer kQVDAXNotSupported.

#ifdef __cplusplus
extern "C" {
#endif

enum { kQVDAXSuccess = 0, kQVDAXBadArgument = 1, kQVDAXNotSupported = 2 };

// request: the DriverInfo XML (ProductInfo: KORRCode, VerrinVersion,
// Platform; RequestInfo: optional InstallLanguage, a user scope). answer is
// non-zero when the database records the product with status 1 or 2 and
// its install folder is present (and, when a language is given, its stored
// "InstallLang" is that language). A non-zero result is a failure: kQVDAXBadArgument or the
// installed-products database's result code.
int qvdaxGetProductInstallStatus(void* session, const char* request, int* answer);

int qvdaxCreateSession(void** session);
int qvdaxTerminateSession(void* session);
int qvdaxSetLogger(void* logger);
int qvdaxSetLoggerFnPtr(void* function);
int qvdaxLaunchProduct(void* session, const char* request);
int qvdaxGetProductInstalledVersions(void* session, const char* request, char** versions);
int qvdaxGetProductReferenceInfo(void* session, const char* request, char** references);
int qvdaxAreUpdatesEnabled(void* session, const char* request, int* enabled);
int qvdaxGetProductInstallDirIsMoved(void* session, const char* request, int* moved);
int qvdaxGetInstalledProductsList(void* session, char** products);

#ifdef __cplusplus
}
#endif
