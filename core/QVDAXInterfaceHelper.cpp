#include "core/QVDAXInterfaceHelper.h"

#include "core/AppLog.h"
#include "core/QVBSUtils.h"
#include "utils/FileUtils.h"
#include "utils/XMLParser1.h"

namespace tarvo {
namespace {

constexpr const char* kComponent = "QVDAXInterfaceHelper";
constexpr const char* kLibraryName = "QVDAX.dylib";

QVDAXInterfaceHelper* g_instance = nullptr;

}  // namespace

QVDAXInterfaceHelper* QVDAXInterfaceHelper::getInstance(const std::string& folder) {
    if (!g_instance) g_instance = new QVDAXInterfaceHelper(folder);  // lives until the process ends
    return g_instance;
}

bool QVDAXInterfaceHelper::installedInLanguage(const std::string& code, const std::string& version,
                                               const std::string& platform, const std::string& language, int users) {
    return getInstance("")->isProductInstalledInLanguage(code, version, platform, language, users);
}

QVDAXInterfaceHelper::QVDAXInterfaceHelper(const std::string& folder) {
    using AMBRELUtils::FileUtils;
    if (!folder.empty()) {
        path_ = folder;
    } else {
        FileUtils::GetDirectoryPath(FileUtils::kSelfApp, path_);
        FileUtils::GetParentDirectory(path_);
        FileUtils::GetParentDirectory(path_);
        FileUtils::AppendPath(path_, "QVBox");
    }
    FileUtils::AppendPath(path_, kLibraryName);
    if (!FileUtils::PathExists(path_)) {
        FileUtils::GetDirectoryPath(FileUtils::kDesktopCommon, path_);
        FileUtils::AppendPath(path_, "QVBox");
        FileUtils::AppendPath(path_, kLibraryName);
    }
    if (!FileUtils::PathExists(path_) || !loadSignedLibrary(*this, path_)) return;
    qvdaxCreateSession_ = getMethodHandle("qvdaxCreateSession");
    qvdaxTerminateSession_ = getMethodHandle("qvdaxTerminateSession");
    qvdaxSetLogger_ = getMethodHandle("qvdaxSetLogger");
    qvdaxGetProductInstallStatus_ =
        reinterpret_cast<GetProductInstallStatusFn>(getMethodHandle("qvdaxGetProductInstallStatus"));
    qvdaxLaunchProduct_ = getMethodHandle("qvdaxLaunchProduct");
    qvdaxGetProductInstalledVersions_ = getMethodHandle("qvdaxGetProductInstalledVersions");
    qvdaxGetProductReferenceInfo_ = getMethodHandle("qvdaxGetProductReferenceInfo");
    qvdaxSetLoggerFnPtr_ = getMethodHandle("qvdaxSetLoggerFnPtr");
    qvdaxAreUpdatesEnabled_ = getMethodHandle("qvdaxAreUpdatesEnabled");
    qvdaxGetProductInstallDirIsMoved_ = getMethodHandle("qvdaxGetProductInstallDirIsMoved");
    qvdaxGetInstalledProductsList_ = getMethodHandle("qvdaxGetInstalledProductsList");
}

std::string QVDAXInterfaceHelper::buildInstallStatusRequest(const std::string& code, const std::string& version,
                                                            const std::string& platform, const std::string& language,
                                                            int users) {
    AMBRELUtils::XMLParser1 xml;
    std::string text;
    void* root = nullptr;
    void* product = nullptr;
    void* request = nullptr;
    if (!xml.initWithXMLString("<DriverInfo/>") || !xml.getRootNode(root) ||
        !xml.addChildToNode("ProductInfo", "", root, product) || !xml.addChildToNode("RequestInfo", "", root, request))
        return text;
    xml.addChildToNode("KORRCode", code, product);
    xml.addChildToNode("VerrinVersion", version, product);
    xml.addChildToNode("Platform", platform, product);
    if (!language.empty()) xml.addChildToNode("InstallLanguage", language, request);
    if (users == kSameUserContext) xml.addChildToNode("CheckInSameUserContext", "true", request);
    else if (users == kAllUsers) xml.addChildToNode("AllUsers", "true", request);
    xml.getXMLString(text);
    return text;
}

bool QVDAXInterfaceHelper::isProductInstalledInLanguage(const std::string& code, const std::string& version,
                                                        const std::string& platform, const std::string& language,
                                                        int users) {
    if (!isLoaded()) {
        LF_APPLOG(40, kComponent, "QVDAX DLL is not loaded, something is wrong.");
        return false;
    }
    const std::string request = buildInstallStatusRequest(code, version, platform, language, users);
    if (!qvdaxGetProductInstallStatus_) {
        LF_APPLOG(40, kComponent, "Could not get handle to QVDAX DLL :: qvdaxGetProductInstallStatus()");
        return false;
    }
    int answer = 0;
    const int status = qvdaxGetProductInstallStatus_(nullptr, request.c_str(), &answer);
    if (status != 0) {
        LF_APPLOG(40, kComponent, "qvdaxGetProductInstallStatus() returned error - %d", status);
        return false;
    }
    return answer != 0;
}

}  // namespace tarvo
