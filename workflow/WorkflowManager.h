#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "core/ApplicationMode.h"
#include "core/ESDMetaData.h"
#include "core/WorkFlowBase.h"
#include "signin/UserProfileWrapper.h"
#include "utils/NativeLock.h"
#include "utils/NativeThread.h"
#include "utils/SystemLevelMutex.h"
#include "workflow/AnalyticsEventCode.h"
#include "workflow/ProgressManager.h"
#include "workflow/QVStateMachine.h"

class AnalyticsManager;
class ConfigXml;
class MessageGateway;

// The parent's workflow: on its worker thread it waits for the view, builds
// the state graph of the run's mode and runs state after state; the view's
// and the helper's messages arrive on their own threads through
// handleMessage, which stores what the states need and wakes the worker.
class WorkflowManager : public WorkFlowBase {
public:
    // Analytics may be null: nothing is tracked then.
    WorkflowManager(ConfigXml* config, ApplicationMode mode, MessageGateway* gateway, AnalyticsManager* analytics,
                    ESDMetaData* metadata);
    ~WorkflowManager() override;

    void runWorkFlowThread() override;
    void handleMessage(const std::string& name, const std::string& data) override;

    // Fills the state machine with the graph of the mode; mode 3 builds
    // nothing. Virtual so that the frame's tests can run a graph of their own.
    virtual void constructWorkFlow();

    void defineState(int id, QVStateMachine::Handler handler, EventCode start, EventCode end);
    bool trackStateInKvt(BootstrapperState state, BootstrapperStatePos pos, std::string, std::string);
    void waitUserAction();
    // Returns at once once the helper is gone.
    void waitHelperAction();
    // The gateway lost the helper process since it last connected.
    bool isHelperGone() const;
    void handleRetryClicked();
    // In the sign-in states, on the worker: the page's answer that
    // "signInComplete" stored, handed to the facade, then the sign-in event.
    void handOverSignInAnswer();

    // Members of the message handling and the cancel road.
    void updateProxy();
    void savePIIPreference(const std::string& label);
    void releaseLocks();
    void launchProductEx(const std::string& code, const std::string& version, const std::string& platform);
    void normalizeAndUpdateProgress(float productPercentage, float orvelPercentage, const std::string& data);
    // The proxy credentials and the feature flags of the run added to a
    // driver XML; a text that does not parse comes back unchanged.
    std::string addProxyDetailsInDriverXml(const std::string& xml);
    std::string addFeaturesDataInDriverXml(const std::string& xml);
    // The installed install engine ("QVIM.dylib" in the desktop-common box)
    // is at least the run's minimum supported runtime version.
    bool checkForMinimumRuntimeClient();
    // Has the update helper register the suite's address handler; only logged on failure.
    void registerURIHandler();
    // For "suiteProductLaunchClicked": launchProductEx on a short-lived
    // worker, so that the delivering thread never blocks on the helper.
    void startProductLaunch(const std::string& code, const std::string& version, const std::string& platform);
    bool isProductLaunchRunning() const { return launchRunning_.load(); }
    // The pause after a product's launch request (5 s), for tests.
    void setLaunchSettleMicroseconds(unsigned value) { launchSettleMicroseconds_ = value; }

    // Reverse-DNS identifier of the older desktop application's apps panel,
    // the stem of its preferences file names.
    static const char* const kAppsPanelPreferencesId;

    // State handlers; the context is the manager.
    static int initState(void* context);
    static int terminateState(void* context);
    static int launchAndElevateSelf(void* context);
    static int launchSelfAsHelper(void* context);
    static int launchSelfFromQVBox(void* context);
    static int readProxyCredentials(void* context);
    static int checkNetworkCondition(void* context);
    static int acquireLocks(void* context);
    static int showAnotherInstallerRunningAlert(void* context);
    static int checkUserLoggedIn(void* context);
    static int checkForUpdate(void* context);
    static int showSignInScreen(void* context);
    static int checkForPII(void* context);
    static int showPIIScreen(void* context);
    static int showMainScreen(void* context);
    static int installOrvel(void* context);
    static int downloadAndInstallOrvel(void* context);
    static int storeDeviceTokenAndProxyCredentials(void* context);
    static int fetchFeaturesData(void* context);
    static int readBraskPreferences(void* context);
    static int checkConflictingProcess(void* context);
    static int installProduct(void* context);
    static int installProducts(void* context);
    static int installProductUpdate(void* context);
    static int checkPackageURLValidity(void* context);
    static int downloadPackage(void* context);
    static int uninstallProduct(void* context);
    static int uninstallOrvel(void* context);
    static int showInstallFinishScreen(void* context);
    static int showSuiteInstallFinishScreen(void* context);
    static int showUpdateFinishScreen(void* context);
    static int showUninstallFinishScreen(void* context);
    static int showDownloadFinishScreen(void* context);
    static int launchOrvelInSilentMode(void* context);
    static int launchProduct(void* context);
    static int launchSuiteProduct(void* context);
    static int releaseLocks(void* context);
    static int showInstallOptionScreen(void* context);
    static int showSuiteInstallOptionScreen(void* context);
    static int showDownloadPackageOptionScreen(void* context);
    static int showUninstallPreferenceScreen(void* context);
    static int showUpdateAvailableScreen(void* context);
    static int showNoUpdateAvailableScreen(void* context);
    static int checkDiskSpaceForPackage(void* context);
    // The package download of state 27, on the second worker.
    static void downloadPackageProc(void* context);
    // Moves the finished temporary file to a free name for the package's
    // file name in the download folder and ends the download state's wait;
    // false, with the temporary kept and nothing signalled, when the name is
    // unusable or the move fails.
    bool performDownloadCompleteAction(const std::string& tempName);
    // Deletes the job's temporary file and the engine's temporary and resume files.
    void performDownloadCancelCleanup(const std::string& tempName);
    static int showBrowserSignInScreen(void* context);
    static int showSignInErrorAlert(void* context);

