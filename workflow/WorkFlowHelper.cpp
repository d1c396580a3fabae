#include "workflow/WorkFlowHelper.h"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <memory>

#include "core/AppLog.h"
#include "core/ApplicationContext.h"
#include "core/MessageData.h"
#include "core/MessageGateway.h"
#include "core/QVBSException.h"
#include "core/QVBSUtils.h"
#include "platform/Authorization.h"
#include "platform/VerifiedCopy.h"
#include "utils/EventUtils.h"
#include "utils/FileUtils.h"
#include "utils/ProcessUtils.h"
#include "utils/QVBSUtils.h"
#include "workflow/HelperBundle.h"
#include "workflow/HelperRequests.h"

using AMBRELUtils::EventUtils;
using AMBRELUtils::FileUtils;

namespace {

const char* const kClass = "WorkFlowHelper";
// How long a helper that could not reach its parent still waits for "quit".
constexpr int kUnconnectedQuitWaitMs = 5000;

std::atomic<WorkFlowHelper*> gHelper{nullptr};

[[noreturn]] void unreadable(const std::string& data) {
    // The data can carry proxy passwords and tokens: only its length is logged.
    LF_APPLOG(50, kClass, "Failed to parse XML: %s.", describeRequestData(data).c_str());
    throw QVBSException(1, "");
}

const char* orNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

// Joins a slot's earlier thread that has ended; one still running is let go
// (detached), as the slot is reused all the same.
void releaseSlot(AMBRELUtils::NativeThread& slot) {
    const pthread_t handle = slot.getHandle();
    if (!handle) return;
    if (pthread_tryjoin_np(handle, nullptr) != 0) pthread_detach(handle);
}

}  // namespace

WorkFlowHelper::WorkFlowHelper(ConfigXml* config, ApplicationMode mode, MessageGateway* gateway)
    : WorkFlowBase(gateway),
      quitEvent_(EventUtils::CreateEvnt()),
      engineEndEvent_(EventUtils::CreateEvnt()),
      cancelDoneEvent_(EventUtils::CreateEvnt()),
      orvelThread_(false),
      productThread_(false),
      controlThread_(false),
      thirdPartyThread_(false),
      config_(config),
      mode_(mode) {
    orvel_.reset(new DesktopAppOperations(config_, [this](const std::string& name, const std::string& data) {
        sendPeer(name, data);
    }));
    gHelper = this;
}

WorkFlowHelper::~WorkFlowHelper() {
    WorkFlowHelper* self = this;
    gHelper.compare_exchange_strong(self, nullptr);
    // "quit" does not wait for the external-installer thread; the object it
    // uses is kept a moment for it to return, then it is let go.
    if (const pthread_t handle = thirdPartyThread_.getHandle()) {
        struct timespec until;
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_sec += 2;
        if (pthread_timedjoin_np(handle, nullptr, &until) != 0) pthread_detach(handle);
    }
    EventUtils::DestroyEvent(quitEvent_);
    EventUtils::DestroyEvent(engineEndEvent_);
    EventUtils::DestroyEvent(cancelDoneEvent_);
    if (qvimLibrary_.isLoaded()) qvimLibrary_.unloadLibrary();
}

// ---- messages ----

void WorkFlowHelper::sendPeer(const std::string& name, const std::string& data) {
    sendMessage(kTargetPeer, name, data);
}

void WorkFlowHelper::sendError(const std::string& name, int code, bool resumable, const std::string& link,
                               const std::string& detail) {
    sendPeer(name, getMessageXMLForError(code, resumable, link, detail));
}

void WorkFlowHelper::setCurrentEngineOperation(const std::string& operation) {
    std::lock_guard<std::mutex> lock(operationMutex_);
    currentEngineOperation_ = operation;
}

std::string WorkFlowHelper::currentEngineOperation() {
    std::lock_guard<std::mutex> lock(operationMutex_);
    return currentEngineOperation_;
}

