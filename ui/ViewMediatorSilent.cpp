/*
 * Stands in for the user in a run without windows: handleMessage answers the workflow's screens
 * with fixed choices through send. loadUI reports "UILoaded" and then blocks on quitEvent_ until
 * the "quit" message sets it. Errors pass through handleError, which turns the error code into the
 * exit code and cancels the run. The destructor prints that exit code, so the value set last is
 * the one reported.
 */
#include "ui/ViewMediatorSilent.h"

#include <cstdlib>

#include "core/AppLog.h"
#include "core/ConfigXml.h"
#include "core/MessageData.h"
#include "core/MessageGateway.h"
#include "utils/EventUtils.h"
#include "utils/XMLParser1.h"
#include "core/ViewAnalytics.h"

namespace {

const char* const kComponent = "ViewMediatorSilent";

// Leading decimal digits (after an optional sign); none read as 0.
int leadingInteger(const std::string& text) { return static_cast<int>(std::strtol(text.c_str(), nullptr, 10)); }

// Empty data and text that is not XML both give false before value is touched, so callers keep
// what value held.
bool readField(const std::string& data, const std::string& xpath, std::string& value) {
    AMBRELUtils::XMLParser1 document;
    return !data.empty() && document.initWithXMLString(data) && getMessageFieldValue(document, xpath, value);
}

}  // namespace

ViewMediatorSilent::ViewMediatorSilent(MessageGateway* gateway, ConfigXml* config, ApplicationMode mode,
                                       ViewAnalytics* analytics, ESDMetaData* metadata, std::FILE* out)
    : ViewMediatorBase(gateway, config, mode, analytics, metadata),
      out_(out ? out : stdout),
      quitEvent_(AMBRELUtils::EventUtils::CreateEvnt()) {
    print("\n");
}

// loadUI must have returned by now, because it waits on the event destroyed here. The folder is
// deleted even after a failed resource step; just the exit code line is left out then.
ViewMediatorSilent::~ViewMediatorSilent() {
    AMBRELUtils::EventUtils::DestroyEvent(quitEvent_);
    // Nothing reads the page files after the run.
    if (!deleteTempLocation()) LF_APPLOG(50, kComponent, "Failed to delete resources directory in temp.");
    if (resourcesFailed_) return;
    std::fprintf(out_, "Exit Code: %d          \n", static_cast<int>(getExitCode()));
    std::fflush(out_);
}

void ViewMediatorSilent::extractAndMapResources() {
    try {
        extractHtmlResources();
        copyProductSpecificResources();
    } catch (...) {
        // Set before the exception goes on, because the destructor reads it to decide whether to
        // print the exit code.
        resourcesFailed_ = true;
        throw;
    }
}

void ViewMediatorSilent::print(const char* text) {
    std::fputs(text, out_);
    std::fflush(out_);
}

void ViewMediatorSilent::send(const std::string& name, const std::string& data) {
    LF_APPLOG(20, kComponent, "Sending to the workflow: %s", name.c_str());
    sendMessage(kTargetWorkflow, name, data);
}

void ViewMediatorSilent::loadUI() {
    send("UILoaded");
    if (!uiResourceSteps().setPermissionsOnXRF())
        LF_APPLOG(40, kComponent, "Failed to set access permissions for some files/directories in XRF");
    // The timeout of -1 waits without limit, so the thread stays here until "quit" sets the event.
    // A result of 2 is logged as an error, and loadUI returns in that case too.
    const int result = AMBRELUtils::EventUtils::WaitforEvent(quitEvent_, -1);
    if (result == 2) LF_APPLOG(50, kComponent, "WaitforEvent returned error = %d", result);
}

