#include "workflow/WorkflowManager.h"

#include <exception>

#include "core/AppLog.h"
#include "core/ConfigXml.h"
#include "core/MessageData.h"
#include "core/MessageGateway.h"
#include "utils/EventUtils.h"
#include "workflow/AnalyticsManager.h"

namespace {

const char* const kComponent = "WorkflowManager";

// Installer locks shared by every installer of the suite.
const int kBootstrapperMutexId = 0x232AEA8;
const int kLightBootstrapperLockId = 0x4394AC9D;
const int kProductInstallLockId = 0x12DFD5E;

const int kEventContinue = -1;
const int kEventRetry = 15;

WorkflowManager* self(void* context) { return static_cast<WorkflowManager*>(context); }

}  // namespace

WorkflowManager::WorkflowManager(ConfigXml* config, ApplicationMode mode, MessageGateway* gateway,
                                 AnalyticsManager* analytics, ESDMetaData* metadata)
    : WorkFlowBase(gateway),
      config_(config),
      metadata_(metadata),
      mode_(mode),
      profile_(userProfileWrapperFactory()()),
      analytics_(analytics),
      secondWorker_(false),
      userActionEvent_(AMBRELUtils::EventUtils::CreateEvnt()),
      helperActionEvent_(AMBRELUtils::EventUtils::CreateEvnt()),
      bootstrapperMutex_(kBootstrapperMutexId),
      lightBootstrapperLock_(kLightBootstrapperLockId, 1, AMBRELUtils::kLockTypeTmp, nullptr, false),
      productInstallLock_(kProductInstallLockId, 1, AMBRELUtils::kLockTypeTmp, nullptr, false) {
    if (metadata_) currentProduct_ = metadata_->end();
    initialize();
}

WorkflowManager::~WorkflowManager() {
    // The worker reads this object until it ends.
    waitForWorkflowThread();
    {
        // A launch still waiting for the helper is woken; it only sends.
        std::lock_guard<std::mutex> lock(launchMutex_);
        if (launchWorker_.joinable()) {
            if (launchRunning_) setHelperActionEvent();
            launchWorker_.join();
        }
    }
    AMBRELUtils::EventUtils::DestroyEvent(userActionEvent_);
    AMBRELUtils::EventUtils::DestroyEvent(helperActionEvent_);
}

void WorkflowManager::initialize() {
    profile_->initializeProfileWrapper(config_ ? config_->getEnvironment() : std::string());
    if (analytics_) analytics_->setUserProfile(profile_.get());
    progress_.reset(new ProgressManager(mode_, gateway(), analytics_, metadata_));
}

void WorkflowManager::normalizeAndUpdateProgress(float productPercentage, float orvelPercentage,
                                                 const std::string& data) {
    progress_->normalizeAndUpdateProgress(static_cast<int>(productPercentage), static_cast<int>(orvelPercentage),
                                          data);
}

void WorkflowManager::runWorkFlowThread() {
    try {
        waitUserAction();
        constructWorkFlow();
        running_ = true;
        if (mode_ != kModeNimboPackageDownload && metadata_) {
            std::lock_guard<std::mutex> lock(textMutex_);
            auto products = progress_->holdProducts();
            currentProduct_ = metadata_->begin();
            metadata_->setCurrentProduct(currentProduct_ == metadata_->end() ? nullptr : *currentProduct_);
        }
        machine_.setCurrentState(0);
        runStates();
    } catch (...) {
        // A missing row, an unbound state or a handler's refusal: the view
        // shows the generic error and the run waits for the user.
        LF_APPLOG(50, kComponent, "Workflow stopped in state %d; showing the generic error.",
                  machine_.getCurrentState());
        sendMessage(kTargetView, "genericError", getMessageXMLForError(1, false, "", ""));
        waitUserAction();
    }
    if (cancelled_) {
        releaseLocks();
        terminateState(this);
    }
}

