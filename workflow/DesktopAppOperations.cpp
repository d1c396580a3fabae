#include "workflow/DesktopAppOperations.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <mutex>

#include "core/AppLog.h"
#include "core/ConfigXml.h"
#include "core/MessageData.h"
#include "core/QVBSException.h"
#include "core/OrvelApplicationInfo.h"
#include "core/PackageJob.h"
#include "core/QVBSUtils.h"
#include "platform/CodeSignature.h"
#include "utils/FileUtils.h"
#include "utils/QVBSUtils.h"
#include "utils/StringUtils.h"
#include "utils/XMLParser1.h"

using AMBRELUtils::FileUtils;
using namespace tarvo::PackageDownloadManager;

namespace {

const char* const kComponent = "WorkFlowHelper";
const int kSignCheckFailed = 72;

// The operations the library's callback reports to; one install at a time.
std::mutex currentMutex;
DesktopAppOperations* current = nullptr;
DesktopAppOperations::Sender currentSender;
std::atomic<int>* currentProgress = nullptr;
std::atomic<bool>* currentError = nullptr;

std::string joined(std::string path, std::initializer_list<const char*> parts) {
    for (const char* part : parts) FileUtils::AppendPath(path, part);
    return path;
}

std::string platformToken() {
    std::string platform;
    getPlatformString(platform);
    return platform;
}

}  // namespace

DesktopAppOperations::DesktopAppOperations(ConfigXml* config, Sender send) : config_(config), send_(std::move(send)) {}

DesktopAppOperations::~DesktopAppOperations() { unloadTarvoDAX(); }

void DesktopAppOperations::send(const std::string& name, const std::string& data) {
    if (send_) send_(name, data);
}

int DesktopAppOperations::orvelInstallProgressCallBack(CallBackInfo* info) {
    if (!info) return -1;
    std::lock_guard<std::mutex> lock(currentMutex);
    if (!current) return 0;
    if (current->stopping_) return 1;
    if (info->errorCode != 0) {
        currentError->store(true);
        currentSender("orvelInstallError", getMessageXMLForError(info->errorCode, false, "", ""));
        return 4;
    }
    const int whole = static_cast<int>(std::floor(info->progress));
    if (whole > currentProgress->load()) {
        currentProgress->store(whole);
        std::string data;
        getMessageXMLForProgress(data, info->progress, "");
        currentSender("orvelInstallProgress", data);
    }
    return 0;
}

DesktopAppOperations::CallbackScope::CallbackScope(DesktopAppOperations* operations) {
    std::lock_guard<std::mutex> lock(currentMutex);
    current = operations;
    currentSender = operations->send_;
    currentProgress = &operations->lastProgress_;
    currentError = &operations->errorReported_;
    operations->lastProgress_ = 0;
}

DesktopAppOperations::CallbackScope::~CallbackScope() {
    std::lock_guard<std::mutex> lock(currentMutex);
    current = nullptr;
    currentSender = nullptr;
}

DesktopAppOperations::LoadResult DesktopAppOperations::loadChecked(const std::string& path, bool privateCopy) {
    std::string loadPath = path;
    if (privateCopy) {
        // Root loads only what only root can change: a private copy.
        char folder[] = "/tmp/XXXXXX";
        if (!mkdtemp(folder)) return LoadResult::kNotLoaded;
        copyFolder_ = folder;
        loadPath = copyFolder_ + "/TarvoDAX.dylib";
        if (!FileUtils::CopyFileFromSourceToDestination(path, loadPath, true) ||
            !FileUtils::CopyFileFromSourceToDestination(platform::codesign::SignatureFileFor(path),
                                                        platform::codesign::SignatureFileFor(loadPath), true)) {
            return checkBinaryCodeSign(path) ? LoadResult::kNotLoaded : LoadResult::kBadSignature;
        }
    }
    if (!checkBinaryCodeSign(loadPath)) return LoadResult::kBadSignature;
    return loadSignedLibrary(library_, loadPath) ? LoadResult::kLoaded : LoadResult::kNotLoaded;
}