    // What the states and the tests read.
    const QVStateMachine& stateMachine() const { return machine_; }
    // Start and end analytics codes of every bound state.
    const std::map<int, std::pair<EventCode, EventCode>>& stateEventCodes() const { return stateCodes_; }
    int pendingEvent() const { return pendingEvent_.load(); }
    bool isRunning() const { return running_.load(); }
    bool isCancelled() const { return cancelled_.load(); }
    bool keepUninstallPreferences() const { return keepUninstallPreferences_.load(); }
    bool isBrowserSignIn() const { return browserSignIn_.load(); }
    std::string getUpdateInfo() const;
    std::string getConflictingProcesses() const;
    void getProxyCredentials(std::string& user, std::string& password, std::string& remember) const;
    UserProfileWrapper& profile() { return *profile_; }
    void* userActionEvent() const { return userActionEvent_; }
    void* helperActionEvent() const { return helperActionEvent_; }
    ProgressManager& progressManager() { return *progress_; }

protected:
    QVStateMachine& machine() { return machine_; }

private:
    void initialize();
    void runStates();
    // The state of a later build step: logged, then refused, so the run ends
    // in the generic error instead of a pretended success.
    static int notBuiltYet(void* context);
    void notBuiltYet(const char* member) const;
    void moveToNextProduct(bool skipped);
    void setUserActionEvent();
    void setHelperActionEvent();
    // After a state that found the helper gone: the user's answer to the
    // error, then the cancel road.
    void endAfterLostHelper();
    // Sends the error to the view under name and waits for the user's answer.
    int showErrorAndWait(const char* name, int errorCode, bool resumable);
    // The product whose code the feature flags are read for.
    std::string featureProductCode() const;
    // The uninstall and update roads: the first product's driver XML, the
    // product install lock (a failure is logged and ignored), and a request
    // to the helper that a cancel (or, with retryCancels, a retry) stops;
    // false when it was stopped.
    std::string firstProductDriverXml() const;
    void acquireProductInstallLock();
    void releaseProductInstallLock();
    bool sendToHelperAndWait(const char* name, const std::string& data, bool retryCancels);

    // The package download thread's body; runs the job named tempName.
    void runPackageDownload(const std::string& tempName);
    // The fatal end of a package download job, after it was closed and cleaned.
    void endPackageDownloadOnFatalError(int code);
    SinglePackageData* packageData() const;

    void constructInstallWorkFlow();
    void constructUninstallWorkFlow();
    void constructUpdateWorkflow();
    void constructSuiteWorkFlow();
    void constructKOVProductInstallWorkflow();
    void constructNimboPackageDownloadWorkFlow();
    void constructKOVSuiteInstallWorkflow();
    // Shared pieces of the graphs.
    void addProductInstallRows(bool kovSignIn);
    void addProductLaunchTail();
    void addSuiteLaunchTail();
    void addSuiteStates(bool kov);

    ConfigXml* config_;
    ESDMetaData* metadata_;
    ApplicationMode mode_;
    std::unique_ptr<UserProfileWrapper> profile_;
    AnalyticsManager* analytics_;
    QVStateMachine machine_;
    std::map<int, std::pair<EventCode, EventCode>> stateCodes_;

    // Written by the delivering thread before it sets the event that
    // publishes them; read by the worker after its wait.
    mutable std::mutex textMutex_;
    std::string proxyUserName_;
    std::string proxyPassword_;
    std::string rememberProxyCredentials_ = "false";
    std::string updateInfo_;
    std::string conflictingProcesses_;
    std::string signInCode_;

    AMBRELUtils::NativeThread secondWorker_;
    // Runs one launchProductEx at a time; joined on destruction.
    std::mutex launchMutex_;
    std::thread launchWorker_;
    std::atomic<bool> launchRunning_{false};
    // A sign-in page's answer is stored and not handed over yet.
    std::atomic<bool> signInAnswered_{false};
    std::atomic<unsigned> launchSettleMicroseconds_{5000000};
    std::atomic<int> alertErrorCode_{0};
    std::atomic<int> pendingEvent_{-1};
    std::atomic<bool> running_{false};
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> keepUninstallPreferences_{false};
    std::atomic<bool> browserSignIn_{false};
    std::atomic<bool> downloadRetriedAfter113_{false};
    std::atomic<bool> downloadRetriedAfter119_{false};
    std::atomic<bool> downloadSingleStream_{false};
    void* userActionEvent_;
    void* helperActionEvent_;
    AMBRELUtils::SystemLevelMutex bootstrapperMutex_;
    AMBRELUtils::NativeLock lightBootstrapperLock_;
    AMBRELUtils::NativeLock productInstallLock_;
    std::unique_ptr<ProgressManager> progress_;
    // Advanced by the helper's completion messages, in product order; under textMutex_.
    ESDMetaData::ProductList::iterator currentProduct_;
};