WorkFlowHelper* WorkFlowHelper::fromContext() {
    if (ApplicationContext::hasInstance()) {
        if (auto* helper = dynamic_cast<WorkFlowHelper*>(ApplicationContext::getInstance().workflow())) return helper;
    }
    return gHelper.load();
}

// ---- the workflow ----

void WorkFlowHelper::runWorkFlowThread() {
    // Without its pipes no "quit" can come from a parent: the wait is bounded
    // then, so a helper started for a parent that is gone does not stay for ever.
    const bool connected = gateway() && gateway()->connectOverIPC(false);
    if (!connected) sendError("genericError", 1);
    const int waited = EventUtils::WaitforEvent(quitEvent_, connected ? -1 : kUnconnectedQuitWaitMs);
    if (waited == 1) LF_APPLOG(40, kClass, "No quit came from the parent within %d ms; the helper ends.", kUnconnectedQuitWaitMs);
    if (waited == 2) LF_APPLOG(50, kClass, "WaitforEvent returned error = %d", waited);

    // An engine workflow still at work (or waiting after an error for a retry
    // that will not come) would hold the product thread for ever: it is
    // cancelled, and the product thread ends without an answer.
    {
        std::lock_guard<std::mutex> lock(engineMutex_);
        // An operation whose engine is not started yet stops before it starts.
        operationEnded_ = true;
        if (qvimLibrary_.isLoaded() && userAction_) {
            ZQIMRequest record{};
            record.callback = &WorkFlowHelper::qvproductProgressCallbackProc;
            record.data = "";
            record.action = "cancel";
            userAction_(&record);
        }
    }
    endThirdPartyInstall();
    orvel_->stop();
    int status = 0;
    if (orvelThread_.getHandle()) orvelThread_.waitForFinish(&status, false);
    if (productThread_.getHandle()) productThread_.waitForFinish(&status, false);
    if (controlThread_.getHandle()) controlThread_.waitForFinish(&status, false);
}

void WorkFlowHelper::handleMessage(const std::string& name, const std::string& data) {
    if (name == "installOrvel") {
        startOrvelThread(data, orvelInstallThreadProc, orvelThread_);
    } else if (name == "downloadAndInstallOrvel") {
        startOrvelThread(data, orvelDownloadAndInstallThreadProc, orvelThread_);
    } else if (name == "uninstallOrvel") {
        startOrvelThread(data, orvelUnInstallThreadProc, orvelThread_);
    } else if (name == "installQVProduct") {
        startQVThread(data, qvInstallThreadProc, productThread_);
    } else if (name == "uninstallQVProduct") {
        startQVThread(data, qvUninstallThreadProc, productThread_);
    } else if (name == "installQVUpdate") {
        startQVThread(data, qvUpdateThreadProc, productThread_);
    } else if (name == "getAvailableUpdate") {
        startQVThread(data, qvCheckForUpdateProc, productThread_);
    } else if (name == "checkConflictingProcess") {
        startQVThread(data, checkConflictingProcessThreadProc, productThread_);
    } else if (name == "cancelQVProduct") {
        startQVThread(data, qvCancelThreadProc, controlThread_);
    } else if (name == "retryQVProduct") {
        startQVThread(data, qvRetryThreadProc, controlThread_);
    } else if (name == "launchQVProduct") {
        startQVThread(data, qvLaunchThreadProc, controlThread_);
    } else if (name == "installThirdPartyProduct") {
        startThirdPartyThread(data, thirdPartyInstallProc, thirdPartyThread_);
    } else if (name == "launchThirdPartyProduct") {
        startThirdPartyThread(data, thirdPartyLaunchProc, thirdPartyThread_);
    } else if (name == "quit") {
        EventUtils::SetEvnt(quitEvent_);
    } else if (name == "launchSelfFromQVBox") {
        launchSelfFromQVBox(data);
    }
}

