#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "core/ApplicationMode.h"
#include "core/WorkFlowBase.h"
#include "platform/QVIMInterface.h"
#include "utils/NativeLibrary.h"
#include "utils/NativeThread.h"
#include "workflow/DesktopAppOperations.h"

class ConfigXml;
class MessageGateway;

// The elevated helper's workflow: connects to the parent over the pipes,
// runs each requested operation on the thread of its slot (desktop
// application, product, control, external installer) and answers the
// parent. Product operations run through the install engine "QVIM.dylib"
// in the desktop-common folder's "QVBox".
class WorkFlowHelper : public WorkFlowBase {
public:
    WorkFlowHelper(ConfigXml* config, ApplicationMode mode, MessageGateway* gateway);
    ~WorkFlowHelper() override;

    void runWorkFlowThread() override;
    // On the bridge's reader thread; returns at once.
    void handleMessage(const std::string& name, const std::string& data) override;

    // Ends every process started from the suite's folders.
    static void killAllRelatedProcesses();
    // The engine's callback, on the engine's thread.
    static int qvproductProgressCallbackProc(ZQIMCallBackInfo* info);

protected:
    // Starts a slot's thread; a test replaces it to make a start fail.
    virtual bool createSlotThread(AMBRELUtils::NativeThread& slot, AMBRELUtils::NativeThreadFunction procedure,
                                  void* argument);
    // On the product thread, before it loads the engine; a test holds it here.
    virtual void beforeEngineLoad() {}

private:
    // What a thread procedure gets: the helper and its own copy of the request data.
    struct Request {
        WorkFlowHelper* helper;
        std::string data;
    };
    // Ends a product-slot operation however its thread leaves.
    struct ProductOperationEnd {
        WorkFlowHelper* helper;
        ~ProductOperationEnd() { helper->endProductOperation(); }
    };

    void startOrvelThread(const std::string& data, AMBRELUtils::NativeThreadFunction procedure,
                          AMBRELUtils::NativeThread& slot);
    void startQVThread(const std::string& data, AMBRELUtils::NativeThreadFunction procedure,
                       AMBRELUtils::NativeThread& slot);
    void startThirdPartyThread(const std::string& data, AMBRELUtils::NativeThreadFunction procedure,
                               AMBRELUtils::NativeThread& slot);
    bool startSlot(const std::string& data, AMBRELUtils::NativeThreadFunction procedure,
                   AMBRELUtils::NativeThread& slot, const char* failure);

    static void orvelInstallThreadProc(void* request);
    static void orvelDownloadAndInstallThreadProc(void* request);
    static void orvelUnInstallThreadProc(void* request);
    static void qvInstallThreadProc(void* request);
    static void qvUninstallThreadProc(void* request);
    static void qvUpdateThreadProc(void* request);
    static void qvCheckForUpdateProc(void* request);
    static void checkConflictingProcessThreadProc(void* request);
    static void qvCancelThreadProc(void* request);
    static void qvRetryThreadProc(void* request);
    static void qvLaunchThreadProc(void* request);
    static void thirdPartyInstallProc(void* request);
    static void thirdPartyLaunchProc(void* request);

    void runProductOperation(const std::string& data, const std::string& operation, const char* complete,
                             const char* error);
    void endProductOperation();
    // The engine's workflow of an operation, unless a cancel came first (false).
    bool startEngineWorkflow(ZQIMRequest& record, int mode);
    void loadQVIM();
    void unloadQVIM();
    bool qvimLoaded();
    void startQVProductOperation(const std::string& data, const std::string& operation);
    void startQVProductLaunch(const std::string& data);
    void startCheckForUpdate(const std::string& data, bool& available, std::string& updateInfoXml);
    void startConflictingProcessCheck(const std::string& data, bool& running, std::string& processes);
    void startQVProductCancel();
    void startQVProductRetry(const std::string& data);
    void launchSelfFromQVBox(const std::string& data);
    void handOverLogger();
    void setThirdPartyProgram(const std::string& program);
    // After quit: a running external installer is ended, so that its thread
    // ends with this process and no installer outlives it.
    void endThirdPartyInstall();
    void waitForEngineEnd();
    void endEngineWorkflow(const char* failureText);

    void sendPeer(const std::string& name, const std::string& data = "");
    void sendError(const std::string& name, int code, bool resumable = false, const std::string& link = "",
                   const std::string& detail = "");
    void setCurrentEngineOperation(const std::string& operation);
    std::string currentEngineOperation();
    static WorkFlowHelper* fromContext();

    void* quitEvent_;
    void* engineEndEvent_;   // qvInstallEvent
    void* cancelDoneEvent_;  // qvCancelEvent
    // Set by a cancel, a failure or quit: the operation installs nothing more.
    std::atomic<bool> operationEnded_{false};
    // A product-slot operation was dispatched and its thread has not ended.
    std::atomic<bool> productRunning_{false};
    std::atomic<bool> thirdPartyDone_{true};  // the external-installer slot is idle
    // The external installer's program while it runs, "" when none does.
    std::mutex thirdPartyMutex_;
    std::string thirdPartyProgram_;
    // The desktop-application operations of the desktop-application thread.
    std::unique_ptr<DesktopAppOperations> orvel_;
    AMBRELUtils::NativeThread orvelThread_;
    AMBRELUtils::NativeLibrary qvimLibrary_;
    AMBRELUtils::NativeThread productThread_;
    AMBRELUtils::NativeThread controlThread_;
    AMBRELUtils::NativeThread thirdPartyThread_;
    // Written only by the dispatching thread; each thread works on its own copy.
    std::string requestData_;
    std::string currentEngineOperation_;
    std::string daxDownload_[4];
    ConfigXml* config_;
    ApplicationMode mode_;

    // Loading, unloading and every call the control thread makes into the engine.
    std::mutex engineMutex_;
    std::mutex operationMutex_;  // currentEngineOperation_
    ZQIMStartWorkflowWithModeFn startWithMode_ = nullptr;
    ZQIMUserActionFn userAction_ = nullptr;
    ZQIMGetInformationFn getInformation_ = nullptr;
    ZQIMEndWorkflowFn endWorkflow_ = nullptr;
    ZQIMSetLoggerFn setLogger_ = nullptr;
};
