#include <stdexcept>
#include <system_error>

#include "identity/frame/RYXLibFactory.h"
#include "identity/frame/RyxSdkConstants.h"
#include "identity/frame/RyxSdkTiming.h"
#include "identity/storage/InMemoryStorage.h"
#include "identity/telemetry/RyxIngestProfileEvent.h"
#include "signin/RyxController.h"
#include "signin/RyxProfileStatus.h"

// Profile requests: the start of profile updates, the initial and refresh
// requests, the cached-profile choice and the conversions they share.

namespace tarvo::ryxcontroller {

namespace {

namespace ri = ryx::internal;
using C = ri::RyxControllerConstants;
const char* const kComponent = C::kControllerComponent;

constexpr ri::RyxIngestEventSubCategory kProfileSubCategoryInitFailed{2};
constexpr ri::RyxIngestEventSubCategory kProfileSubCategorySignedOut{4};
constexpr ri::RyxIngestEventSubCategory kProfileSubCategorySignedIn{5};
std::shared_ptr<ryx::GetRyxProfileResult> EmptyProfileWithFetchStatus(std::error_code fetchStatus) {
    return std::make_shared<ryx::GetRyxProfileResult>("", ryx::RyxProfile(), fetchStatus);
}

}  // namespace

bool RyxController::IsUsableProfileStatus(std::error_code status) {
    const int value = RyxStatusValue(status);
    return value == 0 || (value >= 402 && value <= 408);
}

RyxController::InternalProfileResult RyxController::RequestProfile(std::unique_ptr<ryx::WorkflowResult> workflowResult,
                                                                   const ryx::GetLatestCallSequence& sequence,
                                                                   const ryx::GetProfileType& type) {
    return mService->RequestProfile(std::move(workflowResult), sequence, type);
}

RyxController::ProfileResult RyxController::ConvertFromRyxProfileResultInternal(const InternalProfileResult& internal) {
    if (!internal.value) {
        try {
            ri::RyxLog(ri::RyxLogError, kComponent, "ConvertFromRyxProfileResultInternal: empty result (status %d)",
                       internal.status.value());
        } catch (...) {
        }
        throw std::runtime_error("Bad input data");
    }
    ProfileResult result;
    result.status = internal.status;
    result.value = internal.value->GetRyxProfileResult();
    return result;
}

void RyxController::GetCachedProfile() {
    const ProfileResult cached = mService->RequestCachedProfile();
    const ProfileResult prefetched = mService->RequestPrefetchedProfile();
    const ProfileResult* chosen = &cached;
    if (!IsUsableProfileStatus(cached.status)) {
        ri::RyxLog(ri::RyxLogInfo, kComponent, "GetCachedProfile: cached status %d, the prefetched profile is taken",
                   cached.status.value());
        chosen = &prefetched;
    } else if (IsUsableProfileStatus(prefetched.status) && cached.value && prefetched.value &&
               prefetched.value->GetRyxProfile().GetControlProfileCreationTimestamp() >
                   cached.value->GetRyxProfile().GetControlProfileCreationTimestamp()) {
        ri::RyxLog(ri::RyxLogInfo, kComponent, "GetCachedProfile: the prefetched profile is newer and is taken");
        chosen = &prefetched;
    }

    std::lock_guard<std::mutex> lock(mProfileMutex);
    if (RyxStatusValue(mInMemoryProfileResult->status) == ryx::RyxResultPending) UpdateInMemoryProfileLocked(*chosen);
    if (const auto& value = mInMemoryProfileResult->value) {
        AdoptProfileRefreshInterval(value->GetRyxProfile().GetRefreshInterval(), "GetCachedProfile");
    }
    ri::RYXLibFactory::GetInstance()->UpdateRyxIngestConfig(*mInMemoryProfileResult);
}

void RyxController::RunProfileRequest(unsigned long requestId, std::unique_ptr<ryx::WorkflowResult> pageResult,
                                      ryx::GetProfileType type) {
    const InternalProfileResult internal =
        RequestProfile(std::move(pageResult), GetLatestCallSequence(), type);
    ri::RyxLog(ri::RyxLogDebug, kComponent, "profile request %lu: status %d", requestId, internal.status.value());
    const ProfileResult converted = ConvertFromRyxProfileResultInternal(internal);
    ProcessV2Profile(requestId, converted, internal.value->GetPlimbResponseType());
}

void RyxController::GetInitialProfile() {
    ExecuteRequest<ryx::GetRyxProfileResult>(
        GetProfile, RequestCallback(), RequestCallback(),
        [this](unsigned long id) {
            ri::RyxLog(ri::RyxLogDebug, kComponent, "GetInitialProfile: request %lu runs", id);
            const std::shared_ptr<Request> request = mMapHandler->GetRequest(id);
            std::unique_ptr<ryx::WorkflowResult> pageResult = request ? request->TakePageResult() : nullptr;
            ri::InMemoryStorage* store = mService->GetInMemoryStore();
            ryx::GetProfileType type = ryx::GetProfileTypeDeviceTokenAndProfile;
            if (store && !store->GetPrincipal().empty()) {
                mSignInState.exchange(3);
                type = ryx::GetProfileTypeAuthenticated;
            }
            RunProfileRequest(id, std::move(pageResult), type);
        },
        false, std::weak_ptr<ri::RyxSDKInterface>());
}

void RyxController::GetRefreshProfile(std::shared_ptr<const ryx::WorkflowResult> workflowResult,
                                      const ryx::GetProfileType& type) {
    ri::RyxLog(ri::RyxLogInfo, kComponent, "GetRefreshProfile: workflow result %s, type %u",
               workflowResult ? workflowResult->GetId().c_str() : "none", static_cast<unsigned>(type));
    const ryx::GetProfileType keptType = type;
    ExecuteRequest<ryx::GetRyxProfileResult>(
        RefreshProfile, RequestCallback(), RequestCallback(),
        [this, workflowResult, keptType](unsigned long id) {
            const std::shared_ptr<Request> request = mMapHandler->GetRequest(id);
            std::unique_ptr<ryx::WorkflowResult> pageResult;
            ryx::GetProfileType runType = keptType;
            if (request && request->GetExecutionCount() <= 1) {
                if (workflowResult)
                    pageResult = std::make_unique<ryx::WorkflowResult>(*workflowResult);
                else
                    pageResult = request->TakePageResult();
            } else {
                if (request) pageResult = request->TakePageResult();
                runType = mSignInState.load() == 3 ? ryx::GetProfileTypeAuthenticated
                                                   : ryx::GetProfileTypeDeviceTokenAndProfile;
            }
            RunProfileRequest(id, std::move(pageResult), runType);
        },
        false, std::weak_ptr<ri::RyxSDKInterface>());
}

RyxController::ProfileResult RyxController::InitializeProfileUpdates(RequestCallback profileCallback,
                                                                      RequestCallback workflowCallback,
                                                                      unsigned int waitMs) {
    ri::RyxLog(ri::RyxLogInfo, kComponent, "InitializeProfileUpdates: %s", workflowCallback ? "headed" : "headless");
    {
        std::lock_guard<std::mutex> lock(mCallbackMutex);
        mProfileCallback = std::move(profileCallback);
        mWorkflowCallback = std::move(workflowCallback);
    }
    ri::RyxSDKInterfaceBase::Start();

    if (mInitializationFailed) {
        const std::error_code fetchStatus = ryx::make_error_code(ryx::RyxProfileNotConfigured);
        auto failed = std::make_shared<ProfileResult>();
        failed->status = RyxStatus(RyxProfileNone);
        failed->value = EmptyProfileWithFetchStatus(fetchStatus);
        {
            std::lock_guard<std::mutex> lock(mProfileMutex);
            mInMemoryProfileResult = failed;
        }
        ri::RyxIngestProfileEvent::SubmitEvent(kProfileSubCategoryInitFailed, *failed);
        ProfileResult answer;
        answer.status = RyxStatus(RyxProfileInitializationFailed);
        answer.value = EmptyProfileWithFetchStatus(fetchStatus);
        return answer;
    }

    mLogPostingFuture =
        ri::threading::ThreadWrapper::RunAsync([this]() { RecurringLogPosting(); }, C::kLogPostingTask);

    const auto waitStart = Clock::now();
    if (mCachedProfileFuture.valid()) mCachedProfileFuture.wait_until(waitStart + std::chrono::milliseconds(waitMs));
    ri::RyxLog(ri::RyxLogDebug, kComponent, "InitializeProfileUpdates: waited %lld us for the cached profile",
               static_cast<long long>(
                   std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - waitStart).count()));