// ---- thread slots ----

bool WorkFlowHelper::createSlotThread(AMBRELUtils::NativeThread& slot, AMBRELUtils::NativeThreadFunction procedure,
                                      void* argument) {
    pthread_t handle = 0;
    return slot.createNativeThread(procedure, argument, &handle) && handle;
}

bool WorkFlowHelper::startSlot(const std::string& data, AMBRELUtils::NativeThreadFunction procedure,
                               AMBRELUtils::NativeThread& slot, const char* failure) {
    requestData_ = data;
    releaseSlot(slot);
    auto* request = new Request{this, data};
    if (!createSlotThread(slot, procedure, request) || !slot.getHandle()) {
        delete request;
        LF_APPLOG(50, kClass, "Failed to create a thread for the request.");
        sendError(failure, 1);
        return false;
    }
    return true;
}

void WorkFlowHelper::startOrvelThread(const std::string& data, AMBRELUtils::NativeThreadFunction procedure,
                                      AMBRELUtils::NativeThread& slot) {
    startSlot(data, procedure, slot, "orvelInstallError");
}

void WorkFlowHelper::startQVThread(const std::string& data, AMBRELUtils::NativeThreadFunction procedure,
                                   AMBRELUtils::NativeThread& slot) {
    std::string folder;
    if (getAppSelfDirectory(folder)) FileUtils::SetWorkingDirectory(folder);
    const bool productOperation = &slot == &productThread_;
    if (productOperation) {
        // Set here, before the thread runs, so that a cancel dispatched
        // right after this request already finds the operation running.
        operationEnded_ = false;
        productRunning_ = true;
        EventUtils::ResetEvnt(cancelDoneEvent_);
    }
    if (!startSlot(data, procedure, slot, "qvInstallError") && productOperation) productRunning_ = false;
}

void WorkFlowHelper::endProductOperation() {
    productRunning_ = false;
    // A cancel waiting for this operation may answer now.
    EventUtils::SetEvnt(cancelDoneEvent_);
}

bool WorkFlowHelper::startEngineWorkflow(ZQIMRequest& record, int mode) {
    // Under the engine lock: a cancel either comes before, and is seen here,
    // or after, and then cancels a started workflow.
    std::lock_guard<std::mutex> lock(engineMutex_);
    if (operationEnded_) {
        LF_APPLOG(30, kClass, "The operation was cancelled before the engine started; nothing is installed.");
        return false;
    }
    const int result = startWithMode_(&record, mode);
    if (result != 0) {
        LF_APPLOG(50, kClass, "Failed to start workflow. Return error code: %d", result);
        throw QVBSException(result, "");
    }
    return true;
}

void WorkFlowHelper::startThirdPartyThread(const std::string& data, AMBRELUtils::NativeThreadFunction procedure,
                                           AMBRELUtils::NativeThread& slot) {
    std::string folder;
    if (getAppSelfDirectory(folder)) FileUtils::SetWorkingDirectory(folder);
    startSlot(data, procedure, slot, "thirdPartyInstallError");
}

// ---- desktop-application and external-installer operations ----

void WorkFlowHelper::orvelInstallThreadProc(void* argument) {
    std::unique_ptr<Request> request(static_cast<Request*>(argument));
    request->helper->orvel_->runInstall(request->data);
}

void WorkFlowHelper::orvelDownloadAndInstallThreadProc(void* argument) {
    std::unique_ptr<Request> request(static_cast<Request*>(argument));
    request->helper->orvel_->runDownloadAndInstall(request->data);
}

void WorkFlowHelper::orvelUnInstallThreadProc(void* argument) {
    std::unique_ptr<Request> request(static_cast<Request*>(argument));
    request->helper->orvel_->runUninstall(&WorkFlowHelper::killAllRelatedProcesses);
}

// ---- the install engine ----

