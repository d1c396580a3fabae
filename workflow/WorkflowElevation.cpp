// The states that start the helper process and guard the machine against a
// second installer of the suite.
#include <map>
#include <string>

#include "core/AppLog.h"
#include "core/ConfigXml.h"
#include "core/MessageData.h"
#include "core/MessageGateway.h"
#include "utils/CommBridgeImpl.h"
#include "utils/NativeLock.h"
#include "utils/QVBSUtils.h"
#include "utils/StringUtils.h"
#include "utils/SystemLevelMutex.h"
#include "workflow/WorkflowManager.h"
#include "workflow/WorkflowServices.h"

namespace {

const char* const kComponent = "WorkflowManager";

// Locks of the suite's other installers, tested only; the ids are shared
// with them and must stay exactly these.
const int kOrvelInstallationMutexId = 0x12DFD5E;
const int kOlderInstallerMutexId = 0x7D026448;
const int kInstallerTechnologyMutexId = 0x66CC2671;
const int kFormerAppManagerLockId = 0x856E61;
const int kFormerAppManagerInitialValue = 255;

const int kEventContinue = -1;
const int kEventAnotherInstaller = 4;
const int kAlertLockHeld = 81;
const int kAlertFormerAppManager = 82;

WorkflowManager* self(void* context) { return static_cast<WorkflowManager*>(context); }

}  // namespace

int WorkflowManager::showErrorAndWait(const char* name, int errorCode, bool resumable) {
    sendMessage(kTargetView, name, getMessageXMLForError(errorCode, resumable, "", ""));
    waitUserAction();
    return pendingEvent_;
}

int WorkflowManager::acquireLocks(void* context) {
    WorkflowManager* m = self(context);
    if (!m->bootstrapperMutex_.acquireLock()) {
        LF_APPLOG(50, kComponent, "Failed to acquire Bootstrapper Lock");
        m->alertErrorCode_ = kAlertLockHeld;
        return kEventAnotherInstaller;
    }
    LF_APPLOG(30, kComponent, "Bootstrapper Lock acquired");
    if (!m->lightBootstrapperLock_.acquireLock()) {
        LF_APPLOG(50, kComponent, "Failed to acquire LBS Lock");
        m->alertErrorCode_ = kAlertLockHeld;
        m->bootstrapperMutex_.releaseLock();
        return kEventAnotherInstaller;
    }
    LF_APPLOG(30, kComponent, "LBS Lock acquired");

    const char* held = nullptr;
    if (AMBRELUtils::SystemLevelMutex::IsLocked(kOrvelInstallationMutexId)) {
        held = "ORVEL installation is going on";
    } else if (AMBRELUtils::SystemLevelMutex::IsLocked(kOlderInstallerMutexId)) {
        held = "MARL workflow is going on";
    } else if (AMBRELUtils::SystemLevelMutex::IsLocked(kInstallerTechnologyMutexId)) {
        held = "QV workflow is going on";
    }
    int alert = kAlertLockHeld;
    if (!held && AMBRELUtils::NativeLock::IsLocked(kFormerAppManagerLockId, kFormerAppManagerInitialValue,
                                                   AMBRELUtils::kLockTypeTmp, nullptr, false)) {
        held = "ZEB workflow is going on";
        alert = kAlertFormerAppManager;
    }
    if (!held) return m->pendingEvent_;
    LF_APPLOG(50, kComponent, "%s", held);
    m->alertErrorCode_ = alert;
    m->releaseLocks();
    return kEventAnotherInstaller;
}

void WorkflowManager::releaseLocks() {
    if (!bootstrapperMutex_.releaseLock()) LF_APPLOG(50, kComponent, "Failed to release bootstrapper lock");
    if (!lightBootstrapperLock_.releaseLock()) LF_APPLOG(50, kComponent, "Failed to release lbs lock");
}

int WorkflowManager::releaseLocks(void* context) {
    self(context)->releaseLocks();
    return kEventContinue;
}

