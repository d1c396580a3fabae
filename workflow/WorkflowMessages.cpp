// The view's answers and the helper's reports, handled on the thread that
// delivers them: fields first, then the event that publishes them.
#include <cstdlib>

#include "core/AppLog.h"
#include "core/ConfigXml.h"
#include "core/MessageData.h"
#include "utils/XMLParser1.h"
#include "workflow/AnalyticsManager.h"
#include "workflow/WorkflowManager.h"

namespace {

const char* const kComponent = "WorkflowManager";

// The message's data document, parsed once; a document that does not parse
// reads every field as empty. Values come back decoded.
class MessageFields {
public:
    explicit MessageFields(const std::string& data) : parsed_(!data.empty() && document_.initWithXMLString(data)) {}

    std::string get(const std::string& xpath) {
        std::string value;
        if (parsed_) getMessageFieldValue(document_, xpath, value);
        return value;
    }
    bool has(const std::string& xpath) {
        std::string value;
        return parsed_ && document_.getNodeForXQuery(xpath) != nullptr && getMessageFieldValue(document_, xpath, value);
    }

private:
    AMBRELUtils::XMLParser1 document_;
    bool parsed_;
};

// "%f" text of the helper; anything else counts as 0.
float percentageOf(const std::string& text) {
    char* end = nullptr;
    float value = std::strtof(text.c_str(), &end);
    return end == text.c_str() ? 0.0f : value;
}

bool isForwardedHelperError(const std::string& name) {
    return name == "orvelInstallError" || name == "orvelUninstallError" || name == "qvInstallError" ||
           name == "thirdPartyInstallError" || name == "qvUninstallError" || name == "qvCheckForUpdateError" ||
           name == "qvLaunchError" || name == "launchSelfError" || name == "genericError";
}

bool onlyWakesHelper(const std::string& name) {
    return name == "orvelInstallComplete" || name == "orvelUninstallComplete" || name == "qvLaunchComplete" ||
           name == "thirdPartyLaunchComplete" || name == "thirdPartyLaunchError" || name == "qvCancelComplete" ||
           name == "conflictingProcessNotRunning" || name == "launchedSelfFromQVBoxSuccessful";
}

}  // namespace