void DesktopAppOperations::loadTarvoDAX() {
    const bool root = geteuid() == 0;
    std::string first;
    if (getDAXLibraryPath(first) && FileUtils::PathExists(first)) {
        const LoadResult result = loadChecked(first, root);
        if (result == LoadResult::kBadSignature) {
            LF_APPLOG(50, kComponent, "Sign-check failed for DAX at path: %s", first.c_str());
            throw QVBSException(kSignCheckFailed, "");
        }
        if (result == LoadResult::kLoaded) {
            LF_APPLOG(30, kComponent, "Loaded DAX successfully from path: %s", first.c_str());
            return;
        }
        removeCopies();
    }
    const std::string source = config_ ? config_->getValueForKey("esdSourcePath") : "";
    const std::string second = joined(source, {"resources", platformToken().c_str(), "TarvoDAX.dylib"});
    loadOrThrow(second, root);
}

void DesktopAppOperations::loadOrThrow(const std::string& path, bool privateCopy) {
    const LoadResult result = FileUtils::PathExists(path) ? loadChecked(path, privateCopy) : LoadResult::kNotLoaded;
    if (result == LoadResult::kBadSignature) {
        LF_APPLOG(50, kComponent, "Sign-check failed for DAX at path: %s", path.c_str());
        throw QVBSException(kSignCheckFailed, "");
    }
    if (result != LoadResult::kLoaded) {
        LF_APPLOG(50, kComponent, "Failed while loading DAX at path: %s", path.c_str());
        throw QVBSException(1, "");
    }
    LF_APPLOG(30, kComponent, "Loaded DAX successfully from path: %s", path.c_str());
}

void DesktopAppOperations::copyAndLoadTarvoDAX() {
    std::string source;
    FileUtils::GetDirectoryPath(FileUtils::kDesktopCommon, source);
    source = joined(source, {"Core", "TarvoDAX.dylib"});
    if (!FileUtils::PathExists(source)) {
        LF_APPLOG(50, kComponent, "Could not find Tarvo DAX DLL from path %s", source.c_str());
        throw QVBSException(1, "");
    }
    // Always a private copy: the installed library is removed by the uninstall it runs.
    const LoadResult result = loadChecked(source, true);
    if (result == LoadResult::kBadSignature) {
        LF_APPLOG(50, kComponent, "Sign-check failed for DAX at path: %s", source.c_str());
        throw QVBSException(kSignCheckFailed, "");
    }
    if (result != LoadResult::kLoaded) {
        LF_APPLOG(50, kComponent, "Failed while loading DAX at path: %s", (copyFolder_ + "/TarvoDAX.dylib").c_str());
        throw QVBSException(1, "");
    }
}

void DesktopAppOperations::unloadTarvoDAX() {
    if (library_.isLoaded()) library_.unloadLibrary();
    removeCopies();
}

void DesktopAppOperations::removeCopies() {
    if (copyFolder_.empty()) return;
    FileUtils::DeleteDirectoryAtPath(copyFolder_, true);
    copyFolder_.clear();
}

