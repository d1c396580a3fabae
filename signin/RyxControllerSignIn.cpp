#include "identity/storage/InMemoryStorage.h"
#include "identity/telemetry/RyxIngestProfileEvent.h"
#include "identity/telemetry/RyxIngestWorkflowEvent.h"
#include "signin/RyxController.h"

// The sign-in request: its first run asks the SDK for the device token and
// profile (which answers with the profile or the sign-in page), the run after
// the page has answered asks for the signed-in user's profile.

namespace tarvo::ryxcontroller {

namespace {

namespace ri = ryx::internal;
using W = ri::RyxFixedWorkflowResultTexts;
const char* const kComponent = ri::RyxControllerConstants::kControllerComponent;
const ri::RyxIngestEventSubCategory kSignInSubCategory = ri::RyxIngestEventSubCategory(5);

}  // namespace

const ryx::WorkflowResult RyxController::sDefaultWorkflowResult(W::kDefaultId, W::kDefaultId, W::kVersion, W::kType,
                                                                W::kDefaultResponse);

unsigned long RyxController::SignInWithoutSpinner() {
    ri::RyxLog(ri::RyxLogInfo, kComponent, "SignInWithoutSpinner");
    return SignInInternal("", false);
}

unsigned long RyxController::SignInInternal(std::string waitingWorkflow, bool showWaitingPage) {
    RequestBody body;
    if (showWaitingPage) {
        body = [this, waitingWorkflow = std::move(waitingWorkflow)](unsigned long id) {
            RunSignInWithWaitingPage(id, waitingWorkflow);
        };
    } else {
        body = [this](unsigned long id) { RunSignIn(id); };
    }
    return ExecuteRequest<ryx::GetRyxProfileResult>(GetProfile, nullptr, nullptr, std::move(body), false, {});
}

RyxController::ProfileResult RyxController::FetchSignInProfile(unsigned long requestId, bool workflowEvent) {
    if (mSignInState.load() == 3) {
        try {
            ri::RyxLog(ri::RyxLogWarn, kComponent, "sign-in request %lu: a user is signed in already", requestId);
        } catch (...) {
        }
    }
    const InternalProfileResult internal =
        RequestProfile(std::make_unique<ryx::WorkflowResult>(sDefaultWorkflowResult), GetLatestCallSequence(),
                       ryx::GetProfileTypeDeviceTokenAndProfile);
    const ProfileResult converted = ConvertFromRyxProfileResultInternal(internal);
    ProcessV2Profile(requestId, converted, internal.value->GetPlimbResponseType());
    const std::shared_ptr<ryx::GetRyxProfileResult> profile = internal.value->GetRyxProfileResult();
    if (workflowEvent && profile)
        ri::RyxIngestWorkflowEvent::SubmitEvent(kSignInSubCategory, profile->GetWorkflow(), converted,
                                                ri::RyxIngestEventTypeSuccess, "", false);
    return converted;
}

bool RyxController::FetchSignedInProfile(unsigned long requestId, ProfileResult& converted) {
    ri::InMemoryStorage* store = mService->GetInMemoryStore();
    if (!store || store->GetPrincipal().empty()) {
        ri::RyxLog(ri::RyxLogInfo, kComponent, "sign-in request %lu: nobody signed in, nothing to fetch", requestId);
        return false;
    }
    mSignInState.exchange(3);
    const std::shared_ptr<Request> request = mMapHandler->GetRequest(requestId);
    std::unique_ptr<ryx::WorkflowResult> pageResult = request ? request->TakePageResult() : nullptr;
    const InternalProfileResult internal =
        RequestProfile(std::move(pageResult), GetLatestCallSequence(), ryx::GetProfileTypeAuthenticated);
    converted = ConvertFromRyxProfileResultInternal(internal);
    ProcessV2Profile(requestId, converted, internal.value->GetPlimbResponseType());
    return true;
}

void RyxController::RunSignIn(unsigned long requestId) {
    const std::shared_ptr<Request> request = mMapHandler->GetRequest(requestId);
    if (!request) return;
    if (request->GetExecutionCount() <= 1) {
        FetchSignInProfile(requestId, true);
        return;
    }
    ProfileResult converted;
    FetchSignedInProfile(requestId, converted);
}

void RyxController::RunSignInWithWaitingPage(unsigned long requestId, const std::string& waitingWorkflow) {
    const std::shared_ptr<Request> request = mMapHandler->GetRequest(requestId);
    if (!request) return;
    const uint32_t run = request->GetExecutionCount();
    if (run <= 1) {
        request->SetDataNotificationFlag(false);
        std::shared_ptr<ProfileResult> held;
        {
            std::lock_guard<std::mutex> lock(mProfileMutex);
            held = std::make_shared<ProfileResult>(*mInMemoryProfileResult);
        }
        mMapHandler->AddResult<ryx::GetRyxProfileResult>(requestId, std::move(held));
        NotifyWorkflow(request, WorkflowCallback(), waitingWorkflow);
        return;
    }
    ProfileResult converted;
    if (run == 2) {
        converted = FetchSignInProfile(requestId, false);
    } else if (!FetchSignedInProfile(requestId, converted)) {
        return;
    }
    ri::RyxIngestProfileEvent::SubmitEvent(kSignInSubCategory, converted);
}

}  // namespace tarvo::ryxcontroller