int WorkflowManager::showAnotherInstallerRunningAlert(void* context) {
    WorkflowManager* m = self(context);
    // The view's only way on is cancel; no graph has a row out of this state.
    return m->showErrorAndWait("orvelInstallError", m->alertErrorCode_, false);
}

int WorkflowManager::launchAndElevateSelf(void* context) {
    WorkflowManager* m = self(context);
    MessageGateway* gateway = m->gateway();
    if (!gateway) throw std::exception();
    if (m->mode_ == kModeUpdate && m->config_ && !m->config_->isSkipUpdateInfo()) {
        // The helper started without elevation for the update check goes first.
        m->sendMessage(kTargetPeer, "quit", "");
        gateway->finalize();
    }
    std::string folder;
    if (m->mode_ == kModeProductInstall || m->mode_ == kModeSuiteInstall) {
        if (getAppSelfDirectory(folder)) LF_APPLOG(30, kComponent, "Application folder: %s", folder.c_str());
    }
    const bool standalone = m->metadata_ && m->metadata_->getIsNonZQ() && !m->metadata_->getIsZQDRequired();
    if (!workflowServices().elevateAndLaunchSelf(*gateway, standalone, folder)) {
        LF_APPLOG(50, kComponent, "Failed to launch self in elevated mode.");
        return m->showErrorAndWait("orvelInstallError", 24, true);
    }
    if (!workflowServices().connectOverIPC(*gateway, true)) {
        LF_APPLOG(50, kComponent, "Failed to connect over IPC.");
        return m->showErrorAndWait("genericError", 1, false);
    }
    return m->pendingEvent_;
}

int WorkflowManager::launchSelfAsHelper(void* context) {
    WorkflowManager* m = self(context);
    MessageGateway* gateway = m->gateway();
    if (!gateway) throw std::exception();
    if (!workflowServices().launchSelf(*gateway, false, "", "", false)) {
        LF_APPLOG(50, kComponent, "Failed to launch self");
        return m->showErrorAndWait("launchSelfError", 1, false);
    }
    if (!workflowServices().connectOverIPC(*gateway, true)) {
        LF_APPLOG(50, kComponent, "Failed to connect over IPC.");
        return m->showErrorAndWait("genericError", 1, false);
    }
    return m->pendingEvent_;
}

int WorkflowManager::launchSelfFromQVBox(void* context) {
    WorkflowManager* m = self(context);
    MessageGateway* gateway = m->gateway();
    if (!gateway) throw std::exception();
    // Only the elevated helper can start an elevated copy: it starts the box
    // copy on pipes that this process makes for it first, as for the first helper.
    std::string pipeName;
    if (!StringUtils::GUIDString(pipeName) || !gateway->preparePipes(pipeName)) {
        LF_APPLOG(50, kComponent, "Failed to connect over IPC with Self launched from QVBox");
        return m->showErrorAndWait("genericError", 1, false);
    }
    std::string sourceFolder;
    getAppSelfDirectory(sourceFolder);
    std::map<std::string, std::string> fields{
        {"pipename", pipeName},
        {"isNonZQ", m->metadata_ && m->metadata_->getIsNonZQ() ? "true" : "false"},
        {"sourceFolder", sourceFolder},
    };
    m->sendMessage(kTargetPeer, "launchSelfFromQVBox", getMessageXMLForData(fields));
    // "launchSelfError" goes to the view; then only the user's cancel ends this wait.
    m->waitHelperAction();
    if (m->cancelled_) {
        CommBridgeImpl::removePipePair(pipeName);
        return m->pendingEvent_;
    }

    gateway->finalizeAfterSending("quit", "");
    gateway->initialize(pipeName, gateway->getHandler());
    if (!workflowServices().connectOverIPC(*gateway, true)) {
        LF_APPLOG(50, kComponent, "Failed to connect over IPC with Self launched from QVBox");
        return m->showErrorAndWait("genericError", 1, false);
    }
    return m->pendingEvent_;
}