    GetInitialProfile();

    std::lock_guard<std::mutex> lock(mProfileMutex);
    const std::shared_ptr<const ProfileResult> held = mInMemoryProfileResult;
    ProfileResult answer;
    answer.status = held->status;
    answer.value = std::make_shared<ryx::GetRyxProfileResult>(
        "", held->value ? held->value->GetRyxProfile() : ryx::RyxProfile(),
        held->value ? held->value->GetProfileFetchStatusCode() : held->status);
    if (IsUsableProfileStatus(answer.status) && mCurrentUser) {
        if (ri::InMemoryStorage* store = mService->GetInMemoryStore())
            store->SetInitialCachedUserId(mCurrentUser->userGuid);
    }
    ri::RyxLog(ri::RyxLogInfo, kComponent, "InitializeProfileUpdates: status %d", answer.status.value());
    const int status = RyxStatusValue(answer.status);
    if (status == static_cast<int>(RyxProfileSignedIn))
        ri::RyxIngestProfileEvent::SubmitEvent(kProfileSubCategorySignedIn, answer);
    else if (status == static_cast<int>(RyxProfileSignedOut))
        ri::RyxIngestProfileEvent::SubmitEvent(kProfileSubCategorySignedOut, answer);
    mSystemIngestFuture =
        ri::threading::ThreadWrapper::RunAsync([]() { SubmitSystemIngestEvents(); }, C::kSystemIngestTask);
    LogCurrentUserLocked("CachedNotValidated");
    return answer;
}

}  // namespace tarvo::ryxcontroller
