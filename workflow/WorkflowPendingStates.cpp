// States and members whose behaviour comes with later build steps. A run that
// reaches one of these states ends in the generic error, never in a
// pretended success; the members change nothing.
#include <exception>

#include "core/AppLog.h"
#include "workflow/WorkflowManager.h"

namespace {
const char* const kComponent = "WorkflowManager";
}

int WorkflowManager::notBuiltYet(void* context) {
    LF_APPLOG(50, kComponent, "State %d is not built yet",
              static_cast<WorkflowManager*>(context)->machine_.getCurrentState());
    throw std::exception();
}

void WorkflowManager::notBuiltYet(const char* member) const {
    LF_APPLOG(40, kComponent, "%s is not built yet; nothing changed.", member);
}

void WorkflowManager::launchProductEx(const std::string&, const std::string&, const std::string&) {
    notBuiltYet("launchProductEx");
}

int WorkflowManager::showPIIScreen(void* context) { return notBuiltYet(context); }
int WorkflowManager::showMainScreen(void* context) { return notBuiltYet(context); }
int WorkflowManager::installOrvel(void* context) { return notBuiltYet(context); }
int WorkflowManager::downloadAndInstallOrvel(void* context) { return notBuiltYet(context); }
int WorkflowManager::readBraskPreferences(void* context) { return notBuiltYet(context); }
int WorkflowManager::checkConflictingProcess(void* context) { return notBuiltYet(context); }
int WorkflowManager::installProduct(void* context) { return notBuiltYet(context); }
int WorkflowManager::installProducts(void* context) { return notBuiltYet(context); }
int WorkflowManager::checkPackageURLValidity(void* context) { return notBuiltYet(context); }
int WorkflowManager::downloadPackage(void* context) { return notBuiltYet(context); }
int WorkflowManager::showInstallFinishScreen(void* context) { return notBuiltYet(context); }
int WorkflowManager::showSuiteInstallFinishScreen(void* context) { return notBuiltYet(context); }
int WorkflowManager::showUpdateFinishScreen(void* context) { return notBuiltYet(context); }
int WorkflowManager::showUninstallFinishScreen(void* context) { return notBuiltYet(context); }
int WorkflowManager::showDownloadFinishScreen(void* context) { return notBuiltYet(context); }
int WorkflowManager::launchOrvelInSilentMode(void* context) { return notBuiltYet(context); }
int WorkflowManager::launchProduct(void* context) { return notBuiltYet(context); }
int WorkflowManager::launchSuiteProduct(void* context) { return notBuiltYet(context); }
int WorkflowManager::showInstallOptionScreen(void* context) { return notBuiltYet(context); }
int WorkflowManager::showSuiteInstallOptionScreen(void* context) { return notBuiltYet(context); }
int WorkflowManager::showDownloadPackageOptionScreen(void* context) { return notBuiltYet(context); }
int WorkflowManager::showUninstallPreferenceScreen(void* context) { return notBuiltYet(context); }
int WorkflowManager::showUpdateAvailableScreen(void* context) { return notBuiltYet(context); }
int WorkflowManager::showNoUpdateAvailableScreen(void* context) { return notBuiltYet(context); }
int WorkflowManager::checkDiskSpaceForPackage(void* context) { return notBuiltYet(context); }
int WorkflowManager::showSignInErrorAlert(void* context) { return notBuiltYet(context); }
