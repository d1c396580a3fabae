#include "workflow/DesktopAppOperations.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <mutex>

#include "core/AppLog.h"
#include "core/ConfigXml.h"
#include "core/MessageData.h"
#include "core/QVBSException.h"
#include "core/QVBSUtils.h"
#include "platform/CodeSignature.h"
#include "utils/FileUtils.h"
#include "utils/QVBSUtils.h"
#include "utils/StringUtils.h"
#include "utils/XMLParser1.h"

using AMBRELUtils::FileUtils;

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
    const LoadResult result = FileUtils::PathExists(second) ? loadChecked(second, root) : LoadResult::kNotLoaded;
    if (result == LoadResult::kBadSignature) {
        LF_APPLOG(50, kComponent, "Sign-check failed for DAX at path: %s", second.c_str());
        throw QVBSException(kSignCheckFailed, "");
    }
    if (result != LoadResult::kLoaded) {
        LF_APPLOG(50, kComponent, "Failed while loading DAX at path: %s", second.c_str());
        throw QVBSException(1, "");
    }
    LF_APPLOG(30, kComponent, "Loaded DAX successfully from path: %s", second.c_str());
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
    {
        std::lock_guard<std::mutex> lock(currentMutex);
        current = this;
        currentSender = send_;
        currentProgress = &lastProgress_;
        currentError = &errorReported_;
        lastProgress_ = 0;
    }
    struct Done {
        ~Done() {
            std::lock_guard<std::mutex> lock(currentMutex);
            current = nullptr;
            currentSender = nullptr;
        }
    } done;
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
    if (status != 0) throw QVBSException(status, "");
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

void DesktopAppOperations::runInstall(const std::string& requestData) {
    errorReported_ = false;
    try {
        loadTarvoDAX();
        installOrvel(requestData);
        unloadTarvoDAX();
        send("orvelInstallComplete", "");
    } catch (const QVBSException& e) {
        unloadTarvoDAX();
        // The callback may have reported this install's error already.
        if (!errorReported_) send("orvelInstallError", getMessageXMLForError(e.getCode(), false, "", ""));
    } catch (...) {
        unloadTarvoDAX();
        if (!errorReported_) send("orvelInstallError", getMessageXMLForError(1, false, "", ""));
    }
}

void DesktopAppOperations::runDownloadAndInstall(const std::string&) {
    LF_APPLOG(50, kComponent, "The desktop application's download road is not built yet; nothing is installed.");
    send("orvelInstallError", getMessageXMLForError(1, false, "", ""));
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
