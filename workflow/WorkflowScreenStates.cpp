// States that show one screen of the view and wait for the user's answer.
#include "core/ConfigXml.h"
#include "workflow/AnalyticsManager.h"
#include "workflow/WorkflowManager.h"

namespace {

const int kEventContinue = -1;

WorkflowManager* self(void* context) { return static_cast<WorkflowManager*>(context); }

// Sends the screen's message and waits for the user.
int showAndWait(WorkflowManager* manager, const char* message, const std::string& data = "") {
    manager->sendMessage(kTargetView, message, data);
    manager->waitUserAction();
    return manager->pendingEvent();
}

bool configSays(ConfigXml* config, bool (ConfigXml::*flag)() const) { return config && (config->*flag)(); }

}  // namespace

int WorkflowManager::showPIIScreen(void* context) {
    WorkflowManager* manager = self(context);
    if (configSays(manager->config_, &ConfigXml::isHidePIIScreen)) return kEventContinue;
    return showAndWait(manager, "showPIIScreen");
}

int WorkflowManager::showMainScreen(void* context) {
    WorkflowManager* manager = self(context);
    manager->sendMessage(kTargetView, "showMainScreen", "");
    return manager->pendingEvent();
}

int WorkflowManager::showInstallOptionScreen(void* context) {
    WorkflowManager* manager = self(context);
    if (!configSays(manager->config_, &ConfigXml::isShowInstallOptions)) return kEventContinue;
    return showAndWait(manager, "showInstallOptionScreen");
}

int WorkflowManager::showSuiteInstallOptionScreen(void* context) {
    WorkflowManager* manager = self(context);
    // The products' shares are made real whether or not the screen is shown.
    if (manager->metadata_) manager->metadata_->adjustProgressContributions();
    if (!configSays(manager->config_, &ConfigXml::isShowInstallOptions)) return kEventContinue;
    return showAndWait(manager, "showSuiteOptionsScreen");
}

int WorkflowManager::showDownloadPackageOptionScreen(void* context) {
    return showAndWait(self(context), "showDownloadOptionScreen");
}

int WorkflowManager::showSignInErrorAlert(void* context) { return showAndWait(self(context), "showSignInFailAlert"); }

int WorkflowManager::showInstallFinishScreen(void* context) {
    return showAndWait(self(context), "showInstallFinishScreen");
}

int WorkflowManager::showSuiteInstallFinishScreen(void* context) {
    WorkflowManager* manager = self(context);
    if (manager->analytics_) manager->analytics_->createAndSendSuiteInstallCompleteEvent(QVESD_INSTALL_END);
    return showAndWait(manager, "showSuiteInstallFinishScreen");
}

int WorkflowManager::showUninstallPreferenceScreen(void* context) {
    return showAndWait(self(context), "showUninstallPreferencesScreen");
}

int WorkflowManager::showUninstallFinishScreen(void* context) {
    return showAndWait(self(context), "showUninstallFinishScreen");
}

int WorkflowManager::showUpdateAvailableScreen(void* context) {
    WorkflowManager* manager = self(context);
    manager->sendMessage(kTargetView, "showUpdateAvailableScreen", manager->getUpdateInfo());
    if (!configSays(manager->config_, &ConfigXml::isSkipUpdateInfo)) manager->waitUserAction();
    return manager->pendingEvent();
}

int WorkflowManager::showNoUpdateAvailableScreen(void* context) {
    return showAndWait(self(context), "showNoUpdateAvailableScreen");
}

int WorkflowManager::showUpdateFinishScreen(void* context) {
    return showAndWait(self(context), "showUpdateFinishScreen");
}