void DesktopAppOperations::installOrvel(const std::string& requestData) {
    auto withData = reinterpret_cast<DAXStartWorkflowWithDataFn>(library_.getMethodHandle("dax_startWorkflowWithData"));
    auto plain = reinterpret_cast<DAXStartWorkflowFn>(library_.getMethodHandle("dax_startWorkflow"));
    DAXWorkflowRecord record = {&DesktopAppOperations::orvelInstallProgressCallBack, 1, nullptr, nullptr};
    int out = 0;
    int status = 0;
    CallbackScope scope(this);
    if (!withData) {
        if (!plain) throw QVBSException(1, "");
        status = plain(&record, &out);
    } else {
        std::string zebRequired;
        getMessageFieldValue(requestData, "/messageData/IsZEBRequired", zebRequired);
        std::string source = config_ ? config_->getValueForKey("esdSourcePath") : "";
        std::string packages = joined(source, {"common", platformToken().c_str()});
        if (source.empty() || !FileUtils::PathExists(packages)) {
            std::string self;
            if (!getAppSelfDirectory(self)) {
                LF_APPLOG(50, kComponent, "Failed to get current app directory path");
                throw QVBSException(1, "");
            }
            packages = joined(self, {"common", platformToken().c_str()});
        }
        LF_APPLOG(30, kComponent, "Path to ZEB/ZQD packages: %s", packages.c_str());
        AMBRELUtils::XMLParser1 data;
        data.initWithXMLString("<data/>");
        void* root = nullptr;
        data.getRootNode(root);
        if (zebRequired == "false") {
            void* properties = nullptr;
            data.addChildToNode("properties", "", root, properties);
            data.addChildToNode("property", "skipQUP", properties);
        }
        data.addChildToNode("sourcePath", packages, root);
        std::string xml;
        data.getXMLStringOfNode(root, xml);
        LF_APPLOG(30, kComponent, "Inside InstallThreadProc. Passing dataXML to DAX: %s", xml.c_str());
        status = withData(&record, xml.c_str(), &out);
    }
    if (status != 0) {
        // The library's own account of a failed copy (path and system error) goes with the error.
        auto lastError = reinterpret_cast<DAXLastErrorTextFn>(library_.getMethodHandle("dax_lastErrorText"));
        const std::string text = lastError && lastError() ? lastError() : "";
        LF_APPLOG(50, kComponent, "The desktop application's install failed with status %d: %s", status,
                  text.empty() ? "no detail" : text.c_str());
        throw QVBSException(status, text);
    }
    std::string progress;
    getMessageXMLForProgress(progress, 100.0f, "");
    send("orvelInstallProgress", progress);
}

void DesktopAppOperations::uninstallOrvel() {
    LF_APPLOG(30, kComponent, "Starting Orvel uninstall");
    struct Step {
        const char* symbol;
        const char* part;
        const char* completed;
    } steps[] = {
        {"dax_uninstallQRBUsingQRBCleanerTool", "QRB", "Completed VZS folder uninstall"},
        {"dax_uninstallQRB64UsingQRBCleanerTool", "QRB64", "Completed VZS64 folder uninstall"},
        {"dax_uninstallZEBUsingZEBCleanerTool", "ZEB", "Completed ZEB folder uninstall"},
    };
    DAXCleanerToolFn tools[3];
    for (int i = 0; i < 3; ++i) {
        tools[i] = reinterpret_cast<DAXCleanerToolFn>(library_.getMethodHandle(steps[i].symbol));
        if (!tools[i]) {
            LF_APPLOG(50, kComponent, "Error in finding uninstall functions in dax library");
            throw QVBSException(1, "");
        }
    }
    for (int i = 0; i < 3; ++i) {
        const int result = tools[i]();
        if (result >= 2) LF_APPLOG(40, kComponent, "Failed to uninstall %s with return code %d", steps[i].part, result);
        LF_APPLOG(30, kComponent, "%s", steps[i].completed);
    }
    LF_APPLOG(30, kComponent, "Completed Orvel uninstall");
}

void DesktopAppOperations::runInstallSteps(const std::function<void()>& steps) {
    errorReported_ = false;
    try {
        steps();
        unloadTarvoDAX();
        send("orvelInstallComplete", "");
    } catch (const QVBSException& e) {
        unloadTarvoDAX();
        // The callback may have reported this install's error already.
        if (!errorReported_) send("orvelInstallError", getMessageXMLForError(e.getCode(), false, "", e.getMessage()));
    } catch (...) {
        unloadTarvoDAX();
        if (!errorReported_) send("orvelInstallError", getMessageXMLForError(1, false, "", ""));
    }
}

void DesktopAppOperations::runInstall(const std::string& requestData) {
    runInstallSteps([&] {
        loadTarvoDAX();
        installOrvel(requestData);
    });
}

int DesktopAppOperations::getDAXErrorCodeForPDMErrorCode(int type) {
    switch (type) {
        case 0: return 0;
        case -10: return 211;
        case -8: return 212;
        case -4: return 213;
        case -3: return 214;
        case -15: return 210;
        case -20: return 209;
        case -30: return 208;
        case -45: return 207;
        case -50: return 206;
        case -60: return 205;
        case -190: return 204;
        case -220: return 203;
        case -230: return 46;
        default: return 201;
    }
}