void WorkFlowHelper::loadQVIM() {
    std::lock_guard<std::mutex> lock(engineMutex_);
    if (qvimLibrary_.isLoaded()) {
        LF_APPLOG(50, kClass, "QVIM is already loaded.");
        return;
    }
    std::string path;
    if (!FileUtils::GetDirectoryPath(FileUtils::kDesktopCommon, path)) {
        LF_APPLOG(50, kClass, "Failed to get current orvel directory path.");
        throw QVBSException(1, "");
    }
    FileUtils::AppendPath(path, "QVBox");
    FileUtils::AppendPath(path, "QVIM.dylib");
    // Signature, owner and folders are judged on the file that is loaded.
    if (!loadSignedLibrary(qvimLibrary_, path)) {
        LF_APPLOG(50, kClass, "Failed to load QVIM library at path: '%s'", path.c_str());
        throw QVBSException(501, "");
    }
    void* start = qvimLibrary_.getMethodHandle("zqim_startWorkflow");
    userAction_ = reinterpret_cast<ZQIMUserActionFn>(qvimLibrary_.getMethodHandle("zqim_UserAction"));
    startWithMode_ =
        reinterpret_cast<ZQIMStartWorkflowWithModeFn>(qvimLibrary_.getMethodHandle("zqim_startWorkflowWithMode"));
    getInformation_ = reinterpret_cast<ZQIMGetInformationFn>(qvimLibrary_.getMethodHandle("zqim_GetInformation"));
    endWorkflow_ = reinterpret_cast<ZQIMEndWorkflowFn>(qvimLibrary_.getMethodHandle("zqim_endWorkflow"));
    setLogger_ = reinterpret_cast<ZQIMSetLoggerFn>(qvimLibrary_.getMethodHandle("qvimSetLoggerFnPtr"));
    // Without these an operation could not even be started or ended.
    if (!start || !userAction_ || !startWithMode_ || !getInformation_ || !endWorkflow_) {
        LF_APPLOG(50, kClass, "Failed to load startWorkflow/userAction function in qvim.");
        qvimLibrary_.unloadLibrary();
        userAction_ = nullptr;
        throw QVBSException(1, "");
    }
    // Every call the engine gets is in the installer's log.
    if (setLogger_) setLogger_(kLogMessageFnPtr);
}

void WorkFlowHelper::unloadQVIM() {
    std::lock_guard<std::mutex> lock(engineMutex_);
    if (qvimLibrary_.isLoaded()) qvimLibrary_.unloadLibrary();
    userAction_ = nullptr;
}

bool WorkFlowHelper::qvimLoaded() {
    std::lock_guard<std::mutex> lock(engineMutex_);
    return qvimLibrary_.isLoaded();
}

void WorkFlowHelper::setThirdPartyProgram(const std::string& program) {
    std::lock_guard<std::mutex> lock(thirdPartyMutex_);
    thirdPartyProgram_ = program;
}

void WorkFlowHelper::endThirdPartyInstall() {
    std::lock_guard<std::mutex> lock(thirdPartyMutex_);
    if (thirdPartyProgram_.empty()) return;
    std::string name;
    FileUtils::GetFileNameFromPath(thirdPartyProgram_, name);
    unsigned int* anyUser = nullptr;
    // Only processes of that very program: its name and its path.
    const int ended = AMBRELUtils::ProcessUtils::KillAllProcessInstances(name, thirdPartyProgram_, false, anyUser);
    LF_APPLOG(40, kClass, "The external installer %s is ended with the helper (%d).", thirdPartyProgram_.c_str(),
              ended);
}

void WorkFlowHelper::handOverLogger() {
    if (setLogger_) setLogger_(kLogMessageFnPtr);
}

void WorkFlowHelper::waitForEngineEnd() {
    const int waited = EventUtils::WaitforEvent(engineEndEvent_, -1);
    if (waited == 2) LF_APPLOG(50, kClass, "WaitforEvent qvInstallEvent returned error = %d", waited);
}