void ViewMediatorSilent::handleMessage(const std::string& name, const std::string& data) {
    LF_APPLOG(20, kComponent, "Handle message from message gateway. Message: '%s' MessageData: '%s'", name.c_str(),
              data.c_str());
    // These messages need no answer; they are listed so that they do not reach the unknown-message
    // warning at the end.
    if (name == "setProxyCredentials" || name == "showMainScreen" || name == "showLaunchingProductScreen" ||
        name == "showQuittingScreen") {
        return;
    }
    if (name == "showProxyAlert") {
        // The exit code is set before the answer goes out, so it is in place when the workflow
        // starts to act on the cancel.
        setExitCode(124);
        send("cancelClicked");
    } else if (name == "showOZMScreen" || name == "showBrowserOZMScreen") {
        // There is nobody to sign in, so the sign-in is completed at once with an empty device
        // token.
        send("signInComplete", getMessageXMLForData("deviceToken", ""));
    } else if (name == "showPIIScreen") {
        // A silent run sends no analytics from here on.
        if (analyticsManager) analyticsManager->setAnalyticsStatus(false);
        send("piiContinueButtonClicked");
    } else if (name == "showInstallOptionScreen") {
        send("installOptionsContinueClicked");
    } else if (name == "showSuiteOptionsScreen") {
        send("suiteOptionsContinueClicked");
    } else if (name == "showDownloadOptionScreen") {
        send("downloadOptionsContinueClicked");
    } else if (name == "showInstallFinishScreen" || name == "showSuiteInstallFinishScreen" ||
               name == "showUpdateFinishScreen" || name == "showDownloadFinishScreen") {
        // The cancel closes a finished screen here, not a failed run: the exit code stays as it
        // was.
        send("cancelClicked");
    } else if (name == "showPackageExpiredScreen" || name == "showSignInFailAlert") {
        // These end the run unsuccessfully: their code, or 1 without one.
        handleError(data, "", kOtherWorkflow, false);
    } else if (name == "updateProgress") {
        updateProgress(data);
    } else if (name == "quit") {
        // The destructor's line ends this carriage return.
        std::fputs("\r", out_);
        // Analytics must shut down before the event is set. Setting it lets loadUI return on the
        // main thread, after which the mediator may be destroyed.
        if (analyticsManager) analyticsManager->shutdown();
        AMBRELUtils::EventUtils::SetEvnt(quitEvent_);
    } else if (name == "launchSelfError" || name == "genericError") {
        handleError(data, "", kOtherWorkflow, false);
    } else if (name == "orvelInstallError" || name == "orvelUninstallError") {
        // The workflow waits for an answer to both.
        handleError(data, "", kOrvelWorkflow, false);
    } else if (name == "qvInstallError" || name == "qvUninstallError" || name == "thirdPartyInstallError" ||
               name == "qvCheckForUpdateError" || name == "qvLaunchError" || name == "downloadPackageError") {
        // A package-download error waits for an answer like the others; without
        // one the silent run would never end.
        handleError(data, "", kProductWorkflow, false);
    } else if (name == "conflictingProcessRunning") {
        // Nobody can close the processes in a silent run: it ends instead of waiting.
        setExitCode(1);
        send("cancelClicked");
    } else if (name == "showUninstallFinishScreen") {
        send("cancelClicked");
        cleanupResources();
    } else if (name == "showUninstallPreferencesScreen") {
        // Preferences are removed on exactly "true"; a missing configuration or another value
        // keeps them.
        const std::string value = configXml ? configXml->getValueForKey("deleteUserPreferences") : std::string();
        send(value == "true" ? "removeUninstallPreferencesClicked" : "keepUninstallPreferencesClicked");
    } else if (name == "showCheckingUpdateScreen") {
        print("\rChecking for update...\n");
    } else if (name == "showNoNetworkScreen") {
        setExitCode(118);
        send("cancelClicked");
    } else if (name == "showNoUpdateAvailableScreen") {
        print("\rNo update is available\n");
        send("cancelClicked");
    } else if (name == "showUpdateAvailableScreen") {
        print("\rUpdate is available\n");
        send("updateNowClicked");
    } else {
        LF_APPLOG(40, kComponent, "Unknown message received on message gateway. Message: '%s' MessageData: '%s'",
                  name.c_str(), data.c_str());
    }
}

// Sets the exit code, reports the error event and cancels. An empty code gives 1, "130" gives 0,
// and "182" gives 182. The event carries the code as read, so 130 is still reported there although
// the run counts it as a success.
void ViewMediatorSilent::handleError(const std::string& errorData, const std::string& detail, ErrorWorkflowType type,
                                     bool isResumable) {
    std::string code;
    readField(errorData, "/messageData/errorData/errorCode", code);
    if (code.empty()) {
        setExitCode(1);
    } else if (leadingInteger(code) == 130) {
        LF_APPLOG(20, kComponent, "Considering Error 130 as success.");
        setExitCode(0);
    } else {
        setExitCode(leadingInteger(code));
    }
    sendErrorEvent(code, detail, type, isResumable);
    send("cancelClicked");
}

// Overwrites one console line by starting with a carriage return and ending without a new line. A
// message without a progress value prints the last one again; "45.7" prints as 45%, since reading
// stops at the dot.
void ViewMediatorSilent::updateProgress(const std::string& data) {
    std::string progress;
    if (readField(data, "/messageData/progress", progress)) setLastProgress(progress);
    std::fprintf(out_, "\rProgress: %d%%", leadingInteger(getLastProgress()));
    std::fflush(out_);
}
