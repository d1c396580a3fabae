#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "core/ViewMediatorBase.h"
#include "ui/OSBarProgressControl.h"
#include "ui/ViewErrorState.h"
#include "ui/ViewTesterHook.h"
#include "ui/host/HtmlView.h"
#include "utils/CiJson.h"

class AppShell;

// The view of a run with the HTML interface: it relays between the workflow
// (messageData XML through the gateway) and the main page (flat JSON through
// the script bridge), and decides for each message what the native side does.
// handleMessage runs on the sender's thread, page calls on the main thread.
class ViewMediatorUI : public ViewMediatorBase {
public:
    // shell is not owned and must outlive the mediator.
    ViewMediatorUI(MessageGateway* gateway, ConfigXml* config, ApplicationMode mode, ViewAnalytics* analytics,
                   ESDMetaData* metadata, AppShell* shell);
    // Deletes the temporary resource folder; the views go with the members.
    ~ViewMediatorUI() override;

    // Runs the application's loop on the calling (main) thread until it ends.
    void loadUI() override;
    // Throws std::exception when the dictionary does not parse.
    void extractAndMapResources() override;
    void handleMessage(const std::string& name, const std::string& data) override;

    void handleMessageFromView(const std::string& name, const std::string& data);
    void sendMessageToView(const std::string& name, const std::string& data);

    void setUILoaded();
    void initializeUIData();
    std::string getContentURLWithParams() const;
    std::string getMainWindowTitle() const;
    void showMainView();
    void showOzmView();
    void enableCancelButton();
    void handleCancelClick();
    void showQuitConfirmation();
    bool isViewInQuittingState() const { return quitting.load(); }
    void showLastErrorAlert();
    void resetViewErrorState();
    void loadFileBrowser(std::string& path, std::string& errorCode);
    void loadFileBrowserForInstallOptions(const std::string& defaultPath);
    void loadFileBrowserForPathErrorAlert(const std::string& location);
    void handlePathError(const std::string& errorCode, bool& isError);
    void showWarningAlert(const std::string& title, const std::string& type);
    void updateProgress(const std::string& data);

    // Error screens and alerts. The saved records are copied out of
    // stateMutex before anything is sent.
    void showErrorAlert(const std::string& errorType, ErrorSecondButton secondButton, const std::string& errorCode,
                        const std::string& errorParam, const std::string& errorTitle, const std::string& moreInfoLink,
                        const std::string& appendParamsAtEnd, ErrorWorkflowType workflowType, bool isSkipAllowed);
    void setViewErrorState(const std::string& errorType, ErrorSecondButton secondButton, const std::string& errorCode,
                           const std::string& errorParam, const std::string& errorTitle,
                           const std::string& moreInfoLink, const std::string& appendParamsAtEnd,
                           ErrorWorkflowType workflowType, bool isResumable, bool isSkipAllowed);
    void readErrorDataAndShowErrorAlert(const std::string& data, const std::string& errorTitle,
                                        const std::string& errorType, const std::string& errorParam,
                                        const std::string& appendParamsAtEnd, const std::string& moreInfoLink,
                                        ErrorSecondButton secondButton, bool isSkipAllowed);
    void handleQVInstallError(const std::string& data);
    void handleOrvelInstallError(const std::string& data);
    void handlePackageDownloadError(const std::string& data);
    void handleQVCheckForUpdateError(const std::string& data);
    void handleQVLaunchError(const std::string& data);
    void handleConflictingProcess(const std::string& data);
    void showPathErrorAlert(const std::string& errorCode, const std::string& alertTitle, const std::string& alertText,
                            const std::string& leftBtnText, const std::string& rightBtnText,
                            const std::string& installLocation, const std::string& showAlertIcon,
                            const std::string& errorParam, std::string moreInfoLink, ErrorWorkflowType workflowType,
                            bool isSkipAllowed, ErrorParamType errorParamType);
    void showPathErrorAlert(ViewPathErrorState state, ErrorWorkflowType type);
    void setViewPathErrorState(const std::string& errorCode, const std::string& alertTitle,
                               const std::string& alertText, const std::string& leftBtnText,
                               const std::string& rightBtnText, const std::string& installLocation,
                               const std::string& showAlertIcon, const std::string& errorParam,
                               const std::string& moreInfoLink, ErrorWorkflowType workflowType, bool isResumable,
                               bool isSkipAllowed, ErrorParamType errorParamType);
    void showProxyAlert();
    void showNoNetworkScreen();
    // Hands the message's proxy credentials to every existing HTML view.
    void setProxyCredentials(const std::string& data);
    // Sign-in starts: in the main window's sign-in view or in the browser.
    void showOZMScreen(const std::string& data);
    void handleOzmType3WindowClose();
    void showBrowserOZMScreen(const std::string& data);
    void showSpinnerScreen();
    bool isBrowserSignInRunning() const { return isBrowserSignIn.load(); }

