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

void WorkflowManager::updateProxy() { notBuiltYet("updateProxy"); }

void WorkflowManager::savePIIPreference(const std::string&) { notBuiltYet("savePIIPreference"); }

void WorkflowManager::releaseLocks() { notBuiltYet("releaseLocks"); }

std::string WorkflowManager::addProxyDetailsInDriverXml(const std::string& xml) {
    notBuiltYet("addProxyDetailsInDriverXml");
    return xml;
}

std::string WorkflowManager::addFeaturesDataInDriverXml(const std::string& xml) {
    notBuiltYet("addFeaturesDataInDriverXml");
    return xml;
}

void WorkflowManager::normalizeAndUpdateProgress(float, float, const std::string&) {
    notBuiltYet("normalizeAndUpdateProgress");
}

int WorkflowManager::launchAndElevateSelf(void* context) { return notBuiltYet(context); }
int WorkflowManager::launchSelfAsHelper(void* context) { return notBuiltYet(context); }
int WorkflowManager::launchSelfFromQVBox(void* context) { return notBuiltYet(context); }
int WorkflowManager::readProxyCredentials(void* context) { return notBuiltYet(context); }
int WorkflowManager::checkNetworkCondition(void* context) { return notBuiltYet(context); }
int WorkflowManager::acquireLocks(void* context) { return notBuiltYet(context); }
int WorkflowManager::showAnotherInstallerRunningAlert(void* context) { return notBuiltYet(context); }
int WorkflowManager::checkUserLoggedIn(void* context) { return notBuiltYet(context); }
int WorkflowManager::checkForUpdate(void* context) { return notBuiltYet(context); }
int WorkflowManager::showSignInScreen(void* context) { return notBuiltYet(context); }
int WorkflowManager::checkForPII(void* context) { return notBuiltYet(context); }
int WorkflowManager::storeDeviceTokenAndProxyCredentials(void* context) { return notBuiltYet(context); }
int WorkflowManager::fetchFeaturesData(void* context) { return notBuiltYet(context); }
int WorkflowManager::installProductUpdate(void* context) { return notBuiltYet(context); }
int WorkflowManager::checkPackageURLValidity(void* context) { return notBuiltYet(context); }
int WorkflowManager::downloadPackage(void* context) { return notBuiltYet(context); }
int WorkflowManager::uninstallProduct(void* context) { return notBuiltYet(context); }
int WorkflowManager::uninstallOrvel(void* context) { return notBuiltYet(context); }
int WorkflowManager::showDownloadFinishScreen(void* context) { return notBuiltYet(context); }
int WorkflowManager::releaseLocks(void* context) { return notBuiltYet(context); }
int WorkflowManager::checkDiskSpaceForPackage(void* context) { return notBuiltYet(context); }
int WorkflowManager::showBrowserSignInScreen(void* context) { return notBuiltYet(context); }