void WorkFlowHelper::endEngineWorkflow(const char* failureText) {
    const int result = endWorkflow_();
    if (result != 0) LF_APPLOG(40, kClass, "%s Return error code: %d", failureText, result);
}

void WorkFlowHelper::startQVProductOperation(const std::string& data, const std::string& operation) {
    ProductRequest request;
    if (!readProductRequest(data, request)) unreadable(data);
    const int mode = !request.kovMode.empty() || operation == "update" ? kZQIMModeUpdate : kZQIMModeInstall;
    ZQIMRequest record{};
    record.callback = &WorkFlowHelper::qvproductProgressCallbackProc;
    if (!startEngineWorkflow(record, mode)) return;
    setCurrentEngineOperation(operation);
    // An install gets the product and the sealed package its bundle's
    // signed description names, never the request's own.
    platform::VerifiedCopy payload;
    const std::string driver =
        operation == "install"  ? checkedInstallDriver(config_, request.driverText, !request.kovMode.empty(), payload)
        : operation == "update" ? request.driverText
                                : request.driverElement;
    record.data = driver.c_str();
    record.installLocation = orNull(request.installLocation);
    record.installLanguage = orNull(request.installLanguage);
    record.action = operation.c_str();
    const int result = userAction_(&record);
    if (result != 0) {
        LF_APPLOG(50, kClass, "Failed to %s product. Return error code: %d", operation.c_str(), result);
        throw QVBSException(result, "");
    }
    waitForEngineEnd();
    endEngineWorkflow("Failed to end workflow.");
}

void WorkFlowHelper::runProductOperation(const std::string& data, const std::string& operation, const char* complete,
                                         const char* error) {
    ProductOperationEnd end{this};
    try {
        beforeEngineLoad();
        loadQVIM();
        startQVProductOperation(data, operation);
        unloadQVIM();
        // A cancelled operation is answered by the cancel.
        if (!operationEnded_) sendPeer(complete);
    } catch (const QVBSException& e) {
        operationEnded_ = true;
        unloadQVIM();
        sendError(error, e.getCode());
    } catch (...) {
        operationEnded_ = true;
        unloadQVIM();
        sendError(error, 1);
    }
}

void WorkFlowHelper::qvInstallThreadProc(void* argument) {
    std::unique_ptr<Request> request(static_cast<Request*>(argument));
    request->helper->runProductOperation(request->data, "install", "qvInstallComplete", "qvInstallError");
}

void WorkFlowHelper::qvUninstallThreadProc(void* argument) {
    std::unique_ptr<Request> request(static_cast<Request*>(argument));
    request->helper->runProductOperation(request->data, "uninstall", "qvUninstallComplete", "qvUninstallError");
}

void WorkFlowHelper::qvUpdateThreadProc(void* argument) {
    std::unique_ptr<Request> request(static_cast<Request*>(argument));
    request->helper->runProductOperation(request->data, "update", "qvInstallComplete", "qvInstallError");
}

void WorkFlowHelper::startCheckForUpdate(const std::string& data, bool& available, std::string& updateInfoXml) {
    available = false;
    handOverLogger();
    ZQIMRequest record{};
    record.callback = &WorkFlowHelper::qvproductProgressCallbackProc;
    if (!startEngineWorkflow(record, kZQIMModeUpdate)) return;
    UpdateCheckRequest request;
    if (!readUpdateCheckRequest(data, request)) unreadable(data);
    record.data = request.driverElement.c_str();
    record.installLanguage = orNull(request.installLanguage);
    record.installLocation = nullptr;

    setCurrentEngineOperation("isProductUpdateEnabled");
    record.action = "isProductUpdateEnabled";
    const char* answer = nullptr;
    getInformation_(&record, &answer);
    if (answer && std::string(answer) == "false") {
        endEngineWorkflow("Failed to end workflow.");
        return;
    }
    setCurrentEngineOperation("checkForUpdate");
    record.action = "checkForUpdate";
    const int result = userAction_(&record);
    if (result != 0) {
        LF_APPLOG(50, kClass, "Failed to %s product. Return error code: %d", "checkForUpdate", result);
        throw QVBSException(result, "");
    }
    waitForEngineEnd();
    if (!operationEnded_) {
        setCurrentEngineOperation("getAvailableUpdates");
        record.action = "getAvailableUpdates";
        answer = nullptr;
        getInformation_(&record, &answer);
        if (answer && *answer) {
            available = true;
            updateInfoXml = getMessageXMLForData("updateInfo", answer);
        }
    }
    endEngineWorkflow("Failed to end workflow.");
}

