// The sign-in road of the HTML mediator: the sign-in view's and the separate
// window's load reports, the routing of their addresses and the result. All
// of it runs on the main thread (the views' and the window's callbacks).

#include "core/AppLog.h"
#include "core/DeploymentSettings.h"
#include "core/MessageData.h"
#include "ui/OzmUrlRouter.h"
#include "ui/ViewMediatorUI.h"
#include "utils/XMLParser1.h"

using AMBRELUtils::UIUtils::HtmlLoadErrorType;
using AMBRELUtils::UIUtils::HtmlViewInitData;

namespace {

const char* const kComponent = "ViewMediatorUI";
const int kHttpUnauthorized = 401;

// The views get the mediator as their callbackContext, so the static callbacks cast it back here.
// The pointer must therefore outlive the views' callbacks.
ViewMediatorUI* mediator(void* context) { return static_cast<ViewMediatorUI*>(context); }

std::string errorData(const char* errorType) { return getMessageXMLForData("errorType", errorType); }

// A failed connection is reported as "proxyError"; the other load error types share
// "networkError".
std::string errorTypeFor(HtmlLoadErrorType type) {
    return errorData(type == AMBRELUtils::UIUtils::kHtmlLoadCannotConnect ? "proxyError" : "networkError");
}

// Loads a delegation's decoded "internal_url"; a missing one loads nothing.
void loadInternalAddress(AMBRELUtils::UIUtils::HtmlView& view, const std::string& url) {
    const std::string internal = OzmUrlRouter::queryParameter(url, "internal_url");
    if (internal.empty()) {
        LF_APPLOG(40, kComponent, "The delegation names no internal address: nothing is loaded.");
        return;
    }
    view.setUrl(internal);
}

}  // namespace

// --- The sign-in view ------------------------------------------------------

bool ViewMediatorUI::ozmHtmlLoadCompleteCallbackFnPtr(const std::string& url, void* context) {
    LF_APPLOG(20, kComponent, "ozmHtmlLoadComplete: %s", OzmUrlRouter::forLog(url).c_str());
    mediator(context)->handleOzmLoadComplete(url);
    return true;
}

// Marks the view as failed before telling the workflow, so a load completion that still arrives
// for the error is dropped by handleOzmLoadComplete instead of being routed as a page or a result.
bool ViewMediatorUI::ozmHtmlLoadErrorCallbackFnPtr(HtmlLoadErrorType type, const std::string& url, int code,
                                                   void* context) {
    LF_APPLOG(50, kComponent, "Error in main html type: %d url: %s code: %d", static_cast<int>(type),
              OzmUrlRouter::forLog(url).c_str(), code);
    ViewMediatorUI* self = mediator(context);
    self->ozmViewLoadFailed = true;
    self->forward("signInError", errorTypeFor(type));
    return true;
}

// A sign-in page whose process ended failed to load; a view that showed no
// page has nothing to report.
bool ViewMediatorUI::ozmHtmlWebProcessEndedFn(const std::string& url, void* context) {
    if (url.empty() || url == "about:blank") return true;
    return ozmHtmlLoadErrorCallbackFnPtr(AMBRELUtils::UIUtils::kHtmlLoadOther, url, 0, context);
}

bool ViewMediatorUI::ozmType3HtmlWebProcessEndedFn(const std::string& url, void* context) {
    if (url.empty() || url == "about:blank") return true;
    // Code 0 does not match the 401 exception in the error callback, so an ended process does
    // count as a failed load: it sets ozmType3LoadFailed and sends "signInError" with
    // "networkError".
    return ozmType3HtmlLoadErrorCallbackFnPtr(AMBRELUtils::UIUtils::kHtmlLoadOther, url, 0, context);
}

bool ViewMediatorUI::ozmHtmlLoadWarningCallbackFnPtr(HtmlLoadErrorType type, const std::string& pageUrl,
                                                     const std::string& resourceUrl, int code, void*) {
    LF_APPLOG(40, kComponent, "Warning in ozm load type: %d mainUrl: %s errorUrl: %s code:%d", static_cast<int>(type),
              OzmUrlRouter::forLog(pageUrl).c_str(), OzmUrlRouter::forLog(resourceUrl).c_str(), code);
    return true;
}

