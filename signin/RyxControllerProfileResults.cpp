#include <chrono>
#include <system_error>

#include "identity/frame/RYXLibFactory.h"
#include "identity/frame/RyxErrorContext.h"
#include "identity/frame/RyxJson.h"
#include "identity/frame/RyxSdkConstants.h"
#include "identity/frame/RyxSdkTiming.h"
#include "identity/frame/HttpUtils.h"
#include "identity/platform/RyxExternalConfig.h"
#include "identity/storage/InMemoryStorage.h"
#include "identity/telemetry/RyxIngestWorkflowEvent.h"
#include "identity/telemetry/ServerConfiguredControlProfile.h"
#include "signin/RyxController.h"
#include "signin/RyxProfileStatus.h"

// Profile answers: what each response kind does, and the fallbacks by
// status code for an answer that the kind leaves unsettled.

namespace tarvo::ryxcontroller {

namespace {

namespace ri = ryx::internal;
using C = ri::RyxControllerConstants;
const char* const kComponent = C::kControllerComponent;

constexpr ri::RyxIngestEventSubCategory kWorkflowSubCategoryEmbeddedPage{12};
constexpr ri::RyxIngestEventSubCategory kWorkflowSubCategoryBrowserPage{13};
constexpr std::chrono::seconds kCachedProfileWait{30};


// Labels of the user trace.
const char* const kLabelProfile = "Profile";
const char* const kLabelSignedIn = "SignedIn";
const char* const kLabelSignedOut = "SignedOut";
const char* const kLabelCached = "Cached";

const char* SequenceText(uint32_t sequence) { return sequence == 0 ? "initial" : "subsequent"; }

// A new result of the given status from the in-memory workflow, profile and fetch status.
std::shared_ptr<RyxController::ProfileResult> WithStatus(const RyxController::ProfileResult& held, uint32_t status) {
    auto result = std::make_shared<RyxController::ProfileResult>();
    result->status = RyxStatus(status);
    result->value = std::make_shared<ryx::GetRyxProfileResult>(
        held.value ? held.value->GetWorkflow() : std::string(),
        held.value ? held.value->GetRyxProfile() : ryx::RyxProfile(),
        held.value ? held.value->GetProfileFetchStatusCode() : held.status);
    return result;
}

}  // namespace

RequestCallback RyxController::ProfileCallback() {
    std::lock_guard<std::mutex> lock(mCallbackMutex);
    return mProfileCallback;
}

RequestCallback RyxController::WorkflowCallback() {
    std::lock_guard<std::mutex> lock(mCallbackMutex);
    return mWorkflowCallback;
}

void RyxController::AddInMemoryResultLocked(unsigned long requestId) {
    mMapHandler->AddResult<ryx::GetRyxProfileResult>(requestId,
                                                     std::make_shared<ProfileResult>(*mInMemoryProfileResult));
}

void RyxController::ProcessV2Profile(unsigned long requestId, ProfileResult result,
                                     const ri::PlimbResponseType& kind) {
    if (sAppState.load() == 3) return;
    std::unique_lock<std::mutex> lock(mProfileMutex);
    std::shared_ptr<Request> request;
    try {
        request = mMapHandler->AddResult<ryx::GetRyxProfileResult>(requestId, std::make_shared<ProfileResult>(result));
    } catch (const std::runtime_error&) {
        return;  // no profile request under this id; the map has logged it
    }
    const ryx::RyxProfile profile = result.value ? result.value->GetRyxProfile() : ryx::RyxProfile();
    const bool hasWorkflow = result.value && !result.value->GetWorkflow().empty();
    request->SetDataNotificationFlag(true);
    if (mSignInState.load() == 2) {
        ri::InMemoryStorage* store = mService->GetInMemoryStore();
        if (store && !store->GetPrincipal().empty()) mSignInState.exchange(3);
    }
    RequestCallback workflowCallback = WorkflowCallback();
    if (!workflowCallback) workflowCallback = request->GetWorkflowReadyCallback();

    const auto logAnswer = [&] {
        ri::RyxLog(ri::RyxLogInfo, kComponent, "ProcessV2Profile: request %lu, api %d, status %d, %s, workflow %s",
                   requestId, static_cast<int>(request->GetRequestDataAPI()), result.status.value(),
                   SequenceText(mCallSequence.load()), hasWorkflow ? "yes" : "no");
    };
    logAnswer();
    if (IsUsableProfileStatus(result.status)) {
        AdoptProfileRefreshInterval(profile.GetRefreshInterval(), "ProcessV2Profile");
    }
    if (HandleV2Response(requestId, result, request, workflowCallback, kind)) {
        ri::RyxLog(ri::RyxLogInfo, kComponent, "ProcessV2Profile: settled, in-memory status %d",
                   mInMemoryProfileResult->status.value());
        return;
    }
    logAnswer();
    HandleUnsettledProfile(lock, requestId, result, request, workflowCallback);
}

void RyxController::HandleUnsettledProfile(std::unique_lock<std::mutex>& profileLock, unsigned long requestId,
                                           const ProfileResult& result, const std::shared_ptr<Request>& request,
                                           const RequestCallback& workflowCallback) {
    const int status = RyxStatusValue(result.status);
    const bool isRefresh = request->GetRequestDataAPI() == RefreshProfile;
    if (mCallSequence.load() == ryx::GetLatestCallSequenceLater) {
        if (status == static_cast<int>(RyxProfileNoConnection) && !isRefresh) {
            AddInMemoryResultLocked(requestId);
            NotifyWorkflowBeforeData(request, workflowCallback,
                                     GenerateErrorWorkflow(ryx::RyxStatusCode(RyxProfileNoConnection), request, false));
            return;
        }
        ri::RyxLog(ri::RyxLogInfo, kComponent, "ProcessV2Profile: later fetch failed, in-memory status %d",
                   mInMemoryProfileResult->status.value());
        request->SetDataNotificationFlag(false);
        // A background refresh shows no page: the user did not ask for it.
        if (!isRefresh)
            NotifyWorkflowBeforeData(request, workflowCallback,
                                     GenerateErrorWorkflow(ryx::RyxStatusCode(RyxProfileLaterFetchFailed), request, true));
        if (status == ryx::RyxDeviceTokenInvalidSignedOut) ForceProfileRefresh(AuthCheckTriggerTokenInvalid, 0);
        return;
    }

    const bool noContent = status == static_cast<int>(RyxProfileNoContent);
    ri::RyxLog(ri::RyxLogInfo, kComponent, "ProcessV2Profile: initial fetch %s",
               noContent ? "got NO CONTENT response from server" : "failed");
    if (noContent && RyxStatusValue(mInMemoryProfileResult->status) == ryx::RyxResultPending &&
        mCachedProfileFuture.valid()) {
        // The cached-profile task needs the mutex to store its profile.
        profileLock.unlock();
        const bool ended = mCachedProfileFuture.wait_for(ri::RyxSdkScaledWait(kCachedProfileWait)) ==
                           std::future_status::ready;
        profileLock.lock();
        if (!ended) {
            ri::RyxLog(ri::RyxLogError, kComponent, "Timeout!");
        } else if (result.value && !result.value->GetRyxProfile().GetUserProfile().empty()) {
            // An answer without user data must not wipe the cached user.
            UpdateInMemoryUserProfileLocked(result);
            ri::RyxLog(ri::RyxLogInfo, kComponent, "ProcessV2Profile: user data taken from the answer");
        }
    }

    const int held = RyxStatusValue(mInMemoryProfileResult->status);
    if (held == 0 || held == static_cast<int>(RyxProfileUnavailable)) {
        AddInMemoryResultLocked(requestId);
        if (mSignInState.load() == 1 && mCurrentUser && !mCurrentUser->userGuid.empty()) mSignInState.exchange(2);
        mCallSequence.store(ryx::GetLatestCallSequenceLater);
        LogCurrentUserLocked(kLabelCached);
        NotifyProfileData(request);
        StartRecurringAuthAndProfileChecks();
        EnableProfileRefresh(ri::RyxSdkDeadline(Clock::now(), mProfileRefreshIntervalMs.load(), 1));
        return;
    }
    mInMemoryProfileResult = WithStatus(*mInMemoryProfileResult, RyxProfileUnavailable);
    AddInMemoryResultLocked(requestId);
    NotifyData(request, ProfileCallback());
}

bool RyxController::HandleV2Response(unsigned long requestId, const ProfileResult& result,
                                     std::shared_ptr<Request> request, const RequestCallback& workflowCallback,
                                     const ri::PlimbResponseType& kind) {
    const ryx::RyxProfile profile = result.value ? result.value->GetRyxProfile() : ryx::RyxProfile();
    const std::string workflow = result.value ? result.value->GetWorkflow() : std::string();
    ri::RYXLibFactory::GetInstance()->UpdateRyxIngestConfig(result);
    const auto nextRefresh = [this] {
        return ri::RyxSdkDeadline(Clock::now(), mProfileRefreshIntervalMs.load(), 1);
    };
    const auto principalHeld = [this] {
        ri::InMemoryStorage* store = mService->GetInMemoryStore();
        return store && !store->GetPrincipal().empty();
    };

    switch (static_cast<uint32_t>(kind)) {
    case 0:
        if (mCallSequence.load() == ryx::GetLatestCallSequenceLater || principalHeld()) mSignInState.exchange(3);
        UpdateInMemoryProfileLocked(result);
        HandlePageKind(request, workflowCallback, workflow);
        DisableProfileRefresh();
        return true;
    case 1:
    case 2: {
        const std::string& userProfile = profile.GetUserProfile();
        if (!userProfile.empty() && userProfile != ri::RyxProfileAnswerConstants::kProfileWithoutUser)
            mSignInState.exchange(3);
        UpdateInMemoryProfileLocked(result);
        LogCurrentUserLocked(kLabelProfile);
        NotifyProfileData(request);
        if (!workflow.empty()) NotifyWorkflow(request, workflowCallback, workflow);
        if (mCallSequence.load() == ryx::GetLatestCallSequenceInitial) {
            mCallSequence.store(ryx::GetLatestCallSequenceLater);
            StartRecurringAuthAndProfileChecks();
        }
        EnableProfileRefresh(nextRefresh());
        return true;
    }
    case 3:
        request->SetDataNotificationFlag(false);
        if (!workflow.empty()) NotifyWorkflow(request, workflowCallback, workflow);
        EnableProfileRefresh(nextRefresh());
        return true;
    case 4:
        mSignInState.exchange(3);
        UpdateInMemoryUserProfileLocked(result);
        if (mCallSequence.load() == ryx::GetLatestCallSequenceInitial) return false;
        LogCurrentUserLocked(kLabelSignedIn);
        mMapHandler->AddResult<ryx::GetRyxProfileResult>(requestId,
                                                         WithStatus(*mInMemoryProfileResult, RyxProfileSignedIn));
        NotifyProfileData(request);
        EnableProfileRefresh(nextRefresh());
        return true;
    case 5:
    case 6: {
        const int32_t oldState = mSignInState.exchange(1);
        UpdateInMemoryUserProfileLocked(result);
        LogCurrentUserLocked(kLabelSignedOut);
        if (kind == 5) {
            mMapHandler->AddResult<ryx::GetRyxProfileResult>(requestId,
                                                             WithStatus(*mInMemoryProfileResult, RyxProfileSignedOut));
        } else {
            mInMemoryProfileResult = WithStatus(*mInMemoryProfileResult, RyxProfileNone);
            AddInMemoryResultLocked(requestId);
        }
        mService->HandleTokenInvalidationNoticedByUs();
        if (kind == 5 && oldState != 3) request->SetDataNotificationFlag(false);
        if (workflow.empty())
            NotifyProfileData(request);
        else
            NotifyWorkflowBeforeData(request, workflowCallback, workflow);
        DisableProfileRefresh();
        return true;
    }
    case 9:
        ri::RyxLog(ri::RyxLogInfo, kComponent, "HandleV2Response: status-only answer of the %s fetch",
                   SequenceText(mCallSequence.load()));
        return false;
    default:
        return true;
    }
}

void RyxController::HandlePageKind(const std::shared_ptr<Request>& request, const RequestCallback& workflowCallback,
                                   const std::string& workflow) {
    if (workflow.empty()) {
        ri::RyxLog(ri::RyxLogError, kComponent, "HandleV2Response: a page is asked for, but none came");
        NotifyWorkflowBeforeData(request, workflowCallback,
                                 GenerateErrorWorkflow(ryx::RyxGenericFailure, request, true));
        return;
    }
    const bool signInPage = workflow.find(ri::RyxSignInPageConstants::kWorkflowType) != std::string::npos;
    const bool serverDisablesBrowser = ri::ServerConfiguredControlProfile::GetInstance()->IsExternalBrowserAuthDisabled();
    if (signInPage && serverDisablesBrowser)
        ri::RyxIngestWorkflowEvent::SubmitEvent(kWorkflowSubCategoryEmbeddedPage, 0, "", false, false);
    const bool browserAllowed = mHostExternalBrowserFlag && ri::RYXExternalConfigSetting::IsExternalBrowserAuthEnabled();
    if (!(mSignInState.load() == 1 && signInPage && !serverDisablesBrowser && browserAllowed)) {
        NotifyWorkflowBeforeData(request, workflowCallback, workflow);
        return;
    }
    std::string browserWorkflow;
    std::string instanceId;
    const ryx::RyxStatusCode code = GetExternalBrowserPlovetWorkflow(workflow, browserWorkflow, instanceId);
    if (code == ryx::RyxSuccess) {
        NotifyWorkflowBeforeData(request, workflowCallback, browserWorkflow);
        ri::RyxIngestWorkflowEvent::SubmitEvent(kWorkflowSubCategoryBrowserPage, ryx::RyxSuccess, "0", "",
                                                browserWorkflow, false);
        return;
    }
    ri::RyxLog(ri::RyxLogError, kComponent, "HandleV2Response: no system-browser page (status %u)",
               static_cast<unsigned>(code));
    ri::RyxIngestWorkflowEvent::SubmitEvent(kWorkflowSubCategoryBrowserPage, code, "-1", C::kBrowserWorkflowFailure,
                                            workflow, false);
    NotifyWorkflowBeforeData(request, workflowCallback, GenerateErrorWorkflow(ryx::RyxGenericFailure, request, true));
}

void RyxController::NotifyWorkflowBeforeData(std::shared_ptr<Request> request, RequestCallback workflowCallback,
                                             std::string workflow) {
    if (workflowCallback) {
        NotifyWorkflow(request, workflowCallback, std::move(workflow));
        ri::RyxLog(ri::RyxLogInfo, kComponent, "NotifyWorkflowBeforeData: page delivered");
    } else if (request && request->GetResultType() == ResultTypeProfile) {
        NotifyProfileData(request);
        ri::RyxLog(ri::RyxLogInfo, kComponent, "NotifyWorkflowBeforeData: no page callback, profile delivered");
    } else {
        NotifyData(request, request ? request->GetDataReadyCallback() : RequestCallback());
        ri::RyxLog(ri::RyxLogInfo, kComponent, "NotifyWorkflowBeforeData: no page callback, data delivered");
    }
}

std::string RyxController::GenerateErrorWorkflow(ryx::RyxStatusCode status, const std::shared_ptr<Request>& request,
                                                 bool withLastError) {
    ri::Json::Value parameters(ri::Json::objectValue);
    parameters["status"] = std::to_string(static_cast<uint32_t>(status));
    if (request) parameters["request"] = std::to_string(request->GetRequestId());
    if (withLastError) {
        const ri::RyxErrorInfo error = ri::RyxContext().GetLastErrorByPriorty(true);
        if (error.IsSysErrorOccured()) {
            const ri::RyxSysError first = error.getFirstSysError();
            parameters["module"] = std::to_string(static_cast<int>(first.module));
            parameters["systemCode"] = std::to_string(first.systemCode);
        }
    }
    ri::Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    const ri::WorkflowEntity entity(C::kUncountedWorkflowType, C::kErrorWorkflowDescriptor,
                                    ri::HttpUtils::GenerateRandomGuid(),
                                    C::kErrorWorkflowIdPrefix + std::to_string(static_cast<uint32_t>(status)), "", "",
                                    "", false, ri::WorkflowAbortActionClose, nullptr,
                                    ri::Json::writeString(writer, parameters), nullptr, nullptr, nullptr, nullptr);
    std::string text;
    if (!entity.Serialize(text)) ri::RyxLog(ri::RyxLogError, kComponent, "GenerateErrorWorkflow: not serialisable");
    return text;
}

}  // namespace tarvo::ryxcontroller
