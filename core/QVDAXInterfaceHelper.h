#pragma once

#include <string>

#include "utils/NativeLibrary.h"

namespace tarvo {

// Loads the installed-products library "QVDAX.dylib" at run time (through
// loadSignedLibrary: its signature checked on the descriptor that is
// loaded) and asks it whether a product version is installed. One instance per process, made by the first
// getInstance.
class QVDAXInterfaceHelper : public AMBRELUtils::NativeLibrary {
public:
    // Scope of an install-status question.
    enum eUsers { kSameUserContext = 0, kAllUsers = 1 };

    // Entry point called by this program: (session, request XML, answer) -> status.
    using GetProductInstallStatusFn = int (*)(void* session, const char* requestXml, int* answer);

    // The first call creates the instance from folder (may be empty); later
    // calls return it and ignore their argument.
    static QVDAXInterfaceHelper* getInstance(const std::string& folder);

    explicit QVDAXInterfaceHelper(const std::string& folder);

    bool isProductInstalledInLanguage(const std::string& code, const std::string& version,
                                      const std::string& platform, const std::string& language, int users);

    // The request handed to the library.
    static std::string buildInstallStatusRequest(const std::string& code, const std::string& version,
                                                 const std::string& platform, const std::string& language,
                                                 int users);

    const std::string& libraryPath() const { return path_; }

    // isProductInstalledInLanguage of the process's instance, in the form
    // the installed-products data asks it.
    static bool installedInLanguage(const std::string& code, const std::string& version,
                                    const std::string& platform, const std::string& language, int users);

private:
    std::string path_;
    void* qvdaxCreateSession_ = nullptr;
    void* qvdaxTerminateSession_ = nullptr;
    void* qvdaxSetLogger_ = nullptr;
    void* qvdaxSetLoggerFnPtr_ = nullptr;
    GetProductInstallStatusFn qvdaxGetProductInstallStatus_ = nullptr;
    void* qvdaxLaunchProduct_ = nullptr;
    void* qvdaxGetProductInstalledVersions_ = nullptr;
    void* qvdaxGetProductReferenceInfo_ = nullptr;
    void* qvdaxAreUpdatesEnabled_ = nullptr;
    void* qvdaxGetProductInstallDirIsMoved_ = nullptr;
    void* qvdaxGetInstalledProductsList_ = nullptr;
};

}  // namespace tarvo