    // The sign-in pages' road, on the main thread: each finished load is
    // routed by its address below the installer service's web origin, and
    // the result goes to the workflow.
    void handleOzmLoadComplete(const std::string& url);
    void handleOzmDelegationStart(const std::string& url);
    void handleOzmDelegationComplete(const std::string& url);
    void redirectToType3Window(const std::string& url);
    void createViewsForOzmType3Window(const std::string& url);
    void handleOzmType3LoadComplete(const std::string& url);
    void sendSigninComplete(const std::string& url);
    // The view-automation library's entry; null until it is loaded.
    using RegisterHtmlViewFn = void (*)(const std::string& name, AMBRELUtils::UIUtils::HtmlView* view);
    void setRegisterHtmlViewFn(RegisterHtmlViewFn fn) { registerHtmlViewFn = fn; }

    // Option and finish screens (OptionScreens.cpp).
    void showInstallOptionScreen();
    void showDownloadOptionScreen();
    void showSuiteInstallOptionScreen();
    void showSuiteInstallFinishScreen();
    void setUpdateConfig(const std::string& data);
    // The current product's version before the update's replaced it.
    std::string getPreviousVersion() const { return previousVersion; }

    // The saved alerts (the error screens keep them; tests set them).
    void setViewErrorState(const ViewErrorState& state);
    ViewErrorState getViewErrorState() const;
    void setViewPathErrorState(const ViewPathErrorState& state);
    ViewPathErrorState getViewPathErrorState() const;

    // Resource map and dictionary.
    void extractAndMapHtmlResources();
    void mapHtmlResources();
    void mapResource(const std::string& fileName, const std::string& subFolder, const std::string& key);
    void extractAndMapLocaleResources();
    void mapLocaleResource(const std::string& path);
    // The file's UTF-16 text as UTF-8; empty when it cannot be read.
    static std::string getLocalizationFileContent(const std::string& path);
    std::string getHtmlResourceforKey(const std::string& key) const;
    std::string getLocalizationStringForKey(const std::string& key) const;

    // The shell's side. Throws QVBSException 1 when the interface
    // description cannot be loaded (the workflow is told to cancel first).
    void initializeAndRunMessageLoop();
    void initializeMainWindow();
    void createMainWindowObject();
    void createViewsForMainWindow();
    void showMainWindow();
    void bringApplicationToFront();
    void createOzmType3WindowObject();
    void showOzmType3Window();
    void hideOzmType3Window();
    void quitApplication();