void DesktopAppOperations::downloadApplicationXML(const std::string& requestData, std::string& xml) {
    AMBRELUtils::XMLParser1 request;
    if (!request.initWithXMLString(requestData)) throw QVBSException(1, "");
    PDMInputStruct input;
    getMessageFieldValue(request, "/messageData/packageServiceURL", input.initiatorURL);
    getMessageFieldValue(request, "/messageData/ProxyUserName", input.dlePreference.proxyUserName);
    getMessageFieldValue(request, "/messageData/ProxyPassword", input.dlePreference.proxyPassword);
    TempWorkFolder folder;
    if (folder.path().empty()) throw QVBSException(1, "");
    input.operationURL = folder.path();
    input.targetFileName = "applications.xml";
    input.validateSignature = false;
    input.dlePreference.singleStreamDownload = true;
    const PackageJobResult result = RunPackageJob(input);
    if (result.startResult != 0) throw QVBSException(1, "");
    if (result.error.errorType != None) throw QVBSException(getDAXErrorCodeForPDMErrorCode(result.error.errorType), "");
    if (!FileUtils::LoadContentOfFileAtPath(folder.path() + "/applications.xml", xml)) throw QVBSException(1, "");
}

void DesktopAppOperations::downloadAndLoadTarvoDAX(const std::string& requestData,
                                                   const std::string& applicationXml) {
    OrvelApplicationInfo info;
    if (!info.parseApplicationInfoXML(applicationXml)) throw QVBSException(1, "");
    AMBRELUtils::StringUtils::PackageVersion described;
    AMBRELUtils::StringUtils::GetPackageVersionFromPackageVersionString(info.packageVersion, described);
    // The working folder lives until the library is unloaded.
    removeCopies();
    {
        TempWorkFolder folder;
        if (folder.path().empty()) throw QVBSException(1, "");
        copyFolder_ = folder.path();
        folder.release();
    }
    std::string installed;
    FileUtils::GetDirectoryPath(FileUtils::kDesktopCommon, installed);
    installed = joined(installed, {"Core", "x86", "TarvoDAX.dylib"});
    AMBRELUtils::StringUtils::PackageVersion version;
    std::string library;
    if (FileUtils::PathExists(installed) && FileUtils::GetDynamicLibraryVersion(installed, version) &&
        AMBRELUtils::StringUtils::ComparePackageVersion(version, described) >= 0) {
        LF_APPLOG(30, kComponent, "DAX dll is latest on machine");
        library = copyFolder_ + "/TarvoDAX.dylib";
        if (!FileUtils::CopyFileFromSourceToDestination(installed, library, true) ||
            !FileUtils::CopyFileFromSourceToDestination(platform::codesign::SignatureFileFor(installed),
                                                        platform::codesign::SignatureFileFor(library), true)) {
            LF_APPLOG(50, kComponent, "Failed while loading DAX at path: %s", installed.c_str());
            throw QVBSException(1, "");
        }
    } else {
        PDMInputStruct input;
        input.workflowType = Package;
        input.initiatorURL = info.manifestUrl;
        input.operationURL = copyFolder_;
        getMessageFieldValue(requestData, "/messageData/ProxyUserName", input.dlePreference.proxyUserName);
        getMessageFieldValue(requestData, "/messageData/ProxyPassword", input.dlePreference.proxyPassword);
        const PackageJobResult result = RunPackageJob(input);
        if (result.startResult != 0) {
            LF_APPLOG(50, kComponent, result.initializeFailed ? "Failed to initialize ZQLBS asset downloader"
                                                              : "Failed to start ZQLBS asset download");
            throw QVBSException(1, "");
        }
        const int error = result.error.errorType;
        if (result.status == PausedOnError) {
            LF_APPLOG(50, kComponent, "PDM paused with error in downloading DAX with error %d", error);
        } else if (error != None) {
            LF_APPLOG(50, kComponent,
                      result.status == Completed ? "PDM completed with error in downloading DAX with error %d"
                                                 : "PDM stopped with fatal error in downloading DAX with error %d",
                      error);
        }
        if (error != None) throw QVBSException(getDAXErrorCodeForPDMErrorCode(error), "");
        std::vector<std::string> found;
        FileUtils::GetFilePathsWithExtensionAtPath(copyFolder_, "daxx", found, true);
        if (found.size() != 1) {
            LF_APPLOG(50, kComponent, "Expected one daxx file in the DAX package, found %zu", found.size());
            throw QVBSException(1, "");
        }
        library = found.front();
        FileUtils::GetParentDirectory(library);
        FileUtils::AppendPath(library, "TarvoDAX.dylib");
    }
    // Already in a private folder of this process: loaded where it lies.
    loadOrThrow(library, false);
}