void WorkFlowHelper::qvCheckForUpdateProc(void* argument) {
    std::unique_ptr<Request> request(static_cast<Request*>(argument));
    WorkFlowHelper* self = request->helper;
    ProductOperationEnd end{self};
    try {
        bool available = false;
        std::string updateInfo;
        self->beforeEngineLoad();
        self->loadQVIM();
        self->startCheckForUpdate(request->data, available, updateInfo);
        self->unloadQVIM();
        if (self->operationEnded_) {
            // Answered by the cancel.
        } else if (available) {
            self->sendPeer("updateIsAvailable", updateInfo);
        } else {
            self->sendPeer("noUpdateAvailable");
        }
    } catch (const QVBSException& e) {
        self->operationEnded_ = true;
        self->unloadQVIM();
        self->sendError("qvCheckForUpdateError", e.getCode());
    } catch (...) {
        self->operationEnded_ = true;
        self->unloadQVIM();
        self->sendError("qvCheckForUpdateError", 1);
    }
}

void WorkFlowHelper::startConflictingProcessCheck(const std::string& data, bool& running, std::string& processes) {
    running = false;
    handOverLogger();
    ZQIMRequest record{};
    record.callback = &WorkFlowHelper::qvproductProgressCallbackProc;
    if (!startEngineWorkflow(record, kZQIMModeInstall)) return;
    if (!readConflictingProcessRequest(data)) unreadable(data);
    record.data = data.c_str();
    record.action = "checkConflictingProcess";
    const char* answer = nullptr;
    getInformation_(&record, &answer);
    if (answer && *answer) {
        running = true;
        processes = answer;
    }
    endEngineWorkflow("Failed to end workflow.");
}

void WorkFlowHelper::checkConflictingProcessThreadProc(void* argument) {
    std::unique_ptr<Request> request(static_cast<Request*>(argument));
    WorkFlowHelper* self = request->helper;
    ProductOperationEnd end{self};
    try {
        bool running = false;
        std::string processes;
        self->beforeEngineLoad();
        self->loadQVIM();
        self->startConflictingProcessCheck(request->data, running, processes);
        self->unloadQVIM();
        if (self->operationEnded_) {
            // Answered by the cancel.
        } else if (running) {
            self->sendPeer("conflictingProcessRunning", processes);
        } else {
            self->sendPeer("conflictingProcessNotRunning");
        }
    } catch (const QVBSException& e) {
        self->operationEnded_ = true;
        self->unloadQVIM();
        self->sendError("qvInstallError", e.getCode());
    } catch (...) {
        self->operationEnded_ = true;
        self->unloadQVIM();
        self->sendError("qvInstallError", 1);
    }
}