void WorkflowManager::runStates() {
    int previous = 0;
    while (running_) {
        if (cancelled_) break;
        pendingEvent_ = kEventContinue;
        int event = machine_.executeCurrentState(this);
        if (isHelperGone()) {
            endAfterLostHelper();
            break;
        }
        if (event == kEventRetry) sendMessage(kTargetView, "isRetryDone", "");
        if (!running_) break;
        if (cancelled_ || event == kEventRetry) continue;
        trackStateInKvt(previous, kStateEnd, "", "");
        machine_.goToNextState(event);
        previous = machine_.getCurrentState();
        trackStateInKvt(previous, kStateStart, "", "");
    }
}

void WorkflowManager::defineState(int id, QVStateMachine::Handler handler, EventCode start, EventCode end) {
    machine_.addState(id, handler);
    stateCodes_[id] = std::make_pair(start, end);
    if (analytics_) {
        analytics_->addStateToEventCodeMapping(id, kStateStart, start);
        analytics_->addStateToEventCodeMapping(id, kStateEnd, end);
    }
}

bool WorkflowManager::trackStateInKvt(BootstrapperState state, BootstrapperStatePos pos, std::string, std::string) {
    if (analytics_ && !cancelled_) {
        analytics_->trackBootstrapperState(state, pos);
        LF_APPLOG(20, kComponent, "Sent state transition event with current state: %d, current state pos: %d.",
                  state, static_cast<int>(pos));
    }
    return true;
}

void WorkflowManager::waitUserAction() {
    if (AMBRELUtils::EventUtils::WaitforEvent(userActionEvent_, -1) == 2) {
        LF_APPLOG(50, kComponent, "Failed to wait for user action event");
    }
}

bool WorkflowManager::isHelperGone() const { return gateway() && gateway()->isPeerGone(); }

void WorkflowManager::endAfterLostHelper() {
    LF_APPLOG(50, kComponent, "The helper process is gone in state %d; the run ends.", machine_.getCurrentState());
    // The view shows the gateway's error, which offers no retry: its only
    // way on is to quit, and a silent view has answered already.
    if (!cancelled_) waitUserAction();
    cancelled_ = true;
}

void WorkflowManager::waitHelperAction() {
    // Nothing can answer for a helper that is gone.
    if (isHelperGone()) return;
    if (AMBRELUtils::EventUtils::WaitforEvent(helperActionEvent_, -1) == 2) {
        LF_APPLOG(50, kComponent, "Failed to wait for helper action event");
    }
}

void WorkflowManager::setUserActionEvent() { AMBRELUtils::EventUtils::SetEvnt(userActionEvent_); }

void WorkflowManager::setHelperActionEvent() { AMBRELUtils::EventUtils::SetEvnt(helperActionEvent_); }

int WorkflowManager::initState(void*) { return kEventContinue; }

int WorkflowManager::terminateState(void* context) {
    WorkflowManager* manager = self(context);
    manager->running_ = false;
    manager->sendMessage(kTargetView, "quit", "");
    manager->sendMessage(kTargetPeer, "quit", "");
    if (manager->gateway()) manager->gateway()->clearIPCConnected();
    return kEventContinue;
}

void WorkflowManager::handleRetryClicked() {
    switch (machine_.getCurrentState()) {
        case 1:
        case 2:
        case 5:
        case 14:
        case 22:
        case 27:
        case 42:
        case 43:
            pendingEvent_ = kEventRetry;
            setUserActionEvent();
            return;
        case 12:
        case 23:
        case 25:
        case 28: {
            // The helper retries the operation it runs.
            sendMessage(kTargetPeer, "retryQVProduct",
                        getMessageXMLForData("driverXMLData", addProxyDetailsInDriverXml("<DriverInfo></DriverInfo>")));
            return;
        }
        case 44:
            pendingEvent_ = 22;
            setUserActionEvent();
            return;
        default:
            return;
    }
}

std::string WorkflowManager::getUpdateInfo() const {
    std::lock_guard<std::mutex> lock(textMutex_);
    return updateInfo_;
}

std::string WorkflowManager::getConflictingProcesses() const {
    std::lock_guard<std::mutex> lock(textMutex_);
    return conflictingProcesses_;
}

void WorkflowManager::getProxyCredentials(std::string& user, std::string& password, std::string& remember) const {
    std::lock_guard<std::mutex> lock(textMutex_);
    user = proxyUserName_;
    password = proxyPassword_;
    remember = rememberProxyCredentials_;
}
