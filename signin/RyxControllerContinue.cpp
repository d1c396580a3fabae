#include "identity/frame/RYXLibFactory.h"
#include "identity/frame/WorkflowEntity.h"
#include "identity/telemetry/RyxIngestWorkflowEvent.h"
#include "signin/RyxController.h"

// The road back from a sign-in page: the page's answer finds the request
// that waits for it, and that request runs again or tells its callbacks.
// Neither the page's response nor its auth termination address is logged:
// both can carry a code or a device token.

namespace tarvo::ryxcontroller {

namespace {

namespace ri = ryx::internal;
using W = ri::RyxFixedWorkflowResultTexts;
using K = ri::RyxContinuationConstants;
const char* const kComponent = ri::RyxControllerConstants::kControllerComponent;

constexpr int kOutcomeRepeat = 0;
constexpr int kOutcomeAdvance = 1;
constexpr int kOutcomeFinish = 2;

// What the principal read answers when the stored device token is no longer usable.
bool IsInvalidDeviceTokenStatus(int status) { return status == 242 || status == 218 || status == 237; }

}  // namespace

const ryx::WorkflowResult RyxController::sSignOutWorkflowResult(W::kSignOutId, W::kSignOutId, W::kVersion, W::kType,
                                                                W::kSignOutResponse);

std::string RyxController::GetWorkflow(unsigned long requestId) {
    ri::RyxLog(ri::RyxLogInfo, kComponent, "GetWorkflow: request %lu", requestId);
    return mMapHandler->GetWorkflowIdForRequestId(requestId);
}

RyxController::AuthResult RyxController::ProcessAuthorizationResultSync(const ryx::WorkflowResult& result) {
    AuthResult answer = mService->SendAuthWfResult(result);
    if (answer.status)
        ri::RyxLog(ri::RyxLogError, kComponent, "ProcessAuthorizationResultSync: status %d for page %s",
                   answer.status.value(), result.GetInstanceId().c_str());
    return answer;
}

int RyxController::GetPageOutcome(const std::string& response) {
    if (response.find(K::kRepeatMarker) != std::string::npos) return kOutcomeRepeat;
    if (response.find(K::kFinishMarker) != std::string::npos) return kOutcomeFinish;
    return kOutcomeAdvance;
}

bool RyxController::ProcessWorkflowLog(const std::vector<ryx::WorkflowLog>& logs, const std::string& workflow) {
    if (logs.empty()) return false;
    bool ok = false;
    std::shared_ptr<ri::WorkflowEntity> entity(ri::WorkflowEntity::Deserialize(workflow, ok).release());
    if (!ok) entity.reset();
    bool failure = false;
    for (const ryx::WorkflowLog& log : logs) {
        const bool none = log.GetIngestEventType() == ri::RyxIngestEventTypeFailure;
        failure = failure || none;
        ri::RyxIngestWorkflowEvent::SubmitEvent(log.GetIngestSubCategory(), static_cast<int>(log.GetRyxStatusCode()),
                                                log.GetURl(), log.GetOsErrorCode(), log.GetErrorStr(), entity,
                                                log.GetIngestEventType(),
                                                none && static_cast<int>(log.GetIngestSubCategory()) == 8);
    }
    return failure;
}

void RyxController::ContinueRequestAfterWorkflow(const ryx::WorkflowResult& result) {
    std::lock_guard<std::mutex> lock(sAppStateMutex);
    if (sAppState.load() == 3) return;
    int32_t open = mOpenWorkflowCount.load();
    while (open != 0 && !mOpenWorkflowCount.compare_exchange_weak(open, open - 1)) {
    }
    const unsigned long requestId = mMapHandler->GetRequestIdForWorkflowId(result.GetInstanceId());
    const std::shared_ptr<Request> request = mMapHandler->GetRequest(requestId);
    if (!request) return;

    ProcessWorkflowLog(result.GetWorkflowLog(), mMapHandler->GetWorkflowIdForRequestId(requestId));
    const RequestDataAPI kind = request->GetRequestDataAPI();
    ri::RyxLog(ri::RyxLogInfo, kComponent, "ContinueRequestAfterWorkflow: request %lu, api %d", requestId,
               static_cast<int>(kind));

    if (result.GetDeviceTokenInvalidationCheckRequired()) {
        ri::RyxLog(ri::RyxLogInfo, kComponent, "ContinueRequestAfterWorkflow: the device token is checked");
        const auto principal = mService->RequestPrincipal();
        // Its own thread: the refresh takes the check-state mutex, which comes before this one.
        if (IsInvalidDeviceTokenStatus(principal.status.value()))
            AsyncForceProfileRefresh(AuthCheckTriggerTokenInvalid, 0);
    }

    const int outcome = GetPageOutcome(result.GetResponse());
    ryx::WorkflowResult continuation = result;
    std::vector<RequestCallback> callbacks{request->GetDataReadyCallback()};
    if (kind == GetProfile || kind == LocalSignout || kind == RefreshProfile) {
        callbacks.push_back(ProfileCallback());
        if (outcome == kOutcomeAdvance && result.GetResponse().find(K::kSignOutText) != std::string::npos)
            continuation = sSignOutWorkflowResult;
    }

    const bool syncExchange = !continuation.GetAuthTerminationURL().empty() &&
                              ri::RYXLibFactory::GetInstance()->GetEnableSyncAuthMarkerExists();
    if (!syncExchange) {
        StartControllerThread(
            [this, outcome, request, continuation, callbacks] {
                if (sAppState.load() == 3) return;
                ContinueAfterPage(outcome, request, continuation, callbacks);
            },
            "");
        return;
    }
    ryx::WorkflowResult termination = continuation;
    termination.SetResponse(continuation.GetAuthTerminationURL());
    StartControllerThread(
        [this, outcome, request, continuation, termination, callbacks] {
            std::shared_future<void> previous;
            {
                std::lock_guard<std::mutex> appLock(sAppStateMutex);
                if (sAppState.load() == 3) return;
                const AuthResult exchanged = ProcessAuthorizationResultSync(termination);
                ri::RyxLog(ri::RyxLogInfo, kComponent,
                           "ContinueRequestAfterWorkflow: request %lu exchanged at its termination address, status %d",
                           request->GetRequestId(), exchanged.status.value());
                previous = RestartAfterPage(outcome, request, continuation);
            }
            // The previous run may need sAppStateMutex: it is waited for only now.
            if (previous.valid()) previous.wait();
            if (outcome == kOutcomeFinish)
                for (const RequestCallback& callback : callbacks) NotifyData(request, callback);
        },
        "");
}

void RyxController::ContinueAfterPage(int outcome, const std::shared_ptr<Request>& request,
                                      const ryx::WorkflowResult& continuation,
                                      const std::vector<RequestCallback>& callbacks) {
    if (outcome == kOutcomeFinish) {
        for (const RequestCallback& callback : callbacks) NotifyData(request, callback);
        return;
    }
    std::shared_future<void> previous;
    {
        // Tested again right before the restart, so that no run starts
        // once the destructor has begun to wait for the runs.
        std::lock_guard<std::mutex> appLock(sAppStateMutex);
        if (sAppState.load() == 3) return;
        previous = RestartAfterPage(outcome, request, continuation);
    }
    if (previous.valid()) previous.wait();
}

std::shared_future<void> RyxController::RestartAfterPage(int outcome, const std::shared_ptr<Request>& request,
                                                         const ryx::WorkflowResult& continuation) {
    if (outcome == kOutcomeRepeat) {
        request->DecrementExecutionCount();
    } else if (outcome == kOutcomeAdvance) {
        request->SetPageResult(std::make_unique<ryx::WorkflowResult>(continuation));
    } else {
        return {};
    }
    return mMapHandler->ExecuteRequestDeferringWait(request);
}

bool RyxController::WaitForControllerThreadsFor(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mControllerThreadsMutex);
    return mControllerThreadsDone.wait_for(lock, limit, [this] { return mControllerThreads == 0; });
}

}  // namespace tarvo::ryxcontroller