void WorkFlowHelper::startQVProductLaunch(const std::string& data) {
    std::lock_guard<std::mutex> lock(engineMutex_);
    ZQIMRequest record{};
    record.callback = &WorkFlowHelper::qvproductProgressCallbackProc;
    int result = startWithMode_(&record, kZQIMModeLaunch);
    if (result != 0) {
        LF_APPLOG(50, kClass, "Failed to start workflow. Return error code: %d", result);
        throw QVBSException(result, "");
    }
    std::string driver;
    if (!readDriverRequest(data, driver)) {
        LF_APPLOG(50, kClass, "Failed to parse XML: %s", describeRequestData(data).c_str());
        throw QVBSException(1, "");
    }
    record.data = driver.c_str();
    setCurrentEngineOperation("launchApp");
    record.action = "launchApp";
    result = userAction_(&record);
    if (result != 0) {
        LF_APPLOG(50, kClass, "Failed to launch product. Return error code: %d", result);
        throw QVBSException(result, "");
    }
    endEngineWorkflow("Failed to launch workflow.");
}

void WorkFlowHelper::qvLaunchThreadProc(void* argument) {
    std::unique_ptr<Request> request(static_cast<Request*>(argument));
    WorkFlowHelper* self = request->helper;
    try {
        self->loadQVIM();
        self->startQVProductLaunch(request->data);
        self->unloadQVIM();
        self->sendPeer("qvLaunchComplete");
    } catch (const QVBSException& e) {
        self->operationEnded_ = true;
        self->unloadQVIM();
        self->sendError("qvLaunchError", e.getCode());
    } catch (...) {
        self->operationEnded_ = true;
        self->unloadQVIM();
        self->sendError("qvLaunchError", 1);
    }
}

void WorkFlowHelper::startQVProductCancel() {
    bool asked = false;
    {
        std::lock_guard<std::mutex> lock(engineMutex_);
        if (qvimLibrary_.isLoaded() && userAction_) {
            ZQIMRequest record{};
            record.callback = &WorkFlowHelper::qvproductProgressCallbackProc;
            record.data = "";
            record.action = "cancel";
            const int result = userAction_(&record);
            if (result != 0) LF_APPLOG(40, kClass, "Failed to cancel qv workflow. Return error code: %d", result);
            asked = true;
        }
    }
    // An operation not at its engine yet stops at the mark the caller set;
    // it is waited for all the same, so that nothing is installed after the answer.
    if (!asked && !productRunning_) return;
    // The product thread sets it once its engine workflow has ended.
    const int waited = EventUtils::WaitforEvent(cancelDoneEvent_, -1);
    if (waited == 2) LF_APPLOG(50, kClass, "WaitforEvent qvCancelEvent returned error = %d", waited);
}

void WorkFlowHelper::qvCancelThreadProc(void* argument) {
    std::unique_ptr<Request> request(static_cast<Request*>(argument));
    WorkFlowHelper* self = request->helper;
    if (!self->operationEnded_.exchange(true)) {
        try {
            self->startQVProductCancel();
        } catch (...) {
            self->operationEnded_ = true;
        }
    }
    self->sendPeer("qvCancelComplete");
}

void WorkFlowHelper::startQVProductRetry(const std::string& data) {
    std::lock_guard<std::mutex> lock(engineMutex_);
    if (!qvimLibrary_.isLoaded() || !userAction_) return;
    std::string driver;
    if (!readDriverRequest(data, driver)) unreadable(data);
    driver = retryDriverWithoutProduct(driver);
    ZQIMRequest record{};
    record.callback = &WorkFlowHelper::qvproductProgressCallbackProc;
    record.data = driver.c_str();
    record.action = "retryv2";
    const int result = userAction_(&record);
    if (result != 0) LF_APPLOG(40, kClass, "Failed to retry qv workflow. Return error code: %d", result);
}

void WorkFlowHelper::qvRetryThreadProc(void* argument) {
    std::unique_ptr<Request> request(static_cast<Request*>(argument));
    try {
        request->helper->startQVProductRetry(request->data);
    } catch (...) {
        // The product thread that still waits reports the outcome.
    }
}