// Routes the address of a finished load. The view stays hidden while addresses are only passing
// through; showOzmView is reached just for a page of the identity service, and a final address
// goes back to the main page before the result is read.
void ViewMediatorUI::handleOzmLoadComplete(const std::string& url) {
    if (ozmViewLoadFailed) {
        LF_APPLOG(40, kComponent, "Ignoring handleLoadComplete as ozm html view is in error state");
        return;
    }
    switch (OzmUrlRouter::route(url, DeploymentSettings::installerWebOrigin())) {
        case OzmUrlRouter::Route::Type3:
            showSpinnerScreen();
            redirectToType3Window(url);
            break;
        case OzmUrlRouter::Route::DelegationStart:
            handleOzmDelegationStart(url);
            break;
        case OzmUrlRouter::Route::DelegationEnd:
            handleOzmDelegationComplete(url);
            break;
        case OzmUrlRouter::Route::Final:
            showMainView();
            sendSigninComplete(url);
            break;
        case OzmUrlRouter::Route::IdentityPage:
            // Shown when the user declines to quit.
            if (quitConfirmationShown) {
                // The quit prompt is on the main page, so showing the sign-in view now would cover
                // it. The flag defers the switch to the "quitConfirmationNoClicked" branch of
                // handleMessageFromView.
                restoreOzmViewAfterQuitPrompt = true;
            } else {
                showOzmView();
            }
            break;
    }
}

// A delegation start carries two addresses: "internal_url" goes into the embedded view, while
// "external_url" opens outside the application and must be http or https to get through
// openWebAddress.
void ViewMediatorUI::handleOzmDelegationStart(const std::string& url) {
    loadInternalAddress(ozmHtmlView, url);
    openWebAddress(OzmUrlRouter::queryParameter(url, "external_url"), true, "delegation");
}

// The end of a delegation loads the next internal page into the same view and brings the
// application forward, since the user was last working in the system browser.
void ViewMediatorUI::handleOzmDelegationComplete(const std::string& url) {
    loadInternalAddress(ozmHtmlView, url);
    bringApplicationToFront();
}

// Turns the final address into one message to the workflow, for the sign-in view and the separate
// window alike. A code gives "signInComplete"; the other outcomes give "browserSignInError". The
// spinner goes up first, so the main page shows something while the workflow acts on the answer.
void ViewMediatorUI::sendSigninComplete(const std::string& url) {
    showSpinnerScreen();
    bringApplicationToFront();
    const OzmUrlRouter::Result result = OzmUrlRouter::readResult(url);
    switch (result.kind) {
        case OzmUrlRouter::Result::Code: {
            AMBRELUtils::XMLParser1 document;
            std::string data;
            void* root = document.initWithXMLString("<messageData/>") ? document.getNodeForXQuery("/messageData")
                                                                       : nullptr;
            // The tests run left to right, so a null root stops the chain before a value is added
            // to it. A failure at any step still sends an error, because the sign-in is waiting
            // for an answer.
            if (!root || !addMessageValue(document, root, "isBrowserSignIn", isBrowserSignIn ? "true" : "false") ||
                !addMessageValue(document, root, "code", result.value) || !document.getXMLString(data)) {
                LF_APPLOG(50, kComponent, "Failed to build the sign-in result message.");
                forward("browserSignInError", errorData("networkError"));
                return;
            }
            forward("signInComplete", data);
            return;
        }
        // A cancel is answered with its own error type, "browserSignInFail", which keeps it apart
        // from the "networkError" of real failures.
        case OzmUrlRouter::Result::Cancelled:
            LF_APPLOG(30, kComponent, "Received request from user to login within the UI");
            forward("browserSignInError", errorData("browserSignInFail"));
            return;
        // The value is the whole rest of the address after "error=", so errorWord cuts it for the
        // log: "denied&state=5" is logged as "denied".
        case OzmUrlRouter::Result::Error:
            LF_APPLOG(50, kComponent, "Error received from while processing ozmUrl: %s",
                      OzmUrlRouter::errorWord(result.value).c_str());
            forward("browserSignInError", errorData("networkError"));
            return;
        case OzmUrlRouter::Result::Unknown:
            LF_APPLOG(50, kComponent,
                      "No device token or code retrieved due to unknown error. Login Credentials won't be saved");
            forward("browserSignInError", errorData("networkError"));
            return;
    }
}

// --- The separate sign-in window -------------------------------------------

void ViewMediatorUI::redirectToType3Window(const std::string& url) {
    std::string target;
    if (!OzmUrlRouter::type3Target(url, DeploymentSettings::installerWebOrigin(), target)) {
        LF_APPLOG(40, kComponent, "The separate sign-in window's address has no target: %s",
                  OzmUrlRouter::forLog(url).c_str());
        // The main page shows the spinner: without an answer the sign-in would wait forever.
        forward("signInError", errorData("networkError"));
        return;
    }
    // The window object must come first: it sets ozmType3MainView, which
    // createViewsForOzmType3Window takes as the parent of the new view.
    createOzmType3WindowObject();
    createViewsForOzmType3Window(target);
}