void WorkflowManager::handleMessage(const std::string& name, const std::string& data) {
    // From the view.
    if (name == "UILoaded") {
        setUserActionEvent();
    } else if (name == "proxyAlertLoginButtonClicked") {
        MessageFields fields(data);
        {
            std::lock_guard<std::mutex> lock(textMutex_);
            proxyUserName_ = fields.get("/messageData/userName");
            proxyPassword_ = fields.get("/messageData/password");
            rememberProxyCredentials_ = fields.get("/messageData/rememberMe");
        }
        updateProxy();
        handleRetryClicked();
    } else if (name == "signInComplete") {
        MessageFields fields(data);
        const std::string code = fields.get("/messageData/code");
        {
            std::lock_guard<std::mutex> lock(textMutex_);
            signInCode_ = code;
        }
        browserSignIn_ = fields.get("/messageData/isBrowserSignIn") == "true";
        // The waiting sign-in state hands it over on the worker: this thread
        // (the view's) never waits for the identity service.
        signInAnswered_ = true;
        setUserActionEvent();
    } else if (name == "signInError") {
        MessageFields fields(data);
        const bool proxyError = fields.get("/messageData/errorType") == "proxyError";
        pendingEvent_ = proxyError ? 1 : 3;
        if (!proxyError && analytics_) analytics_->setAnalyticsStatus(false);
        setUserActionEvent();
    } else if (name == "browserSignInError") {
        MessageFields fields(data);
        const bool embedded = fields.get("/messageData/errorType") == "browserSignInFail";
        if (!embedded && analytics_) {
            if (mode_ == kModeProductInstall || mode_ == kModeSuiteInstall) {
                analytics_->createAndSendEvent(SIGN_IN_FAILED_WORKFLOW_CONTINUE);
            }
            analytics_->setAnalyticsStatus(false);
        }
        pendingEvent_ = embedded ? 21 : 3;
        setUserActionEvent();
    } else if (name == "piiContinueButtonClicked") {
        MessageFields fields(data);
        std::string label = fields.get("/messageData/consentButtonLabel");
        if (!label.empty()) savePIIPreference(label);
        setUserActionEvent();
    } else if (name == "installOptionsContinueClicked" || name == "suiteOptionsContinueClicked") {
        MessageFields fields(data);
        std::string location = fields.get("/messageData/installLocation");
        std::string language = fields.get("/messageData/installLanguage");
        if (config_ && !location.empty()) config_->setProductInstallLocation(location);
        if (config_ && !language.empty()) config_->setProductInstallLanguage(language);
        if (name == "suiteOptionsContinueClicked" && metadata_) {
            for (SingleProductData* product : *metadata_) {
                const std::string node = "/messageData/productDetails/" + product->korrCode + "-" +
                                         product->platform + "-" + product->verrinVersion + "/isSelected";
                if (fields.has(node)) product->isSelected = fields.get(node);
            }
            metadata_->adjustProgressContributions();
        }
        setUserActionEvent();
        if (analytics_) analytics_->createAndSendInstallOptionsContinueEvent(QVESD_INSTALL_OPTIONS_CONTINUE_CLICKED);
    } else if (name == "downloadOptionsContinueClicked") {
        MessageFields fields(data);
        std::string location = fields.get("/messageData/downloadLocation");
        if (config_ && !location.empty()) config_->setPackageDownloadLocation(location);
        setUserActionEvent();
    } else if (name == "keepUninstallPreferencesClicked" || name == "removeUninstallPreferencesClicked") {
        keepUninstallPreferences_ = name == "keepUninstallPreferencesClicked";
        setUserActionEvent();
    } else if (name == "qvLaunchProduct") {
        pendingEvent_ = 14;
        setUserActionEvent();
    } else if (name == "suiteProductLaunchClicked") {
        MessageFields fields(data);
        startProductLaunch(fields.get("/messageData/KorrCode"), fields.get("/messageData/VerrinVersion"),
                           fields.get("/messageData/Platform"));
    } else if (name == "locationRetryClicked") {
        MessageFields fields(data);
        if (config_) config_->setProductInstallLocation(fields.get("/messageData/installLocation"));
        pendingEvent_ = 15;
        setHelperActionEvent();
    } else if (name == "retryClicked") {
        handleRetryClicked();
    } else if (name == "cancelClicked") {
        sendMessage(kTargetView, "showQuittingScreen", "");
        cancelled_ = true;
        setHelperActionEvent();
        setUserActionEvent();
    } else if (name == "updateNowClicked") {
        pendingEvent_ = 16;
        setUserActionEvent();
    // From the helper process.
    } else if (name == "orvelInstallProgress") {
        MessageFields fields(data);
        normalizeAndUpdateProgress(-1, percentageOf(fields.get("/messageData/progressPercentage")), data);
    } else if (name == "qvInstallProgress") {
        MessageFields fields(data);
        normalizeAndUpdateProgress(percentageOf(fields.get("/messageData/progressPercentage")), -1, data);
    } else if (name == "qvInstallComplete" || name == "thirdPartyInstallComplete" || name == "skipClicked") {
        normalizeAndUpdateProgress(100, -1, "");
        moveToNextProduct(name == "skipClicked");
        setHelperActionEvent();
    } else if (name == "qvUninstallComplete") {
        moveToNextProduct(false);
        setHelperActionEvent();
    } else if (onlyWakesHelper(name)) {
        setHelperActionEvent();
    } else if (name == "conflictingProcessRunning") {
        {
            std::lock_guard<std::mutex> lock(textMutex_);
            conflictingProcesses_ = data;
        }
        setHelperActionEvent();
    } else if (name == "updateIsAvailable") {
        MessageFields fields(data);
        {
            std::lock_guard<std::mutex> lock(textMutex_);
            updateInfo_ = fields.get("/messageData/updateInfo");
        }
        pendingEvent_ = 18;
        setHelperActionEvent();
    } else if (name == "noUpdateAvailable") {
        pendingEvent_ = 17;
        setHelperActionEvent();
    } else if (isForwardedHelperError(name)) {
        // The view shows the error; the worker sleeps until the user answers.
        sendMessage(kTargetView, name, data);
        // A launch asked for from a finish screen waits on a thread of its
        // own, which the answer ends either way.
        if (name == "qvLaunchError" && launchRunning_) setHelperActionEvent();
    } else if (name == "uiLoadError") {
        LF_APPLOG(40, kComponent, "The view failed to load its page.");
    }
}

void WorkflowManager::moveToNextProduct(bool skipped) {
    std::lock_guard<std::mutex> lock(textMutex_);
    auto products = progress_->holdProducts();
    if (!metadata_ || currentProduct_ == metadata_->end()) return;
    if (skipped) {
        (*currentProduct_)->isSkipped = true;
    } else {
        (*currentProduct_)->isCompleted = true;
    }
    ++currentProduct_;
    metadata_->setCurrentProduct(currentProduct_ == metadata_->end() ? nullptr : *currentProduct_);
}

void WorkflowManager::handOverSignInAnswer() {
    if (!signInAnswered_.exchange(false)) return;
    std::string code;
    {
        std::lock_guard<std::mutex> lock(textMutex_);
        code = signInCode_;
    }
    // The facade blocks up to its limits. The store state hands the answer
    // over again: a spent code is refused there and the user stays signed in.
    if (profile_) {
        profile_->setBrowserSignIn(browserSignIn_.load());
        profile_->storeDeviceTokenOrCodeAndGetUserProfile(code);
    }
    if (analytics_) analytics_->createAndSendEvent(QVESD_SIGN_IN_COMPLETE);
}