int WorkFlowHelper::qvproductProgressCallbackProc(ZQIMCallBackInfo* info) {
    WorkFlowHelper* self = fromContext();
    if (!self || !info) return 0;
    const std::string operation = self->currentEngineOperation();
    const char* errorName = operation == "getAvailableUpdates" ? "qvCheckForUpdateError"
                            : operation == "uninstall"         ? "qvUninstallError"
                                                               : "qvInstallError";
    LF_APPLOG(10, kClass,
              "WorkFlowHelper::qvproductProgressCallbackProc : Received progress : type : %d, error code : %d, "
              "progress : %f",
              info->type, info->errorCode, static_cast<double>(info->progress));
    if (info->type == kZQIMEndOfWorkflow) {
        EventUtils::SetEvnt(self->engineEndEvent_);
    } else if (info->type == kZQIMError) {
        const std::string link = info->moreInfoLink ? info->moreInfoLink : "";
        const std::string parameters = info->errorParamXML ? info->errorParamXML : "";
        LF_APPLOG(40, kClass,
                  "WorkFlowHelper::updateProductProgressCallbackProc : Received ERROR : type : %d, error code : %d, "
                  "suberror code : %s, progress : %f, errorParamXML : %s, isErrorResumable : %s, moreInfoLink : %s",
                  info->type, info->errorCode, info->info ? info->info : "", static_cast<double>(info->progress),
                  parameters.c_str(), info->isErrorResumable ? "true" : "false", link.c_str());
        self->sendError(errorName, info->errorCode, info->isErrorResumable, link, parameters);
    } else if (operation != "checkForUpdate") {
        std::string progress;
        getMessageXMLForProgress(progress, info->progress, info->info ? info->info : "");
        self->sendPeer("qvInstallProgress", progress);
    }
    return 0;
}

// ---- the box copy and related processes ----

void WorkFlowHelper::launchSelfFromQVBox(const std::string& data) {
    LaunchSelfRequest request;
    if (!readLaunchSelfRequest(data, request)) {
        LF_APPLOG(50, kClass, "Failed to launch self from QVBox due to incorrect launch arguments.");
        sendError("launchSelfError", 1);
        return;
    }
    bool ok = gateway() != nullptr;
    // The copy gets the pipes by name: only a name the bridge accepts.
    const std::string pipeName = request.pipeName.empty() && gateway() ? gateway()->getPipeName() : request.pipeName;
    if (ok && !platform::IsAcceptedPipeName(pipeName)) {
        LF_APPLOG(50, kClass, "The pipe name for the copy in QVBox is not accepted.");
        ok = false;
    }
    if (ok && geteuid() == 0) {
        // Root starts only the signed copy that nobody but root can change.
        std::string app;
        FileUtils::GetDirectoryPath(FileUtils::kDesktopCommon, app);
        FileUtils::AppendPath(app, "QVBox");
        FileUtils::AppendPath(app, "Install.app");
        ok = onlyRootCanChange(app + "/Contents/MacOS/Install") && checkBinaryCodeSign(app);
    }
    // The copy installs from this helper's own bundle, never from a folder the request names.
    if (ok) ok = gateway()->launchSelf(true, helperBundleFolder(config_), pipeName, request.nonZQ);
    if (ok) {
        sendPeer("launchedSelfFromQVBoxSuccessful");
    } else {
        LF_APPLOG(50, kClass, "Failed to launch self from QVBox.");
        sendError("launchSelfError", 1);
    }
}

void WorkFlowHelper::killAllRelatedProcesses() {
    const int types[] = {FileUtils::kDesktopCommon, FileUtils::kDesktopCommon + 1, FileUtils::kAppManagerUtility};
    for (int type : types) {
        std::string folder;
        if (!FileUtils::GetDirectoryPath(type, folder) || folder.empty()) continue;
        // Only processes below the folder itself, not beside it.
        if (folder.back() != '/') folder += '/';
        unsigned int* noUser = nullptr;
        AMBRELUtils::ProcessUtils::KillAllProcessInstances("", folder, true, noUser);
    }
}