void ViewMediatorUI::createViewsForOzmType3Window(const std::string& url) {
    // Both flags are cleared before the view is created. Left over from an earlier window, either
    // one would make handleOzmType3LoadComplete ignore the loads of this one.
    ozmType3LoadFailed = false;
    ozmType3ClosedByUser = false;
    HtmlViewInitData data;
    data.parentView = ozmType3MainView;
    data.url = url;
    data.callbackContext = this;
    data.loadCompleteCallback = &ViewMediatorUI::ozmType3HtmlLoadCompleteCallbackFnPtr;
    data.loadErrorCallback = &ViewMediatorUI::ozmType3HtmlLoadErrorCallbackFnPtr;
    data.loadWarningCallback = &ViewMediatorUI::ozmType3HtmlLoadWarningCallbackFnPtr;
    data.webProcessEndedCallback = &ViewMediatorUI::ozmType3HtmlWebProcessEndedFn;
    data.windowTitle = getMainWindowTitle();
    data.loadingText = getLocalizationStringForKey("ConnectingTo");
    {
        // In the creation record: the views share one proxy store, which a
        // later hand-over would blank between creation and hand-over.
        std::lock_guard<std::mutex> lock(stateMutex);
        data.proxyUserName = proxyUserName;
        data.proxyPassword = proxyPassword;
    }
    if (!ozmType3HtmlView.createHtmlView(data)) {
        LF_APPLOG(50, kComponent, "Failed to create the separate sign-in window's html view.");
        return;
    }
    // The registration function is read once into fn, so the test and the call use the same
    // pointer even if another thread changes it. Without one, the view goes to viewTester.
    if (RegisterHtmlViewFn fn = registerHtmlViewFn.load())
        fn("ozmType3", &ozmType3HtmlView);
    else
        viewTester.registerView("ozmType3", &ozmType3HtmlView);
}

bool ViewMediatorUI::ozmType3HtmlLoadCompleteCallbackFnPtr(const std::string& url, void* context) {
    LF_APPLOG(20, kComponent, "ozmType3HtmlLoadComplete: %s", OzmUrlRouter::forLog(url).c_str());
    mediator(context)->handleOzmType3LoadComplete(url);
    return true;
}

bool ViewMediatorUI::ozmType3HtmlLoadErrorCallbackFnPtr(HtmlLoadErrorType type, const std::string& url, int code,
                                                        void* context) {
    const std::string address = OzmUrlRouter::forLog(url);
    LF_APPLOG(50, kComponent, "Error in ozmType3 html type: %d url: %s code: %d", static_cast<int>(type),
              address.c_str(), code);
    // The window's own page may ask for a sign-in of its own.
    if (type == AMBRELUtils::UIUtils::kHtmlLoadOther && code == kHttpUnauthorized) {
        LF_APPLOG(40, kComponent, "Ignoring error in ozmType3 html type: %d url: %s code: %d", static_cast<int>(type),
                  address.c_str(), code);
        return true;
    }
    ViewMediatorUI* self = mediator(context);
    self->ozmType3LoadFailed = true;
    self->forward("signInError", errorTypeFor(type));
    return true;
}

bool ViewMediatorUI::ozmType3HtmlLoadWarningCallbackFnPtr(HtmlLoadErrorType type, const std::string& pageUrl,
                                                          const std::string& resourceUrl, int code, void*) {
    LF_APPLOG(40, kComponent, "Warning in ozm type3 load type: %d mainUrl: %s errorUrl: %s code:%d",
              static_cast<int>(type), OzmUrlRouter::forLog(pageUrl).c_str(),
              OzmUrlRouter::forLog(resourceUrl).c_str(), code);
    return true;
}

// Handles a finished load in the separate window. An identity page makes the window visible; an
// address below the origin closes it and is read as the result, whichever of the other routes it
// matches. Completions after a failure or after the user closed the window are dropped.
void ViewMediatorUI::handleOzmType3LoadComplete(const std::string& url) {
    if (ozmType3LoadFailed) {
        LF_APPLOG(40, kComponent, "Ignoring handleOzmType3LoadComplete as ozm type3 html view is in error state");
    } else if (ozmType3ClosedByUser) {
        LF_APPLOG(40, kComponent, "Ignoring handleOzmType3LoadComplete as ozm type3 html view is closed by user");
    } else if (OzmUrlRouter::route(url, DeploymentSettings::installerWebOrigin()) !=
               OzmUrlRouter::Route::IdentityPage) {
        hideOzmType3Window();
        sendSigninComplete(url);
    } else {
        showOzmType3Window();
    }
}

// Answers the workflow when the user closes the window: an error if the page had failed, otherwise
// "retryClicked". The flag set at the end makes a load that finishes later harmless, since it
// would otherwise send a second answer or show the window again.
void ViewMediatorUI::handleOzmType3WindowClose() {
    if (ozmType3LoadFailed) {
        forward("signInError", errorData("networkError"));
    } else {
        forward("retryClicked");
    }
    hideOzmType3Window();
    ozmType3ClosedByUser = true;
}
