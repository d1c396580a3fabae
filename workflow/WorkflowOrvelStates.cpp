// The parent's states around the suite's desktop application: its install
// by the helper, its background launch, the older generation's preferences,
// the install engine's version and the conflicting-process check.
#include <map>
#include <vector>

#include "core/AppLog.h"
#include "core/ConfigXml.h"
#include "core/MessageData.h"
#include "core/QVBSUtils.h"
#include "utils/FileUtils.h"
#include "utils/ProcessUtils.h"
#include "utils/StringUtils.h"
#include "utils/XMLParser1.h"
#include "workflow/WorkflowManager.h"

using AMBRELUtils::FileUtils;
using AMBRELUtils::StringUtils;

namespace {

const char* const kComponent = "WorkflowManager";
const int kEventContinue = -1;

WorkflowManager* self(void* context) { return static_cast<WorkflowManager*>(context); }

const char* boolText(bool value) { return value ? "true" : "false"; }

// An id from the identity service names a file only when it is one plain
// name: no separator, no "." or "..", nothing outside [A-Za-z0-9._-].
bool isSafeFileNamePart(const std::string& id) {
    if (id.empty() || id == "." || id == "..") return false;
    for (char c : id) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

const char* const WorkflowManager::kAppsPanelPreferencesId = "com.tarvo.lumenfield.AppsPanel";

int WorkflowManager::installOrvel(void* context) {
    WorkflowManager* manager = self(context);
    // One spelling with the helper: "IsZEBRequired".
    std::map<std::string, std::string> fields;
    fields["IsZEBRequired"] = boolText(manager->metadata_ && manager->metadata_->getIsZEBRequired());
    fields["IsZQDRequired"] = boolText(manager->metadata_ && manager->metadata_->getIsZQDRequired());
    manager->sendMessage(kTargetPeer, "installOrvel", getMessageXMLForData(fields));
    manager->waitHelperAction();
    return manager->pendingEvent();
}

int WorkflowManager::downloadAndInstallOrvel(void* context) {
    WorkflowManager* manager = self(context);
    std::map<std::string, std::string> fields;
    {
        std::lock_guard<std::mutex> lock(manager->textMutex_);
        fields["ProxyUserName"] = manager->proxyUserName_;
        fields["ProxyPassword"] = manager->proxyPassword_;
    }
    fields["packageServiceURL"] = manager->config_ ? manager->config_->getResolvedPackageServiceUrl() : "";
    fields["IsNonZQProduct"] = boolText(manager->metadata_ && manager->metadata_->getIsNonZQ());
    fields["IsZEBRequired"] = boolText(manager->metadata_ && manager->metadata_->getIsZEBRequired());
    fields["IsZQDRequired"] = boolText(manager->metadata_ && manager->metadata_->getIsZQDRequired());
    manager->sendMessage(kTargetPeer, "downloadAndInstallOrvel", getMessageXMLForData(fields));
    manager->waitHelperAction();
    return manager->pendingEvent();
}

int WorkflowManager::launchOrvelInSilentMode(void*) {
    LF_APPLOG(30, kComponent, "Launching Tarvo Lumenfield");
    std::string path;
    if (!FileUtils::GetDirectoryPath(FileUtils::kLumenfieldUtility, path) || !FileUtils::AppendPath(path, "Orvel") ||
        !FileUtils::AppendPath(path, "Lumenfield.app/Contents/MacOS/Lumenfield") || !FileUtils::PathExists(path)) {
        LF_APPLOG(30, kComponent, "Path existence check for Orvel failed. Skipping its launch.");
        return kEventContinue;
    }
    unsigned long error = 0, result = 0;
    int unused = 0;
    if (!AMBRELUtils::ProcessUtils::LaunchProcess(path, {"--showwindow=false"}, error, false, result, false, unused)) {
        LF_APPLOG(30, kComponent, "Failed to launch Tarvo Lumenfield. ErrorCode: %d ReturnCode: %d",
                  static_cast<int>(error), static_cast<int>(result));
    }
    return kEventContinue;
}

int WorkflowManager::readBraskPreferences(void* context) {
    WorkflowManager* manager = self(context);
    if (!manager->config_ || manager->config_->isShowInstallOptions()) return manager->pendingEvent();

    const UserProfileWrapper::Profile& profile = manager->profile().getProfile();
    std::string id = profile.authId.empty() ? profile.userId : profile.authId;
    if (id.empty()) return manager->pendingEvent();
    const size_t at = id.find('@');
    if (at != std::string::npos) id.erase(at);
    if (!isSafeFileNamePart(id)) {
        LF_APPLOG(40, kComponent, "The user's id cannot name an Orvel preferences file; the preferences are not read.");
        return manager->pendingEvent();
    }

    std::string path;
    if (!getBraskPreferencesFilePath(path)) return manager->pendingEvent();
    path += std::string(kAppsPanelPreferencesId) + "." + id + ".prefs";
    if (!FileUtils::PathExists(path)) {
        LF_APPLOG(40, kComponent, "Failed to find Orvel preferences files %s", path.c_str());
        return manager->pendingEvent();
    }
    AMBRELUtils::XMLParser1 prefs;
    if (!prefs.initWithXMLPath(path)) {
        LF_APPLOG(40, kComponent, "Failed to load Orvel preferences file from location %s", path.c_str());
        return manager->pendingEvent();
    }

    std::map<std::string, std::string> values;
    int count = 0;
    void* list = prefs.getNodeListForXQuery("//prefs/property", count);
    for (int i = 0; list && i < count; ++i) {
        void* node = prefs.getNodeAtIndexFromNodeList(list, i);
        std::string value;
        prefs.getNodeValueAtIndexFromNodeList(list, i, value);
        const std::map<std::string, std::string> attributes = prefs.getAttrsMapOfNode(node);
        const auto key = attributes.find("key");
        if (key != attributes.end()) values[key->second] = value;
    }

    AMBRELUtils::XMLParser1 panel;
    const auto panelValue = values.find("Apps_Panel_Pref");
    if (panelValue != values.end() && panel.initWithXMLString(panelValue->second)) {
        std::string location, language;
        panel.stringValueForXQuery("//zqmPreferences/prodPref/installLocation", location);
        panel.stringValueForXQuery("//zqmPreferences/prodPref/installLanguage", language);
        if (!location.empty()) manager->config_->setProductInstallLocation(location);
        if (!language.empty()) manager->config_->setProductInstallLanguage(language);
        LF_APPLOG(30, kComponent, "Successfully parsed Orvel preferences files %s", path.c_str());
    }
    return manager->pendingEvent();
}

bool WorkflowManager::checkForMinimumRuntimeClient() {
    const std::string minimumText = metadata_ ? metadata_->minimumSupportedRuntimeVersion : std::string();
    if (minimumText.empty()) {
        LF_APPLOG(50, kComponent, "Minimum Supported Runtime Version found to be empty");
        return false;
    }
    std::string path;
    if (!FileUtils::GetDirectoryPath(FileUtils::kDesktopCommon, path)) {
        LF_APPLOG(50, kComponent, "Failed to get current orvel directory path.");
        return false;
    }
    FileUtils::AppendPath(path, "QVBox");
    FileUtils::AppendPath(path, "QVIM.dylib");
    if (!FileUtils::PathExists(path)) {
        LF_APPLOG(50, kComponent, "QVIM Library missing at path: %s", path.c_str());
        return false;
    }
    StringUtils::PackageVersion installed, minimum;
    // An unreadable version reads as 0.0.0 and so fails any real minimum.
    FileUtils::GetDynamicLibraryVersion(path, installed);
    StringUtils::GetPackageVersionFromPackageVersionString(minimumText, minimum);
    if (StringUtils::ComparePackageVersion(installed, minimum) < 0) {
        std::string installedText;
        StringUtils::GetPackageVersionStringFromPackageVersion(installed, installedText);
        LF_APPLOG(50, kComponent, "Current version of QV Client %s does not support this build with minimum supported version %s",
                  installedText.c_str(), minimumText.c_str());
        return false;
    }
    return true;
}

int WorkflowManager::checkConflictingProcess(void* context) {
    WorkflowManager* manager = self(context);
    // Each node keeps its serialised form, so no node moves between documents.
    std::string children;
    if (manager->metadata_) {
        for (SingleProductData* product : *manager->metadata_) {
            if (product->isSelected != "true" || product->conflictingProcesses.empty()) continue;
            AMBRELUtils::XMLParser1 own;
            if (!own.initWithXMLString(product->conflictingProcesses)) continue;
            int count = 0;
            void* list = own.getNodeListForXQuery("//ConflictingProcesses/ConflictingProcess", count);
            for (int i = 0; list && i < count; ++i) {
                std::string node;
                if (own.getXMLStringOfNode(own.getNodeAtIndexFromNodeList(list, i), node)) children += node;
            }
        }
    }
    AMBRELUtils::XMLParser1 merged;
    std::string text;
    if (!merged.initWithXMLString("<ConflictingProcesses>" + children + "</ConflictingProcesses>") ||
        !merged.getXMLString(text)) {
        text = "<ConflictingProcesses></ConflictingProcesses>";
    }
    manager->sendMessage(kTargetPeer, "checkConflictingProcess", text);
    manager->waitHelperAction();

    std::string running;
    {
        std::lock_guard<std::mutex> lock(manager->textMutex_);
        running = manager->conflictingProcesses_;
    }
    if (!running.empty()) {
        manager->sendMessage(kTargetView, "conflictingProcessRunning", running);
        manager->waitUserAction();
        std::lock_guard<std::mutex> lock(manager->textMutex_);
        manager->conflictingProcesses_.clear();
    }
    return manager->pendingEvent();
}