    bool isUILoaded() const { return uiLoaded.load(); }
    uint32_t getCurrentView() const { return currentView.load(); }
    bool isHighDpiScreen() const { return isHighDpi; }
    const AMBRELUtils::UIUtils::OSBarProgressControl& getDockProgress() const { return dockProgress; }
    // The main page, for an automation client (scripts and snapshots).
    AMBRELUtils::UIUtils::HtmlView& getMainHtmlView() { return mainHtmlView; }

private:
    static bool mainHtmlMessageCallbackFn(const std::string& name, const std::string& data, void* context);
    static bool mainHtmlLoadErrorFn(AMBRELUtils::UIUtils::HtmlLoadErrorType type, const std::string& url, int code,
                                    void* context);
    static bool mainHtmlLoadWarningFn(AMBRELUtils::UIUtils::HtmlLoadErrorType type, const std::string& pageUrl,
                                      const std::string& resourceUrl, int code, void* context);
    static bool mainHtmlWebProcessEndedFn(const std::string& url, void* context);
    static bool ozmHtmlWebProcessEndedFn(const std::string& url, void* context);
    static bool ozmType3HtmlWebProcessEndedFn(const std::string& url, void* context);
    // The main page's process ended: the page is loaded again and, once
    // ready, given back what it showed; a page lost too often, or before it
    // was ready, ends the run. Main thread.
    void handleMainWebProcessEnded();
    void replayAfterReload();
    void endRunAfterLostPage();
    // The quit question's "Yes": the workflow is told to cancel.
    void answerQuitYes();
    // Keeps what a reloaded page needs of a message sent to it. Under relayMutex.
    void recordForReplay(const std::string& name, const std::string& text);
    static bool ozmHtmlLoadCompleteCallbackFnPtr(const std::string& url, void* context);
    static bool ozmHtmlLoadErrorCallbackFnPtr(AMBRELUtils::UIUtils::HtmlLoadErrorType type, const std::string& url,
                                              int code, void* context);
    static bool ozmHtmlLoadWarningCallbackFnPtr(AMBRELUtils::UIUtils::HtmlLoadErrorType type,
                                                const std::string& pageUrl, const std::string& resourceUrl, int code,
                                                void* context);
    static bool ozmType3HtmlLoadCompleteCallbackFnPtr(const std::string& url, void* context);
    static bool ozmType3HtmlLoadErrorCallbackFnPtr(AMBRELUtils::UIUtils::HtmlLoadErrorType type,
                                                   const std::string& url, int code, void* context);
    static bool ozmType3HtmlLoadWarningCallbackFnPtr(AMBRELUtils::UIUtils::HtmlLoadErrorType type,
                                                     const std::string& pageUrl, const std::string& resourceUrl,
                                                     int code, void* context);

    void forward(const std::string& name, const std::string& data = "");
    void setCloseButton(bool enabled);
    // Opens an address from a page or downloaded data: http and https only.
    void openWebAddress(const std::string& address, bool addTracking, const char* what);
    void clearProductErrorState();
    std::string displayName() const;
    // The current product's display name, "" without a product.
    std::string productDisplayName() const;
    // Picks the key of a pair or triple for this run's mode; a null key
    // falls back to the first.
    const char* modeKey(const char* other, const char* update, const char* uninstall = nullptr) const;
    const char* modeTitle() const;
    // The supported install languages, comma separated.
    std::string installLanguages() const;

    AppShell* shell_;
    std::atomic<RegisterHtmlViewFn> registerHtmlViewFn{nullptr};
    // The view-automation library of test builds.
    ViewTesterHook viewTester;
    std::atomic<uint32_t> currentView{0};
    // Under stateMutex.
    ViewErrorState viewErrorState;
    ViewPathErrorState viewPathErrorState;
    std::string proxyUserName;
    std::string proxyPassword;
    void* mainView = nullptr;
    void* ozmType3MainView = nullptr;
    AMBRELUtils::UIUtils::HtmlView mainHtmlView;
    AMBRELUtils::UIUtils::HtmlView ozmHtmlView;
    AMBRELUtils::UIUtils::HtmlView ozmType3HtmlView;
    AMBRELUtils::UIUtils::OSBarProgressControl dockProgress{100};
    std::string updateDescriptionHtml;
    std::atomic<bool> ozmViewLoadFailed{false};
    std::atomic<bool> ozmType3LoadFailed{false};
    std::atomic<bool> ozmType3ClosedByUser{false};
    std::atomic<bool> restoreOzmViewAfterQuitPrompt{false};
    bool isHighDpi = false;
    std::atomic<bool> uiLoaded{false};
    std::atomic<bool> closeButtonLocked{false};
    std::atomic<bool> quitting{false};
    std::atomic<bool> quitConfirmationShown{false};
    std::atomic<bool> isBrowserSignIn{false};
    std::atomic<bool> locationRetryPending{false};
    // Written before the workflow starts, read only afterwards.
    CiJson::Value localizationStringMap;

    // The last messages of each kind sent to the main page, as sent: held
    // while a message is recorded and posted and while a reloaded page gets
    // them again, so that a newer message never comes before an older one.
    struct Relayed {
        std::string name;
        std::string data;
    };
    std::recursive_mutex relayMutex;
    Relayed lastScreen;
    Relayed lastProgressMessage;
    Relayed lastPathSelected;
    Relayed lastVersion;
    Relayed openOverlay;  // a warning or proxy alert not yet answered
    // Main thread only.
    int mainPageEnds = 0;
    bool reloadingMainPage = false;
    std::atomic<bool> mainPageReady{false};
    // The run ends after a lost page: "quit" is taken also before "UILoaded".
    std::atomic<bool> endingAfterLostPage{false};
};