void DesktopAppOperations::downloadAndInstallOrvel(const std::string& requestData) {
    LF_APPLOG(30, kComponent, "Installing latest Orvel/ZIM");
    AMBRELUtils::XMLParser1 request;
    if (!request.initWithXMLString(requestData)) throw QVBSException(1, "");
    std::string user, password, nonZQ, zebRequired, zqdRequired;
    getMessageFieldValue(request, "/messageData/ProxyUserName", user);
    getMessageFieldValue(request, "/messageData/ProxyPassword", password);
    getMessageFieldValue(request, "/messageData/IsNonZQProduct", nonZQ);
    getMessageFieldValue(request, "/messageData/IsZEBRequired", zebRequired);
    getMessageFieldValue(request, "/messageData/IsZQDRequired", zqdRequired);
    if (zqdRequired == "true") {
        LF_APPLOG(30, kComponent, "Since ZQD is required with the Non-ZQ Product, we are not passing the SkipZIM flag.");
        nonZQ = "false";
    }
    auto withData = reinterpret_cast<DAXStartWorkflowWithDataFn>(library_.getMethodHandle("dax_startWorkflowWithData"));
    auto withFlags = reinterpret_cast<DAXStartWorkflowWithPropertyFlagsFn>(
        library_.getMethodHandle("dax_startWorkflowWithPropertyFlags"));
    auto plain = reinterpret_cast<DAXStartWorkflowFn>(library_.getMethodHandle("dax_startWorkflow"));
    DAXWorkflowRecord record = {&DesktopAppOperations::orvelInstallProgressCallBack, 1, user.c_str(), password.c_str()};
    int out = 0;
    int status = 0;
    CallbackScope scope(this);
    if (withData) {
        AMBRELUtils::XMLParser1 data;
        data.initWithXMLString("<data/>");
        void* root = nullptr;
        data.getRootNode(root);
        if (nonZQ == "true" || zebRequired == "false") {
            void* properties = nullptr;
            data.addChildToNode("properties", "", root, properties);
            if (nonZQ == "true") data.addChildToNode("property", "skipZIM", properties);
            if (zebRequired == "false") data.addChildToNode("property", "skipQUP", properties);
        }
        std::string xml;
        data.getXMLStringOfNode(root, xml);
        status = withData(&record, xml.c_str(), &out);
    } else if (withFlags) {
        status = withFlags(&record, nonZQ == "true" ? 1 : 0, &out);
    } else if (plain) {
        status = plain(&record, &out);
    } else {
        throw QVBSException(1, "");
    }
    if (status != 0 && status != 6) throw QVBSException(status, "");
    std::string progress;
    getMessageXMLForProgress(progress, 100.0f, "");
    send("orvelInstallProgress", progress);
}

void DesktopAppOperations::runDownloadAndInstall(const std::string& requestData) {
    runInstallSteps([&] {
        std::string applicationXml;
        downloadApplicationXML(requestData, applicationXml);
        downloadAndLoadTarvoDAX(requestData, applicationXml);
        downloadAndInstallOrvel(requestData);
    });
}

void DesktopAppOperations::runUninstall(const std::function<void()>& killRelated) {
    try {
        copyAndLoadTarvoDAX();
        if (killRelated) killRelated();
        uninstallOrvel();
        unloadTarvoDAX();
        LF_APPLOG(30, kComponent, "Completed Orvel uninstall workflow");
    } catch (const QVBSException& e) {
        unloadTarvoDAX();
        LF_APPLOG(30, kComponent, "Error %d occurred in Orvel uninstall", e.getCode());
    } catch (...) {
        unloadTarvoDAX();
        LF_APPLOG(30, kComponent, "Unknown Error occurred in Orvel uninstall");
    }
    send("orvelUninstallComplete", "");
}
